#pragma once

#include "viewer/QVLoadImageDelegate.h"

#include <QList>

#include <memory>

class QVLoadImageOperation;

namespace platform {
class OperationQueue;
}

// The one image loading queue of the large view and the slideshow. It keeps
// its own waiting list in front of a private operation queue, starts at
// most maxConcurrentCount decodes at a time (as many as panes are shown),
// and hands each finished decode to the request's receivers on the main
// thread; a cancelled request hands nothing. Requests are told apart by
// their photo (identity) and exact scale; the manager never merges two.
//
// Main thread only: both lists and every delivery. Only the decodes run on
// the queue.
class QVLoadImageManager : public QVLoadImageDelegate {
public:
    using OperationPtr = std::shared_ptr<QVLoadImageOperation>;
    using Items = QList<QVImageFileItem::Ptr>;

    // The waiting list's bound: a request added beyond it drops the one
    // that would start next.
    static constexpr qsizetype kMaxWaitingCount = 50000;

    QVLoadImageManager();
    // Cancels everything on the queue and waits for running decodes.
    ~QVLoadImageManager() override;

    qint64 maxConcurrentCount() const { return m_maxConcurrentCount; }
    // Takes effect as requests come and go; starts nothing by itself.
    void setMaxConcurrentCount(qint64 count);

    // Queues a request at the end of the waiting list or at its head, then
    // tries to start one.
    void addLoadImageOperation(const OperationPtr& operation, bool atEnd);
    // Starts the head of the waiting list while fewer than
    // maxConcurrentCount are loading; one at most per call.
    void tryFireOperation();
    // A waiting request moves to the head; nothing for any other.
    void moveLoadImageOperaToHead(const OperationPtr& operation);
    // The loading request for the photo at exactly `scale` that is not
    // cancelled, else the waiting one; null when none. `isLoading` tells
    // which (left alone when none).
    OperationPtr loadImageOperationOfContextObj(const QVImageFileItem::Ptr& item, double scale,
                                                bool* isLoading = nullptr) const;

    // Cancels: every request whose photo is not among `items` (all of them
    // for an empty list); the same among requests not of the fit-in kind;
    // and the photo's requests not of the fit-in kind at other scales.
    // Waiting ones leave the list unrun; loading ones deliver nothing.
    void cancelAllOperationExceptContextObjs(const Items& items);
    void cancelAllUnFitInOperationExceptContextObjs(const Items& items);
    void cancelUnFitInOperationOfContextObj(const QVImageFileItem::Ptr& item, double scale);

    // The end of a decode: passed on to the request's receivers unless it
    // was cancelled; the request leaves the loading list and the next
    // waiting one may start.
    void loadImageFinished(QVLoadImageOperation& operation, const QVLoadImageResult& images, double scale,
                           const QVImageFileItem::Ptr& contextObj, qint64 index) override;

    const QList<OperationPtr>& waitingArray() const { return m_waitingArray; }
    const QList<OperationPtr>& loadingArray() const { return m_loadingArray; }

private:
    // Cancels what `matches` on the queue and in the waiting list, with the
    // queue suspended between the two passes.
    void cancelMatching(const std::function<bool(const QVLoadImageOperation& operation)>& matches);

    QList<OperationPtr> m_waitingArray;
    QList<OperationPtr> m_loadingArray;
    std::shared_ptr<platform::OperationQueue> m_operationQueue;
    qint64 m_maxConcurrentCount = 1;
};
