/*
 * Each factory call builds a separate manager, so callers share one only by passing its pointer
 * on; finished folders handed in are dropped.
 */
#include "scan/QVScanFinishedManager.h"

std::shared_ptr<QVScanFinishedManager> QVScanFinishedManager::scanFinishedManager()
{
    return std::make_shared<QVScanFinishedManager>();
}

void QVScanFinishedManager::scanFinished(const QVScanFinishedObject& scanFinishedObject)
{
    (void)scanFinishedObject;
}

QVariantList QVScanFinishedManager::scanFinishedArray() const
{
    std::lock_guard lock(m_lock);
    return m_scanFinishedArray;
}
