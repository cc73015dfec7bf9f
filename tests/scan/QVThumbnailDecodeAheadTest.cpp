// Thumbnail decodes done ahead of their builds: each result is stored by its
// own build only, results of cancelled or reordered builds are thrown away,
// and builds still complete one by one in the queue's priority order.

#include "QVThumbTestSupport.h"
#include "support/TestSupport.h"

#include "platform/ImageReaderPool.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "scan/QVBuildThumbOperation.h"
#include "scan/QVThumbnailDecodeAhead.h"

#include <QSet>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using Priority = platform::Operation::Priority;
using thumbtest::picture;

namespace {

// A reader of one photo whose picture is `width` pixels wide (so that a
// stored thumbnail tells whose it is), callable from any thread; a decode
// waits while the gate is shut.
class Reader : public QVImageImporterProtocol {
public:
    explicit Reader(int width)
        : m_image(picture(width, 20))
    {
    }
    QVariantMap propertiesAtIndex(quint64, bool, const QVImporterProgressBlock&) override { return {}; }
    QImage createImageWithMaxSize(quint64, quint64, const QVImporterProgressBlock& progressBlock) override
    {
        ++decodes;
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [&] { return m_open; });
        return isStopRequested(progressBlock) ? QImage() : m_image;
    }
    quint64 imageCount() override { return 1; }
    QString utiType() override { return QStringLiteral("public.png"); }
    QString imagePath() const override { return QStringLiteral("/nonexistent/fake.png"); }

    void setOpen(bool open)
    {
        const std::lock_guard lock(m_mutex);
        m_open = open;
        m_opened.notify_all();
    }

    std::atomic<int> decodes{0};

private:
    QImage m_image;
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = true;
};

class DecodeAheadTest : public thumbtest::ThumbDbFixture {
protected:
    void SetUp() override
    {
        ThumbDbFixture::SetUp();
        m_maxReaders = platform::ImageReaderPool::maxReaders();
        platform::NotificationCenter::defaultCenter().addObserver(
            &m_receiver, QString::fromLatin1(QVBuildThumbOperation::notificationName),
            [this](const QString&, const QVariant& object, const QVariantMap&) {
                // Builds of an earlier test may still report on this thread.
                const auto op = object.value<std::shared_ptr<QVBuildThumbOperation>>();
                if (op && built.contains(op.get()))
                    finished.append(op->fileId());
            });
        queue->setSuspended(true);
        decodeAhead = QVThumbnailDecodeAhead::forQueue(queue);
    }
    void TearDown() override
    {
        queue->setSuspended(false);
        for (const auto& reader : readers)
            reader->setOpen(true);
        queue->waitUntilAllOperationsAreFinished();
        platform::ImageReaderPool::setMaxReaders(m_maxReaders);
        ThumbDbFixture::TearDown();
    }

    // Queues the build of photo `fileId` (its picture `10 + fileId` wide).
    std::shared_ptr<QVBuildThumbOperation> add(qint64 fileId)
    {
        readers.append(std::make_shared<Reader>(int(10 + fileId)));
        auto op = std::make_shared<QVBuildThumbOperation>();
        built.insert(op.get());
        op->setFileId(fileId);
        op->setDb(db);
        op->setImageImporter(readers.last());
        op->setThumbSize(256);
        op->setDecodeAhead(decodeAhead);
        queue->addOperation(op);
        return op;
    }
    Reader& reader(qint64 fileId) { return *readers.at(fileId - 1); }
    int storedWidth(qint64 fileId) const { return QImage::fromData(storedData(fileId)).width(); }
    bool waitUntilFinished(qsizetype count)
    {
        return larkspin::test::waitUntil([&] { return finished.size() >= count; });
    }

    std::shared_ptr<platform::OperationQueue> queue = platform::OperationQueue::create(1);
    std::shared_ptr<QVThumbnailDecodeAhead> decodeAhead;
    QList<std::shared_ptr<Reader>> readers;
    QList<qint64> finished;
    QSet<const QVBuildThumbOperation*> built;

private:
    int m_maxReaders = 0;
    QObject m_receiver;
};

