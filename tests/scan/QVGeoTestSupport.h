#pragma once

// Fixture and helpers of the geocoding manager tests: a temporary "files.db",
// positions at a given distance, address dictionaries, a scripted geocoder
// and a recorder of "ReverseGeoFinished".

#include "core/QVDatabase.h"
#include "platform/BinaryPropertyList.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "scan/QVGeoManager.h"

#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>

namespace larkspin::test {

// The position `metres` north (or east, along the parallel) of `from`.
inline QVLocationPtr offsetBy(const QVLocation& from, double metres, bool east = false)
{
    constexpr double kEarthRadius = 6371008.8;
    const double degrees = metres / kEarthRadius * 180.0 / std::numbers::pi;
    if (east)
        return QVLocation::locationWithLatitude(
            from.latitude(), from.longitude() + degrees / std::cos(from.latitude() * std::numbers::pi / 180.0));
    return QVLocation::locationWithLatitude(from.latitude() + degrees, from.longitude());
}

// An address dictionary as the geocoder gives it.
inline QVariantMap address(const QString& city, const QString& state, const QString& country)
{
    return {{QStringLiteral("Name"), city},
            {QStringLiteral("City"), city},
            {QStringLiteral("State"), state},
            {QStringLiteral("Country"), country},
            {QStringLiteral("FormattedAddressLines"), QVariantList{city, state, country}}};
}

inline QByteArray plist(const QVariant& root) { return platform::BinaryPropertyList::encode(root); }

// A geocoder whose requests wait until the test answers them (answer()) or,
// in automatic mode, are answered on the main thread with a placemark named
// after the request's number. Requests may arrive on any thread.
class ScriptedGeocoder : public std::enable_shared_from_this<ScriptedGeocoder> {
public:
    struct Request {
        double latitude = 0.0;
        double longitude = 0.0;
        QVGeoManager::Completion completion;
    };

    static std::shared_ptr<ScriptedGeocoder> make(bool automatic = false)
    {
        auto geocoder = std::make_shared<ScriptedGeocoder>();
        geocoder->m_automatic = automatic;
        return geocoder;
    }

    QVGeoManager::Geocoder function()
    {
        return [self = shared_from_this()](double latitude, double longitude, QVGeoManager::Completion completion) {
            self->request(latitude, longitude, std::move(completion));
        };
    }

    int requestCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_requestCount;
    }
    int pendingCount() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_pending.size());
    }
    int maxInFlight() const { return m_maxInFlight.load(); }
    // The position of the oldest unanswered request.
    QVLocation pendingPosition() const
    {
        std::lock_guard lock(m_mutex);
        return m_pending.empty() ? QVLocation(NAN, NAN)
                                 : QVLocation(m_pending.front().latitude, m_pending.front().longitude);
    }

    // Answers the oldest request on the calling (main) thread: with the
    // address when it is given, else with no placemark and `error`.
    void answer(const QVariantMap& addressDict,
                QVGeoManager::GeocodeError error = QVGeoManager::GeocodeError::None)
    {
        Request request;
        {
            std::lock_guard lock(m_mutex);
            ASSERT_FALSE(m_pending.empty());
            request = std::move(m_pending.front());
            m_pending.pop_front();
        }
        --m_inFlight;
        QVGeoManager::Placemarks placemarks;
        if (!addressDict.isEmpty())
            placemarks.append({request.latitude, request.longitude, 0.0, addressDict});
        request.completion(placemarks, error);
    }

private:
    void request(double latitude, double longitude, QVGeoManager::Completion completion)
    {
        const int inFlight = ++m_inFlight;
        int previous = m_maxInFlight.load();
        while (inFlight > previous && !m_maxInFlight.compare_exchange_weak(previous, inFlight)) {
        }
        std::lock_guard lock(m_mutex);
        const int number = m_requestCount++;
        if (!m_automatic) {
            m_pending.push_back({latitude, longitude, std::move(completion)});
            return;
        }
        platform::performOnMainThread([self = shared_from_this(), latitude, longitude, number, completion] {
            --self->m_inFlight;
            const QString name = QStringLiteral("Place %1").arg(number);
            completion({{latitude, longitude, 0.0, address(name, QStringLiteral("State"), QStringLiteral("Land"))}},
                       QVGeoManager::GeocodeError::None);
        });
    }

    mutable std::mutex m_mutex;
    std::deque<Request> m_pending;
    int m_requestCount = 0;
    bool m_automatic = false;
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_maxInFlight{0};
};

// Counts "ReverseGeoFinished" and checks its object and thread.
class GeoFinishedRecorder {
public:
    explicit GeoFinishedRecorder(const std::shared_ptr<QVGeoManager>& manager)
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            &m_receiver, QStringLiteral("ReverseGeoFinished"),
            [this, manager](const QString&, const QVariant& object, const QVariantMap& userInfo) {
                ++count;
                if (object.value<std::shared_ptr<QVGeoManager>>() != manager || !userInfo.isEmpty()
                    || !platform::isMainThread())
                    ++wrong;
            });
    }

    int count = 0;
    int wrong = 0; // posts with another object, a user info, or off the main thread

private:
    QObject m_receiver;
};

// A fresh "files.db" in a temporary folder, open on the main thread.
class GeoCatalogueFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db = openFilesDb();
    }

    std::shared_ptr<QVDatabase> openFilesDb() const
    {
        auto db = std::make_shared<QVDatabase>(m_dir.filePath(QStringLiteral("files.db")));
        EXPECT_TRUE(db->open());
        db->checkTables_FilesDb();
        return db;
    }

    qint64 insertRow(const QList<double>& longitudes, const QList<double>& latitudes, const QVariantMap& addressDict)
    {
        QVariantList lons(longitudes.begin(), longitudes.end());
        QVariantList lats(latitudes.begin(), latitudes.end());
        return m_db->insertGeoWithLongitudeData(plist(lons), plist(lats), plist(addressDict));
    }

    int geoRowCount() const
    {
        QVDatabaseResultSet rows = m_db->executeQuery(QStringLiteral("select count(*) from Geo"));
        return rows.next() ? rows.value(0).toInt() : -1;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<QVDatabase> m_db;
};

} // namespace larkspin::test
