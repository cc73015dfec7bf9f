#pragma once

#include "model/QVGroupItem.h"

#include <memory>

// A saved scroll position of the browser: an anchor (a photo, or a group's
// header when there is no photo) and the top of the visible area minus the
// y of the anchor's centre when it was taken. Type 1 means "the end of the
// content" and has no anchor. Immutable and shared.
class QVImageBrowserViewScrollCapture {
public:
    using Ptr = std::shared_ptr<const QVImageBrowserViewScrollCapture>;
    // QVScrollCaptureType.
    enum Type : qint32 { Anchor = 0, End = 1 };

    QVImageBrowserViewScrollCapture(qint32 type, QVGroupItem::Ptr groupItem, QVImageFileItem::Ptr imageFileItem,
                                    double offset);
    static Ptr imageBrowserViewScrollCaptureWithType(qint32 type, const QVGroupItem::Ptr& groupItem,
                                                     const QVImageFileItem::Ptr& imageFileItem, double offset);

    qint32 type() const { return m_type; }
    const QVGroupItem::Ptr& groupItem() const { return m_groupItem; }
    const QVImageFileItem::Ptr& imageFileItem() const { return m_imageFileItem; }
    double offset() const { return m_offset; }

private:
    qint32 m_type;
    QVGroupItem::Ptr m_groupItem;
    QVImageFileItem::Ptr m_imageFileItem;
    double m_offset;
};
