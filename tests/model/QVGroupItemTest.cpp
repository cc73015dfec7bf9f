// The group tree: the table of group types with their titles, the order of
// groups, copies, removal, chains, reconciliation with the disk and the copy
// and move walk.

#include "QVImageFileItemTestSupport.h"

#include "model/QVDuplidateGroupData.h"
#include "model/QVGroupItem.h"
#include "model/QVGroupType.h"
#include "platform/FileAttributes.h"
#include "platform/Localized.h"
#include "platform/Null.h"

#include <QFile>

#include <gtest/gtest.h>

#include <utime.h>

using modeltest::ModelFixture;

namespace {

using Ptr = QVGroupItem::Ptr;

// Expected titles go through the same lookup as the code under test, so the checks hold in
// whichever language is loaded.
QString L(const char* key) { return platform::localized(key); }

// Builds the map that stands for a place as a group value; with "Paris" and the default country
// its title is "Paris, France".
QVariantMap address(const QString& city, const QString& country = "France")
{
    return {{"City", city}, {"Country", country}, {"FormattedAddressLines", QStringList{city, country}}};
}

// Inserts a photo into `tree` level by level, as the scan's insertion does.
Ptr insert(QList<Ptr>& tree, const QVariantList& grouping, const QVariantList& values,
           const QVImageFileItem::Ptr& photo, const QVariantMap& order = {}, int sortType = 1)
{
    // The grouping must name at least one level, because the photo is added to the last parent,
    // which would otherwise be null.
    Ptr parent;
    QList<Ptr>* level = &tree;
    for (qsizetype i = 0; i < grouping.size(); ++i) {
        const qint32 type = grouping.at(i).toInt();
        // value(i) gives an invalid variant when there are fewer values than levels, which makes a
        // group without a value.
        const Ptr candidate = QVGroupItem::groupItemWithParent(parent, type, values.value(i));
        const bool descending = !QVGroupItem::isAscendingWithGroupType(type, order);
        // Returns the group of this level that the photo belongs to: an equal one already there,
        // or the candidate once inserted. The walk must go on from this result, since an unused
        // candidate is not part of the tree.
        parent = QVSortAddGroup::sortAddGroup(*level, candidate, QVariantMap(), descending, false);
        // The pointer refers to the list inside the group, so the next level is inserted into the
        // tree itself and not into a copy.
        level = &parent->groupChildren();
    }
    parent->sortAddImageFileItem(photo, sortType, false);
    return parent;
}

// A tree of one photo per entry of `values` (photos "1", "2", ... with ids
// 1, 2, ...), handed out in `photos`.
QList<Ptr> treeOf(const QVariantList& grouping, const QList<QVariantList>& values, QVGroupItem::ImageList& photos)
{
    // Ids and names start at 1 while the index starts at 0, so the photo of values.at(0) is "1".
    QList<Ptr> tree;
    for (qsizetype i = 0; i < values.size(); ++i) {
        photos.append(QVImageFileItem::imageFileItemWithId(i + 1, 1, QString::number(i + 1), 10, 0));
        insert(tree, grouping, values.at(i), photos.last());
    }
    return tree;
}

// Titles of the given groups alone, without those of their children.
QStringList titles(const QList<Ptr>& groups)
{
    QStringList names;
    for (const Ptr& group : groups)
        names.append(group->displayName());
    return names;
}

// Photos made with the default id all share id 1. Tests that remove photos therefore pass ids of
// their own.
QVImageFileItem::Ptr photo(const QString& name, qint64 id = 1)
{
    return QVImageFileItem::imageFileItemWithId(id, 1, name, 10, 0);
}

} // namespace

