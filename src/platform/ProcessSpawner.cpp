/*
 * Passes every start function to one detached thread and blocks the caller until its result is
 * there. spawn() queues a packaged task under the mutex and wakes run(), which takes the tasks in
 * order, one at a time.
 */
#include "platform/ProcessSpawner.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace platform {

namespace {

class SpawnThread {
public:
    static SpawnThread& shared()
    {
        static SpawnThread* thread = new SpawnThread; // lives until the program ends
        return *thread;
    }

    // Must not be called from within `start`: the only thread that could run the inner task would
    // be waiting for it. An exception from `start` is rethrown here by get().
    pid_t spawn(const std::function<pid_t()>& start)
    {
        std::packaged_task<pid_t()> task(start);
        std::future<pid_t> pid = task.get_future();
        {
            const std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
        return pid.get();
    }

private:
    SpawnThread()
    {
        std::thread([this] { run(); }).detach();
    }

    [[noreturn]] void run()
    {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_tasks.empty(); });
            std::packaged_task<pid_t()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Unlocked before the task runs, so other callers can queue theirs meanwhile.
            lock.unlock();
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<pid_t()>> m_tasks;
};

} // namespace

pid_t ProcessSpawner::spawn(const std::function<pid_t()>& start)
{
    return SpawnThread::shared().spawn(start);
}

} // namespace platform
