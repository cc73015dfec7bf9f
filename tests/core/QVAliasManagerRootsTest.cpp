// Loading and resolving stored roots on real folders, with a fake volume
// that comes and goes: renamed roots, roots on unmounted volumes, deleted
// roots, hidden roots, the removal cascade and its roll-back.

#include "QVAliasTestSupport.h"

namespace {

using larkspin::test::RootsFixture;
using Status = platform::Bookmark::Status;

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

class QVAliasManagerRootsTest : public RootsFixture {
protected:
    // Reads the stored path straight from the database row, so that a test can tell it from the
    // path the root object holds in memory.
    QString reservePathRow(qint64 aliasId)
    {
        return scalar(*db, u("select ReservePath from FolderAlias where Id = ?"), {aliasId}).toString();
    }
};

TEST_F(QVAliasManagerRootsTest, LoadingResolvesTheRootsInRowOrderAndAnswersFolderPaths)
{
    mkdir(u("vol/Pics/Sub"));
    mkdir(u("vol/Trips"));
    const qint64 pics = addRootWithRows(u("vol/Pics"));
    const qint64 trips = addRootRow(u("vol/Trips"), QVAliasTypeRemovable, QVAliasStateTrashed);
    const auto manager = loadManager();

    const QVAliasArray roots = manager->aliasArray();
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[0]->aliasId(), pics);
    EXPECT_EQ(roots[0]->aliasPath(), path(u("vol/Pics")));
    EXPECT_EQ(roots[0]->resolutionStatus(), Status::Resolved);
    EXPECT_EQ(roots[0]->displayName(), u("Pics"));
    EXPECT_EQ(roots[1]->aliasId(), trips);
    EXPECT_EQ(roots[1]->type(), quint32(QVAliasTypeRemovable));
    EXPECT_TRUE(roots[1]->isTrashed());
    EXPECT_TRUE(roots[1]->isMounted());
    EXPECT_TRUE(roots[1]->isZombie());

    // Folder rows are found by a path relative to their root, here Sub, and the answer is that
    // path joined to the root's own.
    const qint64 sub = db->findFolderIdByAliasId(pics, u("Sub"));
    EXPECT_EQ(db->pathOfFolderId(sub), path(u("vol/Pics/Sub")));
}

TEST_F(QVAliasManagerRootsTest, ARootRenamedWhileNotRunningResolvesToItsNewPathAndKeepsItsRows)
{
    mkdir(u("vol/Pics/Sub"));
    const qint64 pics = addRootWithRows(u("vol/Pics"));
    // A rename within a file system keeps the inode, and the bookmark was made before it, so the
    // stored data can still lead to the folder under its new name.
    rename(u("vol/Pics"), u("vol/Pictures 2014"));

    const auto manager = loadManager();
    const auto root = manager->findAliasObjectById(pics);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->aliasPath(), path(u("vol/Pictures 2014")));
    EXPECT_EQ(root->reservePath(), path(u("vol/Pictures 2014")));
    EXPECT_EQ(reservePathRow(pics), path(u("vol/Pictures 2014")));
    EXPECT_EQ(rowCounts(pics), rowsOfFullRoot());
    EXPECT_TRUE(queuedThumbnailRemovals.isEmpty());
}

TEST_F(QVAliasManagerRootsTest, ARootOnAnUnmountedVolumeKeepsItsRowsUntilTheVolumeReturns)
{
    mkdir(u("vol/Pics/Sub"));
    const qint64 pics = addRootWithRows(u("vol/Pics")); // detected as local
    // The volume is unmounted before its folders vanish. A local root whose folder is missing on a
    // mounted volume is removed with its rows, so it is the volume's state that saves them here.
    unmountVolume();
    rename(u("vol"), u("vol-away")); // the disk is gone with its folders

    const auto manager = loadManager();
    const auto root = manager->findAliasObjectById(pics);
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->isMounted());
    EXPECT_EQ(root->resolutionStatus(), Status::NotMounted);
    EXPECT_EQ(rowCounts(pics), rowsOfFullRoot());
    EXPECT_TRUE(manager->volumDidMount().isEmpty()); // another volume came

    rename(u("vol-away"), u("vol"));
    mountVolume();
    EXPECT_EQ(manager->volumDidMount(), QVAliasArray{root});
    EXPECT_EQ(root->aliasPath(), path(u("vol/Pics")));
    EXPECT_EQ(manager->getMonitorPathArray(), QStringList{path(u("vol/Pics"))});

    unmountVolume();
    // The folders are still on the disk this time: the mount state alone takes the root out of the
    // monitored paths, while it stays in the list.
    EXPECT_EQ(manager->volumDidUnmount(), QVAliasArray{root});
    EXPECT_FALSE(root->isMounted());
    EXPECT_TRUE(manager->getMonitorPathArray().isEmpty());
    EXPECT_EQ(manager->aliasArray().size(), 1);
    EXPECT_EQ(rowCounts(pics), rowsOfFullRoot());
}

