#include "platform/ImageSourceReadAhead.h"

#include "platform/ImageReaderInProcess.h"
#include "platform/ImageSourceOpenFile.h"
#include "platform/ImageReaderPool.h"
#include "platform/ImageSource.h"
#include "platform/OperationQueue.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

namespace {

std::atomic<int> g_requests{0};
// The read-aheads of this thread, newest last.
thread_local std::vector<ImageSourceReadAhead::State*> t_readAheads;

// The workers that wait for the readers' answers, one per request in flight.
const std::shared_ptr<OperationQueue>& workers()
{
    static const std::shared_ptr<OperationQueue> queue = OperationQueue::create(0);
    return queue;
}

// Requests in flight when a read-ahead begins.
constexpr int startingRequests = 4;

int requestsInFlight()
{
    return std::max(1, ImageReaderPool::maxReaders());
}

} // namespace

struct ImageSourceReadAhead::State : std::enable_shared_from_this<State> {
    struct Entry {
        QString path;
        bool answered = false;
        // A reader is held up on the file (ImageReaderPool::heldUpMs).
        bool heldUp = false;
        bool typeTaken = false;
        bool propertiesTaken = false;
        ImageReaderPool::FileMetadata file;
        // The preparation's result and the properties it was made from,
        // until taken or dropped.
        std::shared_ptr<const void> prepared;
        QVariantMap preparedFrom;
    };
    struct Batch {
        qsizetype begin;
        qsizetype end;
    };

    std::mutex mutex;
    std::condition_variable answered;
    // Filled once under the mutex, before the first request; then never
    // resized, and paths never change.
    std::vector<Entry> entries;
    bool filled = false;
    Preparation preparation; // set before the first request, then only read
    QHash<QString, qsizetype> positions;
    qsizetype issued = 0; // entries handed to a request
    qsizetype asked = 0;  // one past the last entry asked for
    int inFlight = 0;
    // Requests that may be in flight at once: a few to begin with (each
    // reader started costs the program a fork, and for files as quick to
    // read as most photos a few readers keep well ahead of the thread), one
    // more each time the thread asks for a file that no request has taken
    // yet, up to one per reader.
    int inFlightLimit = std::min(startingRequests, requestsInFlight());
    bool stopped = false;

    // The requests that may start now, within the window and the readers.
    std::vector<Batch> nextBatchesLocked()
    {
        std::vector<Batch> batches;
        const qsizetype size = qsizetype(entries.size());
        const qsizetype limit = std::min(size, asked + window());
        while (!stopped && inFlight < inFlightLimit && issued < limit) {
            const qsizetype end = std::min(issued + batchSize, size);
            batches.push_back({issued, end});
            issued = end;
            ++inFlight;
        }
        return batches;
    }

    void start(const std::vector<Batch>& batches)
    {
        for (const Batch& batch : batches) {
            std::weak_ptr<State> weak = weak_from_this();
            workers()->addOperation([weak, batch] {
                if (const std::shared_ptr<State> state = weak.lock())
                    state->read(batch);
            });
        }
    }

    void deliver(qsizetype index, ImageReaderPool::FileMetadata&& file)
    {
        std::shared_ptr<const void> prepared;
        if (preparation && !file.properties.isEmpty() && !file.timedOut && !isStopped())
            prepared = preparation(entries[size_t(index)].path, file.properties);
        const std::lock_guard lock(mutex);
        Entry& entry = entries[size_t(index)];
        if (prepared) {
            entry.prepared = std::move(prepared);
            entry.preparedFrom = file.properties;
        }
        entry.file = std::move(file);
        entry.answered = true;
        answered.notify_all();
    }

