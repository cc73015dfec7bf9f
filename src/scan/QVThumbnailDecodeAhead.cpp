#include "scan/QVThumbnailDecodeAhead.h"

#include "platform/ImageReaderPool.h"
#include "platform/OperationQueue.h"


#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace {

using platform::Operation;
using platform::OperationQueue;

// The workers that run the decodes of every build queue: each waits for
// its reader, then encodes what came.
const std::shared_ptr<OperationQueue>& workers()
{
    static const std::shared_ptr<OperationQueue> queue =
        OperationQueue::create(std::max(2, platform::ImageReaderPool::maxReaders()));
    return queue;
}

} // namespace

struct QVThumbnailDecodeAhead::State {
    // One build's decode, from its start to the build taking it.
    struct Slot {
        const QVBuildThumbOperation* key = nullptr;
        std::weak_ptr<Operation> build;
        std::shared_ptr<Operation> job;
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable done;
        bool started = false;  // under mutex
        bool finished = false; // under mutex
        Decoded result;        // under mutex, once finished

        bool isFor(const Operation& operation) const { return key == &operation && !build.expired(); }
        // The decode was passed over by a held queue.
        bool wasPassedOver()
        {
            const std::lock_guard lock(mutex);
            return !started && job && job->isFinished();
        }
        // Stops the decode; answers whether it had started.
        bool abandon()
        {
            stop = true;
            if (job)
                job->cancel();
            const std::lock_guard lock(mutex);
            return started;
        }
    };

    std::weak_ptr<OperationQueue> queue;
    std::mutex mutex;
    std::vector<std::shared_ptr<Slot>> slots; // under mutex
    // Waiting builds of the window that need no decode (their thumbnails
    // are stored), so that they are asked once. Build queue only.
    std::vector<std::pair<const Operation*, std::weak_ptr<Operation>>> skipped;
    std::atomic<int> decoded{0};
    std::atomic<int> dropped{0};

    static bool isIn(const Operation* operation, const QList<std::shared_ptr<Operation>>& window)
    {
        return std::any_of(window.cbegin(), window.cend(), [&](const auto& o) { return o.get() == operation; });
    }

    void start(const std::shared_ptr<Slot>& slot, const QVBuildThumbOperation& build,
               const std::weak_ptr<State>& weakState)
    {
        std::shared_ptr<QVImageImporterProtocol> importer = build.imageImporter();
        const QString path = build.imagePath();
        const quint64 maxSize = QVBuildThumbOperation::decodeSize(build.imageSize(), build.thumbSize());
        // The slot holds its job, so the job holds the slot weakly: a strong
        // hold would keep both, with the decoded image, for ever.
        const std::weak_ptr<Slot> weakSlot = slot;
        slot->job = Operation::withBlock([weakSlot, weakState, importer = std::move(importer), path, maxSize] {
            const std::shared_ptr<Slot> slot = weakSlot.lock();
            if (!slot)
                return;
            {
                const std::shared_ptr<State> state = weakState.lock();
                const std::shared_ptr<OperationQueue> queue = state ? state->queue.lock() : nullptr;
                const std::lock_guard lock(slot->mutex);
                // A held queue (the browser scrolls) starts no decode: the
                // next build starts this one again, or decodes by itself.
                if (slot->stop || !queue || queue->isSuspended() || queue->isHeld())
                    return;
                slot->started = true;
            }
            const QVImporterProgressBlock stopBlock = [slot](double) {
                if (slot->stop)
                    return true;
                const std::shared_ptr<Operation> owner = slot->build.lock();
                return !owner || owner->isCancelled();
            };
            Decoded result = QVBuildThumbOperation::decode(importer, path, maxSize, stopBlock);
            if (const std::shared_ptr<State> state = weakState.lock(); state && !slot->stop)
                ++state->decoded;
            const std::lock_guard lock(slot->mutex);
            slot->result = std::move(result);
            slot->finished = true;
            slot->done.notify_all();
        });
        workers()->addOperation(slot->job);
    }
};

