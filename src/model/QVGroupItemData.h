#pragma once

#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>

class QVGroupItem;

// The key of a group (its group type and value) and its list state, shared
// by every copy of the group's node: the scan queue reads the type and value
// of the working tree's data while the main thread writes `collapsed` and
// `groupItem` of the same objects. Scalars are atomic; the value and the
// back pointer sit behind a small lock.
class QVGroupItemData {
public:
    // QVGroupCollapseState.
    enum CollapseState : qint32 { NeverToggled = 0, Collapsed = 1, Expanded = 2 };

    QVGroupItemData(qint32 type, const QVariant& value)
        : m_type(type)
        , m_value(value)
    {
    }

    static std::shared_ptr<QVGroupItemData> groupItemDataWithType(qint32 type, const QVariant& value)
    {
        return std::make_shared<QVGroupItemData>(type, value);
    }

    qint32 type() const { return m_type.load(std::memory_order_relaxed); }
    void setType(qint32 type) { m_type.store(type, std::memory_order_relaxed); }
    // The group's key: a date, text, number, address dictionary or
    // QVDuplidateGroupData; the null object when the photos have no value for
    // the level; none for the type-0 group and for photos without a position.
    QVariant value() const
    {
        const std::lock_guard lock(m_lock);
        return m_value;
    }
    void setValue(const QVariant& value)
    {
        const std::lock_guard lock(m_lock);
        m_value = value;
    }
    qint32 collapsed() const { return m_collapsed.load(std::memory_order_relaxed); }
    void setCollapsed(qint32 collapsed) { m_collapsed.store(collapsed, std::memory_order_relaxed); }
    bool isCollapsedForBrowser() const { return m_isCollapsedForBrowser.load(std::memory_order_relaxed); }
    void setIsCollapsedForBrowser(bool collapsed)
    {
        m_isCollapsedForBrowser.store(collapsed, std::memory_order_relaxed);
    }
    // The node copy shown for this data now (not held).
    std::shared_ptr<QVGroupItem> groupItem() const
    {
        const std::lock_guard lock(m_lock);
        return m_groupItem.lock();
    }
    void setGroupItem(const std::shared_ptr<QVGroupItem>& item)
    {
        const std::lock_guard lock(m_lock);
        m_groupItem = item;
    }

private:
    std::atomic<qint32> m_type;
    std::atomic<qint32> m_collapsed{NeverToggled};
    std::atomic<bool> m_isCollapsedForBrowser{false};
    mutable std::mutex m_lock;
    QVariant m_value;
    std::weak_ptr<QVGroupItem> m_groupItem;
};