// The volume stays mounted and the root is local, which together with the missing folder makes the
// loss certain, so loading removes the root.
TEST_F(QVAliasManagerRootsTest, ARootReallyDeletedIsRemovedWithAllItsRows)
{
    mkdir(u("vol/Gone/Sub"));
    mkdir(u("vol/Kept/Sub"));
    QList<qint64> goneImages;
    const qint64 gone = addRootWithRows(u("vol/Gone"), QVAliasTypeLocal, 0, &goneImages);
    const qint64 kept = addRootWithRows(u("vol/Kept"));
    const qint64 tag = db->insertTag(u("holiday"));
    const qint64 geo = db->insertGeoWithLongitudeData("1", "2", "address");
    remove(u("vol/Gone"));

    const auto manager = loadManager();
    ASSERT_EQ(manager->aliasArray().size(), 1);
    EXPECT_EQ(manager->aliasArray().first()->aliasId(), kept);
    EXPECT_EQ(rowCounts(gone), (QList<qint64>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // No row of its photos is left in any table.
    EXPECT_EQ(count(u("select count(*) from FileIdentity")), 3);
    // A full root brings three photos, so of six rows the kept root's three remain.
    EXPECT_EQ(count(u("select count(*) from ImageFile")), 3);
    EXPECT_EQ(rowCounts(kept), rowsOfFullRoot());
    EXPECT_EQ(queuedThumbnailRemovals, QList<QList<qint64>>{goneImages});
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tags where Id = %1").arg(tag)), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Geo where GeoId = %1").arg(geo)), 1);
}

// The first root differs from the deleted one in the test above by its type: a removable root
// whose folder is missing is kept as unmounted. A bookmark that cannot be read says nothing about
// the folder, so that root stays too, with the status Invalid.
TEST_F(QVAliasManagerRootsTest, RootsThatAreNotCertainlyGoneKeepTheirRows)
{
    mkdir(u("vol/Removable/Sub"));
    mkdir(u("vol/Hidden/Sub"));
    const qint64 removable = addRootWithRows(u("vol/Removable"), QVAliasTypeRemovable);
    const qint64 hidden = addRootWithRows(u("vol/Hidden"), QVAliasTypeLocal, QVAliasStateTrashed);
    const qint64 damaged = db->insertFolderAliasWithData("bookmark", QVAliasTypeLocal, path(u("vol/X")), 0);
    remove(u("vol/Removable"));

    const auto manager = loadManager();
    ASSERT_EQ(manager->aliasArray().size(), 3);
    EXPECT_FALSE(manager->findAliasObjectById(removable)->isMounted());
    EXPECT_EQ(rowCounts(removable), rowsOfFullRoot());
    EXPECT_TRUE(manager->findAliasObjectById(hidden)->isMounted());
    EXPECT_EQ(rowCounts(hidden), rowsOfFullRoot());
    EXPECT_EQ(manager->findAliasObjectById(damaged)->resolutionStatus(), Status::Invalid);
    EXPECT_TRUE(manager->getShouldStartAccessURLArray().isEmpty()); // hidden roots hold no access
    EXPECT_TRUE(queuedThumbnailRemovals.isEmpty());
}

TEST_F(QVAliasManagerRootsTest, AFailedStatementRollsTheWholeRemovalBack)
{
    mkdir(u("vol/Pics/Sub"));
    const qint64 pics = addRootWithRows(u("vol/Pics"));
    QVAliasManager manager(db);

    ASSERT_TRUE(db->executeUpdate(u("drop table GPS")));
    // The missing GPS table makes a statement of the removal fail. The counts below, 3 photos, 3
    // Exif rows, 2 folders and 1 root, are those from before the call, so any delete already done
    // in the transaction has to be undone.
    EXPECT_FALSE(manager.removeAlias(pics, *db));
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(count(u("select count(*) from ImageFile")), 3);
    EXPECT_EQ(count(u("select count(*) from Exif")), 3);
    EXPECT_EQ(count(u("select count(*) from Folder")), 2);
    EXPECT_EQ(count(u("select count(*) from FolderAlias")), 1);

    // A failed read deletes nothing either.
    ASSERT_TRUE(db->executeUpdate(u("alter table Folder rename to FolderMoved")));
    // Folder can no longer be read under its name. If the failed read passed for a root without
    // folders, the alias row could go while its photos stayed behind.
    EXPECT_FALSE(manager.removeAlias(pics, *db));
    EXPECT_EQ(count(u("select count(*) from ImageFile")), 3);
    EXPECT_EQ(count(u("select count(*) from FolderAlias")), 1);
    EXPECT_TRUE(queuedThumbnailRemovals.isEmpty());
}

