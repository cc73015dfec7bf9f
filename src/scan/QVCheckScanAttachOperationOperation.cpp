/*
 * Runs the drain as a queued operation: main passes the list stored at construction to
 * checkAttachedOperation, which forwards it with this operation to QVScanSteps::drainAttachQueue,
 * so the order and handling of the edits are decided there.
 */
#include "scan/QVCheckScanAttachOperationOperation.h"

#include "scan/QVScanSteps.h"

QVCheckScanAttachOperationOperation::QVCheckScanAttachOperationOperation(QVAppDelegateAttachListPtr attachList)
    : m_attachList(std::move(attachList))
{
}

std::shared_ptr<QVCheckScanAttachOperationOperation>
QVCheckScanAttachOperationOperation::checkScanAttachOperation(const QVAppDelegateAttachListPtr& attachList)
{
    return std::make_shared<QVCheckScanAttachOperationOperation>(attachList);
}

void QVCheckScanAttachOperationOperation::main() { checkAttachedOperation(m_attachList); }

void QVCheckScanAttachOperationOperation::checkAttachedOperation(const QVAppDelegateAttachListPtr& attachList)
{
    QVScanSteps::drainAttachQueue(attachList, *this);
}