// Every group type: catalogue key, level title, icon, default order, and the
// title of a group with a typical value (dates under the fixed clock's zone,
// one hour east of UTC).
TEST_F(ModelFixture, EveryGroupTypeWithItsKeyTitleIconOrderAndGroupTitle)
{
    // Neither month type is in this grouping, so the month titles of types 2 and 4 below include
    // the year.
    QVModelServices::setGroupTypeArrayForScan([] { return QVariantList{3, 5}; });
    const QDateTime newYear(QDate(2023, 12, 31), QTime(23, 30), QTimeZone::utc()); // 2024-01-01 in the zone
    // The title is compared with displayName() of a group made from the value, the other fields
    // with the static lookups by type.
    struct Case {
        qint32 type;
        const char* key;   // "" for none
        QString levelTitle;
        const char* icon;
        bool ascending;
        QVariant value;
        QString title;
    };
    auto label = [](const char* key) { return L(key); };
    // Values are given in the form a group holds them: types 7 and 8 take a bucket number, not a
    // byte count, so 0 shows "0 ~ 10K" and 11 "> 100M". An exposure of 0.008 becomes "1/125 s".
    // Keywords are sorted ignoring case, so "b,C,a" shows "a,b,C", whereas the tags "b,a" keep
    // their order.
    const QList<Case> cases{
        {0, "", "", "total_n", true, QVariant(), L("All")},
        {1, "ModificationDate", L("GroupType_ModifiedDate_Year"), "date_n", false, newYear, "2024"},
        {2, "ModificationDate", L("GroupType_ModifiedDate_Month"), "date_n", false, newYear,
         platform::localizedFormat("month_1", 2024)},
        {3, "DateTimeOriginal", L("GroupType_CaptureDate_Year"), "date_n", false,
         QDateTime(QDate(2015, 7, 4), QTime(10, 20, 30), modeltest::testZone()), "2015"},
        {4, "DateTimeOriginal", L("GroupType_CaptureDate_Month"), "date_n", false,
         QDateTime(QDate(2015, 7, 4), QTime(10, 20, 30), modeltest::testZone()),
         platform::localizedFormat("month_7", 2015)},
        {5, "", L("GroupType_Folder"), "@folder", true, "/photos/Trips/Rome", "Rome"},
        {6, "UTIType", label("UTIType"), "@uti:public.image", true, "jpg", "jpg"},
        {7, "FileSize", label("FileSize"), "fileSize_n", true, 0, "0 ~ 10K"},
        {8, "", L("ImageSize"), "fileSize_n", true, 11, "> 100M"},
        {9, "ImageDPI", label("ImageDPI"), "dpi_n", true, 300, "300"},
        {10, "ColorModel", label("ColorModel"), "colorModel_n", true, "RGB", "RGB"},
        {11, "FileFlag", label("FileFlag"), "flag_16_s", false, 1, L("Flagged")},
        {12, "FileStars", label("FileStars"), "star_16_s", false, 3, platform::localizedFormat("Star", 3)},
        {13, "Tag", label("Tag"), "tag_n", true, "b,a", "b,a"},
        {14, "", L("FileLocation"), "location_n", true, address("Paris"), "Paris, France"},
        {15, "Make", label("Make"), "camera_n", true, "Canon", "Canon"},
        {16, "Model", label("Model"), "camera_n", true, "EOS 5D", "EOS 5D"},
        {17, "LensMake", label("LensMake"), "lens_n", true, "Sigma", "Sigma"},
        {18, "LensModel", label("LensModel"), "lens_n", true, "50mm", "50mm"},
        {19, "LensInfo", label("LensInfo"), "lens_n", true, "24-70", "24-70"},
        {20, "FocalLength", label("FocalLength"), "focal_n", true, 4.15, "4.15 mm"},
        {21, "FNumber", label("FNumber"), "aperture_n", true, 2.8, "F/2.8"},
        {22, "ExposureTime", label("ExposureTime"), "exposure_n", true, 0.008, "1/125 s"},
        {23, "ExposureBiasValue", label("ExposureBiasValue"), "exposure_n", true, 0.333, "+0.33EV"},
        {24, "ExposureMode", label("ExposureMode"), "exposure_n", true, 1, L("Manual exposure")},
        {25, "ExposureProgram", label("ExposureProgram"), "exposure_n", true, 3, L("Aperture priority")},
        {26, "ISOSpeedRatings", label("ISOSpeedRatings"), "iso_n", true, "200", "ISO-200"},
        {27, "FocusDistance", label("FocusDistance"), "focal_n", true, 1.234, "1.23 m"},
        {28, "SubjectDistance", label("SubjectDistance"), "@ext:jpeg", true, 2.0, "2 m"},
        {29, "Flash", label("Flash"), "flash_n", true, 16, L("Flash did not fire, compulsory flash mode")},
        {30, "MeteringMode", label("MeteringMode"), "@ext:jpeg", true, 2, L("CenterWeightedAveragem")},
        {31, "WhiteBalance", label("WhiteBalance"), "whitebalance_n", true, 0, L("Auto white balance")},
        {32, "Contrast", label("Contrast"), "contrast_n", true, 1, L("Soft")},
        {33, "Saturation", label("Saturation"), "saturation_n", true, 2, L("High saturation")},
        {34, "Sharpness", label("Sharpness"), "sharpness_n", true, 2, L("Hard")},
        {35, "ObjectName", label("ObjectName"), "iptc_n", true, "t", "t"},
        {36, "Headline", label("Headline"), "iptc_n", true, "t", "t"},
        {37, "Caption_Abstract", label("Caption_Abstract"), "iptc_n", true, "t", "t"},
        {38, "Writer_Editor", label("Writer_Editor"), "iptc_n", true, "t", "t"},
        {39, "Keywords", label("Keywords"), "iptc_n", true, "b,C,a", "a,b,C"},
        {40, "SubjectReference", label("SubjectReference"), "iptc_n", true, "t", "t"},
        {41, "Byline", label("Byline"), "iptc_n", true, "t", "t"},
        {42, "BylineTitle", label("BylineTitle"), "iptc_n", true, "t", "t"},
        {43, "CiAdrExtadr", label("CiAdrExtadr"), "iptc_n", true, "t", "t"},
        {44, "CiAdrCity", label("CiAdrCity"), "iptc_n", true, "t", "t"},
        {45, "CiAdrRegion", label("CiAdrRegion"), "iptc_n", true, "t", "t"},
        {46, "CiAdrPcode", label("CiAdrPcode"), "iptc_n", true, "t", "t"},
        {47, "CiAdrCtry", label("CiAdrCtry"), "iptc_n", true, "t", "t"},
        {48, "CiTelWork", label("CiTelWork"), "iptc_n", true, "t", "t"},
        {49, "CiEmailWork", label("CiEmailWork"), "iptc_n", true, "t", "t"},
        {50, "CiUrlWork", label("CiUrlWork"), "iptc_n", true, "t", "t"},
        {51, "CopyrightNotice", label("CopyrightNotice"), "iptc_n", true, "t", "t"},
        {52, "UsageTerms", label("UsageTerms"), "iptc_n", true, "t", "t"},
        {53, "ObjectAttributeReference", label("ObjectAttributeReference"), "iptc_n", true, "t", "t"},
        {54, "Scene", label("Scene"), "iptc_n", true, "t", "t"},
        {55, "SubLocation", label("SubLocation"), "iptc_n", true, "t", "t"},
        {56, "City", label("City"), "iptc_n", true, "t", "t"},
        {57, "Province_State", label("Province_State"), "iptc_n", true, "t", "t"},
        {58, "Country_PrimaryLocationName", label("Country_PrimaryLocationName"), "iptc_n", true, "t", "t"},
        {59, "Country_PrimaryLocationCode", label("Country_PrimaryLocationCode"), "iptc_n", true, "t", "t"},
        {60, "OriginalTransmissionReference", label("OriginalTransmissionReference"), "iptc_n", true, "t", "t"},
        {61, "SpecialInstructions", label("SpecialInstructions"), "iptc_n", true, "t", "t"},
        {62, "Source", label("Source"), "iptc_n", true, "t", "t"},
        {63, "Credit", label("Credit"), "iptc_n", true, "t", "t"},
        {64, "StarRating", label("StarRating"), "iptc_n", false, 4, "4"},
        {65, "", L("Duplicate"), "duplicate_16_s", true, QVDuplidateGroupData::toVariant(QVDuplidateGroupData::duplidateGroupData()),
         platform::localizedFormat("Duplicate Group", quint64(0))},
    };
    // Types run from 0 to 65 without a gap, so a new group type needs a row here and a new upper
    // limit in the out-of-range check below.
    ASSERT_EQ(cases.size(), 66);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Qt treats a null and an empty QString as equal, so "" in the table matches either. The
        // out-of-range types below ask for a null key explicitly.
        EXPECT_EQ(QVGroupItem::dbKeyWithGroupType(c.type), QString::fromLatin1(c.key));
        EXPECT_EQ(QVGroupItem::descriptionWithGroupType(c.type), c.levelTitle);
        EXPECT_EQ(QVGroupItem::imageNameWithGroupType(c.type), QString::fromLatin1(c.icon));
        EXPECT_EQ(QVGroupItem::isAscendingWithGroupType(c.type, {}), c.ascending);
        const Ptr group = QVGroupItem::groupItemWithParent(nullptr, c.type, c.value);
        EXPECT_EQ(group->displayName(), c.title);
        // No value for the level: "Unspecified", except for places.
        const Ptr unspecified = QVGroupItem::groupItemWithParent(nullptr, c.type, platform::null());
        // The null object stands for a value not known. A place then shows "Unknown Location"; an
        // invalid variant for a place means no position and has a title of its own.
        EXPECT_EQ(unspecified->displayName(), L(c.type == 14 ? "Unknown Location" : "Unspecified"));
        EXPECT_TRUE(unspecified->isUnspecified());
    }
    // The numbers on either side of the table fall back to a null key and icon, an empty level
    // title, ascending order and a fixed group title, spelled here exactly as the code returns it.
    for (const qint32 type : {-1, 66}) {
        EXPECT_TRUE(QVGroupItem::dbKeyWithGroupType(type).isNull());
        EXPECT_EQ(QVGroupItem::descriptionWithGroupType(type), "");
        EXPECT_TRUE(QVGroupItem::imageWithGroupType(type).isNull());
        EXPECT_TRUE(QVGroupItem::isAscendingWithGroupType(type, {}));
        EXPECT_EQ(QVGroupItem::groupItemWithParent(nullptr, type, 1)->displayName(), "Unknow Group Type");
    }
    // A stored order wins over the default.
    EXPECT_TRUE(QVGroupItem::isAscendingWithGroupType(1, {{"1", true}}));
    // Stored orders are keyed by the type number as a string, and they work in both directions:
    // type 1 is turned to ascending, type 5 to descending.
    EXPECT_FALSE(QVGroupItem::isAscendingWithGroupType(5, {{"5", false}}));
}

