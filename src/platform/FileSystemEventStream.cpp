/*
 * Runs one reader thread per stream that turns inotify data into batches of events and posts them
 * to the main thread. Callers change the wanted state under a mutex and write to an eventfd; the
 * thread wakes, takes that state over, updates its watch tree, reads events and publishes its
 * progress under the same mutex. Two counters tie the sides together: `serial` tells which start
 * or stop the thread has taken up, and `generation` makes deliveries from before a stop void.
 * Posted calls hold the shared state weakly, so they may outlive the stream.
 */
#include "platform/FileSystemEventStream.h"

#include "platform/FileSystemEventStreamBatch.h"
#include "platform/FileSystemEventStreamWatchTree.h"
#include "platform/Guarded.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Per turn of the reader thread: reads of the inotify descriptor, then
// folders added to the watches, so that neither starves the other.
constexpr int kReadsPerTurn = 16;
constexpr int kFoldersPerTurn = 64;
constexpr size_t kReadBufferSize = 64 * 1024;

Guarded<std::function<int(const QString&)>> g_watchFailure;

// Empty entries are dropped and relative paths made absolute; "/a/b/../c/" becomes "/a/c". Links
// are not resolved, and order and duplicates stay.
QStringList cleanRoots(const QStringList& paths)
{
    QStringList roots;
    for (const QString& path : paths)
        if (!path.isEmpty())
            roots.append(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    return roots;
}

} // namespace

// Shared by the stream object and its reader thread. `options` and the descriptors are set before
// the thread starts and stay unchanged while it runs, so they are read without the lock; the plain
// members below `mutex` need it.
struct FileSystemEventStream::Private {
    FileSystemEventStreamOptions options;
    int inotifyFd = -1;
    int wakeFd = -1;
    std::thread thread;

    std::atomic<quint64> generation{0}; // raised by every stop
    std::atomic<bool> destroyed{false};
    std::atomic<quint64> latestEventId{0};

    mutable std::mutex mutex;
    Handler handler;
    std::function<void()> limitHandler;
    std::function<void(const QStringList&)> unwatchedHandler;
    QStringList paths;       // as given
    QStringList roots;       // cleaned
    quint64 serial = 0;      // of the latest start or stop
    bool exit = false;
    bool readingSuspended = false;
    QStringList rewatchFolders; // to be watched anew
    // What the reader thread last published.
    quint64 appliedSerial = 0;
    bool workPending = false;
    int watchCount = 0;
    bool limitReached = false;
    QStringList unwatched;

    // The caller holds `mutex`. A list of nothing but empty paths counts as a stop. Only a stop
    // raises `generation`, so moving to other roots does not discard events already collected.
    void startLocked(const QStringList& newPaths)
    {
        roots = cleanRoots(newPaths);
        paths = roots.isEmpty() ? QStringList() : newPaths;
        if (roots.isEmpty())
            generation.fetch_add(1);
        ++serial;
    }

