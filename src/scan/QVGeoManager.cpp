/*
 * Looks up place names for positions in a cached list of address records, and asks the geocoder
 * for those it cannot match. A queued position stays at the head of the waiting list while its
 * request runs, so the length of that list also tells whether a chain of requests is under way.
 * Each answer is recorded first, then its position leaves the list, then the next one is tried on
 * a background queue. loadAddressFromDb() has to come before geocoding: without a connection, a
 * newly found address is neither stored nor cached.
 */
#include "scan/QVGeoManager.h"

#include "core/QVDatabase.h"
#include "core/QVUtilitiesText.h"
#include "platform/BinaryPropertyList.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

#include <algorithm>
#include <optional>

namespace {

const QString kReverseGeoFinished = QStringLiteral("ReverseGeoFinished");

QByteArray encodeCoordinates(const QList<double>& values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const double value : values)
        list.append(value);
    return platform::BinaryPropertyList::encode(list);
}

// A stored blob decoded as an array of numbers; nothing when the value is
// NULL, does not decode or holds anything else.
std::optional<QList<double>> decodeCoordinates(const QVariant& blob)
{
    if (platform::isAbsent(blob))
        return std::nullopt;
    const QVariant root = platform::BinaryPropertyList::decode(blob.toByteArray());
    if (root.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    // Integers are accepted beside doubles, so a stored 12 is read as 12.0. One entry of another
    // type rejects the whole list, because dropping it alone would shift the later values against
    // their partners in the other coordinate list.
    QList<double> values;
    const QVariantList list = root.toList();
    values.reserve(list.size());
    for (const QVariant& entry : list) {
        const int type = entry.metaType().id();
        if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::ULongLong)
            return std::nullopt;
        values.append(entry.toDouble());
    }
    return values;
}

// A stored blob decoded as a dictionary; nothing otherwise.
std::optional<QVariantMap> decodeAddress(const QVariant& blob)
{
    if (platform::isAbsent(blob))
        return std::nullopt;
    const QVariant root = platform::BinaryPropertyList::decode(blob.toByteArray());
    if (root.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return root.toMap();
}

} // namespace

std::shared_ptr<QVGeoManager> QVGeoManager::create()
{
    // Stays empty when the platform offers no geocoder; queuing then does nothing, while lookups
    // in the cache still work.
    Geocoder geocoder;
    if (auto platformGeocoder = platform::ReverseGeocoder::create()) {
        geocoder = [platformGeocoder](double latitude, double longitude, Completion completion) {
            platformGeocoder->reverseGeocodeLocation(latitude, longitude, std::move(completion));
        };
    }
    return create(std::move(geocoder));
}

std::shared_ptr<QVGeoManager> QVGeoManager::create(Geocoder geocoder)
{
    // The constructor is private, which rules out std::make_shared. Ownership by a shared_ptr is
    // required, since the request chain calls shared_from_this().
    return std::shared_ptr<QVGeoManager>(new QVGeoManager(std::move(geocoder)));
}

QVGeoManager::QVGeoManager(Geocoder geocoder) : m_geocoder(std::move(geocoder)) {}

bool QVGeoManager::canUseGeocoder()
{
    return platform::ReverseGeocoder::isAvailable();
}

// ---- Cache -------------------------------------------------------------

void QVGeoManager::loadAddressFromDb(const std::shared_ptr<QVDatabase>& db)
{
    std::lock_guard lock(m_addressInfoArrayLock);
    // Held weakly, so the manager does not keep the connection open, and recordAddress() has to
    // lock it for each use. A null `db` replaces an earlier connection but leaves the cached
    // records as they are.
    m_mainFileDb = db;
    if (!db)
        return;
    // The row order becomes the cache order, and so decides which record wins when a position lies
    // near several.
    QVDatabaseResultSet rows =
        db->executeQuery(QStringLiteral("select GeoId, Longitude, Latitude, AddressDict from Geo order by GeoId"));
    while (rows.next()) {
        const std::optional<QList<double>> longitudes = decodeCoordinates(rows.value(1));
        const std::optional<QList<double>> latitudes = decodeCoordinates(rows.value(2));
        const std::optional<QVariantMap> address = decodeAddress(rows.value(3));
        if (!longitudes || !latitudes || !address)
            continue;
        // Records are appended to what is there, so loading a second time would enter each row
        // twice.
        m_addressInfoArray.append({rows.value(0).toLongLong(), *address, *longitudes, *latitudes});
    }
}

