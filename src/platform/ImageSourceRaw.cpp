#include "platform/ImageSourceRaw.h"

#include "platform/ImageOrientation.h"
#include "platform/ImageSourceCr3.h"
#include "platform/ImageSourceExiv.h"
#include "platform/ImageSourceFormat.h"
#include "platform/ImageSourcePixels.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

namespace {

// libraw reports short or damaged data through this; the error count tells.
void ignoreDataError(void*, const char*, const int) {}

// A CR3 file's own boxes, read once a call and handed to what needs them;
// `found` is whether they held any of what ImageSourceCr3 reads.
struct Cr3Boxes : ImageSourceCr3 {
    bool found = false;
};

// Nullopt for a file that is not a CR3 file.
std::optional<Cr3Boxes> readCr3(const QString& path)
{
    if (ImageSourceFormat::detect(path).typeIdentifier != QLatin1String("com.canon.cr3-raw-image"))
        return std::nullopt;
    Cr3Boxes cr3;
    cr3.found = cr3.read(path);
    return cr3;
}

// libraw walks a CR3's boxes by their lengths, and a length no box can have
// (a 64-bit one that wraps round) sends it round the same boxes for ever: a
// CR3 our own reader finds malformed is read by that reader alone.
std::unique_ptr<LibRaw> openRaw(const QString& path, const std::optional<Cr3Boxes>& cr3)
{
    if (cr3 && cr3->malformed)
        return nullptr;
    auto raw = std::make_unique<LibRaw>();
    raw->set_dataerror_handler(ignoreDataError, nullptr);
    raw->imgdata.params.user_flip = 0;
    raw->imgdata.params.max_raw_memory_mb = 2048;
    raw->imgdata.params.output_bps = 8;
    if (raw->open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS)
        return nullptr;
    const auto& sizes = raw->imgdata.sizes;
    if (!ImageSourcePixels::isAllowed(sizes.width, sizes.height))
        return nullptr;
    return raw;
}

QString text(const char* chars, size_t capacity)
{
    return QString::fromLatin1(chars, qsizetype(qstrnlen(chars, uint(capacity)))).trimmed();
}

// libraw's flip code as an EXIF orientation.
int orientationOf(int flip)
{
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
}

double degreesOf(const float (&parts)[3])
{
    return double(parts[0]) + double(parts[1]) / 60 + double(parts[2]) / 3600;
}

QVariantMap metadataOf(const libraw_data_t& data)
{
    QVariantMap tiff;
    QVariantMap exif;
    QVariantMap aux;
    QVariantMap gps;
    const QString make = text(data.idata.make, sizeof data.idata.make);
    QString model = text(data.idata.model, sizeof data.idata.model);
    // libraw drops the maker's name that Canon bodies repeat in their model.
    if (make == QLatin1String("Canon") && !model.isEmpty() && !model.startsWith(make))
        model = make + QLatin1Char(' ') + model;
    if (!make.isEmpty())
        tiff.insert(QStringLiteral("Make"), make);
    if (!model.isEmpty())
        tiff.insert(QStringLiteral("Model"), model);
    tiff.insert(QStringLiteral("Orientation"), orientationOf(data.sizes.flip));
    const QString artist = text(data.other.artist, sizeof data.other.artist);
    if (!artist.isEmpty())
        tiff.insert(QStringLiteral("Artist"), artist);

    const libraw_imgother_t& other = data.other;
    if (other.timestamp > 0)
        exif.insert(QStringLiteral("DateTimeOriginal"),
                    QDateTime::fromSecsSinceEpoch(qint64(other.timestamp)).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
    if (other.shutter > 0 && std::isfinite(other.shutter))
        exif.insert(QStringLiteral("ExposureTime"), double(other.shutter));
    if (other.aperture > 0 && std::isfinite(other.aperture))
        exif.insert(QStringLiteral("FNumber"), double(other.aperture));
    if (other.iso_speed > 0 && std::isfinite(other.iso_speed))
        exif.insert(QStringLiteral("ISOSpeedRatings"), QVariantList{qlonglong(std::lround(other.iso_speed))});
    if (other.focal_len > 0 && std::isfinite(other.focal_len))
        exif.insert(QStringLiteral("FocalLength"), double(other.focal_len));
    QString lens = text(data.lens.Lens, sizeof data.lens.Lens);
    if (lens.isEmpty())
        lens = text(data.lens.makernotes.Lens, sizeof data.lens.makernotes.Lens);
    if (!lens.isEmpty()) {
        exif.insert(QStringLiteral("LensModel"), lens);
        aux.insert(QStringLiteral("LensModel"), lens);
    }
    const QString lensMake = text(data.lens.LensMake, sizeof data.lens.LensMake);
    if (!lensMake.isEmpty())
        exif.insert(QStringLiteral("LensMake"), lensMake);
    const QString serial = text(data.shootinginfo.BodySerial, sizeof data.shootinginfo.BodySerial);
    if (!serial.isEmpty())
        aux.insert(QStringLiteral("SerialNumber"), serial);

    const libraw_gps_info_t& position = other.parsed_gps;
    const double latitude = degreesOf(position.latitude);
    const double longitude = degreesOf(position.longitude);
    if (position.gpsparsed && std::isfinite(latitude) && std::isfinite(longitude)
        && (latitude != 0 || longitude != 0)) {
        gps.insert(QStringLiteral("Latitude"), std::fabs(latitude));
        gps.insert(QStringLiteral("LatitudeRef"), QString(QLatin1Char(position.latref == 'S' ? 'S' : 'N')));
        gps.insert(QStringLiteral("Longitude"), std::fabs(longitude));
        gps.insert(QStringLiteral("LongitudeRef"), QString(QLatin1Char(position.longref == 'W' ? 'W' : 'E')));
        if (std::isfinite(position.altitude) && position.altitude != 0) {
            gps.insert(QStringLiteral("Altitude"), double(position.altitude));
            gps.insert(QStringLiteral("AltitudeRef"), position.altref == 1 ? 1 : 0);
        }
    }

    QVariantMap metadata;
    metadata.insert(QStringLiteral("{TIFF}"), tiff);
    if (!exif.isEmpty())
        metadata.insert(QStringLiteral("{Exif}"), exif);
    if (!aux.isEmpty())
        metadata.insert(QStringLiteral("{ExifAux}"), aux);
    if (!gps.isEmpty())
        metadata.insert(QStringLiteral("{GPS}"), gps);
    return metadata;
}

// An RGB bitmap or a JPEG that libraw made, as an image at most `maxSize`.
QImage imageOf(libraw_processed_image_t* processed, int maxSize)
{
    if (!processed)
        return {};
    QImage image;
    if (processed->type == LIBRAW_IMAGE_JPEG) {
        QBuffer buffer;
        buffer.setData(reinterpret_cast<const char*>(processed->data), int(processed->data_size));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        reader.setAutoTransform(false);
        const QSize size = reader.size();
        if (maxSize > 0 && size.isValid())
            reader.setScaledSize(ImageSourcePixels::fittedSize(size, maxSize));
        image = reader.read();
    } else if (processed->type == LIBRAW_IMAGE_BITMAP && processed->colors == 3 && processed->bits == 8
               && quint64(processed->data_size) >= quint64(processed->width) * processed->height * 3) {
        image = QImage(processed->data, processed->width, processed->height, processed->width * 3,
                       QImage::Format_RGB888)
                    .copy();
    }
    LibRaw::dcraw_clear_mem(processed);
    return ImageSourcePixels::fittedImage(image, maxSize);
}

// ---- The embedded preview, when the sensor data cannot be developed --------

// The orientation that undoes `orientation`.
int inverseOrientation(int orientation)
{
    return orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
}

// A preview's bytes decoded, at most `maxSize` (0: as stored); null when
// they hold no allowed image.
QImage decodedPreview(const QByteArray& data, const QByteArray& mimeType, int maxSize)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = mimeType == "image/jpeg" ? QByteArray("jpeg")
        : mimeType == "image/tiff"                     ? QByteArray("tiff")
                                                       : QByteArray();
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || !ImageSourcePixels::isAllowed(size.width(), size.height()))
        return {};
    if (maxSize > 0 && format == "jpeg")
        reader.setScaledSize(ImageSourcePixels::fittedSize(size, maxSize));
    return ImageSourcePixels::fittedImage(reader.read(), maxSize);
}

