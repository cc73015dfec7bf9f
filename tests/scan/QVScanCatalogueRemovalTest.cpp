// The removal of rows of photos and folders found gone: whole chunks, kept
// rows of roots that went away, and main-thread edits in between.
#include "QVScanTestSupport.h"

#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanLeftMarks.h"

#include <atomic>
#include <thread>

using scantest::ScanFixture;

namespace {

class RemovalFixture : public ScanFixture {
protected:
    // `count` catalogued photos in `folderId`, in one transaction.
    QList<qint64> addImages(qint64 folderId, int count)
    {
        QList<qint64> ids;
        EXPECT_TRUE(db->beginTransaction());
        for (int i = 0; i < count; ++i)
            ids.append(addImage(folderId, QStringLiteral("p%1.jpg").arg(i)));
        EXPECT_TRUE(db->commit());
        return ids;
    }
    QList<qint64> remove(const QList<qint64>& folderIds, const QList<qint64>& fileIds,
                         const std::function<bool()>& cancelled = {})
    {
        return QVScanCatalogueRemoval::removeRows(*db, environment, folderIds, fileIds, cancelled);
    }
};

} // namespace

TEST_F(RemovalFixture, ACancelRollsBackTheChunkItStoppedAndKeepsEachPhotoWhole)
{
    const qint64 gone = addFolder(aliasId, QStringLiteral("Gone"));
    const qint64 kept = addFolder(aliasId);
    const QList<qint64> inGone = addImages(gone, 450);
    const qint64 single = addImage(kept, QStringLiteral("single.jpg"));

    // Cancelled at the 250th photo, inside the second chunk: the first chunk
    // stays removed, the second is rolled back whole, the folder row stays.
    int asked = 0;
    const QList<qint64> removed = remove({gone}, {single}, [&] { return ++asked == 250; });
    ASSERT_EQ(removed.size(), QVScanCatalogueRemoval::chunkSize);
    EXPECT_EQ(rowsOf("ImageFile"), 451 - QVScanCatalogueRemoval::chunkSize);
    for (const char* table : {"Exif", "ExifAux", "Tiff", "IPTC", "GPS"})
        EXPECT_EQ(rowsOf(table), 451 - QVScanCatalogueRemoval::chunkSize) << table;
    EXPECT_EQ(orphanRows(), 0);
    EXPECT_EQ(rowsOf("Folder"), 2);

    // The next removal takes the rest, the folder row last.
    const QList<qint64> rest = remove({gone}, {});
    EXPECT_EQ(rest.size(), 451 - QVScanCatalogueRemoval::chunkSize);
    EXPECT_EQ(QSet<qint64>(removed.cbegin(), removed.cend()) + QSet<qint64>(rest.cbegin(), rest.cend()),
              QSet<qint64>(inGone.cbegin(), inGone.cend()) + QSet<qint64>{single});
    EXPECT_EQ(rowsOf("ImageFile"), 0);
    EXPECT_EQ(rowsOf("Folder"), 1);
    EXPECT_EQ(orphanRows(), 0);
}

TEST_F(RemovalFixture, AStatementThatFailsRollsItsChunkBack)
{
    const qint64 gone = addFolder(aliasId, QStringLiteral("Gone"));
    addImages(gone, 3);
    // The GPS rows can no longer be deleted.
    ASSERT_TRUE(db->executeUpdate(QStringLiteral("drop table GPS")));
    EXPECT_TRUE(remove({gone}, {}).isEmpty());
    EXPECT_EQ(rowsOf("ImageFile"), 3);
    EXPECT_EQ(rowsOf("Exif"), 3);
    EXPECT_EQ(rowsOf("Folder"), 1);
}

