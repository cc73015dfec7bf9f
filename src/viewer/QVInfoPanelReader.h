#pragma once

#include "model/QVImageFileItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QVDatabase;

namespace platform {
class Operation;
class OperationQueue;
} // namespace platform

// The background catalogue read of an information panel. A selection too
// large to merge within a frame is merged on a queue of the panels, on a
// connection of its own to the catalogue file, and the result reaches the
// panel on the main thread. One read at a time: a newer read, or cancel(),
// cancels the one in flight, and a result is handed over only while its
// read is still the latest, so a read answers only for the selection it was
// made for. Results still to come are dropped when the panel (the context)
// goes away. Main thread only; the work itself runs on the queue.
class QVInfoPanelReader {
public:
    // What the panel does with the result, on the main thread.
    using Finish = std::function<void()>;
    // The read: given its connection and a test for its cancellation (to
    // poll between rows), answers the panel's finish, or none when it was
    // cancelled.
    using Work = std::function<Finish(QVDatabase& db, const std::function<bool()>& isCancelled)>;

    explicit QVInfoPanelReader(const QObject* context);
    ~QVInfoPanelReader();
    QVInfoPanelReader(const QVInfoPanelReader&) = delete;
    QVInfoPanelReader& operator=(const QVInfoPanelReader&) = delete;

    // Cancels the read in flight and starts `work` on a new connection to
    // the file of `db` (opened the way `db` was).
    void start(const QVDatabase& db, Work work);
    void cancel();
    // A panel's update for `photos`: merged at once when the selection is
    // small (or the catalogue is not in a file), else `pending` is shown at
    // once and the merge follows from a read here. `merging(photos, db,
    // isCancelled)` answers the panel's merge, or none once cancelled;
    // `show` puts a merge on screen, on the main thread.
    template <class Merge, class Merging, class Show>
    void update(const QList<QVImageFileItem::Ptr>& photos, QVDatabase* db, Merging merging, Show show,
                const Merge& pending)
    {
        if (!readsInBackground(photos.size(), db)) {
            cancel();
            show(merging(photos, db, std::function<bool()>()).value_or(Merge()));
            return;
        }
        start(*db, [photos, merging, show](QVDatabase& readDb, const std::function<bool()>& isCancelled) {
            std::optional<Merge> merge = merging(photos, &readDb, isCancelled);
            if (!merge)
                return Finish();
            return Finish([show, merge = std::move(*merge)] { show(merge); });
        });
        show(pending);
    }
    // Whether a read was started and has not handed over its result yet.
    bool isReading() const { return m_operation != nullptr; }

    // Selections of at most this many photos are merged at once on the
    // main thread (the main-thread catalogue reads of a few milliseconds);
    // larger ones are read here.
    static qsizetype synchronousLimit();
    // Whether a selection of `photos` on `db` is read here: above the
    // limit, on a catalogue in a file (that a connection of its own opens).
    static bool readsInBackground(qsizetype photos, const QVDatabase* db);
    // Tests: another limit (a negative one restores the default) and
    // another queue (none restores the panels' own).
    static void setSynchronousLimit(qsizetype photos);
    static void setQueue(std::shared_ptr<platform::OperationQueue> queue);

private:
    struct Gate;
    const QObject* m_context;
    std::shared_ptr<Gate> m_gate;
    std::shared_ptr<platform::Operation> m_operation;
    quint64 m_generation = 0;
};
