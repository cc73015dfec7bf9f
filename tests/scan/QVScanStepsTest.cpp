/*
 * Exercises the steps of a scan one by one, calling them directly instead of running a pass:
 * draining queued edits, reading a new photo into a record, rewriting and inserting catalogue
 * rows, building the folder query and holding back thumbnail requests. Records travel as nested
 * maps, with a baseProperty map for the photo row and further maps such as exifProperty for the
 * metadata tables. Each test gets a fresh ScanFixture, but state builds up inside a test, so the
 * order of steps and table cases matters.
 */
#include "QVScanTestSupport.h"
#include "QVThumbTestSupport.h"

#include "platform/Null.h"
#include "scan/QVBuildThumbOperation.h"
#include "scan/QVScanAttachOperation.h"
#include "scan/QVScanNewFileBatch.h"
#include "scan/QVScanSteps.h"

using scantest::ScanFixture;

using scantest::LoggingEdit;

TEST_F(ScanFixture, DrainRunsASnapshotMarksTheLastAndStopsWhenCancelled)
{
    QStringList log;
    platform::Operation owner;
    const auto queue = [&](const QString& name, std::function<void()> action = {}) {
        attachList->append(std::make_shared<LoggingEdit>(&log, name, std::move(action)));
    };
    queue(QStringLiteral("a"));
    // An edit queued while the snapshot runs waits for the next drain.
    queue(QStringLiteral("b"), [&] { queue(QStringLiteral("late")); });
    queue(QStringLiteral("c"));
    QVScanSteps::drainAttachQueue(attachList, owner);
    // The star goes to c although "late" was already in the list when c ran: the last edit is
    // decided by the snapshot, not by what the list holds by then.
    EXPECT_EQ(log, QStringList({"a", "b", "c*"}));
    QVScanSteps::drainAttachQueue(attachList, owner);
    EXPECT_EQ(log.last(), QStringLiteral("late*"));

    log.clear();
    // x cancels the owner from inside its own edit, so the drain has to look at the owner between
    // edits, not just at the start.
    queue(QStringLiteral("x"), [&] { owner.cancel(); });
    queue(QStringLiteral("y"));
    QVScanSteps::drainAttachQueue(attachList, owner);
    EXPECT_EQ(log, QStringList({"x"}));
    // y never ran, yet it is gone from the list: a cancelled drain drops the rest of its snapshot
    // instead of putting it back.
    EXPECT_EQ(attachList->count(), 0);
}

TEST_F(ScanFixture, NewFileRecordCarriesPixelSizeRotationStarsAndTags)
{
    writeJpeg(QStringLiteral("a.jpg"), QSize(40, 30));
    const QString file = photoPath(QStringLiteral("a.jpg"));
    // The rating of 7 is deliberately above the range; it has to come out as 5 stars below.
    ASSERT_TRUE(exifTool(file, {"-Orientation#=6", "-IPTC:Keywords=sea", "-IPTC:Keywords=sky",
                                "-XMP:Rating=7"}));
    platform::Operation owner;
    QVScanSteps::NewFile newFile{file, QVImageImporterManager::sharedManager()->imageImporterForImageURL(file), 3,
                                 photoPath(QString()), QStringLiteral("a.jpg"), 10, 2.5};
    for (const bool dontSync : {false, true}) {
        const auto record = QVScanSteps::readImageFileProperties(newFile, owner, *db, attachList, dontSync);
        ASSERT_TRUE(record);
        const QVariantMap base = record->value(QStringLiteral("baseProperty")).toMap();
        // The width stays 40 although orientation 6 turns the picture on its side; the turn is
        // recorded only as the angle of -90.
        EXPECT_EQ(base.value("ImageWidth").toULongLong(), 40u);
        EXPECT_EQ(base.value("RotateAngle").toDouble(), -90.0);
        EXPECT_EQ(base.value("FileFlag").toBool(), false);
        EXPECT_TRUE(record->contains(QStringLiteral("iptcProperty")));
        // With dontSync the stars and tags written in the file are left out of the base record,
        // while the IPTC map is still read.
        if (dontSync) {
            EXPECT_EQ(base.value("FileStars").toULongLong(), 0u);
            EXPECT_FALSE(base.contains(QStringLiteral("Tag")));
        } else {
            EXPECT_EQ(base.value("FileStars").toULongLong(), 5u);
            const QStringList ids = base.value("Tag").toString().split(QLatin1Char(','));
            // Tag holds comma-separated tag ids, not names. The size must be right before
            // ids.at(1) is used.
            ASSERT_EQ(ids.size(), 2);
            EXPECT_EQ(db->tagWithTagId(ids.at(0).toLongLong()), QStringLiteral("sea"));
            EXPECT_EQ(db->tagWithTagId(ids.at(1).toLongLong()), QStringLiteral("sky"));
        }
    }
}

TEST_F(ScanFixture, RewriteClearsTheDigestAndReplacesMetadataRows)
{
    const qint64 folder = addFolder(aliasId);
    const qint64 id = addImage(folder, QStringLiteral("a.jpg"));
    ASSERT_TRUE(db->updateImageFileWithId(id, QVariantMap{{"MD5_1", 7}, {"MD5_2", 9}}));
    // The record has a GPS map but no Exif map, so afterwards the photo must have a GPS row and no
    // Exif row.
    QVariantMap record{{"baseProperty", QVariantMap{{"FileSize", 99}, {"Tag", platform::null()}}},
                       {"gpsProperty", QVariantMap{{"Latitude", 1.5}}}};
    EXPECT_TRUE(QVScanSteps::rewriteImageFile(*db, id, record));
    // The rewrite also changes the caller's record, setting update_fileitem in its base map.
    EXPECT_TRUE(record.value("baseProperty").toMap().value("update_fileitem").toBool());
    EXPECT_EQ(count(QStringLiteral("select count(*) from ImageFile where MD5_1 is null and FileSize = 99")), 1);
    EXPECT_EQ(rowsOf("Exif"), 0);
    EXPECT_EQ(rowsOf("GPS"), 1);
}

