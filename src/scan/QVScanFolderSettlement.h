#pragma once

#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanFolderListing.h"

#include <QList>
#include <QString>

#include <optional>

namespace platform {
class Operation;
}

// A folder's part of a change (scan queue, on the scan's connection to
// "files.db"): every pass that meets a folder asks it once, before it looks
// at a row or reads a file (the catalogue pass of a catalogued folder, the
// walk at a folder no pass of the scan settled yet, the watcher's
// settlement at each folder it saw change). It lists the folder, and the
// rows whose files plainly are at their names (QVPhotoSettlement::isPlain)
// stay as they are; every other row of the folder is held, and every other
// photo file recorded, in the change (QVScanMovedAway), for the one
// settlement of the whole change (QVScanChangeSettlement), which alone
// decides which row such a file is.
class QVScanFolderSettlement {
public:
    QVScanFolderSettlement(platform::Operation& owner, const QVScanContext& context,
                           const QVScanEnvironment& environment);

    struct Outcome {
        // Whether the folder's part was taken (false: cancelled, no change
        // to gather into, the folder cannot be read now, or a statement
        // failed; the folder is then as it was).
        bool settled = false;
        qint64 folderId = 0;
    };

    // The folder at `folderPath` below root `aliasId` (its row `folderId`,
    // 0 when it has none yet; `relativePath` below the root), from
    // `entries`, its listing, listed here when none is given.
    // `readsNewFiles`: whether the change reads and catalogues its new
    // files.
    Outcome settle(qint64 folderId, const QString& folderPath, qint64 aliasId, const QString& relativePath,
                   const std::optional<QList<QVScanFolderListing::Entry>>& entries = std::nullopt,
                   bool readsNewFiles = true);

private:
    platform::Operation& m_owner;
    const QVScanContext& m_context;
    const QVScanEnvironment& m_environment;
};
