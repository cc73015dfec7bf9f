/*
 * Carries out file copies, moves, replaces and folder creation with direct Linux calls. Two
 * helpers do the work: copyInto fills an exclusively created file and removes it again on failure,
 * and renameNoReplace moves a name without overwriting. moveFile tries that rename first and
 * copies on EXDEV; replaceFile copies to a temporary name and renames it over the destination.
 * Paths are registered as own changes before the call that changes them, so those lines must stay
 * in front. The helpers hand back errno values, which the public methods, except
 * renameWithoutReplacing, turn into a FileError.
 */
#include "platform/FileOperations.h"

#include "platform/FileDescriptor.h"
#include "platform/OwnChangeRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr QLatin1String kTemporaryMark(".larkspin-");

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// The bare name of the folder that holds `path`, used in errors: "/a/b/c.jpg" gives "b". A file
// directly under "/" gives an empty name.
QString folderName(const QString& path) { return QFileInfo(QFileInfo(path).path()).fileName(); }

FileError errorFor(int error, const QString& path, const char* format, const QString& other)
{
    return FileError::fromErrno(error, path, format, other);
}

void registerChanges(const QStringList& paths) { OwnChangeRegistry::shared()->registerChanges(paths); }

// The file's content from `in` to `out` (both at their start).
bool copyData(int in, int out, qint64 size)
{
    bool useRange = true;
    qint64 copied = 0;
    // 1 MiB on the stack of the calling thread, which must have room for it.
    std::array<char, 1 << 20> buffer{};
    for (;;) {
        if (useRange) {
            // Null offsets make the kernel advance both descriptors' own positions. The read/write
            // loop below depends on that to continue at the right byte after a partial copy.
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
            if (n > 0) {
                copied += n;
                continue;
            }
            // Zero marks the end only once something was copied or when the file's size is 0. A
            // first answer of 0 for a file of 5000 bytes goes on to read() instead, which then
            // finds the end itself.
            if (n == 0 && (copied > 0 || size == 0))
                return true;
            if (n < 0 && errno == EINTR)
                continue;
            // Not offered between these files (or answering nothing for a
            // file that has content): plain reads and writes go on from
            // where it stopped.
            if (n == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                || errno == EPERM || errno == EBADF) {
                useRange = false;
                continue;
            }
            return false;
        }
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write() may take less than it was given: of 1,048,576 bytes read, a first call might
        // write 1,000,000 and the next round the remaining 48,576.
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(out, buffer.data() + written, size_t(got - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            written += n;
        }
    }
}

// The user extended attributes of `in` on `out`, where the file system
// keeps them; missing ones are no error.
void copyUserAttributes(int in, int out)
{
    QByteArray names;
    // The list can grow between asking for its size and reading it, which answers ERANGE. After
    // four such attempts `names` is empty and no attributes are copied.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::flistxattr(in, nullptr, 0);
        if (size <= 0)
            return;
        names.resize(size);
        const ssize_t got = ::flistxattr(in, names.data(), size_t(names.size()));
        if (got >= 0) {
            names.resize(got);
            break;
        }
        if (errno != ERANGE)
            return;
        names.clear();
    }
    // The names come in one block, each ended by a NUL, so the split leaves an empty last piece
    // that the prefix test drops.
    for (const QByteArray& name : names.split('\0')) {
        if (!name.startsWith("user."))
            continue;
        const ssize_t size = ::fgetxattr(in, name.constData(), nullptr, 0);
        if (size < 0)
            continue;
        QByteArray value(size, Qt::Uninitialized);
        // A call with size 0 would only ask for the length again, so an empty value is not read. A
        // value that grew since the size query fails here and is skipped.
        const ssize_t got = size == 0 ? 0 : ::fgetxattr(in, name.constData(), value.data(), size_t(value.size()));
        if (got < 0)
            continue;
        ::fsetxattr(out, name.constData(), value.constData(), size_t(got), 0);
    }
}

// Where a copy failed: the new file could not be made, or its content not.
enum class CopyStage { Done, Create, Content };

// `error` is an errno and means something only when `stage` is not Done.
struct CopyResult {
    CopyStage stage = CopyStage::Done;
    int error = 0;
};

