#pragma once

#include <QList>
#include <QMetaType>

#include <memory>
#include <mutex>

// A catalogue edit queued for the scan thread (defined with the scan passes).
class QVScanAttachOperation;

// The attach list ("AttachOperationArray" of the scan dictionary): catalogue
// edits waiting for the scan thread, shared by reference between the main
// thread, which appends, and the scan queue's operations, which drain it
// between their steps. The list's own lock guards it: take mutex() while
// touching operations(), or use the locked helpers.
class QVAppDelegateAttachList {
public:
    using OperationPtr = std::shared_ptr<QVScanAttachOperation>;
    using OperationList = QList<OperationPtr>;

    std::mutex& mutex() const { return m_mutex; }
    // Only under mutex().
    OperationList& operations() { return m_operations; }

    void append(const OperationPtr& operation)
    {
        std::lock_guard lock(m_mutex);
        m_operations.append(operation);
    }
    // A snapshot of the waiting edits, the list left empty (the drain).
    OperationList takeAll()
    {
        std::lock_guard lock(m_mutex);
        OperationList snapshot;
        snapshot.swap(m_operations);
        return snapshot;
    }
    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_operations.size();
    }

private:
    mutable std::mutex m_mutex;
    OperationList m_operations;
};

using QVAppDelegateAttachListPtr = std::shared_ptr<QVAppDelegateAttachList>;
Q_DECLARE_METATYPE(QVAppDelegateAttachListPtr)
