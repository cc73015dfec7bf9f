#include "platform/ImageSourceJxl.h"

#include "platform/ImageOrientation.h"

#include "platform/ImageSourceExiv.h"
#include "platform/ImageSourcePixels.h"

#include <QColorSpace>
#include <QFile>

#include <jxl/decode.h>

#include <memory>

namespace platform {

namespace {

// The most a metadata box may hold.
constexpr size_t kMaxBox = size_t(16) << 20;

struct DecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

// What one pass over the file found.
struct Decoded {
    bool headerRead = false;
    JxlBasicInfo basic{};
    QByteArray iccProfile;
    QByteArray exif; // from the TIFF header on
    QByteArray xmp;
    QImage image;
};

// The file's bytes (read, not mapped: a file cut short meanwhile must not
// fault the reader); empty when it cannot be read.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0 || file.size() > ImageSourceJxl::maxFileSize)
        return {};
    return file.readAll();
}

// An Exif box holds a 4-byte offset to the TIFF header.
QByteArray tiffOfExifBox(const QByteArray& box)
{
    if (box.size() < 4)
        return {};
    const auto* p = reinterpret_cast<const uchar*>(box.constData());
    const qint64 offset = qint64(p[0]) << 24 | qint64(p[1]) << 16 | qint64(p[2]) << 8 | p[3];
    if (4 + offset + 8 > box.size())
        return {};
    return box.mid(4 + qsizetype(offset));
}

// Runs the decoder over the file: the header, the colour profile, and the
// metadata boxes or (with `decode`) the pixels of the first frame.
Decoded run(const QString& path, bool decode)
{
    Decoded result;
    const QByteArray contents = contentsOf(path);
    const auto* data = reinterpret_cast<const uint8_t*>(contents.constData());
    const size_t size = size_t(contents.size());
    const JxlSignature signature = JxlSignatureCheck(data, size);
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
        return result;
    const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    JxlDecoder* dec = decoder.get();
    if (!dec)
        return result;
    // Boxes are read for the metadata, pixels only when asked for.
    const int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING
        | (decode ? JXL_DEC_FULL_IMAGE : JXL_DEC_BOX);
    if (JxlDecoderSubscribeEvents(dec, events) != JXL_DEC_SUCCESS
        || JxlDecoderSetKeepOrientation(dec, JXL_TRUE) != JXL_DEC_SUCCESS
        || JxlDecoderSetDecompressBoxes(dec, JXL_TRUE) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(dec, data, size) != JXL_DEC_SUCCESS)
        return result;
    JxlDecoderCloseInput(dec);

    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    QByteArray box; // the box being read
    QByteArray* boxTarget = nullptr;
    const auto finishBox = [&] {
        if (boxTarget) {
            box.truncate(box.size() - qsizetype(JxlDecoderReleaseBoxBuffer(dec)));
            *boxTarget = box;
        }
        boxTarget = nullptr;
    };
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(dec, &result.basic) != JXL_DEC_SUCCESS
                || !ImageSourcePixels::isAllowed(result.basic.xsize, result.basic.ysize))
                return result;
            result.headerRead = true;
            break;
        }
        case JXL_DEC_COLOR_ENCODING: {
            size_t size = 0;
            if (JxlDecoderGetICCProfileSize(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS
                && size > 0 && size <= kMaxBox) {
                QByteArray profile(qsizetype(size), Qt::Uninitialized);
                if (JxlDecoderGetColorAsICCProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA,
                                                   reinterpret_cast<uint8_t*>(profile.data()), size)
                    == JXL_DEC_SUCCESS)
                    result.iccProfile = profile;
            }
            break;
        }
        case JXL_DEC_BOX: {
            finishBox();
            JxlBoxType type;
            if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS)
                break;
            const QByteArray name(type, 4);
            QByteArray* target = name == "Exif" ? &result.exif : name == "xml " ? &result.xmp : nullptr;
            if (!target || !target->isEmpty())
                break;
            box = QByteArray(64 * 1024, Qt::Uninitialized);
            if (JxlDecoderSetBoxBuffer(dec, reinterpret_cast<uint8_t*>(box.data()), size_t(box.size()))
                == JXL_DEC_SUCCESS)
                boxTarget = target;
            break;
        }
        case JXL_DEC_BOX_NEED_MORE_OUTPUT: {
            const size_t left = JxlDecoderReleaseBoxBuffer(dec);
            const qsizetype used = box.size() - qsizetype(left);
            if (size_t(box.size()) * 2 > kMaxBox) {
                boxTarget = nullptr; // too large: dropped
                break;
            }
            box.resize(box.size() * 2);
            JxlDecoderSetBoxBuffer(dec, reinterpret_cast<uint8_t*>(box.data()) + used,
                                   size_t(box.size() - used));
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            // Rows of four bytes a pixel: as tightly packed as libjxl writes them.
            result.image = QImage(int(result.basic.xsize), int(result.basic.ysize), QImage::Format_RGBA8888);
            if (result.image.isNull()
                || JxlDecoderSetImageOutBuffer(dec, &format, result.image.bits(), size_t(result.image.sizeInBytes()))
                    != JXL_DEC_SUCCESS) {
                result.image = QImage();
                return result;
            }
            break;
        case JXL_DEC_FULL_IMAGE:
            // The first frame is the picture: the rest need not be decoded.
            return result;
        case JXL_DEC_SUCCESS:
            finishBox();
            return result;
        default: // an error, or input that ends too early: no pixels
            finishBox();
            result.image = QImage();
            return result;
        }
    }
}

} // namespace

bool ImageSourceJxl::info(const QString& path, ImageSourceInfo* info, QVariantMap* metadata)
{
    const Decoded decoded = run(path, false);
    if (!decoded.headerRead)
        return false;
    const JxlBasicInfo& basic = decoded.basic;
    info->width = int(basic.xsize);
    info->height = int(basic.ysize);
    info->depth = int(basic.bits_per_sample);
    info->hasAlpha = basic.alpha_bits > 0;
    info->colorModel = basic.num_color_channels == 1 ? QStringLiteral("Gray") : QStringLiteral("RGB");
    info->iccProfile = decoded.iccProfile;
    *metadata = ImageSourceExiv::readBlocks(tiffOfExifBox(decoded.exif), decoded.xmp);
    // The codestream's orientation is the one that holds.
    QVariantMap tiff = metadata->value(QStringLiteral("{TIFF}")).toMap();
    tiff.insert(QStringLiteral("Orientation"), int(basic.orientation));
    metadata->insert(QStringLiteral("{TIFF}"), tiff);
    return info->isValid();
}

QImage ImageSourceJxl::image(const QString& path, int maxSize)
{
    Decoded decoded = run(path, true);
    if (decoded.image.isNull())
        return {};
    if (!decoded.iccProfile.isEmpty())
        decoded.image.setColorSpace(QColorSpace::fromIccProfile(decoded.iccProfile));
    return ImageSourcePixels::fittedImage(
        ImageOrientation::unmirrored(decoded.image, int(decoded.basic.orientation)), maxSize);
}

void ImageSourceJxl::metadataBlocks(const QString& path, QByteArray* exif, QByteArray* xmp)
{
    const Decoded decoded = run(path, false);
    *exif = tiffOfExifBox(decoded.exif);
    *xmp = decoded.xmp;
}

} // namespace platform
