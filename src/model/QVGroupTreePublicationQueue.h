#pragma once
#include "model/QVGroupTreeDataSource.h"

#include <mutex>
#include <optional>

// The publications on their way from the scan queue to one data source.
// A scan publishes a copy of everything it has found so far; while the main
// thread is still busy with an earlier one, the copies waiting for it would
// pile up (each holding the photo lists the scan has changed since), so at
// most two copies of a working tree wait: the oldest, which the window
// shows next, and the newest, which replaces the newest one still waiting
// and takes its flags along. Copies of different working trees wait side
// by side. Put on any thread, taken on the main thread.
class QVGroupTreePublicationQueue {
public:
    using Publication = QVGroupTreeDataSource::Publication;
    static constexpr qsizetype waitingPerTree = 2;

    // Answers whether the caller is to post a delivery: one is on its way
    // at most, and it takes one publication.
    bool put(Publication publication);
    // The oldest waiting publication, none when nothing waits; `more` says
    // whether others still wait, for which the caller posts the next
    // delivery.
    std::optional<Publication> take(bool& more);
    qsizetype waitingCount() const;
    // Whether as many copies of `workGroupItemArray` wait as may: a new one
    // would only replace the newest.
    bool isFull(const QVGroupTreeDataSource::WorkArray& workGroupItemArray) const;

private:
    // The count of waiting copies of a tree, and where the newest is; under
    // the lock.
    qsizetype waitingOf(const QVGroupTreeDataSource::WorkArray& workGroupItemArray, qsizetype* newest) const;

    mutable std::mutex m_mutex;
    QList<Publication> m_waiting;
    bool m_deliveryPosted = false;
};
