/*
 * Offers independent helpers for place texts, file copies, extended attributes, alerts and
 * predicates. Address dictionaries are reduced to texts, and the comparisons work on those texts,
 * with missing data sorted last. Copying a file picks a free name first and picks again if that
 * name is taken meanwhile. Errors are shown one after another from a shared list that shrinks with
 * each alert.
 */
#include "core/QVUtilitiesText.h"

#include "controls/QVSheet.h"
#include "core/QVStringExt.h"
#include "platform/FileOperations.h"
#include "platform/Localized.h"
#include "platform/Null.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

// These two select a composed place text in addressValue(); any other compare key is taken as the
// name of a dictionary entry.
const QString kLongLocation = QStringLiteral("LongLocation");
const QString kShortLocation = QStringLiteral("ShortLocation");

bool isAddressMissing(const QVariant& address)
{
    return platform::isAbsent(address);
}

QString addressText(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    if (platform::isAbsent(v))
        return QString();
    return v.toString();
}

// The compared value of an address: the place texts, or an entry's text;
// nothing when missing.
std::optional<QString> addressValue(const QVariant& address, const QString& compareKey)
{
    // The location functions answer a null text when they find nothing, which becomes "no value"
    // here, so that a missing place is told apart from an empty one.
    auto present = [](const QString& text) { return text.isNull() ? std::nullopt : std::optional<QString>(text); };
    if (compareKey == kLongLocation)
        return present(QVUtilitiesText::longLocationStringForAddressDictionary(address));
    if (compareKey == kShortLocation)
        return present(QVUtilitiesText::shortLocationStringForAddressDictionary(address));
    const QVariant v = address.toMap().value(compareKey);
    if (platform::isAbsent(v))
        return std::nullopt;
    if (v.metaType().id() == QMetaType::QVariantList || v.metaType().id() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

// `folder` keeps its trailing slash, so folder, base, a dot and the extension put together give
// the path again.
struct PathParts {
    QString folder; // "" for a bare name
    QString base;
    QString extension; // "" without one
};

PathParts splitPath(const QString& path)
{
    PathParts parts;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    parts.folder = slash >= 0 ? path.left(slash + 1) : QString();
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The dot must have text on both sides. "/a/b.tar.gz" splits into "/a/", "b.tar" and "gz",
    // while ".profile" and "name." are all base and have no extension.
    if (dot > 0 && dot + 1 < name.size()) {
        parts.base = name.left(dot);
        parts.extension = name.mid(dot + 1);
    } else {
        parts.base = name;
    }
    return parts;
}

// Drops a trailing " copy" or " copy N" (one digit) from a base name.
QString baseWithoutCopySuffix(const QString& base, const QString& copyWord)
{
    // The word comes from the translations, so it is escaped to be matched literally.
    const QString word = QRegularExpression::escape(copyWord);
    const QRegularExpression withDigit(QStringLiteral(" %1 \\d").arg(word), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression plain(QStringLiteral(" %1").arg(word), QRegularExpression::CaseInsensitiveOption);
    // The numbered form is tried first, and once it matches anywhere it decides the answer. "a
    // copy 2" gives "a" by the first expression and "a copy" gives "a" by the second. In "a copy
    // 12" the match " copy 1" ends before the text does, so the base is returned whole.
    for (const QRegularExpression* expression : {&withDigit, &plain}) {
        QRegularExpressionMatch last;
        auto it = expression->globalMatch(base);
        while (it.hasNext())
            last = it.next();
        if (!last.hasMatch())
            continue;
        return last.capturedEnd() == base.size() ? base.left(last.capturedStart()) : base;
    }
    return base;
}

bool entryExists(const QString& path)
{
    struct stat st {};
    // lstat() looks at the entry itself, so a symbolic link whose target is gone still counts as
    // taking the name.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Walks a predicate tree and answers true as soon as one comparison has one of `keys` on its left
// side. Right sides are not looked at.
bool isPredicateTesting(const platform::Predicate& predicate, const QStringList& keys)
{
    if (predicate.isCompound()) {
        for (const platform::PredicatePtr& sub : predicate.subpredicates())
            if (sub && isPredicateTesting(*sub, keys))
                return true;
        return false;
    }
    if (!predicate.isComparison())
        return false;
    QString keyPath = predicate.leftExpression().keyPath();
    // The prefix is compared literally, the question mark included, and its four characters are
    // removed, so "QV?-Name" is looked up as "Name".
    if (keyPath.size() >= 4 && keyPath.startsWith(QLatin1String("QV?-")))
        keyPath.remove(0, 4);
    return keys.contains(keyPath, Qt::CaseSensitive);
}

} // namespace

// Goes from the narrowest place to the widest and skips a part already present in any case.
// "Mitte", "Berlin", "Berlin" with country "Germany" gives "Mitte, Berlin, Germany".
QString QVUtilitiesText::shortLocationStringForAddressDictionary(const QVariant& address)
{
    if (isAddressMissing(address))
        return QString();
    const QVariantMap map = address.toMap();
    QStringList parts;
    auto appendUnique = [&parts](const QString& value) {
        if (value.isEmpty())
            return;
        for (const QString& part : std::as_const(parts))
            if (part.compare(value, Qt::CaseInsensitive) == 0)
                return;
        parts.append(value);
    };
    for (const char* key : {"SubLocality", "City", "State"})
        appendUnique(addressText(map, QString::fromLatin1(key)));
    // The name stands in only when the three place entries gave nothing.
    if (parts.isEmpty())
        appendUnique(addressText(map, QStringLiteral("Name")));
    // The country is left out once three distinct parts are there, which limits the text to three.
    if (parts.size() < 3)
        appendUnique(addressText(map, QStringLiteral("Country")));
    return parts.isEmpty() ? QString() : parts.join(QStringLiteral(", "));
}

QString QVUtilitiesText::longLocationStringForAddressDictionary(const QVariant& address)
{
    if (isAddressMissing(address))
        return QString();
    const QStringList lines = address.toMap().value(QStringLiteral("FormattedAddressLines")).toStringList();
    if (!lines.isEmpty())
        return lines.join(QStringLiteral(", "));
    return shortLocationStringForAddressDictionary(address);
}

// Answers a negative, zero or positive order. A dictionary comes first, then the null object, then
// an invalid variant; two of the same missing sort are equal.
int QVUtilitiesText::compareAddressDictionary(const QVariant& address, const QVariant& otherDict,
                                              const QString& compareKey)
{
    const bool noneA = !address.isValid();
    const bool noneB = !otherDict.isValid();
    const bool nullA = platform::isNull(address);
    const bool nullB = platform::isNull(otherDict);
    if ((noneA && noneB) || (nullA && nullB))
        return 0;
    if (noneA)
        return 1;
    if (noneB)
        return -1;
    if (nullA)
        return 1;
    if (nullB)
        return -1;
    // Both addresses are present here, but either may lack the compared value; the one lacking it
    // sorts last.
    const std::optional<QString> a = addressValue(address, compareKey);
    const std::optional<QString> b = addressValue(otherDict, compareKey);
    if (!a && !b)
        return 0;
    if (!a)
        return 1;
    if (!b)
        return -1;
    return QVStringExt::standardCompare(*a, *b);
}

// Equal long texts settle the matter at once. Otherwise the entries are compared from country down
// to name, so that addresses group by region instead of by the first word of their formatted
// lines.
int QVUtilitiesText::compareAddressDictionary(const QVariant& address, const QVariant& otherDict)
{
    const int byLong = compareAddressDictionary(address, otherDict, kLongLocation);
    if (byLong == 0)
        return 0;
    for (const char* key : {"Country", "State", "City", "SubLocality", "Name"}) {
        const int r = compareAddressDictionary(address, otherDict, QString::fromLatin1(key));
        if (r != 0)
            return r;
    }
    // All five entries agree, for instance when just the street lines differ, so the long text
    // decides and the result is not 0.
    return byLong;
}

bool QVUtilitiesText::isEqualAddressDictionary(const QVariant& address, const QVariant& otherDict)
{
    return compareAddressDictionary(address, otherDict, kLongLocation) == 0;
}

// Looks for a free name beside the original. With "copy" as the word, "photo.jpg" tries "photo
// copy.jpg", "photo copy 1.jpg" and so on. Duplicating "photo copy.jpg" strips the suffix first
// and so runs through the same names. The name is free when looked at but is not reserved.
QString QVUtilitiesText::duplicateItemPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString copyWord = platform::localized("copy");
    const PathParts parts = splitPath(path);
    const QString base = baseWithoutCopySuffix(parts.base, copyWord);
    for (qint64 k = 0;; ++k) {
        QString name = k == 0 ? platform::formatString(QStringLiteral("%@ %@"), {base, copyWord})
                              : platform::formatString(QStringLiteral("%@ %@ %ld"), {base, copyWord, k});
        if (!parts.extension.isEmpty())
            name += QLatin1Char('.') + parts.extension;
        const QString candidate = parts.folder + name;
        if (!entryExists(candidate))
            return candidate;
    }
}

bool QVUtilitiesText::duplicateItemWithFileManager(const QString& path, QString* error, QString* copyPath)
{
    if (!entryExists(path)) {
        if (error)
            *error = platform::formatString(platform::localized("DuplicateError_Missing"), {path});
        return false;
    }
    // The copy never replaces anything: a name taken between the look and
    // the copy sends it on to the next free one.
    platform::FileOperations::Result failed;
    // The limit keeps the loop from running on if names keep being taken.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = duplicateItemPath(path);
        failed = platform::FileOperations::copyFile(path, target);
        // An empty result means success; otherwise it holds the error.
        if (!failed) {
            if (copyPath)
                *copyPath = target;
            return true;
        }
        // Another name helps only against a collision, so other errors end the attempts.
        if (!failed->isFileExists())
            break;
    }
    // Reached only after a failed copy, so `failed` holds the error of the last attempt.
    if (error)
        *error = failed->description;
    return false;
}

QVUtilitiesText::ExtendedAttributes QVUtilitiesText::userExtendedAttributes(const QString& path)
{
    ExtendedAttributes result;
    const QByteArray native = QFile::encodeName(path);
    QByteArray names;
    // The size is asked first and the names are read second, so a list that grows in between fails
    // with ERANGE and is measured again, at most four times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::listxattr(native.constData(), nullptr, 0);
        if (size <= 0)
            return result;
        names.resize(size);
        const ssize_t got = ::listxattr(native.constData(), names.data(), names.size());
        if (got >= 0) {
            names.resize(got);
            break;
        }
        if (errno != ERANGE)
            return result;
        names.clear();
    }
    // Each name ends with a zero byte, so the split leaves an empty last piece, which the prefix
    // test drops along with the other namespaces.
    for (const QByteArray& name : names.split('\0')) {
        if (!name.startsWith("user."))
            continue;
        const ssize_t size = ::getxattr(native.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            continue;
        QByteArray value(size, Qt::Uninitialized);
        // An empty value needs no second call, and a call with size 0 would ask for the length
        // again instead of reading.
        const ssize_t got = size == 0 ? 0 : ::getxattr(native.constData(), name.constData(), value.data(), value.size());
        // An attribute removed or enlarged since it was measured is left out, and the others are
        // still collected.
        if (got < 0)
            continue;
        value.resize(got);
        result.append({name, value});
    }
    return result;
}

bool QVUtilitiesText::restoreMissingExtendedAttributes(const QString& path, const ExtendedAttributes& attributes)
{
    const QByteArray native = QFile::encodeName(path);
    bool ok = true;
    for (const auto& [name, value] : attributes) {
        // errno counts only when the call fails. An attribute that exists keeps its present value,
        // and a failure other than ENODATA passes over this one without changing the answer.
        if (::getxattr(native.constData(), name.constData(), nullptr, 0) >= 0 || errno != ENODATA)
            continue;
        // XATTR_CREATE refuses to replace an attribute that appeared since the check; that case is
        // no failure, because the attribute is no longer missing. After a real failure the loop
        // still tries the rest.
        if (::setxattr(native.constData(), name.constData(), value.constData(), value.size(), XATTR_CREATE) != 0
            && errno != EEXIST)
            ok = false;
    }
    return ok;
}

QString QVUtilitiesText::imageIOLocalizedString(const QString& key)
{
    const QString tableKey = QStringLiteral("CGImageSource:") + key;
    const QString text = platform::localized(tableKey);
    // Getting the table key back means there is no translation, so the caller's key is returned
    // without the prefix.
    return text == tableKey ? key : text;
}

bool QVUtilitiesText::isUTISupportMetadata(const QString& identifier)
{
    static const QStringList types{QStringLiteral("public.jpeg"), QStringLiteral("public.tiff"),
                                   QStringLiteral("public.png"), QStringLiteral("com.adobe.photoshop-image")};
    return types.contains(identifier, Qt::CaseInsensitive);
}

QString QVUtilitiesText::appName()
{
    // applicationFilePath() needs an application object; before there is one, the name is read
    // from the process's own link under /proc.
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
}

// Takes the first error off the list, shows it, and calls itself again when that alert is
// finished, until the list is empty. The alerts open without blocking, so the shared pointer keeps
// the list alive between them. The caller's list is emptied along the way.
void QVUtilitiesText::showAlertWithErrorArray(const std::shared_ptr<QStringList>& errors, QWidget* window)
{
    if (!errors || errors->isEmpty())
        return;
    const QString error = errors->takeFirst();
    // A sheet on the window like every other alert; the next error follows
    // once this one has been dismissed.
    auto* alert = new QMessageBox(QMessageBox::Warning, QString(), error, QMessageBox::NoButton, window);
    alert->addButton(QMessageBox::Ok);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (!window) {
        // No window to hang a sheet on: an application-modal alert instead.
        alert->setWindowModality(Qt::ApplicationModal);
        QObject::connect(alert, &QMessageBox::finished, alert, [errors](int) { showAlertWithErrorArray(errors, nullptr); });
        alert->open();
        return;
    }
    // The window may be destroyed while the sheet is up, so the callback holds a QPointer, which
    // turns null then, instead of a plain pointer.
    QVSheet::qvBeginSheetModalForWindow(
        alert, window, [errors, owner = QPointer<QWidget>(window)](qint64) {
            if (!owner)
                return; // the window went away: the remaining errors have nowhere to show
            showAlertWithErrorArray(errors, owner);
        });
}

bool QVUtilitiesText::isPredicate(const platform::PredicatePtr& predicate, const QStringList& includeCritionKeys)
{
    return predicate && isPredicateTesting(*predicate, includeCritionKeys);
}
