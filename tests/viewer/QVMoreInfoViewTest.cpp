// The metadata panel: the row lists and where each row takes its value,
// the GPS texts, the gathering and merging of the selection's tables, the
// segments and the remembered type with its fallback, and the place row.

#include "InfoPanelTestSupport.h"
#include "scan/QVGeoTestSupport.h"

#include "controls/QVSegmentedControl.h"
#include "core/QVDatabaseSchema.h"
#include "model/QVGroupItem.h"
#include "platform/Localized.h"
#include "platform/Null.h"
#include "platform/UserDefaults.h"
#include "viewer/QVMoreInfoContainerView.h"
#include "viewer/QVMoreInfoView.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

using infotest::InfoPanelFixture;
using Row = QVMoreInfoView::Row;

// Checks the metadata panel at two levels. The MoreInfoRows tests hand tables to static functions
// and inspect the resulting rows, with no database or widget. The MoreInfoTest tests write photos
// to the fixture's database, select them, call updateInfos() and read back what the container
// merged, chose and displayed. Selecting comes first, since updateInfos() works on the current
// selection. The chosen type also lives in the user default "selectInfoType", shared state that is
// cleared around each fixture test.
const QString kExif = QVMoreInfoContainerView::exifDictionary();
const QString kAux = QVMoreInfoContainerView::exifAuxDictionary();
const QString kIptc = QVMoreInfoContainerView::iptcDictionary();
const QString kTiff = QVMoreInfoContainerView::tiffDictionary();
const QString kGps = QVMoreInfoContainerView::gpsDictionary();

// Keeps row order and duplicates, so a comparison also pins the order and count() can reveal a
// label listed twice.
QStringList labels(const QList<Row>& rows)
{
    QStringList keys;
    for (const Row& row : rows)
        keys.append(row.labelKey);
    return keys;
}

// Takes the first row with the label. An invalid result can mean no such row or a row holding an
// invalid value, so tests for absence look in labels() instead.
QVariant valueOf(const QList<Row>& rows, const QString& key)
{
    for (const Row& row : rows)
        if (row.labelKey == key)
            return row.value;
    return {};
}

// Every column of a metadata table holding "x".
QVariantMap filled(const QString& table)
{
    QVariantMap dictionary;
    for (const QString& column : QVDatabaseSchema::metadataColumnNames(table))
        dictionary.insert(column, QStringLiteral("x"));
    return dictionary;
}

TEST(MoreInfoRows, ListsNameColumnsOfTheTablesTheyReadFrom)
{
    EXPECT_EQ(QVMoreInfoView::exifKeys().size(), 71);
    EXPECT_EQ(QVMoreInfoView::tiffKeys().size(), 18);
    EXPECT_EQ(QVMoreInfoView::iptcKeys().size(), 30);
    EXPECT_EQ(QVMoreInfoView::gpsKeys().size(), 31);
    // Positions in exifKeys() whose value is read from another table: two from Tiff, seven from
    // ExifAux, leaving 62 of the 71 for Exif. Inserting or moving a key in that list shifts these
    // numbers, and the column check below then looks in the wrong table.
    const QList<int> fromTiff{0, 1};
    const QList<int> fromAux{4, 14, 17, 36, 38, 39, 41};
    for (int row = 0; row < QVMoreInfoView::exifKeys().size(); ++row) {
        const char* table = fromTiff.contains(row) ? "Tiff" : fromAux.contains(row) ? "ExifAux" : "Exif";
        EXPECT_TRUE(QVDatabaseSchema::hasColumn(table, QVMoreInfoView::exifKeys().at(row))) << row;
    }
    for (const auto& [table, keys] : {std::pair{"Tiff", QVMoreInfoView::tiffKeys()}, std::pair{"IPTC", QVMoreInfoView::iptcKeys()},
                                      std::pair{"GPS", QVMoreInfoView::gpsKeys()}})
        for (const QString& key : keys)
            EXPECT_TRUE(QVDatabaseSchema::hasColumn(table, key)) << table << " " << key.toStdString();

    // Everything present: every row but the auxiliary lens model, which the
    // EXIF data's own stands for; the pairs of the GPS list as one row each.
    const QVariantMap all{{kExif, filled("Exif")}, {kAux, filled("ExifAux")}, {kTiff, filled("Tiff")},
                          {kIptc, filled("IPTC")}, {kGps, filled("GPS")}};
    EXPECT_EQ(QVMoreInfoView::rowsOfType(kExif, all).size(), 70);
    EXPECT_EQ(QVMoreInfoView::rowsOfType(kTiff, all).size(), 18);
    EXPECT_EQ(QVMoreInfoView::rowsOfType(kIptc, all).size(), 30);
    // Six keys get no row of their own because they are shown with their partner, as LatitudeRef
    // is under Latitude, which leaves 25 rows.
    EXPECT_EQ(QVMoreInfoView::rowsOfType(kGps, all).size(), 31 - 6);
    // A type whose table is missing gives no rows, and neither does an unrecognised type even when
    // the known tables are full.
    EXPECT_EQ(QVMoreInfoView::rowsOfType("{TIFF}", {}).size(), 0);
    EXPECT_EQ(QVMoreInfoView::rowsOfType("{Other}", all).size(), 0);
}

