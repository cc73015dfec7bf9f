// Group values of photos and their insertion into the working tree: one,
// two and three levels with titles, counts and per-level order, the grouping
// without levels, size buckets and the duplicates level.

#include "QVGroupTreeTestSupport.h"

#include "model/QVDuplidateGroupData.h"
#include "model/QVGroupTreeBuilder.h"
#include "model/QVModelServices.h"
#include "platform/Null.h"

#include <gtest/gtest.h>

#include <mutex>

using grouptest::GroupTreeFixture;
using grouptest::PhotoFacts;
using grouptest::treeText;
using grouptest::waitUntil;

namespace {

// Listed out of name, date and camera order, so a sorted result can't come from insertion order.
// By year they split into a, e (2014) and b, c, d (2015). d and b share a camera, which gives one
// group of two below a year.
const PhotoFacts kPhotos[] = {
    {"d.jpg", "2015:07:04 10:20:30", "X100", 3},
    {"a.jpg", "2014:01:02 08:00:00", "Z6", 5},
    {"c.jpg", "2015:12:30 12:00:00", "Alpha", 3},
    {"b.jpg", "2015:03:03 03:03:03", "X100", 0},
    {"e.jpg", nullptr, nullptr, 1}, // no metadata: its modification year (2014), no camera
};

class GroupTreeBuildTest : public GroupTreeFixture {
protected:
    // Each photo gets the same 2014 modification time, yet b, c and d must land in 2015: the
    // capture date wins, and only e falls back to the file time.
    QList<Photo> photos()
    {
        QList<Photo> list;
        for (const PhotoFacts& facts : kPhotos)
            list << addFacts(facts, 1.4e9); // 2014-05-13
        return list;
    }
};

TEST_F(GroupTreeBuildTest, LevelsTitlesCountsAndOrder)
{
    // `order` is keyed by the level's number as a string, true meaning ascending. `expected` is in
    // treeText's notation: title(count), with child groups in braces.
    struct Case {
        const char* name;
        QVariantList grouping;
        QVariantMap order;
        QString expected;
    };
    const QList<Case> cases = {
        {"one level ascending", {3}, {{"3", true}}, "2014(2) 2015(3)"},
        {"one level descending", {3}, {{"3", false}}, "2015(3) 2014(2)"},
        {"two levels, years down, cameras up", {3, 16}, {{"3", false}, {"16", true}},
         "2015(3){Alpha(1) X100(2)} 2014(2){Z6(1) " // a group without a value comes last
             + QVGroupItem::groupItemWithParent(nullptr, 16, platform::null())->displayName() + "(1)}"},
        {"three levels", {3, 16, 12}, {{"3", true}, {"16", false}, {"12", true}},
         "2014(2){Z6(1){%1(1)} %2(1){%3(1)}} 2015(3){X100(2){%4(1) %5(1)} Alpha(1){%5(1)}}"},
    };
    const QList<Photo> all = photos();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString expected = c.expected;
        // Only the three-level text holds placeholders. Their titles come from displayName()
        // itself, so the test doesn't depend on the wording of the star and no-camera titles.
        if (c.grouping.size() == 3) {
            auto stars = [](int n) { return QVGroupItem::groupItemWithParent(nullptr, 12, qint64(n))->displayName(); };
            const QString none = QVGroupItem::groupItemWithParent(nullptr, 16, platform::null())->displayName();
            // The five-argument arg() fills all places in one pass, so a title containing a
            // percent sign isn't expanded again. %5 (three stars) is used twice, for d under X100
            // and for c under Alpha.
            expected = expected.arg(stars(5), none, stars(1), stars(0), stars(3));
        }
        const QVGroupItem::List tree = group(all, c.grouping, c.order);
        EXPECT_EQ(treeText(tree).toStdString(), expected.toStdString());
    }
}

