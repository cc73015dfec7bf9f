// Metadata dictionaries to catalogue columns and stored rows back.

#include "core/QVDatabaseSchema.h"
#include "core/QVUtilities.h"
#include "platform/Null.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Mapping = std::function<QVariantMap(const QVariantMap&)>;

// Serves the failure messages. NULL is spelled out, since a plain toString() could not be told
// from empty text, and the map's key order keeps the output stable.
std::string show(const QVariantMap& map)
{
    QStringList parts;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        parts << it.key() + QLatin1Char('=')
                + (platform::isNull(it.value()) ? QStringLiteral("<null>") : it.value().toString());
    return parts.join(QStringLiteral("; ")).toStdString();
}

// A stored row of `kind` without its FileId: NULL everywhere but `values`.
QVariantList rowFor(const QString& kind, const QVariantMap& values)
{
    QVariantList row;
    // Rows are read back by position, so the values have to follow the schema's column order. A
    // name in `values` that is not a column is left out without notice, so a misspelt one shows up
    // as NULL.
    for (const QString& column : QVDatabaseSchema::metadataColumnNames(kind))
        row << values.value(column, platform::null());
    return row;
}

TEST(QVUtilitiesMetadataTest, ColumnListsHaveTheirLengths)
{
    // Stored rows carry no column names, so a column added to or removed from a list shifts the
    // meaning of those after it. These counts make such a change visible.
    const std::pair<const char*, int> lengths[] = {
        {"Exif", 63}, {"ExifAux", 12}, {"Tiff", 18}, {"IPTC", 58}, {"GPS", 31}};
    for (const auto& [kind, length] : lengths)
        EXPECT_EQ(QVDatabaseSchema::metadataColumnNames(QString::fromLatin1(kind)).size(), length) << kind;
}

TEST(QVUtilitiesMetadataTest, PropertyDictionariesBecomeColumnDictionaries)
{
    // Each keyword is cut by itself, not the joined text: 70 ASCII letters lose 6, and 40 accented
    // letters of two bytes each keep 64 / 2 = 32, so no character is split.
    const QString ascii70(70, QLatin1Char('k'));
    const QString accented(40, QChar(0x00E9)); // 80 bytes of UTF-8
    // Lists become text joined by commas, even with one element, so 200 in a list turns into
    // "200", while single values keep their type. An empty list drops its key. A nested map stays
    // as it is for Exif, but for GPS, and for the contact details of IPTC, its entries move up
    // into the result.
    const struct {
        const char* what;
        Mapping map;
        QVariantMap input;
        QVariantMap expected;
    } cases[] = {
        {"exif array of one number, dropped sensitivity", &QVUtilities::databaseDictFromExifPropDict,
         {{"ISOSpeedRatings", QVariantList{200}}, {"SensitivityType", 2}, {"ExposureTime", 0.01}},
         {{"ISOSpeedRatings", "200"}, {"ExposureTime", 0.01}}},
        {"exif drops six tags", &QVUtilities::databaseDictFromExifPropDict,
         {{"ISOSpeed", 1}, {"ISOSpeedLatitudeyyy", 1}, {"ISOSpeedLatitudezzz", 1},
          {"RecommendedExposureIndex", 1}, {"SensitivityType", 1}, {"StandardOutputSensitivity", 1}},
         {}},
        {"exif lens range joined", &QVUtilities::databaseDictFromExifPropDict,
         {{"LensSpecification", QVariantList{24, 70, 2.8, 4.0}}, {"SubjectArea", QVariantList{0.1, 1e-7}}},
         {{"LensSpecification", "24,70,2.8,4"}, {"SubjectArea", "0.1,1e-07"}}},
        {"exif keeps other names and nested values", &QVUtilities::databaseDictFromExifPropDict,
         {{"Unlisted", "x"}, {"Nested", QVariantMap{{"A", 1}}}, {"Empty", QVariantList{}}},
         {{"Unlisted", "x"}, {"Nested", QVariantMap{{"A", 1}}}}},
        {"aux passes only its twelve columns", &QVUtilities::databaseDictFromExifAuxPropDict,
         {{"LensModel", "50mm"}, {"FocusDistance", 1.5}, {"ShutterCount", 7}, {"lensmodel", "x"}},
         {{"LensModel", "50mm"}, {"FocusDistance", 1.5}}},
        {"tiff keeps every name", &QVUtilities::databaseDictFromTiffPropDict,
         {{"Make", "Maker"}, {"Orientation", 6}, {"Other", QStringList{"a", "b"}}},
         {{"Make", "Maker"}, {"Orientation", 6}, {"Other", "a,b"}}},
        {"iptc keywords joined and cut to 64 bytes", &QVUtilities::databaseDictFromIPTCPropDict,
         {{"Keywords", QStringList{"sea", ascii70, accented}}},
         {{"Keywords", QStringLiteral("sea,") + ascii70.left(64) + QLatin1Char(',') + accented.left(32)}}},
        {"iptc names with a slash", &QVUtilities::databaseDictFromIPTCPropDict,
         {{"Caption/Abstract", "c"}, {"Writer/Editor", "w"}, {"Country/PrimaryLocationCode", "IT"},
          {"Country/PrimaryLocationName", "Italy"}, {"Province/State", "RM"}, {"Other/Name", "o"}},
         {{"Caption_Abstract", "c"}, {"Writer_Editor", "w"}, {"Country_PrimaryLocationCode", "IT"},
          {"Country_PrimaryLocationName", "Italy"}, {"Province_State", "RM"}, {"Other/Name", "o"}}},
        {"iptc contact details flattened", &QVUtilities::databaseDictFromIPTCPropDict,
         {{"City", "Rome"},
          {"CreatorContactInfo", QVariantMap{{"CiAdrCity", "Roma"}, {"CiEmailWork", "a@b.c"},
                                             {"CiUrlWork", QVariantList{}}}}},
         {{"City", "Rome"}, {"CiAdrCity", "Roma"}, {"CiEmailWork", "a@b.c"}}},
        {"gps nested and arrays", &QVUtilities::databaseDictFromGPSPropDict,
         {{"Latitude", 48.5}, {"GPSVersion", QVariantList{2, 2, 0, 0}}, {"Extra", QVariantMap{{"Altitude", 12}}}},
         {{"Latitude", 48.5}, {"GPSVersion", "2,2,0,0"}, {"Altitude", 12}}},
    };
    for (const auto& c : cases) {
        const QVariantMap actual = c.map(c.input);
        // Whole maps are compared, so an extra key fails just as a missing one does.
        EXPECT_EQ(actual, c.expected) << c.what << ": " << show(actual);
    }
}

