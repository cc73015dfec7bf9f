/*
 * Checks the order in which a queue runs its operations, how many run at once, and how suspension,
 * holds, cancellation and destruction affect waiting and running ones. Tests first bring the queue
 * into a known state, by suspending it or by blocking its workers on a Gate, then add or change
 * operations and let them go. Recorder and atomic counters carry the results back from the
 * workers. Since operations refer to locals of the test, those must stay alive until the
 * operations have finished.
 */
#include "platform/OperationQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using platform::Operation;
using platform::OperationQueue;
using Priority = platform::Operation::Priority;

namespace {

// Upper limit for Gate waits and for eventually, so that a lost operation turns into a failed
// check instead of a hang.
constexpr auto kTimeout = std::chrono::seconds(10);

// A gate that operations block on until the test opens it.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_condition.notify_all();
    }
    // Waits until opened, polling `cancelled` meanwhile; false on timeout.
    bool wait(const std::function<bool()>& cancelled = {})
    {
        std::unique_lock lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        // An empty cancelled function converts to false and is not called. A given one is called
        // with the mutex held, so it must not touch this gate.
        while (!m_open && !(cancelled && cancelled())) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // Cancelling does not notify the condition, so the wait wakes every 2 ms to ask again.
            // The loop also absorbs spurious wakeups.
            m_condition.wait_for(lock, std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
};

// The order in which operations ran, recorded from the workers.
class Recorder {
public:
    std::function<void()> record(int id)
    {
        // The closure keeps a pointer to the recorder, which therefore has to outlive every
        // operation made from it.
        return [this, id] {
            std::lock_guard lock(m_mutex);
            m_order.push_back(id);
        };
    }
    std::vector<int> order()
    {
        // Hands out a copy taken under the lock, so the caller can compare it while workers may
        // still be recording.
        std::lock_guard lock(m_mutex);
        return m_order;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_order;
};

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    // The condition is tested before the deadline, so it is asked at least once. It may run very
    // often and should be cheap and free of side effects.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Occupies the single worker of a serial queue until the gate opens; returns
// once the operation runs (null when it never started).
std::shared_ptr<Operation> occupyWorker(OperationQueue& queue, Gate& gate)
{
    // Shared with the operation because this function can give up and return before the operation
    // starts. The gate is captured by reference and has to outlive it.
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto op = queue.addOperation([&gate, started] {
        *started = true;
        gate.wait();
    });
    return eventually([&] { return started->load(); }) ? op : nullptr;
}

// Long work that polls its cancelled flag between steps.
struct WorkUntilCancelled : Operation {
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    void main() override
    {
        started = true;
        // Nobody can open this temporary gate, so the wait ends either by cancellation, giving
        // true, or by the timeout, giving false. sawCancel is thus true only if the flag was seen.
        sawCancel = Gate().wait([this] { return isCancelled(); });
    }
};

} // namespace

TEST(OperationQueue, SerialQueueRunsOneAtATimeInArrivalOrder)
{
    auto queue = OperationQueue::create(1);
    Recorder recorder;
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    for (int i = 0; i < 50; ++i)
        queue->addOperation([&, i, record = recorder.record(i)] {
            // An operation that overlapped another would get 2 here and raise maxActive above the
            // expected 1.
            const int now = ++active;
            maxActive = std::max(maxActive.load(), now);
            record();
            --active;
        });
    queue->waitUntilAllOperationsAreFinished();

    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[i] = i;
    EXPECT_EQ(recorder.order(), expected);
    EXPECT_EQ(maxActive.load(), 1);
    EXPECT_EQ(queue->operationCount(), 0);
}

TEST(OperationQueue, WaitingOperationsRunByPriorityThenArrival)
{
    // Priorities are given in arrival order, and expectedOrder lists indexes into them. For Low,
    // VeryHigh, Low, VeryHigh, Normal the two VeryHigh ones come first as 1, 3, then 4, then the
    // two Low ones as 0, 2.
    struct Case {
        const char* label;
        std::vector<Priority> priorities; // of operations 0, 1, 2, ...
        std::vector<int> expectedOrder;
    };
    const std::vector<Case> cases = {
        {"all equal: arrival order", {Priority::Normal, Priority::Normal, Priority::Normal}, {0, 1, 2}},
        {"higher first",
         {Priority::VeryLow, Priority::Low, Priority::Normal, Priority::High, Priority::VeryHigh},
         {4, 3, 2, 1, 0}},
        {"ties keep arrival order",
         {Priority::Low, Priority::VeryHigh, Priority::Low, Priority::VeryHigh, Priority::Normal},
         {1, 3, 4, 0, 2}},
        {"values between the levels", {Priority::Normal, static_cast<Priority>(5), Priority::High}, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto queue = OperationQueue::create(1);
        // Without this the first operation could start as soon as it is added, before those of
        // higher priority have arrived.
        queue->setSuspended(true);
        Recorder recorder;
        std::vector<std::shared_ptr<Operation>> ops;
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            auto op = Operation::withBlock(recorder.record(static_cast<int>(i)));
            op->setQueuePriority(c.priorities[i]);
            queue->addOperation(op);
            ops.push_back(op);
        }
        // The list of operations already shows the order they will run in.
        const auto listed = queue->operations();
        ASSERT_EQ(listed.size(), static_cast<qsizetype>(ops.size()));
        for (size_t i = 0; i < c.expectedOrder.size(); ++i)
            EXPECT_EQ(listed[static_cast<qsizetype>(i)], ops[static_cast<size_t>(c.expectedOrder[i])]);

        queue->setSuspended(false);
        queue->waitUntilAllOperationsAreFinished();
        EXPECT_EQ(recorder.order(), c.expectedOrder);
    }
}

TEST(OperationQueue, SeveralAddedAtOnceRunInTheirOrderAmongTheWaiting)
{
    auto queue = OperationQueue::create(2);
    queue->setSuspended(true);
    Recorder recorder;
    auto early = Operation::withBlock(recorder.record(0));
    queue->addOperation(early);
    QList<std::shared_ptr<Operation>> batch;
    for (int id = 1; id <= 4; ++id)
        batch.append(Operation::withBlock(recorder.record(id)));
    // Indexes are one below the ids: this raises id 3, and the next line cancels id 4 before it is
    // added.
    batch[2]->setQueuePriority(Priority::High);
    batch[3]->cancel();
    batch.append(early);   // added before: left where it is
    batch.append(nullptr); // nothing
    queue->addOperations(batch);
    EXPECT_TRUE(batch[3]->isFinished());
    // Counts early and ids 1, 2 and 3. The cancelled operation, the repeated one and the null add
    // nothing.
    EXPECT_EQ(queue->operationCount(), 4);
    // Narrowed before resuming, since with two workers the recorded order would depend on timing.
    queue->setMaxConcurrentOperationCount(1);
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    // Id 3 leads by its priority; the others are equal, so early comes first, followed by 1 and 2
    // in batch order.
    EXPECT_EQ(recorder.order(), (std::vector<int>{3, 0, 1, 2}));
}

TEST(OperationQueue, ReprioritisingWaitingOperationsReordersThem)
{
    // The worker is busy, so everything else waits while priorities change,
    // as when the browser raises the builds of the visible photos.
    auto queue = OperationQueue::create(1);
    Gate gate;
    auto blocker = occupyWorker(*queue, gate);
    ASSERT_TRUE(blocker);

    Recorder recorder;
    std::vector<std::shared_ptr<Operation>> ops;
    for (int i = 0; i < 5; ++i)
        ops.push_back(queue->addOperation(recorder.record(i)));
    // Lowering all of them equally must not disturb their arrival order, so after 3 and 1 are
    // raised the rest still run as 0, 2, 4.
    for (const auto& op : ops)
        op->setQueuePriority(Priority::VeryLow);
    ops[3]->setQueuePriority(Priority::VeryHigh);
    ops[1]->setQueuePriority(Priority::High);

    const auto listed = queue->operations();
    // The running blocker is listed too, ahead of the five waiting ones, whatever their
    // priorities.
    ASSERT_EQ(listed.size(), 6);
    EXPECT_EQ(listed[0], blocker);
    EXPECT_TRUE(listed[0]->isExecuting());
    EXPECT_EQ(listed[1], ops[3]);
    EXPECT_EQ(listed[2], ops[1]);

    gate.open();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(recorder.order(), (std::vector<int>{3, 1, 0, 2, 4}));
}

TEST(OperationQueue, SuspendedQueueStartsNothingNewUntilResumed)
{
    auto queue = OperationQueue::create(1);
    Gate gate;
    auto running = occupyWorker(*queue, gate);
    ASSERT_TRUE(running);

    // Suspending does not stop the running operation ...
    queue->setSuspended(true);
    EXPECT_TRUE(queue->isSuspended());
    std::atomic<bool> ran{false};
    auto waiting = queue->addOperation([&] { ran = true; });
    gate.open();
    // With the only worker free again, this is the moment at which a queue that was not suspended
    // would start the waiting operation.
    running->waitUntilFinished();
    EXPECT_TRUE(running->isFinished());

    // ... but nothing further starts: the waiting one stays listed.
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(waiting->isExecuting());
    EXPECT_EQ(queue->operations(), QList<std::shared_ptr<Operation>>{waiting});

    queue->setSuspended(false);
    waiting->waitUntilFinished();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(queue->operationCount(), 0);
}

TEST(OperationQueue, HoldsNestAndOutlastSuspension)
{
    auto queue = OperationQueue::create(1);
    // A hold lasts as long as its pointer is owned. The two are separate, so each has to be
    // released before the queue is free.
    std::shared_ptr<void> first = queue->hold();
    std::shared_ptr<void> second = queue->hold();
    std::atomic<bool> ran{false};
    auto waiting = queue->addOperation([&] { ran = true; });

    // Neither a resume by someone who suspended meanwhile nor the end of one
    // of two holds starts anything.
    queue->setSuspended(true);
    queue->setSuspended(false);
    first.reset();
    EXPECT_TRUE(queue->isHeld());
    EXPECT_FALSE(queue->isSuspended());
    // That nothing starts can only be observed for a limited time; 50 ms gives an idle worker
    // ample chance to pick up the operation.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ran.load());

    // A suspension outlasts the last hold; the queue starts once both ended.
    queue->setSuspended(true);
    second.reset();
    EXPECT_FALSE(queue->isHeld());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ran.load());
    queue->setSuspended(false);
    waiting->waitUntilFinished();
    EXPECT_TRUE(ran.load());

    // A hold may end after its queue.
    std::shared_ptr<void> late = queue->hold();
    // The queue goes first, so releasing the hold afterwards must cope with a queue that no longer
    // exists.
    queue.reset();
    late.reset();
}

