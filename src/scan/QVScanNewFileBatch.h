#pragma once

#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QVDatabase;
struct QVScanContext;

namespace platform {
class Operation;
}

// The new-file records of a disk pass ("ImageFilePropertyArray") going into
// the catalogue and the working tree: inserted in one transaction, each
// inserted file made a photo item, tested against the quick filter, search
// text and smart filter, and, when shown, grouped, pushed and given a
// thumbnail build. The disk pass inserts batches as it walks; the end of its
// walk inserts what is left. Scan queue, on the scan's connection.
struct QVScanNewFileBatch {
    // The owner's drain of the attach list (the disk-pass task's, which may
    // do nothing, or the completion trigger's).
    using Drain = std::function<void()>;

    // Search flags of the show test: the disk pass's batches test the file
    // name only; the end of a walk also tests tag names.
    static constexpr quint32 batchSearchFlags = 1;
    static constexpr quint32 remainingSearchFlags = 3;
    // More pending records than this are inserted at once.
    static constexpr qsizetype batchLimit = 200;
    // Inside a batch, publications come at most this often (seconds).
    static constexpr double publishInterval = 1.5;

    // Whether `pendingCount` waiting records are inserted after a file
    // entry at `now`: more than 200 of them; or any, once more than 1.0 s
    // (2.0 s after the scan's first publication) have passed since
    // `lastPushTime`; or any at the last entry of an opened-files walk.
    static bool shouldInsertBatch(qsizetype pendingCount, double now, double lastPushTime, bool isPushedImageFile,
                                  bool isLastOpenedFile);

    // Inserts the records in one transaction: each one's "baseProperty" as
    // an ImageFile row and its metadata rows; once committed, each id goes
    // into its record as "fileId". All or nothing: a cancelled owner, an
    // insert that fails or a failed commit rolls every record back and
    // empties the list (the next scan finds the files new again); a
    // transaction that cannot begin inserts nothing.
    static void insertRecords(QVDatabase& db, QVariantList& records, const platform::Operation& owner);

    // Shows the inserted records in order, draining before each one and
    // stopping when the owner is cancelled; records without "fileId" are
    // passed over. `afterShown` runs after each shown photo. Answers how
    // many were shown.
    static qsizetype showRecords(const QVScanContext& context, const QVariantList& records,
                                 const platform::Operation& owner, quint32 searchFlags, const Drain& drain,
                                 const std::function<void()>& afterShown);

    // One batch of the disk pass (`dictionary` is the task's own; `batchTime`
    // the time its batch test was made): drain, insert, show; a publication
    // whenever more than 1.5 s have passed in the photo loop and one after
    // it for the photos shown since, each setting the task's
    // "IsPushedImageFile" and the scan's "PushImageFileItemTime" to
    // `batchTime`. A cancelled owner publishes nothing. The list is empty
    // afterwards.
    static void insertNewImageFileBatch(const QVScanContext& context, QVariantMap& dictionary,
                                        const platform::Operation& owner, double batchTime, const Drain& drain);

    // The records still waiting when a walk ends (`dictionary` is the root
    // task's): inserted without a drain first, shown, and published once
    // when any was shown, leaving the scan's publication counters alone.
    // The list is empty afterwards.
    static void insertRemainingImageFiles(const QVScanContext& context, const QVariantMap& dictionary,
                                          const platform::Operation& owner, const Drain& drain);
};