    // The eventfd adds up writes until it is read, so several calls may cause a single turn. The
    // state has to be changed before this call, or the thread could wake and miss it.
    void wake() const
    {
        if (wakeFd < 0)
            return;
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    bool isOwnChange(const QString& path) const
    {
        return options.ownChanges ? options.ownChanges->isOwnChange(path)
                                  : OwnChangeRegistry::isToolTemporaryFile(path);
    }

    // `fn` runs without the lock. The callers copy the handler under the lock and call it after
    // releasing it, because a handler that called start() or paths() would otherwise deadlock on
    // the mutex.
    static void postToMain(const std::shared_ptr<Private>& self, std::function<void(Private&)> fn)
    {
        performOnMainThreadInDefaultMode([weak = std::weak_ptr<Private>(self), fn = std::move(fn)] {
            if (const std::shared_ptr<Private> p = weak.lock(); p && !p->destroyed.load())
                fn(*p);
        });
    }

    void run(const std::shared_ptr<Private>& self);
};

// The thread's body. The batch, the tree and the other locals belong to this thread alone and need
// no lock; what others may see is copied out at the end of a turn.
void FileSystemEventStream::Private::run(const std::shared_ptr<Private>& self)
{
    FileSystemEventStreamBatch batch;
    Clock::time_point deadline;
    quint64 appliedGeneration = generation.load();
    quint64 applied = 0;
    quint64 lastEventId = 0;
    bool limitAnnounced = false;
    QStringList unwatchedAnnounced;
    // The tree's left-out folders, listed again only when they changed.
    QStringList leftOut;
    quint64 leftOutVersion = 0;

    FileSystemEventStreamWatchTree::Sink sink;
    sink.report = [&](const QString& path, quint32 flags) {
        // An event that asks for a rescan speaks for everything below its path, so it passes even
        // where the path itself is an own change.
        if (!(flags & MustScanSubDirs) && isOwnChange(path))
            return;
        // The deadline is set when add() answers true, not at each change. The latency counts from
        // a delivery's first change: at 1000 ms, changes at 0 and 900 ms go out together at about
        // 1000.
        if (batch.add(path, flags, QDateTime::currentMSecsSinceEpoch()))
            deadline = Clock::now() + std::chrono::milliseconds(options.latencyMs);
    };
    sink.reportMove = [&](const QString& from, const QString& to, quint32 flags) {
        // The new path alone decides; a move away from an own path to another one is still
        // reported.
        if (isOwnChange(to))
            return;
        if (batch.add(to, flags, QDateTime::currentMSecsSinceEpoch(), from))
            deadline = Clock::now() + std::chrono::milliseconds(options.latencyMs);
    };
    sink.watchLimitReached = [&] {
        if (std::exchange(limitAnnounced, true))
            return;
        postToMain(self, [](Private& p) {
            std::function<void()> handler;
            {
                std::lock_guard lock(p.mutex);
                handler = p.limitHandler;
            }
            if (handler)
                handler();
        });
    };
    FileSystemEventStreamWatchTree tree(inotifyFd, options.maxWatches, sink);

    // Aligned because the kernel's records are read in place, and one per thread so that the
    // readers of several streams do not share it.
    alignas(inotify_event) static thread_local char buffer[kReadBufferSize];
    for (;;) {
        bool suspended;
        {
            std::lock_guard lock(mutex);
            // Needed before poll: while suspended, inotify must not be polled for, since its
            // unread events would end each wait at once and spin the loop.
            suspended = readingSuspended;
        }
        // Without work or a batch, wait until woken. The time left is rounded up, so 0.4 ms waits
        // 1 ms instead of spinning at 0, and a deadline already past gives 0.
        int timeoutMs = -1;
        if (tree.hasPendingWork())
            timeoutMs = 0;
        else if (!batch.isEmpty())
            timeoutMs = static_cast<int>(std::max<qint64>(
                0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inotifyFd, static_cast<short>(suspended ? 0 : POLLIN), 0}};
        ::poll(fds, 2, timeoutMs);
        if (fds[0].revents & POLLIN) {
            quint64 count = 0;
            // Reading sets the counter back to zero; otherwise the next poll would return
            // immediately.
            [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
        }

        QStringList roots;
        bool rootsChanged = false;
        QStringList rewatched;
        {
            std::lock_guard lock(mutex);
            if (exit)
                break;
            // Several starts between two turns collapse into the latest: if `applied` is 3 and
            // `serial` 6, only the sixth list is used.
            if (serial != applied) {
                roots = this->roots;
                applied = serial;
                rootsChanged = true;
            }
            // Read again, as it may have changed during the wait.
            suspended = readingSuspended;
            rewatched = std::exchange(rewatchFolders, {});
        }
        // A stop raises `generation` under the same lock as `serial`, so a turn that took the stop
        // above sees it here and empties the batch before new events are read.
        if (const quint64 current = generation.load(); current != appliedGeneration) {
            // Stopped since: what was collected is not delivered.
            batch.clear();
            appliedGeneration = current;
        }
        if (rootsChanged)
            tree.setRoots(roots);
        for (const QString& folder : std::as_const(rewatched))
            tree.rewatch(folder);
        // The descriptor does not block, so an empty queue answers with an error and ends the
        // loop. A turn reads at most 16 times 64 KiB, which is 1 MiB.
        for (int i = 0; i < kReadsPerTurn && !suspended; ++i) {
            const ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            tree.handleEvents(buffer, length);
        }
        tree.work(kFoldersPerTurn);

        if (!batch.isEmpty() && Clock::now() >= deadline) {
            // `lastEventId` lives outside the batch, so clearing the batch at a stop does not
            // restart the numbering.
            QList<FileSystemEvent> events = batch.take(lastEventId);
            postToMain(self, [events = std::move(events), generation = appliedGeneration](Private& p) {
                // Checked once more on the main thread: a delivery posted at generation 3 is
                // dropped if a stop has raised it to 4 before it runs.
                if (p.generation.load() != generation)
                    return;
                Handler handler;
                {
                    std::lock_guard lock(p.mutex);
                    handler = p.handler;
                }
                if (handler)
                    handler(events);
            });
            latestEventId.store(lastEventId);
        }

        // The folders left unwatched, told once the walk has settled and
        // whenever they change after.
        const bool pending = tree.hasPendingWork();
        if (tree.leftOutVersion() != leftOutVersion) {
            leftOutVersion = tree.leftOutVersion();
            leftOut = tree.leftOut();
        }
        // Compared with what was last told, which starts empty, so a first walk that leaves
        // nothing out causes no call.
        if (!pending && leftOut != unwatchedAnnounced) {
            unwatchedAnnounced = leftOut;
            postToMain(self, [leftOut](Private& p) {
                std::function<void(const QStringList&)> handler;
                {
                    std::lock_guard lock(p.mutex);
                    handler = p.unwatchedHandler;
                }
                if (handler)
                    handler(leftOut);
            });
        }
        // Published in one step so that isSettled() never pairs a new serial with the pending
        // state of an earlier turn.
        std::lock_guard lock(mutex);
        appliedSerial = applied;
        workPending = pending;
        watchCount = tree.watchCount();
        limitReached = tree.isWatchLimitReached();
        unwatched = leftOut;
    }
}

FileSystemEventStream::FileSystemEventStream(Handler handler, FileSystemEventStreamOptions options)
    : d(std::make_shared<Private>())
{
    d->options = std::move(options);
    d->handler = std::move(handler);
    d->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    d->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Started last, since it uses everything set above. If either descriptor is missing there is
    // no thread: calls are still accepted, but no events come.
    if (d->inotifyFd >= 0 && d->wakeFd >= 0)
        d->thread = std::thread([self = d] { self->run(self); });
}

FileSystemEventStream::~FileSystemEventStream()
{
    // Set first so that deliveries already posted do nothing. The descriptors are closed only
    // after the join, because the thread polls them until it leaves its loop.
    d->destroyed.store(true);
    d->generation.fetch_add(1);
    {
        std::lock_guard lock(d->mutex);
        d->exit = true;
    }
    d->wake();
    if (d->thread.joinable())
        d->thread.join();
    for (int fd : {d->inotifyFd, d->wakeFd})
        if (fd >= 0)
            ::close(fd);
}

void FileSystemEventStream::start(const QStringList& paths)
{
    {
        std::lock_guard lock(d->mutex);
        d->startLocked(paths);
    }
    d->wake();
}

void FileSystemEventStream::stop()
{
    start({});
}

bool FileSystemEventStream::updatePaths(const QStringList& paths, const PathListEquality& isEqual)
{
    {
        std::lock_guard lock(d->mutex);
        // `isEqual` runs with the lock held and must not call back into this stream. By default
        // order and repeats do not matter, but spelling does: "/a" and "/a/" differ.
        const bool same = isEqual ? isEqual(d->paths, paths)
                                  : QSet<QString>(d->paths.cbegin(), d->paths.cend())
                                        == QSet<QString>(paths.cbegin(), paths.cend());
        if (same)
            return false;
        d->startLocked(paths);
    }
    d->wake();
    return true;
}

void FileSystemEventStream::rewatch(const QString& folder)
{
    {
        std::lock_guard lock(d->mutex);
        // Queued for the reader thread, which alone touches the tree. The path is cleaned but not
        // made absolute, so it should come in absolute.
        d->rewatchFolders.append(QDir::cleanPath(folder));
    }
    d->wake();
}

QStringList FileSystemEventStream::paths() const
{
    std::lock_guard lock(d->mutex);
    return d->paths;
}

bool FileSystemEventStream::isRunning() const
{
    // Tells whether there are roots to watch, even if the reader thread has not taken them up yet.
    std::lock_guard lock(d->mutex);
    return !d->roots.isEmpty();
}

void FileSystemEventStream::setWatchLimitHandler(std::function<void()> handler)
{
    std::lock_guard lock(d->mutex);
    d->limitHandler = std::move(handler);
}

void FileSystemEventStream::setUnwatchedFoldersHandler(std::function<void(const QStringList&)> handler)
{
    std::lock_guard lock(d->mutex);
    d->unwatchedHandler = std::move(handler);
}

QStringList FileSystemEventStream::unwatchedFolders() const
{
    // As of the reader thread's last finished turn, so it can trail a start() just made.
    std::lock_guard lock(d->mutex);
    return d->unwatched;
}

void FileSystemEventStream::setWatchFailureForTesting(std::function<int(const QString& path)> failure)
{
    g_watchFailure.set(std::move(failure));
}

int FileSystemEventStream::watchFailureForTesting(const QString& path)
{
    // Works on a copy, so `failure` is called after the guarded value was read.
    const std::function<int(const QString&)> failure = g_watchFailure.get();
    return failure ? failure(path) : 0;
}

bool FileSystemEventStream::isWatchLimitReached() const
{
    std::lock_guard lock(d->mutex);
    return d->limitReached;
}

bool FileSystemEventStream::isSettled() const
{
    std::lock_guard lock(d->mutex);
    // After a start raises `serial` to 5, this stays false until a turn has published 5 with no
    // folders left to add. Without a thread nothing is awaited, so the answer is true.
    return !d->thread.joinable() || (d->appliedSerial == d->serial && !d->workPending);
}

int FileSystemEventStream::watchCount() const
{
    std::lock_guard lock(d->mutex);
    return d->watchCount;
}

quint64 FileSystemEventStream::latestEventId() const
{
    return d->latestEventId.load();
}

void FileSystemEventStream::setReadingSuspendedForTesting(bool suspended)
{
    {
        std::lock_guard lock(d->mutex);
        d->readingSuspended = suspended;
    }
    // A thread already waiting in poll has to wake to choose anew whether it listens to inotify.
    d->wake();
}

} // namespace platform
