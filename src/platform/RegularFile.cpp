/*
 * Looks at what stands at a path before anything is read from it or written over it. open() opens
 * without following a final link or blocking, then judges the descriptor with fstat(); read() and
 * openSized() build on it, and readAt() works on a descriptor the caller holds. The mayReplace()
 * forms judge the path itself through lstat() and report a refusal through tell(), whose
 * process-wide set of told keys is guarded by a mutex. Failures travel as a Kind, with errno
 * beside it where the kind is Unknown.
 */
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

RegularFile::Kind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return RegularFile::Kind::Regular;
    if (S_ISDIR(mode))
        return RegularFile::Kind::Folder;
    if (S_ISFIFO(mode))
        return RegularFile::Kind::Pipe;
    if (S_ISSOCK(mode))
        return RegularFile::Kind::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return RegularFile::Kind::Device;
    // Reached only for a mode from lstat(), since stat() answers for the link's target.
    if (S_ISLNK(mode))
        return RegularFile::Kind::Link;
    return RegularFile::Kind::Unknown;
}

RegularFile::Kind kindOfError(int error)
{
    // ENOTDIR means that a parent in the path is not a folder, as in "a.txt/b" with a file a.txt,
    // so nothing can be there. Other errors, such as EACCES, leave the question open.
    return error == ENOENT || error == ENOTDIR ? RegularFile::Kind::Missing : RegularFile::Kind::Unknown;
}

} // namespace

RegularFile::Kind RegularFile::kindOf(const QString& path, bool followLink)
{
    if (path.isEmpty())
        return Kind::Missing;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    const int rc = followLink ? ::stat(encoded.constData(), &info) : ::lstat(encoded.constData(), &info);
    return rc == 0 ? kindOfMode(info.st_mode) : kindOfError(errno);
}

const char* RegularFile::describe(Kind kind)
{
    switch (kind) {
    case Kind::Missing:
        return "nothing";
    case Kind::Regular:
        return "a file";
    case Kind::Folder:
        return "a folder";
    case Kind::Pipe:
        return "a named pipe";
    case Kind::Socket:
        return "a socket";
    case Kind::Device:
        return "a device";
    case Kind::Link:
        return "a symbolic link";
    case Kind::Unknown:
        break;
    }
    return "something that cannot be looked at";
}

FileDescriptor RegularFile::open(const QString& path, Kind* kind)
{
    Kind found = Kind::Missing;
    FileDescriptor file;
    if (!path.isEmpty()) {
        // Not blocking on a named pipe, not following a link: what the open
        // finds is looked at before a byte is read (and not blocking means
        // nothing to a regular file's reads).
        file = FileDescriptor(
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat info {};
        if (!file.isValid()) {
            // A final link answers ELOOP; whatever else is there says what it is.
            const int error = errno;
            const Kind there = kindOf(path);
            // A regular file that could not be opened, for lack of permission say, is Unknown, so
            // Regular is reported only together with a valid descriptor.
            found = there == Kind::Regular ? Kind::Unknown : there;
            // kindOf() makes a system call of its own that may change errno, and read() takes its
            // error from there.
            errno = error;
        } else if (::fstat(file.get(), &info) != 0) {
            found = Kind::Unknown;
            file.reset();
        } else {
            // The descriptor is asked, not the path, so the answer holds for what was opened even
            // if the path is replaced meanwhile.
            found = kindOfMode(info.st_mode);
            // A folder or a pipe can be opened with these flags; it is closed here unread.
            if (found != Kind::Regular)
                file.reset();
        }
    }
    if (kind)
        *kind = found;
    return file;
}

RegularFile::Read RegularFile::read(const QString& path, qint64 maxBytes)
{
    Read result;
    const FileDescriptor file = open(path, &result.kind);
    if (!file.isValid()) {
        // Missing and the other kinds explain themselves, so their error stays 0.
        result.error = result.kind == Kind::Unknown ? errno : 0;
        return result;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        result.error = errno;
        result.kind = Kind::Unknown;
        return result;
    }
    // Refused by its stated size before a buffer of that size is allocated.
    if (info.st_size > maxBytes) {
        result.kind = Kind::Unknown;
        result.error = EFBIG;
        return result;
    }
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    // Only a read that answers 0 ends the loop, so a full buffer is always grown first. A file of
    // 10 bytes fills the buffer, which grows to 4106, and the next read answers 0; a stated size
    // of 0 starts with 4096.
    for (;;) {
        // The file may have grown since, or not have told its size: read
        // until its end, within the bound.
        if (done == bytes.size()) {
            if (bytes.size() > maxBytes) {
                result.kind = Kind::Unknown;
                result.error = EFBIG;
                return result;
            }
            bytes.resize(bytes.size() + 4096);
        }
        const ssize_t got = ::read(file.get(), bytes.data() + done, size_t(bytes.size() - done));
        // A signal interrupted the call before any byte came; the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = errno;
            result.kind = Kind::Unknown;
            return result;
        }
        if (got == 0)
            break;
        done += got;
    }
    // Cuts off the part of the buffer that was never written, which holds uninitialised bytes.
    bytes.truncate(done);
    result.bytes = bytes;
    return result;
}

