/*
 * Turns a position into the address of the nearest known place, offline. A lookup checks the
 * position, obtains the place table on first need, asks it for the nearest entry and converts that
 * entry to an address dictionary. The background call runs this same lookup on the queue and hands
 * the result to the main thread. Tables are shared through a locked cache, and destruction must
 * drain the queue because queued blocks use the object.
 */
#include "platform/ReverseGeocoder.h"

#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/ReverseGeocoderTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <cmath>

namespace platform {

namespace {

const QString kFileName = QStringLiteral("places.bin");

// Tables are mapped once per file for the whole run and shared by every
// geocoder over that file; a file that failed to load is not tried again.
std::shared_ptr<const ReverseGeocoderTable> loadShared(const QString& path)
{
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<const ReverseGeocoderTable>> tables;
    // The absolute path lets a relative and an absolute spelling of one file share an entry.
    // Symbolic links are not resolved, so two links to one file get separate entries.
    const QString key = QFileInfo(path).absoluteFilePath();
    // Held while the table is opened and checked, so that a second caller for the same file waits
    // for the first instead of mapping it again.
    std::lock_guard lock(mutex);
    const auto it = tables.constFind(key);
    if (it != tables.constEnd())
        return *it;
    auto table = ReverseGeocoderTable::open(key);
    tables.insert(key, table);
    return table;
}

QVariantMap addressDictionary(const ReverseGeocoderTable::Place& place)
{
    QVariantMap address;
    address.insert(QStringLiteral("Name"), place.name);
    address.insert(QStringLiteral("City"), place.name);
    if (!place.admin2.isEmpty())
        address.insert(QStringLiteral("SubAdministrativeArea"), place.admin2);
    if (!place.admin1.isEmpty())
        address.insert(QStringLiteral("State"), place.admin1);
    if (!place.country.isEmpty())
        address.insert(QStringLiteral("Country"), place.country);
    address.insert(QStringLiteral("CountryCode"), place.countryCode);
    QStringList lines;
    // The first spelling of a repeated text is kept: name Singapore, no state and country
    // SINGAPORE give the single line Singapore.
    for (const QString& line : {place.name, place.admin1, place.country})
        if (!line.isEmpty() && !lines.contains(line, Qt::CaseInsensitive))
            lines.append(line);
    // A list of variants, as a decoded property list gives it back, so that a
    // stored dictionary compares equal to a fresh one.
    address.insert(QStringLiteral("FormattedAddressLines"), QVariant(lines).toList());
    return address;
}

bool isValidPosition(double latitude, double longitude)
{
    return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90.0
           && std::abs(longitude) <= 180.0;
}

} // namespace

ReverseGeocoder::ReverseGeocoder(QString dataPath)
    : m_dataPath(std::move(dataPath)), m_queue(OperationQueue::create(1))
{
}

ReverseGeocoder::~ReverseGeocoder()
{
    m_queue.reset(); // cancels waiting requests and waits for the running one
}

QString ReverseGeocoder::defaultDataPath()
{
    const QByteArray named = qgetenv("LARKSPIN_GEODATA");
    if (!named.isEmpty()) {
        const QString path = QFile::decodeName(named);
        // A folder gets the file name appended. Any other path is returned even if nothing exists
        // there, so a wrong setting does not fall back to the installed table.
        return QFileInfo(path).isDir() ? path + QLatin1Char('/') + kFileName : path;
    }
    // The executable's folder can only be asked for once the application object exists.
    if (!QCoreApplication::instance())
        return QString();
    const QString folder = QCoreApplication::applicationDirPath();
    for (const QString& relative : {QStringLiteral("/share/larkspin/"), QStringLiteral("/../share/larkspin/")}) {
        const QString path = QFileInfo(folder + relative + kFileName).absoluteFilePath();
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

bool ReverseGeocoder::isAvailable(const QString& dataPath)
{
    const QString path = dataPath.isEmpty() ? defaultDataPath() : dataPath;
    // A file that passes here can still fail the full check on the first request, which then
    // answers Unavailable.
    return !path.isEmpty() && ReverseGeocoderTable::hasValidHeader(path);
}

std::shared_ptr<ReverseGeocoder> ReverseGeocoder::create(const QString& dataPath)
{
    const QString path = dataPath.isEmpty() ? defaultDataPath() : dataPath;
    if (!isAvailable(path))
        return nullptr;
    return std::shared_ptr<ReverseGeocoder>(new ReverseGeocoder(path));
}

std::shared_ptr<const ReverseGeocoderTable> ReverseGeocoder::table() const
{
    // Concurrent first callers wait here; afterwards m_table no longer changes and is read without
    // a lock. A null result is kept too.
    std::call_once(m_loadOnce, [this] { m_table = loadShared(m_dataPath); });
    return m_table;
}

QList<ReverseGeocoder::Placemark> ReverseGeocoder::placemarksForLocation(double latitude, double longitude,
                                                                         Error* error) const
{
    Error result = Error::None;
    QList<Placemark> placemarks;
    // Tested first, so that a bad position is refused without loading the table.
    if (!isValidPosition(latitude, longitude)) {
        result = Error::InvalidLocation;
    } else if (const auto places = table(); !places) {
        result = Error::Unavailable;
    } else {
        double distance = 0.0;
        const int index = places->nearestPlace(latitude, longitude, kSearchRadius, &distance);
        if (index < 0) {
            result = Error::NoResult;
        } else {
            const ReverseGeocoderTable::Place place = places->place(index);
            placemarks.append({place.latitude, place.longitude, distance, addressDictionary(place)});
        }
    }
    if (error)
        *error = result;
    return placemarks;
}

void ReverseGeocoder::reverseGeocodeLocation(double latitude, double longitude, Completion completion)
{
    // Raised before queueing, so that the worker cannot lower the count first and take it below
    // zero.
    m_pending.fetch_add(1, std::memory_order_acq_rel);
    auto operation = Operation::withBlock([this, latitude, longitude, completion = std::move(completion)] {
        Error error = Error::None;
        QList<Placemark> placemarks = placemarksForLocation(latitude, longitude, &error);
        // Lowered before the completion is posted, so after a lone request isGeocoding() is
        // already false when the completion runs.
        m_pending.fetch_sub(1, std::memory_order_acq_rel);
        // The posted block holds copies and not the geocoder, so it may run after the geocoder is
        // gone.
        if (completion)
            performOnMainThread([completion, placemarks = std::move(placemarks), error] { completion(placemarks, error); });
    });
    m_queue->addOperation(operation);
}

QString ReverseGeocoder::attribution() const
{
    const auto places = table();
    return places ? places->attribution() : QString();
}

double ReverseGeocoder::distanceBetween(double latitude1, double longitude1, double latitude2, double longitude2)
{
    return ReverseGeocoderTable::distanceBetween(latitude1, longitude1, latitude2, longitude2);
}

} // namespace platform
