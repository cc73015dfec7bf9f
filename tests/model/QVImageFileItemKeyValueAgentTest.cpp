// Smart filter evaluation: the attribute keys a photo answers, and the
// predicates the rule editor stores, evaluated against a fixture catalogue
// under a fixed clock and time zone.

#include "QVCriterionTestSupport.h"
#include "QVImageFileItemTestSupport.h"

#include "model/QVImageFileItemKeyValueAgent.h"
#include "platform/Null.h"
#include "platform/PredicateArchive.h"

#include <gtest/gtest.h>

using modeltest::ModelFixture;
using modeltest::secondsOf;
using modeltest::testNow;
using modeltest::testZone;

namespace {

// The address lines make up the "FileLocation" text, "Rue X, Paris". The city differs from the
// IPTC city of p1, so a mix-up of the two sources would show.
QVariantMap paris()
{
    return {{"City", "Paris"}, {"Country", "France"}, {"FormattedAddressLines", QStringList{"Rue X", "Paris"}}};
}

class AgentFixture : public ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        // Gives the three possible answers by latitude: p1 at 48.85 gets an address, p3 at 10
        // south becomes -10 and gets the null value, and p2 at 10 north gets an invalid value,
        // which means the place has yet to be looked up.
        QVModelServices::setAddressForLocation([this](const QVLocation& location) -> QVariant {
            if (location.latitude > 48 && location.latitude < 49)
                return paris();
            if (location.latitude < 0)
                return platform::null(); // geocoded, no place
            return QVariant();           // not cached yet
        });
        // Only records what is asked for, so a test can count the lookups.
        QVModelServices::setRequestAddress([this](const QVLocation& location) { requests.append(location); });

        // The photo stores the tag's id as text, while the "Tag" key answers with the tag's name.
        // The id is therefore taken from the insertion.
        const qint64 red = db->insertTag("red");
        p1 = addPhoto(rootFolderId, "IMG_0001.JPG",
                      {{"UTIType", "public.jpeg"}, {"FileStars", 3}, {"Tag", QString::number(red)}}, 2048,
                      secondsOf(testNow().addSecs(-3600)));
        p1->setFlagged(true);
        // Taken yesterday at noon but modified an hour ago, so the two date keys give different
        // answers for this photo. Flash 25 has its lowest bit set and counts as fired; the 16 of
        // p2 does not.
        db->insertExifWithImageFileId(p1->fileId(), {{"DateTimeOriginal", "2024:05:14 12:00:00"},
                                                     {"ExposureTime", 0.008},
                                                     {"FNumber", 2.8},
                                                     {"Flash", 25},
                                                     {"ISOSpeedRatings", "200"},
                                                     {"MeteringMode", 3},
                                                     {"ExposureMode", 1}});
        // The Exif record above has no lens, so "LensModel" has to fall back to this one.
        // "FocusDistance" is found here as well.
        db->insertExifAuxWithImageFileId(p1->fileId(), {{"LensModel", "Aux lens"}, {"FocusDistance", 2.5}});
        db->insertTiffWithImageFileId(p1->fileId(), {{"Make", "Canon"}, {"Model", "EOS"}});
        db->insertIPTCWithImageFileId(p1->fileId(), {{"City", "San Jose"}, {"BylineTitle", "Editor"}});
        db->insertGPSWithImageFileId(p1->fileId(), {{"Latitude", 48.85}, {"Longitude", 2.35}});

        p2 = addPhoto(rootFolderId, "DSC_0002.png", {{"UTIType", "public.png"}}, 3 * 1024 * 1024,
                      secondsOf(QDateTime(QDate(2024, 5, 13), QTime(9, 0), testZone())));
        // 4000 * 3000 = 12000000, the value "ImageSize" answers with.
        p2->setImageSize(QSizeF(4000, 3000));
        db->insertExifWithImageFileId(p2->fileId(), {{"Flash", 16}, {"ISOSpeedRatings", "100"}});
        db->insertGPSWithImageFileId(p2->fileId(), {{"Latitude", 10.0}, {"Longitude", 20.0}});

