/*
 * Turns the merged picture of an "8BPS" file into a 32-bit QImage, or reports its properties
 * without touching pixels. Both entry points map the file through open(), whose parse() walks the
 * sections in file order, since each section's position follows from the length of the one before.
 * The resulting Psd tells decode() where the pixel data starts; readPlanes() unpacks that into
 * 8-bit planes, which are then mixed into RGB according to the mode. The byte view points into the
 * mapping, so the QFile has to outlive every read.
 */
#include "platform/ImageSourcePsd.h"

#include "platform/ImageSourcePixels.h"

#include <QColorSpace>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The values are the mode codes of the file header, so they must not be renumbered.
enum Mode { Bitmap = 0, Grayscale = 1, Indexed = 2, Rgb = 3, Cmyk = 4, Multichannel = 7, Duotone = 8, Lab = 9 };

// The parts of a Photoshop file the merged image needs, found by walking its
// sections with bounds checks against the mapped file.
struct Psd {
    int channels = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    int mode = 0;
    QByteArray palette;
    QByteArray iccProfile;
    double dpiX = 0;
    double dpiY = 0;
    bool mergedAlpha = false; // the first extra channel is the merged transparency
    qint64 imageData = 0;     // offset of the compression field
};

// Big-endian view of memory it does not own. u16() and u32() give 0 outside the data, so callers
// check the range with has() where a missing field must be an error; at() checks nothing, and its
// range has to be proved beforehand.
class Bytes {
public:
    Bytes(const uchar* data, qint64 size) : m_data(data), m_size(size) {}
    bool has(qint64 offset, qint64 length) const { return offset >= 0 && length >= 0 && offset + length <= m_size; }
    quint32 u16(qint64 o) const { return has(o, 2) ? quint32(m_data[o] << 8 | m_data[o + 1]) : 0; }
    quint32 u32(qint64 o) const { return has(o, 4) ? quint32(u16(o)) << 16 | u16(o + 2) : 0; }
    const uchar* at(qint64 o) const { return m_data + o; }
    qint64 size() const { return m_size; }

private:
    const uchar* m_data;
    qint64 m_size;
};

bool parse(const Bytes& b, Psd* psd)
{
    // The fixed header takes 26 bytes. Only version 1 is accepted, because the large-document
    // version 2 uses wider length fields than the ones read here.
    if (!b.has(0, 26) || std::memcmp(b.at(0), "8BPS", 4) != 0 || b.u16(4) != 1)
        return false;
    psd->channels = int(b.u16(12));
    psd->height = int(b.u32(14));
    psd->width = int(b.u32(18));
    psd->depth = int(b.u16(22));
    psd->mode = int(b.u16(24));
    // A 32-bit size beyond the range of int turns negative in the cast and fails the lower bound
    // here.
    if (psd->channels < 1 || psd->channels > 56 || psd->width < 1 || psd->height < 1 || psd->width > 300000
        || psd->height > 300000)
        return false;
    if (psd->depth != 1 && psd->depth != 8 && psd->depth != 16)
        return false;

    qint64 offset = 26;
    const qint64 colorModeLength = b.u32(offset);
    if (!b.has(offset + 4, colorModeLength))
        return false;
    // The palette is stored as 256 reds, then 256 greens, then 256 blues, and decode() indexes it
    // that way.
    if (psd->mode == Indexed && colorModeLength >= 768)
        psd->palette = QByteArray(reinterpret_cast<const char*>(b.at(offset + 4)), 768);
    offset += 4 + colorModeLength;

    const qint64 resourcesLength = b.u32(offset);
    if (!b.has(offset + 4, resourcesLength))
        return false;
    const qint64 resourcesEnd = offset + 4 + resourcesLength;
    // The smallest resource takes 12 bytes: signature 4, id 2, empty name 2, length 4. A damaged
    // entry only ends this loop, since the end of the section is already known and the picture can
    // still be found.
    for (qint64 r = offset + 4; r + 12 <= resourcesEnd;) {
        if (std::memcmp(b.at(r), "8BIM", 4) != 0)
            break;
        const quint32 id = b.u16(r + 4);
        const qint64 nameLength = b.has(r + 6, 1) ? *b.at(r + 6) : 0;
        // The sum covers the length byte as well: a name of 0 characters takes 2 bytes, 3 take 4,
        // and 4 take 6.
        qint64 p = r + 6 + ((nameLength + 2) & ~qint64(1)); // Pascal name padded to even
        const qint64 length = b.u32(p);
        p += 4;
        // This also catches a name that ran past the section, because p alone then exceeds
        // resourcesEnd.
        if (p + length > resourcesEnd)
            break;
        if (id == 0x040F) {
            psd->iccProfile = QByteArray(reinterpret_cast<const char*>(b.at(p)), length);
        } else if (id == 0x03ED && length >= 16) {
            // Resolutions are 16.16 fixed point: 0x00480000 / 65536 gives 72.
            const double perUnitX = b.u32(p) / 65536.0;
            const double perUnitY = b.u32(p + 8) / 65536.0;
            psd->dpiX = b.u16(p + 4) == 2 ? perUnitX * 2.54 : perUnitX;
            psd->dpiY = b.u16(p + 12) == 2 ? perUnitY * 2.54 : perUnitY;
        }
        // Resource data is padded to an even length, so 5 bytes advance by 6.
        r = p + ((length + 1) & ~qint64(1));
    }
    offset = resourcesEnd;

    const qint64 layersLength = b.u32(offset);
    if (!b.has(offset + 4, layersLength))
        return false;
    // The section opens with a 4-byte layer info length, followed by a signed 16-bit layer count.
    // A negative count, such as 0xFFFD for -3, marks the first extra channel as the merged
    // transparency.
    if (layersLength >= 6 && b.u32(offset + 4) >= 2)
        psd->mergedAlpha = qint16(b.u16(offset + 8)) < 0;
    psd->imageData = offset + 4 + layersLength;
    return b.has(psd->imageData, 2);
}

