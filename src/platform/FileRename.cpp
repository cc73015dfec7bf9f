#include "platform/FileRename.h"

#include "platform/OwnChangeRegistry.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // No such rename here: a hard link cannot replace either.
    if (::link(from.constData(), to.constData()) == 0) {
        if (::unlink(from.constData()) == 0)
            return 0;
        const int error = errno;
        ::unlink(to.constData());
        return error;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Whether both paths name one file (the same device and inode).
bool isSameFile(const QByteArray& path, const QByteArray& otherPath)
{
    struct stat a {};
    struct stat b {};
    return ::lstat(path.constData(), &a) == 0 && ::lstat(otherPath.constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

} // namespace

int FileRename::rename(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    OwnChangeRegistry::shared()->registerChanges({from, to});
    const int error = renameNoReplace(source, target);
    if (error != EEXIST || !isSameFile(source, target))
        return error;
    // The same file under another spelling: through a free name beside it.
    const QString folder = QFileInfo(from).path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString temporary =
            folder + QStringLiteral("/.larkspin-rename-%1-%2").arg(::getpid()).arg(attempt);
        const QByteArray middle = QFile::encodeName(temporary);
        OwnChangeRegistry::shared()->registerChange(temporary);
        const int first = renameNoReplace(source, middle);
        if (first == EEXIST)
            continue;
        if (first != 0)
            return first;
        const int second = renameNoReplace(middle, target);
        if (second != 0)
            renameNoReplace(middle, source);
        return second;
    }
    return EEXIST;
}

} // namespace platform
