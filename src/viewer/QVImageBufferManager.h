#pragma once

#include "model/QVImageFileItem.h"

#include <QList>

// A bounded record of which photo items hold decoded images of one kind:
// fit-in images (the large view's screen-size decodes, 15 items) or every
// other kind (full size, one item per visible pane). When it is full, the
// item whose recorded index lies farthest from the newest one loses its
// images of that kind; failure markers stay on the items. Items are held
// once each (identity). Main thread only.
class QVImageBufferManager {
public:
    struct Entry {
        QVImageFileItem::Ptr item;
        qint64 index;
    };
    using Items = QList<QVImageFileItem::Ptr>;

    QVImageBufferManager(bool fitIn, qint64 bufferCount);

    bool isFitIn() const { return m_isFitIn; }
    qint64 getBufferCount() const { return m_bufferCount; }
    const QList<Entry>& imageFileArray() const { return m_imageFileArray; }

    // Records that `item` now holds images of the buffer's kind at list
    // position `index`; a full buffer first evicts the entry farthest from
    // `index` among those not in `keepItems` (among all when every one is
    // kept; the earliest on equal distances). An item already recorded
    // keeps its entry and index.
    void pushImageFileItem(const QVImageFileItem::Ptr& item, qint64 index, const Items& keepItems);
    // Resizes; entries above a smaller count go, oldest first, sparing
    // `keepItems` (which may leave the buffer above its count).
    void setBufferCount(qint64 bufferCount, const Items& keepItems);
    // Clears the images of every recorded item (or of every item not in
    // `keepItems`) and drops their entries.
    void clearBuffer();
    void clearBufferWithKeepItems(const Items& keepItems);
    // Clears the item's images of the buffer's kind; the entries stay.
    void clearImageFileItem(const QVImageFileItem::Ptr& item) const;

private:
    static bool isKept(const Items& keepItems, const QVImageFileItem::Ptr& item);

    bool m_isFitIn;
    qint64 m_bufferCount;
    QList<Entry> m_imageFileArray;
};