// Decodes PackBits from `in` (up to `inSize` bytes) into exactly `outSize`
// bytes; false when the data runs out or overflows.
bool unpackBits(const uchar* in, qint64 inSize, uchar* out, qint64 outSize)
{
    qint64 i = 0;
    qint64 o = 0;
    while (o < outSize) {
        if (i >= inSize)
            return false;
        // The signed control byte n selects the run: 0 to 127 copies the next n + 1 bytes, -1 to
        // -127 repeats the next byte 1 - n times, and -128 does nothing. So FE AA gives AA three
        // times.
        const int n = qint8(in[i++]);
        if (n >= 0) {
            if (i + n + 1 > inSize || o + n + 1 > outSize)
                return false;
            std::memcpy(out + o, in + i, size_t(n + 1));
            i += n + 1;
            o += n + 1;
        } else if (n != -128) {
            if (i >= inSize || o + 1 - n > outSize)
                return false;
            std::memset(out + o, in[i++], size_t(1 - n));
            o += 1 - n;
        }
    }
    return true;
}

// The smallest PackBits run that yields `rowBytes` bytes: two input bytes
// for every 128 output bytes.
qint64 shortestPackedRow(qint64 rowBytes)
{
    // 300 bytes need three runs, (300 + 127) / 128 = 3, and so at least 6 packed bytes.
    return (rowBytes + 127) / 128 * 2;
}