TEST_F(ModelFixture, TitlesOfSpecialValues)
{
    auto title = [](qint32 type, const QVariant& value) {
        return QVGroupItem::groupItemWithParent(nullptr, type, value)->displayName();
    };
    // The rows sit on the edges of each range. Stars end at 5, so 6 has no title; size buckets end
    // at 11, so 12 and -1 have none. For type 14 an invalid variant means no GPS position, while
    // an empty map is a position whose place is unknown.
    const QList<std::tuple<qint32, QVariant, QString>> cases{
        {7, 1, "10 ~ 50K"},
        {7, 5, "500K ~ 1M"},
        {7, 12, "Unknow Group Type"},
        {8, -1, "Unknow Group Type"},
        {11, 0, L("Unflagged")},
        {11, false, L("Unflagged")},
        {12, 0, L("NoStar")},
        {12, 5, platform::localizedFormat("Star", 5)},
        {12, 6, "Unknow Group Type"},
        {13, "", L("NoTag")},
        {14, QVariant(), L("NoGPS")},
        {14, QVariantMap(), L("Unknown Location")},
        {0, platform::null(), L("Unspecified")},
    };
    for (const auto& [type, value, text] : cases)
        EXPECT_EQ(title(type, value), text) << type;
    // Being unspecified depends on the type: an empty string counts as no tag for type 13, but is
    // an ordinary value for the camera make of type 15.
    EXPECT_TRUE(QVGroupItem::groupItemWithParent(nullptr, 13, "")->isUnspecified());
    EXPECT_FALSE(QVGroupItem::groupItemWithParent(nullptr, 15, "")->isUnspecified());
    EXPECT_TRUE(QVGroupItem::groupItemWithParent(nullptr, 14, QVariant())->isUnspecified());

    // Type 65 counts its place among the groups the list shows.
    const Ptr first = QVGroupItem::groupItemWithParent(nullptr, 65, QVariant());
    const Ptr second = QVGroupItem::groupItemWithParent(nullptr, 65, QVariant());
    // The lambda holds its own references to both groups. The number shown is the index in this
    // list plus one, so the second group is 2; the type table above, which sets no list, expects
    // 0.
    QVModelServices::setShownGroupItemArray([=] { return QList<Ptr>{first, second}; });
    EXPECT_EQ(second->displayName(), platform::localizedFormat("Duplicate Group", quint64(2)));

    // Places: the long address for tool tips and copy folders.
    const Ptr place = QVGroupItem::groupItemWithParent(nullptr, 14, address("Paris"));
    EXPECT_EQ(place->fullDisplayName(), "Paris, France");
    const Ptr folder = QVGroupItem::groupItemWithParent(nullptr, 5, "/photos/Rome");
    // A folder's full name is its path, while a copy uses the last part alone, so copying
    // "/photos/Rome" creates a folder "Rome".
    EXPECT_EQ(folder->fullDisplayName(), "/photos/Rome");
    EXPECT_EQ(folder->groupCopyPathName(), "Rome");
}