TEST(MoreInfoRows, ExifListTakesCameraFromTiffAndLensFromAuxiliaryData)
{
    QVariantMap exif{{"LensModel", "exif lens"}, {"ExposureTime", 0.01}};
    const QVariantMap aux{{"LensModel", "aux lens"}, {"SerialNumber", "123"}};
    const QVariantMap tiff{{"Make", "Maker"}, {"Model", "Body"}};
    // The maps sort their keys by name, yet the rows come out as Make, Model, LensModel,
    // ExposureTime, SerialNumber: the order is that of the key list. Keys without a value get no
    // row.
    QList<Row> rows = QVMoreInfoView::rowsOfType(kExif, {{kExif, exif}, {kAux, aux}, {kTiff, tiff}});
    EXPECT_EQ(labels(rows), (QStringList{"Make", "Model", "LensModel", "ExposureTime", "SerialNumber"}));
    EXPECT_EQ(valueOf(rows, "LensModel").toString(), "exif lens");

    // A multivalue in the EXIF data counts as its own lens model.
    exif.insert("LensModel", platform::null());
    // The null object is a value, unlike a missing key, so it still suppresses "aux lens" and the
    // row reads as a multivalue. Leaving out the TIFF table here takes Make and Model away.
    rows = QVMoreInfoView::rowsOfType(kExif, {{kExif, exif}, {kAux, aux}});
    EXPECT_EQ(labels(rows).count("LensModel"), 1);
    EXPECT_TRUE(platform::isNull(valueOf(rows, "LensModel")));

    // Without it (or with auxiliary data alone) the auxiliary one is listed.
    rows = QVMoreInfoView::rowsOfType(kExif, {{kAux, aux}, {kTiff, tiff}});
    EXPECT_EQ(labels(rows), (QStringList{"Make", "Model", "LensModel", "SerialNumber"}));
    EXPECT_EQ(valueOf(rows, "LensModel").toString(), "aux lens");
}

TEST(MoreInfoRows, GpsTextsInDegreesAndUnits)
{
    // The fraction is split twice by 60: 0.8583 x 60 = 51.498 minutes, then 0.498 x 60 = 29.88
    // seconds, rounded to 29.9.
    EXPECT_EQ(QVMoreInfoView::degreesText("N", 48.8583), QString::fromUtf8("48° 51´ 29.9˝ N"));
    // Without a reference the separating space stays at the end; the unit text below does the
    // same.
    EXPECT_EQ(QVMoreInfoView::degreesText(QVariant(), 2.5), QString::fromUtf8("2° 30´ 0.0˝ "));
    EXPECT_EQ(QVMoreInfoView::numberAndUnitText("SpeedRef", QVariant(), 5), "5.00 ");
    // The unit's wording comes from the same lookup the group items use, so the expectation is
    // built from it rather than spelled out.
    EXPECT_EQ(QVMoreInfoView::numberAndUnitText("SpeedRef", "K", 5),
              "5.00 " + QVGroupItem::stringWithDbKey("SpeedRef", "K"));

    struct Case {
        const char* what;
        QVariantMap gps;
        QString key;
        QVariant expected; // none: no row; the null object: a multivalue
    };
    // A missing half of a pair is filled in: a reference alone reads as 0 degrees, a number alone
    // has no unit. With neither half there is no row. A mixed reference makes the whole row a
    // multivalue even though the longitude itself is known.
    const QList<Case> cases{
        {"position", {{"LatitudeRef", "N"}, {"Latitude", 48.8583}}, "Latitude", QString::fromUtf8("48° 51´ 29.9˝ N")},
        {"reference alone", {{"LatitudeRef", "N"}}, "Latitude", QString::fromUtf8("0° 0´ 0.0˝ N")},
        {"neither", {{"Altitude", 30}}, "Latitude", QVariant()},
        {"mixed reference", {{"LongitudeRef", platform::null()}, {"Longitude", 2.29}}, "Longitude", platform::null()},
        {"speed without reference", {{"Speed", 5}}, "Speed", "5.00 "},
        {"own row", {{"Altitude", 30}}, "Altitude", 30},
    };
    for (const Case& c : cases) {
        const QList<Row> rows = QVMoreInfoView::rowsOfType(kGps, {{kGps, c.gps}});
        const QVariant value = valueOf(rows, c.key);
        // Absence is tested first and through the labels, because an invalid value alone would not
        // prove that the row is missing.
        if (!c.expected.isValid())
            EXPECT_FALSE(labels(rows).contains(c.key)) << c.what;
        else if (platform::isNull(c.expected))
            EXPECT_TRUE(platform::isNull(value)) << c.what;
        else
            EXPECT_EQ(value.toString(), c.expected.toString()) << c.what;
    }
}

