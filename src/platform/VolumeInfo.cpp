/*
 * Answers which mounted volume holds a path and what that volume is: its UUID, its label, and
 * whether it is local, network or removable. The constructor parses the mount table and indexes
 * the by-uuid and by-label links by device path; the lookups then match a mount's source against
 * those indexes. Device names are compared through deviceAliases(), both when the indexes are
 * filled and when they are searched, so either spelling of a device finds its entry. Alias
 * resolution and the sysfs checks of kindOf() still touch the file system at query time. The
 * default source paths sit in one process-wide guarded slot that current() reads.
 */
#include "platform/VolumeInfo.h"

#include "platform/Guarded.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// A local static is built on the first call, so the slot is ready no matter which caller comes
// first.
Guarded<VolumeInfo::Sources>& sourcesSlot()
{
    static Guarded<VolumeInfo::Sources> sources;
    return sources;
}

// mountinfo writes space, tab, newline and backslash in names as \ooo.
QString decodeOctalEscapes(const QByteArray& field)
{
    // Bytes are gathered first and decoded to text once at the end, because a character outside
    // ASCII may span several escapes or bytes.
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // A backslash without three octal digits after it is copied as it stands. "My\040Disk"
        // becomes "My Disk": 040 octal is 32, and i skips the three digits.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (char d : digits)
                ok = ok && d >= '0' && d <= '7';
            if (ok) {
                out.append(static_cast<char>(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QFile::decodeName(out);
}

// udev writes unsafe characters of labels as \xHH.
QString decodeHexEscapes(const QString& name)
{
    QByteArray bytes = QFile::encodeName(name);
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Needs the x and two more characters: "A\x20B" becomes "A B". When the two are not a
        // hexadecimal number, the backslash is kept and the rest is copied one by one.
        if (bytes.at(i) == '\\' && i + 3 < bytes.size() && bytes.at(i + 1) == 'x') {
            bool ok = false;
            const int value = bytes.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(bytes.at(i));
    }
    return QFile::decodeName(out);
}

// Empty parts are dropped, so doubled and trailing slashes do not matter and "/" gives an empty
// list.
QStringList components(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The device path and, when it exists, the path with symbolic links
// resolved ("/dev/mapper/x" and "/dev/dm-0" name one device).
QStringList deviceAliases(const QString& device)
{
    // The order matters: the cleaned name comes first and the resolved one last, which
    // deviceNameOf() relies on. A name that does not resolve stays alone in the list, so the list
    // is never empty.
    QStringList names{QDir::cleanPath(device)};
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != names.first())
        names << canonical;
    return names;
}

// A missing or unreadable file counts as false; trimming removes the newline that sysfs puts after
// the value.
bool readsOne(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "1";
}

} // namespace

VolumeInfo::Sources VolumeInfo::sources()
{
    return sourcesSlot().get();
}

// Reaches only snapshots that current() makes afterwards; existing ones keep their own copy.
void VolumeInfo::setSources(const Sources& sources)
{
    sourcesSlot().set(sources);
}

VolumeInfo VolumeInfo::current()
{
    return VolumeInfo(sources());
}

// The sources are kept because kindOf() needs the sysfs folder later. If the table cannot be
// opened, the mounts stay empty and isValid() is false.
VolumeInfo::VolumeInfo(const Sources& sources)
    : m_sources(sources)
{
    QFile table(sources.mountInfo);
    if (table.open(QIODevice::ReadOnly))
        m_mounts = parseMountInfo(table.readAll());
    m_uuidByDevice = readLinkNames(sources.diskByUuid);
    m_labelByDevice = readLinkNames(sources.diskByLabel);
}

QList<MountEntry> VolumeInfo::parseMountInfo(const QByteArray& text)
{
    QList<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // A varying number of optional fields stands before the lone "-", so the type and source
        // are found relative to it. In "29 1 8:1 / /data rw - ext4 /dev/sda1 rw" it has index 6,
        // the lowest accepted, the type 7 and the source 8. The empty piece after the last newline
        // has no separator and is skipped here.
        const qsizetype separator = fields.indexOf(QByteArray("-"));
        if (separator < 6 || separator + 2 >= fields.size())
            continue;
        const QList<QByteArray> device = fields.at(2).split(':');
        bool okId = false, okParent = false, okMajor = false, okMinor = false;
        MountEntry entry;
        entry.mountId = fields.at(0).toInt(&okId);
        entry.parentId = fields.at(1).toInt(&okParent);
        // value() gives an empty array for a missing part, so a field without a colon fails the
        // number check instead of reading out of range.
        const uint major = device.value(0).toUInt(&okMajor);
        const uint minor = device.value(1).toUInt(&okMinor);
        if (!okId || !okParent || !okMajor || !okMinor || device.size() != 2)
            continue;
        entry.device = makedev(major, minor);
        entry.root = decodeOctalEscapes(fields.at(3));
        entry.mountPoint = decodeOctalEscapes(fields.at(4));
        entry.fsType = decodeOctalEscapes(fields.at(separator + 1));
        entry.source = decodeOctalEscapes(fields.at(separator + 2));
        entries << entry;
    }
    return entries;
}

QHash<QString, QString> VolumeInfo::readLinkNames(const QString& folder)
{
    QHash<QString, QString> names;
    const QDir dir(folder);
    // System is needed because the links lead to device nodes, which Files alone leaves out.
    const QFileInfoList links = dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& link : links) {
        if (!link.isSymLink())
            continue;
        const QByteArray native = QFile::encodeName(link.absoluteFilePath());
        QByteArray target(4096, '\0');
        // The link's own text is read, one step only, and readlink() adds no terminating zero, so
        // the buffer is cut to the returned length. A target "../../sda1" in /dev/disk/by-uuid
        // becomes /dev/sda1 once deviceAliases() cleans the path.
        const ssize_t length = ::readlink(native.constData(), target.data(), target.size());
        if (length <= 0)
            continue;
        target.truncate(length);
        const QString absolute = dir.absoluteFilePath(QFile::decodeName(target));
        // Each alias becomes a key. If two links lead to one device, the one listed later replaces
        // the earlier.
        for (const QString& device : deviceAliases(absolute))
            names.insert(device, decodeHexEscapes(link.fileName()));
    }
    return names;
}

