#pragma once

#include <QVariantMap>

#include <functional>


namespace platform {
class Operation;
}

// What the end of a root's walk makes of the photos its passes held away
// from their paths (QVScanMovedAway, "MovedAwayRows") and no folder's
// settlement gave a file, on the scan queue: a file the settlement kept for
// a held photo (what the photo's file could have become) is the photo's when
// the walk found its own file nowhere, read again into its row, and else a
// new photo; a held photo with a recorded
// file is looked for in the other roots on its file's volume (moved there
// while the program was closed) and its row follows it there; what is left
// is removed, with the folders found gone, the marks of each photo going to
// another photo that is its file or waiting for it (QVScanLeftMarks).
class QVScanWalkEnd {
public:
    // `dictionary`: the root task's.
    QVScanWalkEnd(platform::Operation& owner, QVariantMap& dictionary);

    // Runs it all, after the walk's own new files were inserted; `drain`
    // runs the edits waiting for the scan thread. A cancelled owner stops it
    // where it is: nothing further is settled or removed.
    void settle(const std::function<void()>& drain);

private:
    platform::Operation& m_owner;
    QVariantMap& m_dictionary;
};
