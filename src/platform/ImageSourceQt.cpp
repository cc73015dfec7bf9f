#include "platform/ImageSourceQt.h"

#include "platform/ImageSourceJpeg.h"
#include "platform/ImageSourceOpenFile.h"
#include "platform/ImageSourcePixels.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <memory>

namespace platform {

namespace {

quint16 be16(const uchar* p) { return quint16(p[0] << 8 | p[1]); }
quint32 be32(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }

// What a JPEG's markers before its first scan say.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    int precision = 0;
    int densityUnit = 0; // JFIF: 1 dots per inch, 2 dots per centimetre
    int xDensity = 0;
    int yDensity = 0;
    // The images of a multi-picture file: offset from the file start, size.
    QList<QPair<qint64, qint64>> pictures;
    bool iccProfile = false; // an embedded colour profile before the frame
};

// The image list of an MPF segment (`data` starts at its TIFF header, which
// lies at `base` in the file).
void readMultiPictureIndex(const QByteArray& data, qint64 base, JpegHeader* header)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype size = data.size();
    if (size < 8)
        return;
    const bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M'))
        return;
    const auto u16 = [&](qsizetype o) { return little ? quint16(p[o] | p[o + 1] << 8) : be16(p + o); };
    const auto u32 = [&](qsizetype o) {
        return little ? quint32(p[o]) | quint32(p[o + 1]) << 8 | quint32(p[o + 2]) << 16 | quint32(p[o + 3]) << 24
                      : be32(p + o);
    };
    const qsizetype ifd = u32(4);
    if (ifd + 2 > size)
        return;
    const int count = u16(ifd);
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = ifd + 2 + qsizetype(i) * 12;
        if (entry + 12 > size)
            return;
        if (u16(entry) != 0xB002)
            continue;
        const qsizetype length = u32(entry + 4);
        const qsizetype offset = u32(entry + 8);
        if (length % 16 != 0 || length > 16 * 64 || offset + length > size)
            return;
        for (qsizetype k = 0; k < length; k += 16) {
            const qint64 imageSize = u32(offset + k + 4);
            const qint64 imageOffset = u32(offset + k + 8);
            header->pictures.append({imageOffset == 0 ? 0 : base + imageOffset, imageSize});
        }
        return;
    }
}

bool readJpegHeader(QIODevice* device, JpegHeader* header)
{
    uchar start[2];
    if (device->read(reinterpret_cast<char*>(start), 2) != 2 || start[0] != 0xFF || start[1] != 0xD8)
        return false;
    for (int segments = 0; segments < 1024; ++segments) {
        uchar marker[4];
        if (device->read(reinterpret_cast<char*>(marker), 2) != 2)
            return false;
        // Like libjpeg, skip stray bytes before a marker and fill bytes.
        for (int skipped = 0; marker[0] != 0xFF || marker[1] == 0xFF || marker[1] == 0x00; ++skipped) {
            if (skipped > 65536)
                return false;
            marker[0] = marker[1];
            if (!device->getChar(reinterpret_cast<char*>(&marker[1])))
                return false;
        }
        const uchar type = marker[1];
        if (type == 0xD8 || (type >= 0xD0 && type <= 0xD7) || type == 0x01)
            continue;
        if (type == 0xD9 || type == 0xDA)
            return false;
        if (device->read(reinterpret_cast<char*>(marker + 2), 2) != 2)
            return false;
        const int length = be16(marker + 2) - 2;
        if (length < 0)
            return false;
        const qint64 dataStart = device->pos();
        const bool isFrame = type >= 0xC0 && type <= 0xCF && type != 0xC4 && type != 0xC8 && type != 0xCC;
        if (isFrame || type == 0xE0 || type == 0xE2) {
            const QByteArray data = device->read(length);
            if (data.size() != length)
                return false;
            const auto* p = reinterpret_cast<const uchar*>(data.constData());
            if (isFrame) {
                if (length < 6)
                    return false;
                header->precision = p[0];
                header->height = be16(p + 1);
                header->width = be16(p + 3);
                header->components = p[5];
                return header->width > 0 && header->height > 0;
            }
            if (type == 0xE0 && length >= 12 && data.startsWith(QByteArrayLiteral("JFIF\0"))) {
                header->densityUnit = p[7];
                header->xDensity = be16(p + 8);
                header->yDensity = be16(p + 10);
            } else if (type == 0xE2 && length > 4 && data.startsWith(QByteArrayLiteral("MPF\0"))) {
                readMultiPictureIndex(data.mid(4), dataStart + 4, header);
            } else if (type == 0xE2 && data.startsWith(QByteArrayLiteral("ICC_PROFILE\0"))) {
                header->iccProfile = true;
            }
        } else if (!device->seek(dataStart + length)) {
            return false;
        }
    }
    return false;
}

