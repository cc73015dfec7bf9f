/*
 * Writes a binary table of places and finds the nearest place in a memory-mapped one. The file
 * holds a header, a cell index, place records, countries and a string table, in that order.
 * write() groups the records by one-degree cell and sorts each group by latitude; nearestPlace()
 * depends on both orders to skip most of the data. open() maps the file and hands it out only
 * after validate() has checked its counts and offsets, which is why the later readers follow
 * offsets without checks of their own.
 */
#include "platform/ReverseGeocoderTable.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace platform {

namespace {

constexpr char kMagic[8] = {'L', 'K', 'P', 'L', 'A', 'C', 'E', 'S'};
// Both hasValidHeader() and validate() demand this exact number, so raise it whenever the layout
// changes; otherwise older files would be read with the wrong meaning.
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderSize = 64;
// Five 4-byte fields, a 2-byte country index and 2 zero bytes. A country entry is 2 letters, 2
// zero bytes and a 4-byte name offset. The readers use these positions as literal offsets.
constexpr uint32_t kPlaceSize = 24;
constexpr uint32_t kCountrySize = 8;
constexpr int kCellCount = ReverseGeocoderTable::kCellRows * ReverseGeocoderTable::kCellColumns;
// Coordinates are stored as whole hundred-thousandths of a degree, about 1.1 metres of latitude.
// Even 360 degrees is only 36000000 units, well inside 32 bits.
constexpr int32_t kUnitsPerDegree = 100000;
constexpr int32_t kMaxLatitude = 90 * kUnitsPerDegree;
constexpr int32_t kMaxLongitude = 180 * kUnitsPerDegree;
constexpr double kEarthRadius = 6371008.8; // mean radius, metres
constexpr double kDegree = std::numbers::pi / 180.0;

uint32_t readU32(const unsigned char* p) { return qFromLittleEndian<uint32_t>(p); }
int32_t readI32(const unsigned char* p) { return qFromLittleEndian<int32_t>(p); }
uint16_t readU16(const unsigned char* p) { return qFromLittleEndian<uint16_t>(p); }

void appendU16(QByteArray& out, uint16_t v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void appendU32(QByteArray& out, uint32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void appendU64(QByteArray& out, uint64_t v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

// The offset is added before dividing so that the value is not negative and the division rounds
// down: -0.5 degrees gives (-50000 + 9000000) / 100000 = 89, while 0.5 gives 90. Dividing first
// would put both in one row. The clamp keeps the result a valid row.
int rowOf(int32_t latitude)
{
    return std::clamp((latitude + kMaxLatitude) / kUnitsPerDegree, 0, ReverseGeocoderTable::kCellRows - 1);
}

int columnOf(int32_t longitude)
{
    return std::clamp((longitude + kMaxLongitude) / kUnitsPerDegree, 0, ReverseGeocoderTable::kCellColumns - 1);
}

// Cells are numbered from the south, row by row and eastwards within a row. nearestPlace() repeats
// this formula, and stored files depend on it.
int cellOf(int32_t latitude, int32_t longitude)
{
    return rowOf(latitude) * ReverseGeocoderTable::kCellColumns + columnOf(longitude);
}

// The half-versine of the central angle between two positions (radians):
// grows with the distance, so comparing it spares the arcsine.
double haversine(double lat1, double lon1, double cosLat1, double lat2, double lon2)
{
    const double sinLat = std::sin((lat2 - lat1) / 2.0);
    const double sinLon = std::sin((lon2 - lon1) / 2.0);
    return sinLat * sinLat + cosLat1 * std::cos(lat2) * sinLon * sinLon;
}

double distanceFromHaversine(double h)
{
    // Rounding can lift h slightly above 1 for opposite points, where the arcsine would be NaN. At
    // h = 1 the result is half the circumference, about 20015 km.
    return 2.0 * kEarthRadius * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)));
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Collects the strings of a table being written, each stored once.
class StringTable {
public:
    // The leading zero byte makes offset 0 the empty string, so an absent text needs no entry and
    // validate() can recognise a place without a name.
    StringTable() { m_bytes.append('\0'); }

    uint32_t add(const QString& text)
    {
        if (text.isEmpty())
            return 0;
        const QByteArray utf8 = text.toUtf8();
        const auto it = m_offsets.constFind(utf8);
        if (it != m_offsets.constEnd())
            return *it;
        // With only the leading byte present, Oslo gets offset 1 and takes 5 bytes, so the next
        // new text gets 6. The narrowing is covered by the size limit in write(), which refuses
        // the table before any offset reaches a file.
        const auto offset = static_cast<uint32_t>(m_bytes.size());
        m_bytes.append(utf8.constData(), utf8.size()); // a NUL inside a name would cut it, never overrun
        m_bytes.append('\0');
        m_offsets.insert(utf8, offset);
        return offset;
    }

    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    QHash<QByteArray, uint32_t> m_offsets;
};

// A place while it is being sorted. The text fields are offsets into the string table and country
// is an index; cell and sortName only serve the sorting and indexing and are not written.
struct Record {
    int cell;
    int32_t latitude;
    int32_t longitude;
    uint32_t name;
    uint32_t admin1;
    uint32_t admin2;
    uint16_t country;
    QString sortName;
};

// Accepts two ASCII letters only, so that the code later takes exactly two bytes in its country
// entry. The length is tested first because at() needs a valid index.
bool isCountryCode(const QString& code)
{
    return code.size() == 2 && code.at(0).isLetter() && code.at(1).isLetter() && code.at(0).unicode() < 128
           && code.at(1).unicode() < 128;
}

} // namespace

ReverseGeocoderTable::~ReverseGeocoderTable() = default;

bool ReverseGeocoderTable::write(const QList<Place>& places, const QString& attribution, const QString& path,
                                 QString* error)
{
    StringTable strings;
    const uint32_t attributionOffset = strings.add(attribution);
    QList<QPair<QString, uint32_t>> countries; // code, name offset
    QHash<QString, uint16_t> countryIndex;
    std::vector<Record> records;
    records.reserve(places.size());
    for (const Place& p : places) {
        // One bad place refuses the whole table. Nothing has been written at this point, so an
        // existing file stays as it was.
        if (p.name.isEmpty() || !std::isfinite(p.latitude) || !std::isfinite(p.longitude)
            || std::abs(p.latitude) > 90.0 || std::abs(p.longitude) > 180.0) {
            setError(error, QStringLiteral("place without a name or with a position out of range: %1 (%2, %3)")
                                .arg(p.name).arg(p.latitude).arg(p.longitude));
            return false;
        }
        // Upper case comes before the lookup, so that no and NO share one country entry.
        const QString code = p.countryCode.toUpper();
        if (!isCountryCode(code)) {
            setError(error, QStringLiteral("bad country code \"%1\" of %2").arg(p.countryCode, p.name));
            return false;
        }
        auto it = countryIndex.constFind(code);
        if (it == countryIndex.constEnd()) {
            // The index is stored in 16 bits, and validate() accepts at most 65535 countries.
            if (countries.size() >= 0xFFFF) {
                setError(error, QStringLiteral("too many countries"));
                return false;
            }
            // The index is the list's size before the append below, so these two steps must keep
            // their order. The country's name comes from the first place with this code; later
            // spellings are ignored, and an empty name is replaced by the code.
            it = countryIndex.insert(code, static_cast<uint16_t>(countries.size()));
            countries.append({code, strings.add(p.country.isEmpty() ? code : p.country)});
        }
        Record r;
        r.latitude = static_cast<int32_t>(std::lround(p.latitude * kUnitsPerDegree));
        r.longitude = static_cast<int32_t>(std::lround(p.longitude * kUnitsPerDegree));
        // The test follows the rounding because 179.999996 also becomes 18000000 units. validate()
        // refuses that value, and the cell must be computed from the wrapped one.
        if (r.longitude >= kMaxLongitude) // 180 east is 180 west
            r.longitude = -kMaxLongitude;
        r.cell = cellOf(r.latitude, r.longitude);
        r.name = strings.add(p.name);
        r.admin1 = strings.add(p.admin1);
        r.admin2 = strings.add(p.admin2);
        r.country = *it;
        r.sortName = p.name;
        records.push_back(std::move(r));
    }
    // The cell order is needed by the index and the latitude order by the bisection in
    // nearestPlace(). Longitude and name settle the remaining order, so of two places at the same
    // position the one whose name sorts first gets the lower index and wins a lookup.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        if (a.cell != b.cell)
            return a.cell < b.cell;
        if (a.latitude != b.latitude)
            return a.latitude < b.latitude;
        if (a.longitude != b.longitude)
            return a.longitude < b.longitude;
        return a.sortName < b.sortName;
    });

    const QByteArray& stringBytes = strings.bytes();
    // Summed in 64 bits so that a large table is noticed instead of wrapping around. validate()
    // computes the same sum, and the two must change together.
    const uint64_t total = kHeaderSize + uint64_t(kCellCount + 1) * 4 + uint64_t(records.size()) * kPlaceSize
                           + uint64_t(countries.size()) * kCountrySize + uint64_t(stringBytes.size());
    if (total > uint64_t(std::numeric_limits<uint32_t>::max())) {
        setError(error, QStringLiteral("table too large"));
        return false;
    }

    QByteArray out;
    out.reserve(static_cast<qsizetype>(total));
    out.append(kMagic, sizeof kMagic);
    appendU32(out, kVersion);
    appendU32(out, kHeaderSize);
    appendU64(out, total);
    appendU32(out, static_cast<uint32_t>(records.size()));
    appendU32(out, static_cast<uint32_t>(countries.size()));
    appendU32(out, kCellRows);
    appendU32(out, kCellColumns);
    appendU32(out, static_cast<uint32_t>(stringBytes.size()));
    appendU32(out, attributionOffset);
    // The fields above take 48 bytes, so 16 zero bytes fill the header up to its fixed size.
    out.append(QByteArray(kHeaderSize - out.size(), '\0'));

    size_t next = 0;
    // Entry c is the index of the first record in cell c or later, and one extra entry holds the
    // record count. Records in cells 2, 2 and 5 give 0, 0, 0, 2, 2, 2, 3: cell 2 spans 0 to 2, and
    // cell 3 is empty because it starts and ends at 2.
    for (int cell = 0; cell <= kCellCount; ++cell) {
        while (next < records.size() && records[next].cell < cell)
            ++next;
        appendU32(out, static_cast<uint32_t>(next));
    }
    for (const Record& r : records) {
        // The cast keeps the bits of a negative coordinate, and readI32() turns them back into the
        // same number.
        appendU32(out, static_cast<uint32_t>(r.latitude));
        appendU32(out, static_cast<uint32_t>(r.longitude));
        appendU32(out, r.name);
        appendU32(out, r.admin1);
        appendU32(out, r.admin2);
        appendU16(out, r.country);
        appendU16(out, 0);
    }
    // Written in the order of the indices that the place records refer to.
    for (const auto& [code, name] : countries) {
        out.append(code.toLatin1());
        appendU16(out, 0);
        appendU32(out, name);
    }
    out.append(stringBytes);

    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves an earlier table intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool ReverseGeocoderTable::hasValidHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(kHeaderSize);
    if (header.size() != qsizetype(kHeaderSize))
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(header.constData());
    // Comparing the stored total with the real size rejects a file that was cut short, without
    // reading its contents.
    return std::memcmp(p, kMagic, sizeof kMagic) == 0 && readU32(p + 8) == kVersion
           && readU32(p + 12) == kHeaderSize && qFromLittleEndian<uint64_t>(p + 16) == uint64_t(file.size());
}

