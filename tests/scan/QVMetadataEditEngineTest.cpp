// The edit engine on its own, with no window: a rating written through the
// real ExifTool into photos of the scan fixture's catalogue, recorded as
// the batches end; what it does with a photo whose file cannot be written.
#include "QVScanEditTestSupport.h"

#include "core/QVDatabase.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVMetadataEditEngine.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <atomic>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>

using namespace edittest;

namespace {

class MetadataEditEngineTest : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        tool = QVExifToolManager::createWithToolPath(QString::fromLatin1(QVExifToolManager::systemToolPath));
        if (!tool)
            GTEST_SKIP() << "no exiftool";
    }
    // A run of `rating`, written by `bridgeWrite` when one is given.
    QVMetadataEditEngine::Ptr ratingRun(const QVMetadataEditEngine::Chains& chains, qint64 rating,
                                        QVMetadataEditEngine::BridgeWrite bridgeWrite = {})
    {
        QVMetadataEditEngine::Environment environment;
        environment.fileDb = db;
        environment.thumbDb = thumbDb;
        environment.manager = tool;
        environment.queues = {scanQueue};
        QVMetadataEditEngine::ValueWrite write;
        write.bridgeWrite = [rating](QVExifToolManager& manager, const QStringList& paths,
                                     const QVExifToolManager::WriteJobPtr& job,
                                     QVExifToolManager::ResultBlock resultBlock) {
            manager.rating(rating, paths, 3, std::move(resultBlock), job);
        };
        if (bridgeWrite)
            write.bridgeWrite = std::move(bridgeWrite);
        write.valueWrite = [rating](QVDatabase& catalogue, qint64 fileId) {
            return catalogue.updateImageFileWithIdStar(fileId, quint32(rating));
        };
        write.itemUpdate = [rating](const QVImageFileItem::Ptr& item) { item->setStar(quint64(rating)); };
        return QVMetadataEditEngine::create(environment, chains, write);
    }
    // Steps the run on this thread, serving its main-thread calls, until it ends.
    static bool runToItsEnd(const QVMetadataEditEngine::Ptr& run)
    {
        QElapsedTimer clock;
        clock.start();
        while (!run->isFinished() && clock.elapsed() < 60000) {
            if (!run->step())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return run->isFinished();
    }
    // Photos of these names in one group, and its chain.
    QVMetadataEditEngine::Chains chainOfNew(const QStringList& names, QList<Photo>& photos)
    {
        for (const QString& name : names) {
            writeJpeg(name);
            photos << addPhoto(name);
        }
        group(photos, scanDictionary({5}));
        QVGroupItem::ImageList items;
        for (const Photo& photo : std::as_const(photos))
            items << photo.item;
        return {chainOf(leafOf(*work, items.first()), items)};
    }
    int stars(const Photo& photo) const
    {
        return db->imageFileDataWithIdAndFields(photo.item->fileId(), {QStringLiteral("FileStars")})
            .toList()
            .value(0)
            .toInt();
    }

    std::shared_ptr<QVExifToolManager> tool;
};

} // namespace