TEST_F(ModelFixture, MonthTitlesLeaveOutTheYearUnderAYearLevel)
{
    const QDateTime march(QDate(2022, 3, 10), QTime(12, 0), modeltest::testZone());
    const QString withYear = platform::localizedFormat("month_3", 2022);
    const QString noYear = platform::localizedFormat("month_noyear_3", 2022);
    // If both texts were the same, for instance because a translation is missing, every case below
    // would pass without showing anything.
    ASSERT_NE(withYear, noYear);
    // The year is left out when the month level comes directly after the first level of its own
    // year type. In {1, 5, 1, 2} the first 1 is at index 0 and the month at 3, so the year stays.
    // Pairs that mix modification and capture dates, such as {3, 2}, keep it too.
    const QList<std::tuple<QVariantList, qint32, QString>> cases{
        {{1, 2}, 2, noYear},     {{2}, 2, withYear},    {{2, 1}, 2, withYear},
        {{5, 1, 2}, 2, noYear},  {{1, 5, 1, 2}, 2, withYear}, // only the first 1 counts
        {{3, 4}, 4, noYear},     {{1, 2}, 4, withYear}, {{3, 2}, 2, withYear},
    };
    for (const auto& [grouping, type, text] : cases) {
        // The provider stays set after the loop step ends, so it takes its own copy of the
        // grouping instead of a reference to the loop's variable.
        QVModelServices::setGroupTypeArrayForScan([grouping = grouping] { return grouping; });
        EXPECT_EQ(QVGroupItem::groupItemWithParent(nullptr, type, march)->displayName(), text)
            << QVariant(grouping).toStringList().join(',').toStdString();
    }
}

// The order of two groups of one level, ascending, for each comparison.
TEST(QVGroupItemTest, GroupOrderForEveryComparison)
{
    // Date comparisons depend on the clock's zone, and the clock is a default shared by the whole
    // process. It is fixed here and must be reset at the end, or later tests would run under it.
    QVPredicateCompareAgent::setDefaultClock(
        QVPredicateCompareAgent::Clock::fixed(modeltest::testNow(), modeltest::testZone()));
    const QDateTime jan(QDate(2020, 1, 5), QTime(12, 0), QTimeZone::utc());
    const QDateTime feb(QDate(2020, 2, 5), QTime(12, 0), QTimeZone::utc());
    const QDateTime nextYear(QDate(2021, 1, 1), QTime(12, 0), QTimeZone::utc());
    struct Case {
        qint32 type;
        QVariant a, b;
        int result;
    };
    // Year groups ignore the month, so January and February 2020 are equal for type 1 but not for
    // type 2. Folder names compare digits as numbers and ignore case, so "img10" follows "IMG9".
    // ISO texts compare as numbers too: "99" comes before "100", and "200,400" after "200".
    // Keywords compare as sets, so "b,a" equals "A,B". An empty tag or keyword text sorts after a
    // filled one.
    const QList<Case> cases{
        {1, jan, feb, 0},           {1, feb, nextYear, -1},     {2, jan, feb, -1},
        {4, nextYear, feb, 1},      {5, "/a/img10", "/a/IMG9", 1},
        {6, "JPG", "jpg", 0},       {16, "canon", "Nikon", -1}, {7, 3, 11, -1},
        {9, 300, 72, 1},            {21, 2.8, 2.8, 0},          {20, 50, 35.5, 1},
        {26, "100", "1000", -1},    {26, "200,400", "200", 1},  {26, "99", "100", -1},
        {13, "", "", 0},            {13, "", "a", 1},           {13, "b", "", -1},
        {13, "a", "B", -1},         {39, "b,a", "A,B", 0},      {39, "", "A", 1},
        {39, "a,c", "b", -1},       {14, address("Paris"), address("Paris"), 0},
        {0, QVariant(), QVariant(), 0}, {64, 5, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Ptr a = QVGroupItem::groupItemWithParent(nullptr, c.type, c.a);
        const Ptr b = QVGroupItem::groupItemWithParent(nullptr, c.type, c.b);
        EXPECT_EQ(a->sortCompare(*b, QVariantMap{{"isAscending", true}}), c.result);
    }
    // Different types, and the same data.
    const Ptr year = QVGroupItem::groupItemWithParent(nullptr, 1, jan);
    const Ptr folder = QVGroupItem::groupItemWithParent(nullptr, 5, "/a");
    // Groups of different types give -1 whichever side asks, so the result is meaningful just
    // within one level, where the groups share a type.
    EXPECT_EQ(year->sortCompare(*folder, QVariantMap()), -1);
    EXPECT_EQ(folder->sortCompare(*year, QVariantMap()), -1);
    // A group built from another's data shares that data object, and so compares as equal.
    const Ptr copy = QVGroupItem::groupItemWithParent(nullptr, year->data());
    EXPECT_EQ(year->sortCompare(*copy, QVariantMap()), 0);
    QVPredicateCompareAgent::resetDefaultClock();
}

// Local times seen before still get the date of the calendar's zone in
// force, and nearby times their own.
TEST(QVGroupItemTest, CalendarDatesOfLocalTimesFollowTheCalendarsZone)
{
    // One hour before midnight UTC gives 2020-02-29 23:00 UTC, and two hours later 2020-03-01
    // 01:00. The two times lie close together but fall on different UTC dates, so a date kept for
    // one must not be used for the other.
    const QDateTime evening = QDateTime(QDate(2020, 3, 1), QTime(0, 0), QTimeZone::utc()).addSecs(-3600).toLocalTime();
    const QDateTime morning = evening.addSecs(2 * 3600);
    ASSERT_EQ(evening.timeSpec(), Qt::LocalTime);
    // Kiritimati is 14 hours ahead of UTC and Adak is 10 behind on these days, so the evening
    // falls on March 1 in the first and on February 29 in the second. Kiritimati comes up twice to
    // check that going back to an earlier zone does not bring back dates of the zone between.
    for (const QByteArray& zone : {QByteArray("Pacific/Kiritimati"), QByteArray("America/Adak"),
                                   QByteArray("Pacific/Kiritimati"), QByteArray("UTC")}) {
        SCOPED_TRACE(zone.toStdString());
        const QTimeZone timeZone(zone);
        // Without the system's time zone data the zone would be invalid and the comparison would
        // say nothing.
        ASSERT_TRUE(timeZone.isValid());
        QVPredicateCompareAgent::setDefaultClock(QVPredicateCompareAgent::Clock::fixed(modeltest::testNow(), timeZone));
        // The evening is asked for again after the morning, so a date remembered from the latest
        // call must not leak into the next one.
        for (const QDateTime& value : {evening, morning, evening})
            EXPECT_EQ(QVGroupType::calendarDate(value), value.toTimeZone(timeZone).date());
    }
    QVPredicateCompareAgent::resetDefaultClock();
    // Once the clock is reset, the calendar follows the system's zone again.
    EXPECT_EQ(QVGroupType::calendarDate(morning), morning.toTimeZone(QTimeZone::systemTimeZone()).date());
}

// Groups without a value come last in both directions: the null object
// (no place yet) before none (no position).
TEST(QVGroupItemTest, GroupsWithoutAValueComeLastInBothDirections)
{
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending);
        QList<Ptr> tree;
        const QVariantMap order{{"14", ascending}};
        // Both kinds of missing value occur twice and are mixed with the real places, so six
        // photos must end up in four groups wherever they were inserted.
        const QList<QVariant> values{QVariant(), address("Rome", "Italy"), platform::null(), address("Oslo", "Norway"),
                                     QVariant(), platform::null()};
        for (qsizetype i = 0; i < values.size(); ++i)
            insert(tree, {14}, {values.at(i)}, photo("p", i), order);
        // Ascending puts Rome before Oslo because the country is compared first, and Italy comes
        // before Norway; by city alone it would be the other way round. Descending swaps the two
        // places and leaves the last two groups where they are.
        const QStringList expected = ascending
            ? QStringList{"Rome, Italy", "Oslo, Norway", L("Unknown Location"), L("NoGPS")}
            : QStringList{"Oslo, Norway", "Rome, Italy", L("Unknown Location"), L("NoGPS")};
        EXPECT_EQ(titles(tree), expected);
        // The two photos with an invalid variant share the last group.
        EXPECT_EQ(tree.last()->imageFileCount(), 2u);
    }
    // Keyword sets in any order and case share a group.
    QList<Ptr> keywords;
    // The first photo founds the group, and "A,B" must find it although order and case differ.
    insert(keywords, {39}, {"b,a"}, photo("1", 1));
    insert(keywords, {39}, {"A,B"}, photo("2", 2));
    ASSERT_EQ(keywords.size(), 1);
    EXPECT_EQ(keywords.first()->imageFileCount(), 2u);
    // Years: descending by default, ascending when stored so.
    auto years = [](const QVariantMap& order) {
        // Noon on June 1 is far from any year boundary, so no time zone can move a photo into
        // another year.
        QList<Ptr> tree;
        for (const int y : {2019, 2021, 2020})
            insert(tree, {1}, {QDateTime(QDate(y, 6, 1), QTime(12, 0), QTimeZone::utc())}, photo("p", y), order);
        return titles(tree);
    };
    EXPECT_EQ(years({}), (QStringList{"2021", "2020", "2019"}));
    EXPECT_EQ(years({{"1", true}}), (QStringList{"2019", "2020", "2021"}));
}