    void read(const Batch& batch)
    {
        QStringList paths;
        for (qsizetype i = batch.begin; i < batch.end; ++i)
            paths.append(entries[size_t(i)].path);
        if (isStopped()) {
            // Nobody waits for these any more.
        } else if (ImageReaderPool::isOutOfProcess()) {
            ++g_requests;
            ImageReaderPool::metadata(
                paths,
                [&](qsizetype index, ImageReaderPool::FileMetadata&& file) {
                    deliver(batch.begin + index, std::move(file));
                },
                [&](qsizetype index) { noteHeldUp(batch.begin + index); });
        } else {
            ++g_requests;
            for (qsizetype i = 0; i < paths.size(); ++i) {
                ImageReaderPool::FileMetadata file;
                if (!isStopped()) {
                    ImageSourceOpenFile open(paths.at(i), ImageSourceOpenFile::Reads::Parts);
                    file.typeIdentifier = ImageReaderInProcess::typeIdentifier(paths.at(i));
                    if (!file.typeIdentifier.isEmpty())
                        file.properties = ImageReaderInProcess::properties(paths.at(i), 0);
                }
                deliver(batch.begin + i, std::move(file));
            }
        }
        std::vector<Batch> next;
        {
            const std::lock_guard lock(mutex);
            --inFlight;
            next = nextBatchesLocked();
        }
        start(next);
    }

    void noteHeldUp(qsizetype index)
    {
        const std::lock_guard lock(mutex);
        entries[size_t(index)].heldUp = true;
        answered.notify_all();
    }

    bool isStopped()
    {
        const std::lock_guard lock(mutex);
        return stopped;
    }

    void fill(const QStringList& paths)
    {
        std::vector<Batch> batches;
        {
            const std::lock_guard lock(mutex);
            if (filled)
                return;
            filled = true;
            entries.reserve(size_t(paths.size()));
            for (const QString& path : paths) {
                if (path.isEmpty() || !ImageReaderPool::handles(path) || positions.contains(path))
                    continue;
                positions.insert(path, qsizetype(entries.size()));
                entries.push_back({path});
            }
            batches = nextBatchesLocked();
        }
        start(batches);
    }

    enum class Part { Type, Properties };

    // Starts the requests that reading up to the entry at `position` needs
    // now.
    void askLocked(std::unique_lock<std::mutex>& lock, qsizetype position)
    {
        const bool readersBehind = position >= issued && inFlightLimit < requestsInFlight();
        if (readersBehind)
            ++inFlightLimit;
        if (position >= asked || readersBehind) {
            asked = std::max(asked, position + 1);
            const std::vector<Batch> batches = nextBatchesLocked();
            lock.unlock();
            start(batches);
            lock.lock();
        }
    }

    // Whether a reader is held up on `path`, waited for until it is answered
    // or held up; false when this read-ahead does not hold it.
    bool isHeldUp(const QString& path, bool* holds)
    {
        std::unique_lock lock(mutex);
        const auto position = positions.constFind(path);
        *holds = position != positions.cend();
        if (!*holds)
            return false;
        Entry& entry = entries[size_t(*position)];
        if (entry.typeTaken)
            return false;
        askLocked(lock, *position);
        answered.wait(lock, [&] { return entry.answered || entry.heldUp; });
        return !entry.answered;
    }

    // The answer of `path` for `part`, waited for; false when there is none
    // to take.
    bool take(const QString& path, Part part, ImageReaderPool::FileMetadata* file)
    {
        std::unique_lock lock(mutex);
        const auto position = positions.constFind(path);
        if (position == positions.cend())
            return false;
        Entry& entry = entries[size_t(*position)];
        if (part == Part::Type ? entry.typeTaken : entry.propertiesTaken)
            return false;
        askLocked(lock, *position);
        answered.wait(lock, [&] { return entry.answered; });
        // Properties after a type that overran were never read.
        if (part == Part::Properties && entry.file.timedOut)
            return false;
        (part == Part::Type ? entry.typeTaken : entry.propertiesTaken) = true;
        if (part == Part::Type) {
            file->typeIdentifier = entry.file.typeIdentifier;
            file->timedOut = entry.file.timedOut;
        } else {
            file->properties = entry.file.properties;
            file->propertiesTimedOut = entry.file.propertiesTimedOut;
        }
        if (entry.typeTaken && entry.propertiesTaken)
            entry.file = {};
        return true;
    }