std::shared_ptr<QVThumbnailDecodeAhead> QVThumbnailDecodeAhead::forQueue(
    const std::shared_ptr<platform::OperationQueue>& queue)
{
    if (!queue)
        return nullptr;
    static std::mutex mutex;
    static std::map<const OperationQueue*, std::weak_ptr<QVThumbnailDecodeAhead>> byQueue;
    const std::lock_guard lock(mutex);
    for (auto it = byQueue.begin(); it != byQueue.end();)
        it = it->second.expired() ? byQueue.erase(it) : std::next(it);
    std::weak_ptr<QVThumbnailDecodeAhead>& entry = byQueue[queue.get()];
    std::shared_ptr<QVThumbnailDecodeAhead> decodeAhead = entry.lock();
    // A queue made where a destroyed one was gets its own.
    if (!decodeAhead || decodeAhead->d->queue.lock() != queue) {
        decodeAhead = std::make_shared<QVThumbnailDecodeAhead>(queue);
        entry = decodeAhead;
    }
    return decodeAhead;
}

QVThumbnailDecodeAhead::QVThumbnailDecodeAhead(const std::shared_ptr<platform::OperationQueue>& queue)
    : d(std::make_shared<State>())
{
    d->queue = queue;
}

QVThumbnailDecodeAhead::~QVThumbnailDecodeAhead()
{
    const std::lock_guard lock(d->mutex);
    for (const auto& slot : d->slots)
        slot->abandon();
    d->slots.clear();
}

int QVThumbnailDecodeAhead::window()
{
    return 2 * std::max(1, platform::ImageReaderPool::maxReaders());
}

std::optional<QVThumbnailDecodeAhead::Decoded> QVThumbnailDecodeAhead::takeFor(QVBuildThumbOperation& build)
{
    const std::shared_ptr<OperationQueue> queue = d->queue.lock();
    const QList<std::shared_ptr<Operation>> next = queue ? queue->waitingOperations(window())
                                                         : QList<std::shared_ptr<Operation>>();

    // The build's own decode, and those that left the window.
    std::shared_ptr<State::Slot> own;
    std::vector<std::shared_ptr<State::Slot>> stale;
    {
        const std::lock_guard lock(d->mutex);
        auto kept = d->slots.begin();
        for (auto& slot : d->slots) {
            const std::shared_ptr<Operation> owner = slot->build.lock();
            if (owner && owner.get() == &build)
                own = std::move(slot);
            else if (slot->wasPassedOver())
                slot.reset();
            else if (!owner || owner->isCancelled() || !State::isIn(owner.get(), next))
                stale.push_back(std::move(slot));
            else
                *kept++ = std::move(slot);
        }
        d->slots.erase(kept, d->slots.end());
    }
    for (const auto& slot : stale)
        slot->abandon();
    d->dropped += int(stale.size());
    std::erase_if(d->skipped, [&](const auto& entry) {
        return entry.second.expired() || !State::isIn(entry.first, next);
    });

    // The builds that came into the window, unless the queue is held.
    if (queue && !queue->isSuspended() && !queue->isHeld()) {
        for (const std::shared_ptr<Operation>& operation : next) {
            auto* waiting = dynamic_cast<QVBuildThumbOperation*>(operation.get());
            if (!waiting || waiting->decodeAhead().get() != this || waiting->isCancelled())
                continue;
            const bool known = std::any_of(d->skipped.cbegin(), d->skipped.cend(),
                                           [&](const auto& entry) { return entry.first == waiting; });
            bool held = known;
            if (!held) {
                const std::lock_guard lock(d->mutex);
                held = std::any_of(d->slots.cbegin(), d->slots.cend(),
                                   [&](const auto& slot) { return slot->isFor(*waiting); });
            }
            if (held)
                continue;
            if (!waiting->needsDecode()) {
                d->skipped.emplace_back(waiting, operation);
                continue;
            }
            auto slot = std::make_shared<State::Slot>();
            slot->key = waiting;
            slot->build = operation;
            {
                const std::lock_guard lock(d->mutex);
                d->slots.push_back(slot);
            }
            d->start(slot, *waiting, d);
        }
    }

    if (!own)
        return std::nullopt;
    // Not started yet (the workers are busy), or not wanted: the build
    // decodes by itself, or not at all.
    std::unique_lock lock(own->mutex);
    if (!own->started || build.isCancelled()) {
        // Stopped under the lock, so that no worker starts it in between.
        own->stop = true;
        lock.unlock();
        own->abandon();
        return std::nullopt;
    }
    own->done.wait(lock, [&] { return own->finished; });
    return std::move(own->result);
}

int QVThumbnailDecodeAhead::decodedCount() const
{
    return d->decoded;
}

int QVThumbnailDecodeAhead::droppedCount() const
{
    return d->dropped;
}

int QVThumbnailDecodeAhead::heldCount() const
{
    const std::lock_guard lock(d->mutex);
    return int(d->slots.size());
}
