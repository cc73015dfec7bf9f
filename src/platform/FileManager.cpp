/*
 * Gives paths the names a user sees and shows items in the file manager. A display name is the
 * last path component, unless the path is the root of a mounted volume that has a label. Revealing
 * goes over D-Bus first; if the bus or the call fails, the folders are opened through the
 * desktop's default handler, and items whose folder was refused are handed to the caller's
 * callback.
 */
#include "platform/FileManager.h"

#include "platform/VolumeInfo.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// The kernel marks the root of every mount; without the mark (an older
// kernel) the device number changes across a mount point.
bool isMountPoint(const QString& path)
{
    struct statx st {};
    const QByteArray name = QFile::encodeName(path);
    // A path that cannot be examined counts as no mount point, so its plain name is used.
    // AT_STATX_DONT_SYNC accepts cached attributes, which can spare a network file system a trip
    // to its server.
    if (statx(AT_FDCWD, name.constData(), AT_STATX_DONT_SYNC, STATX_BASIC_STATS, &st) != 0)
        return false;
    // The mask says whether the mark is supported; only then does its absence prove anything.
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    const QString parent = QFileInfo(path).path();
    struct stat up {};
    // The root directory is its own parent and is always a mount point. An unreadable parent also
    // answers true, which does no harm: displayNameAtPath still compares the path with the mount
    // table.
    if (parent == path || ::stat(QFile::encodeName(parent).constData(), &up) != 0)
        return true;
    return makedev(st.stx_dev_major, st.stx_dev_minor) != up.st_dev;
}

QString lastComponent(const QString& path)
{
    QString trimmed = path;
    // Trailing slashes go first, or "/home/u/" would give an empty name in place of "u". The size
    // check keeps "/" itself.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringList openFolders(const QStringList& paths)
{
    QStringList refused;
    for (const QString& folder : FileManager::foldersToOpen(paths))
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            refused.append(folder);
    // The items whose folder nothing opened.
    QStringList unshown;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        // The folder must be derived just as in foldersToOpen, because the refused strings come
        // from there. Several items of one refused folder are each reported.
        if (refused.contains(info.isDir() ? info.absoluteFilePath() : info.absolutePath()))
            unshown.append(path);
    }
    return unshown;
}

void openFoldersOrReport(const QStringList& paths, const FileManager::Unshown& unshown)
{
    const QStringList left = openFolders(paths);
    if (!left.isEmpty() && unshown)
        unshown(left);
}

} // namespace

QString FileManager::displayNameAtPath(const QString& path)
{
    // Volume information is fetched only for mount points; other paths are answered from their
    // text.
    if (path.isEmpty() || !isMountPoint(path))
        return lastComponent(path);
    return displayNameAtPath(path, VolumeInfo::current());
}

QString FileManager::displayNameAtPath(const QString& path, const VolumeInfo& volumes)
{
    const QString name = lastComponent(path);
    if (path.isEmpty())
        return name;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const std::optional<MountEntry> mount = volumes.mountForPath(absolute);
    // The mount found may merely contain the path: with a volume at "/media/disk",
    // "/media/disk/photos" keeps the name "photos". Both sides are cleaned so that a trailing
    // slash cannot spoil the comparison.
    if (!mount || QDir::cleanPath(mount->mountPoint) != absolute)
        return name;
    const QString label = volumes.labelOf(*mount);
    return label.isEmpty() ? name : label;
}

QStringList FileManager::foldersToOpen(const QStringList& paths)
{
    QStringList folders;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        // A directory stands for itself, anything else for the folder around it, so two files side
        // by side open one window.
        const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

void FileManager::revealPaths(const QStringList& paths, Unshown unshown)
{
    revealPaths(paths, QDBusConnection::sessionBus(), std::move(unshown));
}

void FileManager::revealPaths(const QStringList& paths, const QDBusConnection& bus, Unshown unshown)
{
    QStringList uris;
    for (const QString& path : paths)
        if (!path.isEmpty())
            uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    if (uris.isEmpty())
        return;
    if (!bus.isConnected()) {
        // Here the callback may run before revealPaths returns; after a failed call it runs later,
        // from the event loop.
        openFoldersOrReport(paths, unshown);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                                       QString::fromLatin1(serviceName), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Starting the file manager may take a while: the answer is waited for
    // on the event loop, and only a failure opens the folders.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
    // The paths and the callback are captured by value because this function has returned by the
    // time the answer comes. The watcher has no parent and frees itself, through deleteLater since
    // it is still emitting its signal.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, paths, unshown] {
        if (watcher->isError())
            openFoldersOrReport(paths, unshown);
        watcher->deleteLater();
    });
}

} // namespace platform