struct PngHeader {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool transparency = false;
    double dpiX = 0;
    double dpiY = 0;
};

bool readPngHeader(QIODevice* device, PngHeader* header)
{
    if (device->read(8) != QByteArrayLiteral("\x89PNG\r\n\x1a\n"))
        return false;
    for (int chunks = 0; chunks < 4096; ++chunks) {
        uchar head[8];
        if (device->read(reinterpret_cast<char*>(head), 8) != 8)
            return chunks > 0;
        const quint32 length = be32(head);
        const QByteArray type(reinterpret_cast<const char*>(head + 4), 4);
        if (length > 0x7fffffff)
            return false;
        if (type == "IDAT" || type == "IEND")
            return chunks > 0;
        const qint64 next = device->pos() + qint64(length) + 4;
        if (type == "IHDR" || type == "pHYs") {
            const QByteArray data = device->read(qMin<qint64>(length, 16));
            const auto* p = reinterpret_cast<const uchar*>(data.constData());
            if (type == "IHDR") {
                if (chunks != 0 || data.size() < 13)
                    return false;
                header->width = int(qMin<quint32>(be32(p), 0x7fffffff));
                header->height = int(qMin<quint32>(be32(p + 4), 0x7fffffff));
                header->bitDepth = p[8];
                header->colorType = p[9];
            } else if (data.size() >= 9 && p[8] == 1) {
                header->dpiX = be32(p) * 0.0254;
                header->dpiY = be32(p + 4) * 0.0254;
            }
        } else if (type == "tRNS") {
            header->transparency = true;
        } else if (chunks == 0) {
            return false;
        }
        if (!device->seek(next))
            return false;
    }
    return true;
}

// A reader for image `index` of the file: the file itself, or for a
// multi-picture JPEG the bytes of its picture.
struct Reader {
    std::unique_ptr<QIODevice> device;
    std::unique_ptr<QImageReader> reader;

    Reader() = default;
    Reader(Reader&&) = default;
    // The old reader goes before the device it reads.
    Reader& operator=(Reader&& other) noexcept
    {
        reader.reset();
        device = std::move(other.device);
        reader = std::move(other.reader);
        return *this;
    }
};

// The file opened for reading: through the call's open file for the types
// whose headers are walked here (whose readers are never kept past the
// call), else a file of its own.
std::unique_ptr<QIODevice> openDevice(const QString& path, const ImageSourceFormat& format)
{
    ImageSourceOpenFile* open = ImageSourceOpenFile::forPath(path);
    if (open && (qstrcmp(format.qtFormat, "jpeg") == 0 || qstrcmp(format.qtFormat, "png") == 0))
        return open->isOpen() ? open->device() : nullptr;
    auto file = std::make_unique<QFile>(path);
    return file->open(QIODevice::ReadOnly) ? std::move(file) : nullptr;
}

bool openReader(const QString& path, const ImageSourceFormat& format, int index, Reader* out)
{
    std::unique_ptr<QIODevice> file = openDevice(path, format);
    if (!file)
        return false;
    const bool isJpeg = qstrcmp(format.qtFormat, "jpeg") == 0;
    if (isJpeg && index > 0) {
        JpegHeader header;
        if (!readJpegHeader(file.get(), &header) || index >= header.pictures.size())
            return false;
        const auto [offset, size] = header.pictures.at(index);
        if (offset <= 0 || size <= 0 || offset + size > file->size() || !file->seek(offset))
            return false;
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(file->read(size));
        buffer->open(QIODevice::ReadOnly);
        out->device = std::move(buffer);
    } else {
        out->device = std::move(file);
    }
    out->reader = std::make_unique<QImageReader>(out->device.get(), format.qtFormat);
    out->reader->setAutoTransform(false);
    if (isJpeg || index == 0)
        return true;
    if (out->reader->jumpToImage(index))
        return true;
    // Formats that only read forward (animations): skip the earlier frames.
    for (int i = 0; i < index; ++i)
        if (out->reader->read().isNull())
            return false;
    return true;
}

// The reader of an animation after its last frame read, so that reading
// the frames in order does not decode the earlier ones again for each
// (animations read only forward). One per thread, for the same file only:
// its path, size and modification time are checked.
struct ForwardReader {
    QString path;
    qint64 size = -1;
    QDateTime modified;
    int next = -1;
    Reader reader;
};

ForwardReader& forwardReader()
{
    thread_local ForwardReader kept;
    return kept;
}