std::shared_ptr<const ReverseGeocoderTable> ReverseGeocoderTable::open(const QString& path, QString* error)
{
    std::shared_ptr<ReverseGeocoderTable> table(new ReverseGeocoderTable);
    table->m_file.setFileName(path);
    if (!table->m_file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1").arg(path));
        return nullptr;
    }
    table->m_size = table->m_file.size();
    // The header must be complete before mapping, because validate() reads its fields at once. An
    // empty file ends here too.
    if (table->m_size < qint64(kHeaderSize)) {
        setError(error, QStringLiteral("%1 is too short").arg(path));
        return nullptr;
    }
    // The mapping belongs to m_file, which therefore stays open as a member for as long as the
    // table lives.
    table->m_data = table->m_file.map(0, table->m_size);
    if (!table->m_data) {
        setError(error, QStringLiteral("cannot map %1").arg(path));
        return nullptr;
    }
    if (!table->validate(error))
        return nullptr;
    return table;
}

// The checks build on each other: the sizes must agree before the section pointers are formed, and
// the string table and country count must be known before offsets and indices are compared with
// them.
bool ReverseGeocoderTable::validate(QString* error)
{
    const unsigned char* p = m_data;
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0 || readU32(p + 8) != kVersion || readU32(p + 12) != kHeaderSize) {
        setError(error, QStringLiteral("not a place table of version %1").arg(kVersion));
        return false;
    }
    m_placeCount = readU32(p + 24);
    m_countryCount = readU32(p + 28);
    m_stringsSize = readU32(p + 40);
    m_attribution = readU32(p + 44);
    // Done in 64 bits because counts from a damaged header could wrap a smaller sum: 200 million
    // places alone need 4.8 billion bytes.
    const uint64_t total = kHeaderSize + uint64_t(kCellCount + 1) * 4 + uint64_t(m_placeCount) * kPlaceSize
                           + uint64_t(m_countryCount) * kCountrySize + uint64_t(m_stringsSize);
    if (qFromLittleEndian<uint64_t>(p + 16) != uint64_t(m_size) || total != uint64_t(m_size)
        || readU32(p + 32) != uint32_t(kCellRows) || readU32(p + 36) != uint32_t(kCellColumns)
        || m_placeCount > uint32_t(std::numeric_limits<int>::max()) || m_countryCount > 0xFFFF) {
        setError(error, QStringLiteral("the sizes in the header do not match the file"));
        return false;
    }
    m_cells = p + kHeaderSize;
    m_places = m_cells + (kCellCount + 1) * 4;
    m_countries = m_places + uint64_t(m_placeCount) * kPlaceSize;
    m_strings = reinterpret_cast<const char*>(m_countries + uint64_t(m_countryCount) * kCountrySize);
    // The final zero byte ends a string started at any offset inside the table. The size is tested
    // first, since an empty table has no first or last byte to look at.
    if (m_stringsSize == 0 || m_strings[0] != '\0' || m_strings[m_stringsSize - 1] != '\0'
        || m_attribution >= m_stringsSize) {
        setError(error, QStringLiteral("damaged string table"));
        return false;
    }
    for (uint32_t i = 0; i < m_countryCount; ++i) {
        const unsigned char* c = m_countries + i * kCountrySize;
        if (readU32(c + 4) >= m_stringsSize) {
            setError(error, QStringLiteral("damaged country %1").arg(i));
            return false;
        }
    }
    // Together with the ordering test below, these two ends make the cells cover every place
    // exactly once, so the loop checks every record.
    if (cellStart(0) != 0 || cellStart(kCellCount) != m_placeCount) {
        setError(error, QStringLiteral("damaged cell index"));
        return false;
    }
    // Every place must lie in the cell that lists it, or a lookup would miss it.
    for (int cell = 0; cell < kCellCount; ++cell) {
        const uint32_t begin = cellStart(cell);
        const uint32_t end = cellStart(cell + 1);
        // Must precede the reading of records. With 10 places and entries 0, 900, 10, the first
        // cell is refused before a record past the end is touched.
        if (end < begin || end > m_placeCount) {
            setError(error, QStringLiteral("damaged cell index at %1").arg(cell));
            return false;
        }
        for (uint32_t i = begin; i < end; ++i) {
            const unsigned char* r = placeRecord(static_cast<int>(i));
            const int32_t latitude = readI32(r);
            const int32_t longitude = readI32(r + 4);
            // The range is tested before cellOf(), whose clamp would hide a wild coordinate.
            // Longitude 180 itself is refused because the writer stores it as -180.
            if (latitude < -kMaxLatitude || latitude > kMaxLatitude || longitude < -kMaxLongitude
                || longitude >= kMaxLongitude || cellOf(latitude, longitude) != cell || readU32(r + 8) == 0
                || readU32(r + 8) >= m_stringsSize || readU32(r + 12) >= m_stringsSize
                || readU32(r + 16) >= m_stringsSize || readU16(r + 20) >= m_countryCount) {
                setError(error, QStringLiteral("damaged place %1").arg(i));
                return false;
            }
        }
    }
    return true;
}