TEST(QVGroupItemTest, LeavesInsertPhotosInSortOrder)
{
    const Ptr leaf = QVGroupItem::groupItemWithParent(nullptr, 0, QVariant());
    // A group becomes a leaf when it gets a photo list. A new group has neither photos nor
    // children and is not one yet.
    EXPECT_FALSE(leaf->isLeafNode());
    const auto b = photo("b.jpg");
    const auto a = photo("a.jpg");
    const auto a2 = photo("A.jpg");
    // Sort type 1 orders by name, ignoring case. b.jpg comes first, a.jpg is put before it, and
    // A.jpg, equal to a.jpg, goes after that one but still before b.jpg.
    leaf->sortAddImageFileItem(b, 1, false);
    leaf->sortAddImageFileItem(a, 1, false);
    leaf->sortAddImageFileItem(a2, 1, false); // equal names keep arrival order
    EXPECT_TRUE(leaf->isLeafNode());
    EXPECT_EQ(*leaf->imageFiles(), (QVGroupItem::ImageList{a, a2, b}));
    // Sort type 0 does not compare at all: each photo is appended, so the list keeps the order of
    // arrival.
    const Ptr appended = QVGroupItem::groupItemWithParent(nullptr, 0, QVariant());
    for (const auto& p : {b, a, a2})
        appended->sortAddImageFileItem(p, 0, false);
    EXPECT_EQ(*appended->imageFiles(), (QVGroupItem::ImageList{b, a, a2}));
    // Descending reverses the names but not the equals: a.jpg still stands before A.jpg, because
    // it arrived first.
    const Ptr descending = QVGroupItem::groupItemWithParent(nullptr, 0, QVariant());
    for (const auto& p : {a, b, a2})
        descending->sortAddImageFileItem(p, 1, true);
    EXPECT_EQ(*descending->imageFiles(), (QVGroupItem::ImageList{b, a, a2}));
}

