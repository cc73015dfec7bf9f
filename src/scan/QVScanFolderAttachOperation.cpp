/*
 * Builds a folder task from the queued dictionary and runs it directly on the draining operation.
 */
#include "scan/QVScanFolderAttachOperation.h"

#include "scan/QVScanFolderTask.h"

std::shared_ptr<QVScanFolderAttachOperation>
QVScanFolderAttachOperation::scanFolderAttachOperationWithDictionary(const QVariantMap& dictionary)
{
    return std::make_shared<QVScanFolderAttachOperation>(dictionary);
}

void QVScanFolderAttachOperation::runWithOwnerNSOperation(platform::Operation& owner, bool isLast)
{
    (void)isLast;
    const auto task = QVScanFolderTask::scanFolderTaskWithDictionary(dictionary());
    // Must come before the run, or the walk's own drain points would drain the list again.
    task->setIgnoreCheckAttachOperation(true);
    task->runWithOperation(owner);
}
