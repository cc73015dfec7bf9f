#pragma once

#include <QList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class OperationQueue;

// One unit of background work. Subclasses override main(); long work polls
// isCancelled() between its steps and returns early when it is set.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    enum class Priority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    Operation();
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // A plain operation that runs `fn`.
    static std::shared_ptr<Operation> withBlock(std::function<void()> fn);

    virtual void main() {}

    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    void cancel();
    bool isExecuting() const { return m_executing.load(std::memory_order_acquire); }
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }

    // The priority may change while the operation waits in its queue: the
    // queue then re-orders its waiting list.
    Priority queuePriority() const { return m_priority.load(std::memory_order_acquire); }
    void setQueuePriority(Priority priority);

    // Blocks the calling thread until the operation has finished (or was
    // dropped from its queue after being cancelled while waiting).
    void waitUntilFinished();

private:
    friend class OperationQueue;
    void markFinished();

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<Priority> m_priority{Priority::Normal};
    std::weak_ptr<OperationQueue> m_queue;
    quint64 m_sequence = 0; // arrival order inside its queue, guarded by the queue's lock
    std::mutex m_doneMutex;
    std::condition_variable m_doneCondition;
};

// A queue of operations run by its own std::thread workers, at most
// maxConcurrentOperationCount at a time. Waiting operations are taken
// highest priority first and in arrival order among equal priorities.
class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    static std::shared_ptr<OperationQueue> create(int maxConcurrentOperationCount = 1);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // The process-wide concurrent queues ("global queues").
    static std::shared_ptr<OperationQueue> globalBackground();
    static std::shared_ptr<OperationQueue> globalDefault();

    void addOperation(const std::shared_ptr<Operation>& operation);
    void addOperation(std::function<void()> fn);

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    // A suspended queue starts no further operations; running ones go on.
    bool isSuspended() const;
    void setSuspended(bool suspended);

    // Cancels every operation of the queue, waiting or running. Cancelled
    // waiting operations are dropped without running their main().
    void cancelAllOperations();
    // Blocks until no operation waits or runs. A suspended queue with
    // waiting operations would block for good: resume it first.
    void waitUntilAllOperationsAreFinished();

    // Waiting and running operations, in the order they would run.
    QList<std::shared_ptr<Operation>> operations() const;
    int operationCount() const;

private:
    explicit OperationQueue(int maxConcurrent);
    friend class Operation;
    void priorityChanged();
    void startWorkersLocked();
    void workerLoop();
    std::shared_ptr<Operation> takeNextLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<std::shared_ptr<Operation>> m_waiting;
    std::vector<std::shared_ptr<Operation>> m_running;
    std::vector<std::thread> m_workers;
    int m_maxConcurrent = 1;
    int m_idleWorkers = 0;
    bool m_suspended = false;
    bool m_stopping = false;
    quint64 m_nextSequence = 0;
};

} // namespace platform
