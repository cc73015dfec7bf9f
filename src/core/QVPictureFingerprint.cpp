#include "core/QVPictureFingerprint.h"

#include "core/QVFileIdentity.h"
#include "platform/FileDescriptor.h"
#include "platform/RegularFile.h"

#include <QtEndian>

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <fcntl.h>

namespace {

using platform::RegularFile;

// A part of the image data: `length` bytes at `offset` in the file, or,
// for the parts that are hashed, in the region.
struct Span {
    qint64 offset = 0;
    qint64 length = 0;
};
using Region = std::vector<Span>;

// Adds a part to the region, joined to the one before when it follows it in
// the file (strips written one after the other), so that it is read at once.
void append(Region& region, Span span)
{
    if (span.length == 0)
        return;
    if (!region.empty() && region.back().offset + region.back().length == span.offset)
        region.back().length += span.length;
    else
        region.push_back(span);
}

// The file read: every read lies within its first `size` bytes.
struct Source {
    int fd = -1;
    qint64 size = 0;

    bool holds(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
    }
    bool read(qint64 offset, qint64 length, void* into) const
    {
        return holds(offset, length) && RegularFile::readAt(fd, static_cast<char*>(into), offset, length);
    }
};

// A JPEG marker that stands alone, without a length: TEM, RST0 to RST7, SOI.
bool isStandalone(uchar marker)
{
    return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8);
}

// From the first start-of-scan marker to the end of the file: the segments
// before it are walked by their lengths.
std::optional<Region> jpegRegion(const Source& file)
{
    qint64 at = 2;
    for (int step = 0; step < QVPictureFingerprint::maxJpegMarkers; ++step) {
        std::array<uchar, 4> head{};
        if (!file.read(at, qint64(head.size()), head.data()) || head[0] != 0xff)
            return std::nullopt;
        const uchar marker = head[1];
        // A fill byte before the marker.
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (isStandalone(marker)) {
            at += 2;
            continue;
        }
        // The end of the image before any scan, or no marker at all.
        if (marker == 0xd9 || marker == 0x00)
            return std::nullopt;
        // The length counts its own two bytes.
        const qint64 length = qFromBigEndian<quint16>(head.data() + 2);
        if (length < 2 || !file.holds(at + 2, length))
            return std::nullopt;
        if (marker == 0xda)
            return Region{Span{at, file.size - at}};
        at += 2 + length;
    }
    return std::nullopt;
}

// The data of the IDAT chunks in file order, up to IEND.
std::optional<Region> pngRegion(const Source& file)
{
    Region region;
    qint64 at = 8;
    for (int step = 0; step < QVPictureFingerprint::maxPngChunks; ++step) {
        // Length and type, then the data and a CRC.
        std::array<uchar, 8> head{};
        if (!file.read(at, qint64(head.size()), head.data()))
            return std::nullopt;
        const qint64 length = qFromBigEndian<quint32>(head.data());
        if (length > std::numeric_limits<qint32>::max() || !file.holds(at + 8, length + 4))
            return std::nullopt;
        const char* type = reinterpret_cast<const char*>(head.data() + 4);
        if (std::memcmp(type, "IEND", 4) == 0)
            return region;
        if (std::memcmp(type, "IDAT", 4) == 0)
            append(region, {at + 8, length});
        at += 12 + length;
    }
    return std::nullopt;
}

// The numbers of a TIFF in its byte order.
struct TiffOrder {
    bool bigEndian = false;

    quint16 u16(const uchar* p) const
    {
        return bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    }
    quint32 u32(const uchar* p) const
    {
        return bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    }
};

// The values of the directory entry at `entry`, SHORTs or LONGs, held in
// the entry when they fit in it, else at the offset it holds.
std::optional<std::vector<qint64>> tiffValues(const Source& file, TiffOrder order, const uchar* entry)
{
    constexpr quint16 kShort = 3;
    constexpr quint16 kLong = 4;
    const quint16 type = order.u16(entry + 2);
    const qint64 count = order.u32(entry + 4);
    if ((type != kShort && type != kLong) || count < 1 || count > QVPictureFingerprint::maxTiffParts)
        return std::nullopt;
    const qint64 width = type == kShort ? 2 : 4;
    const uchar* data = entry + 8;
    std::vector<uchar> outOfLine;
    if (count * width > 4) {
        outOfLine.resize(size_t(count * width));
        if (!file.read(order.u32(entry + 8), count * width, outOfLine.data()))
            return std::nullopt;
        data = outOfLine.data();
    }
    std::vector<qint64> values(static_cast<size_t>(count));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = width == 2 ? order.u16(data + 2 * i) : order.u32(data + 4 * i);
    return values;
}