TEST_F(GroupTreeBuildTest, PhotosInsideALeafFollowTheSortAndNoLevelsMakeOneGroup)
{
    const QList<Photo> all = photos();
    for (bool descending : {false, true}) {
        // An empty grouping must still give one node holding all five photos. Only the sort
        // direction changes between the two passes, so the names must come out exactly reversed.
        const QVGroupItem::List tree = group(all, {}, {}, 1, descending);
        ASSERT_EQ(tree.size(), 1);
        EXPECT_EQ(tree.first()->data()->type(), 0);
        EXPECT_FALSE(tree.first()->data()->value().isValid());
        QStringList names;
        for (const QVImageFileItem::Ptr& item : *tree.first()->imageFiles())
            names << item->fileName();
        EXPECT_EQ(names.join(','), descending ? "e.jpg,d.jpg,c.jpg,b.jpg,a.jpg" : "a.jpg,b.jpg,c.jpg,d.jpg,e.jpg");
    }
}

TEST_F(GroupTreeBuildTest, GroupValuesOfTheCatalogueRow)
{
    // 10241 bytes is one more than the first bucket's upper limit, and 100 x 103 gives 10300
    // pixels, also above 10240.
    const auto photo = addPhoto(rootFolderId, "p.jpg", {}, 10241, 1.4e9);
    photo->setImageSize(QSizeF(100, 103));
    const QVariantMap row{{"FileFlag", QVariant()}, {"ImageDPI", 300}, {"UTIType", "public.jpeg"}};
    const QVariantList grouping{5, 7, 8, 9, 10, 11, 12, 13, 28};
    // The result runs parallel to `grouping`: data[i] is the value for level grouping[i], so
    // data[3] belongs to level 9. The size is asserted first because the checks below index into
    // the list.
    const QVariantList data = QVGroupTreeBuilder::buildGroupDataArray(photo, row, "/photos", grouping, 5, db.get());
    ASSERT_EQ(data.size(), grouping.size());
    EXPECT_EQ(data[0].toString(), "/photos");
    EXPECT_EQ(data[1].toLongLong(), 1);
    EXPECT_EQ(data[2].toLongLong(), 1);
    EXPECT_EQ(data[3].toInt(), 300);
    EXPECT_TRUE(platform::isNull(data[4])); // no "ColorModel" column
    EXPECT_EQ(data[5].toLongLong(), 0);     // NULL flag
    EXPECT_EQ(data[6].toLongLong(), 0);     // missing stars
    EXPECT_EQ(data[7].toString(), "");      // no tags
    EXPECT_TRUE(platform::isNull(data[8]));
    // The expected sort value is the file name's extension, not the UTIType in the row.
    EXPECT_EQ(photo->sortData().toString(), "jpg");

    // Upper limits belong to the lower bucket: 10240 is still 0 and 10241 is 1, 52428800 is 9 and
    // one byte more is 10. Negative sizes fall into bucket 0.
    const struct {
        qint64 value;
        qint64 bucket;
    } buckets[] = {{-5, 0}, {10240, 0}, {10241, 1}, {52428800, 9}, {52428801, 10}, {104857600, 10}, {104857601, 11}};
    for (const auto& b : buckets)
        EXPECT_EQ(QVGroupItem::sizeBucket(b.value), b.bucket) << b.value;
}

TEST_F(GroupTreeBuildTest, PlaceLevelUsesTheCacheAndRequestsUnknownPlaces)
{
    // Atomic because the request callback may run on another thread while the test polls the
    // counter.
    std::atomic<int> requests{0};
    QVModelServices::setAddressForLocation([](const QVLocation& l) -> QVariant {
        return l.latitude() > 10 ? QVariant(QVariantMap{{"City", "Paris"}}) : QVariant();
    });
    QVModelServices::setRequestAddress([&requests](const QVLocation&) { ++requests; });
    QList<Photo> list;
    const double positions[][2] = {{48.8, 2.3}, {1.0, 1.0}};
    for (int i = 0; i < 2; ++i) {
        Photo p = addFacts({"g.jpg", nullptr, nullptr, 0});
        // The position reaches the grouping only through the database, under the photo's file id,
        // so it has to be stored before group() runs.
        db->insertGPSWithImageFileId(p.item->fileId(), {{"Latitude", positions[i][0]}, {"Longitude", positions[i][1]}});
        list << p;
    }
    list << addFacts({"nogps.jpg", nullptr, nullptr, 0});
    const QVGroupItem::List tree = group(list, {14});
    ASSERT_EQ(tree.size(), 3);
    int none = 0, null = 0, place = 0;
    for (const QVGroupItem::Ptr& node : tree) {
        const QVariant v = node->data()->value();
        // Each node must fall under exactly one of the three kinds: an invalid value, the platform
        // null or the Paris map. With a sum of 3 and one each of `none` and `place`, `null` must
        // be 1 too.
        none += !v.isValid();
        null += platform::isNull(v);
        place += v.toMap().value("City") == "Paris";
    }
    EXPECT_EQ(none + null + place, 3);
    EXPECT_EQ(none, 1);
    EXPECT_EQ(place, 1);
    // Only the photo at latitude 1.0 asks; the one at 48.8 already has its address from the lookup
    // above.
    EXPECT_TRUE(waitUntil([&] { return requests == 1; }));

    // Without a place level a photo with a position asks early, once.
    requests = 0;
    group(list, {3});
    EXPECT_TRUE(waitUntil([&] { return requests == 1; }));
}

