#pragma once

#include "browser/QVThumbnailBufferBrowser.h"
#include "model/QVIndexObject.h"

#include <QList>

#include <functional>
#include <memory>

class QVImageFileItem;

// Bounds how many photos keep a decoded thumbnail. Every photo that has
// just taken one is recorded at its browser position; when the buffer is
// full, the photo at the end of the buffered span farther from the new one
// drops its thumbnail. Main thread only.
class QVThumbnailBufferManager {
public:
    // The browser the positions come from; none: every photo counts as not
    // shown when its position is looked up, and the browser as empty.
    using BrowserProvider = std::function<QVThumbnailBufferBrowser*()>;

    // An empty buffer; a capacity of 0 becomes 1.
    explicit QVThumbnailBufferManager(quint64 bufferCount);

    void setBrowserProvider(BrowserProvider provider) { m_browserProvider = std::move(provider); }

    // Records that `item` now holds a decoded thumbnail, at `index` or, when
    // null, at the position the browser gives; a photo that is not shown
    // drops its thumbnail instead. Evicts at most one entry first.
    void pushImageFileItem(const std::shared_ptr<QVImageFileItem>& item, const QVImageBrowserIndex* index);
    QVImageBrowserIndex imageFileItemIndex(const std::shared_ptr<QVImageFileItem>& item) const;
    // Every recorded photo drops its thumbnail; the buffer becomes empty.
    void clearThumbnailBuffer();

    quint64 bufferCount() const { return m_bufferCount; }
    // Evicts nothing: a lower capacity holds the present size until a clear.
    void setBufferCount(quint64 bufferCount) { m_bufferCount = bufferCount; }
    quint64 imageFileItemCount() const { return m_imageFileItemCount; }
    // The recorded positions in buffer order.
    QList<QVImageBrowserIndex> bufferedIndexes() const;

    // Makes photos that cache a thumbnail push themselves into `manager`
    // (QVModelServices::setPushThumbnail); the hook does not keep it alive.
    static void installPushThumbnailHook(const std::shared_ptr<QVThumbnailBufferManager>& manager);

private:
    // A leaf group with buffered photos: its index is the group's position.
    struct GroupEntry : QVIndexObject {
        explicit GroupEntry(qint64 group)
            : QVIndexObject(group, QVariant())
        {
        }
        QList<std::shared_ptr<QVIndexObject>> photos; // ascending by position
    };

    QVThumbnailBufferBrowser* browser() const;
    // Whether the front (else the back) is the far end from (g, i).
    bool evictsAtFront(qint64 g, qint64 i) const;
    void evict(bool front, const std::shared_ptr<QVImageFileItem>& pushed);
    void record(qint64 g, qint64 i, const std::shared_ptr<QVImageFileItem>& item);

    QList<std::shared_ptr<GroupEntry>> m_groupIndexObjectArray;
    quint64 m_bufferCount;
    quint64 m_imageFileItemCount = 0;
    BrowserProvider m_browserProvider;
};
