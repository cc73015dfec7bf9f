/*
 * Puts files into a trash on their own mount, so that a rename is enough and no data is copied.
 * The item's real parent folder gives the mount, the mount gives the trash folder, and that
 * decides whether the info file records an absolute or a relative path. The exclusively created
 * info file reserves a name before the item is renamed, and is removed again if the rename fails.
 * Helpers pass errno values upwards, and the public move turns them into a FileError. The
 * asynchronous form runs the same move for each path on a queue and reports back on the main
 * thread.
 */
#include "platform/Trash.h"

#include "platform/FileOperations.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/OwnChangeRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// What tells mounts apart: the mount's id where the kernel gives it (a bind
// mount of a volume is a mount of its own, and renames do not cross it),
// else the device.
std::optional<quint64> mountKey(const QString& path)
{
    struct statx stx {};
    if (::statx(AT_FDCWD, native(path).constData(), 0, STATX_TYPE | STATX_MNT_ID, &stx) != 0)
        return std::nullopt;
    // The kernel sets this bit in the answer only when it filled in the mount id, so the field is
    // not read without it.
    if (stx.stx_mask & STATX_MNT_ID)
        return quint64(stx.stx_mnt_id);
    return quint64(makedev(stx.stx_dev_major, stx.stx_dev_minor));
}

