#pragma once
#include <memory>

class QVGroupItemData;

// A saved scroll position of the group list: the row under the centre of the
// visible area (not held) and the visible top minus that row's top.
class QVOutlineViewScrollCapture {
public:
    static QVOutlineViewScrollCapture outlineViewScrollCaptureWithItem(const std::shared_ptr<QVGroupItemData>& item,
                                                                      double offset)
    {
        return QVOutlineViewScrollCapture(item, offset);
    }
    std::shared_ptr<QVGroupItemData> item() const { return m_item.lock(); }
    double offset() const { return m_offset; }

private:
    QVOutlineViewScrollCapture(const std::shared_ptr<QVGroupItemData>& item, double offset)
        : m_item(item)
        , m_offset(offset)
    {
    }
    std::weak_ptr<QVGroupItemData> m_item;
    double m_offset;
};
