// The thumbnail buffer: which photo drops its thumbnail when the buffer is
// full, lookups through the browser, capacity changes and clearing.

#include "browser/QVThumbnailBufferManager.h"
#include "model/QVImageFileItem.h"
#include "model/QVModelServices.h"

#include <QHash>
#include <QImage>

#include <map>

#include <gtest/gtest.h>

namespace {

// A browser made of plain values: the photo counts of its leaf groups and
// the positions of the photos it shows.
class CountsBrowser : public QVThumbnailBufferBrowser {
public:
    void setLeafGroupCounts(const QList<qint64>& counts) { m_counts = counts; }
    void setIndex(const QVImageFileItem::Ptr& item, QVImageBrowserIndex index) { m_indexes.insert(item.get(), index); }
    QVImageBrowserIndex indexForImageFile(const QVImageFileItem::Ptr& item) const override
    {
        // A photo without a set index gets QVImageBrowserNoIndex, like one the browser does not
        // show.
        return m_indexes.value(item.get(), QVImageBrowserNoIndex);
    }
    qint64 leafGroupCount() const override { return m_counts.size(); }
    qint64 imageFileCountOfLeafGroup(qint64 group) const override { return m_counts.value(group, 0); }

private:
    QList<qint64> m_counts;
    QHash<const QVImageFileItem*, QVImageBrowserIndex> m_indexes;
};

struct Push {
    int photo; // which photo of the case; the same number is the same photo
    qint64 group;
    qint64 item;
};

struct BufferCase {
    const char* name;
    quint64 capacity;
    QList<qint64> leafGroupCounts;
    QList<Push> pushes;
    QList<int> heldInOrder;  // the buffered photos, in buffer order
    QList<int> dropped;      // photos left without a thumbnail
};

// Numbered photos and the browser that shows them.
struct Photos {
    QVImageFileItem::Ptr photo(int number)
    {
        // operator[] makes an empty entry on first use and the reference fills it in place, so the
        // same number keeps giving the same photo.
        auto& item = m_photos[number];
        if (!item)
            item = QVImageFileItem::imageFileItemWithId(number, 1, QStringLiteral("p.jpg"), 1, 0);
        return item;
    }
    // The photo has just cached a decoded thumbnail.
    QVImageFileItem::Ptr decoded(int number)
    {
        auto item = photo(number);
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        item->applyPreloadThumbnail(image, nullptr);
        return item;
    }
    QList<int> heldPhotos(const QVThumbnailBufferManager& buffer, const QList<Push>& pushes) const
    {
        // Buffered positions name photos through the pushes that made them.
        QList<int> held;
        // Each push is used up once matched. When two pushes share a position the earliest unused
        // one gives the name, so the dropped list is what tells such photos apart.
        QList<Push> unused = pushes;
        for (const QVImageBrowserIndex& index : buffer.bufferedIndexes()) {
            for (qsizetype k = 0; k < unused.size(); ++k) {
                if (unused[k].group == index.group && unused[k].item == index.item) {
                    held.append(unused.takeAt(k).photo);
                    break;
                }
            }
        }
        return held;
    }
    QList<int> droppedPhotos() const
    {
        QList<int> dropped;
        // The map is ordered by number, so the result ascends, whatever order the photos were
        // dropped in.
        for (const auto& [number, item] : m_photos) {
            if (item->thumbnailImage().isNull())
                dropped.append(number);
        }
        return dropped;
    }

    CountsBrowser browser;
    std::map<int, QVImageFileItem::Ptr> m_photos;
};

class BufferFixture : public ::testing::Test, public Photos {};

TEST_F(BufferFixture, EvictsTheFarEndByTheTable)
{
    const QList<Push> front0to3And5to10 = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {5, 0, 5},
                                           {6, 0, 6}, {7, 0, 7}, {8, 0, 8}, {9, 0, 9}, {10, 0, 10}};
    // Photo 4 stands 4 from the front (0) and 6 from the back (10), so the back is farther and 10
    // goes.
    QList<Push> gapAt4 = front0to3And5to10;
    gapAt4.append({4, 0, 4});
    // Photo 5 stands 5 from either end, 0 and 10; a tie takes the front.
    QList<Push> gapAt5 = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4},
                          {6, 0, 6}, {7, 0, 7}, {8, 0, 8}, {9, 0, 9}, {10, 0, 10}, {5, 0, 5}};

    // Positions compare as running photo counts. With groups of 10, 6 and 5, the entries (0,8),
    // (0,9), (2,0), (2,1) stand at 8, 9, 16, 17 and the new (1,3) at 13: 5 from the front, 4 from
    // the back, so the front goes. In the stale case group 3 is measured as group 0, so the
    // entries stand at 0 and 1 and the newcomer at 2, beyond them; the front goes, yet buffer
    // order still puts (0,2) before (3,1).
    const BufferCase cases[] = {
        {"beyond the span evicts at the front", 3, {10, 10},
         {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 1, 0}}, {2, 3, 4}, {0, 1}},
        {"inside, nearer the front evicts at the back", 10, {20}, gapAt4,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10}},
        {"inside, equal distances evict at the front", 10, {20}, gapAt5,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0}},
        {"across groups the photo counts decide", 4, {10, 6, 5},
         {{0, 0, 8}, {1, 0, 9}, {2, 2, 0}, {3, 2, 1}, {4, 1, 3}}, {1, 4, 2, 3}, {0}},
        {"before the span evicts at the back", 2, {10, 10},
         {{0, 1, 0}, {1, 1, 5}, {2, 0, 3}}, {2, 0}, {1}},
        {"capacity 0 holds one entry", 0, {10},
         {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}, {2}, {0, 1}},
        {"an empty browser evicts at the back", 2, {},
         {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}, {0, 2}, {1}},
        {"stale groups count as the last group", 2, {5},
         {{0, 3, 0}, {1, 3, 1}, {2, 0, 2}}, {2, 1}, {0}},
        {"equal positions stand after earlier ones", 2, {10},
         {{0, 0, 1}, {1, 0, 1}, {2, 0, 0}}, {2, 0}, {1}},
        {"the pushed photo keeps its thumbnail when its own entry goes", 1, {10},
         {{0, 0, 0}, {0, 0, 1}}, {0}, {}},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh photos for each case, since the numbers start over at 0. They are declared before
        // the buffer, whose provider points into them, and so outlive it.
        Photos fixture;
        fixture.browser.setLeafGroupCounts(c.leafGroupCounts);
        QVThumbnailBufferManager buffer(c.capacity);
        buffer.setBrowserProvider([&] { return &fixture.browser; });
        for (const Push& p : c.pushes) {
            const QVImageBrowserIndex index{p.group, p.item};
            // The photo holds a thumbnail when it is pushed, so a null one afterwards means the
            // buffer took it away.
            buffer.pushImageFileItem(fixture.decoded(p.photo), &index);
        }
        EXPECT_EQ(fixture.heldPhotos(buffer, c.pushes), c.heldInOrder);
        EXPECT_EQ(fixture.droppedPhotos(), c.dropped);
        EXPECT_EQ(buffer.imageFileItemCount(), quint64(c.heldInOrder.size()));
    }
}

