/*
 * Collects directories of tagged values and turns them into a little-endian TIFF. The setters
 * encode a value at once and store it under its directory's index, but offsets are unknown until
 * the file is complete, so blobs and links to directories are just noted. bytes() then works in
 * two steps: it computes where each directory and each long value will lie, and writes everything
 * in that same order. The object isn't changed by this, so more can be added and bytes() called
 * again.
 */
#include "support/TestTiff.h"

#include <QtEndian>

namespace larkspin::test {

namespace {

void append16(QByteArray* out, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    out->append(reinterpret_cast<const char*>(&le), 2);
}

void append32(QByteArray* out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out->append(reinterpret_cast<const char*>(&le), 4);
}

QByteArray le32(quint32 value)
{
    QByteArray out;
    append32(&out, value);
    return out;
}

} // namespace

int TestTiff::addIfd()
{
    m_ifds.append(Ifd());
    return int(m_ifds.size() - 1);
}

void TestTiff::set(int ifd, quint16 tag, Entry entry)
{
    // `ifd` must be an index that addIfd() returned. Setting a tag again replaces its entry, and
    // the map keeps tags ascending, as TIFF demands.
    m_ifds[ifd].entries[tag] = std::move(entry);
}

void TestTiff::setAscii(int ifd, quint16 tag, const QByteArray& text)
{
    QByteArray value = text;
    // The ending null is part of the count: "Maker" is stored with count 6.
    value.append('\0');
    set(ifd, tag, Entry{kAscii, quint32(value.size()), value});
}

void TestTiff::setShorts(int ifd, quint16 tag, const QList<quint16>& values)
{
    QByteArray value;
    for (quint16 v : values)
        append16(&value, v);
    set(ifd, tag, Entry{kShort, quint32(values.size()), value});
}

void TestTiff::setLongs(int ifd, quint16 tag, const QList<quint32>& values)
{
    QByteArray value;
    for (quint32 v : values)
        append32(&value, v);
    set(ifd, tag, Entry{kLong, quint32(values.size()), value});
}

void TestTiff::setBytes(int ifd, quint16 tag, const QByteArray& values)
{
    set(ifd, tag, Entry{kByte, quint32(values.size()), values});
}

void TestTiff::setRational(int ifd, quint16 tag, quint32 numerator, quint32 denominator)
{
    set(ifd, tag, Entry{kRational, 1, le32(numerator) + le32(denominator)});
}

void TestTiff::setData(int ifd, quint16 offsetTag, quint16 lengthTag, const QByteArray& data)
{
    // Type and count describe the single offset that the entry will hold, while `value` carries
    // the blob itself until bytes() places it.
    Entry entry{kLong, 1, data};
    entry.kind = Kind::Data;
    entry.lengthTag = lengthTag;
    set(ifd, offsetTag, entry);
    if (lengthTag != 0)
        setLongs(ifd, lengthTag, {quint32(data.size())});
}

void TestTiff::setPointer(int ifd, quint16 tag, int child)
{
    // Only the index is noted, so `child` need not exist until bytes() looks up its offset.
    Entry entry{kLong, 1, {}};
    entry.kind = Kind::Pointer;
    entry.child = child;
    set(ifd, tag, entry);
}

void TestTiff::chain(int ifd, int next)
{
    m_ifds[ifd].next = next;
}

QByteArray TestTiff::bytes() const
{
    // Directories first, one after the other, then the values too long for
    // their entry, then the data blobs, each on an even offset.
    QList<quint32> ifdOffsets;
    // The header takes 8 bytes, and a directory takes 2 for its count, 12 per entry and 4 for the
    // next offset. Directories of 3 and 2 entries thus start at 8 and 50, and the area after them
    // at 80.
    quint32 offset = 8;
    for (const Ifd& ifd : m_ifds) {
        ifdOffsets.append(offset);
        offset += 2 + 12 * quint32(ifd.entries.size()) + 4;
    }
    std::map<std::pair<int, quint16>, quint32> placed;
    QByteArray area;
    const quint32 areaStart = offset;
    // Pass 0 places long values and pass 1 the blobs, which go out of line even when they would
    // fit in four bytes.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < m_ifds.size(); ++i)
            for (const auto& [tag, entry] : m_ifds.at(i).entries) {
                const bool outOfLine = pass == 0 ? entry.kind == Kind::Value && entry.value.size() > 4
                                                 : entry.kind == Kind::Data;
                if (!outOfLine)
                    continue;
                // Header and directories add up to an even size, so padding the area to an even
                // length also makes the file offset even.
                if (area.size() % 2)
                    area.append('\0');
                placed[{i, tag}] = areaStart + quint32(area.size());
                area.append(entry.value);
            }

    QByteArray out("II*\0", 4);
    append32(&out, m_ifds.isEmpty() ? 0 : 8);
    for (int i = 0; i < m_ifds.size(); ++i) {
        const Ifd& ifd = m_ifds.at(i);
        append16(&out, quint16(ifd.entries.size()));
        for (const auto& [tag, entry] : ifd.entries) {
            append16(&out, tag);
            append16(&out, entry.type);
            append32(&out, entry.count);
            QByteArray field;
            switch (entry.kind) {
            case Kind::Pointer: field = le32(ifdOffsets.at(entry.child)); break;
            case Kind::Data: field = le32(placed.at({i, tag})); break;
            case Kind::Value:
                // This limit must match the one in pass 0, or placed.at() would find no offset for
                // the value.
                field = entry.value.size() > 4 ? le32(placed.at({i, tag})) : entry.value;
                break;
            }
            // Short values sit at the start of the field with zeros after them: a single short of
            // 16 becomes 10 00 00 00.
            field.resize(4, '\0');
            out.append(field);
        }
        // An offset of 0 ends the chain.
        append32(&out, ifd.next >= 0 ? ifdOffsets.at(ifd.next) : 0);
    }
    // The output has now reached areaStart, the base of the offsets already written, so nothing
    // may be added before this.
    out.append(area);
    return out;
}

} // namespace larkspin::test
