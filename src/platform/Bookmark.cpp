/*
 * Turns a folder's path into bytes that can be stored, and later finds the folder again from those
 * bytes and a table of mounts. Making a bookmark reads the folder's attributes and its mount into
 * a Record, which is then serialised. Resolving decodes that Record, works out where the folder
 * would lie on each matching mount, and tries ever weaker evidence: same identity at the place,
 * same identity nearby, then just a folder at the place. The helpers share no state, and the
 * stored bytes stay as they were when a folder turns up elsewhere.
 */
#include "platform/Bookmark.h"

#include "platform/FileAttributes.h"
#include "platform/Localized.h"
#include "platform/VolumeInfo.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

using Status = Bookmark::Status;
using Resolution = Bookmark::Resolution;

// Skipping empty parts makes "/" an empty list and lets trailing or doubled slashes compare equal.
// Comparing whole parts also keeps "/mnt/ab" from counting as inside "/mnt/a".
QStringList components(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString joinPath(const QString& base, const QString& relative)
{
    if (relative.isEmpty())
        return base;
    return base.endsWith(QLatin1Char('/')) ? base + relative : base + QLatin1Char('/') + relative;
}

// The part of `path` below `base`, "" for `base` itself; nullopt when
// `path` does not lie at or below `base`.
std::optional<QString> relativeInside(const QString& path, const QString& base)
{
    const QStringList mine = components(path);
    const QStringList outer = components(base);
    // The size test has to come first, because std::equal reads as many parts from `mine` as
    // `outer` has. "/data/music/live" against "/data" leaves "music/live".
    if (outer.size() > mine.size() || !std::equal(outer.cbegin(), outer.cend(), mine.cbegin()))
        return std::nullopt;
    return mine.mid(outer.size()).join(QLatin1Char('/'));
}

QString parentOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

Resolution resolved(const QString& path)
{
    return {Status::Resolved, path, QString()};
}

Resolution failed(Status status, const char* key, const QString& path)
{
    return {status, QString(), formatString(localized(key), {path})};
}

// The folder's identity on its file system: an inode number, and the birth
// time where one was recorded (inode numbers of deleted folders are reused).
struct Identity {
    quint64 inode = 0;
    double creationDate = 0;

    bool matches(const QString& path) const
    {
        const auto attributes = FileAttributes::of(path, false);
        // The birth time counts only when both the record and the file system have one; otherwise
        // the inode number alone decides. Exact comparison of doubles works because the stream
        // stores the recorded value in full.
        return attributes && attributes->isDirectory && attributes->inode == inode
            && (creationDate == 0 || !attributes->creationDate || *attributes->creationDate == creationDate);
    }
};

// A subfolder of `folder`, on the same file system, with that identity.
QString subfolderWithIdentity(const QString& folder, const Identity& identity)
{
    const QByteArray native = QFile::encodeName(folder);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat own {};
    // On success the DIR owns the descriptor and closedir() releases it; on failure it is still
    // ours and must be closed by hand.
    DIR* dir = ::fstat(fd, &own) == 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        ::close(fd);
        return {};
    }
    QString found;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Only "." and ".." are skipped, so hidden folders are searched too. Without this, ".."
        // could match and give a path that ends in dots.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct stat st {};
        // Links are not followed, so a symbolic link to the wanted folder fails the directory test
        // and is passed over.
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const QString path = joinPath(folder, QFile::decodeName(name));
        // An entry on another device is a mount point, whose inode number belongs to a different
        // file system. The cheap number tests run first; matches() then adds the birth time.
        if (st.st_ino == identity.inode && st.st_dev == own.st_dev && identity.matches(path)) {
            found = path;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The folder that was at `place` and was renamed or moved: searched among the
// subfolders of its old parent, then of each folder above, up to `top`.
QString searchMovedFolder(const QString& place, const QString& top, const Identity& identity)
{
    // With place "/mnt/disk/a/b" and top "/mnt/disk" the limit is 2 parts: "/mnt/disk/a" (3) and
    // "/mnt/disk" (2) are searched, and "/mnt" (1) ends the loop. Only direct subfolders of each
    // are looked at.
    const qsizetype topCount = components(top).size();
    QString folder = parentOf(place);
    while (components(folder).size() >= topCount) {
        const QString found = subfolderWithIdentity(folder, identity);
        if (!found.isEmpty())
            return found;
        // When `top` is "/" the limit is 0 parts, and the parent of "/" is "/" again, so the loop
        // condition alone would never end it.
        if (folder == QLatin1String("/"))
            break;
        folder = parentOf(folder);
    }
    return {};
}

// Whether a folder is at `path`; `unreachable` is raised when the file
// system could not say (a reason other than "no such entry").
bool isFolderAt(const QString& path, bool& unreachable)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // The flag is raised but never lowered, so one caller can pass it through several places and
    // learn whether any of them failed.
    if (errno != ENOENT && errno != ENOTDIR)
        unreachable = true;
    return false;
}

bool isSameVolume(const Bookmark::Record& record, const MountEntry& mount, const VolumeInfo& volumes)
{
    // A recorded UUID decides alone, so the volume is recognised under another device name or
    // mount point.
    if (!record.fsUuid.isEmpty())
        return volumes.uuidOf(mount) == record.fsUuid;
    if (VolumeInfo::isNetworkFileSystem(record.fsType, record.source))
        return mount.source == record.source && VolumeInfo::isNetworkFileSystem(mount.fsType, mount.source);
    // Without a UUID the mount point must agree as well, since sources such as "tmpfs" are shared
    // by unrelated mounts.
    return mount.fsType == record.fsType && mount.source == record.source
        && mount.mountPoint == record.mountPoint;
}

struct Place {
    QString path;
    QString mountPoint;
};

// Where the folder would be on each visible mount of its volume, the mount
// point it was made on first.
QList<Place> placesOf(const Bookmark::Record& record, const VolumeInfo& volumes)
{
    // Mounts may show different parts of one file system, so the place is first expressed from the
    // file system's own root. Root "/@home" with "ann/music" gives "/@home/ann/music"; a mount of
    // "/" at "/mnt" then yields "/mnt/@home/ann/music".
    const QString pathInFileSystem = joinPath(record.mountRoot, record.pathInVolume);
    QList<Place> places;
    for (const MountEntry& mount : volumes.mounts()) {
        if (!isSameVolume(record, mount, volumes))
            continue;
        const auto relative = relativeInside(pathInFileSystem, mount.root);
        if (!relative)
            continue;
        const QString path = joinPath(mount.mountPoint, *relative);
        const auto holder = volumes.mountForPath(path);
        if (!holder || holder->mountId != mount.mountId)
            continue; // hidden under another mount
        const Place place{path, mount.mountPoint};
        if (mount.mountPoint == record.mountPoint)
            places.prepend(place);
        else
            places.append(place);
    }
    return places;
}

// Without a readable mount table nothing can be said of the volume.
Resolution resolveByPath(const Bookmark::Record& record)
{
    bool unreachable = false;
    const Identity identity{record.inode, record.creationDate};
    if (identity.matches(record.path))
        return resolved(record.path);
    // With no mount point to bound a climb, only the old parent is searched.
    const QString moved = subfolderWithIdentity(parentOf(record.path), identity);
    if (!moved.isEmpty())
        return resolved(moved);
    if (isFolderAt(record.path, unreachable))
        return resolved(record.path);
    return failed(Status::Unavailable, "Bookmark_Unavailable", record.path);
}

} // namespace

