#pragma once

#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"

#include <QList>
#include <QString>

namespace platform {
class Operation;
}

// The one settlement of a change (scan queue, on the change's connection to
// "files.db"): once every folder of the change was listed and its plain
// files settled (QVScanFolderSettlement), the rows held and the files left
// over (QVScanMovedAway) are weighed at once, with every waiting mark such a
// file may be the photo of and every row elsewhere in the catalogue whose
// own path lost its file and that such a file may be, by one ranking
// (QVPhotoSettlement). A scan's walk also looks in the roots' other folders
// for the held photos' files (moved there while the program was closed)
// and for a copy of each photo that only what its file could have become
// was found for (a card's photos kept at home while it was shot again).
//
// Then, in one transaction, each photo row follows its file (to another
// name or folder, recorded with the file's identity); the files that a
// waiting mark was found to be take it when they are inserted; what is left
// is new; the held rows that got no file leave when the change ends
// (QVScanCatalogueRemoval), their marks waiting for their files. The
// change's passes read and show what the answer tells
// (QVScanMovedAway::isNew, takeMovedHere).
class QVScanChangeSettlement {
public:
    QVScanChangeSettlement(platform::Operation& owner, const QVScanContext& context,
                           const QVScanEnvironment& environment);

    struct Options {
        // The folder a scan walked, whose roots' other folders are looked in
        // for the held photos' files; empty: they are not (the watcher saw
        // both halves of every move inside the roots).
        QString walked;
    };
    struct Outcome {
        // Whether the answer was written (false: cancelled, or a statement
        // failed; the catalogue is then as it was and nothing is new).
        bool settled = false;
        // The rows that stood at names rows moved to (their files renamed
        // over): their stored thumbnails go too.
        QList<qint64> removed;
        // The photo rows that came to files, and the folders they came to.
        QList<qint64> moved;
    };

    Outcome settle(const Options& options);

private:
    platform::Operation& m_owner;
    const QVScanContext& m_context;
    const QVScanEnvironment& m_environment;
};
