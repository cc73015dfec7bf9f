/*
 * Checks the geocoder that turns a position into an address dictionary, first over a table of
 * three places written for each test, then over the installed place data. Direct lookups return
 * placemarks and an error code at once; queued requests are sent from a second thread and answered
 * through completions on the main thread, which therefore has to keep running its events while a
 * test waits. The tests on installed data are skipped when there is none, so a pass without it
 * says nothing about real places.
 */
#include "platform/ReverseGeocoder.h"

#include "platform/BinaryPropertyList.h"
#include "platform/MainThread.h"
#include "platform/ReverseGeocoderTable.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using larkspin::test::waitUntil;
using platform::ReverseGeocoder;
using Error = platform::ReverseGeocoder::Error;

namespace {

using Place = platform::ReverseGeocoderTable::Place;

// The name comes first here but third in Place, which is filled by position. A change in the order
// of its members has to be repeated in this one line, or strings land in the wrong fields.
Place place(const QString& name, double latitude, double longitude, const QString& admin1, const QString& admin2,
            const QString& code, const QString& country)
{
    return Place{latitude, longitude, name, admin1, admin2, code, country};
}

// Builds a QVariantList and not a QStringList: the two are different types inside a QVariant, and
// the expected dictionaries are compared as whole maps.
QVariantList lines(std::initializer_list<const char*> texts)
{
    QVariantList list;
    for (const char* text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// Sets or clears an environment variable for the life of the guard.
class ScopedEnv {
public:
    // The old value is read in the initialiser list, before the body overwrites it. Whether the
    // variable was set is kept apart, since qgetenv() returns an empty array both for an unset
    // variable and for an empty one.
    ScopedEnv(const char* name, const QString& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnv()
    {
        // A variable that did not exist before is removed again and not left behind as an empty
        // one, so later tests find the environment as it was.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Just the pointer is kept and it is used again in the destructor, so the name has to outlive
    // the guard, as a string literal does.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// What a completion saw.
struct Answer {
    QString city; // empty without a placemark
    Error error = Error::None;
    bool onMainThread = false;
};

// A small table of its own, so that these tests do not need the real data.
class ReverseGeocoderTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("places.bin"));
        // The three places differ in what the address has to cope with: Arezzo has every field,
        // Monaco has no divisions and a country of the same name, and Moscow has a state that
        // repeats its name in capitals.
        ASSERT_TRUE(platform::ReverseGeocoderTable::write(
            {
                place("Arezzo", 43.46276, 11.88068, "Tuscany", "Province of Arezzo", "IT", "Italy"),
                place("Monaco", 43.73333, 7.41667, "", "", "MC", "Monaco"),
                place("Moscow", 55.75222, 37.61556, "MOSCOW", "", "RU", "Russian Federation"),
            },
            QStringLiteral("Test places, CC BY 4.0"), m_path));
    }

    // Sends the positions as requests and blocks until the answers are in. It has to be called on
    // the main thread, because the waits below let the completions run there. Answers are listed
    // in the order of arrival, not matched to positions, so a test can check the order itself.
    QList<Answer> ask(ReverseGeocoder& geocoder, const QList<QPair<double, double>>& positions)
    {
        // Each completion holds a share of the list. If the wait below times out and this method
        // returns, a late answer still writes to a living list and not to a dead stack frame.
        auto answers = std::make_shared<QList<Answer>>();
        // Queued from another thread, as the geocoding manager does.
        std::thread caller([&] {
            for (const auto& [latitude, longitude] : positions)
                geocoder.reverseGeocodeLocation(latitude, longitude,
                                                [answers](const QList<ReverseGeocoder::Placemark>& placemarks, Error error) {
                                                    answers->append({placemarks.isEmpty() ? QString()
                                                                                          : placemarks.first().addressDictionary.value(QStringLiteral("City")).toString(),
                                                                     error, platform::isMainThread()});
                                                });
        });
        // Joining first means that the requests are all handed over before the main thread gets to
        // deliver an answer, so the geocoder really has several waiting. It also ends the thread
        // while the locals it captured by reference still exist.
        caller.join();
        EXPECT_TRUE(waitUntil([&] { return answers->size() == positions.size(); }));
        // The last answer may arrive before the geocoder counts itself as idle, so this is waited
        // for separately.
        EXPECT_TRUE(waitUntil([&] { return !geocoder.isGeocoding(); }));
        return *answers;
    }

    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

TEST_F(ReverseGeocoderTest, AnswersTheAddressDictionaryOfTheNearestPlace)
{
    const auto geocoder = ReverseGeocoder::create(m_path);
    ASSERT_TRUE(geocoder);
    // Empty divisions leave their keys out of the dictionary altogether. The address lines are
    // place, state and country, without a line that repeats an earlier one in any letter case:
    // Moscow, MOSCOW, Russian Federation gives two lines, although State keeps its capitals.
    // Monaco shrinks to one line.
    const std::vector<std::tuple<const char*, double, double, QVariantMap>> cases = {
        {"every key", 43.4674483, 11.8851267,
         {{QStringLiteral("Name"), QStringLiteral("Arezzo")},
          {QStringLiteral("City"), QStringLiteral("Arezzo")},
          {QStringLiteral("SubAdministrativeArea"), QStringLiteral("Province of Arezzo")},
          {QStringLiteral("State"), QStringLiteral("Tuscany")},
          {QStringLiteral("Country"), QStringLiteral("Italy")},
          {QStringLiteral("CountryCode"), QStringLiteral("IT")},
          {QStringLiteral("FormattedAddressLines"), lines({"Arezzo", "Tuscany", "Italy"})}}},
        {"no divisions, country named like the place", 43.74, 7.42,
         {{QStringLiteral("Name"), QStringLiteral("Monaco")},
          {QStringLiteral("City"), QStringLiteral("Monaco")},
          {QStringLiteral("Country"), QStringLiteral("Monaco")},
          {QStringLiteral("CountryCode"), QStringLiteral("MC")},
          {QStringLiteral("FormattedAddressLines"), lines({"Monaco"})}}},
        {"state repeating the place in other case", 55.75, 37.62,
         {{QStringLiteral("Name"), QStringLiteral("Moscow")},
          {QStringLiteral("City"), QStringLiteral("Moscow")},
          {QStringLiteral("State"), QStringLiteral("MOSCOW")},
          {QStringLiteral("Country"), QStringLiteral("Russian Federation")},
          {QStringLiteral("CountryCode"), QStringLiteral("RU")},
          {QStringLiteral("FormattedAddressLines"), lines({"Moscow", "Russian Federation"})}}},
    };
    for (const auto& [label, latitude, longitude, expected] : cases) {
        // Starts from a value that is not expected, so the check for None also proves that the
        // call wrote the error.
        Error error = Error::PartialResult;
        const auto placemarks = geocoder->placemarksForLocation(latitude, longitude, &error);
        EXPECT_EQ(error, Error::None) << label;
        ASSERT_EQ(placemarks.size(), 1) << label;
        // Comparing the whole map also catches a key that should not be there, such as an empty
        // State for Monaco.
        EXPECT_EQ(placemarks.first().addressDictionary, expected) << label;
        EXPECT_NEAR(placemarks.first().distance,
                    ReverseGeocoder::distanceBetween(latitude, longitude, placemarks.first().latitude,
                                                     placemarks.first().longitude),
                    0.01)
            << label;
        // The catalogue stores it as a binary property list and reads back an equal one.
        EXPECT_EQ(platform::BinaryPropertyList::decode(platform::BinaryPropertyList::encode(expected)), QVariant(expected))
            << label;
    }
    EXPECT_EQ(geocoder->attribution(), QStringLiteral("Test places, CC BY 4.0"));
}

TEST_F(ReverseGeocoderTest, ReportsPositionsWithoutAPlace)
{
    const auto geocoder = ReverseGeocoder::create(m_path);
    ASSERT_TRUE(geocoder);
    // Positions outside the valid range are told apart from valid ones with nothing near. For the
    // case just beyond the radius, 50100 m divided by 111195.08 m per degree is about 0.45056
    // degrees, so the latitude is about 43.91332, 100 m past 50 km from Arezzo.
    const std::vector<std::tuple<const char*, double, double, Error>> cases = {
        {"at sea", 30.0, -40.0, Error::NoResult},
        {"just beyond the radius", 43.46276 + 50100.0 / 111195.08, 11.88068, Error::NoResult},
        {"latitude beyond the pole", 91.0, 0.0, Error::InvalidLocation},
        {"longitude out of range", 0.0, -180.5, Error::InvalidLocation},
        {"not a number", std::nan(""), 0.0, Error::InvalidLocation},
        {"infinite", 0.0, INFINITY, Error::InvalidLocation},
    };
    for (const auto& [label, latitude, longitude, expected] : cases) {
        Error error = Error::None;
        EXPECT_TRUE(geocoder->placemarksForLocation(latitude, longitude, &error).isEmpty()) << label;
        EXPECT_EQ(error, expected) << label;
    }
}

TEST_F(ReverseGeocoderTest, AnswersRequestsOneAtATimeInOrderOnTheMainThread)
{
    const auto geocoder = ReverseGeocoder::create(m_path);
    ASSERT_TRUE(geocoder);
    // The second position has no place near it. Its request must still be answered in its turn and
    // must not hold up the two behind it.
    const QList<Answer> answers = ask(*geocoder, {{43.47, 11.88}, {0.0, 0.0}, {55.75, 37.62}, {43.74, 7.42}});
    ASSERT_EQ(answers.size(), 4);
    const std::vector<std::pair<QString, Error>> expected = {
        {QStringLiteral("Arezzo"), Error::None},
        {QString(), Error::NoResult},
        {QStringLiteral("Moscow"), Error::None},
        {QStringLiteral("Monaco"), Error::None},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(answers[i].city, expected[i].first) << i;
        EXPECT_EQ(answers[i].error, expected[i].second) << i;
        EXPECT_TRUE(answers[i].onMainThread) << i;
    }
}

TEST_F(ReverseGeocoderTest, IsUnavailableWithoutItsTable)
{
    const QString missing = m_dir.filePath(QStringLiteral("missing/places.bin"));
    EXPECT_FALSE(ReverseGeocoder::isAvailable(missing));
    EXPECT_FALSE(ReverseGeocoder::create(missing));
    {
        // The variable changes twice within this test, so the default path has to be worked out
        // anew on each call and not remembered from the first.
        ScopedEnv env("LARKSPIN_GEODATA", missing);
        EXPECT_EQ(ReverseGeocoder::defaultDataPath(), missing);
        EXPECT_FALSE(ReverseGeocoder::isAvailable());
        EXPECT_FALSE(ReverseGeocoder::create());
    }
    {
        ScopedEnv env("LARKSPIN_GEODATA", m_dir.path()); // a folder holding places.bin
        // Both sides are cleaned, so a difference in separators alone does not fail the
        // comparison.
        EXPECT_EQ(QDir::cleanPath(ReverseGeocoder::defaultDataPath()), QDir::cleanPath(m_path));
        const auto geocoder = ReverseGeocoder::create();
        ASSERT_TRUE(geocoder);
        EXPECT_EQ(geocoder->placemarksForLocation(43.47, 11.88).size(), 1);
    }
}

TEST_F(ReverseGeocoderTest, DamagedTableAnswersUnavailableWithoutCrashing)
{
    // A sound header over a damaged body passes the start-up check; the
    // damage shows when the first request maps and checks the table.
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Replacing a byte keeps the file size, which the header check compares. The damage goes to a
    // copy, and the table at m_path stays intact.
    bytes.replace(bytes.size() - 1, 1, "x"); // the string table loses its end
    const QString damaged = m_dir.filePath(QStringLiteral("damaged.bin"));
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    // Creation has to succeed here, unlike with a missing file, because it looks no further than
    // the header.
    const auto geocoder = ReverseGeocoder::create(damaged);
    ASSERT_TRUE(geocoder);
    Error error = Error::None;
    EXPECT_TRUE(geocoder->placemarksForLocation(43.47, 11.88, &error).isEmpty());
    EXPECT_EQ(error, Error::Unavailable);
    // The same damage through the queue: the completion must still be called, with the error, or a
    // caller would wait for ever.
    const QList<Answer> answers = ask(*geocoder, {{43.47, 11.88}});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first().error, Error::Unavailable);
    EXPECT_TRUE(geocoder->attribution().isEmpty());
}

// ---- the installed GeoNames table ----

namespace {

// The cases fill this by position, so the order of the members matters. The strings are not
// copied, and the literals used for them live as long as the program.
struct Expected {
    const char* label;
    double latitude;
    double longitude;
    const char* city;
    const char* state; // nullptr: no state
    const char* country;
    const char* countryCode;
};

class InstalledPlacesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp() keeps the test body from running, so the bodies can use m_geocoder
        // without checking it for null.
        if (!ReverseGeocoder::isAvailable())
            GTEST_SKIP() << "no place table installed (scripts/fetch-geodata fetches its data)";
        m_geocoder = ReverseGeocoder::create();
        ASSERT_TRUE(m_geocoder);
    }

    // Looks up each case and compares the address field by field, leaving out
    // SubAdministrativeArea, which a test has to check itself. The ASSERT inside returns from this
    // method alone: the remaining cases are dropped, but the calling test goes on.
    void check(const std::vector<Expected>& cases)
    {
        for (const Expected& e : cases) {
            Error error = Error::None;
            const auto placemarks = m_geocoder->placemarksForLocation(e.latitude, e.longitude, &error);
            ASSERT_EQ(placemarks.size(), 1) << e.label;
            const QVariantMap address = placemarks.first().addressDictionary;
            EXPECT_EQ(address.value(QStringLiteral("City")).toString(), QString::fromUtf8(e.city)) << e.label;
            EXPECT_EQ(address.value(QStringLiteral("Name")).toString(), QString::fromUtf8(e.city)) << e.label;
            // Compared as QVariant and not as a string, because a missing key yields an invalid
            // QVariant. An empty State would look the same after toString() but fails here.
            EXPECT_EQ(address.value(QStringLiteral("State")), e.state ? QVariant(QString::fromUtf8(e.state)) : QVariant())
                << e.label;
            EXPECT_EQ(address.value(QStringLiteral("Country")).toString(), QString::fromUtf8(e.country)) << e.label;
            EXPECT_EQ(address.value(QStringLiteral("CountryCode")).toString(), QString::fromLatin1(e.countryCode))
                << e.label;
            // Rebuilds the lines by the geocoder's rule: Pristina, Pristina, Kosovo gives two,
            // while New York City, New York, United States gives three. This comparison is
            // case-sensitive and the geocoder's is not, so a case whose state repeats its city in
            // other capitals would not fit.
            QVariantList expectedLines{QString::fromUtf8(e.city)};
            for (const char* line : {e.state, e.country})
                if (line && !expectedLines.contains(QString::fromUtf8(line)))
                    expectedLines.append(QString::fromUtf8(line));
            EXPECT_EQ(address.value(QStringLiteral("FormattedAddressLines")).toList(), expectedLines) << e.label;
            EXPECT_LT(placemarks.first().distance, ReverseGeocoder::kSearchRadius) << e.label;
        }
    }

    std::shared_ptr<ReverseGeocoder> m_geocoder;
};

} // namespace

TEST_F(InstalledPlacesTest, PlacesTheGpsPhotosOfTheCorpusInArezzo)
{
    // GPS positions of cameras/exif-py/jpg/gps/*.jpg (signed decimal degrees).
    const std::vector<std::tuple<const char*, double, double>> photos = {
        {"DSCN0010.jpg", 43.4674483333333, 11.8851266666639}, {"DSCN0012.jpg", 43.4671566666639, 11.8853949999972},
        {"DSCN0021.jpg", 43.4670816666639, 11.8845383333306}, {"DSCN0025.jpg", 43.468365, 11.8816349999722},
        {"DSCN0027.jpg", 43.4684416666667, 11.881515},        {"DSCN0029.jpg", 43.4682433333306, 11.8801716666389},
        {"DSCN0038.jpg", 43.4672549999972, 11.8792133333333}, {"DSCN0040.jpg", 43.4660116666389, 11.8791116666389},
        {"DSCN0042.jpg", 43.464455, 11.8814783333333},
    };
    std::vector<Expected> cases;
    for (const auto& [file, latitude, longitude] : photos)
        cases.push_back({file, latitude, longitude, "Arezzo", "Tuscany", "Italy", "IT"});
    check(cases);
    // Asks again for the last photo, to cover the one division that check() does not compare.
    const auto placemarks = m_geocoder->placemarksForLocation(43.464455, 11.8814783333333);
    ASSERT_EQ(placemarks.size(), 1);
    EXPECT_EQ(placemarks.first().addressDictionary.value(QStringLiteral("SubAdministrativeArea")).toString(),
              QStringLiteral("Province of Arezzo"));
}

TEST_F(InstalledPlacesTest, PlacesWellKnownPositions)
{
    // The expected names are those of the installed table and may need changing with its data. The
    // positions cover the four combinations of north or south with east or west, and the last
    // three rows a repeated name, a missing state and an unusual country code.
    check({
        {"Notre-Dame", 48.853, 2.3499, "Paris", "Île-de-France", "France", "FR"},
        {"Cape Town", -33.9249, 18.4241, "Cape Town", "Western Cape", "South Africa", "ZA"},
        {"Buenos Aires", -34.6037, -58.3816, "Buenos Aires", "Buenos Aires F.D.", "Argentina", "AR"},
        {"Sydney Town Hall", -33.8732, 151.2061, "Sydney", "New South Wales", "Australia", "AU"},
        {"Manhattan", 40.7128, -74.0060, "New York City", "New York", "United States", "US"},
        {"Reykjavík", 64.1466, -21.9426, "Reykjavík", "Capital Region", "Iceland", "IS"},
        {"Longyearbyen", 78.22, 15.65, "Longyearbyen", "Svalbard", "Svalbard and Jan Mayen", "SJ"},
        {"Suva, near the antimeridian", -18.1416, 178.4419, "Suva", "Central", "Fiji", "FJ"},
        {"Moscow, state named like the city", 55.7539, 37.6208, "Moscow", "Moscow", "Russian Federation", "RU"},
        {"Singapore, no state", 1.2834, 103.8607, "Marina Bay", nullptr, "Singapore", "SG"},
        {"Pristina, a code outside ISO 3166", 42.6629, 21.1655, "Pristina", "Pristina", "Kosovo", "XK"},
    });
}

TEST_F(InstalledPlacesTest, PositionsAtSeaOrFarFromPlacesHaveNoResult)
{
    // These positions are all valid, the pole at exactly 90 included, so the answer has to be
    // NoResult and not InvalidLocation.
    const std::vector<std::tuple<const char*, double, double>> cases = {
        {"0,0 in the Gulf of Guinea", 0.0, 0.0},    {"North Atlantic", 30.0, -40.0},
        {"South Pacific", -30.0, -140.0},          {"Indian Ocean", -40.0, 80.0},
        {"inland Antarctica", -85.0, 0.0},          {"North Pole", 90.0, 0.0},
    };
    for (const auto& [label, latitude, longitude] : cases) {
        Error error = Error::None;
        EXPECT_TRUE(m_geocoder->placemarksForLocation(latitude, longitude, &error).isEmpty()) << label;
        EXPECT_EQ(error, Error::NoResult) << label;
    }
}

TEST_F(InstalledPlacesTest, CreditsGeoNames)
{
    // No lookup comes before this, so the credit must be available from a geocoder that has not
    // yet answered a request.
    const QString credit = m_geocoder->attribution();
    EXPECT_TRUE(credit.contains(QStringLiteral("GeoNames"))) << credit.toStdString();
    EXPECT_TRUE(credit.contains(QStringLiteral("CC BY 4.0"))) << credit.toStdString();
}