    // The prepared result of `path` if it was made from `properties`;
    // false when this read-ahead does not hold `path` or has given its
    // properties to nobody yet.
    bool takePrepared(const QString& path, const QVariantMap& properties, std::shared_ptr<const void>* prepared)
    {
        std::shared_ptr<const void> dropped;
        QVariantMap from;
        const std::lock_guard lock(mutex);
        const auto position = positions.constFind(path);
        if (position == positions.cend())
            return false;
        Entry& entry = entries[size_t(*position)];
        if (!entry.propertiesTaken)
            return false;
        // Released after the lock, on the calling thread either way.
        from = std::move(entry.preparedFrom);
        entry.preparedFrom = {};
        if (entry.prepared && !properties.isEmpty() && properties.isSharedWith(from))
            *prepared = std::move(entry.prepared);
        else
            dropped = std::move(entry.prepared);
        entry.prepared.reset();
        return true;
    }
};

ImageSourceReadAhead::ImageSourceReadAhead(const QStringList& paths, Preparation preparation)
    : ImageSourceReadAhead(std::move(preparation))
{
    d->fill(paths);
}

ImageSourceReadAhead::ImageSourceReadAhead(Preparation preparation)
    : d(std::make_shared<State>())
{
    d->preparation = std::move(preparation);
    t_readAheads.push_back(d.get());
}

ImageSourceReadAhead::PathSetter ImageSourceReadAhead::pathSetter() const
{
    return [weak = std::weak_ptr<State>(d)](const QStringList& paths) {
        if (const std::shared_ptr<State> state = weak.lock())
            state->fill(paths);
    };
}

ImageSourceReadAhead::~ImageSourceReadAhead()
{
    {
        const std::lock_guard lock(d->mutex);
        d->stopped = true;
    }
    t_readAheads.erase(std::find(t_readAheads.begin(), t_readAheads.end(), d.get()));
}

qsizetype ImageSourceReadAhead::window()
{
    return qsizetype(2) * requestsInFlight() * batchSize;
}

bool ImageSourceReadAhead::takeTypeIdentifier(const QString& path, QString* typeIdentifier)
{
    for (auto ahead = t_readAheads.rbegin(); ahead != t_readAheads.rend(); ++ahead) {
        ImageReaderPool::FileMetadata file;
        if ((*ahead)->take(path, State::Part::Type, &file)) {
            if (file.timedOut)
                ImageSource::noteTimedOutCall();
            *typeIdentifier = file.typeIdentifier;
            return true;
        }
    }
    return false;
}

bool ImageSourceReadAhead::isHeldUp(const QString& path)
{
    for (auto ahead = t_readAheads.rbegin(); ahead != t_readAheads.rend(); ++ahead) {
        bool holds = false;
        const bool heldUp = (*ahead)->isHeldUp(path, &holds);
        if (holds)
            return heldUp;
    }
    return false;
}

bool ImageSourceReadAhead::takeProperties(const QString& path, QVariantMap* properties)
{
    for (auto ahead = t_readAheads.rbegin(); ahead != t_readAheads.rend(); ++ahead) {
        ImageReaderPool::FileMetadata file;
        if ((*ahead)->take(path, State::Part::Properties, &file)) {
            if (file.propertiesTimedOut)
                ImageSource::noteTimedOutCall();
            *properties = std::move(file.properties);
            return true;
        }
    }
    return false;
}

std::shared_ptr<const void> ImageSourceReadAhead::takePrepared(const QString& path, const QVariantMap& properties)
{
    for (auto ahead = t_readAheads.rbegin(); ahead != t_readAheads.rend(); ++ahead) {
        std::shared_ptr<const void> prepared;
        if ((*ahead)->takePrepared(path, properties, &prepared))
            return prepared;
    }
    return nullptr;
}

int ImageSourceReadAhead::requestCount()
{
    return g_requests;
}

} // namespace platform
