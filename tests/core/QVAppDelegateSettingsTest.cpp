/*
 * Checks how QVAppDelegate takes its settings from the UserDefaults store and writes them back.
 * Most tests put raw values into the store, build a delegate, run awakeFromNib and compare its
 * getters; the setter and preset tests look into the store afterwards. The store outlives the
 * delegates, so the fixture empties the keys used here before and after each test. A test that
 * uses another key has to add it to that list, or its value reaches the next test.
 */
#include "core/QVAppDelegate.h"
#include "platform/UserDefaults.h"
#include "platform/ReverseGeocoder.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace UD = platform::UserDefaults;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        for (const char* key : {"RecurseSubFolder", "GroupTypeArray", "groupOrder", "dontAutoSyncIPTC", "SortType",
                                "DescendingSort", "Filter", "FavoriteGroupArrayArray", "SmartFilters"})
            UD::remove(QString::fromLatin1(key));
        // The removals are synchronized too, since some tests call UD::reset and read from the
        // file again.
        UD::synchronize();
    }
    // Stores any kind of value as the group list and answers what a new delegate makes of it. The
    // list is returned as a copy, because the delegate that holds it ends with this function.
    static QVariantList groupsOf(const QVariant& stored)
    {
        UD::setObject(QStringLiteral("GroupTypeArray"), stored);
        QVAppDelegate delegate;
        delegate.awakeFromNib();
        return *delegate.groupTypeArray();
    }
};

} // namespace

TEST_F(SettingsTest, DefaultsWhenAbsent)
{
    // SetUp has removed the keys, so these are the values the delegate falls back on.
    QVAppDelegate delegate;
    delegate.awakeFromNib();
    EXPECT_TRUE(delegate.recurseSubFolder());
    EXPECT_EQ(delegate.sortType(), 1);
    EXPECT_EQ(delegate.filter(), 0u);
    EXPECT_FALSE(delegate.descendingSort());
    EXPECT_FALSE(delegate.dontAutoSyncIPTC());
    EXPECT_EQ(*delegate.groupTypeArray(), (QVariantList{3, 5}));
    EXPECT_TRUE(delegate.groupOrderDict().isEmpty());
    // Without stored filters the answer is an invalid QVariant, not an empty map.
    EXPECT_FALSE(delegate.selectedSmartFilter().isValid());
}

TEST_F(SettingsTest, GroupTypeArrayIsFiltered)
{
    // Entries are dropped one by one and the rest keep their order: 65 and 70 go, while 64 and -1
    // stay.
    EXPECT_EQ(groupsOf(QVariantList{3, 65, 5}), (QVariantList{3, 5}));
    // A list that loses all its entries stays empty and isn't replaced by the default.
    EXPECT_EQ(groupsOf(QVariantList{70}), QVariantList());
    EXPECT_EQ(groupsOf(QVariantList{-1, 64}), (QVariantList{-1, 64}));
    // A text or a number in place of a list gives {3, 5}, the same as an absent key.
    EXPECT_EQ(groupsOf(QStringLiteral("3,5")), (QVariantList{3, 5}));
    EXPECT_EQ(groupsOf(42), (QVariantList{3, 5}));
}

TEST_F(SettingsTest, StoredScalarsAreRead)
{
    UD::setObject(QStringLiteral("RecurseSubFolder"), false);
    // A number stored as text is still read as a number.
    UD::setObject(QStringLiteral("SortType"), QStringLiteral("4"));
    UD::setObject(QStringLiteral("Filter"), 9);
    UD::setObject(QStringLiteral("DescendingSort"), true);
    UD::setObject(QStringLiteral("groupOrder"), QVariantMap{{QStringLiteral("3"), false}});
    QVAppDelegate delegate;
    delegate.awakeFromNib();
    EXPECT_FALSE(delegate.recurseSubFolder());
    EXPECT_EQ(delegate.sortType(), 4);
    EXPECT_EQ(delegate.filter(), 9u);
    EXPECT_TRUE(delegate.descendingSort());
    EXPECT_EQ(delegate.groupOrderDict().value(QStringLiteral("3")), QVariant(false));
}

