// The request list: one geocoder request at a time, answers stored in the
// cache and the Geo table, "ReverseGeoFinished", and the real geocoder.

#include "QVGeoTestSupport.h"

#include "platform/Null.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <thread>
#include <vector>

using namespace larkspin::test;
using Error = QVGeoManager::GeocodeError;

namespace {

const QVLocation kArezzo(43.46276, 11.88068);
const QVariantMap kArezzoAddress = address("Arezzo", "Tuscany", "Italy");

// Ties a manager to a scripted geocoder, the temporary database and a recorder of its posts. A
// request stays open until the test calls answer(), so the list can be examined in between.
class QVGeoManagerRequest : public GeoCatalogueFixture {
protected:
    void SetUp() override
    {
        GeoCatalogueFixture::SetUp();
        m_manager = QVGeoManager::create(m_geocoder->function());
        m_manager->loadAddressFromDb(m_db);
        // Made after the manager, because the recorder compares the object of each post with the
        // pointer given here.
        m_posted = std::make_unique<GeoFinishedRecorder>(m_manager);
    }

    // Waits for the next request, which the chain makes on a background thread.
    bool waitForRequest(int count) { return waitUntil([&] { return m_geocoder->requestCount() == count; }); }

    // Stored Geo rows as (GeoId, longitudes, latitudes, address).
    QList<QVGeoAddressRecord> storedRows() const
    {
        // A second manager on its own connection reads the rows back, so the result shows what
        // reached the file and not what m_manager holds in memory.
        auto manager = QVGeoManager::create(QVGeoManager::Geocoder());
        manager->loadAddressFromDb(openFilesDb());
        return manager->addressInfoArray();
    }

    std::shared_ptr<ScriptedGeocoder> m_geocoder = ScriptedGeocoder::make();
    std::shared_ptr<QVGeoManager> m_manager;
    std::unique_ptr<GeoFinishedRecorder> m_posted;
};

} // namespace

TEST_F(QVGeoManagerRequest, PositionsWithinTwoKilometresShareOneRequestAndOneCachedAddress)
{
    const QVLocationPtr first = QVLocation::locationWithLatitude(kArezzo.latitude(), kArezzo.longitude());
    const QVLocationPtr near = offsetBy(kArezzo, 1500.0);
    m_manager->addLocationToReverseGeocoding(first);
    m_manager->addLocationToReverseGeocoding(near);
    EXPECT_EQ(m_geocoder->requestCount(), 1) << "the first position is asked for on the queuing thread";
    EXPECT_EQ(m_manager->reverseLocationCount(), 2);

    m_geocoder->answer(kArezzoAddress);
    // answer() runs the completion on this thread and the post is expected before it returns. The
    // second position is dealt with in the background and needs the wait below.
    EXPECT_EQ(m_posted->count, 1);
    // The second one leaves the list without a request: the first answer covers it.
    ASSERT_TRUE(waitUntil([&] { return m_manager->reverseLocationCount() == 0; }));
    EXPECT_EQ(m_geocoder->requestCount(), 1);
    EXPECT_EQ(m_manager->addressDictionaryWithLocation(*near), QVariant(kArezzoAddress));

    // Known positions are not queued at all.
    m_manager->addLocationToReverseGeocoding(offsetBy(kArezzo, 1900.0, true));
    // This position is 1900 m from the first one but about 2420 m from the second (the root of
    // 1500² + 1900²), so it is the first one that covers it.
    EXPECT_EQ(m_manager->reverseLocationCount(), 0);
    EXPECT_EQ(m_geocoder->requestCount(), 1);

    const QList<QVGeoAddressRecord> rows = storedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].longitudes, QList<double>{kArezzo.longitude()});
    EXPECT_EQ(rows[0].addressDict, QVariant(kArezzoAddress));
    EXPECT_EQ(m_posted->wrong, 0);
}

