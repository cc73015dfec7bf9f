#pragma once

#include "scan/QVScanAttachOperation.h"

#include <functional>
#include <memory>

// The existence check of the shown photos, run on the scan thread: every
// photo of the check dictionary's working tree is compared with the disk.
// Photos whose file or folder is gone (or whose changed file no reader
// takes) leave the tree, the catalogue and the thumbnail catalogue; photos
// whose file changed are read again, rewritten, given a new thumbnail,
// refreshed in place on the main thread and, when their group or sort
// position changed, regrouped by a QVUpdateFileItemOperation queued from the
// main thread. Publishes the working tree by its own rule (every 100
// removals and once after the walk); the batch's isLast is not used.
class QVCheckFileItemExistAttachOperation : public QVScanAttachOperation {
public:
    // Queues an attach edit for the scan thread (main thread).
    using EnqueueAttachOperation = std::function<void(const std::shared_ptr<QVScanAttachOperation>& operation)>;

    explicit QVCheckFileItemExistAttachOperation(QVariantMap dictionary);

    static std::shared_ptr<QVCheckFileItemExistAttachOperation> checkFileItemExistAttachOperationWithDictionary(
        const QVariantMap& dictionary);

    void runWithOwnerNSOperation(platform::Operation& owner, bool isLast) override;

    // Where the regroup request goes (the delegate's enqueue: append to the
    // attach list and queue a checker). Until one is set, regroups are not
    // requested. Any thread; called on the main thread.
    static void setEnqueueAttachOperation(EnqueueAttachOperation hook);
};
