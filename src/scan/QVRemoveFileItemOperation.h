#pragma once

#include "model/QVGroupItem.h"
#include "scan/QVScanAttachOperation.h"

#include <functional>
#include <memory>

// A removal request of the main window (photos moved to the Trash, or
// unflagged or unrated while the quick filter shows only flagged or rated
// photos), run on the scan thread so that the working tree loses the same
// photos the shown tree already lost. Its dictionary: "WorkGroupItemArray",
// "GroupItemArray" (a QVGroupItemChainArray), "GroupTypeArray" and the
// optional "UpdateScrollCapture" and "UpdateSelect". The last edit of a
// drained batch publishes the working tree.
class QVRemoveFileItemOperation : public QVScanAttachOperation {
public:
    // Answers YES to stop; an empty callback never stops.
    using CancelBlock = std::function<bool()>;

    explicit QVRemoveFileItemOperation(QVariantMap dictionary);

    static std::shared_ptr<QVRemoveFileItemOperation> removeFileItemOperationWithDictionary(
        const QVariantMap& dictionary);

    void runWithOwnerNSOperation(platform::Operation& owner, bool isLast) override;

    // Removes each chain's leaf photos from the tree of `groupArray`: the
    // chain's head is found among the top-level groups by its group data,
    // the chain is followed down to its leaf, and a top-level group left
    // without photos and child groups leaves the list. Used on the shown
    // tree (main thread) and on working trees (scan thread); takes no lock.
    static void removeFileItemInGroupArray(QVGroupItem::List& groupArray, const QList<QVGroupItem::Chain>& removeGroupArray,
                                           const CancelBlock& cancelBlock = {});
};
