#pragma once

#include <QHash>
#include <QList>
#include <QVariantMap>

#include <functional>
#include <utility>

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
// - where a contested photo was found elsewhere, or the file at its path
//   is another picture (QVPhotoIdentity::isOtherPicture: a card formatted
//   and shot again), that file is a new photo; the photo's marks go to
//   another photo that is its file, or wait for it (QVScanLeftMarks);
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
    // The photos whose paths hold other pictures: their rows go (their
    // marks leave, with the identity recorded before the file there was
    // taken for theirs, from `recordedBefore`), and the files there are
    // read as new.
    void settleOtherPictures(const QList<qint64>& fileIds,
                             const QHash<qint64, std::pair<quint64, quint64>>& recordedBefore);

    platform::Operation& m_owner;
    QVariantMap& m_dictionary;
};
