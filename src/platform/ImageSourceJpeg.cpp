/*
 * Decodes a JPEG held in memory near a wanted size and leaves the last resize to finishedAt().
 * boundedImage() reads the header, has dctScaledSize() pick the decode size, and lets TurboJPEG
 * write straight into the image's rows. Without the library it answers null.
 */
#include "platform/ImageSourceJpeg.h"

#include "platform/ImageSourcePixels.h"

#ifdef LARKSPIN_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace platform {

QImage ImageSourceJpeg::boundedImage(const QByteArray& data, QSize target)
{
#ifdef LARKSPIN_HAVE_TURBOJPEG
    if (data.isEmpty() || target.isEmpty())
        return {};
    tjhandle decoder = tjInitDecompress();
    if (!decoder)
        return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const auto length = static_cast<unsigned long>(data.size());
    QImage image;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // CMYK and YCCK files are turned away here, so the image stays null.
    if (tjDecompressHeader3(decoder, bytes, length, &width, &height, &subsampling, &colorspace) == 0
        && (colorspace == TJCS_YCbCr || colorspace == TJCS_GRAY || colorspace == TJCS_RGB)
        && ImageSourcePixels::isAllowed(width, height)) {
        const QSize scaled = dctScaledSize(QSize(width, height), target);
        image = QImage(scaled, QImage::Format_RGB32);
        if (image.isNull()
            || tjDecompress2(decoder, bytes, length, image.bits(), scaled.width(), int(image.bytesPerLine()),
                             scaled.height(), TJPF_BGRX, 0)
                != 0)
            image = QImage();
    }
    // Reached on failure too, so the handle is freed once on each path.
    tjDestroy(decoder);
    return ImageSourcePixels::finishedAt(image, target);
#else
    Q_UNUSED(data);
    Q_UNUSED(target);
    return {};
#endif
}

QSize ImageSourceJpeg::dctScaledSize(QSize size, QSize target)
{
    QSize scaled = size;
#ifdef LARKSPIN_HAVE_TURBOJPEG
    int factorCount = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
    for (int i = 0; factors && i < factorCount; ++i) {
        const QSize candidate(TJSCALED(size.width(), factors[i]), TJSCALED(size.height(), factors[i]));
        // 4000x3000 for a target of 900x600 gives 1000x750, since 500x375 is too small. Enlarging
        // factors never win, having more pixels than `size`.
        if (candidate.width() >= target.width() && candidate.height() >= target.height()
            && qint64(candidate.width()) * candidate.height() < qint64(scaled.width()) * scaled.height())
            scaled = candidate;
    }
#else
    Q_UNUSED(target);
#endif
    return scaled;
}

} // namespace platform
