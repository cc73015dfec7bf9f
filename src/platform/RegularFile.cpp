#include "platform/RegularFile.h"

#include "platform/FileDescriptor.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

} // namespace

RegularFile::Read RegularFile::read(const QString& path, qint64 maxBytes)
{
    Read result;
    const QByteArray native = QFile::encodeName(path);
    const FileDescriptor file(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!file.isValid()) {
        result.error = errno;
        // A final link (ELOOP) or a socket (ENXIO) is told for what it is.
        if (result.error != ENOENT) {
            result.refusedKind = otherKind(path);
            if (result.isRefused())
                result.error = 0;
        }
        return result;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        result.error = errno;
        return result;
    }
    result.refusedKind = kindOfMode(info.st_mode);
    if (result.isRefused())
        return result;
    if (info.st_size > maxBytes) {
        result.error = EFBIG;
        return result;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size));
    qsizetype done = 0;
    for (;;) {
        // The file may have grown since: read until its end, within the bound.
        if (done == bytes.size()) {
            if (bytes.size() > maxBytes) {
                result.error = EFBIG;
                return result;
            }
            bytes.resize(bytes.size() + 4096);
        }
        const ssize_t got = ::read(file.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = errno;
            return result;
        }
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    result.bytes = std::move(bytes);
    return result;
}

QString RegularFile::otherKind(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return kindOfMode(info.st_mode);
}

bool RegularFile::mayReplace(const QString& path, const char* role)
{
    const QString kind = otherKind(path);
    if (kind.isEmpty())
        return true;
    tellLeftAlone(path, kind, role);
    return false;
}

void RegularFile::tellLeftAlone(const QString& path, const QString& kind, const char* role)
{
    static std::mutex mutex;
    static QSet<QString> told;
    {
        const std::lock_guard lock(mutex);
        if (told.contains(path))
            return;
        told.insert(path);
    }
    qWarning("%s %s is %s, not a file of the program's; it is left alone.", role, qUtf8Printable(path),
             qUtf8Printable(kind));
}

} // namespace platform
