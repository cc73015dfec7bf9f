/*
 * Checks when edits waiting in the shared attach list are run, by a checker on the scan queue or
 * by a folder scan. Edits write their names to a log, with a star when they run as the last of
 * their batch, so the log shows both the order and where batches end. The tests steer this by
 * suspending the queue, by cancelling a checker, or by letting one edit queue another while a
 * drain is under way.
 */
#include "QVDiskPassTestSupport.h"

#include "scan/QVCheckScanAttachOperationOperation.h"
#include "scan/QVScanChangeOperation.h"
#include "scan/QVScanFolderOperation.h"

#include <QDir>

using disktest::DiskPassFixture;
using disktest::LoggingEdit;

namespace {

class AttachQueueTest : public DiskPassFixture {
protected:
    // The producer's steps: the edit goes into the list, its checker onto
    // the scan queue.
    void enqueue(const std::shared_ptr<QVScanAttachOperation>& edit)
    {
        std::shared_ptr<QVCheckScanAttachOperationOperation> checker;
        {
            // The list is changed under its mutex, but the checker is queued after the lock is
            // released, since it may start at once on another thread and need the same list.
            std::lock_guard lock(attachList->mutex());
            attachList->operations().append(edit);
            checker = QVCheckScanAttachOperationOperation::checkScanAttachOperation(attachList);
        }
        checkers << checker;
        scanQueue->addOperation(checker);
    }
    std::shared_ptr<LoggingEdit> edit(const QString& name, std::function<void()> action = {})
    {
        return std::make_shared<LoggingEdit>(&log, name, std::move(action));
    }

    QStringList log;
    QList<std::shared_ptr<QVCheckScanAttachOperationOperation>> checkers;
};

} // namespace

TEST_F(AttachQueueTest, TwoEditsQueuedTogetherRunInTheFirstCheckerTheSecondFindsNothing)
{
    // Holds back the first checker until both edits are in the list. Otherwise it could drain "a"
    // alone and log "a*".
    scanQueue->setSuspended(true);
    enqueue(edit(QStringLiteral("a")));
    enqueue(edit(QStringLiteral("b")));
    scanQueue->setSuspended(false);
    scanQueue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log, QStringList({"a", "b*"}));
    // The second checker still has to finish normally although the first left it nothing to do.
    EXPECT_TRUE(checkers.at(1)->isFinished());
    EXPECT_EQ(attachList->count(), 0);
}

TEST_F(AttachQueueTest, ACancelledCheckerEmptiesTheListAndRunsNoMore)
{
    const struct {
        const char* name;
        bool cancelledBefore;
        QStringList ran;
    } cases[] = {{"cancelled before", true, {}}, {"cancelled by the first edit", false, {"first"}}};
    for (const auto& c : cases) {
        log.clear();
        const auto checker = QVCheckScanAttachOperationOperation::checkScanAttachOperation(attachList);
        // In the second case the checker is cancelled from inside its own drain: "first" completes
        // and is logged without a star, as two edits were behind it. The others are dropped, not
        // left for a later checker.
        queueEdit(edit(QStringLiteral("first"), [&] { checker->cancel(); }));
        queueEdit(edit(QStringLiteral("second")));
        queueEdit(edit(QStringLiteral("third")));
        if (c.cancelledBefore)
            checker->cancel();
        checker->main();
        EXPECT_EQ(log, c.ran) << c.name;
        EXPECT_EQ(attachList->count(), 0) << c.name;
    }
}

// An edit queued while a walk runs waits: a change settled inside a drain
// leaves it to its end (after its new files are inserted), where a disk pass
// of its own would have run it at once.
TEST_F(AttachQueueTest, FolderRescanInsideADrainDoesNotDrainWhileItWalks)
{
    const struct {
        const char* name;
        bool insideDrain;
        qint64 cataloguedWhenLateRuns;
        int ends;
    } cases[] = {{"change inside a drain", true, 2, 0}, {"disk pass of its own", false, 0, 1}};
    writeJpeg(QStringLiteral("a.jpg"));
    writeJpeg(QStringLiteral("b.jpg"));
    for (const auto& c : cases) {
        // Makes both photos new again. Rows kept from the first case would be counted when "late"
        // runs in the second, giving 2 instead of 0.
        db->executeUpdate(QStringLiteral("delete from ImageFile"));
        log.clear();
        scanEnds = 0;
        // Stays at -1 if "late" never runs, which matches neither expected count.
        qint64 catalogued = -1;
        const auto late = edit(QStringLiteral("late"), [&] { catalogued = rowsOf("ImageFile"); });
        const auto queueLate = edit(QStringLiteral("queue"), [&] { queueEdit(late); });
        QVariantMap dictionary = dictionaryWithoutTimedBatches();
        if (c.insideDrain) {
            // The hub's change dictionary.
            const QString folder = QDir::cleanPath(photoPath(QString()));
            dictionary.insert(QStringLiteral("ChangedFolderArray"), QVariantList{QVariant(QVariantList{folder, false})});
            dictionary.insert(QStringLiteral("SelectedFolderPathArray"), QStringList{folder});
            dictionary.insert(QStringLiteral("UpdateSelect"), true);
            queueEdit(queueLate);
            queueEdit(QVScanChangeOperation::changeOperationWithDictionary(dictionary));
            // Brings the checker that drains all three edits, so "queue" and the change run ahead
            // of "after".
            enqueue(edit(QStringLiteral("after")));
            scanQueue->waitUntilAllOperationsAreFinished();
            // "late" was queued after "after" yet runs before it: the change takes it at its own
            // end, as a separate batch, hence two stars.
            EXPECT_EQ(log, QStringList({"queue", "late*", "after*"})) << c.name;
        } else {
            queueEdit(queueLate);
            ASSERT_TRUE(runWithin(QVScanFolderOperation::scanFolderOperationWithDictionary(dictionary)));
            // Here "queue" is alone in the list and gets a star. The "late" it adds then runs as a
            // further batch, before any file is catalogued.
            EXPECT_EQ(log, QStringList({"queue*", "late*"})) << c.name;
        }
        buildQueue->waitUntilAllOperationsAreFinished();
        EXPECT_EQ(catalogued, c.cataloguedWhenLateRuns) << c.name;
        EXPECT_EQ(rowsOf("ImageFile"), 2) << c.name;
        EXPECT_EQ(scanEnds, c.ends) << c.name;
    }
}