// Adds a container and photos with metadata rows to the panel fixture. The remembered type is
// removed before and after a test, so a choice made in one cannot decide the type shown in the
// next.
class MoreInfoTest : public InfoPanelFixture {
protected:
    void SetUp() override
    {
        InfoPanelFixture::SetUp();
        platform::UserDefaults::remove("selectInfoType");
    }
    void TearDown() override
    {
        platform::UserDefaults::remove("selectInfoType");
        InfoPanelFixture::TearDown();
    }
    // Called by the tests rather than by SetUp, which lets them store a remembered type or replace
    // geoManager before the container exists. The fixed size and the processed events give the
    // scroll area a real viewport for the height checks.
    void makeContainer()
    {
        container = std::make_unique<QVMoreInfoContainerView>();
        container->resize(260, 400);
        container->show();
        QApplication::processEvents();
    }
    // A photo with rows in the tables given (table name to its columns).
    QVImageFileItem::Ptr photo(const QString& name, const QMap<QString, QVariantMap>& tables)
    {
        const QVImageFileItem::Ptr item = addPhoto(rootFolderId, name);
        const qint64 id = item->fileId();
        using Insert = bool (QVDatabase::*)(qint64, const QVariantMap&);
        // The five insert functions share one signature, so a table name can pick a member
        // pointer. Names passed to photo() must be among these keys: value() returns a null member
        // pointer for others, which must not be called.
        const QMap<QString, Insert> inserts{{"Exif", &QVDatabase::insertExifWithImageFileId},
                                            {"ExifAux", &QVDatabase::insertExifAuxWithImageFileId},
                                            {"Tiff", &QVDatabase::insertTiffWithImageFileId},
                                            {"IPTC", &QVDatabase::insertIPTCWithImageFileId},
                                            {"GPS", &QVDatabase::insertGPSWithImageFileId}};
        for (auto it = tables.begin(); it != tables.end(); ++it)
            EXPECT_TRUE((db.get()->*inserts.value(it.key()))(id, it.value())) << it.key().toStdString();
        return item;
    }
    // Gives an empty map when the dictionary was dropped, so tests for a dropped table ask
    // moreInfoDict() directly.
    QVariantMap merged(const QString& dictionary) const { return container->moreInfoDict().value(dictionary).toMap(); }

    // Destroyed with the fixture object, after TearDown has run but before the members of the base
    // class.
    std::unique_ptr<QVMoreInfoContainerView> container;
};