FileDescriptor RegularFile::openSized(const QString& path, qint64* size)
{
    FileDescriptor file = open(path);
    struct stat info {};
    // `size` is left untouched on failure.
    if (!file.isValid() || ::fstat(file.get(), &info) != 0)
        return {};
    if (size)
        *size = info.st_size;
    return file;
}

// `into` must have room for `length` bytes, and may be partly filled when the answer is false. A
// length of 0 answers true without reading.
bool RegularFile::readAt(int fd, char* into, qint64 offset, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        // pread may give less than asked: for 100 bytes at offset 40, a first answer of 60 leaves
        // 40 to read at offset 100, into `into` + 60.
        const ssize_t got = ::pread(fd, into + done, size_t(length - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

bool RegularFile::mayReplace(const QString& path)
{
    // Links are not followed, so a link counts as Link even when it leads to a regular file, and
    // the answer is false. Unknown is refused as well.
    const Kind there = kindOf(path);
    return there == Kind::Missing || there == Kind::Regular;
}

bool RegularFile::mayReplace(const QString& path, const char* role, const char* consequence)
{
    const Kind there = kindOf(path);
    if (there == Kind::Missing || there == Kind::Regular)
        return true;
    tellLeftAlone(path, there, role, consequence);
    return false;
}

bool RegularFile::mayReplace(const QString& path, qint64 maxBytes, const char* role, const char* consequence)
{
    // Agrees with kindOf(), which calls an empty path Missing.
    if (path.isEmpty())
        return true;
    struct stat info {};
    // Calls lstat() itself instead of kindOf(), since the size is needed too and should come from
    // the same look as the kind.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        const Kind there = kindOfError(errno);
        if (there == Kind::Missing)
            return true;
        tellLeftAlone(path, there, role, consequence);
        return false;
    }
    const Kind there = kindOfMode(info.st_mode);
    if (there != Kind::Regular) {
        tellLeftAlone(path, there, role, consequence);
        return false;
    }
    // A file of exactly `maxBytes` still passes.
    if (info.st_size <= maxBytes)
        return true;
    // Told once however it grows.
    tell(path, "oversized", QByteArray("a file of ") + QByteArray::number(qint64(info.st_size)) + " bytes", role,
         consequence);
    return false;
}

void RegularFile::tellLeftAlone(const QString& path, Kind kind, const char* role, const char* consequence)
{
    tell(path, describe(kind), describe(kind), role, consequence);
}

// `sort` decides whether this was told before and `what` is the wording shown, so a text that
// varies, like a byte count, does not cause a new message.
void RegularFile::tell(const QString& path, const char* sort, const QByteArray& what, const char* role,
                       const char* consequence)
{
    static std::mutex mutex;
    static QSet<QString> told;
    {
        const std::lock_guard lock(mutex);
        // The same path is told again when another sort of thing stands there, say a folder after
        // a pipe. Keys are never removed.
        const QString key = path + QLatin1Char('\n') + QLatin1String(sort);
        if (told.contains(key))
            return;
        told.insert(key);
    }
    // The lock is already released here, so logging does not hold up other threads.
    if (consequence)
        qWarning("%s %s is %s, not a file of the program's; it is left alone: %s.", role, qUtf8Printable(path),
                 what.constData(), consequence);
    else
        qWarning("%s %s is %s, not a file of the program's; it is left alone.", role, qUtf8Printable(path),
                 what.constData());
}

} // namespace platform
