// Thumbnail builds: the decode size, the stored form by transparency, the
// existence check, rebuilds, cancellation and files that give no image.

#include "QVThumbTestSupport.h"
#include "support/TestPhoto.h"
#include "support/TestSupport.h"

#include "scan/QVBuildThumbOperation.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

#include <QCoreApplication>
#include <QFile>

using thumbtest::FakeImporter;
using thumbtest::picture;

namespace {

// Builds operations on the fixture's database and collects in posted the file id of each
// finished-build notification, in order of arrival, so that a test can compare both the number and
// the order of the posts.
class BuildThumbTest : public thumbtest::ThumbDbFixture {
protected:
    void SetUp() override
    {
        ThumbDbFixture::SetUp();
        platform::NotificationCenter::defaultCenter().addObserver(
            &m_receiver, QString::fromLatin1(QVBuildThumbOperation::notificationName),
            [this](const QString&, const QVariant& object, const QVariantMap& userInfo) {
                // The notification carries the operation itself as its object. One that holds no
                // operation is logged as -1, an id no test expects, so the comparison of posted
                // then fails.
                const auto op = object.value<std::shared_ptr<QVBuildThumbOperation>>();
                posted.append(op ? op->fileId() : -1);
                EXPECT_TRUE(userInfo.isEmpty());
            });
    }

