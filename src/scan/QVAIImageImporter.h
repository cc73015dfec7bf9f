#pragma once

#include "scan/QVImageImporterVector.h"

#include <QStringList>

#include <memory>

// The reader of Illustrator files ("com.adobe.illustrator.ai-image"): one
// image, the drawing read on first use, its size in points as the pixel
// size, keywords and rating from ExifTool, rendered at any size.
class QVAIImageImporter : public QVImageImporterVector {
public:
    static constexpr const char* typeIdentifier = "com.adobe.illustrator.ai-image";

    // Keeps the path; reads nothing, so it never fails.
    static std::shared_ptr<QVAIImageImporter> initWithImagePath(const QString& path);
    static QStringList typeIdentifiers() { return {QString::fromLatin1(typeIdentifier)}; }

    // "PixelWidth" and "PixelHeight" (the drawing's size in points,
    // truncated) and, unless ignoreExifTool, the "{IPTC}" keywords and star
    // rating from ExifTool. None when the drawing cannot be read or the
    // callback asks to stop after the read. The index is not used.
    QVariantMap propertiesAtIndex(quint64 index, bool ignoreExifTool,
                                  const QVImporterProgressBlock& progressBlock) override;
    // The drawing rendered to fill `maxSize` (0: at its own size); none when
    // the callback asks to stop after the read.
    QImage createImageWithMaxSize(quint64 maxSize, quint64 index,
                                  const QVImporterProgressBlock& progressBlock) override;

    // The drawing read on first use (null when it cannot be made).
    std::shared_ptr<QVImageImporterDrawing> nsimageWithProgressBlock(const QVImporterProgressBlock& progressBlock)
    {
        return drawingWithProgressBlock(progressBlock);
    }

private:
    explicit QVAIImageImporter(const QString& path);
};
