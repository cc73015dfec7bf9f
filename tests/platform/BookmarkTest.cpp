// Bookmarks of real temporary folders on volumes of a fake mount table:
// renamed, moved, deleted and replaced folders, volumes that come and go.

#include "VolumeInfoTestSupport.h"

#include "platform/Bookmark.h"

#include <QDataStream>
#include <QIODevice>

namespace {

using platform::Bookmark;
using Status = Bookmark::Status;
using larkspin::test::FakeVolumeTable;

// Every test gets a fresh temporary tree in which the folder "vol" is entered in the fake table as
// the mount of an ext4 volume. The folders and their inodes are real while the mounts are made up,
// so unmounting alone changes nothing on disk.
class BookmarkTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Resolved paths are compared as plain strings with path(), which would fail if the
        // temporary folder were reached through a symbolic link.
        base = QFileInfo(dir.path()).canonicalFilePath();
        volume = path(QStringLiteral("vol"));
        mkdir(QStringLiteral("vol/Photos/2014"));
        mountVolume(volume, QStringLiteral("AAAA-1111"));
    }

    QString path(const QString& relative) const { return base + QLatin1Char('/') + relative; }
    // A failed ASSERT in this helper, as in rename(), leaves only the helper: the calling test
    // goes on with the failure recorded.
    void mkdir(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void rename(const QString& from, const QString& to) const
    {
        ASSERT_TRUE(QDir().rename(path(from), path(to)));
    }
    // The device name is made from the UUID, so AAAA-1111 comes from /dev/fake-AAAA-1111. Volumes
    // with different UUIDs therefore differ in their source too, and a volume mounted again
    // elsewhere keeps both.
    void mountVolume(const QString& mountPoint, const QString& uuid, const QString& fsType = QStringLiteral("ext4"))
    {
        table.mount({mountPoint, fsType, QStringLiteral("/dev/fake-") + uuid, uuid});
    }

    // GoogleTest allows ASSERT only in functions returning void, so a failure is recorded with
    // EXPECT and the empty bookmark still reaches the caller.
    QByteArray bookmarkOf(const QString& relative) const
    {
        QString error;
        const QByteArray data = Bookmark::create(path(relative), &error);
        EXPECT_FALSE(data.isEmpty()) << error.toStdString();
        return data;
    }

    QTemporaryDir dir;
    QString base; // the test folder without symbolic links
    // Bookmark is never handed this table, yet every mount and unmount made here is expected to
    // show in its next answer.
    FakeVolumeTable table;
    QString volume;
};

// The record places the folder twice: by absolute path and inode, and by its volume and the path
// below the mount point. With the mount point base/vol, base/vol/Photos/2014 leaves "Photos/2014",
// without a leading slash.
TEST_F(BookmarkTest, RecordsTheFolderAndItsVolume)
{
    const auto record = Bookmark::decode(bookmarkOf(QStringLiteral("vol/Photos/2014")));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->version, Bookmark::currentVersion);
    EXPECT_EQ(record->path, QFileInfo(path(QStringLiteral("vol/Photos/2014"))).canonicalFilePath());
    EXPECT_EQ(record->inode, platform::FileAttributes::of(record->path)->inode);
    EXPECT_EQ(record->fsUuid, QStringLiteral("AAAA-1111"));
    EXPECT_EQ(record->fsType, QStringLiteral("ext4"));
    EXPECT_EQ(record->mountPoint, volume);
    EXPECT_EQ(record->pathInVolume, QStringLiteral("Photos/2014"));
}

