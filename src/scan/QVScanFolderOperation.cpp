/*
 * Holds the dictionary fixed while the operation waits in the queue; the folder task is built from
 * it only once the operation runs.
 */
#include "scan/QVScanFolderOperation.h"

#include "scan/QVScanFolderTask.h"

QVScanFolderOperation::QVScanFolderOperation(QVariantMap dictionary)
    : m_dictionary(std::move(dictionary))
{
}

std::shared_ptr<QVScanFolderOperation>
QVScanFolderOperation::scanFolderOperationWithDictionary(const QVariantMap& dictionary)
{
    return std::make_shared<QVScanFolderOperation>(dictionary);
}

void QVScanFolderOperation::main() { QVScanFolderTask::scanFolderTaskWithDictionary(m_dictionary)->runWithOperation(*this); }