// The largest preview the file embeds that decodes, among libraw's (of
// `raw`, when it opened the file) and those exiv2 finds, fitted into
// `maxSize`. A preview that carries an orientation of its own is turned so
// that the file's orientation, which the caller applies, shows it as its
// own would.
QImage embeddedPreview(const QString& path, const std::optional<Cr3Boxes>& cr3, LibRaw* raw, int maxSize)
{
    struct Candidate {
        ImageSourceExiv::Preview preview;
        bool fromLibRaw = false;
    };
    std::vector<Candidate> candidates;
    int fileOrientation = 0;
    for (ImageSourceExiv::Preview& preview :
         ImageSourceExiv::previews(path, ImageSourceFormat::detect(path).metadata, &fileOrientation))
        candidates.push_back({std::move(preview), false});
    if (raw && raw->unpack_thumb() == LIBRAW_SUCCESS) {
        ImageSourceExiv::Preview own;
        own.size = QSize(raw->imgdata.thumbnail.twidth, raw->imgdata.thumbnail.theight);
        candidates.push_back({own, true});
    }
    // A CR3 file's preview lies in a box of its own.
    if (cr3 && cr3->found && !cr3->preview.isEmpty()) {
        ImageSourceExiv::Preview own;
        own.data = cr3->preview;
        own.mimeType = "image/jpeg";
        own.size = cr3->previewSize;
        candidates.push_back({own, false});
        if (fileOrientation == 0)
            fileOrientation = ImageSourceExiv::readSplitBlocks(cr3->ifd0, {}, {}, {})
                                  .value(QStringLiteral("{TIFF}"))
                                  .toMap()
                                  .value(QStringLiteral("Orientation"))
                                  .toInt();
    }
    if (fileOrientation == 0)
        fileOrientation = raw ? orientationOf(raw->imgdata.sizes.flip) : 1;
    const auto area = [](const Candidate& c) { return qint64(c.preview.size.width()) * c.preview.size.height(); };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const Candidate& a, const Candidate& b) { return area(a) > area(b); });
    for (const Candidate& candidate : candidates) {
        QImage image;
        if (candidate.fromLibRaw) {
            int error = 0;
            image = imageOf(raw->dcraw_make_mem_thumb(&error), maxSize);
        } else {
            image = decodedPreview(candidate.preview.data, candidate.preview.mimeType, maxSize);
        }
        if (image.isNull())
            continue;
        const int own = candidate.preview.orientation;
        if (own != 0 && own != fileOrientation)
            image = ImageOrientation::upright(ImageOrientation::upright(image, own), inverseOrientation(fileOrientation));
        return image;
    }
    return {};
}

} // namespace

