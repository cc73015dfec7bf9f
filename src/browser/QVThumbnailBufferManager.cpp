/*
 * Keeps the photos with decoded thumbnails in a list of groups, each with its own list of photos,
 * and relies on ascending order in both, so that the ends of the buffered span are the first and
 * last entries. A push finds the position, evicts from the farther end when full and then records
 * the photo. The count is kept beside the lists and has to change with them. A group goes when its
 * last photo does, so the distance code can read both ends without a check.
 */
#include "browser/QVThumbnailBufferManager.h"

#include "model/QVImageFileItem.h"
#include "model/QVModelServices.h"
#include "core/QVSortCompare.h"

#include <algorithm>

namespace {

std::shared_ptr<QVImageFileItem> photoOf(const std::shared_ptr<QVIndexObject>& entry)
{
    return entry->object().value<std::shared_ptr<QVImageFileItem>>();
}

} // namespace

QVThumbnailBufferManager::QVThumbnailBufferManager(quint64 bufferCount)
    : m_bufferCount(std::max<quint64>(bufferCount, 1))
{
}

QVThumbnailBufferBrowser* QVThumbnailBufferManager::browser() const
{
    return m_browserProvider ? m_browserProvider() : nullptr;
}

QVImageBrowserIndex QVThumbnailBufferManager::imageFileItemIndex(const std::shared_ptr<QVImageFileItem>& item) const
{
    const auto* shown = browser();
    return shown ? shown->indexForImageFile(item) : QVImageBrowserIndex{};
}

void QVThumbnailBufferManager::pushImageFileItem(const std::shared_ptr<QVImageFileItem>& item,
                                                 const QVImageBrowserIndex* index)
{
    if (!item)
        return;
    const QVImageBrowserIndex position = index ? *index : imageFileItemIndex(item);
    if (position.group < 0 || position.item < 0) {
        item->clearThumbnailRef();
        return;
    }
    // One eviction makes room for one photo and never shrinks the buffer. The setter accepts a
    // capacity of 0, so the empty check is what keeps evict() off an empty list.
    if (m_imageFileItemCount >= m_bufferCount && !m_groupIndexObjectArray.isEmpty())
        evict(evictsAtFront(position.group, position.item), item);
    record(position.group, position.item, item);
}

bool QVThumbnailBufferManager::evictsAtFront(qint64 g, qint64 i) const
{
    const auto* shown = browser();
    const qint64 n = shown ? shown->leafGroupCount() : 0;
    if (n <= 0)
        return false;
    const GroupEntry& first = *m_groupIndexObjectArray.first();
    const GroupEntry& last = *m_groupIndexObjectArray.last();
    const qint64 firstItem = first.photos.first()->index();
    const qint64 lastItem = last.photos.last()->index();
    // The browser may have fewer groups now than when the entries were recorded, so both ends are
    // held to its last group.
    const qint64 fg = std::min(first.index(), n - 1);
    const qint64 lg = std::min(last.index(), n - 1);

    if (g > lg || (g == lg && i > lastItem))
        return true; // beyond everything buffered
    if (g < fg || (g == fg && i < firstItem))
        return false; // before everything buffered

    // Photos from the first buffered one to the new one. With 10 photos in each group, first (0,
    // 4) and new (2, 3), this gives 10 - 4 + 10 + 3 = 19.
    qint64 front = 0;
    for (qint64 k = fg; k <= g; ++k) {
        front += k == g ? i : shown->imageFileCountOfLeafGroup(k);
        if (k == first.index())
            front -= firstItem;
    }
    // The same towards the last entry: from (2, 3) to a last one at (2, 8) it is 8 - 3 = 5, so the
    // front is farther and goes. A tie evicts the front too.
    qint64 back = 0;
    for (qint64 k = g; k <= lg; ++k) {
        back += k == last.index() ? lastItem : shown->imageFileCountOfLeafGroup(k);
        if (k == g)
            back -= i;
    }
    return !(front < back);
}

void QVThumbnailBufferManager::evict(bool front, const std::shared_ptr<QVImageFileItem>& pushed)
{
    const qsizetype groupAt = front ? 0 : m_groupIndexObjectArray.size() - 1;
    auto& photos = m_groupIndexObjectArray[groupAt]->photos;
    const auto entry = front ? photos.takeFirst() : photos.takeLast();
    if (photos.isEmpty())
        m_groupIndexObjectArray.removeAt(groupAt);
    --m_imageFileItemCount;
    const auto photo = photoOf(entry);
    // The evicted entry can be an older record of the photo being pushed; clearing it would drop
    // the thumbnail it has just taken.
    if (photo && photo != pushed)
        photo->clearThumbnailRef();
}

void QVThumbnailBufferManager::record(qint64 g, qint64 i, const std::shared_ptr<QVImageFileItem>& item)
{
    const auto group = QVSortAdd::sortAddObject(m_groupIndexObjectArray, std::make_shared<GroupEntry>(g), QVariant(),
                                                false, false);
    QVSortAdd::sortAddObject(group->photos, QVIndexObject::qvIndexObjectWithIndex(i, QVariant::fromValue(item)),
                             QVariant(), false, true);
    ++m_imageFileItemCount;
}

void QVThumbnailBufferManager::clearThumbnailBuffer()
{
    // List and count are emptied before any photo is touched, so they agree throughout the loop.
    const auto groups = std::exchange(m_groupIndexObjectArray, {});
    m_imageFileItemCount = 0;
    for (const auto& group : groups) {
        for (const auto& entry : group->photos) {
            if (const auto photo = photoOf(entry))
                photo->clearThumbnailRef();
        }
    }
}

QList<QVImageBrowserIndex> QVThumbnailBufferManager::bufferedIndexes() const
{
    QList<QVImageBrowserIndex> indexes;
    for (const auto& group : m_groupIndexObjectArray) {
        for (const auto& entry : group->photos)
            indexes.append({group->index(), entry->index()});
    }
    return indexes;
}

void QVThumbnailBufferManager::installPushThumbnailHook(const std::shared_ptr<QVThumbnailBufferManager>& manager)
{
    QVModelServices::setPushThumbnail(
        [weak = std::weak_ptr(manager)](const std::shared_ptr<QVImageFileItem>& item,
                                        const QVImageBrowserIndex* index) {
            if (const auto buffer = weak.lock())
                buffer->pushImageFileItem(item, index);
        });
}