// The strips of IFD0 in the order its tags give, else its tiles.
std::optional<Region> tiffRegion(const Source& file, const uchar* header)
{
    constexpr qint64 kEntrySize = 12;
    const TiffOrder order{header[0] == 'M'};
    const qint64 ifd = order.u32(header + 4);
    std::array<uchar, 2> countBytes{};
    if (!file.read(ifd, qint64(countBytes.size()), countBytes.data()))
        return std::nullopt;
    const qint64 count = order.u16(countBytes.data());
    std::vector<uchar> entries(size_t(count * kEntrySize));
    if (!file.read(ifd + 2, count * kEntrySize, entries.data()))
        return std::nullopt;
    const auto entry = [&](quint16 tag) -> const uchar* {
        for (qint64 i = 0; i < count; ++i) {
            const uchar* at = entries.data() + i * kEntrySize;
            if (order.u16(at) == tag)
                return at;
        }
        return nullptr;
    };
    const uchar* offsetsEntry = entry(273);
    const uchar* lengthsEntry = entry(279);
    if (!offsetsEntry) {
        offsetsEntry = entry(324);
        lengthsEntry = entry(325);
    }
    if (!offsetsEntry || !lengthsEntry)
        return std::nullopt;
    const std::optional<std::vector<qint64>> offsets = tiffValues(file, order, offsetsEntry);
    const std::optional<std::vector<qint64>> lengths = tiffValues(file, order, lengthsEntry);
    if (!offsets || !lengths || offsets->size() != lengths->size())
        return std::nullopt;
    Region region;
    for (size_t i = 0; i < offsets->size(); ++i) {
        const Span part{offsets->at(i), lengths->at(i)};
        if (!file.holds(part.offset, part.length))
            return std::nullopt;
        append(region, part);
    }
    return region;
}

// The region's parts as one run of bytes: where in the file its bytes lie.
class RegionRun {
public:
    explicit RegionRun(const Region& region) : m_region(region) {}

    // Calls `use(offset, length)` for each part of the file that holds the
    // run's bytes from `start` on, `length` in all; false as soon as `use`
    // is. Asked in ascending order of `start`.
    template <typename Use>
    bool forEachPart(qint64 start, qint64 length, Use&& use)
    {
        while (length > 0) {
            while (m_index < m_region.size() && m_partStart + m_region[m_index].length <= start) {
                m_partStart += m_region[m_index].length;
                ++m_index;
            }
            if (m_index == m_region.size())
                return false;
            const Span& part = m_region[m_index];
            const qint64 within = start - m_partStart;
            const qint64 taken = std::min(length, part.length - within);
            if (!use(part.offset + within, taken))
                return false;
            start += taken;
            length -= taken;
        }
        return true;
    }

private:
    const Region& m_region;
    size_t m_index = 0;
    qint64 m_partStart = 0;
};

// What of a region of `total` bytes is hashed, in the region.
std::vector<Span> hashedOf(qint64 total)
{
    constexpr qint64 span = QVFileIdentity::fingerprintSpan;
    if (total <= QVPictureFingerprint::wholeLimit)
        return {Span{0, total}};
    std::vector<Span> hashed{{0, span}};
    for (int k = 0; k < QVFileIdentity::middleSamples; ++k)
        hashed.push_back({QVFileIdentity::middleSampleAt(total, k), QVFileIdentity::middleSpan});
    hashed.push_back({total - span, span});
    return hashed;
}

std::optional<qint64> hashOf(const Source& file, const Region& region)
{
    qint64 total = 0;
    for (const Span& part : region) {
        // (Parts may overlap, so that they add up to more than the file.)
        if (part.length > std::numeric_limits<qint64>::max() - total)
            return std::nullopt;
        total += part.length;
    }
    if (total == 0)
        return std::nullopt;
    const std::vector<Span> hashed = hashedOf(total);
    // From a disk, the reads after the first are asked for at once, so
    // that they are not waited for one by one.
    RegionRun advised(region);
    for (size_t i = 1; i < hashed.size(); ++i)
        advised.forEachPart(hashed[i].offset, hashed[i].length, [&file](qint64 offset, qint64 length) {
            ::posix_fadvise(file.fd, off_t(offset), off_t(length), POSIX_FADV_WILLNEED);
            return true;
        });

    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    if (!state || XXH3_64bits_reset_withSeed(state.get(), XXH64_hash_t(total)) != XXH_OK)
        return std::nullopt;
    std::vector<char> buffer(size_t(std::min(total, QVFileIdentity::fingerprintSpan)));
    const auto hashPart = [&](qint64 offset, qint64 length) {
        for (qint64 done = 0; done < length;) {
            const qint64 chunk = std::min(length - done, qint64(buffer.size()));
            if (!file.read(offset + done, chunk, buffer.data())
                || XXH3_64bits_update(state.get(), buffer.data(), size_t(chunk)) != XXH_OK)
                return false;
            done += chunk;
        }
        return true;
    };
    RegionRun run(region);
    for (const Span& piece : hashed)
        if (!run.forEachPart(piece.offset, piece.length, hashPart))
            return std::nullopt;
    return qint64(XXH3_64bits_digest(state.get()));
}

} // namespace

std::optional<qint64> QVPictureFingerprint::ofFile(const QString& path)
{
    qint64 size = 0;
    const platform::FileDescriptor file = RegularFile::openSized(path, &size);
    return file.isValid() ? ofOpenFile(file.get(), size) : std::nullopt;
}

std::optional<qint64> QVPictureFingerprint::ofOpenFile(int fd, qint64 size)
{
    const Source file{fd, size};
    std::array<uchar, 8> head{};
    const qint64 sniffed = std::min(size, qint64(head.size()));
    if (fd < 0 || !file.read(0, sniffed, head.data()))
        return std::nullopt;
    const auto startsWith = [&](const char* magic, qint64 length) {
        return sniffed >= length && std::memcmp(head.data(), magic, size_t(length)) == 0;
    };
    std::optional<Region> region;
    if (startsWith("\xff\xd8\xff", 3))
        region = jpegRegion(file);
    else if (startsWith("\x89PNG\r\n\x1a\n", 8))
        region = pngRegion(file);
    else if (sniffed == 8 && (startsWith("II*\0", 4) || startsWith("MM\0*", 4)))
        region = tiffRegion(file, head.data());
    return region ? hashOf(file, *region) : std::nullopt;
}