TEST_F(GroupTreeBuildTest, DuplicatesLevelPublishesOnlySetsOfTwoOrMore)
{
    QList<Photo> list;
    // "other" and "third" have the same length, so size alone can't separate them; the content has
    // to be compared. The sets are 2, 1 and 3 photos.
    const char* contents[] = {"same", "same", "other", "third", "third", "third"};
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("f%1.jpg").arg(i);
        writeFile(name, contents[i]);
        list << Photo{addPhoto(rootFolderId, name, {}, qstrlen(contents[i])), {}};
    }
    const auto work = std::make_shared<QVGroupItem::List>(group(list, {65}));
    ASSERT_EQ(work->size(), 3);
    // Both passes publish the same working list. The duplicates level goes first and drops the
    // single photo from what is published; the second pass still expects 1, 2 and 3, so publishing
    // must leave the working list intact.
    for (const QVariantList& grouping : {QVariantList{65}, QVariantList{3}}) {
        SCOPED_TRACE(grouping.first().toInt());
        QVGroupTreeDataSource target;
        target.setGroupItemArray_work(work);
        QVGroupTreeBuilder::publishWorkGroupItemArray(work, grouping, {}, &target);
        ASSERT_TRUE(waitUntil([&] { return !target.groupItemArray().isEmpty(); }));
        QList<quint64> counts;
        for (const QVGroupItem::Ptr& node : target.groupItemArray())
            counts << node->imageFileCount();
        // Sorted because only the set sizes matter here, not the order of the groups.
        std::sort(counts.begin(), counts.end());
        EXPECT_EQ(counts, grouping.first().toInt() == 65 ? QList<quint64>({2, 3}) : QList<quint64>({1, 2, 3}));
    }
}

} // namespace

namespace {

TEST(GroupTreeAddressChecks, EveryLocationPushedIsCheckedAndThoseWithoutAnAddressAsked)
{
    // Guards both lists, which the callbacks fill while the polling below reads them.
    std::mutex mutex;
    QList<QVLocation> checked;
    QList<QVLocation> asked;
    QVModelServices::setAddressForLocation([&](const QVLocation& location) {
        const std::lock_guard lock(mutex);
        checked.append(location);
        // Even latitudes have an address already.
        return int(location.latitude()) % 2 == 0 ? QVariant(QStringLiteral("known")) : QVariant();
    });
    QVModelServices::setRequestAddress([&](const QVLocation& location) {
        const std::lock_guard lock(mutex);
        asked.append(location);
    });
    // Latitudes 0 to 499 serve as plain identifiers here. The 250 even ones are known, so the 250
    // odd ones must be asked for.
    constexpr int count = 500;
    for (int i = 0; i < count; ++i)
        QVGroupTreeBuilder::ensureAddressForLocation(QVLocation(i, 1.0));
    // Waits for both counts, since a location is checked before it can be asked for and the last
    // request may trail the last check.
    EXPECT_TRUE(waitUntil([&] {
        const std::lock_guard lock(mutex);
        return checked.size() == count && asked.size() == count / 2;
    }));
    {
        const std::lock_guard lock(mutex);
        // The count alone would also match if wrong locations had been asked for, so each one is
        // checked to be odd.
        for (const QVLocation& location : std::as_const(asked))
            EXPECT_EQ(int(location.latitude()) % 2, 1);
    }
    // The callbacks hold references to this test's local lists and mutex, so they must be removed
    // before those go out of scope.
    QVModelServices::reset();
}

} // namespace