TEST(QVUtilitiesMetadataTest, KeyRulesAnswerColumnOrNone)
{
    EXPECT_EQ(QVUtilities::databaseKeyFromExifKey(QStringLiteral("FNumber")), QStringLiteral("FNumber"));
    // A null string means that the tag has no column and is to be dropped.
    EXPECT_TRUE(QVUtilities::databaseKeyFromExifKey(QStringLiteral("ISOSpeed")).isNull());
    // ExifAux works from a list of permitted names, whereas the GPS and Tiff rules below hand back
    // a name they do not know.
    EXPECT_TRUE(QVUtilities::databaseKeyFromExifAuxKey(QStringLiteral("Unknown")).isNull());
    EXPECT_EQ(QVUtilities::databaseKeyFromExifAuxKey(QStringLiteral("LensID")), QStringLiteral("LensID"));
    EXPECT_EQ(QVUtilities::databaseKeyFromIPTCKey(QStringLiteral("Province/State")), QStringLiteral("Province_State"));
    EXPECT_EQ(QVUtilities::databaseKeyFromGPSKey(QStringLiteral("Any")), QStringLiteral("Any"));
    EXPECT_EQ(QVUtilities::databaseKeyFromTiffKey(QStringLiteral("Any")), QStringLiteral("Any"));
}

TEST(QVUtilitiesMetadataTest, StoredRowsBecomePropertyDictionaries)
{
    // Two of the 58 columns are filled; the NULL ones must not appear as keys in the result.
    const QVariantList iptc = rowFor(QStringLiteral("IPTC"), {{"Caption_Abstract", "Sea"}, {"StarRating", qint64(3)}});
    EXPECT_EQ(QVUtilities::propertyDictionaryFromArray(iptc, QStringLiteral("IPTC")),
              QVariantMap({{"Caption_Abstract", "Sea"}, {"StarRating", qint64(3)}}));
    // The kind is matched with its case, so "iptc" is as unknown as "ImageFile", and an unknown
    // kind gives an empty dictionary.
    EXPECT_TRUE(QVUtilities::propertyDictionaryFromArray(iptc, QStringLiteral("iptc")).isEmpty());
    EXPECT_TRUE(QVUtilities::propertyDictionaryFromArray(iptc, QStringLiteral("ImageFile")).isEmpty());
    // An invalid variant stands for a photo without a stored row.
    EXPECT_TRUE(QVUtilities::propertyDictionaryFromArray(QVariant(), QStringLiteral("IPTC")).isEmpty());
    // A short row reads what it has.
    EXPECT_EQ(QVUtilities::propertyDictionaryFromArray(QVariantList{"1.0"}, QStringLiteral("GPS")),
              QVariantMap({{"GPSVersion", "1.0"}}));
}

