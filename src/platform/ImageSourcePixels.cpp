/*
 * Brings decoded images and requested sizes to the form the image-source decoders share. Size
 * arithmetic comes first, then smooth scaling if the size differs, and the colour and format step
 * last, so each image method ends in finished().
 */
#include "platform/ImageSourcePixels.h"

#include <QColorSpace>
#include <QSizeF>

#include <algorithm>
#include <cmath>

namespace platform {

QSize ImageSourcePixels::fittedSize(QSize size, int maxSize)
{
    // An empty size or a limit of 0 or less means no fitting, and the size comes back unchanged.
    if (size.isEmpty() || maxSize <= 0)
        return size;
    const double w = size.width();
    const double h = size.height();
    // Capping at 1.0 prevents enlarging: 4000x3000 with limit 1000 scales by 0.25 to 1000x750.
    const double scale = std::min(1.0, double(maxSize) / std::max(w, h));
    const auto side = [](double v) { return std::max(1, int(std::nearbyint(v))); };
    return {side(w * scale), side(h * scale)};
}

QImage ImageSourcePixels::finished(QImage image)
{
    if (image.isNull())
        return {};
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
            || image.format() == QImage::Format_MonoLSB)
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.convertToColorSpace(QColorSpace::SRgb);
    }
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (!image.colorSpace().isValid())
        image.setColorSpace(QColorSpace::SRgb);
    return image;
}

QSize ImageSourcePixels::drawingSize(QSizeF points, int maxSize)
{
    // Written as a negated test so that NaN sides are refused too.
    if (!(points.width() >= 1 && points.height() >= 1) || maxSize < 0)
        return {};
    // Unlike fittedSize(), this may enlarge: 10x5 points at maxSize 100 scale by 10 to 100x50.
    const double scale = maxSize > 0 ? maxSize / std::max(points.width(), points.height()) : 1.0;
    const QSize size(std::max(1, int(std::lround(points.width() * scale))),
                     std::max(1, int(std::lround(points.height() * scale))));
    return isAllowed(size.width(), size.height()) ? size : QSize();
}

QImage ImageSourcePixels::finishedAt(const QImage& image, QSize size)
{
    if (image.isNull())
        return {};
    if (image.size() == size)
        return finished(image);
    return finished(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QImage ImageSourcePixels::fittedImage(const QImage& image, int maxSize)
{
    if (image.isNull())
        return {};
    return finishedAt(image, maxSize > 0 ? fittedSize(image.size(), maxSize) : image.size());
}

} // namespace platform
