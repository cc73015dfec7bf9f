/*
 * Writes a QVariant tree as a binary property list and reads one back. The encoder walks the tree
 * depth first, appending values to a flat object list in which containers refer to their children
 * by index, and then lays out header, objects, offset table and trailer. The decoder starts from
 * the trailer, finds the root through the offset table and follows references recursively,
 * checking positions against the object area before it reads. Both directions give up as a whole
 * on the first value they cannot handle: encoding then gives an empty byte array and decoding an
 * invalid QVariant.
 */
#include "platform/BinaryPropertyList.h"

#include "platform/Null.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace platform {

namespace {

constexpr char kMagic[8] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
constexpr quint64 kHeaderSize = sizeof kMagic;
constexpr quint64 kTrailerSize = 32;
// Dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateMs = 978307200000LL;
// About 300,000 years either side: far beyond any real date, and small
// enough that the conversion to milliseconds cannot overflow.
constexpr double kMaxDateSeconds = 1e13;

// The high half of a marker byte names the kind. The low half holds a size exponent for integers
// and reals and a count for data, texts and containers; null, the booleans and dates are matched
// as whole bytes.
enum Marker : unsigned char {
    kNull = 0x00,
    kFalse = 0x08,
    kTrue = 0x09,
    kInt = 0x10,
    kReal = 0x20,
    kDate = 0x33,
    kData = 0x40,
    kAscii = 0x50,
    kUtf16 = 0x60,
    kArray = 0xA0,
    kDict = 0xD0,
};

// The smallest width the format allows for the value: 255 takes 1 byte, 256 takes 2, 65536 takes
// 4.
int bytesFor(quint64 value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFULL)
        return 4;
    return 8;
}

