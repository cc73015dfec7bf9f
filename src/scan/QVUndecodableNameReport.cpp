#include "scan/QVUndecodableNameReport.h"

#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVDisplayName.h"
#include "platform/Localized.h"

#include <QFile>

#include <climits>
#include <cstdio>

namespace {

constexpr qsizetype kNamesShownPerFolder = 5;

qsizetype fileCount(const QMap<QString, QStringList>& found)
{
    qsizetype count = 0;
    for (const QStringList& names : found)
        count += names.size();
    return count;
}

} // namespace

QVUndecodableNameReport& QVUndecodableNameReport::shared()
{
    static QVUndecodableNameReport report;
    return report;
}

void QVUndecodableNameReport::add(Kind& kind, const QString& folderPath, const QStringList& names)
{
    if (names.isEmpty())
        return;
    const std::lock_guard lock(m_mutex);
    kind.found.insert(folderPath, names);
}

void QVUndecodableNameReport::add(const QString& folderPath, const QStringList& names)
{
    add(m_undecodable, folderPath, names);
}

void QVUndecodableNameReport::addTooLong(const QString& folderPath, const QStringList& names)
{
    add(m_tooLong, folderPath, names);
}

bool QVUndecodableNameReport::isTooLongToOpen(const QString& path)
{
    // PATH_MAX counts the terminating zero.
    return QFile::encodeName(path).size() >= PATH_MAX;
}

QMap<QString, QStringList> QVUndecodableNameReport::takeNew(Kind& kind)
{
    const std::lock_guard lock(m_mutex);
    QMap<QString, QStringList> fresh;
    for (auto it = kind.found.cbegin(); it != kind.found.cend(); ++it)
        if (kind.told.value(it.key()) != it.value()) {
            fresh.insert(it.key(), it.value());
            kind.told.insert(it.key(), it.value());
        }
    kind.found.clear();
    return fresh;
}

QMap<QString, QStringList> QVUndecodableNameReport::takeNew()
{
    return takeNew(m_undecodable);
}

QMap<QString, QStringList> QVUndecodableNameReport::takeNewTooLong()
{
    return takeNew(m_tooLong);
}

void QVUndecodableNameReport::clear()
{
    const std::lock_guard lock(m_mutex);
    m_undecodable = {};
    m_tooLong = {};
}

namespace {

// One line a folder: its name, how many files, the first few names.
QString folderLines(const QMap<QString, QStringList>& found)
{
    QStringList folders;
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        QStringList names = it.value().mid(0, kNamesShownPerFolder);
        if (it.value().size() > kNamesShownPerFolder)
            names << platform::localizedFormat(QStringLiteral("UndecodableNamesMore"),
                                               qint64(it.value().size() - kNamesShownPerFolder));
        folders << platform::localizedFormat(QStringLiteral("UndecodableNamesFolder"), QVDisplayName::of(it.key()),
                                             qint64(it.value().size()), names.join(QStringLiteral(", ")));
    }
    return folders.join(QLatin1Char('\n'));
}

QString folderCounts(const QMap<QString, QStringList>& found)
{
    QStringList folders;
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        folders << QStringLiteral("%1 (%2)").arg(QVDisplayName::of(it.key())).arg(it.value().size());
    return folders.join(QStringLiteral(", "));
}

} // namespace

QString QVUndecodableNameReport::noticeText(const QMap<QString, QStringList>& found)
{
    return platform::localizedFormat(QStringLiteral("UndecodableNamesInfo"), qint64(fileCount(found)),
                                     folderLines(found));
}

QString QVUndecodableNameReport::errorLine(const QMap<QString, QStringList>& found)
{
    return QStringLiteral("larkspin: %1 file(s) not catalogued, their names are not UTF-8; rename them to UTF-8: %2")
        .arg(fileCount(found))
        .arg(folderCounts(found));
}

QString QVUndecodableNameReport::tooLongNoticeText(const QMap<QString, QStringList>& found)
{
    return platform::localizedFormat(QStringLiteral("TooLongPathsInfo"), qint64(fileCount(found)), qint64(PATH_MAX),
                                     folderLines(found));
}

QString QVUndecodableNameReport::tooLongErrorLine(const QMap<QString, QStringList>& found)
{
    return QStringLiteral("larkspin: %1 file(s) or folder(s) not catalogued, their paths are longer than %2 bytes; "
                          "move them to a shallower folder: %3")
        .arg(fileCount(found))
        .arg(PATH_MAX)
        .arg(folderCounts(found));
}

void QVUndecodableNameReport::tell(QVAppDelegate& delegate)
{
    const QMap<QString, QStringList> undecodable = shared().takeNew();
    const QMap<QString, QStringList> tooLong = shared().takeNewTooLong();
    QStringList texts;
    if (!undecodable.isEmpty()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(errorLine(undecodable)));
        texts << noticeText(undecodable);
    }
    if (!tooLong.isEmpty()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(tooLongErrorLine(tooLong)));
        texts << tooLongNoticeText(tooLong);
    }
    if (texts.isEmpty() || !delegate.services().showAlert)
        return;
    const char* title = tooLong.isEmpty() ? "UndecodableNames" : undecodable.isEmpty() ? "TooLongPaths" : "FilesCantBeOpened";
    delegate.services().showAlert(delegate, platform::localized(title), texts.join(QStringLiteral("\n\n")));
}