TEST_F(QVAliasManagerRootsTest, ChangesOfARootsOwnPathWhileRunning)
{
    mkdir(u("vol/Pics/Sub"));
    mkdir(u("vol/Other/Sub"));
    const qint64 pics = addRootWithRows(u("vol/Pics"));
    const qint64 other = addRootWithRows(u("vol/Other"));
    const auto manager = loadManager();
    const auto picsRoot = manager->findAliasObjectById(pics);

    EXPECT_TRUE(manager->aliasPathChanged(path(u("vol/Pics"))).isEmpty()); // nothing changed
    rename(u("vol/Pics"), u("vol/Pics renamed"));
    // Pics is already renamed on the disk, but a change reported for a path that is no root must
    // not resolve it. If it did, the next call would find nothing new and return an empty array.
    // That call names the old path, the one the manager still knows.
    EXPECT_TRUE(manager->aliasPathChanged(path(u("vol/Elsewhere"))).isEmpty());
    EXPECT_EQ(manager->aliasPathChanged(path(u("vol/Pics"))), QVAliasArray{picsRoot});
    EXPECT_EQ(picsRoot->aliasPath(), path(u("vol/Pics renamed")));
    EXPECT_EQ(reservePathRow(pics), path(u("vol/Pics renamed")));
    EXPECT_EQ(rowCounts(pics), rowsOfFullRoot());

    remove(u("vol/Other"));
    // The deleted root is still reported to the caller, though it has left aliasArray by then.
    EXPECT_EQ(manager->aliasPathChanged(path(u("vol/Other"))).size(), 1);
    EXPECT_EQ(manager->aliasArray(), QVAliasArray{picsRoot});
    EXPECT_EQ(rowCounts(other), (QList<qint64>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(queuedThumbnailRemovals.size(), 1);
}

// resolveWithMount tells whether the root changed, not whether the folder was found: it is true
// for the first resolve, for a new place and for the loss of the volume, and false when the place
// is the same or the root is passed over.
TEST_F(QVAliasManagerRootsTest, ResolvingOneRoot)
{
    mkdir(u("vol/Pics"));
    const QByteArray data = platform::Bookmark::create(path(u("vol/Pics")));
    const auto root = QVAliasObject::aliasObjectWithId(7, data, QUrl(), QString(), QImage(), 0, 0);
    // Starts non-empty to prove that a success clears the message.
    QString error = u("stale");
    EXPECT_TRUE(root->resolveWithMount(false, false, false, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(root->reservePath().isNull()); // no reserve update asked for
    EXPECT_FALSE(root->resolveWithMount(false, true, false));  // the same place
    rename(u("vol/Pics"), u("vol/Pics2"));
    EXPECT_FALSE(root->resolveWithMount(false, false, true)); // mounted roots left alone
    EXPECT_TRUE(root->resolveWithMount(true, true, true));
    EXPECT_EQ(root->reservePath(), path(u("vol/Pics2")));

    unmountVolume();
    // Compared with the passed-over call above, only the second flag differs, and with it a root
    // taken for mounted is resolved again. The loss of the volume is then noticed: the result is
    // true, with an error set.
    EXPECT_TRUE(root->resolveWithMount(false, true, true, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(root->isMounted());
    EXPECT_EQ(root->reservePath(), path(u("vol/Pics2"))); // the last known path stays
    EXPECT_EQ(root->displayName(), u("Pics2"));
}

// Both objects hold the same bookmark of / and differ, apart from the id, in the reserve path. A
// root last known at /home/u/Pics must not turn into the whole file system, so it stays unmounted.
TEST_F(QVAliasManagerRootsTest, TheFileSystemRootResolvesOnlyWhenItWasChosen)
{
    const QByteArray data = platform::Bookmark::create(u("/"));
    const auto chosen = QVAliasObject::aliasObjectWithId(1, data, QUrl(), u("/"), QImage(), 0, 0);
    const auto other = QVAliasObject::aliasObjectWithId(2, data, QUrl(), u("/home/u/Pics"), QImage(), 0, 0);
    EXPECT_TRUE(chosen->resolveWithMount(false, false, false));
    EXPECT_EQ(chosen->aliasPath(), u("/"));
    // The path / has no last component to show, so the root gets a fixed name.
    EXPECT_EQ(chosen->displayName(), u("File System"));
    EXPECT_FALSE(other->resolveWithMount(false, false, false));
    EXPECT_FALSE(other->isMounted());
}

} // namespace
