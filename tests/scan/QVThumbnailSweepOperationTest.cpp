// The upkeep of "thumbnail.db" on the build queue: thumbnails whose photo
// row is gone leave, the others stay; a cancelled sweep does nothing.
#include "QVThumbTestSupport.h"

#include "platform/OperationQueue.h"
#include "scan/QVThumbnailSweepOperation.h"

namespace {

class ThumbnailSweepTest : public thumbtest::ThumbDbFixture {
protected:
    void SetUp() override
    {
        ThumbDbFixture::SetUp();
        ASSERT_TRUE(m_files.isValid());
        files = std::make_shared<QVDatabase>(m_files.filePath(QStringLiteral("files.db")));
        ASSERT_TRUE(files->open());
        files->checkTables_FilesDb();
    }
    std::shared_ptr<QVThumbnailSweepOperation> sweep() const
    {
        auto operation = std::make_shared<QVThumbnailSweepOperation>();
        operation->setDb(db);
        operation->setFilesDbPath(files->databasePath());
        return operation;
    }
    QList<qint64> thumbnailIds() const
    {
        QList<qint64> ids;
        QVDatabaseResultSet rows = db->executeQuery(QStringLiteral("select FileId from Thumbnail order by FileId"));
        while (rows.next())
            ids << rows.value(0).toLongLong();
        return ids;
    }

    std::shared_ptr<QVDatabase> files;

private:
    QTemporaryDir m_files;
};

} // namespace

TEST_F(ThumbnailSweepTest, OnTheBuildQueueExactlyTheThumbnailsWithoutAPhotoGo)
{
    // A removal cut short between the two files left thumbnails of photos
    // whose rows went.
    QList<qint64> photos;
    for (int i = 0; i < 5; ++i)
        photos << files->insertImageFileWithDictionary({{"FolderId", 1}, {"FileName", QStringLiteral("%1.jpg").arg(i)}});
    for (const qint64 id : photos)
        ASSERT_TRUE(db->insertThumbnailWithFileId(id, "jpeg"));
    ASSERT_TRUE(db->insertThumbnailWithFileId(photos.last() + 100, "jpeg"));
    for (const int gone : {1, 3})
        ASSERT_TRUE(files->removeImageFileWithFileId(photos.at(gone)));

    const auto queue = platform::OperationQueue::create(1);
    const auto operation = sweep();
    queue->addOperation(operation);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(operation->removedCount(), 3);
    EXPECT_EQ(thumbnailIds(), (QList<qint64>{photos.at(0), photos.at(2), photos.at(4)}));

    // Cancelled before it runs, it removes nothing.
    ASSERT_TRUE(files->removeImageFileWithFileId(photos.at(0)));
    const auto cancelled = sweep();
    cancelled->cancel();
    cancelled->main();
    EXPECT_EQ(cancelled->removedCount(), -1);
    EXPECT_EQ(thumbnailIds().size(), 3);
}