bool takeForwardReader(const QString& path, int index, Reader* out)
{
    ForwardReader& kept = forwardReader();
    if (!kept.reader.reader || kept.path != path || kept.next != index)
        return false;
    const QFileInfo file(path);
    const bool same = file.size() == kept.size && file.lastModified() == kept.modified;
    if (same)
        *out = std::move(kept.reader);
    kept = ForwardReader();
    return same;
}

void keepForwardReader(const QString& path, int index, Reader reader)
{
    ForwardReader& kept = forwardReader();
    kept = ForwardReader();
    if (!reader.reader->supportsAnimation() || qstrcmp(reader.reader->format(), "jpeg") == 0)
        return;
    const QFileInfo file(path);
    kept.path = path;
    kept.size = file.size();
    kept.modified = file.lastModified();
    kept.next = index + 1;
    kept.reader = std::move(reader);
}

// Qt's PNG reader leaves some pixels of a few files unwritten (16-bit ones
// with a transparent colour): it decodes into an image cleared here, which
// it keeps when size and pixel format match, so that those pixels are
// transparent black on every run instead of whatever the memory held.
QImage readIntoClearedImage(QImageReader& reader, QSize size)
{
    const QImage::Format pixelFormat = reader.imageFormat();
    if (!size.isValid() || pixelFormat == QImage::Format_Invalid)
        return reader.read();
    QImage image(size, pixelFormat);
    if (image.isNull())
        return {};
    image.fill(0);
    return reader.read(&image) ? image : QImage();
}

bool isGray(QImage::Format format)
{
    return format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16
        || format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Alpha8;
}

} // namespace

int ImageSourceQt::imageCount(const QString& path, const ImageSourceFormat& format)
{
    const std::unique_ptr<QIODevice> file = openDevice(path, format);
    if (qstrcmp(format.qtFormat, "jpeg") == 0) {
        JpegHeader header;
        if (file && readJpegHeader(file.get(), &header)) {
            if (format.typeIdentifier == QLatin1String("public.mpo-image") && !header.pictures.isEmpty())
                return int(header.pictures.size());
            return 1;
        }
    } else if (qstrcmp(format.qtFormat, "png") == 0) {
        PngHeader header;
        if (file && readPngHeader(file.get(), &header) && header.width > 0 && header.height > 0)
            return 1;
    }
    // The decoder may still find a frame that the header walk did not. (A
    // reader that has sized its first image may count from there on, so the
    // two questions go to two readers.)
    QImageReader probe(path, format.qtFormat);
    if (!probe.canRead() || !probe.size().isValid())
        return 0;
    const int count = QImageReader(path, format.qtFormat).imageCount();
    return count > 0 ? count : 1;
}

bool ImageSourceQt::info(const QString& path, const ImageSourceFormat& format, int index, ImageSourceInfo* info)
{
    // Every frame of a GIF has the size of its logical screen, so its
    // header answers for all of them without decoding the frames before.
    Reader reader;
    if (!openReader(path, format, qstrcmp(format.qtFormat, "gif") == 0 ? 0 : index, &reader))
        return false;
    JpegHeader jpeg;
    PngHeader png;
    if (qstrcmp(format.qtFormat, "jpeg") == 0 && reader.device->seek(0) && readJpegHeader(reader.device.get(), &jpeg)
        && reader.device->seek(0)) {
        const JpegHeader& header = jpeg;
        info->width = header.width;
        info->height = header.height;
        info->depth = header.precision;
        info->colorModel = header.components == 1 ? QStringLiteral("Gray")
            : header.components == 4               ? QStringLiteral("CMYK")
                                                   : QStringLiteral("RGB");
        const double perInch = header.densityUnit == 1 ? 1.0 : header.densityUnit == 2 ? 2.54 : 0.0;
        info->dpiWidth = header.xDensity * perInch;
        info->dpiHeight = header.yDensity * perInch;
        return info->isValid();
    }
    if (qstrcmp(format.qtFormat, "png") == 0 && readPngHeader(reader.device.get(), &png) && reader.device->seek(0)) {
        const PngHeader& header = png;
        info->width = header.width;
        info->height = header.height;
        info->depth = header.colorType == 3 ? 8 : header.bitDepth;
        info->hasAlpha = header.colorType == 4 || header.colorType == 6 || header.transparency;
        info->colorModel = header.colorType == 0 || header.colorType == 4 ? QStringLiteral("Gray") : QStringLiteral("RGB");
        info->dpiWidth = header.dpiX;
        info->dpiHeight = header.dpiY;
        return info->isValid();
    }
    // Other formats, and files whose header walk failed: what Qt's reader says.
    const bool walked = qstrcmp(format.qtFormat, "jpeg") == 0 || qstrcmp(format.qtFormat, "png") == 0;
    if (walked && !reader.device->seek(0))
        return false;
    const QSize size = reader.reader->size();
    if (!size.isValid() || size.isEmpty())
        return false;
    info->width = size.width();
    info->height = size.height();
    const QImage::Format pixelFormat = reader.reader->imageFormat();
    if (pixelFormat != QImage::Format_Invalid) {
        const QPixelFormat pixel = QImage::toPixelFormat(pixelFormat);
        info->hasAlpha = pixel.alphaUsage() == QPixelFormat::UsesAlpha;
        info->depth = pixelFormat == QImage::Format_Grayscale16 || pixelFormat == QImage::Format_RGBA64
                || pixelFormat == QImage::Format_RGBX64 || pixelFormat == QImage::Format_RGBA64_Premultiplied
            ? 16
            : 8;
        info->colorModel = isGray(pixelFormat) ? QStringLiteral("Gray") : QStringLiteral("RGB");
    }
    return info->isValid();
}