TEST(QVGroupItemTest, TreeQueriesCopiesAndListState)
{
    QVGroupItem::ImageList photos;
    // Gives two folders: "/a" with the leaves Canon and Nikon, and "/b" with the leaf Canon, one
    // photo in each leaf.
    QList<Ptr> tree = treeOf({5, 15}, {{"/a", "Canon"}, {"/a", "Nikon"}, {"/b", "Canon"}}, photos);
    ASSERT_EQ(tree.size(), 2);
    const Ptr a = tree.first();
    EXPECT_EQ(a->imageFileCount(), 2u);
    EXPECT_EQ(a->leafGroupItemArray()->size(), 2);
    EXPECT_EQ(a->firstLeafGroupItem()->displayName(), "Canon");
    EXPECT_EQ(a->groupChildren().first()->parent(), a);
    const Ptr top = QVGroupItem::groupItemWithParent(nullptr, 0, QVariant());
    top->setChildren(tree);
    // Leaves are counted through all levels, two under "/a" and one under "/b", while children()
    // returns just the two folders.
    EXPECT_EQ(top->leafGroupItemArray()->size(), 3);
    EXPECT_EQ(top->children().size(), 2);
    // A leaf, and a node without children, have no leaf list.
    EXPECT_FALSE(a->groupChildren().first()->leafGroupItemArray());
    EXPECT_FALSE(QVGroupItem::groupItemWithParent(nullptr, 5, "/c")->leafGroupItemArray());
    // The first leaf is searched under the first child only.
    const Ptr inner = QVGroupItem::groupItemWithParent(nullptr, 5, "/empty");
    // Called for its effect: asking for the children creates an empty child list, which makes this
    // an inner node without leaves.
    inner->groupChildren();
    const Ptr partly = QVGroupItem::groupItemWithParent(nullptr, 0, QVariant());
    partly->setChildren({inner, a});
    // The second child does have leaves, yet the result is null, because the empty first child
    // ends the search. Callers must be ready for null even when the group contains photos.
    EXPECT_FALSE(partly->firstLeafGroupItem());

    // Copies share the data and the photos, never the nodes.
    const Ptr copy = a->copyWithParent(nullptr);
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->data(), a->data());
    EXPECT_EQ(copy->groupChildren().first()->parent(), copy);
    EXPECT_NE(copy->groupChildren().first(), a->groupChildren().first());
    // The copied list holds the same photo objects but is a list of its own, so clearing it in the
    // copy leaves the photo in the original.
    EXPECT_EQ(*copy->groupChildren().first()->imageFiles(), *a->groupChildren().first()->imageFiles());
    copy->groupChildren().first()->imageFiles()->clear();
    EXPECT_EQ(a->groupChildren().first()->imageFiles()->size(), 1);
    // The data object is shared by both trees but points back to one group. Copying leaves that
    // pointer at the original, and updateDataGroupItem() is what moves it to the copy, for the
    // children as well.
    EXPECT_EQ(a->data()->groupItem(), a);
    copy->updateDataGroupItem();
    EXPECT_EQ(a->data()->groupItem(), copy);
    EXPECT_EQ(a->groupChildren().last()->data()->groupItem(), copy->groupChildren().last());
    // Copying must not create a child list where the original has none, since an empty list is a
    // different state from none.
    EXPECT_FALSE(QVGroupItem::groupItemWithParent(nullptr, 5, "/x")->copyWithParent(nullptr)->childList());

    // Rows expanded on showing: inner nodes never toggled.
    QList<QVGroupItem::DataPtr> expanded;
    // "/b" is set to collapsed and must be skipped. The callback gets the top group before its
    // child "/a", and the camera leaves are not reported.
    tree.last()->data()->setCollapsed(QVGroupItemData::Collapsed);
    top->expandItemWithOutlineView([&](const QVGroupItem::DataPtr& data) { expanded.append(data); });
    EXPECT_EQ(expanded, (QList<QVGroupItem::DataPtr>{top->data(), a->data()}));
}

TEST(QVGroupItemTest, RemovingPhotosPrunesEmptyGroups)
{
    QVGroupItem::ImageList photos;
    QList<Ptr> tree = treeOf({5, 15}, {{"/a", "Canon"}, {"/a", "Nikon"}, {"/b", "Canon"}}, photos);
    const auto p1 = photos.at(0), p2 = photos.at(1), p3 = photos.at(2), stranger = photo("x", 9);
    const Ptr root = QVGroupItem::groupItemWithParent(nullptr, 0, QVariant());
    root->setChildren(tree);

    // The list is changed by the call: photos found in the tree are taken out of it, so what
    // remains is what the tree did not have.
    QVGroupItem::ImageList list{p3, stranger, p1};
    root->removeImageFiles(list);
    EXPECT_EQ(list, QVGroupItem::ImageList{stranger}); // what was not in the tree
    ASSERT_EQ(root->groupChildren().size(), 1);        // "/b" lost its leaf, then itself
    // Canon lost its one photo p1 and was dropped, while "/a" survives because Nikon still holds
    // p2.
    EXPECT_EQ(titles(root->groupChildren().first()->groupChildren()), QStringList{"Nikon"});

    // A leaf whose list was made but emptied is still a leaf and is dropped.
    const Ptr emptied = QVGroupItem::groupItemWithParent(nullptr, 15, "Sony");
    // Setting an empty list is enough to make a leaf, unlike a new group that never had a list.
    emptied->setImageFiles(QVGroupItem::ImageList());
    EXPECT_TRUE(emptied->isLeafNode());
    root->groupChildren().first()->groupChildren().prepend(emptied);
    QVGroupItem::ImageList last{p2};
    // Taking p2 empties Nikon, and the removal clears the emptied Sony leaf along the way. "/a"
    // then has no children and goes as well, while the root itself stays.
    root->removeImageFiles(last);
    EXPECT_TRUE(last.isEmpty());
    EXPECT_TRUE(root->groupChildren().isEmpty());
}