bool QVGeoManager::isMatchBetweenAddress(const QVGeoAddressRecord& address, const QVLocation& location)
{
    // Nothing checks on loading that a row's two lists are equally long. With 3 longitudes and 2
    // latitudes only the first 2 pairs are compared, which keeps the index within both lists.
    const qsizetype count = std::min(address.longitudes.size(), address.latitudes.size());
    for (qsizetype k = 0; k < count; ++k) {
        const QVLocation stored(address.latitudes[k], address.longitudes[k]);
        if (stored.distanceFromLocation(location) < kMatchDistance)
            return true;
    }
    return false;
}

QVariant QVGeoManager::addressDictionaryWithLocation(const QVLocation& location) const
{
    std::lock_guard lock(m_addressInfoArrayLock);
    // The first match wins, not the nearest: a record with a position 1900 m away hides a later
    // one with a position 100 m away.
    for (const QVGeoAddressRecord& record : m_addressInfoArray)
        if (isMatchBetweenAddress(record, location))
            return record.addressDict;
    return QVariant();
}

QList<QVGeoAddressRecord> QVGeoManager::addressInfoArray() const
{
    std::lock_guard lock(m_addressInfoArrayLock);
    return m_addressInfoArray;
}

// ---- Waiting list ------------------------------------------------------

int QVGeoManager::reverseLocationCount() const
{
    std::lock_guard lock(m_reverseLocationArrayLock);
    return static_cast<int>(m_reverseLocationArray.size());
}

int QVGeoManager::removeWaitingLocation(const QVLocationPtr& location)
{
    // Removing and counting under one lock keeps the chain whole. A position appended before this
    // is counted, so the caller goes on to it; one appended after an empty result sees a count of
    // 1 and starts a new chain itself.
    std::lock_guard lock(m_reverseLocationArrayLock);
    m_reverseLocationArray.removeAll(location);
    return static_cast<int>(m_reverseLocationArray.size());
}

void QVGeoManager::addLocationToReverseGeocoding(const QVLocationPtr& location)
{
    // The cache is checked before the list is locked, so two threads can both queue positions
    // close to each other. tryDoReverseGeocoding() checks again and drops the second once the
    // first has an address.
    if (!m_geocoder || !location || addressDictionaryWithLocation(*location).isValid())
        return;
    // Taken under the same lock as the append, so two threads adding at once cannot both see 1 and
    // start two chains.
    qsizetype count = 0;
    {
        std::lock_guard lock(m_reverseLocationArrayLock);
        m_reverseLocationArray.append(location);
        count = m_reverseLocationArray.size();
    }
    // With more than one, a request is in flight and its chain reaches this one.
    if (count == 1)
        tryDoReverseGeocoding();
}

// Drops positions from the head of the list as long as the cache can answer them, then starts one
// request and returns. The rest of the chain runs from reverseGeocodeCompletion().
void QVGeoManager::tryDoReverseGeocoding()
{
    if (!m_geocoder)
        return;
    for (;;) {
        QVLocationPtr location;
        {
            std::lock_guard lock(m_reverseLocationArrayLock);
            if (m_reverseLocationArray.isEmpty())
                return;
            // Only copied, not removed: the entry left in the list keeps
            // addLocationToReverseGeocoding() from starting a second request. The lock ends with
            // this block, because a geocoder that answers at once on the main thread leads to
            // removeWaitingLocation(), which takes the same non-recursive mutex.
            location = m_reverseLocationArray.first();
        }
        // A nearby position may have been resolved since this one was queued.
        if (addressDictionaryWithLocation(*location).isValid()) {
            if (removeWaitingLocation(location) > 0)
                continue;
            return;
        }
        // Captured by the completion, so the manager lives at least until the answer has been
        // handled.
        std::shared_ptr<QVGeoManager> self = shared_from_this();
        m_geocoder(location->latitude(), location->longitude(),
                   [self, location](const Placemarks& placemarks, GeocodeError error) {
                       if (platform::isMainThread()) {
                           self->reverseGeocodeCompletion(location, placemarks, error);
                           return;
                       }
                       platform::performOnMainThread([self, location, placemarks, error] {
                           self->reverseGeocodeCompletion(location, placemarks, error);
                       });
                   });
        return;
    }
}