void appendBigEndian(QByteArray& out, quint64 value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

// ---- writing ----

void appendInteger(QByteArray& out, qint64 value)
{
    // Widths of 1, 2 and 4 bytes are read as unsigned, so a negative number needs the full 8
    // bytes: -1 is 0x13 and eight bytes of 0xFF, while 200 fits in 0x10 0xC8.
    if (value < 0) {
        out.append(static_cast<char>(kInt | 3));
        appendBigEndian(out, static_cast<quint64>(value), 8);
        return;
    }
    const int size = bytesFor(static_cast<quint64>(value));
    out.append(static_cast<char>(kInt | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
    appendBigEndian(out, static_cast<quint64>(value), size);
}

void appendUnsigned(QByteArray& out, quint64 value)
{
    // Eight bytes are read as signed, so values from 2^63 up need the 16-byte form to stay
    // positive.
    if (value <= quint64(std::numeric_limits<qint64>::max())) {
        appendInteger(out, static_cast<qint64>(value));
        return;
    }
    out.append(static_cast<char>(kInt | 4)); // 128 bits, the high half zero
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, value, 8);
}

void appendMarker(QByteArray& out, unsigned char type, quint64 count)
{
    // A low half of 15 says that the count follows as an integer object. An array of 300 starts
    // 0xAF 0x11 0x01 0x2C; one of 14 is just 0xAE.
    if (count < 15) {
        out.append(static_cast<char>(type | count));
    } else {
        out.append(static_cast<char>(type | 0x0F));
        appendUnsigned(out, count);
    }
}

void appendDouble(QByteArray& out, double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    appendBigEndian(out, bits, 8);
}

class Encoder {
public:
    // Containers take their index before their children, so the root lands at 0 in a fresh
    // encoder, as the trailer written by serialise expects. A failed call leaves partial objects
    // behind.
    bool encode(const QVariant& root) { return add(root, 0) == 0; }

    QByteArray serialise() const
    {
        // The object count is above the highest index, so this width holds every reference.
        const int refSize = bytesFor(m_objects.size());
        QByteArray out(kMagic, sizeof kMagic);
        std::vector<quint64> offsets;
        offsets.reserve(m_objects.size());
        for (const Object& object : m_objects) {
            offsets.push_back(static_cast<quint64>(out.size()));
            out.append(object.body);
            for (int ref : object.refs)
                appendBigEndian(out, static_cast<quint64>(ref), refSize);
        }
        const auto tableOffset = static_cast<quint64>(out.size());
        // Offsets grow with each object, so the last one is the largest and sets the width for the
        // table.
        const int offsetSize = bytesFor(offsets.empty() ? 0 : offsets.back());
        for (quint64 offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        // The trailer is 32 bytes: these 6, two width bytes and three 8-byte numbers. The decoder
        // finds the fields by their place, so their order is fixed.
        out.append(QByteArray(6, '\0')); // unused, then the sort version
        out.append(static_cast<char>(offsetSize));
        out.append(static_cast<char>(refSize));
        appendBigEndian(out, m_objects.size(), 8);
        appendBigEndian(out, 0, 8); // the root is the first object
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    struct Object {
        QByteArray body;       // marker and contents; containers: marker only
        std::vector<int> refs; // containers: element (keys, then values) references
    };

    int newObject()
    {
        m_objects.emplace_back();
        return static_cast<int>(m_objects.size()) - 1;
    }

    // Equal texts, keys or values, share one object. The count is in UTF-16 units, so a character
    // outside the basic plane counts as two.
    int addString(const QString& text)
    {
        const auto it = m_strings.constFind(text);
        if (it != m_strings.constEnd())
            return *it;
        const int index = newObject();
        QByteArray& body = m_objects[index].body;
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            appendMarker(body, kAscii, static_cast<quint64>(text.size()));
            body.append(text.toLatin1());
        } else {
            appendMarker(body, kUtf16, static_cast<quint64>(text.size()));
            for (QChar c : text)
                appendBigEndian(body, c.unicode(), 2);
        }
        m_strings.insert(text, index);
        return index;
    }

    // Lays out references as keys first, then values in the same order. For {a: 1, b: 2} the
    // objects are 0 the dictionary, 1 a, 2 the number 1, 3 b and 4 the number 2, and the
    // references read 1, 3, 2, 4.
    template<typename Map>
    int addDictionary(const Map& map, int depth)
    {
        const int index = newObject();
        appendMarker(m_objects[index].body, kDict, static_cast<quint64>(map.size()));
        std::vector<int> keys;
        std::vector<int> values;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            keys.push_back(addString(it.key()));
            const int value = add(it.value(), depth + 1);
            if (value < 0)
                return -1;
            values.push_back(value);
        }
        keys.insert(keys.end(), values.begin(), values.end());
        // The entry is looked up again by index because adding children may have moved m_objects
        // in memory; a reference kept from before the loop could dangle.
        m_objects[index].refs = std::move(keys);
        return index;
    }

    int addArray(const QVariantList& list, int depth)
    {
        const int index = newObject();
        appendMarker(m_objects[index].body, kArray, static_cast<quint64>(list.size()));
        std::vector<int> refs;
        for (const QVariant& element : list) {
            const int ref = add(element, depth + 1);
            if (ref < 0)
                return -1;
            refs.push_back(ref);
        }
        m_objects[index].refs = std::move(refs);
        return index;
    }

    int addScalar(const QByteArray& body)
    {
        const int index = newObject();
        m_objects[index].body = body;
        return index;
    }

    // The index of the object written for `value`, or -1 when it cannot be.
    int add(const QVariant& value, int depth)
    {
        // The root has depth 0. The limit bounds the recursion, and an invalid QVariant has no
        // form here, unlike an explicit null.
        if (depth > BinaryPropertyList::kMaxDepth || !value.isValid())
            return -1;
        QByteArray body;
        switch (value.metaType().id()) {
        case QMetaType::Nullptr:
            return addScalar(QByteArray(1, char(kNull)));
        case QMetaType::Bool:
            return addScalar(QByteArray(1, char(value.toBool() ? kTrue : kFalse)));
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
            appendInteger(body, value.toLongLong());
            return addScalar(body);
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            appendUnsigned(body, value.toULongLong());
            return addScalar(body);
        case QMetaType::Float:
        case QMetaType::Double:
            body.append(static_cast<char>(kReal | 3));
            appendDouble(body, value.toDouble());
            return addScalar(body);
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (!date.isValid())
                return -1;
            body.append(static_cast<char>(kDate));
            // Seconds with a fraction: 1500 ms after the reference date is stored as 1.5.
            appendDouble(body, double(date.toMSecsSinceEpoch() - kReferenceDateMs) / 1000.0);
            return addScalar(body);
        }
        case QMetaType::QByteArray: {
            const QByteArray data = value.toByteArray();
            appendMarker(body, kData, static_cast<quint64>(data.size()));
            body.append(data);
            return addScalar(body);
        }
        case QMetaType::QString:
            return addString(value.toString());
        case QMetaType::QStringList:
        case QMetaType::QVariantList:
            return addArray(value.toList(), depth);
        case QMetaType::QVariantMap:
            return addDictionary(value.toMap(), depth);
        case QMetaType::QVariantHash:
            return addDictionary(value.toHash(), depth);
        default:
            return -1;
        }
    }

    std::vector<Object> m_objects;
    QHash<QString, int> m_strings;
};

// ---- reading ----

class Decoder {
public:
    // Keeps a bare pointer into data, so the byte array must outlive the decoder.
    explicit Decoder(const QByteArray& data)
        : m_data(reinterpret_cast<const unsigned char*>(data.constData())), m_size(static_cast<quint64>(data.size()))
    {
    }

    QVariant decode()
    {
        if (m_size < kHeaderSize + kTrailerSize || std::memcmp(m_data, kMagic, sizeof kMagic) != 0)
            return {};
        // Bytes 0 to 5 of the trailer are ignored; then come the two widths at 6 and 7, the object
        // count at 8, the root index at 16 and the table offset at 24.
        const unsigned char* trailer = m_data + m_size - kTrailerSize;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        const quint64 count = qFromBigEndian<quint64>(trailer + 8);
        const quint64 top = qFromBigEndian<quint64>(trailer + 16);
        m_tableOffset = qFromBigEndian<quint64>(trailer + 24);
        // Ruling out a width of 0 also keeps the later divisions by m_offsetSize and m_refSize
        // defined.
        if (!isIntegerSize(m_offsetSize) || !isIntegerSize(m_refSize) || count == 0 || top >= count)
            return {};
        // The objects lie between the header and the offset table, which
        // ends where the trailer begins.
        const quint64 tableEnd = m_size - kTrailerSize;
        // Dividing the space left instead of multiplying count avoids an overflow. Afterwards, an
        // index below count has its table entry inside the data, and the size of m_visiting is
        // bounded by the input.
        if (m_tableOffset < kHeaderSize || m_tableOffset > tableEnd
            || count > (tableEnd - m_tableOffset) / m_offsetSize)
            return {};
        m_count = count;
        m_visiting.assign(count, false);
        QVariant root;
        if (!read(top, 0, &root))
            return {};
        return root;
    }

private:
    static bool isIntegerSize(unsigned size) { return size == 1 || size == 2 || size == 4 || size == 8; }

    quint64 readBigEndian(quint64 position, unsigned size) const
    {
        quint64 value = 0;
        for (unsigned i = 0; i < size; ++i)
            value = (value << 8) | m_data[position + i];
        return value;
    }

    // Whether `length` bytes from `position` lie inside the object area.
    bool fits(quint64 position, quint64 length) const
    {
        // The position test must come first, since the subtraction would wrap for a position past
        // the table; position + length could overflow and is not formed.
        return position <= m_tableOffset && length <= m_tableOffset - position;
    }

    bool objectOffset(quint64 index, quint64* offset) const
    {
        *offset = readBigEndian(m_tableOffset + index * m_offsetSize, m_offsetSize);
        // The strict upper bound leaves at least the marker byte readable. The index must already
        // be below m_count, as decode and readReferences ensure.
        return *offset >= kHeaderSize && *offset < m_tableOffset;
    }

    // Reads the element count of the object whose marker is at `position`;
    // `position` moves past the marker and the count.
    bool readCount(quint64* position, quint64* count) const
    {
        const unsigned nibble = m_data[*position] & 0x0F;
        ++*position;
        if (nibble != 0x0F) {
            *count = nibble;
            return true;
        }
        if (!fits(*position, 1))
            return false;
        // The bytes 0x11 0x01 0x2C give size 2 and count 300, and move position on by 3 from here.
        const unsigned char marker = m_data[*position];
        const unsigned size = 1u << (marker & 0x0F);
        if ((marker & 0xF0) != kInt || size > 8 || !fits(*position + 1, size))
            return false;
        *count = readBigEndian(*position + 1, size);
        if (size == 8 && *count > quint64(std::numeric_limits<qint64>::max()))
            return false; // an 8-byte integer is signed: a negative count
        *position += 1 + size;
        return true;
    }

    bool readInteger(quint64 position, unsigned nibble, QVariant* out) const
    {
        if (nibble > 4)
            return false;
        const unsigned size = 1u << nibble;
        if (!fits(position, size))
            return false;
        // Short widths are unsigned, so 0xC8 gives 200; the cast at 8 bytes restores the sign.
        if (size < 8) {
            *out = static_cast<qlonglong>(readBigEndian(position, size));
        } else if (size == 8) {
            *out = static_cast<qlonglong>(readBigEndian(position, 8));
        } else {
            // The 16-byte form is taken when the value fits 64 bits: a high half of 0 gives a
            // non-negative number, unsigned from 2^63 up, and a high half of all ones gives a
            // negative one if the low half has its top bit set too.
            const quint64 high = readBigEndian(position, 8);
            const quint64 low = readBigEndian(position + 8, 8);
            const bool negative = (low >> 63) != 0;
            if (high == 0 && !negative)
                *out = static_cast<qlonglong>(low);
            else if (high == 0)
                *out = static_cast<qulonglong>(low);
            else if (high == ~quint64(0) && negative)
                *out = static_cast<qlonglong>(low);
            else
                return false; // beyond 64 bits
        }
        return true;
    }

    bool readDouble(quint64 position, double* value) const
    {
        if (!fits(position, 8))
            return false;
        const quint64 bits = readBigEndian(position, 8);
        std::memcpy(value, &bits, sizeof *value);
        return true;
    }

    bool readReferences(quint64 position, quint64 count, std::vector<quint64>* refs) const
    {
        // The count is measured against the bytes present before resize, so a huge count is
        // refused without allocating for it.
        if (!fits(position, 0) || count > (m_tableOffset - position) / m_refSize)
            return false;
        refs->resize(count);
        for (quint64 i = 0; i < count; ++i) {
            (*refs)[i] = readBigEndian(position + i * m_refSize, m_refSize);
            if ((*refs)[i] >= m_count)
                return false;
        }
        return true;
    }

    bool read(quint64 index, int depth, QVariant* out)
    {
        // m_decoded counts reads, not distinct objects. Shared objects are read again for each
        // reference: ten arrays, each holding the next one twice, end in 1024 reads of the
        // innermost element.
        if (depth > BinaryPropertyList::kMaxDepth || ++m_decoded > BinaryPropertyList::kMaxDecodedObjects)
            return false;
        quint64 position = 0;
        if (!objectOffset(index, &position))
            return false;
        const unsigned char marker = m_data[position];
        const unsigned nibble = marker & 0x0F;
        switch (marker & 0xF0) {
        case 0x00:
            if (marker == kNull)
                *out = platform::null();
            else if (marker == kFalse || marker == kTrue)
                *out = marker == kTrue;
            else
                return false;
            return true;
        case kInt:
            return readInteger(position + 1, nibble, out);
        case kReal: {
            if (nibble == 2) {
                if (!fits(position + 1, 4))
                    return false;
                const auto bits = static_cast<quint32>(readBigEndian(position + 1, 4));
                float value = 0;
                std::memcpy(&value, &bits, sizeof value);
                *out = static_cast<double>(value);
                return true;
            }
            double value = 0;
            if (nibble != 3 || !readDouble(position + 1, &value))
                return false;
            *out = value;
            return true;
        }
        case 0x30: {
            double seconds = 0;
            // NaN fails no magnitude comparison, so isfinite must turn it away before llround.
            if (marker != kDate || !readDouble(position + 1, &seconds) || !std::isfinite(seconds)
                || std::abs(seconds) > kMaxDateSeconds)
                return false;
            *out = QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kReferenceDateMs, Qt::UTC);
            return true;
        }
        case kData:
        case kAscii:
        case kUtf16:
            return readBytes(marker & 0xF0, position, out);
        case kArray:
        case kDict:
            return readContainer(index, marker & 0xF0, position, depth, out);
        default:
            return false; // fill bytes, identifiers, sets and unknown markers
        }
    }

    bool readBytes(unsigned type, quint64 position, QVariant* out) const
    {
        quint64 count = 0;
        if (!readCount(&position, &count))
            return false;
        const quint64 unit = type == kUtf16 ? 2 : 1;
        // Measured in units, so twice the count is never formed; the qsizetype bound keeps the
        // casts below positive.
        if (!fits(position, 0) || count > (m_tableOffset - position) / unit
            || count > quint64(std::numeric_limits<qsizetype>::max() / 2))
            return false;
        const char* bytes = reinterpret_cast<const char*>(m_data + position);
        if (type == kData) {
            *out = QByteArray(bytes, static_cast<qsizetype>(count));
        } else if (type == kAscii) {
            // A byte above 0x7F fails the object, where fromLatin1 would accept it.
            for (quint64 i = 0; i < count; ++i)
                if (m_data[position + i] >= 0x80)
                    return false;
            *out = QString::fromLatin1(bytes, static_cast<qsizetype>(count));
        } else {
            QString text(static_cast<qsizetype>(count), Qt::Uninitialized);
            for (quint64 i = 0; i < count; ++i)
                text[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(readBigEndian(position + 2 * i, 2)));
            *out = text;
        }
        return true;
    }

    bool readContainer(quint64 index, unsigned type, quint64 position, int depth, QVariant* out)
    {
        quint64 count = 0;
        if (!readCount(&position, &count))
            return false;
        const bool isDict = type == kDict;
        if (isDict && count > std::numeric_limits<quint64>::max() / 2)
            return false;
        std::vector<quint64> refs;
        if (!readReferences(position, isDict ? 2 * count : count, &refs))
            return false;
        // Marks the containers on the current path. An array that holds itself is met again while
        // still marked and refused; a container shared by two siblings is unmarked in between and
        // read twice.
        if (m_visiting[index])
            return false; // the container holds itself
        m_visiting[index] = true;
        bool ok = true;
        if (isDict) {
            QVariantMap map;
            for (quint64 i = 0; ok && i < count; ++i) {
                QVariant key;
                QVariant value;
                // The value of key i sits count places further on. A repeated key keeps the last
                // value read.
                ok = read(refs[i], depth + 1, &key) && key.metaType().id() == QMetaType::QString
                     && read(refs[count + i], depth + 1, &value);
                if (ok)
                    map.insert(key.toString(), value);
            }
            *out = map;
        } else {
            QVariantList list;
            list.reserve(static_cast<qsizetype>(count));
            for (quint64 i = 0; ok && i < count; ++i) {
                QVariant element;
                ok = read(refs[i], depth + 1, &element);
                list.append(element);
            }
            *out = list;
        }
        m_visiting[index] = false;
        // A partial container may be left in out; the false result makes decode drop it.
        return ok;
    }

    const unsigned char* m_data;
    quint64 m_size;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    quint64 m_tableOffset = 0;
    quint64 m_count = 0;
    qsizetype m_decoded = 0;
    std::vector<bool> m_visiting;
};

} // namespace

QByteArray BinaryPropertyList::encode(const QVariant& root)
{
    Encoder encoder;
    if (!encoder.encode(root))
        return {};
    return encoder.serialise();
}

QVariant BinaryPropertyList::decode(const QByteArray& data)
{
    // The temporary decoder lives only for this call, so its pointer into data stays valid.
    return Decoder(data).decode();
}

} // namespace platform