    // The default imageSize is an invalid QSizeF (-1 x -1), which stands for a photo whose size is
    // not known. A null importer is allowed and is used by the tests of builds that have no
    // reader.
    std::shared_ptr<QVBuildThumbOperation> operation(qint64 fileId, std::shared_ptr<QVImageImporterProtocol> importer,
                                                     QSizeF imageSize = {}, qint64 thumbSize = 256)
    {
        auto op = std::make_shared<QVBuildThumbOperation>();
        op->setFileId(fileId);
        op->setDb(db);
        op->setImageImporter(std::move(importer));
        op->setImageSize(imageSize);
        op->setThumbSize(thumbSize);
        return op;
    }
    // Runs the build on this thread and lets the main-thread posts arrive.
    void run(const std::shared_ptr<QVBuildThumbOperation>& op)
    {
        // main() is called directly, so the build has ended when it returns; only the notification
        // still waits in the event loop. The second pass handles events that the first one queued.
        op->main();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QVImageImporterManager::Importer realImporter(const QString& path)
    {
        return QVImageImporterManager::sharedManager()->imageImporterForImageURL(path);
    }

    QList<qint64> posted;

private:
    QObject m_receiver;
};

// An answer of 0 asks for the full-size decode. 512 x 512 still fits a thumbnail of 512 and gives
// 0, while 513 on either side gives 512. A size with a zero side counts as unknown and gives the
// thumbnail size too.
TEST(BuildThumbDecodeSize, FullSizeOnlyForKnownSizesWithinTheThumbnail)
{
    struct Case {
        QSizeF imageSize;
        qint64 thumbSize;
        quint64 expected;
    };
    const Case cases[] = {
        {{300, 200}, 512, 0},   {{512, 512}, 512, 0}, {{513, 100}, 512, 512},
        {{100, 513}, 512, 512}, {{0, 0}, 512, 512},   {{300, 0}, 512, 512},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVBuildThumbOperation::decodeSize(c.imageSize, c.thumbSize), c.expected)
            << c.imageSize.width() << "x" << c.imageSize.height();
}

TEST_F(BuildThumbTest, AskedSizeFollowsTheRuleAndSmallPhotosKeepTheirSize)
{
    auto importer = std::make_shared<FakeImporter>(picture(300, 200));
    run(operation(1, importer, {300, 200}, 512));
    run(operation(2, importer, {0, 0}, 512));
    // The first build knows that 300 x 200 fits within 512 and asks for 0; the second has no size
    // to go by and asks for 512.
    EXPECT_EQ(importer->askedSizes, (QList<quint64>{0, 512}));
    EXPECT_EQ(QImage::fromData(storedData(1)).size(), QSize(300, 200));
    EXPECT_EQ(posted, (QList<qint64>{1, 2}));
}

TEST_F(BuildThumbTest, RealFilesStoreJpegWhenOpaqueAndPngWithTransparency)
{
    struct Case {
        const char* name;
        bool transparent;
        bool expectPng;
    };
    const Case cases[] = {
        {"opaque.jpg", false, false},
        {"opaque.png", false, false},
        {"alpha.png", true, true},
    };
    qint64 fileId = 10;
    for (const Case& c : cases) {
        const QString path = filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(picture(900, 600, c.transparent).save(path));
        // The id is raised before use, so the three files are stored under 11, 12 and 13.
        run(operation(++fileId, realImporter(path), {900, 600}, 256));
        const QByteArray data = storedData(fileId);
        EXPECT_EQ(thumbtest::isPng(data), c.expectPng) << c.name;
        EXPECT_EQ(thumbtest::isJpeg(data), !c.expectPng) << c.name;
        // The long side becomes 256 and the short one follows: 600 * 256 / 900 = 170.67, rounded
        // to 171.
        EXPECT_EQ(QImage::fromData(data).size(), QSize(256, 171)) << c.name;
    }
    EXPECT_EQ(posted.size(), 3);
}

TEST_F(BuildThumbTest, CameraPhotoStoredWithinTheSizeInItsPixelOrientation)
{
    // 2048 x 1536 pixels with orientation 6 (shown upright as portrait).
    const QString path = filePath(QStringLiteral("camera.jpg"));
    const larkspin::test::TestPhoto camera{"Canon", "Canon EOS 5D", 6, "2012:01:02 03:04:05"};
    ASSERT_TRUE(camera.write(path, {2048, 1536}));
    auto op = operation(5, realImporter(path), {2048, 1536}, 256);
    run(op);
    const QByteArray data = storedData(5);
    ASSERT_TRUE(thumbtest::isJpeg(data));
    // Both sides shrink by 8, giving 256 x 192. Had the orientation been applied to the pixels,
    // the result would be 192 x 256.
    EXPECT_EQ(QImage::fromData(data).size(), QSize(256, 192));
    EXPECT_EQ(posted, QList<qint64>{5});
}

TEST_F(BuildThumbTest, ExistenceCheckSkipsAndRebuildReplaces)
{
    // The two importers give pictures of opposite shape, 40 x 20 and 20 x 40, so the size of the
    // stored image tells which of them it was built from.
    auto red = std::make_shared<FakeImporter>(picture(40, 20));
    run(operation(1, red));
    const QByteArray first = storedData(1);

    auto other = std::make_shared<FakeImporter>(picture(20, 40));
    auto checked = operation(1, other);
    checked->setCheckExist(true);
    run(checked);
    EXPECT_TRUE(other->askedSizes.isEmpty()) << "an existing row is not decoded again";
    EXPECT_EQ(storedData(1), first);
    EXPECT_EQ(posted, QList<qint64>{1});

    // A plain insert over an existing row leaves it, but still posts.
    run(operation(1, other));
    EXPECT_EQ(storedData(1), first);
    EXPECT_EQ(posted, (QList<qint64>{1, 1}));

    // A rebuild skips the check and replaces; without a row it inserts.
    for (const qint64 fileId : {1, 2}) {
        auto rebuild = operation(fileId, other);
        rebuild->setCheckExist(true);
        rebuild->setIsRebuild(true);
        run(rebuild);
        EXPECT_EQ(QImage::fromData(storedData(fileId)).size(), QSize(20, 40)) << fileId;
    }
    // The skipped build is the one run that adds nothing here: the first build, the plain one over
    // the existing row and the two rebuilds each posted once.
    EXPECT_EQ(posted, (QList<qint64>{1, 1, 1, 2}));
}

// A stored thumbnail built for another file under the same id (the
// catalogue was made anew) counts as none: a checked build replaces it and
// records the file it was built for.
TEST_F(BuildThumbTest, AThumbnailOfAnotherFileIsReplaced)
{
    // The last two arguments are the signature of the file the thumbnail was built for. Rows 1 and
    // 2 carry (10, 1.0) while the builds below use (5000, 2.5), so neither row matches.
    ASSERT_TRUE(db->insertThumbnailWithFileId(1, "someone else's", 10, 1.0));
    ASSERT_TRUE(db->insertThumbnailWithFileId(2, "someone else's", 10, 1.0));
    auto importer = std::make_shared<FakeImporter>(picture(30, 20));
    auto checked = operation(1, importer);
    checked->setCheckExist(true);
    checked->setFileSignature(5000, 2.5);
    run(checked);
    // Without the existence check the insert itself has to replace the row. This differs from a
    // plain insert over a row with the same signature, which leaves it alone.
    auto plain = operation(2, importer);
    plain->setFileSignature(5000, 2.5);
    run(plain);
    for (const qint64 fileId : {1, 2}) {
        EXPECT_EQ(QImage::fromData(db->thumbnailDataWithFileId(fileId, 5000, 2.5)).size(), QSize(30, 20)) << fileId;
        EXPECT_FALSE(db->hasThumbnailWithFileId(fileId, 10, 1.0)) << fileId;
    }

    // Built for this file: the next checked build decodes nothing.
    auto again = operation(1, importer);
    again->setCheckExist(true);
    again->setFileSignature(5000, 2.5);
    run(again);
    // One decode for the checked build and one for the plain build; the third run found a matching
    // row.
    EXPECT_EQ(importer->askedSizes.size(), 2);
}

// Given only the file, a checked build makes its reader when nothing is
// stored (a file that is gone then builds nothing) and opens nothing
// when a thumbnail is stored.
TEST_F(BuildThumbTest, CheckedBuildFromAPathMakesItsReaderOnlyWhenNeeded)
{
    const QString path = filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(picture(30, 10).save(path));
    // The operation gets a path but no importer, so it has to make its own reader if it needs one.
    auto fromPath = [&](qint64 fileId) {
        auto op = operation(fileId, nullptr);
        op->setImagePath(path);
        op->setCheckExist(true);
        return op;
    };
    run(fromPath(1));
    EXPECT_EQ(QImage::fromData(storedData(1)).size(), QSize(30, 10));

    // With the file gone, a build that opened it would fail. Id 1 must still keep its thumbnail,
    // and id 2, which has none, must end without a row or a post.
    ASSERT_TRUE(QFile::remove(path));
    const QByteArray first = storedData(1);
    run(fromPath(1));
    EXPECT_EQ(storedData(1), first);
    run(fromPath(2));
    EXPECT_FALSE(hasRow(2));
    EXPECT_EQ(posted, QList<qint64>{1});
}

TEST_F(BuildThumbTest, CancelledBuildsWriteAndPostNothing)
{
    auto importer = std::make_shared<FakeImporter>(picture(40, 20));
    auto before = operation(1, importer);
    before->cancel();
    run(before);
    EXPECT_TRUE(importer->askedSizes.isEmpty());

    auto during = operation(2, importer);
    // The fake importer calls this in the middle of its decode. One size is asked for, yet nothing
    // is stored, so the operation has to look at the cancel flag again after decoding.
    importer->duringDecode = [&] { during->cancel(); };
    run(during);
    EXPECT_EQ(importer->askedSizes.size(), 1);

    EXPECT_FALSE(hasRow(1));
    EXPECT_FALSE(hasRow(2));
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(BuildThumbTest, NoImageNoConnectionOrNoReaderStoresAndPostsNothing)
{
    const QString corrupt = filePath(QStringLiteral("corrupt.jpg"));
    QFile file(corrupt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first four bytes are those a JPEG file starts with and the rest is filler, so the file
    // can pass for a JPEG but gives no image.
    file.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(4096, '\x5A'));
    file.close();

    run(operation(1, realImporter(corrupt)));
    run(operation(2, std::make_shared<FakeImporter>(QImage())));
    run(operation(3, nullptr));
    auto noDb = operation(4, std::make_shared<FakeImporter>(picture(10, 10)));
    noDb->setDb(nullptr);
    run(noDb);

    for (const qint64 fileId : {1, 2, 3, 4})
        EXPECT_FALSE(hasRow(fileId)) << fileId;
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(BuildThumbTest, QueuedBuildPostsOnTheMainThreadWithTheOperation)
{
    auto queue = platform::OperationQueue::create(1);
    auto op = operation(9, std::make_shared<FakeImporter>(picture(64, 48)));
    queue->addOperation(op);
    // posted has no lock; reading it here relies on the notification reaching the test's own
    // thread although the build ran on a queue.
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return !posted.isEmpty(); }));
    EXPECT_EQ(posted, QList<qint64>{9});
    EXPECT_TRUE(hasRow(9));
}

} // namespace
