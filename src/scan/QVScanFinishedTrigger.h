#pragma once

#include "core/QVAppDelegateAttachList.h"

#include <QMetaType>
#include <QVariantMap>

#include <memory>

class QVScanFinishedObject;

namespace platform {
class Operation;
}

// One node of a disk pass's completion tree: it counts the units of work of
// its folder's task that have started and not yet finished (the folder's own
// walk and each child task). When its count returns to 0 it completes, and
// completes one unit of its parent; when the root completes, the records
// still waiting are inserted and shown and the end of the pass is sent.
// Touched only by the tasks of one walk, on the scan thread.
class QVScanFinishedTrigger {
public:
    using Ptr = std::shared_ptr<QVScanFinishedTrigger>;

    QVScanFinishedTrigger(Ptr parent, std::shared_ptr<QVScanFinishedObject> scanFinishedObject);

    static Ptr scanFinishedTriggerWithParent(const Ptr& parent,
                                             const std::shared_ptr<QVScanFinishedObject>& scanFinishedObject);

    const Ptr& parent() const { return m_parent; }
    const std::shared_ptr<QVScanFinishedObject>& scanFinishedObject() const { return m_scanFinishedObject; }
    quint64 statusCount() const { return m_statusCount; }

    void increaseStatusCount();
    // Finishes one unit of `operation`'s walk. At 0 the trigger fires and
    // lowers its parent, or, at the root, runs the final step. A count that
    // is already 0 stays 0 and fires nothing.
    void decreaseStatusCountWithOperation(platform::Operation& operation);
    // Hands the folder to the scan-completion manager.
    void fireTrigger();
    // The root's final step: inserts and shows the records of
    // "ImageFilePropertyArray", publishes once, and, unless the walk was for
    // opened files ("IsOpenFilesScanFolder") or is cancelled, sends the end
    // of the pass.
    void fireAllFinishedWithOperation(platform::Operation& operation);
    // The drain of the attach list with `operation` as owner (always; not
    // subject to the task's ignoreCheckAttachOperation).
    void checkAttachedOperation(const QVAppDelegateAttachListPtr& attachList, platform::Operation& operation);

    // The root task's dictionary, read by the final step.
    const QVariantMap& scanDictionary() const { return m_scanDictionary; }
    void setScanDictionary(const QVariantMap& scanDictionary) { m_scanDictionary = scanDictionary; }

private:
    const Ptr m_parent;
    const std::shared_ptr<QVScanFinishedObject> m_scanFinishedObject;
    quint64 m_statusCount = 0;
    QVariantMap m_scanDictionary;
};

Q_DECLARE_METATYPE(QVScanFinishedTrigger::Ptr)
