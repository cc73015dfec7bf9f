#pragma once

#include <QImage>
#include <QSize>

namespace platform {

// Pixel helpers shared by the decoders of the image-source layer.
struct ImageSourcePixels {
    // The largest image a decoder makes, in pixels (about 1 GiB of ARGB);
    // a file that claims more gives no image.
    static constexpr qint64 maxPixels = qint64(1) << 28;

    static bool isAllowed(qint64 width, qint64 height)
    {
        return width > 0 && height > 0 && width <= 65535 * 4 && height <= 65535 * 4
            && width * height <= maxPixels;
    }

    // `size` fitted into a square of `maxSize` without enlarging, each side
    // rounded to the nearest integer (halves to even) and at least 1.
    static QSize fittedSize(QSize size, int maxSize);

    // The layer's form of an image: premultiplied ARGB in sRGB (images with
    // a colour space other than sRGB are converted; those without one are
    // taken as sRGB).
    static QImage finished(QImage image);

    // The pixels of a drawing `points` large rendered to fill `maxSize` on
    // its longer side (0: one pixel a point); empty when that is no allowed
    // image.
    static QSize drawingSize(QSizeF points, int maxSize);

    // `image` brought smoothly to exactly `size` when it differs, then
    // finished(); null for a null image.
    static QImage finishedAt(const QImage& image, QSize size);

    // `image` scaled smoothly into fittedSize() when it is larger than
    // `maxSize` on a side, else `image` itself; then finished().
    static QImage fittedImage(const QImage& image, int maxSize);
};

} // namespace platform
