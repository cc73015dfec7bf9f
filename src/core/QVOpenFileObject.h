#pragma once

#include "core/QVSortCompare.h"

#include <QString>

#include <atomic>
#include <memory>

// One file opened from outside: its name in its folder and, once matched,
// its catalogue id. Ordered by id. The name is fixed when the object is
// made; the id is set by the match queries of QVOpenFiles under the set's
// lock and read by the scan passes on the scan thread, so it is atomic.
class QVOpenFileObject : public QVSortCompare {
public:
    explicit QVOpenFileObject(QString fileName = QString(), qint64 fileId = 0)
        : m_fileId(fileId)
        , m_fileName(std::move(fileName))
    {
    }

    static std::shared_ptr<QVOpenFileObject> openFileObjectWithFileName(const QString& fileName)
    {
        return std::make_shared<QVOpenFileObject>(fileName);
    }

    qint64 fileId() const { return m_fileId.load(std::memory_order_acquire); }
    void setFileId(qint64 fileId) { m_fileId.store(fileId, std::memory_order_release); }
    const QString& fileName() const { return m_fileName; }

    // The same object is equal; otherwise by id ascending.
    int sortCompare(const QVSortCompare& other, const QVariant& context) const override;

private:
    std::atomic<qint64> m_fileId;
    const QString m_fileName;
};

using QVOpenFileObjectPtr = std::shared_ptr<QVOpenFileObject>;
