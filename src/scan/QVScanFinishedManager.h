#pragma once

#include <QVariantList>

#include <memory>
#include <mutex>

class QVScanFinishedObject;

// The process-wide receiver of the folders whose disk pass has finished
// (made once at start-up by the application delegate). It records nothing:
// its list of finished folders stays empty. Any thread.
class QVScanFinishedManager {
public:
    static std::shared_ptr<QVScanFinishedManager> scanFinishedManager();

    // A folder's walk has finished; nothing is kept.
    void scanFinished(const QVScanFinishedObject& scanFinishedObject);
    // A copy of the list of finished folders, taken under the lock (empty).
    QVariantList scanFinishedArray() const;

private:
    mutable std::mutex m_lock;
    QVariantList m_scanFinishedArray;
};
