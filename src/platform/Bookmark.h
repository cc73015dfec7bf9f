#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

class VolumeInfo;

// A lasting reference to a folder, kept as the bytes of a small versioned
// record: the folder's path, device and inode, and the volume that holds
// it (file-system UUID and label, type, source, the mount point and the
// path inside it). The bytes are written once, when the reference is made,
// and never rewritten; resolving follows a folder that was renamed or moved
// on its volume and tells an unmounted volume from a folder that is gone.
// Mounting and sandbox access have no meaning here: nothing is mounted and
// no access is asked for. Any thread.
class Bookmark {
public:
    static constexpr quint32 magic = 0x4c4b424d; // "LKBM"
    static constexpr quint16 currentVersion = 1;

    struct Record {
        quint16 version = currentVersion;
        QString path;        // absolute, without symbolic links
        quint64 device = 0;
        quint64 inode = 0;
        double creationDate = 0; // birth time, 0 when the file system keeps none
        QString fsUuid;      // empty for volumes without one
        QString fsLabel;
        QString fsType;
        QString source;      // the mount source ("/dev/sdb1", "server:/export")
        QString mountPoint;  // where the volume was mounted
        QString mountRoot;   // the folder of the volume mounted there
        QString pathInVolume; // path below mountPoint ("" for the mount point itself)
    };

    enum class Status {
        Resolved,    // `path` is the folder
        NotMounted,  // the folder's volume is not mounted now
        Gone,        // the volume is there, the folder is not
        Unavailable, // the folder could not be reached (permissions, I/O, no mount table)
        Invalid,     // the bytes are no bookmark
    };

    struct Resolution {
        Status status = Status::Invalid;
        QString path; // set when resolved
        QString error; // localised reason when not resolved
    };

    // The bookmark of an existing folder; empty bytes (and `error` set)
    // when there is no folder at `path`.
    static QByteArray create(const QString& path, QString* error = nullptr);
    static QByteArray create(const QString& path, const VolumeInfo& volumes, QString* error = nullptr);

    static QByteArray encode(const Record& record);
    // nullopt for bytes that are not a bookmark; a record of a later
    // version yields the fields this version knows.
    static std::optional<Record> decode(const QByteArray& data);

    // Where the folder is now:
    // 1. the recorded path, when it is the same folder on the same volume;
    // 2. the folder with the recorded inode (and birth time, so that a
    //    reused inode number is not taken for it) among the subfolders of the old
    //    parent and of each folder above it up to the volume's mount point
    //    (a renamed or moved folder; only on file systems with lasting inode
    //    numbers), on any mount of the same volume;
    // 3. a folder at the recorded place on the volume (its inode changed:
    //    the volume's inode numbers are made up at mount time, or the folder
    //    was replaced);
    // else NotMounted when no mount of the volume reaches the folder's place,
    // Unavailable when that place could not be examined, else Gone.
    static Resolution resolve(const QByteArray& data);
    static Resolution resolve(const QByteArray& data, const VolumeInfo& volumes);
};

} // namespace platform
