/*
 * Reads an EPS file from two sources: its size, keywords and rating come from one ExifTool call,
 * its pixels from the drawing that the vector base class provides. The image-source layer is asked
 * for a size only when ExifTool answered but its bounding box gave none.
 */
#include "scan/QVEPSImageImporter.h"

#include "platform/ImageSource.h"
#include "scan/QVExifToolManager.h"

#include <cmath>

QVEPSImageImporter::QVEPSImageImporter(const QString& path)
    : QVImageImporterVector(path, QString::fromLatin1(typeIdentifier))
{
}

std::shared_ptr<QVEPSImageImporter> QVEPSImageImporter::initWithImagePath(const QString& path)
{
    return std::shared_ptr<QVEPSImageImporter>(new QVEPSImageImporter(path));
}

std::optional<QSize> QVEPSImageImporter::boundingBoxSize(const QVariant& boundingBox)
{
    // Two spaces in a row leave an empty part, so the count is not four and the text is refused;
    // an absent value gives one empty part.
    const QStringList numbers = boundingBox.toString().split(QLatin1Char(' '));
    if (numbers.size() != 4)
        return std::nullopt;
    double corner[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        corner[i] = numbers.at(i).toDouble(&ok);
        if (!ok || !std::isfinite(corner[i]))
            return std::nullopt;
    }
    // The corners may come in either order: "0 0 612.5 792" gives 612 by 792. Less than one point
    // counts as empty, and the upper limit keeps the casts to int in range.
    const double width = std::trunc(std::fabs(corner[2] - corner[0]));
    const double height = std::trunc(std::fabs(corner[3] - corner[1]));
    if (width < 1 || height < 1 || width > 1e9 || height > 1e9)
        return std::nullopt;
    return QSize(int(width), int(height));
}

QVariantMap QVEPSImageImporter::propertiesAtIndex(quint64, bool, const QVImporterProgressBlock&)
{
    const QVariant tool = exifToolProperties(imagePath(), {QStringLiteral("-Keywords"), QStringLiteral("-Rating"),
                                                           QStringLiteral("-BoundingBox")});
    if (!tool.isValid())
        return {};
    std::optional<QSize> size = boundingBoxSize(tool.toMap().value(QStringLiteral("BoundingBox")));
    if (!size) {
        // ExifTool reads no "(atend)" box; the layer reads the drawing's own.
        const QVariantMap drawn = platform::ImageSource::properties(imagePath(), 0);
        const int width = drawn.value(QStringLiteral("PixelWidth")).toInt();
        const int height = drawn.value(QStringLiteral("PixelHeight")).toInt();
        if (width <= 0 || height <= 0)
            return {};
        size = QSize(width, height);
    }
    QVariantMap properties{{QStringLiteral("PixelWidth"), qint64(size->width())},
                           {QStringLiteral("PixelHeight"), qint64(size->height())}};
    // The converted tool answer holds at most the "{IPTC}" entry, so merging it leaves the two
    // sizes as they are.
    properties.insert(QVExifToolManager::exifToolPropDictToImageIOPropDict(tool));
    return properties;
}

QImage QVEPSImageImporter::createImageWithMaxSize(quint64 maxSize, quint64,
                                                  const QVImporterProgressBlock& progressBlock)
{
    return renderedImage(epsImageRepWithProgressBlock(progressBlock), maxSize, {});
}