        // 1536 bytes are exactly 1.5 KB, the limit used in the size comparisons below.
        p3 = addPhoto(rootFolderId, "img_0003.tif", {{"ImageDPI", 300}}, 1536,
                      secondsOf(QDateTime(QDate(2024, 4, 1), QTime(9, 0), testZone())));
        db->insertExifWithImageFileId(p3->fileId(), {{"LensModel", "Exif lens"}});
        // The reference "S" turns the latitude negative, which leads to the null answer of the
        // address callback.
        db->insertGPSWithImageFileId(p3->fileId(), {{"Latitude", 10.0}, {"LatitudeRef", "S"}, {"Longitude", 20.0}});

        // Has no metadata and no rating, and so shows what each key and operator does when there
        // is no value.
        p4 = addPhoto(rootFolderId, "other.heic", {}, 10, secondsOf(QDateTime(QDate(2023, 12, 31), QTime(12, 0), testZone())));
    }

    // Makes a new agent for each lookup, so a change to the photo or the catalogue between two
    // calls is seen.
    QVariant value(const QVImageFileItem::Ptr& photo, const QString& key) const
    {
        return QVImageFileItemKeyValueAgent(photo.get(), db.get()).valueForKey(key);
    }

    // Names come out in the fixed order p1 to p4, so the expected lists have to be written in that
    // order too.
    QStringList matching(const platform::PredicatePtr& predicate) const
    {
        QStringList names;
        for (const auto& photo : {p1, p2, p3, p4}) {
            if (photo->isMatchedForPredicate(predicate, db.get()))
                names.append(photo->fileName());
        }
        return names;
    }

    QVImageFileItem::Ptr p1, p2, p3, p4;
    QList<QVLocation> requests;
};

} // namespace

