/*
 * Keeps a list, in order of arrival, of the photo items whose images of one kind are in memory,
 * and releases those images when an entry leaves. Pushing, shrinking and clearing all call
 * clearImageFileItem before they drop an entry, so the list and the images go together.
 */
#include "viewer/QVImageBufferManager.h"

#include <algorithm>
#include <cstdlib>

QVImageBufferManager::QVImageBufferManager(bool fitIn, qint64 bufferCount)
    : m_isFitIn(fitIn)
    , m_bufferCount(bufferCount)
{
}

// Compares addresses, so two item objects for one file count as different photos. An empty list
// keeps nothing, which is how clearBuffer drops everything.
bool QVImageBufferManager::isKept(const Items& keepItems, const QVImageFileItem::Ptr& item)
{
    return std::any_of(keepItems.cbegin(), keepItems.cend(), [&item](const auto& kept) { return kept.get() == item.get(); });
}

void QVImageBufferManager::clearImageFileItem(const QVImageFileItem::Ptr& item) const
{
    if (!item)
        return;
    if (m_isFitIn)
        item->clearFitInImage();
    else
        item->clearUnFitInImages();
}

void QVImageBufferManager::pushImageFileItem(const QVImageFileItem::Ptr& item, qint64 index, const Items& keepItems)
{
    const auto same = [&item](const Entry& entry) { return entry.item.get() == item.get(); };
    if (std::any_of(m_imageFileArray.cbegin(), m_imageFileArray.cend(), same))
        return;
    // Room is made before the append, hence >=. The test for an empty list ensures that there is
    // an entry to evict even with a count of 0.
    if (!m_imageFileArray.isEmpty() && m_imageFileArray.size() >= m_bufferCount) {
        // The farthest entry, first among those that may go, else among all.
        const auto farthest = [&](bool spareKept) {
            qsizetype chosen = -1;
            qint64 distance = -1;
            for (qsizetype i = 0; i < m_imageFileArray.size(); ++i) {
                const Entry& entry = m_imageFileArray.at(i);
                if (spareKept && isKept(keepItems, entry.item))
                    continue;
                // For a new index 10 and entries at 4, 9 and 17 the distances are 6, 1 and 7, so
                // 17 goes. Starting at -1 lets an entry at distance 0 be chosen too.
                const qint64 d = std::abs(entry.index - index);
                if (d > distance) {
                    distance = d;
                    chosen = i;
                }
            }
            return chosen;
        };
        qsizetype victim = farthest(true);
        if (victim < 0)
            victim = farthest(false);
        clearImageFileItem(m_imageFileArray.at(victim).item);
        m_imageFileArray.removeAt(victim);
    }
    if (item)
        m_imageFileArray.append({item, index});
}

void QVImageBufferManager::setBufferCount(qint64 bufferCount, const Items& keepItems)
{
    if (bufferCount == m_bufferCount)
        return;
    m_bufferCount = bufferCount;
    // After a removal the next entry slides into place i, so i advances only past kept entries.
    // Going from 4 to 1 with A, B, C, D and C kept removes A, B and D.
    for (qsizetype i = 0; i < m_imageFileArray.size() && m_imageFileArray.size() > m_bufferCount;) {
        if (!keepItems.isEmpty() && isKept(keepItems, m_imageFileArray.at(i).item)) {
            ++i;
            continue;
        }
        clearImageFileItem(m_imageFileArray.at(i).item);
        m_imageFileArray.removeAt(i);
    }
}

void QVImageBufferManager::clearBuffer()
{
    clearBufferWithKeepItems({});
}

void QVImageBufferManager::clearBufferWithKeepItems(const Items& keepItems)
{
    m_imageFileArray.removeIf([&](const Entry& entry) {
        if (isKept(keepItems, entry.item))
            return false;
        clearImageFileItem(entry.item);
        return true;
    });
}
