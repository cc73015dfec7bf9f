#pragma once

#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanFolderListing.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {
class Operation;
}

// The one place where a scan decides which photo each file of a folder is
// (scan queue, on the scan's connection to "files.db"). Every pass that
// meets a folder asks it before it looks at a row or reads a file: the
// catalogue pass of a catalogued folder, the walk at a folder no pass of
// the scan settled yet (a new folder, a folder whose catalogue pass was put
// off, a folder of a rescan the watcher asked for), and so every start, the
// watcher, a mount and a card mounted anew.
//
// It takes what may be a file's photo, the folder's rows, the rows held away
// from their paths by this scan (QVScanMovedAway) and the rows anywhere in
// the catalogue whose paths no longer hold their files
// (QVFileIdentity::claimants), with what the files are, and has
// QVPhotoSettlement answer once for the whole folder. Then, in one
// transaction, the rows follow their files (moved from another name or
// folder, or recorded with their files' new identities); a row of the
// folder that got no file is held for the walk, which may still find its
// file in another folder, and leaves at the walk's end, its marks waiting
// for its file (QVScanWalkEnd); the files no row is are new, read and
// inserted by the walk, where they take the marks waiting for them
// (QVScanLeftMarks).
//
// A rescan the watcher asked for (no walk holds rows) settles only the files
// at names without a row: the watcher followed the renames it saw, and the
// existence check looks at the shown photos.
class QVScanFolderSettlement {
public:
    QVScanFolderSettlement(platform::Operation& owner, const QVScanContext& context,
                           const QVScanEnvironment& environment);

    struct Outcome {
        // Whether an answer was written (false: cancelled, or a statement
        // failed; the folder is then as it was).
        bool settled = false;
        // The folder's row, made where a row moved into a folder that had
        // none.
        qint64 folderId = 0;
        // The names of the rows moved here from other folders.
        QStringList movedHere;
        // The rows removed (a row that stood at a name another row moved to,
        // its file renamed over): their stored thumbnails go too.
        QList<qint64> removed;
    };

    // Settles the folder at `folderPath` below root `aliasId` (its row
    // `folderId`, 0 when it has none yet; `relativePath` below the root)
    // from `entries`, its listing, listed here when none is given.
    Outcome settle(qint64 folderId, const QString& folderPath, qint64 aliasId, const QString& relativePath,
                   const std::optional<QList<QVScanFolderListing::Entry>>& entries = std::nullopt);

private:
    bool isRootPresent(qint64 aliasId);

    platform::Operation& m_owner;
    const QVScanContext& m_context;
    const QVScanEnvironment& m_environment;
    QHash<qint64, bool> m_rootsPresent;
};
