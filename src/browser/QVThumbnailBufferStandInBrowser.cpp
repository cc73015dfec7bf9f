/*
 * Answers the buffer's questions from two plain tables: photo counts by group and positions by
 * photo.
 */
#include "browser/QVThumbnailBufferStandInBrowser.h"

QVThumbnailBufferStandInBrowser::QVThumbnailBufferStandInBrowser(QList<qint64> leafGroupCounts)
    : m_counts(std::move(leafGroupCounts))
{
}

void QVThumbnailBufferStandInBrowser::setIndex(const std::shared_ptr<QVImageFileItem>& item,
                                               QVImageBrowserIndex index)
{
    // The key is the bare address and does not keep the photo alive; the entry stays until
    // removeIndex is called.
    m_indexes.insert(item.get(), index);
}

void QVThumbnailBufferStandInBrowser::removeIndex(const std::shared_ptr<QVImageFileItem>& item)
{
    m_indexes.remove(item.get());
}

QVImageBrowserIndex QVThumbnailBufferStandInBrowser::indexForImageFile(
    const std::shared_ptr<QVImageFileItem>& item) const
{
    return m_indexes.value(item.get(), QVImageBrowserIndex{});
}

qint64 QVThumbnailBufferStandInBrowser::leafGroupCount() const
{
    return m_counts.size();
}

qint64 QVThumbnailBufferStandInBrowser::imageFileCountOfLeafGroup(qint64 group) const
{
    // A group outside the list counts as holding 0 photos.
    return m_counts.value(group, 0);
}
