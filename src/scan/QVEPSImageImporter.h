#pragma once

#include "scan/QVImageImporterVector.h"

#include <QSize>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

// The reader of EPS files ("com.adobe.encapsulated-postscript"): one image,
// its pixel size the bounding box that ExifTool reads (also its keywords and
// rating, whatever ignoreExifTool says), rendered through the image-source
// layer from the drawing read on first use.
class QVEPSImageImporter : public QVImageImporterVector {
public:
    static constexpr const char* typeIdentifier = "com.adobe.encapsulated-postscript";

    // Keeps the path; never fails.
    static std::shared_ptr<QVEPSImageImporter> initWithImagePath(const QString& path);
    static QStringList typeIdentifiers() { return {QString::fromLatin1(typeIdentifier)}; }

    // "PixelWidth" and "PixelHeight" (points of the bounding box) and the
    // "{IPTC}" keywords and star rating from ExifTool; none without an
    // ExifTool answer. A bounding box that is not four numbers spanning an
    // area gives way to the size the drawing itself declares; none when that
    // is missing too. The index and the callback are not used.
    QVariantMap propertiesAtIndex(quint64 index, bool ignoreExifTool,
                                  const QVImporterProgressBlock& progressBlock) override;
    // The drawing rendered to fill `maxSize` (0: one pixel per point).
    QImage createImageWithMaxSize(quint64 maxSize, quint64 index,
                                  const QVImporterProgressBlock& progressBlock) override;

    // The drawing read on first use (null when it cannot be made).
    std::shared_ptr<QVImageImporterDrawing> epsImageRepWithProgressBlock(const QVImporterProgressBlock& progressBlock)
    {
        return drawingWithProgressBlock(progressBlock);
    }

    // The size of an ExifTool "BoundingBox" text: four numbers x1 y1 x2 y2
    // separated by single spaces give |x2 - x1| by |y2 - y1|, truncated;
    // anything else, or an empty area, gives none.
    static std::optional<QSize> boundingBoxSize(const QVariant& boundingBox);

private:
    explicit QVEPSImageImporter(const QString& path);
};
