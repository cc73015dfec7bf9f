// Several connections on one catalogue file, as the scan queue and the main
// thread use them.

#include "QVDatabaseTestSupport.h"

#include <atomic>
#include <thread>

namespace {

using larkspin::test::CatalogueFixture;

class CatalogueConcurrencyTest : public CatalogueFixture {
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        filesDb(); // creates the tables, then closes
    }
};

TEST_F(CatalogueConcurrencyTest, TwoConnectionsWritingAtOnceBothFinish)
{
    constexpr int kBatches = 20;
    constexpr int kRowsPerBatch = 50;
    std::atomic<int> committed{0};
    auto writer = [&](const QString& prefix) {
        auto db = connect();
        for (int batch = 0; batch < kBatches; ++batch) {
            ASSERT_TRUE(db->beginTransaction());
            for (int i = 0; i < kRowsPerBatch; ++i) {
                const qint64 id = db->insertImageFileWithDictionary(
                    {{"FolderId", 1}, {"FileName", QStringLiteral("%1-%2-%3").arg(prefix).arg(batch).arg(i)}});
                ASSERT_GT(id, 0);
                ASSERT_TRUE(db->insertExifWithImageFileId(id, {{"FNumber", 2.8}}));
            }
            ASSERT_TRUE(db->commit());
            ++committed;
        }
    };
    std::thread first(writer, QStringLiteral("a"));
    std::thread second(writer, QStringLiteral("b"));
    first.join();
    second.join();

    EXPECT_EQ(committed.load(), 2 * kBatches);
    auto db = connect();
    EXPECT_EQ(scalar(*db, QStringLiteral("select count(*) from ImageFile")).toInt(), 2 * kBatches * kRowsPerBatch);
    EXPECT_EQ(scalar(*db, QStringLiteral("select count(*) from Exif")).toInt(), 2 * kBatches * kRowsPerBatch);
}

TEST_F(CatalogueConcurrencyTest, ReaderSeesLastCommitWhileWriterHoldsTransaction)
{
    auto scan = connect();
    auto main = connect();
    EXPECT_EQ(scalar(*main, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    ASSERT_GT(scan->insertTag(QStringLiteral("before")), 0);
    ASSERT_TRUE(scan->beginTransaction());
    ASSERT_GT(scan->insertTag(QStringLiteral("during")), 0);
    // The main-thread connection reads at once, from the last commit.
    EXPECT_EQ(main->completionArrayByTag(QString(), 0), QStringList{"before"});
    ASSERT_TRUE(scan->commit());
    EXPECT_EQ(main->completionArrayByTag(QString(), 0).size(), 2);
}

TEST_F(CatalogueConcurrencyTest, WriterWaitsForOtherTransactionInsteadOfFailing)
{
    auto holder = connect();
    ASSERT_TRUE(holder->beginTransaction());
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    std::thread waiter([&] {
        auto db = connect();
        ok = db->insertTag(QStringLiteral("late")) > 0;
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load()); // still waiting for the file
    ASSERT_TRUE(holder->commit());
    waiter.join();
    EXPECT_TRUE(ok.load());
}

TEST_F(CatalogueConcurrencyTest, BoundedWaitGivesUpWritingNothingAndLetsTheNextTryIn)
{
    auto holder = connect();
    auto main = connect();
    main->setBusyTimeout(150);
    ASSERT_GT(main->insertTag(QStringLiteral("before")), 0);
    ASSERT_TRUE(holder->beginTransaction());
    ASSERT_GT(holder->insertTag(QStringLiteral("held")), 0);

    // Neither a transaction nor a single statement gets the file: both give
    // up, say why, and leave the catalogue as it was.
    EXPECT_FALSE(main->beginTransaction());
    EXPECT_TRUE(main->lastFailureWasBusy());
    EXPECT_FALSE(main->inTransaction());
    EXPECT_EQ(main->insertTag(QStringLiteral("lost")), 0);
    EXPECT_TRUE(main->lastFailureWasBusy());
    // The holder's work is untouched by the waits given up.
    ASSERT_TRUE(holder->commit());
    EXPECT_EQ(main->completionArrayByTag(QString(), 0), (QStringList{"before", "held"}));

    // Once the file is free the same connection writes again.
    ASSERT_TRUE(main->beginTransaction());
    ASSERT_GT(main->insertTag(QStringLiteral("after")), 0);
    EXPECT_TRUE(main->commit());
    EXPECT_EQ(main->completionArrayByTag(QString(), 0).size(), 3);
}

TEST_F(CatalogueConcurrencyTest, LongWriterYieldsBetweenItsPartsToABoundedWaiter)
{
    auto writer = connect();
    auto main = connect();
    main->setBusyTimeout(2000);
    // Nobody waits: no pause.
    writer->yieldToWaitingWriters();

    ASSERT_TRUE(writer->beginTransaction());
    std::atomic<bool> edited{false};
    std::thread edit([&] {
        edited = main->beginTransaction() && main->insertTag(QStringLiteral("edit")) > 0 && main->commit();
    });
    // The writer ends its part while the edit waits; before its next part
    // it lets the edit through, so its next part finds the edit done.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(writer->commit());
    writer->yieldToWaitingWriters();
    ASSERT_TRUE(writer->beginTransaction());
    EXPECT_EQ(writer->completionArrayByTag(QStringLiteral("edit"), 0), QStringList{"edit"});
    EXPECT_TRUE(writer->commit());
    edit.join();
    EXPECT_TRUE(edited.load());
}

} // namespace