TEST_F(ScanFixture, FolderQueryFollowsFilterAndSort)
{
    const struct {
        quint64 filter;
        qint32 sort;
        bool descending;
        const char* tail;
    } cases[] = {{0, 0, false, "where FolderId = ?"},
                 {1, 1, false, "where FolderId = ? and FileFlag = 1 order by FileName asc"},
                 {3, 4, true, "where FolderId = ? and FileFlag = 1 and FileStars > 0 order by ModificationDate desc"}};
    for (const auto& c : cases)
        EXPECT_TRUE(QVScanSteps::folderRowsQuery(c.filter, c.sort, c.descending).endsWith(QLatin1String(c.tail)))
            << c.tail;
    // With the last argument true, filter 3 no longer adds any condition.
    EXPECT_TRUE(QVScanSteps::folderRowsQuery(3, 0, false, true).endsWith(QLatin1String("where FolderId = ?")));
}

TEST_F(ScanFixture, NewFileInsertsAreAllOrNothing)
{
    const qint64 folder = addFolder(aliasId);
    const auto record = [&](const QString& name, const QString& extraColumn = {}) {
        QVariantMap base{{"FolderId", folder}, {"FileName", name}, {"FileSize", 1}, {"ModificationDate", 2.0}};
        if (!extraColumn.isEmpty())
            base.insert(extraColumn, 1);
        return QVariant(QVariantMap{{"baseProperty", base}, {"exifProperty", QVariantMap{{"FNumber", 2.8}}}});
    };
    const struct {
        const char* name;
        bool cancelled;
        const char* badColumn; // makes the second insert fail
        qint64 inserted;
    } cases[] = {{"cancelled", true, "", 0}, {"failing insert", false, "NoSuchColumn", 0}, {"whole batch", false, "", 3}};
    // The cases share one database, so the two that insert nothing must come before the whole
    // batch; after it the expected counts of 0 would not hold.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Operation owner;
        if (c.cancelled)
            owner.cancel();
        // The bad record stands in the middle, so a.jpg goes in first and its photo and Exif rows
        // have to be undone when b.jpg fails.
        QVariantList records{record(QStringLiteral("a.jpg")), record(QStringLiteral("b.jpg"), QLatin1String(c.badColumn)),
                             record(QStringLiteral("c.jpg"))};
        QVScanNewFileBatch::insertRecords(*db, records, owner);
        EXPECT_EQ(rowsOf("ImageFile"), c.inserted);
        EXPECT_EQ(rowsOf("Exif"), c.inserted);
        // On cancellation or failure the caller's list is emptied too; on success it keeps its
        // three records, each now carrying its new fileId.
        EXPECT_EQ(records.size(), c.inserted);
        for (const QVariant& entry : std::as_const(records))
            EXPECT_GT(entry.toMap().value(QStringLiteral("fileId")).toLongLong(), 0);
        EXPECT_FALSE(db->inTransaction());
    }
}

TEST_F(ScanFixture, HeldThumbnailRequestsReachTheQueueInOrderAtPublicationOrWhenTheHoldEnds)
{
    const QVScanContext context = QVScanContext::fromDictionary(scanDictionary());
    const auto importer = QVImageImporterManager::Importer(std::make_shared<thumbtest::FakeImporter>(QImage()));
    // Suspended, the queue starts nothing, so its operations can be counted and their order read.
    buildQueue->setSuspended(true);
    const auto waitingIds = [&] {
        QList<qint64> ids;
        // The cast is unchecked, so this is for a queue of builds only; once the removal is queued
        // the test compares counts instead.
        for (const auto& operation : buildQueue->operations())
            ids.append(std::static_pointer_cast<QVBuildThumbOperation>(operation)->fileId());
        return ids;
    };
    {
        const QVScanSteps::ThumbnailRequestHold hold;
        QVScanSteps::requestThumbnail(context, {1, 10, 1.0}, importer, {}, false, false);
        {
            const QVScanSteps::ThumbnailRequestHold inner;
            QVScanSteps::requestThumbnailUnlessStored(context, {2, 10, 1.0}, photoPath("b.jpg"), {});
        }
        EXPECT_TRUE(waitingIds().isEmpty()); // the outer hold still holds both
        // Publishing releases the held requests, but the hold goes on: request 3 below is held
        // again.
        context.publish(scanDictionary());
        EXPECT_EQ(waitingIds(), (QList<qint64>{1, 2}));
        QVScanSteps::requestThumbnail(context, {3, 10, 1.0}, importer, {}, false, false);
        // A removal comes after the builds requested before it.
        QVScanSteps::requestThumbnailRemoval(context, {4});
        // Builds 1, 2 and 3 plus the removal make 4: the removal pushed the held request 3 out
        // ahead of itself.
        EXPECT_EQ(buildQueue->operationCount(), 4);
        QVScanSteps::requestThumbnail(context, {5, 10, 1.0}, importer, {}, false, false);
        EXPECT_EQ(buildQueue->operationCount(), 4);
    }
    EXPECT_EQ(buildQueue->operationCount(), 5);
    // Without a hold a request goes straight to the queue.
    QVScanSteps::requestThumbnail(context, {6, 10, 1.0}, importer, {}, false, false);
    EXPECT_EQ(buildQueue->operationCount(), 6);
    // Cancel before resuming, or the six requests would start running; the queue must be resumed
    // because TearDown waits for it.
    buildQueue->cancelAllOperations();
    buildQueue->setSuspended(false);
}