TEST(OperationQueue, CancelAllDropsWaitingAndFlagsRunning)
{
    auto queue = OperationQueue::create(1);
    auto running = std::make_shared<WorkUntilCancelled>();
    queue->addOperation(running);
    // The operation has to be running before the cancel; if it were still waiting it would be
    // dropped and sawCancel would stay false.
    ASSERT_TRUE(eventually([&] { return running->started.load(); }));

    std::atomic<int> waitingRuns{0};
    std::vector<std::shared_ptr<Operation>> waiting;
    for (int i = 0; i < 5; ++i)
        waiting.push_back(queue->addOperation([&] { ++waitingRuns; }));

    queue->cancelAllOperations();
    // Waiting operations leave the queue at once, finished and cancelled.
    for (const auto& op : waiting) {
        EXPECT_TRUE(op->isCancelled());
        EXPECT_TRUE(op->isFinished());
        op->waitUntilFinished(); // returns for a dropped operation
    }
    // Cancelling only sets the flag of the running operation, so the queue is empty once main has
    // noticed it and returned.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(running->sawCancel.load());
    EXPECT_TRUE(running->isFinished());
    EXPECT_EQ(waitingRuns.load(), 0);

    // The queue keeps working afterwards; a cancelled operation added later
    // finishes without running.
    std::atomic<bool> later{false};
    queue->addOperation([&] { later = true; })->waitUntilFinished();
    EXPECT_TRUE(later.load());
    auto cancelled = Operation::withBlock([&] { ++waitingRuns; });
    cancelled->cancel();
    queue->addOperation(cancelled);
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_EQ(waitingRuns.load(), 0);
}