TEST_F(MetadataEditEngineTest, ARatingReachesFilesRowsAndItemsAndAPhotoWithoutItsFileFails)
{
    QList<Photo> photos;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
        writeJpeg(QString::fromLatin1(name));
        photos << addPhoto(QString::fromLatin1(name));
    }
    const Photo gone = addPhoto(QStringLiteral("gone.jpg"));
    photos << gone;
    group(photos, scanDictionary({5}));
    QVGroupItem::ImageList items;
    for (const Photo& photo : photos)
        items << photo.item;
    const QVMetadataEditEngine::Chains chains{chainOf(leafOf(*work, items.first()), items)};

    const QVMetadataEditEngine::Ptr run = ratingRun(chains, 4);
    EXPECT_EQ(run->total(), 5);
    run->start();
    EXPECT_TRUE(scanQueue->isHeld());
    ASSERT_TRUE(runToItsEnd(run));
    EXPECT_FALSE(scanQueue->isHeld());
    EXPECT_EQ(run->processedCount(), 5);

    for (const Photo& photo : photos.mid(0, 4)) {
        SCOPED_TRACE(photo.item->fileName().toStdString());
        EXPECT_EQ(stars(photo), 4);
        EXPECT_EQ(photo.item->star(), 4u);
        // The row follows the tool's new file: its size, date and identity.
        const auto file = platform::FileAttributes::of(photoPath(photo.item->fileName()));
        ASSERT_TRUE(file);
        EXPECT_EQ(photo.item->fileSize(), quint64(file->size));
        EXPECT_EQ(db->fileIdentityWithFileId(photo.item->fileId()),
                  std::make_optional(std::pair<quint64, quint64>{file->device, file->inode}));
    }
    EXPECT_EQ(run->changedList().size(), 4);
    // The photo without its file keeps its row, leaves its chain and says why.
    EXPECT_EQ(stars(gone), 0);
    EXPECT_EQ(run->failedList(), QVGroupItem::ImageList{gone.item});
    EXPECT_FALSE(run->failures().value(gone.item.get()).reason.isEmpty());
    EXPECT_FALSE(run->chains().first().last()->imageFiles()->contains(gone.item));
    EXPECT_EQ(run->chains().first().last()->imageFiles()->size(), 4);
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(MetadataEditEngineTest, AFileTheBridgeNeverRanIsNotWrittenThoughItsTimeChanged)
{
    QList<Photo> photos;
    const QVMetadataEditEngine::Chains chains = chainOfNew({QStringLiteral("a.jpg")}, photos);
    // Something else touches the file meanwhile; the bridge refuses it without a run.
    const QVMetadataEditEngine::Ptr run = ratingRun(
        chains, 4,
        [](QVExifToolManager&, const QStringList& paths, const QVExifToolManager::WriteJobPtr&,
           const QVExifToolManager::ResultBlock& resultBlock) {
            QVExifToolManager::WriteReport report;
            report.exitStatus = 1;
            for (const QString& path : paths) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
                report.reasons.insert(path, QStringLiteral("blocked"));
                report.notRun.insert(path);
            }
            resultBlock({}, paths, report);
        });
    run->start();
    ASSERT_TRUE(runToItsEnd(run));
    EXPECT_EQ(stars(photos.first()), 0);
    EXPECT_EQ(run->failedList(), QVGroupItem::ImageList{photos.first().item});
    EXPECT_EQ(run->failures().value(photos.first().item.get()).reason, QStringLiteral("blocked"));
    EXPECT_FALSE(run->failures().value(photos.first().item.get()).fileWritten);
}

TEST_F(MetadataEditEngineTest, AWriteStartedWhileACancelledOneEndsBeginsOnceItHasEndedAndHoldsTheQueuesTill)
{
    QList<Photo> photos;
    const QVMetadataEditEngine::Chains chains = chainOfNew({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}, photos);
    // The first run's batch is with the tool when Cancel comes, and its
    // result is not taken until the gate opens.
    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> firstWithTheTool{false};
    const QVMetadataEditEngine::Ptr first = ratingRun(
        chains, 4,
        [opened, &firstWithTheTool](QVExifToolManager& manager, const QStringList& paths,
                                    const QVExifToolManager::WriteJobPtr& job,
                                    QVExifToolManager::ResultBlock resultBlock) {
            manager.rating(
                4, paths, 3,
                [opened, &firstWithTheTool, resultBlock](const QStringList& succeeded,
                                                          const std::optional<QStringList>& failed,
                                                          const QVExifToolManager::WriteReport& report) {
                    firstWithTheTool = true;
                    opened.wait();
                    resultBlock(succeeded, failed, report);
                },
                job);
        });
    first->start();
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return firstWithTheTool.load(); }, 30000));
    first->cancel();

    // The user rates again at once: the second run waits, the queue stays held.
    std::atomic<int> secondSent{0}; // 1: after the first ended, 2: before
    const QVMetadataEditEngine* firstRun = first.get();
    const QVMetadataEditEngine::Ptr second = ratingRun(
        chains, 2,
        [firstRun, &secondSent](QVExifToolManager& manager, const QStringList& paths,
                                const QVExifToolManager::WriteJobPtr& job,
                                QVExifToolManager::ResultBlock resultBlock) {
            // (The first run's end comes before this one is sent off.)
            secondSent = firstRun->isFinished() ? 1 : 2;
            manager.rating(2, paths, 3, std::move(resultBlock), job);
        });
    second->start();
    for (int i = 0; i < 10; ++i) {
        second->step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(secondSent.load(), 0);
    EXPECT_TRUE(scanQueue->isHeld());
    EXPECT_FALSE(first->isFinished());

    gate.set_value();
    ASSERT_TRUE(runToItsEnd(second));
    EXPECT_TRUE(first->isFinished());
    EXPECT_EQ(secondSent.load(), 1);
    EXPECT_FALSE(scanQueue->isHeld());
    for (const Photo& photo : std::as_const(photos)) {
        SCOPED_TRACE(photo.item->fileName().toStdString());
        EXPECT_EQ(stars(photo), 2);
        EXPECT_EQ(photo.item->star(), 2u);
    }
}
