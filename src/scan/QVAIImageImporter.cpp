/*
 * Reads an Illustrator file as a single image, with both the properties and the rendered picture
 * built from one drawing. Each request first obtains that drawing, then asks the progress callback
 * whether to stop before doing the more specific work.
 */
#include "scan/QVAIImageImporter.h"

#include "scan/QVExifToolManager.h"
#include "scan/QVImageImporterDrawing.h"

QVAIImageImporter::QVAIImageImporter(const QString& path)
    : QVImageImporterVector(path, QString::fromLatin1(typeIdentifier))
{
}

std::shared_ptr<QVAIImageImporter> QVAIImageImporter::initWithImagePath(const QString& path)
{
    // The constructor is private, which std::make_shared cannot call, hence the plain new.
    return std::shared_ptr<QVAIImageImporter>(new QVAIImageImporter(path));
}

QVariantMap QVAIImageImporter::propertiesAtIndex(quint64, bool ignoreExifTool,
                                                 const QVImporterProgressBlock& progressBlock)
{
    const auto drawing = nsimageWithProgressBlock(progressBlock);
    if (!drawing || isStopRequested(progressBlock))
        return {};
    // The casts drop fractions: a width of 612.8 points is reported as 612.
    QVariantMap properties{{QStringLiteral("PixelWidth"), qint64(drawing->size().width())},
                           {QStringLiteral("PixelHeight"), qint64(drawing->size().height())}};
    // Inserted after the size, so an ExifTool entry under the same key would replace it.
    if (!ignoreExifTool)
        properties.insert(
            QVExifToolManager::exifToolPropDictToImageIOPropDict(exifToolProperties(imagePath(), keywordsAndRatingTags())));
    return properties;
}

QImage QVAIImageImporter::createImageWithMaxSize(quint64 maxSize, quint64,
                                                 const QVImporterProgressBlock& progressBlock)
{
    const auto drawing = nsimageWithProgressBlock(progressBlock);
    if (isStopRequested(progressBlock))
        return {};
    return renderedImage(drawing, maxSize, progressBlock);
}