TEST_F(MoreInfoTest, MergesEachTableAndDropsOneAPhotoLacks)
{
    makeContainer();
    // Set against b, this covers the merge outcomes: ExposureTime differs, FNumber agrees,
    // ISOSpeedRatings is a column b lacks, and GPS is a table b lacks. A missing column becomes a
    // multivalue, while a missing table drops the dictionary for the whole selection.
    const auto a = photo("a.jpg", {{"Exif", {{"ExposureTime", 0.01}, {"FNumber", 4.0}, {"ISOSpeedRatings", "100"}}},
                                   {"ExifAux", {{"LensModel", "lens"}}},
                                   {"Tiff", {{"Make", "Maker"}, {"Model", "One"}}},
                                   {"GPS", {{"Latitude", 43.0}}}});
    const auto b = photo("b.jpg", {{"Exif", {{"ExposureTime", 0.02}, {"FNumber", 4.0}}},
                                   {"ExifAux", {{"LensModel", "LENS"}}},
                                   {"Tiff", {{"Make", "MAKER"}, {"Model", "Two"}}}});
    select({a, b});
    container->updateInfos();
    // The auxiliary table is merged too but is no type of its own; it belongs to EXIF.
    EXPECT_EQ(container->presentInfoTypes(), (QStringList{kExif, kTiff}));
    EXPECT_FALSE(container->moreInfoDict().contains(kGps));
    EXPECT_TRUE(platform::isNull(merged(kExif).value("ExposureTime")));
    EXPECT_TRUE(platform::isNull(merged(kExif).value("ISOSpeedRatings"))); // one photo only
    EXPECT_EQ(merged(kExif).value("FNumber").toDouble(), 4.0);
    EXPECT_EQ(merged(kAux).value("LensModel").toString(), "lens"); // texts ignoring case
    EXPECT_TRUE(platform::isNull(merged(kTiff).value("Model")));
    EXPECT_EQ(container->infoTypeSegmentedControl()->segmentCount(), 2);
    // Segments follow the order of presentInfoTypes(), so index 1 is TIFF here.
    EXPECT_EQ(container->infoTypeSegmentedControl()->label(1), platform::localized("TIFF"));
    EXPECT_FALSE(container->infoTypeSegmentedControl()->isHidden());
    EXPECT_TRUE(container->messageField()->isHidden());

    // Auxiliary EXIF data alone makes the EXIF type present.
    const auto c = photo("c.jpg", {{"ExifAux", {{"LensModel", "lens"}}}, {"IPTC", {{"City", "Arezzo"}}}});
    // b has no IPTC and c has neither Exif nor Tiff, which leaves ExifAux as the one table in
    // common.
    select({b, c});
    container->updateInfos();
    EXPECT_EQ(container->presentInfoTypes(), (QStringList{kExif}));
    EXPECT_FALSE(container->moreInfoDict().contains(kExif));
    const QList<Row> rows = container->infoView()->rows();
    EXPECT_EQ(labels(rows), QStringList{"LensModel"});
    EXPECT_EQ(container->infoView()->frameHeight(), 35 * 1 + 3);
}

TEST_F(MoreInfoTest, TheRememberedTypeGivesWayToTheFirstPresentOne)
{
    // Stored before the container is made, as if left from an earlier session.
    platform::UserDefaults::setObject("selectInfoType", kGps);
    makeContainer();
    const auto plain = photo("plain.jpg", {{"Exif", {{"FNumber", 2.8}}}, {"IPTC", {{"City", "Arezzo"}}}});
    const auto located = photo("located.jpg", {{"IPTC", {{"City", "Arezzo"}}}, {"GPS", {{"Latitude", 43.0}}}});
    select({located});
    container->updateInfos();
    EXPECT_EQ(container->selectInfoType(), kGps); // present: kept
    // This photo's types are IPTC and GPS, in that order, so GPS is segment 1.
    EXPECT_EQ(container->infoTypeSegmentedControl()->selectedSegment(), 1);

    select({plain});
    container->updateInfos();
    EXPECT_EQ(container->selectInfoType(), kExif);
    // The fallback overwrites the stored choice, so GPS is forgotten from here on.
    EXPECT_EQ(platform::UserDefaults::stringValue("selectInfoType"), kExif);
    EXPECT_EQ(container->infoTypeSegmentedControl()->selectedSegment(), 0);
    EXPECT_EQ(container->infoView()->selectInfoType(), kExif);

    // Absent now, the first present type (IPTC) is shown and remembered; GPS
    // coming back does not bring it back.
    select({located});
    container->updateInfos();
    EXPECT_EQ(container->selectInfoType(), kIptc);
    EXPECT_EQ(platform::UserDefaults::stringValue("selectInfoType"), kIptc);

    // A segment: its type, remembered, shown from the top.
    container->infoTypeSegClicked(1);
    EXPECT_EQ(container->selectInfoType(), kGps);
    EXPECT_EQ(platform::UserDefaults::stringValue("selectInfoType"), kGps);
    EXPECT_EQ(container->infoView()->selectInfoType(), kGps);
    EXPECT_EQ(container->infoScrollView()->qvScrollPoint().y(), 0);
}

