#pragma once

#include "platform/ImageSourceInfo.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantMap>

namespace platform {

// HEIF, HEIC and AVIF files through libheif. Images are the file's top-level
// images, the primary one first. The container's rotation, mirroring and
// cropping are applied, so sizes are the displayed ones and the orientation
// the metadata answers is 1. Metadata comes from the image's Exif and XMP
// blocks as libheif hands them out.
struct ImageSourceHeif {
    static int imageCount(const QString& path);
    // Header facts and the metadata dictionaries of image `index`; false when
    // the file or the image cannot be read.
    static bool info(const QString& path, int index, ImageSourceInfo* info, QVariantMap* metadata);
    // At most `maxSize` pixels on the longer side (0: full size), made from
    // the full image.
    static QImage image(const QString& path, int index, int maxSize);
    // The primary image's Exif block (from its TIFF header on) and XMP packet.
    static void metadataBlocks(const QString& path, QByteArray* exif, QByteArray* xmp);
};

} // namespace platform