QImage ImageSourceQt::image(const QString& path, const ImageSourceFormat& format, int index, int maxSize)
{
    Reader reader;
    if (!takeForwardReader(path, index, &reader) && !openReader(path, format, index, &reader))
        return {};
    const QSize size = reader.reader->size();
    if (size.isValid() && !ImageSourcePixels::isAllowed(size.width(), size.height()))
        return {};
    const QSize target = ImageSourcePixels::fittedSize(size, maxSize);
    if (maxSize > 0 && qstrcmp(format.qtFormat, "jpeg") == 0 && size.isValid() && target != size) {
        // libjpeg-turbo's own scales, unless the picture carries a colour
        // profile (Qt's reader applies it) or it does not take the file.
        if (reader.device->seek(0)) {
            QByteArray data = reader.device->readAll();
            QBuffer buffer(&data);
            JpegHeader header;
            if (buffer.open(QIODevice::ReadOnly) && readJpegHeader(&buffer, &header) && !header.iccProfile) {
                const QImage image = ImageSourceJpeg::boundedImage(data, target);
                if (!image.isNull())
                    return image;
            }
        }
        reader = Reader();
        if (!openReader(path, format, index, &reader))
            return {};
        reader.reader->setScaledSize(target);
    }
    QImage image = ImageSourcePixels::fittedImage(
        qstrcmp(format.qtFormat, "png") == 0 ? readIntoClearedImage(*reader.reader, size) : reader.reader->read(),
        maxSize);
    keepForwardReader(path, index, std::move(reader));
    return image;
}

double ImageSourceQt::gifDelayTime(const QString& path, int index)
{
    QFile file(path);
    if (index < 0 || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(13);
    if (header.size() != 13 || (!header.startsWith("GIF87a") && !header.startsWith("GIF89a")))
        return 0;
    const auto tableSize = [](uchar packed) { return (packed & 0x80) ? 3 * (2 << (packed & 7)) : 0; };
    // Skips data sub-blocks up to their terminator; false at the file's end.
    const auto skipBlocks = [&file] {
        char size = 0;
        while (file.getChar(&size)) {
            if (size == 0)
                return true;
            if (!file.seek(file.pos() + uchar(size)))
                return false;
        }
        return false;
    };
    if (!file.seek(13 + tableSize(uchar(header.at(10)))))
        return 0;
    int frame = 0;
    int delay = 0; // hundredths of a second, for the next image
    char introducer = 0;
    while (file.getChar(&introducer)) {
        if (uchar(introducer) == 0x21) {
            char label = 0;
            if (!file.getChar(&label))
                return 0;
            if (uchar(label) == 0xF9) {
                uchar block[5];
                if (file.read(reinterpret_cast<char*>(block), 5) != 5 || block[0] < 4)
                    return 0;
                delay = block[2] | block[3] << 8;
                if (!file.seek(file.pos() + block[0] - 4))
                    return 0;
            }
            if (!skipBlocks())
                return 0;
        } else if (uchar(introducer) == 0x2C) {
            if (frame == index)
                return delay / 100.0;
            uchar descriptor[9];
            if (file.read(reinterpret_cast<char*>(descriptor), 9) != 9
                || !file.seek(file.pos() + tableSize(descriptor[8]) + 1) || !skipBlocks())
                return 0;
            ++frame;
            delay = 0;
        } else {
            return 0; // the trailer, or a broken file
        }
    }
    return 0;
}

} // namespace platform