TEST_F(AgentFixture, AttributeKeysFromTheItemAndTheCatalogue)
{
    // Has no zone of its own and so means local time, unlike the other dates here. This does no
    // harm, because dates are compared as points in time.
    const QDateTime yesterdayNoon = QDateTime(QDate(2024, 5, 14), QTime(12, 0));
    struct Case {
        QVImageFileItem::Ptr photo;
        const char* key;
        QVariant expected; // invalid: none
    };
    // The last rows are constants written as keys, a unit and a number with "_" for the decimal
    // point. "KB-1_500000" is 1.5 * 1024 = 1536 and "M-0_5" is 0.5 * 1048576 = 524288, while
    // "Pixels" is taken as it is. A unit that is not known, such as "GB", or a missing number
    // gives no value.
    const QList<Case> cases{
        {p1, "FileName", "IMG_0001.JPG"},
        {p1, "FileSize", qint64(2048)},
        {p1, "ModificationDate", testNow().addSecs(-3600)},
        {p1, "UTIType", "public.jpeg"},
        {p4, "UTIType", QVariant()},
        {p3, "ImageDPI", qint64(300)},
        {p1, "Tag", "red"},
        {p2, "Tag", QVariant()},
        {p1, "FileStars", quint64(3)},
        {p2, "FileStars", quint64(0)},
        {p1, "Flagged", true},
        {p2, "ImageSize", quint64(12000000)},
        {p1, "FileLocation", "Rue X, Paris"},
        {p3, "FileLocation", ""},          // geocoded without a place
        {p4, "FileLocation", QVariant()},  // no position
        {p1, "Make", "Canon"},
        {p1, "Model", "EOS"},
        {p1, "LensModel", "Aux lens"},     // no Exif value: the auxiliary one
        {p3, "LensModel", "Exif lens"},
        {p1, "Date Taken", yesterdayNoon},
        {p3, "Date Taken", QDateTime(QDate(2024, 4, 1), QTime(9, 0), testZone())}, // no dates: modified
        {p4, "Date Taken", QDateTime(QDate(2023, 12, 31), QTime(12, 0), testZone())},
        {p1, "ExposureTime", 0.008},
        {p1, "ISOSpeedRatings", 200.0},
        {p3, "ISOSpeedRatings", QVariant()},
        {p1, "Flash", true},
        {p2, "Flash", false},
        {p4, "Flash", QVariant()},
        {p1, "FocusDistance", 2.5},
        {p1, "MeteringMode", qint64(3)},
        {p1, "BylineTitle", "Editor"},
        {p1, "City", "San Jose"},
        {p2, "City", QVariant()},
        {p1, "Unknown", QVariant()},
        {p1, "filename", QVariant()}, // keys are case-sensitive
        {p1, "Bytes-2048", qint64(2048)},
        {p1, "KB-0_500000", qint64(512)},
        {p1, "KB-1_500000", qint64(1536)},
        {p1, "MB-1_500000", qint64(1572864)},
        {p1, "M-0_5", qint64(524288)},
        {p1, "Pixels-640", qint64(640)},
        {p1, "GB-1", QVariant()},
        {p1, "Bytes", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " of " + c.photo->fileName().toStdString());
        const QVariant v = value(c.photo, c.key);
        // Whether there is a value is settled first; an expected "none" has to be an invalid
        // variant, not a null value or an empty text.
        ASSERT_EQ(v.isValid(), c.expected.isValid());
        if (!c.expected.isValid())
            continue;
        EXPECT_FALSE(platform::isNull(v));
        if (c.expected.typeId() == QMetaType::QDateTime) {
            ASSERT_EQ(v.typeId(), QMetaType::QDateTime);
            EXPECT_EQ(v.toDateTime().toMSecsSinceEpoch(), c.expected.toDateTime().toMSecsSinceEpoch());
        } else {
            // The type is compared separately, because QVariant treats equal numbers of different
            // types as equal: without this line a double 3 would pass for qint64 3.
            EXPECT_EQ(v.typeId(), c.expected.typeId());
            EXPECT_EQ(v, c.expected);
        }
    }
    // A place not cached yet reads "" and asks for it once per lookup.
    EXPECT_EQ(value(p2, "FileLocation"), QVariant(QString("")));
    // The only request comes from the lookup just above. The lookups of p1 and p3 asked for
    // nothing, so a place known to have no address is not requested again.
    EXPECT_EQ(requests.size(), 1);
    EXPECT_DOUBLE_EQ(requests.first().latitude, 10.0);
    // A photo whose tag ids have no texts any more answers "".
    db->updateImageFileWithIdTag(p2->fileId(), "999");
    EXPECT_EQ(value(p2, "Tag"), QVariant(QString("")));
}

TEST_F(AgentFixture, WrappedKeysAnswerCompareAgentsEvenForNone)
{
    // The prefix "QV?-" asks for the value wrapped in a compare agent. A key without a value, or
    // an empty key, must still give an agent with an invalid value inside, so that a custom
    // comparison has something to be called on.
    for (const auto& [key, inner] : QList<std::pair<QString, QVariant>>{
             {"QV?-FileName", "IMG_0001.JPG"}, {"QV?-Headline", QVariant()}, {"QV?-", QVariant()}}) {
        const std::optional<QVPredicateCompareAgent> agent = QVPredicateCompareAgent::fromVariant(value(p1, key));
        ASSERT_TRUE(agent) << key.toStdString();
        EXPECT_EQ(agent->value(), inner) << key.toStdString() << " " << agent->value().toString().toStdString();
    }
    const QVImageFileItemKeyValueAgent agent(p3.get(), db.get());
    // The comparison ignores case: "img_0003.tif" contains "IMG" just as p1's name does, and only
    // the "DSC" name passes.
    for (const auto& [photo, expected] :
         QList<std::pair<QVImageFileItem::Ptr, bool>>{{p1, false}, {p3, false}, {p2, true}}) {
        const QVImageFileItemKeyValueAgent a(photo.get(), db.get());
        EXPECT_EQ(a.performCustomSelector("isNotContain:", a.valueForKey("QV?-FileName"), "IMG"), expected);
    }
    // A text that is not wrapped is answered with false, although it does not contain "IMG".
    EXPECT_FALSE(agent.performCustomSelector("isNotContain:", "plain text", "IMG"));
}

