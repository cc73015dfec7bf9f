#pragma once

#include <QFile>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace platform {

// The place table behind the offline reverse geocoder: a read-only file of
// populated places sorted by a 1-degree latitude/longitude cell, with their
// admin-1, admin-2 and country names in one string table. It is
// memory-mapped and checked whole when opened, so a damaged file is refused
// instead of read out of bounds. Only QtCore is used here, so the build tool
// that writes the file compiles this source as well.
//
// Layout (little-endian, every section 4-byte aligned, sizes follow from the
// header's counts and must add up to the file size):
//   header      64 bytes: "LKPLACES", version, header size, file size, place
//               count, country count, cell rows and columns, string table
//               size, attribution string offset
//   cells       (rows * columns + 1) u32: index of the first place of each
//               cell, cell = row * columns + column, the last entry = count
//   places      count * 24 bytes: latitude and longitude (i32, 1e-5 degree),
//               name, admin-1 and admin-2 string offsets (u32), country
//               index (u16), 2 bytes zero
//   countries   country count * 8 bytes: 2-letter code, 2 bytes zero, name
//               string offset (u32)
//   strings     UTF-8 strings, each ended by a zero byte; offset 0 is the
//               empty string ("none")
class ReverseGeocoderTable {
public:
    // One place as the builder hands it in and as a lookup reads it back.
    struct Place {
        double latitude = 0.0;
        double longitude = 0.0;
        QString name;
        QString admin1;       // first-level division ("State"), may be empty
        QString admin2;       // second-level division, may be empty
        QString countryCode;  // ISO 3166-1 alpha-2
        QString country;      // English country name
    };

    static constexpr int kCellRows = 180;
    static constexpr int kCellColumns = 360;

    ~ReverseGeocoderTable();
    ReverseGeocoderTable(const ReverseGeocoderTable&) = delete;
    ReverseGeocoderTable& operator=(const ReverseGeocoderTable&) = delete;

    // Writes a table file of `places` (any order; positions are rounded to
    // 1e-5 degree). Answers false, with a reason in `error`, when a place has
    // no name, a position out of range or a country code that is not two
    // ASCII letters, or when the file cannot be written.
    static bool write(const QList<Place>& places, const QString& attribution, const QString& path,
                      QString* error = nullptr);

    // Whether `path` starts like a table file of this version and has the
    // size its header announces: a cheap test that maps nothing.
    static bool hasValidHeader(const QString& path);

    // Maps and checks the whole file; null (with a reason) when it is
    // missing or damaged.
    static std::shared_ptr<const ReverseGeocoderTable> open(const QString& path, QString* error = nullptr);

    int count() const { return static_cast<int>(m_placeCount); }
    qint64 fileSize() const;
    QString attribution() const;
    Place place(int index) const;

    // The index of the place nearest to the position within `radius` metres
    // of great-circle distance, or -1. Equally near places: the first in the
    // table. `distance` gets the distance in metres when a place is found.
    int nearestPlace(double latitude, double longitude, double radius, double* distance = nullptr) const;

    // Great-circle distance in metres between two positions given in
    // degrees, on a sphere of the Earth's mean radius.
    static double distanceBetween(double latitude1, double longitude1, double latitude2, double longitude2);

private:
    ReverseGeocoderTable() = default;
    bool validate(QString* error);
    uint32_t cellStart(int cell) const;
    const unsigned char* placeRecord(int index) const;
    QString string(uint32_t offset) const;

    QFile m_file;
    const unsigned char* m_data = nullptr;
    qint64 m_size = 0;
    uint32_t m_placeCount = 0;
    uint32_t m_countryCount = 0;
    uint32_t m_stringsSize = 0;
    uint32_t m_attribution = 0;
    const unsigned char* m_cells = nullptr;
    const unsigned char* m_places = nullptr;
    const unsigned char* m_countries = nullptr;
    const char* m_strings = nullptr;
};

} // namespace platform