std::optional<MountEntry> VolumeInfo::mountForPath(const QString& path) const
{
    const QStringList target = components(path);
    std::optional<MountEntry> best;
    qsizetype bestCount = -1;
    for (const MountEntry& entry : m_mounts) {
        const QStringList mine = components(entry.mountPoint);
        // Only a strictly shorter mount point loses, so an equal one later in the table replaces
        // the earlier. For "/mnt/a/x" and the mounts "/", "/mnt/a", "/mnt/a", the counts 0, 2, 2
        // select the third. The second test also keeps std::equal from reading past the end of
        // target.
        if (mine.size() < bestCount || mine.size() > target.size())
            continue;
        // Whole components are compared, so "/mnt/a" does not hold "/mnt/ab".
        if (std::equal(mine.cbegin(), mine.cend(), target.cbegin())) {
            best = entry;
            bestCount = mine.size();
        }
    }
    return best;
}

QString VolumeInfo::uuidOf(const MountEntry& entry) const
{
    static const QString byUuid = QStringLiteral("/dev/disk/by-uuid/");
    // A source given as a by-uuid link already names its UUID, so the index is not needed.
    if (entry.source.startsWith(byUuid))
        return entry.source.mid(byUuid.size());
    for (const QString& device : deviceAliases(entry.source))
        if (const auto it = m_uuidByDevice.constFind(device); it != m_uuidByDevice.constEnd())
            return *it;
    return {};
}

QString VolumeInfo::labelOf(const MountEntry& entry) const
{
    for (const QString& device : deviceAliases(entry.source))
        if (const auto it = m_labelByDevice.constFind(device); it != m_labelByDevice.constEnd())
            return *it;
    return {};
}

QString VolumeInfo::deviceNameOf(const MountEntry& entry) const
{
    const QStringList devices = deviceAliases(entry.source);
    // The resolved name is the one sysfs lists: "/dev/mapper/x" may give "dm-0". Sources outside
    // /dev, such as "tmpfs", give an empty name.
    const QString& device = devices.last();
    if (!device.startsWith(QLatin1String("/dev/")))
        return {};
    return QFileInfo(device).fileName();
}