// In a merged dictionary a key with NULL means that the photos differ, while an absent key means
// that none of them had a value.
TEST(QVUtilitiesMetadataTest, MergeMarksFieldsThatDiffer)
{
    const QString exif = QStringLiteral("Exif");
    // Text is compared without regard to case and numbers by value, so 16 equals 16.0, but the
    // number 200 and the text "200" differ. A value present on one side alone counts as different.
    // A missing row therefore marks each field gathered so far, as with Latitude and Longitude.
    const struct {
        const char* what;
        QVariantMap first;  // row of the first photo
        QVariant second;    // row of the next photo, or none for no row
        QString kind;
        QVariantMap expected;
    } cases[] = {
        {"text ignoring case keeps the first", {{"Make", "Canon"}}, rowFor("Tiff", {{"Make", "CANON"}}), "Tiff",
         {{"Make", "Canon"}}},
        {"different focal lengths", {{"FocalLength", 50.0}}, rowFor(exif, {{"FocalLength", 35.0}}), exif,
         {{"FocalLength", platform::null()}}},
        {"numbers by value", {{"Flash", qint64(16)}, {"FNumber", 2.0}},
         rowFor(exif, {{"Flash", 16.0}, {"FNumber", qint64(2)}}), exif, {{"Flash", qint64(16)}, {"FNumber", 2.0}}},
        {"only the second has it", {}, rowFor(exif, {{"FNumber", 2.8}}), exif, {{"FNumber", platform::null()}}},
        {"neither has it", {{"FNumber", 2.8}}, rowFor(exif, {{"FNumber", 2.8}}), exif, {{"FNumber", 2.8}}},
        {"only the first has it", {{"FNumber", 2.8}}, rowFor(exif, {}), exif, {{"FNumber", platform::null()}}},
        {"already mixed stays mixed", {{"FNumber", platform::null()}}, rowFor(exif, {{"FNumber", 2.8}}), exif,
         {{"FNumber", platform::null()}}},
        {"number against text", {{"ISOSpeedRatings", 200}}, rowFor(exif, {{"ISOSpeedRatings", "200"}}), exif,
         {{"ISOSpeedRatings", platform::null()}}},
        {"photo without gps row", {{"Latitude", 1.0}, {"Longitude", 2.0}}, QVariant(), "GPS",
         {{"Latitude", platform::null()}, {"Longitude", platform::null()}}},
        {"unknown kind changes nothing", {{"Make", "A"}}, rowFor("Tiff", {{"Make", "B"}}), "TIFF", {{"Make", "A"}}},
    };
    for (const auto& c : cases) {
        // The merge works in place, so it gets a copy of the first row.
        QVariantMap merged = c.first;
        QVUtilities::mergePropertyDictionary(merged, c.second, c.kind);
        EXPECT_EQ(merged, c.expected) << c.what << ": " << show(merged);
    }
}

TEST(QVUtilitiesMetadataTest, MergeOverSeveralPhotos)
{
    const QString tiff = QStringLiteral("Tiff");
    // The first photo has to pass through propertyDictionaryFromArray, which leaves out NULL
    // columns. Kept as keys, they would read as fields already found to differ.
    QVariantMap merged = QVUtilities::propertyDictionaryFromArray(
        rowFor(tiff, {{"Make", "Maker"}, {"Model", "M1"}, {"Orientation", qint64(1)}}), tiff);
    QVUtilities::mergePropertyDictionary(merged, rowFor(tiff, {{"Make", "maker"}, {"Model", "M2"}, {"Orientation", qint64(1)}}), tiff);
    // Model is M1 again, as in the first photo, but M2 has already marked it as mixed and the mark
    // must last. Artist turns up for the first time here and is mixed at once, because the earlier
    // photos lacked it.
    QVUtilities::mergePropertyDictionary(merged, rowFor(tiff, {{"Make", "MAKER"}, {"Model", "M1"}, {"Orientation", qint64(1)}, {"Artist", "Ann"}}), tiff);
    // Make keeps the spelling of the first photo through all three rows.
    EXPECT_EQ(merged, QVariantMap({{"Make", "Maker"}, {"Model", platform::null()}, {"Orientation", qint64(1)},
                                   {"Artist", platform::null()}}))
        << show(merged);
}

} // namespace
