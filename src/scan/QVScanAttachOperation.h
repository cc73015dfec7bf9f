#pragma once

#include <QVariantMap>

#include <memory>

namespace platform {
class Operation;
}

// A catalogue edit queued for the scan thread (the attach list): it runs
// once, inside whichever scan-queue operation drains the list next, on that
// operation's thread. `owner` is the draining operation, whose cancelled
// flag is the edit's own; `isLast` is true for the last edit of the drained
// batch, so that a batch of tree edits publishes once. The base does
// nothing; every edit overrides run and keeps one dictionary, which it does
// not change afterwards.
class QVScanAttachOperation {
public:
    QVScanAttachOperation() = default;
    explicit QVScanAttachOperation(QVariantMap dictionary)
        : m_dictionary(std::move(dictionary))
    {
    }
    virtual ~QVScanAttachOperation() = default;
    QVScanAttachOperation(const QVScanAttachOperation&) = delete;
    QVScanAttachOperation& operator=(const QVScanAttachOperation&) = delete;

    virtual void runWithOwnerNSOperation(platform::Operation& owner, bool isLast)
    {
        (void)owner;
        (void)isLast;
    }

    const QVariantMap& dictionary() const { return m_dictionary; }

private:
    QVariantMap m_dictionary;
};
