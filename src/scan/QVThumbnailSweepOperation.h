#pragma once

#include "platform/OperationQueue.h"

#include <QString>

#include <atomic>
#include <memory>

class QVDatabase;

// The upkeep of "thumbnail.db" once a run, on the thumbnail build queue
// with its connection: the thumbnails of photos that have no row in
// "files.db" any more are deleted (their removal, which follows the
// catalogue's in the other file, was cut short), then the free room of the
// file is given back to the file system when there is much of it.
// Configure it through its properties before adding it to the queue.
class QVThumbnailSweepOperation : public platform::Operation {
public:
    // Free pages (of 4 KiB by default) above which the file shrinks.
    static constexpr qint64 minFreePages = 2048;

    QVThumbnailSweepOperation() = default;

    std::shared_ptr<QVDatabase> db() const { return m_db; }
    void setDb(std::shared_ptr<QVDatabase> db) { m_db = std::move(db); }
    // The "files.db" whose photo rows the thumbnails are checked against.
    QString filesDbPath() const { return m_filesDbPath; }
    void setFilesDbPath(const QString& path) { m_filesDbPath = path; }

    // The number of thumbnails the sweep removed (-1 before it ran or when
    // it could not look).
    qint64 removedCount() const { return m_removed.load(); }

    void main() override;

private:
    std::shared_ptr<QVDatabase> m_db;
    QString m_filesDbPath;
    std::atomic<qint64> m_removed{-1};
};