TEST(QVGroupItemTest, ChainsLeadToTheirLeaf)
{
    QList<Ptr> tree;
    const auto p1 = photo("1", 1), p2 = photo("2", 2), p3 = photo("3", 3);
    // insert() returns the leaf, here "Canon" under "/a". The next photo goes to the same leaf,
    // which then holds p1 and p2.
    const Ptr canonA = insert(tree, {5, 15}, {"/a", "Canon"}, p1);
    insert(tree, {5, 15}, {"/a", "Canon"}, p2);
    const Ptr nikonA = insert(tree, {5, 15}, {"/a", "Nikon"}, p3);
    const Ptr root = QVGroupItem::groupItemWithParent(nullptr, 0, QVariant());
    root->setChildren(tree);
    // Builds a chain from the outermost group down to the leaf. Its nodes are new but share the
    // data of the tree's groups, which is how they can be matched, and the leaf's copy lists just
    // the photos to remove.
    auto chainFor = [](const Ptr& leaf, const QVGroupItem::ImageList& photos) {
        QVGroupItem::Chain chain;
        const Ptr copy = QVGroupItem::groupItemWithParent(nullptr, leaf->data());
        copy->setImageFiles(photos);
        chain.append(copy);
        // Walking up from the leaf and prepending each parent puts the outermost group first.
        for (Ptr up = leaf->parent(); up; up = up->parent())
            chain.prepend(QVGroupItem::groupItemWithParent(nullptr, up->data()));
        return chain;
    };
    // The caller matches the first entry among the top-level groups itself.
    QVGroupItem::Chain chain = chainFor(canonA, {p1});
    chain.removeFirst();
    tree.first()->removeImageFilesWithRemoveGroupItemChain(chain);
    // The chain named p1 alone, so p2 stays in the leaf although the whole leaf was matched.
    EXPECT_EQ(*canonA->imageFiles(), QVGroupItem::ImageList{p2});
    // A chain whose group is not there changes nothing.
    QVGroupItem::Chain foreign{QVGroupItem::groupItemWithParent(nullptr, 15, "Canon")};
    tree.first()->removeImageFilesWithRemoveGroupItemChain(foreign);
    // Still two photos under "/a": p2 in Canon and p3 in Nikon.
    EXPECT_EQ(tree.first()->imageFileCount(), 2u);
    // Emptied leaves are dropped on the way back.
    chain = chainFor(nikonA, {p3});
    chain.removeFirst();
    tree.first()->removeImageFilesWithRemoveGroupItemChain(chain);
    // Nikon held p3 alone, so its leaf is empty after the removal and disappears from "/a".
    EXPECT_EQ(titles(tree.first()->groupChildren()), QStringList{"Canon"});
}

TEST_F(ModelFixture, ReconcilingWithTheDiskRemovesMissingAndCollectsChangedPhotos)
{
    const qint64 sub = addFolder("sub");
    const qint64 gone = addFolder("gone");
    const QString unchangedPath = writeFile("sub/same.jpg", "same");
    writeFile("sub/changed.jpg", "now longer");
    writeFile("sub/unreadable.xyz", "now longer");
    const auto attributes = platform::FileAttributes::of(unchangedPath);
    ASSERT_TRUE(attributes);
    // The recorded size 4 is the length of "same" and the date is the file's own, so nothing has
    // changed for this photo.
    const auto unchanged = addPhoto(sub, "same.jpg", {}, 4, attributes->modificationDate);
    // The recorded size 3 differs from the 10 bytes on disk, which is enough to count as changed.
    const auto changed = addPhoto(sub, "changed.jpg", {}, 3, attributes->modificationDate);
    const auto missing = addPhoto(sub, "missing.jpg", {}, 3, 0);
    // The file exists and differs from its record, but the importer check below refuses ".xyz". A
    // changed file that can no longer be read is handled like a missing one.
    const auto noReader = addPhoto(sub, "unreadable.xyz", {}, 3, 0);
    const auto inGone1 = addPhoto(gone, "g1.jpg");
    const auto inGone2 = addPhoto(gone, "g2.jpg");
    ASSERT_TRUE(QDir(rootPath() + "/gone").removeRecursively());
    QVModelServices::setHasImageImporter([](const QString& path) { return !path.endsWith(".xyz"); });

    QList<Ptr> tree;
    // Folders are sorted on insertion, so "gone" ends up before "sub" although it is added later.
    // The expected id order and the use of last() below depend on that.
    for (const auto& p : {unchanged, changed, missing, noReader})
        insert(tree, {5, 15}, {"sub", "Canon"}, p);
    insert(tree, {5, 15}, {"gone", "Canon"}, inGone1);
    insert(tree, {5, 15}, {"gone", "Nikon"}, inGone2);
    const Ptr root = QVGroupItem::groupItemWithParent(nullptr, 0, QVariant());
    root->setChildren(tree);

    // Four lists are filled: ids of photos to delete, a chain for each leaf with changed photos,
    // ids of folders that no longer exist, and the paths of folders that do.
    QList<qint64> removed;
    QList<QVGroupItem::Chain> modified;
    QList<qint64> goneFolders;
    QVGroupItem::FolderPathList existing;
    root->checkFileItemExist(removed, modified, goneFolders, existing, db.get());

    // The ids come in tree order: first both cameras of "gone", then the photos of "sub" by name,
    // where "missing.jpg" comes before "unreadable.xyz".
    EXPECT_EQ(removed, (QList<qint64>{inGone1->fileId(), inGone2->fileId(), missing->fileId(), noReader->fileId()}));
    EXPECT_EQ(goneFolders, QList<qint64>{gone}); // asked once for both photos
    // The folder is listed once although four of its photos were checked.
    EXPECT_EQ(existing, (QVGroupItem::FolderPathList{{sub, rootPath() + "/sub"}}));
    ASSERT_EQ(modified.size(), 1);
    const QVGroupItem::Chain& chain = modified.first();
    ASSERT_EQ(chain.size(), 2); // folder, camera: the tree's top level is the folder
    // The chain's first entry shares its data with the "sub" group, last in the sorted tree, so
    // the chain can later be matched against this tree.
    EXPECT_EQ(chain.first()->data(), root->groupChildren().last()->data());
    // The leaf's copy holds the changed photo alone; "same.jpg" from the same leaf must not be
    // read again.
    EXPECT_EQ(*chain.last()->imageFiles(), QVGroupItem::ImageList{changed});
    // The nodes of a chain are not linked to each other. Their order in the list is the path.
    EXPECT_FALSE(chain.last()->parent());
    // The changed photo stays; the gone folder's groups are pruned.
    ASSERT_EQ(root->groupChildren().size(), 1);
    EXPECT_EQ(*root->groupChildren().first()->firstLeafGroupItem()->imageFiles(),
              (QVGroupItem::ImageList{changed, unchanged}));

    // Unchanged photos leave everything alone.
    QList<qint64> removedAgain;
    QList<QVGroupItem::Chain> modifiedAgain;
    const Ptr onlySame = QVGroupItem::groupItemWithParent(nullptr, 0, QVariant());
    onlySame->sortAddImageFileItem(unchanged, 0, false);
    // The folder lists of the first pass are handed in again, so "sub" is already known as
    // existing. The group is itself a leaf here, which checks the walk without any levels above
    // the photos.
    onlySame->checkFileItemExist(removedAgain, modifiedAgain, goneFolders, existing, db.get());
    EXPECT_TRUE(removedAgain.isEmpty());
    EXPECT_TRUE(modifiedAgain.isEmpty());
    EXPECT_EQ(onlySame->imageFileCount(), 1u);
}

