// The address cache: matching by distance, lookups, and loading the Geo table.

#include "QVGeoTestSupport.h"

#include "platform/Null.h"

using namespace larkspin::test;

namespace {

// The constructor takes latitude first, whereas insertRow and the Geo columns below take longitude
// first.
const QVLocation kArezzo(43.46276, 11.88068);

// Builds a record whose two lists run in parallel: entry i of both makes one position. The id is
// fixed at 1.
QVGeoAddressRecord recordAt(const QList<QVLocation>& positions, const QVariant& addressDict = address("A", "S", "C"))
{
    QVGeoAddressRecord record{qint64(1), addressDict, {}, {}};
    for (const QVLocation& position : positions) {
        record.longitudes.append(position.longitude());
        record.latitudes.append(position.latitude());
    }
    return record;
}

} // namespace

TEST(QVLocation, DistanceIsTheGreatCircleDistanceInMetres)
{
    EXPECT_DOUBLE_EQ(kArezzo.distanceFromLocation(kArezzo), 0.0);
    // One degree of latitude is about 111.2 km; the distance is symmetric.
    const QVLocation north(kArezzo.latitude() + 1.0, kArezzo.longitude());
    // On a sphere of 6371 km radius one degree is 6371 km × π / 180, about 111.195 km. The 10 m
    // tolerance is narrow enough to tell this from the equatorial radius, which gives about 111.32
    // km.
    EXPECT_NEAR(kArezzo.distanceFromLocation(north), 111195.0, 10.0);
    EXPECT_DOUBLE_EQ(kArezzo.distanceFromLocation(north), north.distanceFromLocation(kArezzo));
    for (const double metres : {1500.0, 2000.0, 2500.0}) {
        EXPECT_NEAR(kArezzo.distanceFromLocation(*offsetBy(kArezzo, metres)), metres, 0.001);
        // Eastward offsets are held to half a metre, northward ones to a millimetre. The matching
        // cases below depend on this: the eastward ones stay a full metre from the limit, the
        // northward ones go as near as a centimetre.
        EXPECT_NEAR(kArezzo.distanceFromLocation(*offsetBy(kArezzo, metres, true)), metres, 0.5);
    }
}

TEST(QVGeoManagerMatch, APositionMatchesOnlyStrictlyCloserThanTwoKilometres)
{
    struct Case {
        double metres;
        bool east;
        bool matches;
    };
    const Case cases[] = {
        {0.0, false, true},     {1500.0, false, true}, {1999.0, false, true},  {1999.99, false, true},
        {2000.01, false, false}, {2500.0, false, false}, {1999.0, true, true}, {2001.0, true, false},
    };
    const QVGeoAddressRecord record = recordAt({kArezzo});
    for (const Case& c : cases) {
        const QVLocationPtr position = offsetBy(kArezzo, c.metres, c.east);
        EXPECT_EQ(QVGeoManager::isMatchBetweenAddress(record, *position), c.matches)
            << c.metres << " m " << (c.east ? "east" : "north");
    }
}

TEST(QVGeoManagerMatch, AnyStoredPositionMatchesAndUnpairedEntriesAreIgnored)
{
    // Stored at 0 and 10 km: 11 km north is 1 km from the second position and matches, while 5 km
    // north is 5 km from both and does not.
    QVGeoAddressRecord record = recordAt({kArezzo, *offsetBy(kArezzo, 10000.0)});
    EXPECT_TRUE(QVGeoManager::isMatchBetweenAddress(record, *offsetBy(kArezzo, 11000.0)));
    EXPECT_FALSE(QVGeoManager::isMatchBetweenAddress(record, *offsetBy(kArezzo, 5000.0)));

    // A latitude without its longitude is no position.
    record.longitudes.removeLast();
    // Two latitudes now face one longitude, so only the position at 0 km is left and the point
    // that matched before is 11 km away from it.
    EXPECT_FALSE(QVGeoManager::isMatchBetweenAddress(record, *offsetBy(kArezzo, 11000.0)));
    // A record without positions matches nothing.
    EXPECT_FALSE(QVGeoManager::isMatchBetweenAddress(QVGeoAddressRecord{}, kArezzo));
}

class QVGeoManagerLoad : public GeoCatalogueFixture {};

