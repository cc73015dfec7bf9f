/*
 * Tells which files of a write may have been replaced under their names, using inotify watches on
 * their folders. The constructor sets a watch per folder path and records the folder's device and
 * inode. readEvents() later drains the queue into m_changed, leaving out the tool's own rename
 * over a file, and movedFolderPaths() compares where a folder path leads now with what was
 * recorded. changedPaths() joins both answers, while restart() forgets the collected changes of
 * its paths. Events wait in the descriptor until one of these two calls reads them.
 */
#include "scan/QVWritePathWatch.h"

#include "platform/FileAttributes.h"
#include "scan/QVExifToolWriteRecord.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// These events mean that a directory entry changed hands. Writing into an existing file raises
// none of them, so a change of contents in place does not mark the path.
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// The folder a path leads to now (device, inode); none where it leads to
// no folder, or cannot be looked at.
std::optional<std::pair<quint64, quint64>> folderAt(const QString& path)
{
    const std::optional<platform::FileAttributes> folder = platform::FileAttributes::of(path);
    if (!folder || !folder->isDirectory)
        return std::nullopt;
    return std::pair{folder->device, folder->inode};
}

} // namespace

QVWritePathWatch::QVWritePathWatch(const QStringList& paths)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    QHash<QString, int> watchOfFolder;
    for (const QString& path : paths) {
        const QFileInfo file(path);
        const QString folderPath = file.absolutePath();
        m_folderOfPath.insert(path, folderPath);
        auto known = watchOfFolder.constFind(folderPath);
        if (known == watchOfFolder.cend()) {
            // Looked at before and after the watch is set: the same folder
            // both times is the one watched.
            const std::optional<std::pair<quint64, quint64>> before = folderAt(folderPath);
            const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folderPath).constData(),
                                               kNameEvents | kFolderEvents | IN_ONLYDIR);
            // errno is saved at once, because the second folderAt() makes system calls that may
            // overwrite it before the failure is judged.
            const int error = errno;
            const std::optional<std::pair<quint64, quint64>> after = folderAt(folderPath);
            // With before at inode 10 and after at inode 11 the watch may sit on either, so unsure
            // is set and movedFolderPaths() reports the folder's files as long as the path leads
            // to a folder.
            m_folderPaths.insert(folderPath, {after, before != after});
            if (wd < 0 && (error == ENOENT || error == ENOTDIR)) {
                // No folder there: no file of it to write either (unless
                // one comes, which its path then tells).
                watchOfFolder.insert(folderPath, -1);
                continue;
            }
            if (wd < 0) {
                // A watch on some folders only would vouch for what it cannot see.
                ::close(m_fd);
                m_fd = -1;
                m_folders.clear();
                m_folderPaths.clear();
                m_folderOfPath.clear();
                return;
            }
            known = watchOfFolder.insert(folderPath, wd);
        }
        if (*known < 0)
            continue;
        Folder& folder = m_folders[*known];
        folder.paths.insert(file.fileName(), path);
    }
}

QVWritePathWatch::~QVWritePathWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QSet<QString> QVWritePathWatch::changedPaths(const QStringList& paths)
{
    readEvents();
    // The union is kept in m_changed, so a folder path that led elsewhere during one call still
    // counts in the next, even if it leads back by then, until restart() removes the file's path.
    m_changed.unite(movedFolderPaths(paths));
    QSet<QString> changed;
    for (const QString& path : paths)
        if (m_changed.contains(path))
            changed.insert(path);
    return changed;
}

QSet<QString> QVWritePathWatch::restart(const QStringList& paths)
{
    // The waiting events are read first so that they land in m_changed and are removed with the
    // rest; left in the queue, they would count as changes after the restart.
    readEvents();
    for (const QString& path : paths)
        m_changed.remove(path);
    return movedFolderPaths(paths);
}

QSet<QString> QVWritePathWatch::movedFolderPaths(const QStringList& paths) const
{
    QSet<QString> moved;
    if (m_fd < 0)
        return moved;
    // One look per folder; the paths of a batch mostly share theirs.
    QHash<QString, bool> movedFolder;
    for (const QString& path : paths) {
        const auto folderPath = m_folderOfPath.constFind(path);
        if (folderPath == m_folderOfPath.cend())
            continue;
        auto known = movedFolder.constFind(*folderPath);
        if (known == movedFolder.cend()) {
            const FolderPath folder = m_folderPaths.value(*folderPath);
            // A path that now leads to no folder holds no file to write:
            // the tool and the look after it say so.
            const std::optional<std::pair<quint64, quint64>> now = folderAt(*folderPath);
            // An identity of none differs from any folder found now, so a folder that appeared
            // after the start counts as moved.
            known = movedFolder.insert(*folderPath, now && (folder.unsure || now != folder.identity));
        }
        if (*known)
            moved.insert(path);
    }
    return moved;
}

void QVWritePathWatch::readEvents()
{
    if (m_fd < 0)
        return;
    const auto changeAll = [this](const Folder& folder) {
        for (const QString& path : folder.paths)
            m_changed.insert(path);
    };
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0)
            return;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= size;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += ssize_t(sizeof event + event.len);
            // Overflow comes with descriptor -1, which m_folders does not hold, so it has to be
            // handled before the lookup below would skip it.
            if (event.mask & IN_Q_OVERFLOW) {
                for (const Folder& folder : std::as_const(m_folders))
                    changeAll(folder);
                continue;
            }
            const auto folder = m_folders.constFind(event.wd);
            if (folder == m_folders.cend())
                continue;
            if (event.mask & kFolderEvents) {
                changeAll(*folder);
                continue;
            }
            if (event.len == 0)
                continue;
            const QString fileName = QFile::decodeName(QByteArray(name, qsizetype(::strnlen(name, event.len))));
            const auto named = folder->paths.constFind(fileName);
            if ((event.mask & IN_MOVED_FROM) && named == folder->paths.cend()) {
                // The tool's rename of its temporary file over the file.
                const QString target = fileName.chopped(std::min<qsizetype>(
                    fileName.size(), QVExifToolWriteRecord::temporaryPath(QString()).size()));
                const auto own = folder->paths.constFind(target);
                if (QVExifToolWriteRecord::isTemporaryFile(fileName) && own != folder->paths.cend())
                    m_toolRenames.insert(event.cookie, *own);
                continue;
            }
            if (named == folder->paths.cend())
                continue;
            // Both halves of one rename carry the same cookie. If the temporary file of this very
            // path moved away under it, the arrival is the tool's; a rename from another name
            // marks the path. take() also drops the cookie, so it excuses a single arrival.
            if ((event.mask & IN_MOVED_TO) && m_toolRenames.take(event.cookie) == *named)
                continue;
            m_changed.insert(*named);
        }
    }
}
