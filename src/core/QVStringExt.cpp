/*
 * Answers questions about text, paths, file-name extensions and type identifiers with free
 * functions that read their arguments and return new values. Path tests first cut both paths into
 * components through QVUtilitiesAccess and then compare the lists, so two spellings that differ
 * only in extra slashes give the same answer. Type lookups and localised formats are handed on to
 * the platform layer. The collator, the trash pattern, the icon provider and the extension list
 * are built at their first use and kept, the collator once per thread; no call depends on an
 * earlier one.
 */
#include "core/QVStringExt.h"

#include "core/QVUtilitiesAccess.h"
#include "platform/Localized.h"
#include "platform/TypeIdentifier.h"

#include <QCollator>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QStandardPaths>

namespace QVStringExt {

namespace {

// The range takes in LF, VT, FF and CR; the single values are NEL and the Unicode line and
// paragraph separators.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QStringList pathComponents(const QString& path) { return QVUtilitiesAccess::pathComponents(path); }

bool isInHomeTrash(const QStringList& components)
{
    // Stopping at i + 2 keeps all three lookups in range, and a path of fewer than three
    // components never enters the loop.
    for (qsizetype i = 0; i + 2 < components.size(); ++i)
        if (components.at(i) == QLatin1String(".local") && components.at(i + 1) == QLatin1String("share")
            && components.at(i + 2) == QLatin1String("Trash"))
            return true;
    return false;
}

} // namespace

QString stringWithFileSize(quint64 byteCount)
{
    constexpr quint64 kb = 1024;
    constexpr quint64 mb = kb * 1024;
    constexpr quint64 gb = mb * 1024;
    if (byteCount < kb)
        return platform::localizedFormat(QStringLiteral("FileSize_Bytes"), static_cast<qint64>(byteCount));
    // The unit is chosen from the exact count but the quotient comes from a float, which rounds
    // large values: 1,073,741,823 bytes is still below gb, yet it becomes 1,073,741,824 here and
    // is passed on as 1024.0 for the MB format.
    const double count = static_cast<float>(byteCount);
    if (byteCount < mb)
        return platform::localizedFormat(QStringLiteral("FileSize_KB"), count / kb);
    if (byteCount < gb)
        return platform::localizedFormat(QStringLiteral("FileSize_MB"), count / mb);
    return platform::localizedFormat(QStringLiteral("FileSize_GB"), count / gb);
}

QString removeNewline(const QString& text)
{
    QString result = text;
    for (QChar& c : result)
        if (isLineBreak(c))
            c = QLatin1Char(' ');
    return result;
}

bool isEmptyOrWhitespace(const QString& text)
{
    for (const QChar c : text)
        if (!c.isSpace() && !isLineBreak(c))
            return false;
    return true;
}

int standardCompare(const QString& a, const QString& b)
{
    // A collator must not be shared by threads without a lock, so each thread builds its own at
    // its first comparison. The default locale is read at that moment; changing it later does not
    // reach a thread that has already compared names.
    thread_local const QCollator collator = [] {
        // The C locale compares code points only; names sort as in English there.
        const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                                  : QLocale();
        QCollator c(locale);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    // Only the sign of the collator's answer has a meaning, so it is reduced to -1, 0 or 1. With
    // numeric mode "img2" sorts before "img10". A 0 does not mean identical text: "a" and "A" also
    // give 0.
    const int r = collator.compare(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool isTrashed(const QString& path)
{
    // Anchored at both ends, so ".Trash-1000" matches but ".Trash-1000-old" does not.
    static const QRegularExpression volumeTrash(QStringLiteral("^\\.Trash-\\d+$"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QStringList components = pathComponents(path);
    for (const QString& component : components) {
        if (component.compare(QLatin1String(".Trash"), Qt::CaseInsensitive) == 0
            || component.compare(QLatin1String(".Trashes"), Qt::CaseInsensitive) == 0
            || volumeTrash.match(component).hasMatch())
            return true;
    }
    // This looks for the three names anywhere in the path, so it also finds the default trash of
    // another home folder, or of this one when $XDG_DATA_HOME points elsewhere.
    if (isInHomeTrash(components))
        return true;
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return false;
    const QString trash = dataHome + QStringLiteral("/Trash");
    // isParentOfPath accepts proper ancestors only, so the trash folder itself needs the separate
    // test for equality.
    return pathComponents(trash) == components || isParentOfPath(trash, path);
}

bool isParentOfPath(const QString& path, const QString& otherPath)
{
    // Unlike comparePath, an empty path is a proper ancestor of every other.
    const QStringList mine = pathComponents(path);
    const QStringList other = pathComponents(otherPath);
    // The size test makes the ancestor a proper one. Comparing whole components keeps "/a" from
    // being taken for a parent of "/ab/c", which a plain text prefix would allow.
    return mine.size() < other.size() && other.mid(0, mine.size()) == mine;
}

QIcon icon(const QString& path)
{
    static const QFileIconProvider provider;
    return provider.icon(QFileInfo(path));
}

bool conformsToUTIArray(const QString& identifier, const QStringList& identifiers)
{
    for (const QString& other : identifiers)
        if (platform::TypeIdentifier::conformsTo(identifier, other))
            return true;
    return false;
}

QDateTime exifDate(const QString& text)
{
    // The usual shape, all ASCII digits in place, is read directly: the
    // general parser costs several times more, and a scan reads a date for
    // every photo. Anything else, and a time the local clock skips, goes to
    // the parser, which has the last word.
    const auto number = [&text](qsizetype at, qsizetype length, int& value) {
        // The caller must have checked the length of the text first, because at() needs a valid
        // index. On failure the value may hold the digits read so far and must not be used.
        value = 0;
        for (qsizetype i = at; i < at + length; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + int(c - u'0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test has to stay first: it makes every fixed index after it valid.
    if (text.size() == 19 && text.at(4) == u':' && text.at(7) == u':' && text.at(10) == u' ' && text.at(13) == u':'
        && text.at(16) == u':' && number(0, 4, year) && number(5, 2, month) && number(8, 2, day)
        && number(11, 2, hour) && number(14, 2, minute) && number(17, 2, second)) {
        const QDate date(year, month, day);
        const QTime time(hour, minute, second);
        if (date.isValid() && time.isValid()) {
            const QDateTime local(date, time); // local time
            // For a skipped time QDateTime may hold a moved time instead of an invalid one, so the
            // fields are compared with those that were read.
            if (local.isValid() && local.date() == date && local.time() == time)
                return local;
        }
    }
    return QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss")); // local time
}

QString extentionToUTI(const QString& extension)
{
    return platform::TypeIdentifier::preferredIdentifierForExtension(extension);
}

QString utiToExtention(const QString& identifier)
{
    return platform::TypeIdentifier::preferredExtension(identifier);
}

QString pathExtension(const QString& path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    // A result of -1 (no dot) and 0 (a leading dot) both mean no extension: ".profile" gives none,
    // "a.tar.gz" gives "gz". A path ending in "/" has an empty last component and gives none
    // either.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

bool canWriteKeywords_but_IPTC(const QString& extension)
{
    static const QStringList extensions{QStringLiteral("crw"), QStringLiteral("gif"), QStringLiteral("ai")};
    return extensions.contains(extension, Qt::CaseInsensitive);
}

QString keywordString(const QString& keyword)
{
    // One UTF-16 unit takes at most 3 bytes of UTF-8, so 16 units need at most 48 and cannot pass
    // the limit; no count is needed.
    constexpr qsizetype shortest = 16;
    if (keyword.size() <= shortest)
        return keyword;
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < keyword.size()) {
        const char32_t u = keyword.at(end).unicode();
        const bool pair = QChar::isHighSurrogate(u) && end + 1 < keyword.size()
            && keyword.at(end + 1).isLowSurrogate();
        // UTF-8 size of this code point (a lone surrogate is written as U+FFFD).
        const qsizetype size = pair ? 4 : (u < 0x80 ? 1 : (u < 0x800 ? 2 : 3));
        // The test comes before the code point is added, so the end always lies on a character
        // boundary. For 22 characters of 3 bytes, 21 make 63 bytes and the next would make 66, so
        // 21 are kept.
        if (bytes + size > maximumKeywordBytes)
            break;
        bytes += size;
        end += pair ? 2 : 1;
    }
    return end == keyword.size() ? keyword : keyword.left(end);
}

QString stringByTruncatingToWidth(const QString& text, double width, const QFont& font)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const qsizetype length = text.size();
    if (length < 3)
        return QString();
    // The longest prefix is tried first, so the first that fits is the answer. At least two units
    // are dropped to make room for the ellipsis: "abcde" is tried as "abc…", "ab…" and "a…". Every
    // step measures the text anew, so a long text in a narrow width is costly.
    for (qsizetype n = length - 2; n >= 1; --n) {
        if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
            continue; // never cut a character in two
        const QString candidate = platform::formatString(QStringLiteral("%@…"), {text.left(n)});
        if (metrics.horizontalAdvance(candidate) <= width)
            return candidate;
    }
    return QString();
}

QString truncateStringWithFont(const QString& text, const QFont& font, double width)
{
    return stringByTruncatingToWidth(text, width, font);
}

bool isMatchedForSearchString(const QString& text, const QString& searchString)
{
    // Empty parts must be skipped below, because every text contains the empty string: without
    // that test "cat," would match everything. An empty search string is one empty part and
    // matches nothing.
    const QStringList parts = searchString.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& part : parts)
        if (!part.isEmpty() && text.contains(part, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace QVStringExt
