#include "scan/QVUndecodableNameReport.h"

#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVDisplayName.h"
#include "platform/Localized.h"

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

void QVUndecodableNameReport::add(const QString& folderPath, const QStringList& names)
{
    if (names.isEmpty())
        return;
    const std::lock_guard lock(m_mutex);
    m_found.insert(folderPath, names);
}

QMap<QString, QStringList> QVUndecodableNameReport::takeNew()
{
    const std::lock_guard lock(m_mutex);
    QMap<QString, QStringList> fresh;
    for (auto it = m_found.cbegin(); it != m_found.cend(); ++it)
        if (m_told.value(it.key()) != it.value()) {
            fresh.insert(it.key(), it.value());
            m_told.insert(it.key(), it.value());
        }
    m_found.clear();
    return fresh;
}

void QVUndecodableNameReport::clear()
{
    const std::lock_guard lock(m_mutex);
    m_found.clear();
    m_told.clear();
}

QString QVUndecodableNameReport::noticeText(const QMap<QString, QStringList>& found)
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
    return platform::localizedFormat(QStringLiteral("UndecodableNamesInfo"), qint64(fileCount(found)),
                                     folders.join(QLatin1Char('\n')));
}

QString QVUndecodableNameReport::errorLine(const QMap<QString, QStringList>& found)
{
    QStringList folders;
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        folders << QStringLiteral("%1 (%2)").arg(QVDisplayName::of(it.key())).arg(it.value().size());
    return QStringLiteral("larkspin: %1 file(s) not catalogued, their names are not UTF-8; rename them to UTF-8: %2")
        .arg(fileCount(found))
        .arg(folders.join(QStringLiteral(", ")));
}

void QVUndecodableNameReport::tell(QVAppDelegate& delegate)
{
    const QMap<QString, QStringList> found = shared().takeNew();
    if (found.isEmpty())
        return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(errorLine(found)));
    if (delegate.services().showAlert)
        delegate.services().showAlert(delegate, platform::localized("UndecodableNames"), noticeText(found));
}
