// Thumbnail removal: exactly the listed rows, together or not at all.

#include "QVThumbTestSupport.h"

#include "scan/QVRemoveThumbOperation.h"
#include "platform/OperationQueue.h"
#include "support/TestSupport.h"

namespace {

// Starts each test with thumbnail rows for file ids 1 to 5. Removals are mostly run by calling
// main() directly, so their effect can be read as soon as it returns.
class RemoveThumbTest : public thumbtest::ThumbDbFixture {
protected:
    void SetUp() override
    {
        ThumbDbFixture::SetUp();
        for (qint64 fileId = 1; fileId <= 5; ++fileId)
            ASSERT_TRUE(db->insertThumbnailWithFileId(fileId, QByteArray("data")));
    }
    std::shared_ptr<QVRemoveThumbOperation> removal(const QList<qint64>& fileIds)
    {
        auto op = std::make_shared<QVRemoveThumbOperation>();
        op->setFileArray(fileIds);
        op->setDb(db);
        return op;
    }
    // Looks at ids 1 to 5 only, in rising order, so expected lists must be written in that order.
    QList<qint64> remaining() const
    {
        QList<qint64> ids;
        for (qint64 fileId = 1; fileId <= 5; ++fileId) {
            if (hasRow(fileId))
                ids.append(fileId);
        }
        return ids;
    }
};

TEST_F(RemoveThumbTest, DeletesExactlyTheListedRows)
{
    // Id 99 has no row, and this must not keep 2 and 4 from being deleted.
    removal({2, 4, 99})->main();
    EXPECT_EQ(remaining(), (QList<qint64>{1, 3, 5}));
    // The removal has to close the transaction it opened before main() returns.
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(RemoveThumbTest, EmptyListCancelledOrWithoutConnectionDeletesNothing)
{
    removal({})->main();
    auto cancelled = removal({1});
    cancelled->cancel();
    cancelled->main();
    auto noDb = removal({2});
    // Replaces the connection that removal() has just set.
    noDb->setDb(nullptr);
    noDb->main();
    EXPECT_EQ(remaining(), (QList<qint64>{1, 2, 3, 4, 5}));
}

TEST_F(RemoveThumbTest, NoDeletesWhenItsOwnTransactionCannotBegin)
{
    // Inside a transaction of someone else the removal cannot begin its own;
    // deleting anyway would be committed with the outer one below.
    ASSERT_TRUE(db->beginTransaction());
    removal({1, 2})->main();
    ASSERT_TRUE(db->commit());
    EXPECT_EQ(remaining(), (QList<qint64>{1, 2, 3, 4, 5}));
}

TEST_F(RemoveThumbTest, HandlerQueuesOneRemovalAndHoldsNothingAlive)
{
    auto queue = platform::OperationQueue::create(1);
    const auto handler = QVRemoveThumbOperation::removeThumbnailsHandler(db, queue);
    handler({1, 3});
    // The handler only queues the work, so the rows can be read only after this wait.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(remaining(), (QList<qint64>{2, 4, 5}));

    // Drops the test's own reference while the handler lives on. Row 2 is still present from the
    // first call, so a removal would show.
    queue.reset();
    handler({2}); // the queue is gone: nothing happens
    EXPECT_EQ(remaining(), (QList<qint64>{2, 4, 5}));
}

} // namespace
