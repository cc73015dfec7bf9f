/*
 * Holds the defaults and helpers the reader classes share: scaling an image down, checking sizes
 * before they go to the image-source layer, and asking the ExifTool bridge for properties. Nothing
 * here keeps state.
 */
#include "scan/QVImageImporterProtocol.h"

#include "core/QVUtilitiesImage.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVImageImporterDrawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

QVImageImporterProtocol::~QVImageImporterProtocol() = default;

std::shared_ptr<QVImageImporterDrawing> QVImageImporterProtocol::nsImageAtIndex(quint64,
                                                                               const QVImporterProgressBlock&)
{
    return nullptr;
}

double QVImageImporterProtocol::fitInRect(QRectF& rect, double width, double height, bool fitIn)
{
    return QVUtilitiesImage::fitInRect(rect, width, height, fitIn);
}

QImage QVImageImporterProtocol::scaleCGImageRef(const QImage& image, double size)
{
    if (image.isNull())
        return {};
    // A 3000 x 2000 image with size 1000 fits as 1000 x 666.67 and becomes 1000 x 667. A 5000 x 2
    // one would get a height of 0.4, rounded to 0, hence the minimum of 1.
    QRectF square(0, 0, size, size);
    fitInRect(square, image.width(), image.height(), false);
    // std::nearbyint rounds halves to even in the default rounding mode.
    const int width = std::max(1, int(std::nearbyint(square.width())));
    const int height = std::max(1, int(std::nearbyint(square.height())));
    QImage scaled(width, height, QImage::Format_ARGB32_Premultiplied);
    scaled.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // A new QImage starts with undefined pixels, which would show through transparent parts of the
    // drawn image.
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, width, height), QVUtilitiesImage::preloadedImageRef(image));
    painter.end();
    return scaled;
}

// Here 0 does not mean full size: every non-null image exceeds it, so callers handle 0 first, as
// renderedImage does.
QImage QVImageImporterProtocol::fittedFullImage(const QImage& image, quint64 maxSize)
{
    if (image.isNull() || (quint64(image.width()) <= maxSize && quint64(image.height()) <= maxSize))
        return image;
    return scaleCGImageRef(image, double(maxSize));
}

QStringList QVImageImporterProtocol::keywordsAndRatingTags()
{
    return {QStringLiteral("-Keywords"), QStringLiteral("-Rating")};
}

QVariant QVImageImporterProtocol::exifToolProperties(const QString& path, const QStringList& tagArray)
{
    const auto manager = QVExifToolManager::sharedManager();
    if (!manager)
        return {};
    const QVariant properties = manager->propertyWithFilePath(path, tagArray);
    // An answer of another type becomes an invalid QVariant, so callers get a map or nothing.
    return properties.metaType().id() == QMetaType::QVariantMap ? properties : QVariant();
}

// `result` is left untouched when the value does not fit.
bool QVImageImporterProtocol::toLayerInt(quint64 value, int* result)
{
    if (value > quint64(std::numeric_limits<int>::max()))
        return false;
    *result = int(value);
    return true;
}
