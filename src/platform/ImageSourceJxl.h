#pragma once

#include "platform/ImageSourceInfo.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantMap>

namespace platform {

// JPEG XL files (a bare codestream or the box container) through libjxl.
// Pixels keep their stored order with the mirroring of the codestream's
// orientation undone (ImageOrientation); that orientation is answered as
// metadata, over the one its Exif box may carry. Metadata comes from the
// Exif and XMP boxes (also when Brotli-compressed). An animation gives its
// first frame.
struct ImageSourceJxl {
    // Header facts and the metadata dictionaries; false when the file
    // cannot be read.
    static bool info(const QString& path, ImageSourceInfo* info, QVariantMap* metadata);
    // At most `maxSize` pixels on the longer side (0: full size). libjxl
    // decodes no smaller resolution (its progressive passes are rendered at
    // full size and cost as much), so a bounded image is the whole one
    // scaled down.
    static QImage image(const QString& path, int maxSize);
    // The Exif box (from its TIFF header on) and the XMP packet.
    static void metadataBlocks(const QString& path, QByteArray* exif, QByteArray* xmp);

    // The largest file read.
    static constexpr qint64 maxFileSize = qint64(1) << 30;
};

} // namespace platform