// One predicate per criterion kind and operator, as the rule editor stores
// it, against four photos: p1 modified an hour ago (today), p2 on Monday of
// this week, p3 in April, p4 last year.
TEST_F(AgentFixture, StoredPredicatesOverAFixtureCatalogue)
{
    // Midnight in the test zone. It separates p4, from noon on 31 December, from the other three
    // photos.
    const QDateTime newYear(QDate(2024, 1, 1), QTime(0, 0), testZone());
    // The path holds the choices of one editor row from left to right, with "#" at the input
    // places; text and date supply what is entered there.
    struct Case {
        QStringList path;
        QString text;
        QDateTime date;
        QStringList matches;
    };
    const QString P1 = "IMG_0001.JPG", P2 = "DSC_0002.png", P3 = "img_0003.tif", P4 = "other.heic";
    // Negative operators also match photos without a value: "LensModel does not contain aux" finds
    // p2 and p4, which have no lens. Limits are exact: p3 has 1536 bytes, so it fails "greater
    // than 1.5 KB" and passes "less than or equal to". "M" counts 1048576, so 10 M are 10485760
    // pixels and the 12000000 of p2 are enough. For "within last 2 months", the first of April
    // still lies inside the period that ends in mid May.
    const QList<Case> cases{
        {{"FileName", "contains", "#"}, "img", {}, {P1, P3}},
        {{"FileName", "does not contain", "#"}, "IMG", {}, {P2, P4}},
        {{"FileName", "begins with", "#"}, "dsc", {}, {P2}},
        {{"FileName", "ends with", "#"}, ".jpg", {}, {P1}},
        {{"FileName", "is", "#"}, "other.HEIC", {}, {P4}},
        {{"FileName", "is not", "#"}, "other.heic", {}, {P1, P2, P3}},
        {{"Tag", "is empty"}, "", {}, {P2, P3, P4}},
        {{"Tag", "is not empty"}, "", {}, {P1}},
        {{"FileLocation", "contains", "#"}, "paris", {}, {P1}},
        {{"Make", "is", "#"}, "canon", {}, {P1}},
        {{"LensModel", "does not contain", "#"}, "aux", {}, {P2, P3, P4}},
        {{"City", "begins with", "#"}, "San", {}, {P1}},
        {{"UTIType", "is", "public.png"}, "", {}, {P2}},
        {{"UTIType", "is not", "public.png"}, "", {}, {P1, P3, P4}},
        {{"ModificationDate", "#", "within last", "#", "days"}, "7", {}, {P1, P2}},
        {{"ModificationDate", "#", "within last", "#", "months"}, "2", {}, {P1, P2, P3}},
        {{"Date Taken", "#", "within last", "#", "weeks"}, "1", {}, {P1, P2}},
        {{"Date Taken", "#", "within last", "#", "years"}, "1", {}, {P1, P2, P3, P4}},
        {{"ModificationDate", "#", "today"}, "", {}, {P1}},
        {{"ModificationDate", "#", "yesterday"}, "", {}, {}},
        {{"Date Taken", "#", "yesterday"}, "", {}, {P1}},
        {{"Date Taken", "#", "this week"}, "", {}, {P1, P2}},
        {{"ModificationDate", "#", "this month"}, "", {}, {P1, P2}},
        {{"ModificationDate", "#", "this year"}, "", {}, {P1, P2, P3}},
        {{"ModificationDate", "#", "before", "#"}, "", newYear, {P4}},
        {{"Date Taken", "#", "after", "#"}, "", newYear, {P1, P2, P3}},
        {{"FileSize", "is greater than", "#", "KB"}, "1.5", {}, {P1, P2}},
        {{"FileSize", "is", "#", "Bytes"}, "2048", {}, {P1}},
        {{"FileSize", "is less than or equal to", "#", "KB"}, "1.5", {}, {P3, P4}},
        {{"ImageSize", "is greater than or equal to", "#", "M"}, "10", {}, {P2}},
        {{"ImageDPI", "is", "#"}, "300", {}, {P3}},
        {{"ImageDPI", "is empty"}, "", {}, {P1, P2, P4}},
        {{"FileStars", "is greater than or equal to", "#"}, "3", {}, {P1}},
        {{"FNumber", "is less than", "#"}, "4", {}, {P1}},
        {{"ExposureTime", "is greater than", "#", "seconds"}, "0.001", {}, {P1}},
        {{"ISOSpeedRatings", "is not", "#"}, "200", {}, {P2, P3, P4}},
        {{"FocusDistance", "is not empty"}, "", {}, {P1}},
        {{"ExposureMode", "is", "Manual exposure"}, "", {}, {P1}},
        {{"MeteringMode", "is", "Spot"}, "", {}, {P1}},
        {{"Flash", "is", "Flash fired"}, "", {}, {P1}},
        {{"Flash", "is", "Flash did not fire"}, "", {}, {P2}},
        {{"Flagged", "Yes"}, "", {}, {P1}},
        {{"Flagged", "No"}, "", {}, {P2, P3, P4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.path.join('/') + " " + c.text).toStdString());
        // A new editor for each case, so no choice or text is left over from the one before.
        criteriatest::OneRowEditor row(c.path, c.text, c.date);
        const platform::PredicatePtr predicate = row.editor.predicate();
        ASSERT_TRUE(predicate);
        // The editor's predicate as a whole can exist even if the row contributes nothing, so the
        // row is checked by itself.
        ASSERT_TRUE(row.editor.predicateForRow(1)) << "the row makes no predicate";
        EXPECT_EQ(matching(predicate), c.matches) << predicate->predicateFormat().toStdString();
        // What is stored in the settings evaluates the same once read back.
        const platform::PredicatePtr stored =
            platform::PredicateArchive::unarchivedPredicate(platform::PredicateArchive::archivedData(predicate));
        // Comparisons with custom selectors have to survive the archive too, so the restored
        // predicate is run over the photos again and not just compared as text.
        ASSERT_TRUE(stored);
        EXPECT_EQ(matching(stored), c.matches);
    }
}

