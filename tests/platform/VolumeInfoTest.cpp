// The mount table reader: parsing, the mount that holds a path, volume
// identities and kinds.

#include "VolumeInfoTestSupport.h"

#include <sys/sysmacros.h>

namespace {

using platform::MountEntry;
using platform::VolumeInfo;
using Kind = VolumeInfo::Kind;

// Builds an entry by hand for the checks that look only at mount point, type and source, so no
// table has to list it. Mount id, parent id and device are left as `MountEntry` starts them; the
// root "/" says the whole volume is mounted, not a folder of it.
MountEntry entry(const QString& mountPoint, const QString& fsType, const QString& source)
{
    MountEntry e;
    e.mountPoint = mountPoint;
    e.fsType = fsType;
    e.source = source;
    e.root = QStringLiteral("/");
    return e;
}

TEST(VolumeInfoTest, ParsesMountInfoLinesAndSkipsMalformedOnes)
{
    // Fields are mount id, parent id, major:minor, root, mount point and options, then any number
    // of optional fields up to a lone "-", then type, source and super options. The first line has
    // two optional fields and the third none, so the type is found from the "-" and not by column.
    // Dropped are the line of two words, the one that ends at its "-" and the one whose major
    // number is "x". The octal \040 reads as a space.
    const QByteArray text =
        "36 35 98:0 /mnt1 /mnt/my\\040disk rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue\n"
        "garbage line\n"
        "37 36 0:41 / /tmp/x rw - tmpfs tmpfs rw\n"
        "38 36 8:17 / /media/u/back\\134slash rw -\n"
        "39 36 x:1 / /bad rw - ext4 /dev/sda1 rw\n";
    const QList<MountEntry> entries = VolumeInfo::parseMountInfo(text);
    // Stops here on a wrong count, since the entries are indexed below.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].mountId, 36);
    EXPECT_EQ(entries[0].parentId, 35);
    EXPECT_EQ(entries[0].device, makedev(98, 0));
    EXPECT_EQ(entries[0].root, QStringLiteral("/mnt1"));
    EXPECT_EQ(entries[0].mountPoint, QStringLiteral("/mnt/my disk"));
    EXPECT_EQ(entries[0].fsType, QStringLiteral("ext3"));
    EXPECT_EQ(entries[0].source, QStringLiteral("/dev/root"));
    EXPECT_EQ(entries[1].mountPoint, QStringLiteral("/tmp/x"));
    EXPECT_EQ(entries[1].fsType, QStringLiteral("tmpfs"));
}

TEST(VolumeInfoTest, TheMountOfAPathIsTheDeepestVisibleOne)
{
    larkspin::test::FakeVolumeTable table;
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    const QString disk2 = dir.filePath(QStringLiteral("disk2"));
    // The folders must exist before they are mounted, as the fake table takes each device number
    // from the folder. Both lie on one file system and so share that number: only the mount point
    // can tell the volumes apart.
    QDir().mkpath(disk);
    QDir().mkpath(disk2);
    table.mount({disk, QStringLiteral("ext4"), QStringLiteral("/dev/first")});
    table.mount({disk, QStringLiteral("ext4"), QStringLiteral("/dev/stacked")});
    table.mount({disk2, QStringLiteral("ext4"), QStringLiteral("/dev/second")});
    // Taken after the last mount, so that the table it reads lists all of them.
    const VolumeInfo volumes = VolumeInfo::current();

    // "/a/b" and "/x" are never created: a path needs no file behind it to have a mount. The
    // temporary folder itself lies above both disks and falls back to the "/" entry that the fake
    // table lists at its start.
    const struct {
        QString path;
        const char* source;
    } cases[] = {
        {disk + QStringLiteral("/a/b"), "/dev/stacked"}, // stacked on one mount point: the last
        {disk, "/dev/stacked"},
        {disk2 + QStringLiteral("/x"), "/dev/second"},    // "disk" is no prefix of "disk2"
        {dir.path(), "/dev/fakeroot"},
        {QStringLiteral("/"), "/dev/fakeroot"},
    };
    for (const auto& c : cases) {
        const auto mount = volumes.mountForPath(c.path);
        ASSERT_TRUE(mount.has_value()) << c.path.toStdString();
        EXPECT_EQ(mount->source, QString::fromLatin1(c.source)) << c.path.toStdString();
    }
}

TEST(VolumeInfoTest, UuidsAndLabelsComeFromTheDiskLinks)
{
    larkspin::test::FakeVolumeTable table;
    QTemporaryDir dir;
    // The label is given as its link is named under by-label, with a space written \x20, and is
    // expected back decoded.
    table.mount({dir.path(), QStringLiteral("ext4"), QStringLiteral("/dev/fakedisk1"), QStringLiteral("1234-ABCD"),
                 QStringLiteral("My\\x20Photos")});
    const VolumeInfo volumes = VolumeInfo::current();
    const auto mount = volumes.mountForPath(dir.path());
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(volumes.uuidOf(*mount), QStringLiteral("1234-ABCD"));
    EXPECT_EQ(volumes.labelOf(*mount), QStringLiteral("My Photos"));

    // Here the source itself is a by-uuid path. The fake folder has no link named 99-88, so the
    // UUID can only come from the source's last part. A network source names no block device and
    // has none.
    const MountEntry byUuid = entry(QStringLiteral("/srv"), QStringLiteral("xfs"), QStringLiteral("/dev/disk/by-uuid/99-88"));
    EXPECT_EQ(volumes.uuidOf(byUuid), QStringLiteral("99-88"));
    EXPECT_TRUE(volumes.uuidOf(entry(QStringLiteral("/n"), QStringLiteral("nfs4"), QStringLiteral("srv:/x"))).isEmpty());
}

TEST(VolumeInfoTest, KindOfVolume)
{
    larkspin::test::FakeVolumeTable table;
    // Only this device carries the removable flag; the other rows are judged by type, source or
    // mount point.
    table.setRemovable(QStringLiteral("fakestick"));
    const VolumeInfo volumes = VolumeInfo::current();
    // "fuse.somefs" counts as network for the user@host:/ form of its source, while
    // "fuse.gocryptfs", with a plain folder as source, stays local. "/mediadata" shares letters
    // with "/media" but is not inside it.
    const struct {
        const char* mountPoint;
        const char* fsType;
        const char* source;
        Kind kind;
    } cases[] = {
        {"/mnt/nas", "nfs4", "nas:/export/photos", Kind::Network},
        {"/mnt/share", "cifs", "//server/share", Kind::Network},
        {"/mnt/s3", "smb3", "//server/s3", Kind::Network},
        {"/home/u/remote", "fuse.sshfs", "u@host:/pics", Kind::Network},
        {"/home/u/cloud", "fuse.rclone", "drive:", Kind::Network},
        {"/home/u/other", "fuse.somefs", "user@host:/data", Kind::Network},
        {"/media/u/CARD", "vfat", "/dev/sdz1", Kind::Removable},
        {"/run/media/u/DISK", "ext4", "/dev/sdz2", Kind::Removable},
        {"/mnt/stick", "vfat", "/dev/fakestick", Kind::Removable},
        {"/media", "ext4", "/dev/sdz3", Kind::Local},    // the folder itself holds no volume
        {"/mediadata", "ext4", "/dev/sdz4", Kind::Local},
        {"/", "ext4", "/dev/vda1", Kind::Local},
        {"/home/u/vault", "fuse.gocryptfs", "/home/u/.vault", Kind::Local},
    };
    for (const auto& c : cases)
        EXPECT_EQ(volumes.kindOf(entry(QString::fromLatin1(c.mountPoint), QString::fromLatin1(c.fsType),
                                       QString::fromLatin1(c.source))),
                  c.kind)
            << c.mountPoint;
}

TEST(VolumeInfoTest, InodesOfFatAndFuseVolumesAreMadeUp)
{
    // "fuse" and "fuseblk" match alone or before a dot: "fusectl" and "fuseblkx" merely begin
    // alike and stay stable, as does an empty type.
    const struct {
        const char* fsType;
        bool stable;
    } cases[] = {
        {"vfat", false},        {"exfat", false},         {"msdos", false},       {"umsdos", false},
        {"fuse", false},        {"fuse.sshfs", false},    {"fuseblk", false},     {"fuseblk.exfat", false},
        {"ext4", true},         {"btrfs", true},          {"xfs", true},          {"nfs4", true},
        {"ntfs3", true},        {"tmpfs", true},          {"fusectl", true},      {"fuseblkx", true},
        {"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VolumeInfo::hasStableInodes(QString::fromLatin1(c.fsType)), c.stable) << c.fsType;
}

TEST(VolumeInfoTest, AnUnreadableTableIsInvalid)
{
    larkspin::test::FakeVolumeTable table;
    // The fake table has already written its file with a "/" entry, so it is the removal that
    // leaves even "/" without a mount.
    table.removeTable();
    const VolumeInfo volumes = VolumeInfo::current();
    EXPECT_FALSE(volumes.isValid());
    EXPECT_FALSE(volumes.mountForPath(QStringLiteral("/")).has_value());
}

} // namespace
