#pragma once

#include <QVariantMap>

#include <functional>

namespace platform {
class Operation;
}

// What the end of a root's walk makes of the photos its catalogue passes
// held as away from their paths (QVScanMovedAway, "MovedAwayRows") and the
// walk did not find elsewhere, on the scan queue:
// - a contested photo (another file at its path) keeps its path: the file
//   there is the photo's own saved anew, read again into its row (flag,
//   turn and the values kept only in the catalogue stay), regrouped and
//   given a new thumbnail; unless another photo's row moved onto that
//   path meanwhile, which makes it gone;
// - where a contested photo was found elsewhere, the file left at its path
//   is a new photo;
// - a gone photo with a recorded file is looked for in the other roots on
//   its file's volume (moved there while the program was closed) and its
//   row follows it there;
// - what is left is removed, with the folders found gone.
class QVScanWalkEnd {
public:
    // `dictionary`: the root task's, which the walk's publications use.
    QVScanWalkEnd(platform::Operation& owner, QVariantMap& dictionary);

    // Runs it all, after the walk's own new files were inserted; `drain`
    // runs the edits waiting for the scan thread. A cancelled owner stops it
    // where it is: nothing further is settled or removed.
    void settle(const std::function<void()>& drain);

private:
    platform::Operation& m_owner;
    QVariantMap& m_dictionary;
};
