#include "scan/QVWritePathWatch.h"

#include "scan/QVExifToolWriteRecord.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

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
        auto known = watchOfFolder.constFind(folderPath);
        if (known == watchOfFolder.cend()) {
            const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folderPath).constData(),
                                               kNameEvents | kFolderEvents | IN_ONLYDIR);
            if (wd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
                // No folder there: no file of it to write either.
                watchOfFolder.insert(folderPath, -1);
                continue;
            }
            if (wd < 0) {
                // A watch on some folders only would vouch for what it cannot see.
                ::close(m_fd);
                m_fd = -1;
                m_folders.clear();
                return;
            }
            known = watchOfFolder.insert(folderPath, wd);
        }
        if (*known < 0)
            continue;
        Folder& folder = m_folders[*known];
        folder.path = folderPath;
        folder.paths.insert(file.fileName(), path);
    }
}

QVWritePathWatch::~QVWritePathWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QSet<QString> QVWritePathWatch::changedPaths()
{
    readEvents();
    return m_changed;
}

void QVWritePathWatch::restart(const QStringList& paths)
{
    readEvents();
    for (const QString& path : paths)
        m_changed.remove(path);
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
            if ((event.mask & IN_MOVED_TO) && m_toolRenames.take(event.cookie) == *named)
                continue;
            m_changed.insert(*named);
        }
    }
}