// Copies `source` into a new file at `destination` made exclusively; a
// failure after the new file was made removes it. With `sync` the content
// reaches the disk before the answer, and the owner is kept where allowed.
CopyResult copyInto(const QByteArray& source, const QByteArray& destination, bool sync)
{
    FileDescriptor in(::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!in.isValid() || ::fstat(in.get(), &st) != 0)
        return {CopyStage::Content, errno};
    // Opening a folder read-only succeeds, so it has to be refused here, before a file is created
    // for it.
    if (S_ISDIR(st.st_mode))
        return {CopyStage::Content, EISDIR};
    // Mode 0600 keeps other users out while the content is incomplete; the source's own bits
    // follow below. A taken name gives stage Create with EEXIST, which replaceFile uses to try
    // another name.
    FileDescriptor out(::open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (!out.isValid())
        return {CopyStage::Create, errno};
    // The errno arrives as an argument, so it is read before reset() and unlink() can change it.
    const auto fail = [&destination, &out](int error) {
        out.reset();
        ::unlink(destination.constData());
        return CopyResult{CopyStage::Content, error};
    };
    if (!copyData(in.get(), out.get(), st.st_size))
        return fail(errno);
    copyUserAttributes(in.get(), out.get());
    // The owner goes before the mode, because changing the owner can clear the set-user-ID and
    // set-group-ID bits that fchmod then restores.
    if (sync && ::getuid() == 0)
        (void)::fchown(out.get(), st.st_uid, st.st_gid);
    ::fchmod(out.get(), st.st_mode & 07777);
    // Set after the content, since each write would move the modification time to now.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    // Comes after the attributes and times so that they are flushed along with the content, before
    // a caller removes the source or renames the copy into place.
    if (sync && ::fsync(out.get()) != 0)
        return fail(errno);
    // Some file systems report a failed write only at close, so this result counts as part of the
    // copy.
    if (!out.close()) {
        const int error = errno;
        ::unlink(destination.constData());
        return {CopyStage::Content, error};
    }
    return {};
}

// A rename that never replaces what is at `to`.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EEXIST and EXDEV leave here as they are; moveFile needs the EXDEV to switch to copying.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without that kind of rename: a hard link cannot replace
    // either; without hard links a look first.
    if (::link(from.constData(), to.constData()) == 0) {
        // For a moment the file has both names. If the old one cannot be removed, the new one is
        // taken away again, so a failure leaves the file where it was.
        if (::unlink(from.constData()) == 0)
            return 0;
        const int error = errno;
        ::unlink(to.constData());
        return error;
    }
    // These errors mean that a hard link cannot be made here, which is also what a folder gets
    // (EPERM). Others, such as EEXIST, are the final answer.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    struct stat st {};
    // lstat rather than stat, so that a dangling link at `to` counts as taken.
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Inode numbers repeat from one file system to another, so only the pair identifies a file.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
};

// What the path leads to, then the path itself. A plain file gives the same identity twice, a link
// to it two different ones, a dangling link just its own, and a missing path an empty list.
QList<Identity> identities(const QString& path)
{
    QList<Identity> list;
    const QByteArray name = native(path);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0)
        list.append({st.st_dev, st.st_ino});
    if (::lstat(name.constData(), &st) == 0)
        list.append({st.st_dev, st.st_ino});
    return list;
}

// A free name beside `destination` for the new file of a replace, made
// exclusively by a copy into it.
QString temporaryPathBeside(const QString& destination)
{
    // "/a/b.jpg" becomes "/a/.b.jpg.larkspin-" plus eight random characters. Staying in the
    // destination's folder lets the final rename replace the file in one step.
    const QFileInfo info(destination);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    // The array has 36 characters and a closing NUL, so sizeof is 37 and the index runs from 0 to
    // 35.
    for (int i = 0; i < 8; ++i)
        suffix.append(QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))]));
    return info.path() + QStringLiteral("/.") + info.fileName() + kTemporaryMark + suffix;
}

} // namespace

int FileOperations::renameWithoutReplacing(const QString& from, const QString& to)
{
    registerChanges({from, to});
    return renameNoReplace(native(from), native(to));
}

FileOperations::Result FileOperations::copyFile(const QString& source, const QString& destination)
{
    // The source is only read, so it is not registered.
    registerChanges({destination});
    const CopyResult copied = copyInto(native(source), native(destination), false);
    if (copied.stage == CopyStage::Done)
        return std::nullopt;
    return errorFor(copied.error, source, "FileErrorCopy", folderName(destination));
}