TEST_F(QVGeoManagerRequest, FartherPositionsAreAskedOneAtATimeAndTheSamePlaceUpdatesItsRow)
{
    // Three positions 2.5 km apart: three requests, each after the previous
    // answer. The second resolves to the first one's place, the third to another.
    const QVLocationPtr positions[] = {QVLocation::locationWithLatitude(kArezzo.latitude(), kArezzo.longitude()),
                                       offsetBy(kArezzo, 2500.0), offsetBy(kArezzo, 5000.0)};
    // Neighbours lie 2500 m apart, beyond the two kilometres that one address covers. Only the
    // first is asked for at once, but an open request still counts as queued.
    for (const QVLocationPtr& position : positions)
        m_manager->addLocationToReverseGeocoding(position);
    EXPECT_EQ(m_manager->reverseLocationCount(), 3);

    const QVariantMap answers[] = {kArezzoAddress, kArezzoAddress, address("Olmo", "Tuscany", "Italy")};
    for (int k = 0; k < 3; ++k) {
        // The first request exists already; the later ones start in the background, so each must
        // have arrived before its pending position can be checked.
        ASSERT_TRUE(waitForRequest(k + 1));
        EXPECT_EQ(m_geocoder->pendingCount(), 1);
        EXPECT_DOUBLE_EQ(m_geocoder->pendingPosition().latitude(), positions[k]->latitude());
        m_geocoder->answer(answers[k]);
        // The second answer posts too, although it only adds a position to an existing row.
        EXPECT_EQ(m_posted->count, k + 1);
    }
    ASSERT_TRUE(waitUntil([&] { return m_manager->reverseLocationCount() == 0; }));
    EXPECT_EQ(m_geocoder->requestCount(), 3);
    // ScriptedGeocoder lowers its in-flight number before it runs the completion, so a request
    // that follows from the completion is no overlap.
    EXPECT_EQ(m_geocoder->maxInFlight(), 1);
    EXPECT_EQ(m_posted->wrong, 0);

    // A fresh manager loads both places, the first with its two positions in order.
    const QList<QVGeoAddressRecord> rows = storedRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].latitudes, (QList<double>{positions[0]->latitude(), positions[1]->latitude()}));
    EXPECT_EQ(rows[0].longitudes, (QList<double>{positions[0]->longitude(), positions[1]->longitude()}));
    EXPECT_EQ(rows[1].addressDict.toMap().value("City"), "Olmo");
    EXPECT_EQ(m_manager->addressInfoArray().size(), 2);
}

TEST_F(QVGeoManagerRequest, AnswersWithoutAPlaceAreKeptInMemoryOrForgotten)
{
    struct Case {
        Error error;
        bool noAddressRecorded;
    };
    // No result and a partial result are final for a place. An unavailable geocoder, or an empty
    // answer without an error, leaves no record.
    const Case cases[] = {{Error::NoResult, true},
                          {Error::PartialResult, true},
                          {Error::Unavailable, false},
                          {Error::None, false}};
    double metres = 0.0;
    for (const Case& c : cases) {
        // Ten kilometres between the cases keep the record of one from covering the position of
        // the next.
        metres += 10000.0;
        const QVLocationPtr position = offsetBy(kArezzo, metres);
        const int requests = m_geocoder->requestCount();
        m_manager->addLocationToReverseGeocoding(position);
        ASSERT_EQ(m_geocoder->requestCount(), requests + 1);
        m_geocoder->answer({}, c.error);
        EXPECT_EQ(m_manager->reverseLocationCount(), 0);

        // Looked up 1000 m away, since a record covers its surroundings. A valid null means a
        // place known to have no address; an invalid QVariant means an unknown place.
        const QVariant found = m_manager->addressDictionaryWithLocation(*offsetBy(*position, 1000.0));
        EXPECT_EQ(platform::isNull(found), c.noAddressRecorded) << int(c.error);
        EXPECT_EQ(found.isValid(), c.noAddressRecorded) << int(c.error);
        // Recorded: never asked again; forgotten: asked again next time.
        m_manager->addLocationToReverseGeocoding(position);
        // The last case starts with 4 requests made: its first queuing makes 5 and the repeat 6. A
        // recorded case stops after its first.
        EXPECT_EQ(m_geocoder->requestCount(), requests + (c.noAddressRecorded ? 1 : 2)) << int(c.error);
        // The repeat left a request open. Unanswered, it would hold up the list, and the next case
        // would see no new request.
        if (!c.noAddressRecorded)
            m_geocoder->answer({}, c.error);
    }
    // One in-memory record gathers every position without a place.
    const QList<QVGeoAddressRecord> cache = m_manager->addressInfoArray();
    ASSERT_EQ(cache.size(), 1);
    EXPECT_TRUE(cache[0].isNoAddressRecord());
    EXPECT_TRUE(platform::isNull(cache[0].geoId));
    EXPECT_EQ(cache[0].latitudes.size(), 2);
    EXPECT_EQ(geoRowCount(), 0);
    EXPECT_EQ(m_posted->count, 0);
}

TEST_F(QVGeoManagerRequest, AFailedInsertStillPostsButCachesNothing)
{
    // The manager inserts through this same connection, so closing it makes the insert fail.
    m_db->close();
    m_manager->addLocationToReverseGeocoding(QVLocation::locationWithLatitude(kArezzo.latitude(), kArezzo.longitude()));
    m_geocoder->answer(kArezzoAddress);
    EXPECT_EQ(m_posted->count, 1);
    EXPECT_FALSE(m_manager->addressDictionaryWithLocation(kArezzo).isValid());
    EXPECT_TRUE(m_manager->addressInfoArray().isEmpty());

    // A cached address would cover a position 100 m away, so the second request shows that none
    // was kept.
    m_manager->addLocationToReverseGeocoding(offsetBy(kArezzo, 100.0));
    EXPECT_EQ(m_geocoder->requestCount(), 2) << "the place is asked for again";
    m_geocoder->answer(kArezzoAddress);
}

