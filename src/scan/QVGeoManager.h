#pragma once

#include "platform/ReverseGeocoder.h"
#include "scan/QVGeoAddressRecord.h"
#include "model/QVLocation.h"

#include <QList>
#include <QMetaType>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>

class QVDatabase;

// Reverse geocoding and the cached place names.
//
// The manager keeps every address found so far, with the positions that led
// to it, in memory and in the Geo table of "files.db". A position within
// kMatchDistance of a known position is answered from that cache; any other
// is queued for the reverse geocoder, one request at a time. When a new
// address has been stored, "ReverseGeoFinished" is posted on the main thread
// with the manager (a std::shared_ptr<QVGeoManager>) as its object.
//
// Lookups and queuing may be called from any thread. The address cache and
// the waiting list each have their own lock, and the two are never held
// together. Geocoder answers are handled on the main thread, which writes the
// Geo rows through the main-thread connection given to loadAddressFromDb().
class QVGeoManager : public std::enable_shared_from_this<QVGeoManager> {
public:
    using Placemarks = QList<platform::ReverseGeocoder::Placemark>;
    using GeocodeError = platform::ReverseGeocoder::Error;
    using Completion = platform::ReverseGeocoder::Completion;
    // Starts one reverse-geocoding request for a position (degrees); the
    // completion is called once, with one placemark or with an error. A
    // completion called off the main thread is carried over to it.
    using Geocoder = std::function<void(double latitude, double longitude, Completion completion)>;

    // Positions strictly closer than this (metres) share an address.
    static constexpr double kMatchDistance = 2000.0;

    // A manager with the offline reverse geocoder when its place table is
    // installed, else without a geocoder. The address cache is empty until
    // loadAddressFromDb().
    static std::shared_ptr<QVGeoManager> create();
    // A manager over another geocoder; an empty function means none.
    static std::shared_ptr<QVGeoManager> create(Geocoder geocoder);

    QVGeoManager(const QVGeoManager&) = delete;
    QVGeoManager& operator=(const QVGeoManager&) = delete;

    // Whether this system has a reverse geocoder (the place table is
    // installed). Reads only the table's header.
    static bool canUseGeocoder();
    // Whether this manager was made with a geocoder.
    bool hasGeocoder() const { return static_cast<bool>(m_geocoder); }

    // Fills the cache from the Geo table of `db`, the main-thread connection
    // to "files.db", and keeps that connection for the rows written later.
    // Rows whose three values are not all present and decodable are
    // skipped. Main thread, once at start-up.
    void loadAddressFromDb(const std::shared_ptr<QVDatabase>& db);

    // The address dictionary (a QVariantMap) of the first cached record that
    // holds a position strictly closer than kMatchDistance to `location`;
    // the null object when that record is the one of places without an
    // address; none when no record matches. Any thread.
    QVariant addressDictionaryWithLocation(const QVLocation& location) const;

    // Queues `location` for reverse geocoding unless there is no geocoder or
    // its address is already known; the first queued position starts a
    // request on the calling thread. Any thread.
    void addLocationToReverseGeocoding(const QVLocationPtr& location);

    // YES when one of the record's positions is strictly closer than
    // kMatchDistance to `location`.
    static bool isMatchBetweenAddress(const QVGeoAddressRecord& address, const QVLocation& location);

    // A copy of the address cache, in cache order.
    QList<QVGeoAddressRecord> addressInfoArray() const;
    // How many positions wait for geocoding (the first one is in flight).
    int reverseLocationCount() const;

private:
    explicit QVGeoManager(Geocoder geocoder);

    void tryDoReverseGeocoding();
    void continueReverseGeocoding();
    void reverseGeocodeCompletion(const QVLocationPtr& location, const Placemarks& placemarks,
                                  GeocodeError error);
    void recordPositionWithoutAddress(const QVLocation& location);
    void recordAddress(const QVariantMap& address, const QVLocation& location);
    // Removes every entry that is `location` itself; answers how many remain.
    int removeWaitingLocation(const QVLocationPtr& location);

    const Geocoder m_geocoder;

    mutable std::mutex m_addressInfoArrayLock;
    QList<QVGeoAddressRecord> m_addressInfoArray;
    std::weak_ptr<QVDatabase> m_mainFileDb; // guarded by m_addressInfoArrayLock

    mutable std::mutex m_reverseLocationArrayLock;
    QList<QVLocationPtr> m_reverseLocationArray;
};

Q_DECLARE_METATYPE(std::shared_ptr<QVGeoManager>)
