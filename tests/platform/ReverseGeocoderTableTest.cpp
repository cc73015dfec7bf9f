/*
 * Checks the binary place table from end to end: lists of places are written to a file in a
 * temporary folder, opened again and searched by position. Lookups are compared with hand-picked
 * answers and with a plain scan over the stored places, which serves as the reference. The last
 * part damages known bytes of a good file, then random ones, and expects a refusal or a table that
 * can still be searched. The byte offsets used there mirror the file layout, so they have to
 * change together with the writer.
 */
#include "platform/ReverseGeocoderTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

using platform::ReverseGeocoderTable;

namespace {

using Place = ReverseGeocoderTable::Place;

constexpr double kEarthRadius = 6371008.8;
// Degrees of latitude for a distance in metres.
double degreesFor(double metres)
{
    // Arc length over radius gives radians, hence the factor to degrees: 49990 m come to about
    // 0.44957 degrees. This holds along a meridian, so use the result as a latitude and not as a
    // longitude.
    return metres / kEarthRadius * 180.0 / std::numbers::pi;
}

// The country name is derived from the code, so places made with the same code also agree on their
// country. The damage cases rely on that to get a file with a single country.
Place place(const char* name, double latitude, double longitude, const char* code = "XX")
{
    Place p;
    p.name = QString::fromUtf8(name);
    p.latitude = latitude;
    p.longitude = longitude;
    p.countryCode = QString::fromLatin1(code);
    p.country = QStringLiteral("Country ") + p.countryCode;
    p.admin1 = QStringLiteral("State of ") + p.name;
    return p;
}

class ReverseGeocoderTableTest : public testing::Test {
protected:
    QString write(const QList<Place>& places, const QString& name = QStringLiteral("places.bin"))
    {
        const QString path = m_dir.filePath(name);
        QString error;
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failed
        // write the path is still returned, and the caller's own check of the opened file ends the
        // test.
        EXPECT_TRUE(ReverseGeocoderTable::write(places, QStringLiteral("test data"), path, &error))
            << error.toStdString();
        return path;
    }