TEST_F(MoreInfoTest, ARefreshKeepsTheScrollASegmentGoesBackToTheTop)
{
    makeContainer();
    QVariantMap tiff;
    // A value for each of the 18 keys gives 18 rows; at 35 a row that is 630, well over the
    // container's height of 400.
    for (const QString& key : QVMoreInfoView::tiffKeys())
        tiff.insert(key, QStringLiteral("value"));
    const auto a = photo("a.jpg", {{"Tiff", tiff}, {"GPS", {{"Latitude", 43.0}}}});
    select({a});
    container->updateInfos();
    ASSERT_EQ(container->presentInfoTypes(), (QStringList{kTiff, kGps})); // TIFF alone makes no EXIF
    container->infoTypeSegClicked(0);
    ASSERT_EQ(container->selectInfoType(), kTiff);
    QVInfoScrollView* scrollView = container->infoScrollView();
    // Guards the next step: without at least 100 of scroll range the position could not reach 100,
    // and the check after the refresh would prove nothing.
    ASSERT_GT(container->infoView()->height(), scrollView->viewport()->height() + 100);
    scrollView->setQvScrollPoint(QPointF(0, 100));

    // The selection and type are unchanged, so this is a pure refresh and must not move the list.
    container->updateInfos();
    EXPECT_EQ(scrollView->qvScrollPoint().y(), 100);
    container->infoTypeSegClicked(1);
    EXPECT_EQ(scrollView->qvScrollPoint().y(), 0);
    // The short GPS list still fills the visible area.
    EXPECT_EQ(container->infoView()->height(), scrollView->viewport()->height());
}

TEST_F(MoreInfoTest, NothingSelectedOrNothingInCommon)
{
    makeContainer();
    select({});
    container->updateInfos();
    EXPECT_TRUE(container->infoTypeSegmentedControl()->isHidden());
    EXPECT_FALSE(container->messageField()->isHidden());
    EXPECT_EQ(container->messageField()->text(), platform::localized("Metadata info"));
    EXPECT_TRUE(container->infoView()->selectInfoType().isEmpty());
    // The type is empty both here and for the bare photo below; the count is what tells an empty
    // selection from photos without shared metadata.
    EXPECT_EQ(container->infoView()->selectCount(), 0u);
    EXPECT_EQ(container->infoView()->height(), container->infoScrollView()->viewport()->height());

    select({photo("bare.jpg", {})});
    container->updateInfos();
    EXPECT_TRUE(container->infoView()->selectInfoType().isEmpty());
    EXPECT_EQ(container->infoView()->selectCount(), 1u); // "No Metadata"
}

TEST_F(MoreInfoTest, GpsListShowsThePlaceOnceItIsKnown)
{
    // Requests stay pending until answer() is called, so the rows can be checked before and after
    // the place is known.
    auto geocoder = larkspin::test::ScriptedGeocoder::make();
    geoManager = QVGeoManager::create(geocoder->function());
    auto geoDb = std::make_shared<QVDatabase>(db->databasePath());
    // A second database object on the fixture's file, opened before the manager loads its
    // addresses from it.
    ASSERT_TRUE(geoDb->open());
    geoManager->loadAddressFromDb(geoDb);
    makeContainer();
    const auto located = photo("located.jpg", {{"GPS", {{"LatitudeRef", "N"}, {"Latitude", 43.4674},
                                                        {"LongitudeRef", "E"}, {"Longitude", 11.8851}}}});
    select({located});
    container->updateInfos();
    ASSERT_EQ(container->selectInfoType(), kGps);
    EXPECT_FALSE(labels(container->infoView()->rows()).contains(QVMoreInfoView::placeKey()));
    ASSERT_EQ(geocoder->pendingCount(), 1);
    // The first request is still unanswered, so a refresh at this point must not send another for
    // the same photo.
    container->updateInfos(); // asked once
    EXPECT_EQ(geocoder->requestCount(), 1);

    geocoder->answer(larkspin::test::address("Arezzo", "Tuscany", "Italy"));
    // No updateInfos() comes between the answer and this read: the arriving address itself has to
    // bring the place row into the list.
    const QList<Row> rows = container->infoView()->rows();
    // Four stored columns give two rows, each reference joined to its number, and the place
    // follows them.
    EXPECT_EQ(labels(rows), (QStringList{"Latitude", "Longitude", QVMoreInfoView::placeKey()}));
    EXPECT_EQ(valueOf(rows, QVMoreInfoView::placeKey()).toString(), "Arezzo, Tuscany, Italy");
    EXPECT_EQ(container->infoView()->frameHeight(), 3 * 35);
}

} // namespace
