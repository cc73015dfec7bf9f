#include "platform/ImageSourcePixels.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>

namespace platform {

QSize ImageSourcePixels::fittedSize(QSize size, int maxSize)
{
    if (size.isEmpty() || maxSize <= 0)
        return size;
    const double w = size.width();
    const double h = size.height();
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

QImage ImageSourcePixels::fittedImage(const QImage& image, int maxSize)
{
    if (image.isNull())
        return {};
    const QSize target = fittedSize(image.size(), maxSize);
    if (maxSize <= 0 || target == image.size())
        return finished(image);
    return finished(image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace platform