QByteArray Bookmark::create(const QString& path, QString* error)
{
    return create(path, VolumeInfo::current(), error);
}

QByteArray Bookmark::create(const QString& path, const VolumeInfo& volumes, QString* error)
{
    const QString canonical = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
    const auto attributes = FileAttributes::of(canonical);
    if (!attributes || !attributes->isDirectory) {
        if (error)
            *error = formatString(localized("Bookmark_NoFolder"), {path});
        return {};
    }
    Record record;
    record.path = canonical;
    record.device = attributes->device;
    record.inode = attributes->inode;
    record.creationDate = attributes->creationDate.value_or(0);
    // Without a mount the volume fields stay empty, and the empty mountPoint later sends resolve()
    // to resolveByPath().
    if (const auto mount = volumes.mountForPath(canonical)) {
        record.fsUuid = volumes.uuidOf(*mount);
        record.fsLabel = volumes.labelOf(*mount);
        record.fsType = mount->fsType;
        record.source = mount->source;
        record.mountPoint = mount->mountPoint;
        record.mountRoot = mount->root;
        record.pathInVolume = relativeInside(canonical, mount->mountPoint).value_or(QString());
    }
    if (error)
        error->clear();
    return encode(record);
}

QByteArray Bookmark::encode(const Record& record)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    // The order of the fields is the format: decode() must read them in the same order with the
    // same stream version. It ignores bytes after pathInVolume, so that is where a later version
    // can add fields.
    out << magic << record.version << record.path << record.device << record.inode << record.creationDate << record.fsUuid
        << record.fsLabel << record.fsType << record.source << record.mountPoint << record.mountRoot
        << record.pathInVolume;
    return data;
}

std::optional<Bookmark::Record> Bookmark::decode(const QByteArray& data)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 word = 0;
    Record record;
    in >> word >> record.version;
    if (in.status() != QDataStream::Ok || word != magic || record.version == 0)
        return std::nullopt;
    in >> record.path >> record.device >> record.inode >> record.creationDate >> record.fsUuid >> record.fsLabel >> record.fsType
        >> record.source >> record.mountPoint >> record.mountRoot >> record.pathInVolume;
    if (in.status() != QDataStream::Ok || !record.path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return record;
}

Bookmark::Resolution Bookmark::resolve(const QByteArray& data)
{
    return resolve(data, VolumeInfo::current());
}

Bookmark::Resolution Bookmark::resolve(const QByteArray& data, const VolumeInfo& volumes)
{
    const auto record = decode(data);
    if (!record)
        return {Status::Invalid, QString(), localized("Bookmark_Invalid")};
    if (!volumes.isValid() || record->mountPoint.isEmpty())
        return resolveByPath(*record);

    const QList<Place> places = placesOf(*record, volumes);
    if (places.isEmpty())
        return failed(Status::NotMounted, "Bookmark_NotMounted", record->path);

    if (VolumeInfo::hasStableInodes(record->fsType)) {
        const Identity identity{record->inode, record->creationDate};
        // Every place is checked for the identity before any search starts, so an unmoved folder
        // on a second mount wins over listing directories.
        for (const Place& place : places)
            if (identity.matches(place.path))
                return resolved(place.path);
        for (const Place& place : places) {
            const QString moved = searchMovedFolder(place.path, place.mountPoint, identity);
            if (!moved.isEmpty())
                return resolved(moved);
        }
    }
    bool unreachable = false;
    for (const Place& place : places)
        if (isFolderAt(place.path, unreachable))
            return resolved(place.path);
    // One place that could not be examined is enough for Unavailable, because the folder may still
    // be there; Gone needs a clear absence at each place.
    return unreachable ? failed(Status::Unavailable, "Bookmark_Unavailable", record->path)
                       : failed(Status::Gone, "Bookmark_Gone", record->path);
}

} // namespace platform