TEST_F(QVGeoManagerRequest, QueuingFromManyThreadsKeepsOneRequestInFlight)
{
    // In automatic mode an address is named after its request number, so no two places resolve to
    // the same one and each gets its own row.
    auto geocoder = ScriptedGeocoder::make(true);
    auto manager = QVGeoManager::create(geocoder->function());
    manager->loadAddressFromDb(m_db);
    GeoFinishedRecorder posted(manager);

    // Eight threads each queue 15 places 10 km apart, every place twice
    // (once 500 m off), and look positions up meanwhile.
    constexpr int kThreads = 8;
    constexpr int kPerThread = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&manager, t] {
            for (int k = 0; k < kPerThread; ++k) {
                // Each thread has its own parallel, one degree (about 111 km) from the next, and
                // moves east in steps of 10 km, so no place covers another.
                const QVLocationPtr place = offsetBy(QVLocation(-30.0 + t, 20.0), 10000.0 * k, true);
                manager->addLocationToReverseGeocoding(place);
                manager->addLocationToReverseGeocoding(offsetBy(*place, 500.0));
                manager->addressDictionaryWithLocation(*place);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The answers run on the main thread, which was blocked in the joins, so the list can empty
    // only from here on.
    ASSERT_TRUE(waitUntil([&] { return manager->reverseLocationCount() == 0; }, 20000));

    EXPECT_EQ(geocoder->maxInFlight(), 1);
    // 240 positions were queued, but the one 500 m off each place shares its request, which leaves
    // 8 × 15 = 120.
    EXPECT_EQ(geocoder->requestCount(), kThreads * kPerThread);
    EXPECT_EQ(posted.count, kThreads * kPerThread);
    EXPECT_EQ(posted.wrong, 0);
    EXPECT_EQ(geoRowCount(), kThreads * kPerThread);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(manager->addressDictionaryWithLocation(QVLocation(-30.0 + t, 20.0)).toMap().contains("City"));
}

// ---- The offline geocoder of this system --------------------------------

TEST(QVGeoManagerGeocoder, IsAvailableExactlyWhenThePlaceTableIsInstalled)
{
    const bool installed = platform::ReverseGeocoder::isAvailable();
    EXPECT_EQ(QVGeoManager::canUseGeocoder(), installed);
    EXPECT_EQ(QVGeoManager::create()->hasGeocoder(), installed);

    // A table named by LARKSPIN_GEODATA that is not there: no geocoder.
    const bool wasSet = qEnvironmentVariableIsSet("LARKSPIN_GEODATA");
    // qgetenv answers an empty array for an unset variable as well as for an empty one, so wasSet
    // is needed to restore the right state.
    const QByteArray saved = qgetenv("LARKSPIN_GEODATA");
    qputenv("LARKSPIN_GEODATA", QFile::encodeName(QDir::tempPath() + "/no-such-places.bin"));
    // These checks are EXPECT and not ASSERT, because an early return would leave the changed
    // variable behind for later tests.
    EXPECT_FALSE(QVGeoManager::canUseGeocoder());
    EXPECT_FALSE(QVGeoManager::create()->hasGeocoder());
    if (wasSet)
        qputenv("LARKSPIN_GEODATA", saved);
    else
        qunsetenv("LARKSPIN_GEODATA");
}

class QVGeoManagerRealGeocoder : public GeoCatalogueFixture {};

TEST_F(QVGeoManagerRealGeocoder, NamesPlacesAndRecordsTheOpenSeaWithoutAnAddress)
{
    if (!QVGeoManager::canUseGeocoder())
        GTEST_SKIP() << "the place table is not installed (scripts/setup builds it)";
    auto manager = QVGeoManager::create();
    manager->loadAddressFromDb(m_db);
    GeoFinishedRecorder posted(manager);

    const QVLocationPtr town = QVLocation::locationWithLatitude(kArezzo.latitude(), kArezzo.longitude());
    const QVLocationPtr sea = QVLocation::locationWithLatitude(0.0, 0.0);
    manager->addLocationToReverseGeocoding(town);
    manager->addLocationToReverseGeocoding(offsetBy(*town, 1500.0));
    manager->addLocationToReverseGeocoding(sea);
    ASSERT_TRUE(waitUntil([&] { return manager->reverseLocationCount() == 0; }, 20000));

    const QVariantMap place = manager->addressDictionaryWithLocation(*offsetBy(*town, 1000.0, true)).toMap();
    EXPECT_EQ(place.value("City").toString().toStdString(), "Arezzo");
    EXPECT_EQ(place.value("State").toString().toStdString(), "Tuscany");
    EXPECT_EQ(place.value("Country").toString().toStdString(), "Italy");
    EXPECT_TRUE(platform::isNull(manager->addressDictionaryWithLocation(*sea)));
    // Only the town posts and is stored: the position 1500 m off is covered by its answer, and the
    // sea is recorded in memory alone.
    EXPECT_EQ(posted.count, 1);
    EXPECT_EQ(geoRowCount(), 1);
}
