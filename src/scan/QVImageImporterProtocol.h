#pragma once

#include "scan/QVImporterProgressBlock.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class QVImageImporterDrawing;

// The interface of the image readers: one reader is made for one file and
// answers its type, image count, the property dictionary of an image and
// images of it. Readers are made on one thread and may be used on another,
// by one thread at a time.
//
// Besides the instance operations below, every reader class has the class
// operations the registry asks through QVImageImporterClass:
//   static std::shared_ptr<Reader> initWithImagePath(const QString& path);
//       // the reader, or null when this class cannot open the file
//   static QStringList typeIdentifiers(); // the types the class reads
//   static bool isVector();               // true for drawings
class QVImageImporterProtocol {
public:
    virtual ~QVImageImporterProtocol();

    // The property dictionary of image `index` in the image-source shape
    // ("PixelWidth", "PixelHeight", "DPIWidth", "ColorModel", "ProfileName",
    // "{Exif}", "{ExifAux}", "{TIFF}", "{IPTC}", "{GPS}", ...); empty for
    // none. With `ignoreExifTool` false the reader may complete keywords and
    // rating through the ExifTool bridge, synchronously on this thread.
    virtual QVariantMap propertiesAtIndex(quint64 index, bool ignoreExifTool,
                                          const QVImporterProgressBlock& progressBlock) = 0;
    // Image `index`, at most `maxSize` pixels on its longer side (0: the
    // full image), in the file's stored orientation, premultiplied ARGB;
    // null for none.
    virtual QImage createImageWithMaxSize(quint64 maxSize, quint64 index,
                                          const QVImporterProgressBlock& progressBlock) = 0;
    virtual quint64 imageCount() = 0;
    // The file's type identifier; empty for none.
    virtual QString utiType() = 0;
    // The path given at creation.
    virtual QString imagePath() const = 0;

    // Optional: the resolution-independent drawing of the file. Only the
    // vector readers have it (and answer true to the question below).
    virtual bool respondsToNSImageAtIndex() const { return false; }
    virtual std::shared_ptr<QVImageImporterDrawing> nsImageAtIndex(quint64 index,
                                                                   const QVImporterProgressBlock& progressBlock);

    // Shared class operations of every reader. fitInRect is the computation
    // of QVUtilitiesImage::fitInRect. scaleCGImageRef fits `image` into a
    // square of edge `size` without enlarging, each side rounded to the
    // nearest pixel (halves to even) and at least 1, and draws it smoothly
    // into a new premultiplied ARGB bitmap in sRGB.
    static double fitInRect(QRectF& rect, double width, double height, bool fitIn);
    static QImage scaleCGImageRef(const QImage& image, double size);

protected:
    QVImageImporterProtocol() = default;
    // The ExifTool arguments of the keyword and rating reads.
    static QStringList keywordsAndRatingTags();
    // The ExifTool bridge's dictionary of `path` for `tagArray` (a
    // QVariantMap), or none without the bridge or an answer.
    static QVariant exifToolProperties(const QString& path, const QStringList& tagArray);
    // `value` as an int image index or size of the image-source layer;
    // false when it does not fit.
    static bool toLayerInt(quint64 value, int* result);
    // `image` itself when neither side exceeds `maxSize`, else scaled down
    // to it: the fallback of a bounded image made from a full one.
    static QImage fittedFullImage(const QImage& image, quint64 maxSize);
};