TEST_F(SettingsTest, PresetsWrittenOnlyWhenAbsent)
{
    {
        // The presets are written by awakeFromNib. The delegate has its own block so that it is
        // gone before the store is read.
        QVAppDelegate delegate;
        delegate.awakeFromNib();
    }
    // The place preset only when the place table is installed.
    const int presetCount = platform::ReverseGeocoder::isAvailable() ? 7 : 6;
    const QVariantList presets = UD::arrayValue(QStringLiteral("FavoriteGroupArrayArray"));
    ASSERT_EQ(presets.size(), presetCount);
    EXPECT_EQ(presets.first().toList(), (QVariantList{3, 5}));
    EXPECT_EQ(presets.last().toList(), (QVariantList{16, 18}));
    // Asking with true checks the longer list even where the place table isn't installed.
    EXPECT_EQ(QVAppDelegate::defaultGroupPresets(true).size(), 7);
    EXPECT_EQ(QVAppDelegate::defaultGroupPresets(true).at(1).toList(), (QVariantList{3, 14}));

    // An empty list counts as present, so presets that were all deleted don't come back at the
    // next start.
    UD::setObject(QStringLiteral("FavoriteGroupArrayArray"), QVariantList());
    {
        QVAppDelegate delegate;
        delegate.awakeFromNib();
    }
    // This shows that the empty result comes from a stored list and not from a missing key.
    EXPECT_TRUE(UD::isArray(QStringLiteral("FavoriteGroupArrayArray")));
    EXPECT_TRUE(UD::arrayValue(QStringLiteral("FavoriteGroupArrayArray")).isEmpty());

    // A value that isn't a list counts as absent and is replaced by the presets.
    UD::setObject(QStringLiteral("FavoriteGroupArrayArray"), QStringLiteral("not a list"));
    {
        QVAppDelegate delegate;
        delegate.awakeFromNib();
    }
    EXPECT_EQ(UD::arrayValue(QStringLiteral("FavoriteGroupArrayArray")).size(), presetCount);
}

TEST_F(SettingsTest, SettersWriteOnlyOnChange)
{
    QVAppDelegate delegate;
    delegate.awakeFromNib();

    // For the group list, "change" means another list object: handing back the held one writes
    // nothing, but a new list is written even with equal contents.
    const auto held = delegate.groupTypeArray();
    delegate.setGroupTypeArray(held);
    EXPECT_FALSE(UD::contains(QStringLiteral("GroupTypeArray")));
    delegate.setGroupTypeArray(QVariantList{3, 5}); // a new list of equal contents
    EXPECT_EQ(UD::arrayValue(QStringLiteral("GroupTypeArray")), (QVariantList{3, 5}));

    // 1 is already the value in use, so nothing is written and the key stays absent.
    delegate.setSortType(1);
    EXPECT_FALSE(UD::contains(QStringLiteral("SortType")));
    delegate.setSortType(3);
    EXPECT_EQ(UD::integerValue(QStringLiteral("SortType"), 0), 3);
    delegate.setFilter(8);
    delegate.setRecurseSubFolder(false);
    delegate.setDescendingSort(true);
    UD::reset(); // read back from the file
    // Each fallback differs from the value expected, so a missing key would fail the check.
    EXPECT_EQ(UD::integerValue(QStringLiteral("Filter"), 0), 8);
    EXPECT_FALSE(UD::boolValue(QStringLiteral("RecurseSubFolder"), true));
    EXPECT_TRUE(UD::boolValue(QStringLiteral("DescendingSort"), false));
}

TEST_F(SettingsTest, NestedListsRoundTrip)
{
    // The bytes are given with their length, as the first one is zero and would otherwise end the
    // text.
    const QVariantList value{QVariantList{1, 2}, QVariantMap{{QStringLiteral("a"), QByteArray("\x00\x01", 2)}},
                             QStringLiteral("é"), 2.5};
    UD::setObject(QStringLiteral("SmartFilters"), value);
    // Saving comes before the reset, so the list compared has been through the file.
    UD::synchronize();
    UD::reset();
    EXPECT_EQ(UD::arrayValue(QStringLiteral("SmartFilters")), value);
}

TEST_F(SettingsTest, SelectedSmartFilter)
{
    const QVariantMap a{{QStringLiteral("name"), QStringLiteral("a")}};
    const QVariantMap b{{QStringLiteral("name"), QStringLiteral("b")}, {QStringLiteral("isSelected"), true}};
    UD::setObject(QStringLiteral("SmartFilters"), QVariantList{a, b});
    QVAppDelegate delegate;
    // The filters are available without awakeFromNib. The one marked isSelected wins, though it is
    // second.
    EXPECT_EQ(delegate.selectedSmartFilter().toMap(), b);
    // The array is the delegate's own, so removing from it changes the next answer: with no filter
    // marked, the remaining one is chosen.
    delegate.smartFilterPredicateArray().removeLast();
    EXPECT_EQ(delegate.selectedSmartFilter().toMap(), a);
}

TEST_F(SettingsTest, ThumbnailSizeAndScale)
{
    QVAppDelegate delegate;
    // The scale is capped at 2, and the thumbnail size is 256 times the scale: 512 here, 256 at
    // scale 1.
    delegate.setBackingScaleFactor(3.0);
    EXPECT_DOUBLE_EQ(delegate.backingScaleFactor(), 2.0);
    EXPECT_EQ(delegate.thumbnailSize(), 512);
    delegate.setBackingScaleFactor(1.0);
    EXPECT_EQ(delegate.thumbnailSize(), 256);
}