TEST_F(BookmarkTest, OnlyFoldersGetBookmarksAndOnlyBookmarksDecode)
{
    QFile file(path(QStringLiteral("vol/file.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QString error;
    // An empty array is how create() reports failure. The message pointer is optional, as the two
    // calls below without one show.
    EXPECT_TRUE(Bookmark::create(path(QStringLiteral("vol/missing")), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(Bookmark::create(file.fileName()).isEmpty());
    EXPECT_TRUE(Bookmark::create(QString()).isEmpty());

    EXPECT_FALSE(Bookmark::decode(QByteArray("bookmark")).has_value());
    EXPECT_FALSE(Bookmark::decode(QByteArray()).has_value());
    // Unreadable data is a status of its own, kept apart from Gone, so that damage is not taken
    // for a deleted folder.
    const Bookmark::Resolution damaged = Bookmark::resolve(QByteArray("bookmark"));
    EXPECT_EQ(damaged.status, Status::Invalid);
    EXPECT_FALSE(damaged.error.isEmpty());

    // A record of a later version with more fields still yields the known ones.
    Bookmark::Record record = *Bookmark::decode(bookmarkOf(QStringLiteral("vol/Photos")));
    record.version = 7;
    // The extra string goes behind all known fields, so decode() has to accept both a higher
    // version number and bytes left over at the end.
    QByteArray later = Bookmark::encode(record);
    {
        QDataStream out(&later, QIODevice::Append);
        out.setVersion(QDataStream::Qt_5_15);
        out << QStringLiteral("a field of version 7");
    }
    const auto decoded = Bookmark::decode(later);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->path, record.path);
    EXPECT_EQ(decoded->pathInVolume, record.pathInVolume);
}

TEST_F(BookmarkTest, FollowsTheFolderOnItsVolume)
{
    const struct {
        const char* name;
        // The change receives the fixture as its argument, which lets lambdas without captures use
        // its helpers.
        std::function<void(BookmarkTest&)> change;
        const char* expected; // relative to the test folder
    } cases[] = {
        {"unchanged", [](BookmarkTest&) {}, "vol/Photos/trip"},
        {"renamed", [](BookmarkTest& t) { t.rename("vol/Photos/trip", "vol/Photos/Trip 2014"); }, "vol/Photos/Trip 2014"},
        {"renamed by letter case", [](BookmarkTest& t) { t.rename("vol/Photos/trip", "vol/Photos/Trip"); }, "vol/Photos/Trip"},
        {"moved up to the volume's top",
         [](BookmarkTest& t) { t.rename("vol/Photos/trip", "vol/trip-old"); }, "vol/trip-old"},
        {"renamed and replaced by a new folder",
         [](BookmarkTest& t) {
             // The renamed folder keeps its inode while a new one takes over the old path. The
             // expected answer is the renamed one, so a folder merely existing at the recorded
             // path is not enough.
             t.rename("vol/Photos/trip", "vol/Photos/trip original");
             t.mkdir("vol/Photos/trip");
         },
         "vol/Photos/trip original"},
        {"replaced by a new folder of the same name",
         [](BookmarkTest& t) {
             // Here the original no longer exists anywhere, so the new folder at the recorded path
             // is accepted, whether or not the file system hands it the same inode.
             ASSERT_TRUE(QDir(t.path("vol/Photos/trip")).removeRecursively());
             t.mkdir("vol/Photos/trip");
         },
         "vol/Photos/trip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the volume removes what the previous case left, such as "Trip 2014". The mount
        // entry stays valid because the folder is made again at the same path.
        ASSERT_TRUE(QDir(path(QStringLiteral("vol"))).removeRecursively());
        mkdir(QStringLiteral("vol/Photos/trip"));
        const QByteArray data = bookmarkOf(QStringLiteral("vol/Photos/trip"));
        c.change(*this);
        const Bookmark::Resolution resolution = Bookmark::resolve(data);
        EXPECT_EQ(resolution.status, Status::Resolved);
        EXPECT_EQ(resolution.path, path(QString::fromUtf8(c.expected)));
    }
}

TEST_F(BookmarkTest, ADeletedFolderOnAPresentVolumeIsGone)
{
    const QByteArray data = bookmarkOf(QStringLiteral("vol/Photos/2014"));
    ASSERT_TRUE(QDir(path(QStringLiteral("vol/Photos/2014"))).removeRecursively());
    // Gone needs both halves: the volume is in the table, and neither the path nor the inode leads
    // to a folder.
    const Bookmark::Resolution resolution = Bookmark::resolve(data);
    EXPECT_EQ(resolution.status, Status::Gone);
    EXPECT_TRUE(resolution.path.isEmpty());
    EXPECT_FALSE(resolution.error.isEmpty());

    // A file where the folder was is no folder either.
    QFile file(path(QStringLiteral("vol/Photos/2014")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(Bookmark::resolve(data).status, Status::Gone);
}

TEST_F(BookmarkTest, AFolderThatCannotBeExaminedIsNotGone)
{
    const QByteArray data = bookmarkOf(QStringLiteral("vol/Photos/2014"));
    ASSERT_TRUE(QDir(path(QStringLiteral("vol/Photos/2014"))).removeRecursively());
    // A loop of symbolic links answers ELOOP, not "no such folder".
    ASSERT_TRUE(QFile::link(path(QStringLiteral("vol/Photos/loop")), path(QStringLiteral("vol/Photos/2014"))));
    // The link made first, 2014, points to loop, and this one points back to 2014, so following
    // either never ends. The volume is mounted, yet a failed look proves nothing about the folder,
    // hence Unavailable.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("vol/Photos/2014")), path(QStringLiteral("vol/Photos/loop"))));
    EXPECT_EQ(Bookmark::resolve(data).status, Status::Unavailable);
}

TEST_F(BookmarkTest, AVolumeThatIsNotMountedIsNeverGone)
{
    const QByteArray data = bookmarkOf(QStringLiteral("vol/Photos"));
    // The disk goes away: its folder stays behind on the system volume, as an
    // empty mount point would.
    table.unmount(volume);
    // The recorded folder still exists with its old inode, and even so the answer is NotMounted:
    // the volume has to be found before the path counts.
    EXPECT_EQ(Bookmark::resolve(data).status, Status::NotMounted);
    ASSERT_TRUE(QDir(path(QStringLiteral("vol/Photos"))).removeRecursively());
    EXPECT_EQ(Bookmark::resolve(data).status, Status::NotMounted);

    // Another disk on the same mount point is not the folder's volume.
    mkdir(QStringLiteral("vol/Photos"));
    // Mount point, type and folder path all match the bookmark again; only the UUID and the device
    // made from it differ.
    mountVolume(volume, QStringLiteral("BBBB-2222"));
    EXPECT_EQ(Bookmark::resolve(data).status, Status::NotMounted);
}

TEST_F(BookmarkTest, AVolumeMountedElsewhereStillResolves)
{
    const QByteArray data = bookmarkOf(QStringLiteral("vol/Photos/2014"));
    table.unmount(volume);
    // Renaming the mount folder keeps the inodes below it, which makes it look like the same disk
    // at a new place. The expected path is the new mount point joined with the recorded
    // "Photos/2014".
    rename(QStringLiteral("vol"), QStringLiteral("vol1"));
    mountVolume(path(QStringLiteral("vol1")), QStringLiteral("AAAA-1111"));
    const Bookmark::Resolution resolution = Bookmark::resolve(data);
    EXPECT_EQ(resolution.status, Status::Resolved);
    EXPECT_EQ(resolution.path, path(QStringLiteral("vol1/Photos/2014")));
}

TEST_F(BookmarkTest, NetworkSharesAreKnownByTheirSource)
{
    mkdir(QStringLiteral("nas/Pics"));
    // No UUID is given for the share, which leaves the source "nas:/export" to identify it.
    table.mount({path(QStringLiteral("nas")), QStringLiteral("nfs4"), QStringLiteral("nas:/export")});
    const QByteArray data = bookmarkOf(QStringLiteral("nas/Pics"));
    table.unmount(path(QStringLiteral("nas")));
    EXPECT_EQ(Bookmark::resolve(data).status, Status::NotMounted);

    rename(QStringLiteral("nas"), QStringLiteral("nas-again"));
    // The type changes from nfs4 to nfs on purpose: the same source must match even when the type
    // is reported differently.
    table.mount({path(QStringLiteral("nas-again")), QStringLiteral("nfs"), QStringLiteral("nas:/export")});
    const Bookmark::Resolution resolution = Bookmark::resolve(data);
    EXPECT_EQ(resolution.status, Status::Resolved);
    EXPECT_EQ(resolution.path, path(QStringLiteral("nas-again/Pics")));
}

TEST_F(BookmarkTest, OnVolumesWithMadeUpInodesOnlyThePathCounts)
{
    mkdir(QStringLiteral("card/DCIM"));
    // The folder really lies on the disk of the temporary folder, where a renamed folder could be
    // found by inode as in the ext4 cases. Gone at the end thus shows that the type vfat turns
    // that search off.
    mountVolume(path(QStringLiteral("card")), QStringLiteral("CCCC-3333"), QStringLiteral("vfat"));
    const QByteArray data = bookmarkOf(QStringLiteral("card/DCIM"));
    EXPECT_EQ(Bookmark::resolve(data).path, path(QStringLiteral("card/DCIM")));
    // A renamed folder is not looked for by its (meaningless) inode.
    rename(QStringLiteral("card/DCIM"), QStringLiteral("card/DCIM2"));
    EXPECT_EQ(Bookmark::resolve(data).status, Status::Gone);
}

TEST_F(BookmarkTest, WithoutAMountTableTheFolderIsFoundByPathAndInode)
{
    const QByteArray data = bookmarkOf(QStringLiteral("vol/Photos/2014"));
    // Without a table the volume cannot be looked up, so only the recorded path and inode are
    // left. They still find the folder after its rename to 2015, but once it is deleted the answer
    // is weaker than the Gone given for a mounted volume.
    table.removeTable();
    EXPECT_EQ(Bookmark::resolve(data).path, path(QStringLiteral("vol/Photos/2014")));
    rename(QStringLiteral("vol/Photos/2014"), QStringLiteral("vol/Photos/2015"));
    EXPECT_EQ(Bookmark::resolve(data).path, path(QStringLiteral("vol/Photos/2015")));
    ASSERT_TRUE(QDir(path(QStringLiteral("vol/Photos/2015"))).removeRecursively());
    // Nothing tells whether the volume is there: the folder is not called gone.
    EXPECT_EQ(Bookmark::resolve(data).status, Status::Unavailable);
}

} // namespace
