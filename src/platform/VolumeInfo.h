#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace platform {

// One line of the kernel's mount table (/proc/self/mountinfo).
struct MountEntry {
    int mountId = 0;
    int parentId = 0;
    quint64 device = 0;  // st_dev of the files on this mount
    QString root;        // the folder of the file system that is mounted here
    QString mountPoint;  // where it is mounted
    QString fsType;      // "ext4", "nfs4", "fuse.sshfs", ...
    QString source;      // "/dev/sdb1", "server:/export", "tmpfs", ...
};

// A snapshot of the mounted volumes: the mount table together with the
// file-system UUIDs and labels of the block devices (/dev/disk/by-uuid and
// /dev/disk/by-label) and what sysfs says of those devices. Reading happens
// when the snapshot is made; every query answers from it. Any thread.
class VolumeInfo {
public:
    enum class Kind { Local = 0, Network = 1, Removable = 2 };

    // Where the snapshot reads from. Tests point these at fake files.
    struct Sources {
        QString mountInfo = QStringLiteral("/proc/self/mountinfo");
        QString diskByUuid = QStringLiteral("/dev/disk/by-uuid");
        QString diskByLabel = QStringLiteral("/dev/disk/by-label");
        QString sysClassBlock = QStringLiteral("/sys/class/block");
    };
    static Sources sources();
    static void setSources(const Sources& sources);

    // A snapshot of the process's mounts now (from sources()).
    static VolumeInfo current();
    explicit VolumeInfo(const Sources& sources);

    // The lines of a mountinfo text; malformed lines are skipped and the
    // octal escapes of names (\040 for a space, ...) are decoded.
    static QList<MountEntry> parseMountInfo(const QByteArray& text);

    // Whether the mount table could be read (an empty table counts as unread).
    bool isValid() const { return !m_mounts.isEmpty(); }
    const QList<MountEntry>& mounts() const { return m_mounts; }

    // The mount that holds `path` (an absolute, symlink-free path): the one
    // whose mount point is its longest leading run of components; of mounts
    // stacked on one mount point the last (the visible one).
    std::optional<MountEntry> mountForPath(const QString& path) const;

    // File-system UUID and label of the block device a mount comes from;
    // empty when it has none (network, virtual and unknown devices).
    QString uuidOf(const MountEntry& entry) const;
    QString labelOf(const MountEntry& entry) const;

    // Network for nfs, cifs, smb3, sshfs and the other network file
    // systems (fuse ones included); removable for mounts under /media or
    // /run/media and for removable or USB block devices; else local.
    Kind kindOf(const MountEntry& entry) const;
    static bool isNetworkFileSystem(const QString& fsType, const QString& source);
    // False for file systems whose inode numbers are made up at mount time,
    // so that an inode recorded earlier says nothing: FAT ("vfat", "msdos",
    // "umsdos"), exFAT, and every FUSE mount ("fuse", "fuseblk" and their
    // "fuse.<daemon>" and "fuseblk.<daemon>" forms).
    static bool hasStableInodes(const QString& fsType);

private:
    QString deviceNameOf(const MountEntry& entry) const;
    static QHash<QString, QString> readLinkNames(const QString& folder);

    Sources m_sources;
    QList<MountEntry> m_mounts;
    QHash<QString, QString> m_uuidByDevice;  // device path -> UUID
    QHash<QString, QString> m_labelByDevice; // device path -> label
};

} // namespace platform
