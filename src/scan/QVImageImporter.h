#pragma once

#include "scan/QVImageImporterProtocol.h"

#include <QStringList>

#include <memory>

// The reader of every raster type the image-source layer reads (listed first
// in the registry): properties, scaled and full images of each image of the
// file, with the keywords and rating of some types completed through
// ExifTool.
class QVImageImporter : public QVImageImporterProtocol {
public:
    // The reader, or null when the image-source layer does not read the file.
    static std::shared_ptr<QVImageImporter> initWithImagePath(const QString& path);
    // The same for a file whose type the registry has just read (an empty
    // type is read again).
    static std::shared_ptr<QVImageImporter> initWithImagePath(const QString& path, const QString& typeIdentifier);
    // Every type of the image-source layer, in its order, that conforms to
    // "public.image", except "public.mpo-image", "com.microsoft.ico",
    // "com.adobe.illustrator.ai-image" and "com.adobe.encapsulated-postscript".
    static QStringList typeIdentifiers();
    static bool isVector() { return false; }

    QString imagePath() const override { return m_imagePath; }
    // The type the layer decided when the reader was made.
    QString utiType() override { return m_utiType; }
    quint64 imageCount() override;

    // The layer's properties of image `index` (none when it has none). Unless
    // ignoreExifTool, when the "{IPTC}" dictionary lacks "Keywords" or
    // "StarRating" and the file's extension is one whose IPTC data ExifTool
    // reads instead (QVExifToolManager::canReadIPTC_but_ImageIO), ExifTool's
    // keywords and rating are added to it, replacing equal keys. The
    // callback is not asked.
    QVariantMap propertiesAtIndex(quint64 index, bool ignoreExifTool,
                                  const QVImporterProgressBlock& progressBlock) override;
    // 0: the full image. Else made from the full image (never an embedded
    // preview), without the orientation applied, at most `maxSize` on the
    // longer side; when that fails and the callback does not stop, the full
    // image scaled down to `maxSize` when larger.
    QImage createImageWithMaxSize(quint64 maxSize, quint64 index,
                                  const QVImporterProgressBlock& progressBlock) override;

    // `properties` with ExifTool's keywords and rating of `path` merged into
    // its "{IPTC}" dictionary when they are wanted (see propertiesAtIndex).
    static QVariantMap completedWithExifTool(const QVariantMap& properties, const QString& path);

private:
    QVImageImporter(QString imagePath, QString utiType);

    const QString m_imagePath;
    const QString m_utiType;
};
