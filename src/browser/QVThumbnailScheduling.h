#pragma once

#include "browser/QVPreloadThumbnailObject.h"
#include "platform/OperationQueue.h"

#include <QColorSpace>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QVDatabase;
class QVPreloadThumbnailOperation;

// The thumbnail scheduling that the photo browser and the large view's photo
// strip share: preloads of the stored thumbnails of the bands just beyond
// the visible span, the band ahead of the movement first, and the order of
// the waiting thumbnail builds. Spans run along the list's scroll axis
// (y for the browser, x for the strip). Main thread only.
struct QVThumbnailScheduling {
    using PreloadOperationPtr = std::shared_ptr<QVPreloadThumbnailOperation>;
    using Priority = platform::Operation::Priority;

    // A preload of `objects` through `db` (the preload connection), drawn
    // into `colorSpace`; null without objects.
    static PreloadOperationPtr preloadOperation(const QVPreloadThumbnailObjectArray& objects,
                                                const std::shared_ptr<QVDatabase>& db,
                                                const QColorSpace& colorSpace);

    // The bands of half the visible extent before [position - extent / 2,
    // position] and after [position + extent, position + 1.5 extent] the
    // visible span. `operationForSpan` makes each band's preload (null when
    // it has nothing to read); when either made one, the queue's preloads
    // are cancelled and the new ones queued: the band before first when
    // `direction` is -1, else the band after.
    static void preloadBands(platform::OperationQueue& queue, double position, double extent, qint64 direction,
                             const std::function<PreloadOperationPtr(double from, double to)>& operationForSpan);

    // The photos whose first waiting build gets `priority`, builds already
    // at `skip` passed over.
    struct Raise {
        QSet<qint64> fileIds;
        Priority priority;
        std::optional<Priority> skip;
    };
    // Nothing for an empty queue. Otherwise, with the queue suspended (so
    // that no build starts on a half-written order): every waiting
    // operation very low, then each raise in turn; the queue's suspension
    // is set back to what it was, so that a scroll's suspension outlasts it.
    static void adjustBuildPriorities(platform::OperationQueue& queue, const QList<Raise>& raises);
};