TEST_F(QVGeoManagerLoad, LookupsAnswerTheFirstMatchingRecordOfTheLoadedCache)
{
    // Along one line north, the first record stands at 0 and 50 km and the second at 2.4 km, so
    // the point at 1.2 km lies within reach of both.
    const QVLocationPtr far = offsetBy(kArezzo, 50000.0);
    const QVLocationPtr between = offsetBy(kArezzo, 1200.0);
    const qint64 first = insertRow({kArezzo.longitude(), far->longitude()}, {kArezzo.latitude(), far->latitude()},
                                   address("Arezzo", "Tuscany", "Italy"));
    const qint64 second = insertRow({offsetBy(kArezzo, 2400.0)->longitude()}, {offsetBy(kArezzo, 2400.0)->latitude()},
                                    address("Olmo", "Tuscany", "Italy"));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);

    // An empty Geocoder makes a manager that only answers from its cache.
    auto manager = QVGeoManager::create(QVGeoManager::Geocoder());
    EXPECT_FALSE(manager->addressDictionaryWithLocation(kArezzo).isValid()) << "nothing is cached before loading";
    manager->loadAddressFromDb(m_db);

    const QList<QVGeoAddressRecord> cache = manager->addressInfoArray();
    ASSERT_EQ(cache.size(), 2);
    // The cache keeps the order of insertion here, and the answer for the point between the
    // records rests on it.
    EXPECT_EQ(cache[0].geoId.toLongLong(), first);
    EXPECT_EQ(cache[0].longitudes, (QList<double>{kArezzo.longitude(), far->longitude()}));
    EXPECT_EQ(cache[0].latitudes, (QList<double>{kArezzo.latitude(), far->latitude()}));
    EXPECT_EQ(cache[1].geoId.toLongLong(), second);

    // 1.2 km from the first record and 1.2 km from the second: the first wins.
    EXPECT_EQ(manager->addressDictionaryWithLocation(*between), QVariant(address("Arezzo", "Tuscany", "Italy")));
    // Found through the first record's second position, 500 m away; the address belongs to the
    // record as a whole.
    EXPECT_EQ(manager->addressDictionaryWithLocation(*offsetBy(*far, 500.0, true)).toMap().value("City"), "Arezzo");
    // At 3.5 km the first record is out of reach, but the second is only 3.5 - 2.4 = 1.1 km away.
    // At 20 km the nearest position is 17.6 km off, and the answer is an invalid QVariant.
    EXPECT_EQ(manager->addressDictionaryWithLocation(*offsetBy(kArezzo, 3500.0)).toMap().value("City"), "Olmo");
    EXPECT_FALSE(manager->addressDictionaryWithLocation(*offsetBy(kArezzo, 20000.0)).isValid());
}

TEST_F(QVGeoManagerLoad, RowsWithMissingOrUndecodableValuesAreSkipped)
{
    const QByteArray lons = plist(QVariantList{kArezzo.longitude()});
    const QByteArray lats = plist(QVariantList{kArezzo.latitude()});
    const QByteArray dict = plist(address("Arezzo", "Tuscany", "Italy"));
    // Losing its last three bytes leaves the property list incomplete, so it no longer decodes.
    const QByteArray broken = dict.left(dict.size() - 3);
    struct Row {
        const char* what;
        QVariant longitude, latitude, addressDict;
    };
    const QVariant sqlNull = platform::null();
    // Except for the last row, each has one bad value beside two good ones, so a row that gets
    // into the cache points to the check that let it through.
    const Row bad[] = {
        {"NULL AddressDict", lons, lats, sqlNull},
        {"NULL Longitude", sqlNull, lats, dict},
        {"NULL Latitude", lons, sqlNull, dict},
        {"truncated AddressDict", lons, lats, broken},
        {"Longitude not a property list", QByteArray("12.5"), lats, dict},
        {"Latitude is a text", lons, plist(QStringLiteral("43.4")), dict},
        {"Longitude holds a text", plist(QVariantList{QStringLiteral("east")}), lats, dict},
        {"AddressDict is an array", lons, lats, plist(QVariantList{QStringLiteral("Arezzo")})},
        {"empty blobs", QByteArray(""), QByteArray(""), QByteArray("")},
    };
    // Raw values are bound directly, since insertRow takes coordinate lists and could not store
    // these malformed ones.
    const QString insert = QStringLiteral("insert into Geo (Longitude, Latitude, AddressDict) values (?,?,?)");
    for (const Row& row : bad)
        ASSERT_TRUE(m_db->executeUpdate(insert, {row.longitude, row.latitude, row.addressDict})) << row.what;
    // Stored after all the bad rows, so it is loaded only if a bad row is passed over rather than
    // ending the load.
    const qint64 good = insertRow({kArezzo.longitude()}, {kArezzo.latitude()}, address("Arezzo", "Tuscany", "Italy"));
    // Whole-number coordinates stored as integers still count as numbers.
    ASSERT_TRUE(m_db->executeUpdate(insert, {plist(QVariantList{qint64(12)}), plist(QVariantList{qint64(42)}), dict}));

    auto manager = QVGeoManager::create(QVGeoManager::Geocoder());
    manager->loadAddressFromDb(m_db);
    const QList<QVGeoAddressRecord> cache = manager->addressInfoArray();
    // Skipped rows leave no gaps: the two good rows take places 0 and 1, whatever their row ids.
    ASSERT_EQ(cache.size(), 2);
    EXPECT_EQ(cache[0].geoId.toLongLong(), good);
    EXPECT_EQ(cache[1].longitudes, QList<double>{12.0});
    EXPECT_TRUE(manager->addressDictionaryWithLocation(kArezzo).isValid());
}

TEST_F(QVGeoManagerLoad, WithoutAGeocoderNothingIsQueuedButLookupsStillAnswer)
{
    insertRow({kArezzo.longitude()}, {kArezzo.latitude()}, address("Arezzo", "Tuscany", "Italy"));
    auto manager = QVGeoManager::create(QVGeoManager::Geocoder());
    manager->loadAddressFromDb(m_db);
    EXPECT_FALSE(manager->hasGeocoder());

    // Both positions are far beyond 2 km from the cached one, so a known address cannot be why the
    // count stays 0; the absent geocoder is.
    manager->addLocationToReverseGeocoding(offsetBy(kArezzo, 30000.0));
    manager->addLocationToReverseGeocoding(offsetBy(kArezzo, 60000.0));
    EXPECT_EQ(manager->reverseLocationCount(), 0);
    EXPECT_EQ(manager->addressDictionaryWithLocation(*offsetBy(kArezzo, 800.0)).toMap().value("City"), "Arezzo");
}
