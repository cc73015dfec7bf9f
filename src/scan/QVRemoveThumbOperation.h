#pragma once

#include "platform/OperationQueue.h"

#include <QList>

#include <functional>
#include <memory>

class QVDatabase;

// Deletes the stored thumbnails of a list of photos from "thumbnail.db" in
// one transaction: either every listed row goes or none. Configure it
// through its properties before adding it to the thumbnail build queue.
class QVRemoveThumbOperation : public platform::Operation {
public:
    QVRemoveThumbOperation() = default;

    QList<qint64> fileArray() const { return m_fileArray; }
    void setFileArray(const QList<qint64>& fileIds) { m_fileArray = fileIds; }
    std::shared_ptr<QVDatabase> db() const { return m_db; }
    void setDb(std::shared_ptr<QVDatabase> db) { m_db = std::move(db); }

    void main() override;

    // Queues one removal of `fileIds` with `db` on `queue` (nothing for no ids).
    static void queueRemoval(const std::shared_ptr<QVDatabase>& db, const std::shared_ptr<platform::OperationQueue>& queue,
                             const QList<qint64>& fileIds);
    // A handler for the root-folder manager's thumbnail removal
    // (QVAliasManager::setRemoveThumbnailsHandler): each call queues one
    // removal of the handed ids with `db` on `queue`. Neither is kept alive
    // by the handler; once either is gone the call does nothing.
    static std::function<void(const QList<qint64>&)> removeThumbnailsHandler(
        const std::shared_ptr<QVDatabase>& db, const std::shared_ptr<platform::OperationQueue>& queue);

private:
    QList<qint64> m_fileArray;
    std::shared_ptr<QVDatabase> m_db;
};
