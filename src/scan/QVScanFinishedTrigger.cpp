/*
 * Carries the end of a disk pass up a tree of counters: the last decrease at a node hands its
 * folder to the manager, then takes one unit off the parent, until the root runs the final step. A
 * child must therefore be counted on its parent before it finishes, and the root needs its scan
 * dictionary before its own count drops to 0.
 */
#include "scan/QVScanFinishedTrigger.h"

#include "platform/OperationQueue.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanFinishedManager.h"
#include "scan/QVScanFinishedObject.h"
#include "scan/QVScanNewFileBatch.h"
#include "scan/QVScanSteps.h"
#include "scan/QVScanWalkEnd.h"

QVScanFinishedTrigger::QVScanFinishedTrigger(Ptr parent, std::shared_ptr<QVScanFinishedObject> scanFinishedObject)
    : m_parent(std::move(parent))
    , m_scanFinishedObject(std::move(scanFinishedObject))
{
}

QVScanFinishedTrigger::Ptr
QVScanFinishedTrigger::scanFinishedTriggerWithParent(const Ptr& parent,
                                                     const std::shared_ptr<QVScanFinishedObject>& scanFinishedObject)
{
    return std::make_shared<QVScanFinishedTrigger>(parent, scanFinishedObject);
}

void QVScanFinishedTrigger::increaseStatusCount() { ++m_statusCount; }

void QVScanFinishedTrigger::decreaseStatusCountWithOperation(platform::Operation& operation)
{
    // The count is unsigned: lowering it at 0 would wrap it to a huge value.
    if (m_statusCount == 0)
        return;
    // With a folder's own walk and two child tasks counted, 3 falls to 2 and then 1 without
    // effect; the third call reaches 0 and goes on.
    if (--m_statusCount != 0)
        return;
    fireTrigger();
    if (m_parent)
        m_parent->decreaseStatusCountWithOperation(operation);
    else
        fireAllFinishedWithOperation(operation);
}

void QVScanFinishedTrigger::fireTrigger()
{
    // The manager is made at start-up and released only after the scan
    // queue has stopped.
    const std::shared_ptr<QVScanFinishedManager> manager = QVScanEnvironment::current().scanFinishedManager;
    if (manager && m_scanFinishedObject)
        manager->scanFinished(*m_scanFinishedObject);
}

void QVScanFinishedTrigger::fireAllFinishedWithOperation(platform::Operation& operation)
{
    const QVScanContext context = QVScanContext::fromDictionary(m_scanDictionary);
    QVScanNewFileBatch::insertRemainingImageFiles(context, m_scanDictionary, operation,
                                                  [&] { checkAttachedOperation(context.attachOperationArray, operation); });
    // Tested after the insertion, so an opened-files walk still has its waiting records handled,
    // and a cancellation that arrives meanwhile also stops the settlement and the end notice.
    if (context.isOpenFilesScanFolder || operation.isCancelled())
        return;
    const QVScanEnvironment environment = QVScanEnvironment::current();
    // What the catalogue passes found away from their paths and this walk
    // did not find elsewhere.
    if (context.movedAway)
        QVScanWalkEnd(operation, m_scanDictionary)
            .settle([&] { checkAttachedOperation(context.attachOperationArray, operation); });
    if (environment.scanFinished)
        environment.scanFinished();
}

void QVScanFinishedTrigger::checkAttachedOperation(const QVAppDelegateAttachListPtr& attachList,
                                                   platform::Operation& operation)
{
    QVScanSteps::drainAttachQueue(attachList, operation);
}
