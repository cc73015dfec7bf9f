/*
 * Runs operations on a queue's own threads, by priority and then in order of adding, up to a
 * concurrency limit. The queue object is a thin handle: the waiting list, the running list and the
 * threads live in a shared state that each worker also keeps alive. An operation is first claimed
 * by enqueue(), then placed by add(), moved from waiting to running by a worker, and marked
 * finished when main() returns or when it is dropped unstarted. Methods ending in Locked need the
 * state's mutex held by the caller.
 */
#include "platform/OperationQueue.h"

#include <QtGlobal>

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

namespace platform {

namespace {

class BlockOperation final : public Operation {
public:
    explicit BlockOperation(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void main() override
    {
        if (m_fn)
            m_fn();
    }

private:
    std::function<void()> m_fn;
};

// Zero or less asks for one thread per hardware thread; hardware_concurrency() may answer 0 when
// it does not know, hence the minimum of 1.
int widthFor(int count)
{
    if (count > 0)
        return count;
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace

// Everything the workers share with the queue. Lock order: the state's
// mutex before an operation's m_doneMutex, never the other way round.
struct OperationQueueState : std::enable_shared_from_this<OperationQueueState> {
    struct Entry {
        int priority; // snapshot of the operation's priority, refreshed by sortLocked()
        quint64 sequence;
        std::shared_ptr<Operation> operation;
    };

    std::mutex mutex;
    std::condition_variable wake; // workers: something may be startable
    std::condition_variable idle; // waiters: an operation left the queue
    std::deque<Entry> waiting;    // in run order unless `dirty`
    bool dirty = false;           // a waiting operation's priority changed
    std::vector<std::shared_ptr<Operation>> running;
    std::vector<std::thread> workers;
    int maxConcurrent = 1;
    bool suspended = false;
    // A count apart from `suspended`, so that ending a hold cannot resume a queue that was
    // suspended explicitly.
    int holds = 0;
    bool stopping = false;
    quint64 nextSequence = 0;

    // Priority 4 with sequence 7 runs before priority 0 with sequence 3; at equal priority the
    // lower sequence runs first. Sequences are unique, so no two entries tie and std::sort needs
    // no stability.
    static bool runsBefore(const Entry& a, const Entry& b)
    {
        return a.priority != b.priority ? a.priority > b.priority : a.sequence < b.sequence;
    }

    // Priority changes only set the flag, so many changes cost one sort. Call this before relying
    // on the order of `waiting`.
    void sortLocked()
    {
        if (!dirty)
            return;
        for (Entry& e : waiting)
            e.priority = static_cast<int>(e.operation->queuePriority());
        std::sort(waiting.begin(), waiting.end(), runsBefore);
        dirty = false;
    }

    // Compares with the operations running now, so after the limit is lowered nothing starts until
    // enough of them have ended.
    bool canStartLocked() const
    {
        return !suspended && holds == 0 && !waiting.empty() && static_cast<int>(running.size()) < maxConcurrent;
    }

    // Creates threads only as work calls for them: with a limit of 4, one operation running and
    // one waiting, two threads are wanted. Threads are not taken away when the limit falls; the
    // surplus ones sleep on `wake`.
    void startWorkersLocked()
    {
        const size_t wanted = std::min(static_cast<size_t>(maxConcurrent), running.size() + waiting.size());
        while (workers.size() < wanted)
            workers.emplace_back(&OperationQueueState::workerLoop, shared_from_this());
    }

    // Drops every waiting operation (marking it cancelled and finished) and
    // hands them back so that they are released outside the lock.
    std::vector<std::shared_ptr<Operation>> dropAllWaitingLocked()
    {
        std::vector<std::shared_ptr<Operation>> dropped;
        dropped.reserve(waiting.size());
        for (Entry& e : waiting) {
            e.operation->m_cancelled.store(true, std::memory_order_release);
            e.operation->markFinished();
            dropped.push_back(std::move(e.operation));
        }
        waiting.clear();
        idle.notify_all();
        return dropped;
    }

    void add(const std::shared_ptr<Operation>* ops, size_t count)
    {
        std::unique_lock lock(mutex);
        size_t added = 0;
        for (size_t i = 0; i < count; ++i) {
            const std::shared_ptr<Operation>& op = ops[i];
            // Checked under the queue's lock: a concurrent cancel() either is
            // seen here or finds the operation in the waiting list.
            if (stopping || op->isCancelled()) {
                // Finished without running, so that a thread in waitUntilFinished() is released.
                op->markFinished();
                continue;
            }
            Entry entry{static_cast<int>(op->queuePriority()), nextSequence++, op};
            // While `dirty` is set the list may be out of order and a binary search would be
            // invalid, so the entry goes to the end and the next sortLocked() places it.
            if (dirty)
                waiting.push_back(std::move(entry));
            else
                waiting.insert(std::upper_bound(waiting.begin(), waiting.end(), entry, runsBefore), std::move(entry));
            ++added;
        }
        if (added == 0)
            return;
        startWorkersLocked();
        if (added == 1)
            wake.notify_one();
        else
            wake.notify_all();
    }

    void dropWaiting(const Operation* op)
    {
        // Declared outside the locked block so that a last reference is released after the mutex,
        // as the operation's destructor may call back into the queue.
        std::shared_ptr<Operation> dropped;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(waiting.begin(), waiting.end(),
                                   [op](const Entry& e) { return e.operation.get() == op; });
            // Already started, finished or not yet added: a running operation is left to notice
            // its cancelled flag itself.
            if (it == waiting.end())
                return;
            dropped = std::move(it->operation);
            waiting.erase(it);
            dropped->markFinished();
            idle.notify_all();
        }
    }

    // The operation stores its new priority before calling this. A sort that ran in between and
    // read the old value is therefore followed by another. No wake is needed, since a new order
    // makes nothing more startable.
    void priorityChanged()
    {
        std::lock_guard lock(mutex);
        dirty = true;
    }

    // Takes the shared pointer by value, so the state stays valid for this thread even after the
    // queue is gone.
    static void workerLoop(std::shared_ptr<OperationQueueState> s)
    {
        std::unique_lock lock(s->mutex);
        for (;;) {
            s->wake.wait(lock, [&] { return s->stopping || s->canStartLocked(); });
            if (s->stopping)
                return;
            s->sortLocked();
            std::shared_ptr<Operation> op = std::move(s->waiting.front().operation);
            s->waiting.pop_front();
            // Moved from waiting to running under one lock, so waitUntilAllOperationsAreFinished()
            // cannot see both lists empty in between.
            s->running.push_back(op);
            op->m_executing.store(true, std::memory_order_release);
            lock.unlock();

            try {
                op->main();
            } catch (...) {
                // Background work fails silently.
            }

            lock.lock();
            s->running.erase(std::find(s->running.begin(), s->running.end(), op));
            op->markFinished();
            s->idle.notify_all();
            // The last reference may run arbitrary destructors (even the
            // queue's own): never release it under the lock.
            lock.unlock();
            op.reset();
            lock.lock();
        }
    }

    // Marks running operations cancelled, drops the waiting ones and then waits for the threads.
    // The joins happen outside the lock because a worker needs the mutex to record the end of its
    // operation and to see `stopping`.
    void shutDown()
    {
        std::vector<std::thread> joining;
        std::vector<std::shared_ptr<Operation>> dropped;
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (const auto& op : running)
                op->m_cancelled.store(true, std::memory_order_release);
            dropped = dropAllWaitingLocked();
            joining.swap(workers);
        }
        wake.notify_all();
        for (std::thread& t : joining) {
            // The queue may die inside one of its own operations: that worker
            // ends by itself once the operation returns.
            if (t.get_id() == std::this_thread::get_id())
                t.detach();
            else
                t.join();
        }
    }
};

// Operation

Operation::Operation() = default;
Operation::~Operation() = default;

std::shared_ptr<Operation> Operation::withBlock(std::function<void()> fn)
{
    return std::make_shared<BlockOperation>(std::move(fn));
}

// Gives up m_doneMutex before the caller goes on to take the state's mutex, which keeps the lock
// order. Null before the operation is enqueued and once the state is gone.
std::shared_ptr<OperationQueueState> Operation::queueState()
{
    std::lock_guard lock(m_doneMutex);
    return m_queue.lock();
}

void Operation::cancel()
{
    // The flag is set before the queue is looked up. If add() has not placed the operation yet, it
    // sees the flag there; if it has, dropWaiting() finds the entry.
    m_cancelled.store(true, std::memory_order_release);
    if (auto queue = queueState())
        queue->dropWaiting(this);
}

void Operation::setQueuePriority(Priority priority)
{
    m_priority.store(priority, std::memory_order_release);
    if (auto queue = queueState())
        queue->priorityChanged();
}

void Operation::waitUntilFinished()
{
    std::unique_lock lock(m_doneMutex);
    m_doneCondition.wait(lock, [this] { return isFinished(); });
}

void Operation::markFinished()
{
    {
        // Changing the flags under the mutex keeps a waiter from missing the notification between
        // testing isFinished() and going to sleep.
        std::lock_guard lock(m_doneMutex);
        m_executing.store(false, std::memory_order_release);
        m_finished.store(true, std::memory_order_release);
    }
    m_doneCondition.notify_all();
}

// OperationQueue

OperationQueue::OperationQueue(int maxConcurrent) : d(std::make_shared<OperationQueueState>())
{
    d->maxConcurrent = widthFor(maxConcurrent);
}

// Blocks until the running operations have returned, except one that is itself destroying the
// queue.
OperationQueue::~OperationQueue()
{
    d->shutDown();
}

std::shared_ptr<OperationQueue> OperationQueue::create(int maxConcurrentOperationCount)
{
    return std::shared_ptr<OperationQueue>(new OperationQueue(maxConcurrentOperationCount));
}

std::shared_ptr<OperationQueue> OperationQueue::globalBackground()
{
    // Separate from the default queue, with its own threads and limit, so long work here takes no
    // slots there.
    static const std::shared_ptr<OperationQueue> queue = create(0);
    return queue;
}

std::shared_ptr<OperationQueue> OperationQueue::globalDefault()
{
    static const std::shared_ptr<OperationQueue> queue = create(0);
    return queue;
}

// Claims the operation for this queue; a later attempt, also by another queue, gets false. m_queue
// is set before add() runs, so a cancel() or priority change in between already reaches the queue.
bool OperationQueue::enqueue(const std::shared_ptr<Operation>& operation) const
{
    if (!operation)
        return false;
    std::lock_guard lock(operation->m_doneMutex);
    if (operation->m_enqueued)
        return false;
    operation->m_enqueued = true;
    operation->m_queue = d;
    return true;
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation)
{
    if (enqueue(operation))
        d->add(&operation, 1);
}

// Adds the batch under a single lock, so workers see it whole and start with its highest priority.
// Null entries, repeats and operations already enqueued are skipped.
void OperationQueue::addOperations(const QList<std::shared_ptr<Operation>>& operations)
{
    std::vector<std::shared_ptr<Operation>> added;
    added.reserve(size_t(operations.size()));
    for (const std::shared_ptr<Operation>& operation : operations)
        if (enqueue(operation))
            added.push_back(operation);
    if (!added.empty())
        d->add(added.data(), added.size());
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> fn)
{
    auto operation = Operation::withBlock(std::move(fn));
    addOperation(operation);
    return operation;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(d->mutex);
    return d->maxConcurrent;
}

// Raising the limit may need more threads for what is already waiting; lowering it lets running
// operations go on.
void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::lock_guard lock(d->mutex);
    d->maxConcurrent = widthFor(count);
    if (!d->stopping)
        d->startWorkersLocked();
    d->wake.notify_all();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(d->mutex);
    return d->suspended;
}

void OperationQueue::setSuspended(bool suspended)
{
    std::lock_guard lock(d->mutex);
    d->suspended = suspended;
    d->wake.notify_all();
}

std::shared_ptr<void> OperationQueue::hold()
{
    // Ends the hold; the queue may have gone first.
    struct Hold {
        // Weak, so a hold that outlives the queue does not keep the state in memory.
        explicit Hold(std::weak_ptr<OperationQueueState> held) : state(std::move(held)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold()
        {
            const std::shared_ptr<OperationQueueState> s = state.lock();
            if (!s)
                return;
            std::lock_guard lock(s->mutex);
            --s->holds;
            s->wake.notify_all();
        }
        const std::weak_ptr<OperationQueueState> state;
    };
    {
        std::lock_guard lock(d->mutex);
        // Holds add up: with two of them, releasing one leaves the count at 1 and canStartLocked()
        // still false.
        ++d->holds;
    }
    return std::make_shared<Hold>(d);
}

bool OperationQueue::isHeld() const
{
    std::lock_guard lock(d->mutex);
    return d->holds > 0;
}

void OperationQueue::cancelAllOperations()
{
    // Outlives the locked block, so the dropped operations are destroyed after the mutex is
    // released.
    std::vector<std::shared_ptr<Operation>> dropped;
    {
        std::lock_guard lock(d->mutex);
        for (const auto& op : d->running)
            op->m_cancelled.store(true, std::memory_order_release);
        dropped = d->dropAllWaitingLocked();
    }
}

// Must not be called from an operation of this same queue, which would wait for its own end. While
// the queue is suspended or held, waiting operations keep this blocked too.
void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(d->mutex);
    d->idle.wait(lock, [this] { return d->waiting.empty() && d->running.empty(); });
}

// Running operations come first, then the waiting ones in the order they would start.
QList<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(d->mutex);
    d->sortLocked();
    QList<std::shared_ptr<Operation>> list;
    list.reserve(static_cast<qsizetype>(d->running.size() + d->waiting.size()));
    for (const auto& op : d->running)
        list.append(op);
    for (const auto& e : d->waiting)
        list.append(e.operation);
    return list;
}

QList<std::shared_ptr<Operation>> OperationQueue::waitingOperations(int limit) const
{
    std::lock_guard lock(d->mutex);
    d->sortLocked();
    QList<std::shared_ptr<Operation>> list;
    // A negative limit counts as 0, and a limit of 5 with three waiting gives three.
    const size_t count = std::min(d->waiting.size(), static_cast<size_t>(std::max(limit, 0)));
    list.reserve(static_cast<qsizetype>(count));
    for (size_t i = 0; i < count; ++i)
        list.append(d->waiting[i].operation);
    return list;
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(d->mutex);
    return static_cast<int>(d->running.size() + d->waiting.size());
}

} // namespace platform
