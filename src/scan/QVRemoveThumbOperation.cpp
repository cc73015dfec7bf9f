/*
 * Removes stored thumbnails as queued operations. The handler locks its weak references at each
 * call, and queueRemoval gives the ids and a strong reference to the database to a new operation,
 * so the database outlives the wait in the queue.
 */
#include "scan/QVRemoveThumbOperation.h"

#include "core/QVDatabase.h"

void QVRemoveThumbOperation::main()
{
    // Cancelling counts only up to here; a transaction once begun runs through to its commit.
    if (isCancelled() || !m_db || m_fileArray.isEmpty())
        return;
    if (!m_db->beginTransaction())
        return;
    for (const qint64 fileId : std::as_const(m_fileArray))
        m_db->removeThumbnailWithFileId(fileId);
    if (!m_db->commit())
        m_db->rollback();
}

std::function<void(const QList<qint64>&)> QVRemoveThumbOperation::removeThumbnailsHandler(
    const std::shared_ptr<QVDatabase>& db, const std::shared_ptr<platform::OperationQueue>& queue)
{
    return [weakDb = std::weak_ptr(db), weakQueue = std::weak_ptr(queue)](const QList<qint64>& fileIds) {
        const auto database = weakDb.lock();
        if (database)
            queueRemoval(database, weakQueue.lock(), fileIds);
    };
}

void QVRemoveThumbOperation::queueRemoval(const std::shared_ptr<QVDatabase>& db,
                                          const std::shared_ptr<platform::OperationQueue>& queue,
                                          const QList<qint64>& fileIds)
{
    if (!queue || fileIds.isEmpty())
        return;
    auto operation = std::make_shared<QVRemoveThumbOperation>();
    // Both properties are set before addOperation, since the queue may run the operation at once.
    operation->setFileArray(fileIds);
    operation->setDb(db);
    queue->addOperation(operation);
}
