/*
 * Edits the scan's working tree in place on the scan thread. The run reads the tree and the chains
 * from its dictionary and passes the owner's cancelled flag to the static removal as its stop
 * callback. Without a working tree it neither edits nor publishes; a cancelled last edit still
 * publishes what the tree holds by then.
 */
#include "scan/QVRemoveFileItemOperation.h"

#include "platform/OperationQueue.h"
#include "scan/QVGroupItemChainArray.h"
#include "scan/QVScanContext.h"

QVRemoveFileItemOperation::QVRemoveFileItemOperation(QVariantMap dictionary)
    : QVScanAttachOperation(std::move(dictionary))
{
}

std::shared_ptr<QVRemoveFileItemOperation> QVRemoveFileItemOperation::removeFileItemOperationWithDictionary(
    const QVariantMap& dictionary)
{
    return std::make_shared<QVRemoveFileItemOperation>(dictionary);
}

void QVRemoveFileItemOperation::removeFileItemInGroupArray(QVGroupItem::List& groupArray,
                                                           const QList<QVGroupItem::Chain>& removeGroupArray,
                                                           const CancelBlock& cancelBlock)
{
    const auto cancelled = [&] { return cancelBlock && cancelBlock(); };
    for (const QVGroupItem::Chain& chain : removeGroupArray) {
        // Stopping here keeps the removals already made: nothing is put back.
        if (cancelled())
            return;
        if (chain.isEmpty())
            continue;
        const QVGroupItem::DataPtr& head = chain.first()->data();
        for (qsizetype i = 0; i < groupArray.size(); ++i) {
            if (cancelled())
                return;
            const QVGroupItem::Ptr group = groupArray.at(i);
            if (group->data() != head)
                continue;
            // A chain of one names a top-level leaf: it keeps its head.
            QVGroupItem::Chain path = chain;
            // The group found already stands for the head, so the path starts below it: [A, B,
            // leaf] becomes [B, leaf], while [A] stays [A].
            if (path.size() >= 2)
                path.removeFirst();
            group->removeImageFilesWithRemoveGroupItemChain(path);
            if (group->isEmptyNode())
                groupArray.removeAt(i);
            // One group at most is edited for each chain. Leaving the loop also matters after
            // removeAt(i), which shifts the later groups down by one index.
            break;
        }
    }
}

void QVRemoveFileItemOperation::runWithOwnerNSOperation(platform::Operation& owner, bool isLast)
{
    const QVScanContext context = QVScanContext::fromDictionary(dictionary());
    if (!context.workGroupItemArray)
        return;
    const auto chains = dictionary().value(QStringLiteral("GroupItemArray")).value<QVGroupItemChainArray>();
    removeFileItemInGroupArray(*context.workGroupItemArray, chains, [&owner] { return owner.isCancelled(); });
    // The batch's last edit publishes for all; the scan's own publication
    // counters stay as they are.
    if (isLast)
        context.publish(dictionary());
}
