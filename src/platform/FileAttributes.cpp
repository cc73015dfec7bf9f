/*
 * Reads the attributes of a path in one statx call and falls back to stat or lstat where that call
 * is not permitted or not known. Both routes fill the same structure, and a failure carries its
 * errno so that isGone can separate a missing path from one that merely cannot be read now.
 */
#include "platform/FileAttributes.h"

#include "platform/Null.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// Near present dates a double advances in steps of about 0.24 microseconds, so times closer than
// that can coincide here; nanoseconds keeps them apart.
double seconds(qint64 sec, qint64 nsec)
{
    return static_cast<double>(sec) + static_cast<double>(nsec) / 1e9;
}

qint64 nanoseconds(qint64 sec, qint64 nsec)
{
    return sec * 1000000000 + nsec;
}

void setType(FileAttributes& a, mode_t mode)
{
    // All three stay false for other kinds, such as a socket or a pipe. A link is seen as one only
    // when the lookup did not follow it.
    a.isDirectory = S_ISDIR(mode);
    a.isRegularFile = S_ISREG(mode);
    a.isSymbolicLink = S_ISLNK(mode);
}

FileAttributes::Lookup failure(int error)
{
    return {std::nullopt, error};
}

// For kernels or sandboxes without statx: no birth time.
FileAttributes::Lookup lookupWithStat(const char* path, bool followSymlinks)
{
    struct stat st {};
    if ((followSymlinks ? ::stat(path, &st) : ::lstat(path, &st)) != 0)
        return failure(errno);
    FileAttributes a;
    a.size = st.st_size;
    a.modificationDate = seconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    a.modificationTimeNs = nanoseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    setType(a, st.st_mode);
    a.device = st.st_dev;
    a.inode = st.st_ino;
    return {a, 0};
}

} // namespace

bool FileAttributes::Lookup::isGone() const
{
    // ENOTDIR arises when a part of the way is a file, as in "/a/file.txt/b", so nothing can exist
    // there either.
    return !exists() && (error == ENOENT || error == ENOTDIR);
}

std::optional<FileAttributes> FileAttributes::of(const QString& path, bool followSymlinks)
{
    return lookup(path, followSymlinks).attributes;
}

FileAttributes::Lookup FileAttributes::lookup(const QString& path, bool followSymlinks)
{
    if (path.isEmpty())
        return failure(ENOENT);
    const QByteArray native = QFile::encodeName(path);
    struct statx stx {};
    const int flags = followSymlinks ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, native.constData(), flags, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        return error == ENOSYS || error == EPERM ? lookupWithStat(native.constData(), followSymlinks)
                                                 : failure(error);
    }
    FileAttributes a;
    a.size = static_cast<qint64>(stx.stx_size);
    a.modificationDate = seconds(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    a.modificationTimeNs = nanoseconds(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    // Some volumes (FUSE ones among them) answer a birth time of 0 for one
    // they do not know.
    if ((stx.stx_mask & STATX_BTIME) && (stx.stx_btime.tv_sec != 0 || stx.stx_btime.tv_nsec != 0))
        a.creationDate = seconds(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
    setType(a, stx.stx_mode);
    // Put together from its two halves, so the number has the same form as st_dev in the fallback.
    a.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    a.inode = stx.stx_ino;
    return {a, 0};
}

QVariant FileAttributes::creationDateObject() const
{
    return creationDate ? QVariant(*creationDate) : null();
}

} // namespace platform