TEST_F(BufferFixture, PositionsComeFromTheBrowserAndPhotosNotShownDropTheirThumbnail)
{
    browser.setLeafGroupCounts({5});
    browser.setIndex(photo(1), {0, 2});
    QVThumbnailBufferManager buffer(10);
    buffer.setBrowserProvider([&] { return &browser; });

    // A null index makes the buffer ask the browser, which places photo 1 at (0, 2).
    buffer.pushImageFileItem(decoded(1), nullptr);
    buffer.pushImageFileItem(decoded(2), nullptr); // not shown: (-1, -3)
    // An explicit index with a negative item names no photo position, so it is refused like an
    // unknown photo.
    const QVImageBrowserIndex header{0, -1};
    buffer.pushImageFileItem(decoded(3), &header);

    ASSERT_EQ(buffer.bufferedIndexes().size(), 1);
    EXPECT_EQ(buffer.bufferedIndexes().first().item, 2);
    EXPECT_EQ(droppedPhotos(), (QList<int>{2, 3}));

    // Without a provider a null index cannot be resolved, so the photo is not buffered and loses
    // its thumbnail too.
    QVThumbnailBufferManager withoutBrowser(10);
    withoutBrowser.pushImageFileItem(decoded(4), nullptr);
    EXPECT_EQ(withoutBrowser.imageFileItemCount(), 0u);
    EXPECT_TRUE(photo(4)->thumbnailImage().isNull());
}

TEST_F(BufferFixture, LowerCapacityHoldsTheSizeRaisingLetsItGrowClearEmpties)
{
    browser.setLeafGroupCounts({20});
    QVThumbnailBufferManager buffer(0);
    EXPECT_EQ(buffer.bufferCount(), 1u);
    buffer.setBrowserProvider([&] { return &browser; });
    buffer.setBufferCount(3);
    const auto push = [&](int n) {
        const QVImageBrowserIndex index{0, n};
        buffer.pushImageFileItem(decoded(n), &index);
    };
    for (int n = 0; n < 3; ++n)
        push(n);
    // Lowering the capacity drops nothing by itself: the three entries stay, and the next push
    // swaps one out instead of shrinking to 1.
    buffer.setBufferCount(1);
    EXPECT_EQ(buffer.imageFileItemCount(), 3u);
    push(3);
    EXPECT_EQ(buffer.imageFileItemCount(), 3u);
    // Below the new capacity of 5 a push adds without evicting, so 3 entries become 4.
    buffer.setBufferCount(5);
    push(4);
    EXPECT_EQ(buffer.imageFileItemCount(), 4u);

    buffer.clearThumbnailBuffer();
    EXPECT_EQ(buffer.imageFileItemCount(), 0u);
    EXPECT_TRUE(buffer.bufferedIndexes().isEmpty());
    // Photo 0 went when 3 was pushed beyond the span; clearing takes the thumbnails of the other
    // four.
    EXPECT_EQ(droppedPhotos(), (QList<int>{0, 1, 2, 3, 4}));
}

TEST_F(BufferFixture, InstalledHookRecordsPhotosThatCacheThumbnails)
{
    browser.setLeafGroupCounts({3});
    browser.setIndex(photo(1), {0, 1});
    auto buffer = std::make_shared<QVThumbnailBufferManager>(200);
    buffer->setBrowserProvider([&] { return &browser; });
    QVThumbnailBufferManager::installPushThumbnailHook(buffer);
    // No explicit push: caching the thumbnail reaches the buffer through the hook, and the browser
    // supplies the position (0, 1).
    decoded(1);
    EXPECT_EQ(buffer->imageFileItemCount(), 1u);
    buffer.reset();
    decoded(2); // the buffer is gone: the hook does nothing
    // The hook is shared by the whole process, so it is taken down before other tests decode
    // photos.
    QVModelServices::reset();
}

} // namespace