TEST(OperationQueue, CancellingOneWaitingOperationDropsOnlyIt)
{
    auto queue = OperationQueue::create(1);
    queue->setSuspended(true);
    Recorder recorder;
    std::vector<std::shared_ptr<Operation>> ops;
    for (int i = 0; i < 3; ++i)
        ops.push_back(queue->addOperation(recorder.record(i)));
    // Cancelled through the operation, not the queue, and yet it has to vanish from the queue's
    // list at once, even while suspended.
    ops[1]->cancel();
    EXPECT_EQ(queue->operations(), (QList<std::shared_ptr<Operation>>{ops[0], ops[2]}));
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(recorder.order(), (std::vector<int>{0, 2}));
}

TEST(OperationQueue, WideQueueRunsAtMostItsWidthAtOnce)
{
    constexpr int kWidth = 3;
    auto queue = OperationQueue::create(kWidth);
    EXPECT_EQ(queue->maxConcurrentOperationCount(), kWidth);
    Gate gate;
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    std::atomic<int> finished{0};
    // Nine operations for three workers: the first three block on the gate and six are left
    // waiting.
    for (int i = 0; i < 3 * kWidth; ++i)
        queue->addOperation([&] {
            const int now = ++active;
            maxActive = std::max(maxActive.load(), now);
            gate.wait();
            --active;
            ++finished;
        });

    ASSERT_TRUE(eventually([&] { return active.load() == kWidth; }));
    const auto listed = queue->operations();
    // Running and waiting operations share one list, so exactly three of the nine must report that
    // they are executing.
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const auto& op) { return op->isExecuting(); }), kWidth);
    EXPECT_EQ(listed.size(), 3 * kWidth);

    gate.open();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(finished.load(), 3 * kWidth);
    EXPECT_EQ(maxActive.load(), kWidth);
}

