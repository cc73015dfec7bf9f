/*
 * Reads raster files through ImageSource and fills gaps in their keywords and rating with
 * ExifTool. The factory settles the type once, and each later call opens the file by path and
 * image index. Indexes and sizes arrive as quint64 and pass through toLayerInt() before they reach
 * the layer, a refused value giving an empty result.
 */
#include "scan/QVImageImporter.h"

#include "core/QVStringExt.h"
#include "platform/ImageSource.h"
#include "platform/TypeIdentifier.h"
#include "scan/QVExifToolManager.h"

using platform::ImageSource;
using platform::TypeIdentifier;

QVImageImporter::QVImageImporter(QString imagePath, QString utiType)
    : m_imagePath(std::move(imagePath))
    , m_utiType(std::move(utiType))
{
}

std::shared_ptr<QVImageImporter> QVImageImporter::initWithImagePath(const QString& path)
{
    return initWithImagePath(path, QString());
}

std::shared_ptr<QVImageImporter> QVImageImporter::initWithImagePath(const QString& path, const QString& typeIdentifier)
{
    // A type given by the caller is taken without looking at the file; only an empty one is read
    // from it. If that yields nothing either, no reader is made, so utiType() is never empty.
    QString type = typeIdentifier.isEmpty() ? ImageSource::typeIdentifier(path) : typeIdentifier;
    if (type.isEmpty())
        return nullptr;
    return std::shared_ptr<QVImageImporter>(new QVImageImporter(path, std::move(type)));
}

QStringList QVImageImporter::typeIdentifiers()
{
    static const QStringList excluded{QStringLiteral("public.mpo-image"), QString::fromLatin1(TypeIdentifier::ico),
                                      QString::fromLatin1(TypeIdentifier::illustrator),
                                      QString::fromLatin1(TypeIdentifier::eps)};
    QStringList identifiers;
    for (const QString& identifier : ImageSource::typeIdentifiers())
        if (TypeIdentifier::conformsTo(identifier, QString::fromLatin1(TypeIdentifier::image))
            && !excluded.contains(identifier))
            identifiers.append(identifier);
    return identifiers;
}

quint64 QVImageImporter::imageCount()
{
    // A negative count is raised to 0 first, as the conversion to unsigned would turn -1 into
    // 18446744073709551615 images.
    return quint64(std::max(0, ImageSource::imageCount(m_imagePath)));
}

QVariantMap QVImageImporter::propertiesAtIndex(quint64 index, bool ignoreExifTool, const QVImporterProgressBlock&)
{
    int layerIndex = 0;
    if (!toLayerInt(index, &layerIndex))
        return {};
    const QVariantMap properties = ImageSource::properties(m_imagePath, layerIndex);
    if (properties.isEmpty() || ignoreExifTool)
        return properties;
    return completedWithExifTool(properties, m_imagePath);
}

QVariantMap QVImageImporter::completedWithExifTool(const QVariantMap& properties, const QString& path)
{
    const QString iptcKey = QString::fromLatin1(QVExifToolManager::iptcDictionaryKey);
    const QVariantMap iptc = properties.value(iptcKey).toMap();
    // With both keys present the tool is not run at all; one of them missing is enough to go on.
    if (iptc.contains(QString::fromLatin1(QVExifToolManager::iptcKeywordsKey))
        && iptc.contains(QString::fromLatin1(QVExifToolManager::iptcStarRatingKey)))
        return properties;
    if (!QVExifToolManager::canReadIPTC_but_ImageIO(QVStringExt::pathExtension(path)))
        return properties;
    const QVariantMap converted
        = QVExifToolManager::exifToolPropDictToImageIOPropDict(exifToolProperties(path, keywordsAndRatingTags()));
    if (!converted.contains(iptcKey))
        return properties;
    QVariantMap completedIptc = iptc;
    // Equal keys take the tool's value and the others stay: with City and Keywords from the layer,
    // and Keywords and StarRating from the tool, the result has the layer's City and the tool's
    // other two.
    completedIptc.insert(converted.value(iptcKey).toMap());
    QVariantMap completed = properties;
    // insert() replaces the whole nested dictionary, which is why the merge starts from a copy of
    // the layer's own entries.
    completed.insert(iptcKey, completedIptc);
    return completed;
}

QImage QVImageImporter::createImageWithMaxSize(quint64 maxSize, quint64 index,
                                               const QVImporterProgressBlock& progressBlock)
{
    int layerIndex = 0;
    int layerSize = 0;
    if (!toLayerInt(index, &layerIndex) || !toLayerInt(maxSize, &layerSize))
        return {};
    if (maxSize == 0)
        return ImageSource::image(m_imagePath, layerIndex, 0);
    // Taken before the scaled read so that a changed count afterwards tells a timeout from other
    // failures. Only the other failures are worth a second try with the full image.
    const quint64 bounds = ImageSource::timedOutCallCount();
    QImage image = ImageSource::image(m_imagePath, layerIndex, layerSize);
    if (!image.isNull())
        return image;
    // A file that overran its time bound would overrun it again in full.
    if (isStopRequested(progressBlock) || ImageSource::timedOutCallCount() != bounds)
        return {};
    // Reached when the scaled read failed within its time and no stop was requested. The full
    // image is decoded and then reduced, which costs more but can still give a picture.
    return fittedFullImage(ImageSource::image(m_imagePath, layerIndex, 0), maxSize);
}
