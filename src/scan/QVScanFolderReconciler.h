#pragma once

#include "core/QVOpenFolderObject.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class QVFolderMetadataRows;

namespace platform {
class Operation;
struct FileAttributes;
}

// The per-folder reconciliation of the catalogue passes, on the scan queue
// with its connection to "files.db": every catalogued photo row of a folder
// is compared with its file; a file that is certainly gone is listed for
// removal (one that cannot be looked at now is kept, with its stored
// values), a file whose size or modification time changed is read again and
// its rows rewritten, and every photo that passes the quick filter, the
// search text and the smart filter is pushed into the working tree, given a
// thumbnail build and published in batches. The edits queued for the scan
// thread are drained between the steps, with the owning operation as owner.
//
// One reconciler serves one run of an operation: it reads the operation's
// dictionary and the scan environment once, and writes "IsPushedImageFile"
// into that dictionary when it publishes.
class QVScanFolderReconciler {
public:
    // Which rows of a folder are reconciled at once. With a non-empty file
    // list, the rows of those files; else, with a focus file, the row of
    // that file; else every row. Names compare ignoring case. With a focus
    // file every reconciled row also publishes the tree at once.
    struct Selection {
        std::optional<QVOpenFolderObject::FileList> fileArray;
        QVOpenFileObjectPtr focusOpenFileObject;
    };

    QVScanFolderReconciler(platform::Operation& owner, QVariantMap& dictionary);

    const QVScanContext& context() const { return m_context; }
    const QVScanEnvironment& environment() const { return m_environment; }

    // Reconciles one catalogued folder: the given rows (in their order, as
    // the catalogue holds them now: rows read earlier may predate an edit),
    // or the folder's rows read with the row query when none are given. A
    // file that looks changed is compared with its row as it is now, so that
    // a rewrite never puts back values an edit has replaced. A
    // folder that is gone from disk is listed for removal with every one of
    // its photo rows (whatever the filter; see removeMissing), and nothing
    // else of it is examined. Appends to the two removal lists; answers the
    // rows that the selection left for later, in their order.
    QVariantList reconcileFolder(qint64 folderId, const QString& folderPath, const std::optional<QVariantList>& rows,
                                 const Selection& selection, QList<qint64>& removeFolderIds,
                                 QList<qint64>& removeFileIds);

    // Runs the edits waiting in the attach list.
    void checkAttachedOperation();
    // The publication at the end of a pass: unless the owner is cancelled,
    // when photos were pushed since the last publication, drains the edits,
    // publishes and records the time after the publication.
    void finalPublish();
    // What becomes of the folders and files found gone: held for the walk
    // of the root that follows when there is one ("MovedAwayRows"), which
    // looks for them at new paths; kept for the next full scan under the
    // flagged filter, after which no walk follows; else removed.
    void settleMissing(const QList<qint64>& removeFolderIds, const QList<qint64>& removeFileIds);
    // Removes the listed folders and files (all photo rows of a listed
    // folder included; nothing of a root that is no longer where it was)
    // through QVScanCatalogueRemoval, then, unless cancelled, queues the
    // removal of the removed photos' stored thumbnails.
    void removeMissing(const QList<qint64>& removeFolderIds, const QList<qint64>& removeFileIds);

    // The publication throttle: with a focus file always; else more than
    // 400 photos pushed, or photos pushed and more than 1.0 s since the last
    // publication (2.0 s once this pass or the one it was copied from
    // published).
    static bool shouldPublish(quint64 pushCount, double secondsSincePublish, bool isPushedImageFile, bool focus);
    // The names a selection asks for, case-folded (none: every row).
    static std::optional<QSet<QString>> selectedNames(const Selection& selection);
    static bool isRowSelected(const QVariantMap& row, const std::optional<QSet<QString>>& names);

private:
    // Whether the file at photo row `fileId`'s path is the one it records
    // (or none recorded, or one the program is writing).
    bool holdsRecordedFile(qint64 fileId, const QString& path, const platform::FileAttributes& file,
                           QVFolderMetadataRows& metadataRows);
    // One row; false when the folder must stop (cancelled).
    bool reconcileRow(const QVariantMap& row, qint64 folderId, const QString& folderPath, bool focus,
                      QList<qint64>& removeFileIds, QVFolderMetadataRows& metadataRows);
    void publishIfDue(bool focus);

    platform::Operation& m_owner;
    QVariantMap& m_dictionary;
    QVScanContext m_context;
    QVScanEnvironment m_environment;
    // Whether the inodes of the folder being reconciled last.
    bool m_inodesLast = true;
};