// The Trash removes photos one by one in one transaction and commits those
// that went: one whose delete failed leaves no waiting entry behind, so the
// pass that removes it later leaves its marks once.
TEST_F(RemovalFixture, APhotoWhoseRemovalFailedLeavesNoWaitingEntry)
{
    const qint64 folder = addFolder(aliasId, QStringLiteral("Walk"));
    const QList<qint64> ids = addImages(folder, 2);
    ASSERT_TRUE(db->executeUpdate(QStringLiteral("update ImageFile set FileFlag = 1")));
    ASSERT_TRUE(db->executeUpdate(
        QStringLiteral("create temp trigger KeepTiff before delete on Tiff when old.FileId = %1 "
                       "begin select raise(abort, 'kept'); end")
            .arg(ids.at(0))));

    QVScanLeftMarks::Leaving leaving = QVScanLeftMarks::Leaving::forScan(environment);
    leaving.toOtherPhoto = false;
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_FALSE(QVScanCatalogueRemoval::removePhotoRows(*db, ids.at(0), leaving));
    EXPECT_TRUE(QVScanCatalogueRemoval::removePhotoRows(*db, ids.at(1), leaving));
    ASSERT_TRUE(db->commit());
    EXPECT_EQ(rowsOf("ImageFile"), 1);
    EXPECT_EQ(rowsOf("Exif"), 1);
    EXPECT_EQ(rowsOf("LeftMarks"), 1);
    EXPECT_EQ(orphanRows(), 0);

    ASSERT_TRUE(db->executeUpdate(QStringLiteral("drop trigger KeepTiff")));
    EXPECT_EQ(remove({}, {ids.at(0)}), QList<qint64>{ids.at(0)});
    EXPECT_EQ(rowsOf("ImageFile"), 0);
    EXPECT_EQ(rowsOf("LeftMarks"), 2);
}

TEST_F(RemovalFixture, RowsOfARootThatWentAwayStay)
{
    const qint64 gone = addFolder(aliasId, QStringLiteral("Gone"));
    const qint64 top = addFolder(aliasId);
    const qint64 photo = addImage(top, QStringLiteral("a.jpg"));
    addImage(gone, QStringLiteral("b.jpg"));

    // The volume went away after the pass found the files missing.
    unmountVolume();
    EXPECT_TRUE(remove({gone}, {photo}).isEmpty());
    EXPECT_EQ(rowsOf("ImageFile"), 2);
    EXPECT_EQ(rowsOf("Folder"), 2);

    // Back, and the files are still missing: now they go.
    mountVolume();
    EXPECT_EQ(remove({gone}, {photo}).size(), 2);
    EXPECT_EQ(rowsOf("ImageFile"), 0);
    EXPECT_EQ(rowsOf("Folder"), 1);
}

TEST_F(RemovalFixture, AMainThreadEditDuringALongRemovalGetsInWithinItsBound)
{
    const qint64 gone = addFolder(aliasId, QStringLiteral("Gone"));
    const qint64 top = addFolder(aliasId);
    addImages(gone, 4 * QVScanCatalogueRemoval::chunkSize);
    const qint64 shown = addImage(top, QStringLiteral("shown.jpg"));
    auto main = std::make_unique<QVDatabase>(db->databasePath());
    ASSERT_TRUE(main->open());
    // Each chunk takes well under the edit's bound; the whole removal well
    // over it.
    main->setBusyTimeout(1000);
    constexpr auto kPerPhoto = std::chrono::microseconds(2000);

    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    QList<qint64> removed;
    std::thread scan([&] {
        removed = remove({gone}, {}, [&] {
            started = true;
            std::this_thread::sleep_for(kPerPhoto);
            return false;
        });
        finished = true;
    });
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool edited =
        main->beginTransaction() && main->updateImageFileWithIdFlag(shown, true) && main->commit();
    const bool removalStillRunning = !finished;
    scan.join();

    EXPECT_TRUE(edited);
    EXPECT_FALSE(main->lastFailureWasBusy());
    EXPECT_TRUE(removalStillRunning);
    EXPECT_EQ(removed.size(), 4 * QVScanCatalogueRemoval::chunkSize);
    EXPECT_EQ(rowsOf("ImageFile"), 1);
    EXPECT_EQ(count(QStringLiteral("select FileFlag from ImageFile where Id = %1").arg(shown)), 1);
}