TEST(OperationQueue, WideningAQueueStartsMoreAtOnce)
{
    auto queue = OperationQueue::create(1);
    Gate gate;
    std::atomic<int> active{0};
    for (int i = 0; i < 4; ++i)
        queue->addOperation([&] {
            ++active;
            gate.wait();
        });
    ASSERT_TRUE(eventually([&] { return active.load() == 1; }));
    // The gate is still closed, so no operation can finish. The other three can start only because
    // the new width takes effect on operations already waiting.
    queue->setMaxConcurrentOperationCount(4);
    EXPECT_TRUE(eventually([&] { return active.load() == 4; }));
    gate.open();
    queue->waitUntilAllOperationsAreFinished();
}

TEST(OperationQueue, OperationSubclassRunsMainOnAWorkerThread)
{
    struct Probe : Operation {
        // Written on the worker without a lock. The test reads it only after waitUntilFinished has
        // returned, which orders the two accesses.
        std::thread::id ranOn;
        void main() override { ranOn = std::this_thread::get_id(); }
    };
    auto queue = OperationQueue::create(2);
    auto probe = std::make_shared<Probe>();
    EXPECT_FALSE(probe->isFinished());
    queue->addOperation(probe);
    queue->addOperation(probe); // a second add is ignored
    probe->waitUntilFinished();
    EXPECT_TRUE(probe->isFinished());
    EXPECT_FALSE(probe->isExecuting());
    EXPECT_NE(probe->ranOn, std::this_thread::get_id());
    queue->waitUntilAllOperationsAreFinished();
}

TEST(OperationQueue, DestroyingAQueueCancelsWaitsAndJoins)
{
    auto queue = OperationQueue::create(1);
    auto running = std::make_shared<WorkUntilCancelled>();
    queue->addOperation(running);
    std::atomic<bool> waitingRan{false};
    auto waiting = queue->addOperation([&] { waitingRan = true; });
    // Makes sure that destruction meets one running and one waiting operation, the two cases
    // checked below.
    ASSERT_TRUE(eventually([&] { return running->started.load(); }));

    // The checks that follow do not wait, so all of this has to be complete when the reset
    // returns: the flag seen, main returned and the waiting operation dropped.
    queue.reset();
    EXPECT_TRUE(running->sawCancel.load());
    EXPECT_TRUE(running->isFinished());
    EXPECT_TRUE(waiting->isCancelled());
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_FALSE(waitingRan.load());
}

TEST(OperationQueue, QueueWhoseLastOwnerIsItsOwnOperationEndsCleanly)
{
    auto queue = OperationQueue::create(1);
    std::weak_ptr<OperationQueue> weak = queue;
    std::atomic<bool> dropped{false};
    std::atomic<bool> done{false};
    // Once the test drops its reference the operation holds the only one;
    // releasing the operation on the worker destroys the queue there.
    queue->addOperation([keep = queue, &dropped, &done] {
        // Keeps the operation alive until the test has given up its own reference. Otherwise the
        // test's reset might be the last one and destroy the queue on the test's thread.
        eventually([&] { return dropped.load(); });
        done = true;
    });
    queue.reset();
    dropped = true;
    // The queue is destroyed on one of its own workers, and a thread cannot join itself, so this
    // end needs a different path from the previous test.
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
    EXPECT_TRUE(done.load());
}

TEST(OperationQueue, GlobalQueuesAreConcurrentAndDistinct)
{
    // hardware_concurrency may return 0 when the number is unknown; the expected width is then 1.
    const int hardware = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    auto background = OperationQueue::globalBackground();
    auto standard = OperationQueue::globalDefault();
    EXPECT_EQ(background, OperationQueue::globalBackground());
    EXPECT_NE(background, standard);
    EXPECT_EQ(background->maxConcurrentOperationCount(), hardware);
    EXPECT_EQ(standard->maxConcurrentOperationCount(), hardware);

    std::atomic<int> ran{0};
    auto a = background->addOperation([&] { ++ran; });
    auto b = standard->addOperation([&] { ++ran; });
    // Waits for the two operations and not for the queues, which are shared and could hold work
    // from elsewhere.
    a->waitUntilFinished();
    b->waitUntilFinished();
    EXPECT_EQ(ran.load(), 2);
}