TEST(QVGroupItemTest, CopyAndMoveWalkMakesSafeFolderNames)
{
    QVGroupItem::ImageList photos;
    // The names are chosen to be dangerous as folders: "..", "." and one with a slash and control
    // characters. Photos "1", "2" and "3" belong to them in that order.
    const QList<Ptr> tree =
        treeOf({5, 56}, {{"/photos/..", ".."}, {"/photos/..", "a/b\x01\n"}, {"/photos/..", "."}}, photos);
    QStringList visits;
    const bool done = tree.first()->copyMoveToWithBlock([&](const QString& path, const QVImageFileItem::Ptr& item) {
        // The block is called for each folder with a null photo, and then once for every photo in
        // it, so a folder can be created before anything is put inside.
        visits.append(path + (item ? " " + item->fileName() : QString()));
        return true;
    });
    EXPECT_TRUE(done);
    // Each dot of "." and ".." becomes an underscore, the slash becomes a colon and the control
    // characters vanish. The cities are visited in sorted order, "." first, so photo 3 comes
    // before 1 and 2.
    EXPECT_EQ(visits, (QStringList{"__", "__/_", "__/_ 3", "__/__", "__/__ 1", "__/a:b", "__/a:b 2"}));
    // Names made only of control characters, or empty, are never empty.
    EXPECT_EQ(QVGroupItem::groupItemWithParent(nullptr, 56, QString("\x02"))->groupCopyPathName(), "_");
    EXPECT_EQ(QVGroupItem::groupItemWithParent(nullptr, 56, "")->groupCopyPathName(), "_");
    EXPECT_EQ(QVGroupItem::groupItemWithParent(nullptr, 14, address("A/B"))->groupCopyPathName(), "A:B, France");

    // A name that began with "/" is walked as a plain folder name.
    QStringList rooted;
    // The leading slash becomes a colon, so the path stays relative and cannot point to the root
    // of the disk. A group without children or photos still visits its own folder.
    EXPECT_TRUE(QVGroupItem::groupItemWithParent(nullptr, 56, QString("/etc"))
                    ->copyMoveToWithBlock([&](const QString& path, const QVImageFileItem::Ptr&) {
                        rooted.append(path);
                        return true;
                    }));
    EXPECT_EQ(rooted, QStringList{":etc"});

    // A NO stops the walk at once.
    int calls = 0;
    // The first two calls are for the folder and its first subfolder. The third brings a photo and
    // is refused, since 3 is not below 3, and a count of exactly 3 proves that no further call
    // followed.
    EXPECT_FALSE(tree.first()->copyMoveToWithBlock(
        [&](const QString&, const QVImageFileItem::Ptr& item) { return ++calls < 3 || !item; }, "/dest"));
    EXPECT_EQ(calls, 3);
}

TEST(QVGroupItemTest, SizeBucketsAndLevelLists)
{
    // Upper limits belong to the lower bucket and count in units of 1024: 10240 bytes are still
    // bucket 0 and one byte more is bucket 1, just as 104857600 is bucket 10 and one more is 11.
    // Negative sizes fall into bucket 0.
    const QList<std::pair<qint64, qint64>> buckets{{-5, 0},        {10240, 0},     {10241, 1},
                                                   {10300, 1},     {51201, 2},     {1048576, 5},
                                                   {104857600, 10}, {104857601, 11}};
    for (const auto& [value, bucket] : buckets)
        EXPECT_EQ(QVGroupItem::sizeBucket(value), bucket) << value;

    // The position in this list is the level reported in the results. Levels are counted over all
    // types, so type 18 at the end keeps level 6 even in a result with two entries.
    const QVariantList grouping{3, 27, 15, 39, 14, 28, 18};
    // Each entry of a level list holds the column to read, the level it feeds and the group type.
    auto triple = [](const QVariant& column, quint64 level, int type) {
        return QVariant(QVariantList{column, level, type});
    };
    EXPECT_EQ(QVGroupItem::exifTypeForGroupType(grouping),
              (QVariantList{triple("DateTimeOriginal", 0, 3), triple("SubjectDistance", 1, 27)}));
    // Type 27 appears here and in the EXIF list, both times for level 1, because its distance can
    // come from either of two columns.
    EXPECT_EQ(QVGroupItem::exifAuxiliaryTypeForGroupType(grouping),
              (QVariantList{triple("FocusDistance", 1, 27), triple("LensModel", 6, 18)}));
    EXPECT_EQ(QVGroupItem::tiffTypeForGroupType(grouping), (QVariantList{triple("Make", 2, 15)}));
    EXPECT_EQ(QVGroupItem::iptcTypeForGroupType(grouping), (QVariantList{triple("Keywords", 3, 39)}));
    const QStringList position{"LatitudeRef", "Latitude", "LongitudeRef", "Longitude"};
    // A place needs four columns at once, so the first element of the triple is a list of names
    // instead of a single one.
    EXPECT_EQ(QVGroupItem::gpsTypeForGroupType(grouping), (QVariantList{triple(position, 4, 14)}));
    // Type 28 gives no EXIF entry of its own, although its catalogue key is SubjectDistance; that
    // column is requested through type 27 alone.
    EXPECT_TRUE(QVGroupItem::exifTypeForGroupType({1, 5, 28}).isEmpty());
}
