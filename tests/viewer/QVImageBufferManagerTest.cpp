// The decoded-image buffers: eviction of the entry farthest from the newest
// index, keep lists, resizing and clearing; failure markers stay.
#include "ViewerTestSupport.h"

using namespace viewertest;

namespace {

struct Buffer {
    explicit Buffer(bool fitIn, qint64 count)
        : buffer(fitIn, count)
    {
    }
    // An item holding images of the buffer's kind, pushed at `index`.
    QVImageFileItem::Ptr push(qint64 index, const QVImageBufferManager::Items& keep = {})
    {
        const auto item = photo(100, 100);
        item->addImage(frames(buffer.isFitIn()), 0.5);
        buffer.pushImageFileItem(item, index, keep);
        return item;
    }
    QList<qint64> indexes() const
    {
        QList<qint64> list;
        for (const auto& entry : buffer.imageFileArray())
            list << entry.index;
        return list;
    }
    QVImageBufferManager buffer;
};

bool holdsImages(const QVImageFileItem::Ptr& item) { return item->appropriateImageForScale(0.1) != nullptr; }

} // namespace

// (A, 5), (B, 9), (C, 6) receive (D, 7): A and B lie 2 away, A comes first.
TEST(ImageBufferManager, EvictsTheFarthestEntry)
{
    struct Case {
        QString keep; // names of kept items
        QList<qint64> after;
        QString evicted;
    };
    const QList<Case> cases{
        {"C", {9, 6, 7}, "A"},
        {"ABC", {9, 6, 7}, "A"}, // every one kept: the farthest of all
        {"A", {5, 6, 7}, "B"},
        {"", {9, 6, 7}, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep.toStdString());
        Buffer b(true, 3);
        QHash<QChar, QVImageFileItem::Ptr> items;
        items['A'] = b.push(5);
        items['B'] = b.push(9);
        items['C'] = b.push(6);
        QVImageBufferManager::Items keep;
        for (const QChar name : c.keep)
            keep << items.value(name);
        const auto d = b.push(7, keep);
        EXPECT_EQ(b.indexes(), c.after);
        for (const QChar name : QStringLiteral("ABC"))
            EXPECT_EQ(holdsImages(items.value(name)), name != c.evicted.at(0)) << name.toLatin1();
        EXPECT_TRUE(holdsImages(d));
    }

    // An item already in the buffer keeps its entry and its old index.
    Buffer b(true, 3);
    const auto a = b.push(5);
    b.buffer.pushImageFileItem(a, 40, {});
    EXPECT_EQ(b.indexes(), QList<qint64>{5});

    // The full-size buffer of one entry always evicts, kept or not; only
    // the images of its kind go, failure markers stay.
    Buffer actual(false, 1);
    const auto first = actual.push(0);
    first->addImage(frames(true), 0.25);
    first->addImage(nullptr, 0.75);
    actual.push(1, {first});
    EXPECT_EQ(actual.indexes(), QList<qint64>{1});
    bool hasNull = false;
    EXPECT_EQ(first->appropriateImageForScale(0.25, nullptr, &hasNull)->isFitIn(), true);
    EXPECT_TRUE(hasNull);
    EXPECT_EQ(first->appropriateImageForScale(0.5)->isFitIn(), true) << "its full-size images are gone";
}

TEST(ImageBufferManager, ResizesAndClears)
{
    Buffer b(false, 4);
    const auto p0 = b.push(0);
    const auto p1 = b.push(1);
    const auto p2 = b.push(2);
    const auto p3 = b.push(3);
    b.buffer.setBufferCount(8, {});
    EXPECT_EQ(b.indexes().size(), 4) << "growing evicts nothing";
    b.buffer.setBufferCount(2, {p0});
    EXPECT_EQ(b.indexes(), (QList<qint64>{0, 3})) << "oldest first, the kept one spared";
    EXPECT_FALSE(holdsImages(p1));
    EXPECT_FALSE(holdsImages(p2));
    b.buffer.setBufferCount(1, {p0, p3});
    EXPECT_EQ(b.indexes(), (QList<qint64>{0, 3})) << "kept entries may leave it above its count";
    b.buffer.setBufferCount(0, {});
    EXPECT_TRUE(b.indexes().isEmpty());
    EXPECT_FALSE(holdsImages(p0));

    Buffer c(true, 15);
    const auto a = c.push(0);
    const auto kept = c.push(1);
    c.buffer.clearBufferWithKeepItems({kept});
    EXPECT_EQ(c.indexes(), QList<qint64>{1});
    EXPECT_FALSE(holdsImages(a));
    c.buffer.clearImageFileItem(kept);
    EXPECT_EQ(c.indexes(), QList<qint64>{1}) << "the entry stays";
    EXPECT_FALSE(holdsImages(kept));
    c.push(2);
    c.buffer.clearBuffer();
    EXPECT_TRUE(c.indexes().isEmpty());
}