void QVGeoManager::continueReverseGeocoding()
{
    // Answers are handled on the main thread, and the next lookup and request should not run
    // there. Queuing also keeps a geocoder that answers at once from nesting one call inside
    // another for each waiting position.
    platform::OperationQueue::globalBackground()->addOperation(
        [self = shared_from_this()] { self->tryDoReverseGeocoding(); });
}

// ---- Answers (main thread) ---------------------------------------------

void QVGeoManager::reverseGeocodeCompletion(const QVLocationPtr& location, const Placemarks& placemarks,
                                            GeocodeError error)
{
    if (placemarks.isEmpty()) {
        // Only these two errors are remembered as "no address here". After any other error nothing
        // is cached, so the same position can be queued and asked again later.
        if (error == GeocodeError::NoResult || error == GeocodeError::PartialResult)
            recordPositionWithoutAddress(*location);
    } else if (const QVariantMap address = placemarks.first().addressDictionary; !address.isEmpty()) {
        recordAddress(address, *location);
        // recordAddress() has released the cache lock by now, so an observer can look up addresses
        // without blocking on it.
        platform::NotificationCenter::defaultCenter().post(kReverseGeoFinished,
                                                           QVariant::fromValue(shared_from_this()));
    }
    // Reached after failures too: an entry left behind would keep the count above 1 for later
    // additions, and no request would start again. It comes after the recording so that the next
    // check already finds the new address.
    if (removeWaitingLocation(location) > 0)
        continueReverseGeocoding();
}

// Gathers such positions in a single record, created by the first of them and extended by the
// later ones. No row is written for it.
void QVGeoManager::recordPositionWithoutAddress(const QVLocation& location)
{
    std::lock_guard lock(m_addressInfoArrayLock);
    for (QVGeoAddressRecord& record : m_addressInfoArray) {
        if (record.isNoAddressRecord()) {
            record.longitudes.append(location.longitude());
            record.latitudes.append(location.latitude());
            return;
        }
    }
    m_addressInfoArray.append({platform::null(), platform::null(), {location.longitude()}, {location.latitude()}});
}

void QVGeoManager::recordAddress(const QVariantMap& address, const QVLocation& location)
{
    qint64 geoId = 0;
    QList<double> longitudes;
    QList<double> latitudes;
    std::shared_ptr<QVDatabase> db;
    {
        std::lock_guard lock(m_addressInfoArrayLock);
        db = m_mainFileDb.lock();
        const QVariant addressValue(address);
        // Records are matched by address and not by distance, so a position far from the known
        // ones still joins the record of the same address.
        const auto known = std::find_if(m_addressInfoArray.begin(), m_addressInfoArray.end(),
                                        [&addressValue](const QVGeoAddressRecord& record) {
                                            return QVUtilitiesText::isEqualAddressDictionary(record.addressDict,
                                                                                             addressValue);
                                        });
        if (known == m_addressInfoArray.end()) {
            // A new place: its row is inserted while the lock is held, and
            // it is cached only when the insert succeeded.
            longitudes = {location.longitude()};
            latitudes = {location.latitude()};
            // Without a connection the id is 0, which is treated like a failed insert.
            const qint64 newId = db ? db->insertGeoWithLongitudeData(encodeCoordinates(longitudes),
                                                                     encodeCoordinates(latitudes),
                                                                     platform::BinaryPropertyList::encode(address))
                                    : 0;
            if (newId > 0)
                m_addressInfoArray.append({newId, addressValue, longitudes, latitudes});
            return;
        }
        known->longitudes.append(location.longitude());
        known->latitudes.append(location.latitude());
        geoId = known->geoId.toLongLong();
        // Copied so that the encoding and the update below run without the lock and do not hold up
        // lookups from other threads.
        longitudes = known->longitudes;
        latitudes = known->latitudes;
    }
    // Both lists are written whole: a third position for an address rewrites its row with three
    // longitudes and three latitudes. With the connection gone, the position stays in memory only.
    if (db)
        db->updateGeoWithGeoId(geoId, encodeCoordinates(longitudes), encodeCoordinates(latitudes));
}
