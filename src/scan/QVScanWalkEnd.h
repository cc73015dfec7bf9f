#pragma once

#include <QVariantMap>

#include <functional>

namespace platform {
class Operation;
}

// What the end of a root's walk makes of its change (QVScanMovedAway,
// "MovedAwayRows"), on the scan queue: the walk's last new files are
// inserted, and the photos held away from their paths that the change's
// settlement gave no file are removed with the folders found gone, the
// marks of each photo going to another photo that is its file or waiting
// for it (QVScanLeftMarks).
class QVScanWalkEnd {
public:
    // `dictionary`: the root task's.
    QVScanWalkEnd(platform::Operation& owner, QVariantMap& dictionary);

    // Runs it all; `drain` runs the edits waiting for the scan thread. A
    // cancelled owner stops it where it is: nothing is removed.
    void settle(const std::function<void()>& drain);

private:
    platform::Operation& m_owner;
    QVariantMap& m_dictionary;
};