qint64 ReverseGeocoderTable::fileSize() const
{
    return m_size;
}

// Takes 0 to kCellCount inclusive, since a cell's end is the start of the next one.
uint32_t ReverseGeocoderTable::cellStart(int cell) const
{
    return readU32(m_cells + cell * 4);
}

const unsigned char* ReverseGeocoderTable::placeRecord(int index) const
{
    // Widened before multiplying, so that the byte offset of a high index does not overflow.
    return m_places + size_t(index) * kPlaceSize;
}

QString ReverseGeocoderTable::string(uint32_t offset) const
{
    // validate() made sure that the offset lies inside the table and that
    // the table ends with a zero byte.
    return QString::fromUtf8(m_strings + offset);
}

QString ReverseGeocoderTable::attribution() const
{
    return string(m_attribution);
}

// Texts are copied out of the mapping, so the result may outlive the table. An index out of range
// gives a default Place.
ReverseGeocoderTable::Place ReverseGeocoderTable::place(int index) const
{
    Place place;
    if (index < 0 || index >= count())
        return place;
    const unsigned char* r = placeRecord(index);
    place.latitude = readI32(r) / double(kUnitsPerDegree);
    place.longitude = readI32(r + 4) / double(kUnitsPerDegree);
    place.name = string(readU32(r + 8));
    place.admin1 = string(readU32(r + 12));
    place.admin2 = string(readU32(r + 16));
    const unsigned char* c = m_countries + readU16(r + 20) * kCountrySize;
    place.countryCode = QString::fromLatin1(reinterpret_cast<const char*>(c), 2);
    place.country = string(readU32(c + 4));
    return place;
}

