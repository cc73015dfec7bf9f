#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class OperationQueue;
class ReverseGeocoderTable;

// An offline reverse geocoder: answers the populated place nearest to a
// position (within kSearchRadius) from the place table installed with the
// program (share/larkspin/places.bin beside or above the executable, or the
// file or folder named by LARKSPIN_GEODATA). The table is memory-mapped on
// the first request, not when the geocoder is made.
//
// An answer is an address dictionary with the texts "Name" and "City" (the
// place), "SubAdministrativeArea" (second-level division), "State"
// (first-level division), "Country", "CountryCode" and the list
// "FormattedAddressLines" (place, state, country; empty and repeated values
// left out). Keys whose value is unknown are left out.
class ReverseGeocoder {
public:
    enum class Error : int {
        None = 0,
        Unavailable = 1,     // the place table is missing or damaged
        InvalidLocation = 2, // not a position on the Earth
        NoResult = 8,        // no populated place within the search radius
        PartialResult = 9,   // kept for callers that handle it; never answered
    };

    struct Placemark {
        double latitude = 0.0; // the place's own position
        double longitude = 0.0;
        double distance = 0.0; // metres from the position asked for
        QVariantMap addressDictionary;
    };

    // Runs on the main thread. One placemark and Error::None, or no
    // placemark and the error.
    using Completion = std::function<void(const QList<Placemark>& placemarks, Error error)>;

    static constexpr double kSearchRadius = 50000.0; // metres

    ~ReverseGeocoder();
    ReverseGeocoder(const ReverseGeocoder&) = delete;
    ReverseGeocoder& operator=(const ReverseGeocoder&) = delete;

    // Where the place table is looked for: the file (or folder holding
    // places.bin) named by LARKSPIN_GEODATA when set, else the first of
    // <executable folder>/share/larkspin/places.bin and
    // <executable folder>/../share/larkspin/places.bin that exists. Empty
    // when none does.
    static QString defaultDataPath();

    // Whether a place table is at `dataPath` (the default path when empty).
    // Reads only the file's header: cheap enough for start-up.
    static bool isAvailable(const QString& dataPath = QString());

    // A geocoder over the table at `dataPath` (the default path when empty),
    // or null when no table is there.
    static std::shared_ptr<ReverseGeocoder> create(const QString& dataPath = QString());

    // Looks the position (degrees) up in the background and calls
    // `completion` on the main thread. Requests are answered one at a time,
    // in the order they were made; this may be called from any thread.
    // Requests still waiting when the geocoder is destroyed are dropped
    // without their completion.
    void reverseGeocodeLocation(double latitude, double longitude, Completion completion);

    // Whether a request is waiting or being looked up.
    bool isGeocoding() const { return m_pending.load(std::memory_order_acquire) > 0; }

    // The same lookup, synchronously on the calling thread (any thread).
    QList<Placemark> placemarksForLocation(double latitude, double longitude, Error* error = nullptr) const;

    // The credit line of the place data, loading the table when needed
    // (empty when it is damaged).
    QString attribution() const;

    QString dataPath() const { return m_dataPath; }

    // Great-circle distance in metres between two positions in degrees.
    static double distanceBetween(double latitude1, double longitude1, double latitude2, double longitude2);

private:
    explicit ReverseGeocoder(QString dataPath);
    std::shared_ptr<const ReverseGeocoderTable> table() const;

    QString m_dataPath;
    mutable std::once_flag m_loadOnce;
    mutable std::shared_ptr<const ReverseGeocoderTable> m_table;
    std::atomic<int> m_pending{0};
    // Declared last: destroyed first, so that no lookup outlives the members.
    std::shared_ptr<OperationQueue> m_queue;
};

} // namespace platform
