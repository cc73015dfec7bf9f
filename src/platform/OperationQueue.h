#pragma once

#include <QList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class OperationQueue;
struct OperationQueueState;

// One unit of background work. Subclasses override main(); long work polls
// isCancelled() between its steps and returns early when it is set.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    // Other values in between are allowed; larger runs earlier.
    enum class Priority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    Operation();
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // A plain operation that runs `fn`.
    static std::shared_ptr<Operation> withBlock(std::function<void()> fn);

    virtual void main() {}

    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    // Raises the cancelled flag (any thread, any time). An operation still
    // waiting in its queue is dropped from it at once without running main().
    void cancel();
    bool isExecuting() const { return m_executing.load(std::memory_order_acquire); }
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }

    // The priority may change while the operation waits in its queue: the
    // queue then re-orders its waiting list.
    Priority queuePriority() const { return m_priority.load(std::memory_order_acquire); }
    void setQueuePriority(Priority priority);

    // Blocks the calling thread until the operation has finished (or was
    // dropped from its queue after being cancelled while waiting). Never
    // returns for an operation that is not in a queue.
    void waitUntilFinished();

private:
    friend class OperationQueue;
    friend struct OperationQueueState;
    void markFinished();
    std::shared_ptr<OperationQueueState> queueState();

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<Priority> m_priority{Priority::Normal};
    // The queue the operation was added to; both written once under m_doneMutex.
    bool m_enqueued = false;
    std::weak_ptr<OperationQueueState> m_queue;
    std::mutex m_doneMutex;
    std::condition_variable m_doneCondition;
};

// A queue of operations run by its own std::thread workers, at most
// maxConcurrentOperationCount at a time. Waiting operations are taken
// highest priority first and in arrival order among equal priorities.
// All members may be called from any thread. Destroying the queue cancels
// every operation, waits for the running ones and joins the workers.
class OperationQueue {
public:
    // A count of 0 or less means one worker per hardware thread.
    static std::shared_ptr<OperationQueue> create(int maxConcurrentOperationCount = 1);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // The process-wide concurrent queues ("global queues"), one worker per
    // hardware thread each.
    static std::shared_ptr<OperationQueue> globalBackground();
    static std::shared_ptr<OperationQueue> globalDefault();

    // An operation is added once; adding it again, or adding a finished
    // one, does nothing. A cancelled one is finished at once without running.
    void addOperation(const std::shared_ptr<Operation>& operation);
    std::shared_ptr<Operation> addOperation(std::function<void()> fn);
    // Adds several at once, in their order, waking the workers once.
    void addOperations(const QList<std::shared_ptr<Operation>>& operations);

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    // A suspended queue starts no further operations; running ones go on.
    // isSuspended() tells what setSuspended() last set (holds aside), so
    // that a caller may put back what it found.
    bool isSuspended() const;
    void setSuspended(bool suspended);
    // A hold on the queue: it starts no further operation while any hold
    // lives, whatever setSuspended() says. Holds nest: each one ends when
    // the last copy of its handle goes (on any thread, also after the
    // queue), and the queue starts again once the last hold has ended and
    // it is not suspended.
    [[nodiscard]] std::shared_ptr<void> hold();
    bool isHeld() const;

    // Cancels every operation of the queue, waiting or running. Cancelled
    // waiting operations are dropped without running their main().
    void cancelAllOperations();
    // Blocks until no operation waits or runs. A suspended queue with
    // waiting operations would block for good: resume it first. Must not be
    // called from an operation of this queue.
    void waitUntilAllOperationsAreFinished();

    // Running operations (in the order they started), then waiting ones in
    // the order they would run.
    QList<std::shared_ptr<Operation>> operations() const;
    // The first `limit` waiting operations, in the order they would run
    // (what operations() lists after the running ones, without copying
    // the whole list).
    QList<std::shared_ptr<Operation>> waitingOperations(int limit) const;
    int operationCount() const;

private:
    explicit OperationQueue(int maxConcurrent);
    // Marks `operation` as added to this queue; false when it was added before.
    bool enqueue(const std::shared_ptr<Operation>& operation) const;

    // Shared with the workers, so that a queue whose last owner goes away
    // inside one of its own operations still ends cleanly.
    std::shared_ptr<OperationQueueState> d;
};

} // namespace platform
