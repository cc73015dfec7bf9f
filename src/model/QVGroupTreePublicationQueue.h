#pragma once
#include "model/QVGroupTreeDataSource.h"

#include <mutex>
#include <optional>

// The publications on their way from the scan queue to one data source.
// A scan publishes a copy of everything it has found so far; while the main
// thread is still busy with an earlier one, the copies waiting for it would
// pile up (each as large as the library), so a newer copy of a working tree
// replaces the one of the same tree still waiting, taking its flags along.
// Copies of different working trees wait side by side, in the order of
// their latest publication. Put on any thread, taken on the main thread.
class QVGroupTreePublicationQueue {
public:
    using Publication = QVGroupTreeDataSource::Publication;

    // Answers whether the caller is to post a delivery: one is on its way
    // at most, and it takes one publication.
    bool put(Publication publication);
    // The oldest waiting publication, none when nothing waits; `more` says
    // whether others still wait, for which the caller posts the next
    // delivery.
    std::optional<Publication> take(bool& more);
    qsizetype waitingCount() const;

private:
    mutable std::mutex m_mutex;
    QList<Publication> m_waiting;
    bool m_deliveryPosted = false;
};