// Returns the index of the nearest place at most radius metres away, or -1, in which case distance
// is left untouched. It searches the position's own cell and then the other cells the circle can
// reach, with bounds that tighten at each better hit.
int ReverseGeocoderTable::nearestPlace(double latitude, double longitude, double radius, double* distance) const
{
    // The negated comparison refuses a NaN radius as well as a negative one.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90.0
        || std::abs(longitude) > 180.0 || !(radius >= 0.0))
        return -1;
    const double latitudeUnits = latitude * kUnitsPerDegree;
    const double longitudeUnits = longitude * kUnitsPerDegree;
    const double lat1 = latitude * kDegree;
    const double lon1 = longitude * kDegree;
    const double cosLat1 = std::cos(lat1);

    // The search area: a band of latitude and, unless the circle holds a
    // pole, of longitude around the position, both in table units. It
    // shrinks to the nearest place found so far.
    double latitudeSlack = 0.0;
    double longitudeSlack = 0.0;
    // Gives the largest latitude and longitude differences a place within the angle can have, plus
    // one unit for rounding. For 50 km at latitude 60 that is about 0.45 degrees of latitude and
    // 0.90 of longitude, as meridians are closer there. A circle that reaches a pole touches every
    // longitude, so its longitude bound stays infinite.
    const auto boundsFor = [&](double angle) {
        const double degrees = angle / kDegree;
        latitudeSlack = degrees * kUnitsPerDegree + 1.0;
        longitudeSlack = std::numeric_limits<double>::infinity();
        if (std::abs(latitude) + degrees < 90.0) {
            const double ratio = std::sin(angle) / cosLat1;
            if (ratio < 1.0)
                longitudeSlack = std::asin(ratio) / kDegree * kUnitsPerDegree + 1.0;
        }
    };
    // Capped at half a turn, which already covers the whole Earth; beyond it the sine below would
    // fall again and shrink the limit.
    const double angle = std::min(radius / kEarthRadius, std::numbers::pi); // radians
    const double limit = std::sin(angle / 2.0) * std::sin(angle / 2.0);
    boundsFor(angle);

    int best = -1;
    double bestH = limit;
    const auto consider = [&](uint32_t i, int32_t lat) {
        const int32_t lon = readI32(placeRecord(static_cast<int>(i)) + 4);
        double spread = std::abs(lon - longitudeUnits);
        // The short way round crosses the 180 degree line: 179.9 and -179.8 differ by 359.7
        // degrees, which becomes 0.3.
        if (spread > kMaxLongitude)
            spread = 2.0 * kMaxLongitude - spread;
        if (spread > longitudeSlack)
            return;
        const double h = haversine(lat1, lon1, cosLat1, lat / double(kUnitsPerDegree) * kDegree,
                                   lon / double(kUnitsPerDegree) * kDegree);
        // A place exactly at the limit counts as found. Equal distances go to the lower index, so
        // that the order in which cells are visited does not decide.
        if (h <= limit && (best < 0 || h < bestH || (h == bestH && int(i) < best))) {
            if (best < 0 || h < bestH)
                boundsFor(2.0 * std::asin(std::sqrt(h)));
            best = static_cast<int>(i);
            bestH = h;
        }
    };
    // A cell's places are sorted by latitude: walk outwards from the
    // position's latitude, nearest latitudes first, until both directions
    // leave the band.
    const auto searchCell = [&](int cell) {
        const uint32_t begin = cellStart(cell);
        const uint32_t end = cellStart(cell + 1);
        uint32_t low = begin;
        uint32_t high = end;
        // Bisects for the first place whose latitude is not below the position's. With latitudes
        // 10, 20 and 30 and a position at 20.5, it stops at the 30.
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            if (readI32(placeRecord(int(middle))) < latitudeUnits)
                low = middle + 1;
            else
                high = middle;
        }
        uint32_t up = low;   // next place at or north of the position
        uint32_t down = low; // one past the next place south of it
        while (up < end || down > begin) {
            // A direction that has run out counts as infinitely far, so the other one is taken.
            // The loop condition ensures that at least one is left.
            const double north = up < end ? readI32(placeRecord(int(up))) - latitudeUnits : INFINITY;
            const double south = down > begin ? latitudeUnits - readI32(placeRecord(int(down - 1))) : INFINITY;
            // Later places in both directions are only further off in latitude, so the cell is
            // finished. Tested at every step because consider() may have narrowed the band.
            if (std::min(north, south) > latitudeSlack)
                break;
            if (north <= south) {
                consider(up, readI32(placeRecord(int(up))));
                ++up;
            } else {
                --down;
                consider(down, readI32(placeRecord(int(down))));
            }
        }
    };

    // The position's own cell first, so that the bounds shrink early.
    const int ownCell = cellOf(static_cast<int32_t>(std::lround(latitudeUnits)),
                               static_cast<int32_t>(std::lround(longitudeUnits)) >= kMaxLongitude
                                   ? -kMaxLongitude
                                   : static_cast<int32_t>(std::lround(longitudeUnits)));
    searchCell(ownCell);

    // The rows come from the full radius, not the narrowed band. A row that is now too far costs
    // little, since searchCell() stops there after the bisection.
    const double degrees = angle / kDegree;
    const int rowFirst = rowOf(static_cast<int32_t>(std::floor(std::max(-90.0, latitude - degrees) * kUnitsPerDegree)));
    const int rowLast = rowOf(static_cast<int32_t>(std::floor(std::min(90.0, latitude + degrees) * kUnitsPerDegree)));
    int columnFirst = 0;
    int columnCount = kCellColumns;
    if (std::isfinite(longitudeSlack)) {
        const double spread = longitudeSlack / kUnitsPerDegree;
        // Columns are not wrapped yet: longitude -179.9 with a spread of 0.45 gives first -1 and
        // last 0, two columns on either side of the 180 degree line.
        const int first = static_cast<int>(std::floor(longitude - spread + 180.0));
        const int last = static_cast<int>(std::floor(longitude + spread + 180.0));
        // A span as wide as the whole row keeps the full loop, so that no column is visited twice.
        if (last - first + 1 < kCellColumns) {
            columnFirst = first;
            columnCount = last - first + 1;
        }
    }
    for (int row = rowFirst; row <= rowLast; ++row) {
        for (int k = 0; k < columnCount; ++k) {
            // The remainder of a negative number is negative in C++, so the column count is added
            // and the remainder taken again: -1 becomes the last column.
            const int column = ((columnFirst + k) % kCellColumns + kCellColumns) % kCellColumns;
            const int cell = row * kCellColumns + column;
            if (cell != ownCell)
                searchCell(cell);
        }
    }
    if (best >= 0 && distance)
        *distance = distanceFromHaversine(bestH);
    return best;
}

// Uses the same formula and Earth radius as nearestPlace(), so its results are comparable with the
// distances reported there.
double ReverseGeocoderTable::distanceBetween(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double lat1 = latitude1 * kDegree;
    return distanceFromHaversine(
        haversine(lat1, longitude1 * kDegree, std::cos(lat1), latitude2 * kDegree, longitude2 * kDegree));
}

} // namespace platform