FileOperations::Result FileOperations::moveFile(const QString& source, const QString& destination)
{
    registerChanges({source, destination});
    const QByteArray from = native(source);
    const QByteArray to = native(destination);
    const int error = renameNoReplace(from, to);
    if (error == 0)
        return std::nullopt;
    // Other errors, a taken name among them, end the move; copying is for crossing file systems.
    if (error != EXDEV)
        return errorFor(error, source, "FileErrorMove", folderName(destination));
    // Synced, because the source is deleted next and the copy is then what remains.
    const CopyResult copied = copyInto(from, to, true);
    if (copied.stage != CopyStage::Done)
        return errorFor(copied.error, source, "FileErrorMove", folderName(destination));
    if (::unlink(from.constData()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.constData());
        return errorFor(unlinkError, source, "FileErrorMove", folderName(destination));
    }
    return std::nullopt;
}

FileOperations::ReplaceResult FileOperations::replaceFile(const QString& source, const QString& destination, bool move)
{
    // Must come before any rename. If `source` were a link to `destination`, renaming it over its
    // target would leave a link pointing at itself and the content gone.
    if (isSameFile(source, destination))
        return {ReplaceOutcome::SameFile, std::nullopt};
    const QByteArray from = native(source);
    const QByteArray to = native(destination);
    const QString folder = folderName(destination);
    const auto result = [&](ReplaceOutcome outcome, int error) {
        return ReplaceResult{outcome, errorFor(error, destination, "FileErrorReplace", folder)};
    };
    if (move) {
        registerChanges({source, destination});
        // Within one file system the rename replaces in one step.
        if (::rename(from.constData(), to.constData()) == 0)
            return {ReplaceOutcome::Replaced, std::nullopt};
        if (errno != EXDEV)
            return result(ReplaceOutcome::NotReplaceable, errno);
    }

    QString temporary;
    // Preset to a taken name so that the loop starts; it ends on success, on another error or
    // after 100 names.
    CopyResult copied{CopyStage::Create, EEXIST};
    for (int attempt = 0; attempt < 100 && copied.stage == CopyStage::Create && copied.error == EEXIST; ++attempt) {
        temporary = temporaryPathBeside(destination);
        // Each attempt has a new temporary name, which has to be registered before copyInto
        // creates it.
        registerChanges({temporary, destination});
        copied = copyInto(from, native(temporary), true);
    }
    if (copied.stage == CopyStage::Create)
        return result(ReplaceOutcome::NotReplaceable, copied.error);
    // copyInto has already removed the temporary file, and the destination is untouched.
    if (copied.stage == CopyStage::Content)
        return result(ReplaceOutcome::Failed, copied.error);
    const QByteArray made = native(temporary);
    if (::rename(made.constData(), to.constData()) != 0) {
        const int error = errno;
        ::unlink(made.constData());
        return result(ReplaceOutcome::NotReplaceable, error);
    }
    // The source goes last, so until the destination holds the new content the old name still has
    // it.
    if (move && ::unlink(from.constData()) != 0)
        return {ReplaceOutcome::Failed, errorFor(errno, source, "FileErrorMove", folder)};
    return {ReplaceOutcome::Replaced, std::nullopt};
}

// Two hard links to one file count as the same, and so do a link and its target. A path that does
// not exist matches nothing, not even itself.
bool FileOperations::isSameFile(const QString& path, const QString& otherPath)
{
    const QList<Identity> mine = identities(path);
    for (const Identity& other : identities(otherPath))
        if (mine.contains(other))
            return true;
    return false;
}

FileOperations::Result FileOperations::createFolder(const QString& path)
{
    // Walks down from the root: "/a/b/c" checks or makes "/a", then "/a/b", then "/a/b/c". Folders
    // made before a failure stay.
    const QString cleaned = QFileInfo(path).absoluteFilePath();
    const QStringList parts = cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        const QString parent = current.isEmpty() ? QStringLiteral("/") : current;
        current += QLatin1Char('/') + part;
        const QByteArray name = native(current);
        struct stat st {};
        // stat follows links, so a link to a folder serves as that folder.
        if (::stat(name.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            return errorFor(EEXIST, current, "FileErrorCreateFolder", QFileInfo(parent).fileName());
        }
        registerChanges({current});
        // The process's umask takes its bits off 0777.
        if (::mkdir(name.constData(), 0777) == 0)
            continue;
        const int error = errno;
        // Made by someone else meanwhile.
        if (error == EEXIST && ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return errorFor(error, current, "FileErrorCreateFolder", QFileInfo(parent).fileName());
    }
    return std::nullopt;
}

} // namespace platform
