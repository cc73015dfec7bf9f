#pragma once

#include "core/QVAppDelegateGroupList.h"

#include <QSet>

// Which photos a working tree holds, by id, for every pass and edit that
// pushes into it (a scan's catalogue passes and walk, and the changes the
// watcher settles meanwhile): a photo is pushed into one tree once, and a
// photo taken out of it may be pushed again (at a new name). Scan queue; a
// tree's record goes with the tree.
class QVScanWorkTreePhotos {
public:
    // Records the photo as pushed into `tree`; false when it was already.
    static bool markShown(const QVWorkGroupItemArray& tree, qint64 fileId);
    static bool wasShown(const QVWorkGroupItemArray& tree, qint64 fileId);
    // The photos were taken out of the tree.
    static void forget(const QVWorkGroupItemArray& tree, const QSet<qint64>& fileIds);
};
