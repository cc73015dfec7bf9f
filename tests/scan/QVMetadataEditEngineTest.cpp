// The edit engine on its own, with no window: a rating written through the
// real ExifTool into photos of the scan fixture's catalogue, recorded as
// the batches end; what it does with a photo whose file cannot be written.
#include "QVScanEditTestSupport.h"

#include "core/QVDatabase.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVMetadataEditEngine.h"

#include <QCoreApplication>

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
    QVMetadataEditEngine::Ptr ratingRun(const QVMetadataEditEngine::Chains& chains, qint64 rating)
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
    EXPECT_TRUE(scanQueue->isSuspended());
    ASSERT_TRUE(runToItsEnd(run));
    EXPECT_FALSE(scanQueue->isSuspended());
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