    QString nearestName(const std::shared_ptr<const ReverseGeocoderTable>& table, double latitude, double longitude,
                        double radius = 50000.0)
    {
        const int index = table->nearestPlace(latitude, longitude, radius);
        // A negative index means that no place lies within the radius. It becomes "-", so a list
        // of cases can expect a miss in the same column as a name.
        return index < 0 ? QStringLiteral("-") : table->place(index).name;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ReverseGeocoderTableTest, KeepsEveryFieldOfAPlace)
{
    Place p = place("Reykjavík", 64.14656, -21.94257, "IS");
    p.admin1 = QStringLiteral("Capital Region");
    p.admin2 = QStringLiteral("Reykjavíkurborg");
    p.country = QStringLiteral("Iceland");
    const auto table = ReverseGeocoderTable::open(write({p, place("Other", 10, 10)}));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->count(), 2);
    EXPECT_EQ(table->attribution(), QStringLiteral("test data"));
    // The index is looked up and not assumed, as the table need not keep the order of the list
    // passed to write(). The position asked for is a few metres off the stored one.
    const Place back = table->place(table->nearestPlace(64.1466, -21.9426, 50000.0));
    EXPECT_EQ(back.name, p.name);
    EXPECT_EQ(back.admin1, p.admin1);
    EXPECT_EQ(back.admin2, p.admin2);
    EXPECT_EQ(back.countryCode, p.countryCode);
    EXPECT_EQ(back.country, p.country);
    EXPECT_DOUBLE_EQ(back.latitude, 64.14656);
    EXPECT_DOUBLE_EQ(back.longitude, -21.94257);
    EXPECT_TRUE(table->place(2).name.isEmpty()); // out of range gives an empty place
}

TEST_F(ReverseGeocoderTableTest, FindsTheNearestPlaceAcrossCellsMeridiansAndPoles)
{
    // Several places lie in another cell than the position that should find them, or beyond a seam
    // of the grid. From 179.9 to -179.9 at 10 north is 0.2 degrees of longitude, about 22 km,
    // although the numbers differ by 359.8. Corner is about 310 m from (1.001, 1.001), yet both
    // coordinates fall in the next degree.
    const auto table = ReverseGeocoderTable::open(write({
        place("Far East", 10.0, 179.9),
        place("North Pole Camp", 89.9, 0.0),
        place("Corner", 0.999, 0.999),
        place("Dateline", -16.0, 180.0), // stored as 180 west
        place("Near", 45.0, 5.0),
        place("Nearer", 45.0, 5.05),
        place("South", -60.0, -60.0),
    }));
    ASSERT_TRUE(table);
    const std::vector<std::tuple<const char*, double, double, const char*>> cases = {
        {"across the antimeridian", 10.0, -179.9, "Far East"},
        {"across the pole", 89.9, 180.0, "North Pole Camp"},
        {"at the pole", 90.0, 0.0, "North Pole Camp"},
        {"from the neighbouring cell", 1.001, 1.001, "Corner"},
        {"180 east", -16.0, 180.0, "Dateline"},
        {"180 west", -16.0, -180.0, "Dateline"},
        {"the nearer of two", 45.0, 5.04, "Nearer"},
        {"southern and western", -60.1, -60.1, "South"},
        {"nothing near", 30.0, -40.0, "-"},
        {"the south pole", -90.0, 0.0, "-"},
    };
    for (const auto& [label, latitude, longitude, expected] : cases)
        EXPECT_EQ(nearestName(table, latitude, longitude), QString::fromLatin1(expected)) << label;
}

TEST_F(ReverseGeocoderTableTest, HonoursTheRadiusAndBreaksTiesByTableOrder)
{
    // Both places share one spot and Zulu is passed first, yet Alpha is expected: the tie is
    // settled by the order in the stored table, which differs from that of the list.
    const auto table = ReverseGeocoderTable::open(write({place("Zulu", 0.0, 0.0), place("Alpha", 0.0, 0.0)}));
    ASSERT_TRUE(table);
    EXPECT_EQ(nearestName(table, degreesFor(49990.0), 0.0), QStringLiteral("Alpha"));
    EXPECT_EQ(nearestName(table, degreesFor(50010.0), 0.0), QStringLiteral("-"));
    // A distance equal to the radius still counts, or a radius of 0 could not find a place at the
    // very position.
    EXPECT_EQ(nearestName(table, 0.0, 0.0, 0.0), QStringLiteral("Alpha")); // the spot itself
    EXPECT_EQ(nearestName(table, 0.0, 0.0, -1.0), QStringLiteral("-"));
    EXPECT_EQ(nearestName(table, std::nan(""), 0.0), QStringLiteral("-"));
    EXPECT_EQ(nearestName(table, 0.0, 181.0), QStringLiteral("-"));
    // A radius of half the globe reaches the antipode.
    EXPECT_EQ(nearestName(table, 0.0, 180.0, std::numbers::pi * kEarthRadius), QStringLiteral("Alpha"));

    double distance = 0.0;
    ASSERT_GE(table->nearestPlace(degreesFor(1234.5), 0.0, 50000.0, &distance), 0);
    EXPECT_NEAR(distance, 1234.5, 0.01);
}

TEST_F(ReverseGeocoderTableTest, AgreesWithAFullScanEverywhere)
{
    // Clusters around random centres, some of them at the poles and on the
    // antimeridian, so that cells are dense and circles cross their edges.
    std::mt19937 random(4209);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> anyLongitude(-180.0, 180.0);
    const std::vector<std::pair<double, double>> edges = {{89.8, 0.0},   {-89.7, 45.0},  {12.0, 179.9},
                                                          {-40.0, -179.95}, {0.2, 180.0}, {65.0, -179.8}};
    std::vector<std::pair<double, double>> centres = edges;
    // The arcsine of a uniform value spreads the centres evenly over the area of the globe.
    // Uniform latitudes would crowd them near the poles.
    for (int i = 0; i < 40; ++i)
        centres.emplace_back(std::asin(unit(random)) * 180.0 / std::numbers::pi, anyLongitude(random));
    const auto around = [&](const std::pair<double, double>& centre, double spread) {
        const double latitude = std::clamp(centre.first + unit(random) * spread, -90.0, 90.0);
        // Brings a longitude pushed past the antimeridian back into range: 179.9 + 1.0 = 180.9
        // becomes -179.1. Latitudes are clamped instead, so points beyond a pole pile up on it.
        const double longitude = std::remainder(centre.second + unit(random) * spread, 360.0);
        return std::make_pair(latitude, longitude);
    };
    QList<Place> places;
    for (int i = 0; i < 3600; ++i) {
        // The first 3000 places go around the 46 centres, about 65 to each. The last 600 go around
        // the six edges again, 100 to each and more tightly, so that the seams are crowded.
        const auto [latitude, longitude] =
            i < 3000 ? around(centres[i % centres.size()], 1.5) : around(edges[i % edges.size()], 0.4);
        places.append(place(QByteArray("P" + QByteArray::number(i)).constData(), latitude, longitude));
    }
    const auto table = ReverseGeocoderTable::open(write(places));
    ASSERT_TRUE(table);
    // The reference scan uses positions read back from the table. Writing rounds coordinates, so
    // distances to the generated ones could miss the tolerance of 1e-6 m.
    std::vector<Place> stored;
    for (int i = 0; i < table->count(); ++i)
        stored.push_back(table->place(i));

    for (double radius : {5000.0, 50000.0, 400000.0}) {
        for (int q = 0; q < 800; ++q) {
            const auto [latitude, longitude] =
                q % 2 ? around(centres[q % centres.size()], 2.5) : around(edges[q / 2 % edges.size()], 0.6);
            int expected = -1;
            double nearest = radius;
            for (int i = 0; i < int(stored.size()); ++i) {
                const double d = ReverseGeocoderTable::distanceBetween(latitude, longitude, stored[i].latitude,
                                                                       stored[i].longitude);
                // The second half of the condition admits a place at exactly the radius, as the
                // table does. Once a place has been found, an equally near one does not replace
                // it.
                if (d < nearest || (d == nearest && expected < 0)) {
                    nearest = d;
                    expected = i;
                }
            }
            double distance = -1.0;
            const int found = table->nearestPlace(latitude, longitude, radius, &distance);
            // Places piled on a pole are equally near: compare distances.
            ASSERT_EQ(found < 0, expected < 0) << latitude << ", " << longitude << " within " << radius;
            if (found >= 0) {
                ASSERT_NEAR(distance, nearest, 1e-6) << latitude << ", " << longitude << " within " << radius;
            }
        }
    }
}

TEST_F(ReverseGeocoderTableTest, DistanceIsTheGreatCircle)
{
    const double degree = std::numbers::pi * kEarthRadius / 180.0;
    // The last case tells the great circle from the circle of latitude. With cos 60 = 0.5 the
    // haversine formula shortens to the expression given, about 55597.0 m, while the way along the
    // parallel is half a degree's length, some 0.5 m more and far outside the tolerance.
    const std::vector<std::tuple<const char*, double, double, double, double, double>> cases = {
        {"same spot", 43.46, 11.88, 43.46, 11.88, 0.0},
        {"one degree along the equator", 0.0, 0.0, 0.0, 1.0, degree},
        {"one degree across the antimeridian", 0.0, 179.5, 0.0, -179.5, degree},
        {"equator to pole", 0.0, 37.0, 90.0, -120.0, 90.0 * degree},
        {"pole to pole", 90.0, 0.0, -90.0, 0.0, 180.0 * degree},
        {"one degree of longitude at 60 north", 60.0, 0.0, 60.0, 1.0,
         2.0 * kEarthRadius * std::asin(0.5 * std::sin(std::numbers::pi / 360.0))},
    };
    for (const auto& [label, lat1, lon1, lat2, lon2, expected] : cases) {
        EXPECT_NEAR(ReverseGeocoderTable::distanceBetween(lat1, lon1, lat2, lon2), expected, 0.01) << label;
        EXPECT_NEAR(ReverseGeocoderTable::distanceBetween(lat2, lon2, lat1, lon1), expected, 0.01) << label;
    }
}

TEST_F(ReverseGeocoderTableTest, WriterRefusesUnusablePlaces)
{
    // Each bad place differs from a usable one in a single respect and follows a good place, so
    // the writer has to look past the first entry and refuse the whole list.
    const std::vector<std::pair<const char*, Place>> cases = {
        {"no name", place("", 1, 1)},
        {"latitude beyond the pole", place("A", 90.5, 1)},
        {"longitude out of range", place("A", 1, 200)},
        {"not a number", place("A", std::nan(""), 1)},
        {"one-letter country", place("A", 1, 1, "I")},
        {"digit in the country", place("A", 1, 1, "I1")},
    };
    for (const auto& [label, bad] : cases) {
        QString error;
        EXPECT_FALSE(ReverseGeocoderTable::write({place("Good", 1, 1), bad}, QString(), m_dir.filePath("bad.bin"), &error))
            << label;
        EXPECT_FALSE(error.isEmpty()) << label;
    }
    // The cases share one path, so this single check shows that no refused list left a file
    // behind.
    EXPECT_FALSE(QFile::exists(m_dir.filePath("bad.bin")));
}

TEST_F(ReverseGeocoderTableTest, RefusesMissingAndDamagedFiles)
{
    const QString path = write({place("Alpha", 1.5, 2.5), place("Beta", -3.5, -4.5), place("Gamma", 1.6, 2.6)});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    ASSERT_TRUE(ReverseGeocoderTable::hasValidHeader(path));

    // Offsets of the sections in a file of three places in one country.
    const qsizetype cells = 64;
    // The index has one entry more than the 180 * 360 one-degree cells, at 4 bytes each. The
    // places therefore start at 64 + 259204 = 259268.
    const qsizetype places = cells + (180 * 360 + 1) * 4;
    // Three records of 24 bytes are followed by 8 bytes for the single country, which puts the
    // strings at 259348. Another place or country code in the list above would shift this.
    const qsizetype strings = places + 3 * 24 + 8;
    // Takes the bytes by value, so each case damages a copy and the good data stays as it was.
    const auto putU32 = [](QByteArray data, qsizetype at, quint32 value) {
        qToLittleEndian(value, data.data() + at);
        return data;
    };
    // Damage marked false keeps the file size and passes the header check, so open() has to find
    // it in the body. Entry 100 of the cell index set to 3, for example, is followed by a 0, and
    // an index must not fall. A name offset of 0 points at the empty string that starts the string
    // table, hence a place without a name.
    const std::vector<std::tuple<const char*, QByteArray, bool>> cases = {
        // label, data, whether the header alone already tells
        {"empty", QByteArray(), true},
        {"truncated", good.left(good.size() - 1), true},
        {"longer than announced", good + '\0', true},
        {"other magic", QByteArray(good).replace(0, 8, "LKPLACE0"), true},
        {"other version", putU32(good, 8, 2), true},
        {"place count too large", putU32(good, 24, 4), false},
        {"string table size wrong", putU32(good, 40, 5), false},
        {"attribution beyond the strings", putU32(good, 44, 0x7fffffff), false},
        {"cell index falling back", putU32(good, cells + 100 * 4, 3), false},
        {"cell index beyond the places", putU32(good, cells + 180 * 360 * 4, 9), false},
        {"latitude beyond the pole", putU32(good, places, 9000001), false},
        {"place moved out of its cell", putU32(good, places, 4000000), false},
        {"name beyond the strings", putU32(good, places + 8, 1u << 30), false},
        {"place without a name", putU32(good, places + 8, 0), false},
        {"country beyond the table", putU32(good, places + 20, 7), false},
        {"strings not ended", QByteArray(good).replace(good.size() - 1, 1, "x"), false},
        {"strings not started empty", QByteArray(good).replace(strings, 1, "x"), false},
    };
    for (const auto& [label, data, headerTells] : cases) {
        const QString damaged = m_dir.filePath(QStringLiteral("damaged.bin"));
        QFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(data);
        out.close();
        EXPECT_EQ(ReverseGeocoderTable::hasValidHeader(damaged), !headerTells) << label;
        QString error;
        EXPECT_FALSE(ReverseGeocoderTable::open(damaged, &error)) << label;
        EXPECT_FALSE(error.isEmpty()) << label;
    }
    EXPECT_FALSE(ReverseGeocoderTable::hasValidHeader(m_dir.filePath("missing.bin")));
    EXPECT_FALSE(ReverseGeocoderTable::open(m_dir.filePath("missing.bin")));
}

TEST_F(ReverseGeocoderTableTest, RandomDamageIsRefusedOrHarmless)
{
    QList<Place> many;
    std::mt19937 random(209);
    std::uniform_real_distribution<double> latitude(-60, 60);
    std::uniform_real_distribution<double> longitude(-180, 180);
    for (int i = 0; i < 200; ++i)
        many.append(place(QByteArray("P" + QByteArray::number(i)).constData(), latitude(random), longitude(random)));
    QFile file(write(many));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    const qsizetype places = 64 + (180 * 360 + 1) * 4;
    const QString damagedPath = m_dir.filePath(QStringLiteral("fuzz.bin"));
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = good;
        // Aim at the sections after the cell index, which hold the places and names.
        for (int i = 0; i < 3; ++i)
            damaged[places + qsizetype(random() % (good.size() - places))] = char(random() & 0xFF);
        // The table opened in the round before went out of scope with that round, so the file is
        // not rewritten under an open table.
        QFile out(damagedPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged);
        out.close();
        const auto table = ReverseGeocoderTable::open(damagedPath);
        if (!table)
            continue;
        for (int k = 0; k < 20; ++k) {
            // A radius of 2000 km makes the search visit many cells and damaged records. A miss is
            // a valid outcome too, so just the upper bound of the index is checked.
            const int index = table->nearestPlace(latitude(random), longitude(random), 2000000.0);
            EXPECT_LT(index, table->count());
            table->place(index);
        }
    }
}