bool ImageSourceRaw::info(const QString& path, ImageSourceInfo* info, QVariantMap* metadata)
{
    const std::optional<Cr3Boxes> cr3 = readCr3(path);
    const std::unique_ptr<LibRaw> raw = openRaw(path, cr3);
    if (raw) {
        info->width = raw->imgdata.sizes.width;
        info->height = raw->imgdata.sizes.height;
        *metadata = metadataOf(raw->imgdata);
    }
    // A CR3 file's own boxes say what the camera recorded, also for bodies
    // libraw does not know.
    if (cr3 && cr3->found) {
        const QVariantMap recorded = ImageSourceExiv::readSplitBlocks(cr3->ifd0, cr3->exif, cr3->gps, cr3->xmp);
        if (!recorded.isEmpty())
            *metadata = recorded;
        if (!info->isValid()) {
            info->width = cr3->size.width();
            info->height = cr3->size.height();
        }
    }
    if (!info->isValid())
        return false;
    info->depth = 16;
    info->colorModel = QStringLiteral("RGB");
    return true;
}

QImage ImageSourceRaw::image(const QString& path, int maxSize)
{
    // Sensor data that cannot be developed leaves the embedded preview.
    const std::optional<Cr3Boxes> cr3 = readCr3(path);
    const std::unique_ptr<LibRaw> raw = openRaw(path, cr3);
    if (!raw)
        return embeddedPreview(path, cr3, nullptr, maxSize);
    // A file far too small for its sensor (a stripped or cut-off copy) holds
    // no image: even lossy raw data needs more than half a bit a pixel, and
    // libraw would develop whatever its buffers held.
    const auto& sizes = raw->imgdata.sizes;
    if (QFileInfo(path).size() * 16 < qint64(sizes.raw_width) * sizes.raw_height)
        return embeddedPreview(path, cr3, raw.get(), maxSize);
    if (maxSize > 0 && raw->unpack_thumb() == LIBRAW_SUCCESS
        && std::max(raw->imgdata.thumbnail.twidth, raw->imgdata.thumbnail.theight) >= maxSize) {
        int error = 0;
        const QImage preview = imageOf(raw->dcraw_make_mem_thumb(&error), maxSize);
        if (!preview.isNull())
            return preview;
    }
    // Half size still covers `maxSize` when the sensor is at least twice as large.
    raw->imgdata.params.half_size = maxSize > 0 && std::max(sizes.width, sizes.height) >= 2 * maxSize ? 1 : 0;
    // Data that ends early or cannot be unpacked gives no image rather than
    // one made of whatever the buffers held.
    if (raw->unpack() != LIBRAW_SUCCESS || raw->error_count() > 0 || raw->dcraw_process() != LIBRAW_SUCCESS)
        return embeddedPreview(path, cr3, raw.get(), maxSize);
    int error = 0;
    const QImage developed = imageOf(raw->dcraw_make_mem_image(&error), maxSize);
    return developed.isNull() ? embeddedPreview(path, cr3, raw.get(), maxSize) : developed;
}

} // namespace platform