TEST_F(DecodeAheadTest, EveryBuildStoresItsOwnDecodeInQueueOrder)
{
    platform::ImageReaderPool::setMaxReaders(4);
    constexpr int count = 40;
    for (int id = 1; id <= count; ++id)
        add(id);
    // While build 1 is held at its decode, the window behind it comes ahead.
    const int window = QVThumbnailDecodeAhead::window();
    ASSERT_GT(window, 1);
    reader(1).setOpen(false);
    queue->setSuspended(false);
    ASSERT_TRUE(larkspin::test::waitUntil([&] {
        for (int id = 2; id <= 1 + window; ++id)
            if (reader(id).decodes == 0)
                return false;
        return true;
    }));
    reader(1).setOpen(true);
    ASSERT_TRUE(waitUntilFinished(count));

    QList<qint64> expected;
    for (int id = 1; id <= count; ++id) {
        expected.append(id);
        EXPECT_EQ(storedWidth(id), 10 + id) << id;
        EXPECT_EQ(reader(id).decodes.load(), 1) << id;
    }
    EXPECT_EQ(finished, expected);
    // At least that window came ahead (how many more did depends on how fast
    // the workers were beside the build queue).
    EXPECT_GE(decodeAhead->decodedCount(), window);
    EXPECT_EQ(decodeAhead->droppedCount(), 0);
    EXPECT_EQ(decodeAhead->heldCount(), 0);
    // Nothing of a finished decode stays: each reader is held by this test alone.
    EXPECT_TRUE(larkspin::test::waitUntil([&] {
        return std::all_of(readers.cbegin(), readers.cend(), [](const auto& r) { return r.use_count() == 1; });
    }));
}

TEST_F(DecodeAheadTest, CancelledAndReorderedBuildsLoseTheirDecodesAndOrderHolds)
{
    platform::ImageReaderPool::setMaxReaders(1); // a window of two builds
    ASSERT_EQ(QVThumbnailDecodeAhead::window(), 2);
    std::vector<std::shared_ptr<QVBuildThumbOperation>> ops;
    for (int id = 1; id <= 6; ++id)
        ops.push_back(add(id));
    reader(1).setOpen(false);
    queue->setSuspended(false);
    // Build 1 decodes by itself (held at the gate); 2 and 3 come ahead.
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return reader(2).decodes == 1 && reader(3).decodes == 1; }));

    ops[1]->cancel();                            // 2: cancelled
    ops[2]->setQueuePriority(Priority::VeryLow); // 3: out of the window
    ops[5]->setQueuePriority(Priority::High);    // 6: first of the rest
    reader(1).setOpen(true);
    ASSERT_TRUE(waitUntilFinished(5));

    EXPECT_EQ(finished, (QList<qint64>{1, 6, 4, 5, 3}));
    for (const qint64 id : {1, 3, 4, 5, 6})
        EXPECT_EQ(storedWidth(id), 10 + id) << id;
    EXPECT_FALSE(hasRow(2));
    EXPECT_EQ(decodeAhead->droppedCount(), 2);
    // 3's decode was thrown away: it decoded again when its turn came.
    EXPECT_EQ(reader(3).decodes.load(), 2);
    for (const qint64 id : {1, 2, 4, 5, 6})
        EXPECT_EQ(reader(id).decodes.load(), 1) << id;
    EXPECT_EQ(decodeAhead->heldCount(), 0);
}

TEST_F(DecodeAheadTest, NothingIsDecodedAheadWhileTheQueueIsSuspendedOrForStoredThumbnails)
{
    platform::ImageReaderPool::setMaxReaders(2);
    // Photo 2's thumbnail is stored already and only to be made when none is.
    ASSERT_TRUE(db->insertThumbnailWithFileId(2, QByteArray("stored")));
    add(1);
    add(2)->setCheckExist(true);
    add(3);
    reader(1).setOpen(false);
    queue->setSuspended(false);
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return reader(3).decodes == 1; }));
    queue->setSuspended(true);
    add(4);
    add(5);
    reader(1).setOpen(true);
    ASSERT_TRUE(waitUntilFinished(1));
    // Builds 2 and 3 cannot start in a suspended queue, nor can decodes of 4 and 5.
    QCoreApplication::processEvents();
    EXPECT_EQ(reader(4).decodes.load() + reader(5).decodes.load(), 0);
    queue->setSuspended(false);
    ASSERT_TRUE(waitUntilFinished(4));
    EXPECT_EQ(finished, (QList<qint64>{1, 3, 4, 5}));
    EXPECT_EQ(reader(2).decodes.load(), 0);
    EXPECT_EQ(storedData(2), QByteArray("stored"));
}

} // namespace