VolumeInfo::Kind VolumeInfo::kindOf(const MountEntry& entry) const
{
    // Tested first, so a network share mounted under /media is still Network.
    if (isNetworkFileSystem(entry.fsType, entry.source))
        return Kind::Network;
    const QStringList where = components(entry.mountPoint);
    // The size checks ask for a folder below: "/media/stick" and "/run/media/user" match, "/media"
    // itself does not.
    if ((where.size() > 1 && where.first() == QLatin1String("media"))
        || (where.size() > 2 && where.at(0) == QLatin1String("run") && where.at(1) == QLatin1String("media")))
        return Kind::Removable;
    const QString name = deviceNameOf(entry);
    if (!name.isEmpty()) {
        // A partition's folder lies inside its disk's folder, which holds
        // the "removable" flag.
        const QString device = QFileInfo(m_sources.sysClassBlock + QLatin1Char('/') + name).canonicalFilePath();
        // The flag is looked for in the device's own folder (a whole disk) and in its parent (a
        // partition). The path test catches USB disks that report 0 there, as many external hard
        // disks do.
        if (!device.isEmpty()
            && (readsOne(device + QStringLiteral("/removable"))
                || readsOne(QFileInfo(device).absolutePath() + QStringLiteral("/removable"))
                || device.contains(QLatin1String("/usb"))))
            return Kind::Removable;
    }
    return Kind::Local;
}

bool VolumeInfo::isNetworkFileSystem(const QString& fsType, const QString& source)
{
    static const QSet<QString> kernelTypes{
        QStringLiteral("nfs"),    QStringLiteral("nfs4"),      QStringLiteral("cifs"),
        QStringLiteral("smb3"),   QStringLiteral("smbfs"),     QStringLiteral("ncpfs"),
        QStringLiteral("afs"),    QStringLiteral("ceph"),      QStringLiteral("9p"),
        QStringLiteral("coda"),   QStringLiteral("glusterfs"), QStringLiteral("lustre"),
        QStringLiteral("davfs"),  QStringLiteral("sshfs"),     QStringLiteral("afpfs")};
    static const QSet<QString> fuseTypes{
        QStringLiteral("sshfs"),     QStringLiteral("rclone"),   QStringLiteral("s3fs"),
        QStringLiteral("gcsfuse"),   QStringLiteral("glusterfs"), QStringLiteral("curlftpfs"),
        QStringLiteral("smbnetfs"),  QStringLiteral("davfs2"),   QStringLiteral("webdav"),
        QStringLiteral("goofys"),    QStringLiteral("blobfuse"), QStringLiteral("blobfuse2"),
        QStringLiteral("juicefs"),   QStringLiteral("mfs"),      QStringLiteral("ceph"),
        QStringLiteral("gvfsd-fuse"), QStringLiteral("afpfs"),   QStringLiteral("ftpfs")};
    if (kernelTypes.contains(fsType))
        return true;
    // Skips the five characters of "fuse.", so "fuse.sshfs" is looked up as "sshfs".
    if (fsType.startsWith(QLatin1String("fuse.")) && fuseTypes.contains(fsType.mid(5)))
        return true;
    // "host:/path", "user@host:path" and "//host/share" name a server.
    if (source.startsWith(QLatin1String("//")))
        return true;
    // Judged by the source alone, whatever the type. "server:/export" has its colon at 6 and
    // passes; "/dev/a:b" fails on its leading slash and "x=y:z" on the "=" before the colon.
    const qsizetype colon = source.indexOf(QLatin1Char(':'));
    return colon > 0 && !source.startsWith(QLatin1Char('/')) && !source.left(colon).contains(QLatin1Char('='));
}

bool VolumeInfo::hasStableInodes(const QString& fsType)
{
    static const QSet<QString> madeUp{QStringLiteral("vfat"), QStringLiteral("msdos"), QStringLiteral("exfat"),
                                      QStringLiteral("umsdos")};
    if (madeUp.contains(fsType))
        return false;
    // Every FUSE mount: a daemon answers the numbers it likes, and the
    // FAT and exFAT ones (mounted as "fuseblk") count their files anew at
    // each mount. The kernel writes a daemon's subtype after a dot.
    for (const QLatin1String fuse : {QLatin1String("fuse"), QLatin1String("fuseblk")})
        if (fsType == fuse || (fsType.startsWith(fuse) && fsType.at(fuse.size()) == QLatin1Char('.')))
            return false;
    return true;
}

} // namespace platform