QString parentOf(const QString& path)
{
    const QString parent = QFileInfo(path).path();
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

// The path itself, or its nearest ancestor that exists.
QString nearestExisting(QString path)
{
    struct stat st {};
    // The root is its own parent, so the loop has to stop there. With only /home/u/.local present,
    // /home/u/.local/share/Trash gives /home/u/.local, the folder whose mount new folders would
    // land on.
    while (::lstat(native(path).constData(), &st) != 0 && path != QLatin1String("/"))
        path = parentOf(path);
    return path;
}

// The real folder that holds `path` (links on the way resolved), and the
// path of the item in it.
QString realParent(const QString& path)
{
    // Only the parent is resolved, never the last name, so a symbolic link is trashed itself and
    // not its target. The result is empty when the parent does not exist.
    const QString parent = QFileInfo(parentOf(QFileInfo(path).absoluteFilePath())).canonicalFilePath();
    return parent;
}

// The top folder of the mount that holds `folder` (a real path).
QString mountTop(const QString& folder, quint64 key)
{
    QString top = folder;
    while (top != QLatin1String("/")) {
        const QString up = parentOf(top);
        // A parent that cannot be examined has no key and also ends the climb. For /mnt/usb/photos
        // on a stick mounted at /mnt/usb, the key changes at /mnt and the answer is /mnt/usb.
        if (mountKey(up) != key)
            break;
        top = up;
    }
    return top;
}

// lstat does not follow links, so a link to a folder is refused, as is a folder owned by another
// user.
bool isOwnRealFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// A folder of the user alone, made when missing; answers errno or 0.
int ensureOwnFolder(const QString& path)
{
    // An existing entry is no error yet, as another process may have made it a moment ago; the
    // check below decides whether it is usable.
    if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return isOwnRealFolder(path) ? 0 : EACCES;
}

// The folders leading to `path`, made for the user alone where missing.
int ensureFolderPath(const QString& path)
{
    QString current;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        struct stat st {};
        // stat follows links, so a data folder reached through a link is accepted here, unlike the
        // trash folders themselves.
        if (::stat(native(current).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            continue;
        }
        if (::mkdir(native(current).constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

// The trash folder with its "files" and "info" folders in place.
int ensureTrashFolders(const QString& trash)
{
    int error = ensureOwnFolder(trash);
    if (error == 0)
        error = ensureOwnFolder(trash + QStringLiteral("/files"));
    if (error == 0)
        error = ensureOwnFolder(trash + QStringLiteral("/info"));
    return error;
}

// The trash of the mount whose top folder is `top`.
QString topTrash(const QString& top, bool create, int* error)
{
    const QString uid = QString::number(::getuid());
    // The root becomes an empty prefix, which gives "/.Trash" and not "//.Trash".
    const QString base = top == QLatin1String("/") ? QString() : top;
    // The administrator's shared folder, only when it is a real sticky folder.
    const QString shared = base + QStringLiteral("/.Trash");
    struct stat st {};
    if (::lstat(native(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString mine = shared + QLatin1Char('/') + uid;
        // When the user's folder in the shared trash cannot be used, no error is reported; the
        // search goes on to the user's own trash below.
        if (create ? ensureTrashFolders(mine) == 0 : isOwnRealFolder(mine))
            return mine;
    }
    const QString own = base + QStringLiteral("/.Trash-") + uid;
    const int made = create ? ensureTrashFolders(own) : (isOwnRealFolder(own) ? 0 : ENOENT);
    if (made == 0)
        return own;
    if (error)
        *error = made;
    return QString();
}

// The trash and the top folder its info files' paths are relative to
// (empty for the home trash, whose paths are absolute).
struct TrashPlace {
    QString folder;
    QString top;
};

// Chooses the trash by comparing mount keys. Without the create flag nothing is made, and a
// missing trash gives an empty folder with ENOENT.
TrashPlace trashPlaceForPath(const QString& path, bool create, int* error)
{
    const QString folder = realParent(path);
    const std::optional<quint64> key = folder.isEmpty() ? std::nullopt : mountKey(folder);
    if (!key) {
        if (error)
            *error = folder.isEmpty() ? ENOENT : errno;
        return {};
    }
    const QString home = Trash::homeTrashFolder();
    // The home trash may not exist yet, so its nearest existing ancestor stands for the mount it
    // would be on.
    if (mountKey(nearestExisting(home)) == key) {
        int made = create ? ensureFolderPath(parentOf(home)) : 0;
        if (made == 0)
            made = create ? ensureTrashFolders(home) : (isOwnRealFolder(home) ? 0 : ENOENT);
        if (made == 0)
            return {home, QString()};
        if (error)
            *error = made;
        // A home trash that cannot be made ends the search; the mount's top folder is not tried
        // instead.
        return {};
    }
    const QString top = mountTop(folder, *key);
    const QString trash = topTrash(top, create, error);
    return trash.isEmpty() ? TrashPlace{} : TrashPlace{trash, top};
}

// "photo.jpg", then "photo.2.jpg", "photo.3.jpg", ...
QString candidateName(const QString& name, int n)
{
    if (n == 1)
        return name;
    // The number goes before the last extension: "a.tar.gz" becomes "a.tar.2.gz". Without a dot,
    // or with only a leading one, it goes at the end, so ".profile" becomes ".profile.2".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name + QLatin1Char('.') + QString::number(n);
    return name.left(dot) + QLatin1Char('.') + QString::number(n) + name.mid(dot);
}

QByteArray trashInfo(const QString& originalPath, const QString& top)
{
    QByteArray location = native(originalPath);
    // The top folder and its slash are cut off, counted in encoded bytes: with top /mnt/usb,
    // "/mnt/usb/a b.jpg" is stored as "a%20b.jpg". For the root only the leading slash goes, and
    // for the home trash (empty top) the path stays absolute.
    if (!top.isEmpty() && top != QLatin1String("/"))
        location = location.mid(native(top).size() + 1);
    else if (!top.isEmpty())
        location = location.mid(1);
    return QByteArrayLiteral("[Trash Info]\nPath=") + location.toPercentEncoding("/")
        + QByteArrayLiteral("\nDeletionDate=")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1()
        + QByteArrayLiteral("\n");
}

// Writes the info file exclusively; errno, or 0 when written.
int writeInfoFile(const QString& infoPath, const QByteArray& content)
{
    // O_EXCL makes the check and the creation one step, so two processes trashing the same name
    // cannot both get it; the loser sees EEXIST.
    const int fd = ::open(native(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return errno;
    qsizetype written = 0;
    // One write may take only part of the content, so the loop goes on from the bytes already
    // written. An interrupted write is repeated, and one that writes nothing counts as EIO.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(native(infoPath).constData());
            return error;
        }
        written += n;
    }
    // Some file systems report a failed write only on close, so the info file counts as written
    // only after this succeeds.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(native(infoPath).constData());
        return error;
    }
    return 0;
}

FileError trashError(int error, const QString& path, const char* format)
{
    return FileError::fromErrno(error, path, format);
}

} // namespace

QString Trash::homeTrashFolder()
{
    QString data = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    // A relative XDG_DATA_HOME is ignored like an unset one, so the result does not depend on the
    // current folder.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data) + QStringLiteral("/Trash");
}

QString Trash::trashFolderForPath(const QString& path, bool create, int* error)
{
    return trashPlaceForPath(path, create, error).folder;
}

std::optional<FileError> Trash::moveToTrash(const QString& path, QString* trashedPath)
{
    struct stat st {};
    // lstat lets a dangling link be trashed too, since the link itself has to exist and not its
    // target.
    if (path.isEmpty() || ::lstat(native(path).constData(), &st) != 0)
        return trashError(path.isEmpty() ? ENOENT : errno, path, "FileErrorTrash");
    int error = 0;
    const TrashPlace place = trashPlaceForPath(path, true, &error);
    if (place.folder.isEmpty())
        return trashError(error ? error : EACCES, path, "FileErrorNoTrash");
    const QString name = QFileInfo(path).fileName();
    // Built on the resolved parent, so it starts with the mount's top folder, which the info text
    // relies on when it cuts that prefix off.
    const QString original = realParent(path) + QLatin1Char('/') + name;
    const QByteArray info = trashInfo(original, place.top);
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = candidateName(name, n);
        const QString infoPath = place.folder + QStringLiteral("/info/") + candidate + QStringLiteral(".trashinfo");
        const QString target = place.folder + QStringLiteral("/files/") + candidate;
        // Registered before anything on disk changes, and again for each candidate because the
        // target and info paths differ.
        OwnChangeRegistry::shared()->registerChanges({path, target, infoPath});
        const int written = writeInfoFile(infoPath, info);
        if (written == EEXIST)
            continue;
        if (written != 0)
            return trashError(written, path, "FileErrorTrash");
        // EEXIST here means "files" holds an entry without an info file. The reserved info file is
        // then taken back and the next number tried; other errors end the move.
        const int renamed = FileOperations::renameWithoutReplacing(path, target);
        if (renamed == 0) {
            if (trashedPath)
                *trashedPath = target;
            return std::nullopt;
        }
        ::unlink(native(infoPath).constData());
        if (renamed != EEXIST)
            return trashError(renamed, path, "FileErrorTrash");
    }
    return trashError(EEXIST, path, "FileErrorTrash");
}

void Trash::recycle(const QStringList& paths, Completion completion, const QObject* context)
{
    const QPointer<const QObject> guard(context);
    // A null guard alone could mean either no context or a destroyed one; this flag tells the two
    // apart.
    const bool guarded = context != nullptr;
    OperationQueue::globalDefault()->addOperation([paths, completion = std::move(completion), guard, guarded] {
        QStringList trashed;
        std::optional<FileError> first;
        for (const QString& path : paths) {
            QString newPath;
            const std::optional<FileError> error = moveToTrash(path, &newPath);
            // A failed path adds an empty string, so the result list keeps the same indexes as the
            // input, and the remaining paths are still tried.
            trashed.append(error ? QString() : newPath);
            if (error && !first)
                first = error;
        }
        performOnMainThread([completion, trashed, first, guard, guarded] {
            // Checked on the main thread just before the call, so a context destroyed while the
            // files were being moved drops the completion; the moves themselves stand.
            if (guarded && !guard)
                return;
            if (completion)
                completion(trashed, first);
        });
    });
}

} // namespace platform