// The planes of the merged image, 8 bits a sample (16-bit data keeps its high
// byte, 1-bit data becomes 0 or 255 with black as 1). Nothing is allocated
// before the file is known to hold the data the header claims (all sizes in
// 64 bits), so a short file that claims a huge image fails at once.
bool readPlanes(const Bytes& b, const Psd& psd, int planes, std::vector<std::vector<uchar>>* out)
{
    // One-bit rows are padded to whole bytes: a width of 10 takes 2 bytes, against 20 at 16 bits.
    const qint64 rowBytes = psd.depth == 1 ? (qint64(psd.width) + 7) / 8 : qint64(psd.width) * psd.depth / 8;
    const qint64 rows = qint64(planes) * psd.height;
    const qint64 compression = b.u16(psd.imageData);
    qint64 data = psd.imageData + 2;
    std::vector<qint64> rowLengths;
    if (compression == 1) {
        // The length table covers every channel in the file, including those not drawn, so it is
        // skipped with psd.channels although only the first `planes` channels are read. decode()
        // ensures that `planes` does not exceed psd.channels.
        const qint64 count = qint64(psd.channels) * psd.height;
        if (!b.has(data, count * 2))
            return false;
        // The rows of the planes read must lie in the file, and each must
        // be long enough to unpack into a whole row.
        qint64 packed = 0;
        rowLengths.resize(size_t(rows));
        for (qint64 i = 0; i < rows; ++i) {
            rowLengths[size_t(i)] = b.u16(data + 2 * i);
            if (rowLengths[size_t(i)] < shortestPackedRow(rowBytes))
                return false;
            packed += rowLengths[size_t(i)];
        }
        data += count * 2;
        if (!b.has(data, packed))
            return false;
    } else if (compression != 0 || !b.has(data, rows * rowBytes)) {
        return false;
    }
    std::vector<uchar> row(static_cast<size_t>(rowBytes));
    out->assign(size_t(planes), std::vector<uchar>(size_t(psd.width) * size_t(psd.height)));
    for (int c = 0; c < planes; ++c) {
        for (int y = 0; y < psd.height; ++y) {
            const uchar* source = nullptr;
            if (compression == 0) {
                if (!b.has(data, rowBytes))
                    return false;
                source = b.at(data);
                data += rowBytes;
            } else {
                const qint64 length = rowLengths[size_t(qint64(c) * psd.height + y)];
                if (!b.has(data, length) || !unpackBits(b.at(data), length, row.data(), rowBytes))
                    return false;
                source = row.data();
                data += length;
            }
            uchar* target = (*out)[size_t(c)].data() + size_t(y) * size_t(psd.width);
            for (int x = 0; x < psd.width; ++x) {
                // Samples of 16 bits are big-endian, so the byte at 2 * x is the high one. In
                // 1-bit rows the leftmost pixel is the top bit: x = 9 tests mask 0x40 of byte 1.
                if (psd.depth == 8)
                    target[x] = source[x];
                else if (psd.depth == 16)
                    target[x] = source[2 * x];
                else
                    target[x] = (source[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
            }
        }
    }
    return true;
}

// Applies the sRGB transfer curve. Negative input takes the linear branch, which keeps pow() from
// negative bases, and colours outside sRGB are clamped to 0 or 255.
uchar labToSrgb(double linear)
{
    const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return uchar(std::clamp(int(std::lround(v * 255)), 0, 255));
}

// Goes from Lab through XYZ to linear RGB, scaled to the D65 white. Lightness maps 0..255 to
// 0..100, while a and b are centred on 128: the bytes 255, 128, 128 give L = 100, fx = fy = fz =
// 1, and so white.
QRgb labPixel(uchar l, uchar a, uchar bb)
{
    const double L = l * 100.0 / 255.0;
    const double fy = (L + 16) / 116;
    const double fx = fy + (a - 128) / 500.0;
    const double fz = fy - (bb - 128) / 200.0;
    const auto inverse = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
    const double X = 0.95047 * inverse(fx);
    const double Y = inverse(fy);
    const double Z = 1.08883 * inverse(fz);
    return qRgb(labToSrgb(3.2406 * X - 1.5372 * Y - 0.4986 * Z), labToSrgb(-0.9689 * X + 1.8758 * Y + 0.0415 * Z),
                labToSrgb(0.0557 * X - 0.2040 * Y + 1.0570 * Z));
}

// The colour channels of a mode; 0 for modes the reader does not draw.
int colorPlanesOf(int mode)
{
    // Duotone and multichannel files contribute just their first plane, which decode() draws as
    // grey.
    switch (mode) {
    case Rgb: case Lab: return 3;
    case Cmyk: return 4;
    case Bitmap: case Grayscale: case Duotone: case Multichannel: case Indexed: return 1;
    default: return 0;
    }
}

// Used by both info() and decode(), so the reported alpha agrees with the picture. The flag alone
// is not enough: an RGB file needs a fourth channel.
bool hasMergedAlpha(const Psd& psd)
{
    return psd.mergedAlpha && psd.mode != Bitmap && psd.channels > colorPlanesOf(psd.mode);
}

QImage decode(const Bytes& b, const Psd& psd)
{
    // parse() admits sides up to 300000, so this tighter limit has to come before the planes are
    // allocated.
    if (!ImageSourcePixels::isAllowed(psd.width, psd.height))
        return {};
    const int colorPlanes = colorPlanesOf(psd.mode);
    // The palette test protects the lookups below, which read up to index 767.
    if (colorPlanes == 0 || psd.channels < colorPlanes || (psd.mode == Indexed && psd.palette.size() < 768))
        return {};
    const bool alpha = hasMergedAlpha(psd);
    std::vector<std::vector<uchar>> planes;
    if (!readPlanes(b, psd, colorPlanes + (alpha ? 1 : 0), &planes))
        return {};

    QImage image(psd.width, psd.height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const auto* palette = reinterpret_cast<const uchar*>(psd.palette.constData());
    for (int y = 0; y < psd.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const size_t base = size_t(y) * size_t(psd.width);
        for (int x = 0; x < psd.width; ++x) {
            const size_t i = base + size_t(x);
            QRgb pixel = 0;
            switch (psd.mode) {
            case Rgb: pixel = qRgb(planes[0][i], planes[1][i], planes[2][i]); break;
            case Cmyk: {
                // Photoshop stores ink coverage inverted: 255 is no ink.
                const int k = planes[3][i];
                // With inverted ink, the product darkens towards black: 200 with k = 128 gives 200
                // * 128 / 255 = 100.
                pixel = qRgb(planes[0][i] * k / 255, planes[1][i] * k / 255, planes[2][i] * k / 255);
                break;
            }
            case Lab: pixel = labPixel(planes[0][i], planes[1][i], planes[2][i]); break;
            case Indexed: {
                const uchar v = planes[0][i];
                pixel = qRgb(palette[v], palette[256 + v], palette[512 + v]);
                break;
            }
            default: pixel = qRgb(planes[0][i], planes[0][i], planes[0][i]); break;
            }
            // The transparency plane directly follows the colour planes, hence the index
            // colorPlanes. Its value replaces the opaque alpha set by qRgb(); colours stay
            // unpremultiplied until finished().
            line[x] = alpha ? (pixel & 0x00ffffff) | (QRgb(planes[size_t(colorPlanes)][i]) << 24) : pixel;
        }
    }
    return image;
}

// Maps the file and parses it; the mapping lives as long as `file`.
bool open(QFile* file, const uchar** data, Psd* psd)
{
    if (!file->open(QIODevice::ReadOnly) || file->size() < 26)
        return false;
    *data = file->map(0, file->size());
    return *data && parse(Bytes(*data, file->size()), psd);
}

} // namespace

// Writes to `info` only once the file has parsed. Success does not promise that image() can draw
// the file, as mode support, size limits and pixel data are not checked here.
bool ImageSourcePsd::info(const QString& path, ImageSourceInfo* info)
{
    QFile file(path);
    const uchar* data = nullptr;
    Psd psd;
    if (!open(&file, &data, &psd))
        return false;
    info->width = psd.width;
    info->height = psd.height;
    info->depth = psd.depth;
    info->hasAlpha = hasMergedAlpha(psd);
    info->colorModel = psd.mode == Rgb || psd.mode == Indexed ? QStringLiteral("RGB")
        : psd.mode == Cmyk                                    ? QStringLiteral("CMYK")
        : psd.mode == Lab                                     ? QStringLiteral("Lab")
                                                              : QStringLiteral("Gray");
    // Both stay 0 when the file has no resolution resource.
    info->dpiWidth = psd.dpiX;
    info->dpiHeight = psd.dpiY;
    info->iccProfile = psd.iccProfile;
    return true;
}

QImage ImageSourcePsd::image(const QString& path, int maxSize)
{
    QFile file(path);
    const uchar* data = nullptr;
    Psd psd;
    if (!open(&file, &data, &psd))
        return {};
    QImage image = decode(Bytes(data, file.size()), psd);
    // Only RGB and indexed pixels still hold the values the profile describes; the other modes
    // were already turned into RGB by decode(). finished() later converts from this space to sRGB,
    // and takes the image as sRGB if the profile yields no valid space.
    if (!image.isNull() && (psd.mode == Rgb || psd.mode == Indexed) && !psd.iccProfile.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(psd.iccProfile));
    return ImageSourcePixels::fittedImage(image, maxSize);
}

} // namespace platform