TEST_F(AgentFixture, SmartFilterInTheFilterTest)
{
    const platform::PredicatePtr rated = platform::Predicate::predicateWithFormat("FileStars >= 1 OR Flagged == YES");
    ASSERT_TRUE(rated);
    // p1 passes by its 3 stars and its flag; p2 has neither and fails.
    EXPECT_TRUE(p1->isMatchedForSearchString("", 8, rated, db.get(), 3));
    EXPECT_FALSE(p2->isMatchedForSearchString("", 8, rated, db.get(), 3));
    // The same photo and predicate, but with 0 in place of 8 the smart filter is not applied and
    // p2 passes.
    EXPECT_TRUE(p2->isMatchedForSearchString("", 0, rated, db.get(), 3));
    // "within last" 7 days: an hour ago yes, an hour ahead or 7 days back no.
    const platform::PredicatePtr week =
        platform::Predicate::predicateWithFormat(R"(QV?-ModificationDate isWithinWithKey: "days-7")");
    ASSERT_TRUE(week);
    // The period is open at its far end: exactly 7 days back is outside, and one second later is
    // inside. A date in the future does not count as "within last".
    for (const auto& [offset, expected] : QList<std::pair<qint64, bool>>{
             {-3600, true}, {3600, false}, {-7 * 86400, false}, {-7 * 86400 + 1, true}}) {
        // Changes only the photo object and not the catalogue, so the date must be read from the
        // item. Each round overwrites the date of the one before.
        p4->setModifiedDate(secondsOf(testNow().addSecs(offset)));
        EXPECT_EQ(p4->isMatchedForPredicate(week, db.get()), expected) << offset;
    }
}
