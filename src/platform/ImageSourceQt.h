#pragma once

#include "platform/ImageSourceFormat.h"
#include "platform/ImageSourceInfo.h"

#include <QImage>
#include <QString>

namespace platform {

// The raster formats Qt's image readers decode (JPEG and multi-picture
// JPEG, PNG, GIF, TIFF, WebP, BMP, ICO, CUR, ICNS). JPEG images bounded by a
// size are decoded through libjpeg's DCT scaling. The EXIF orientation is
// never applied.
struct ImageSourceQt {
    static int imageCount(const QString& path, const ImageSourceFormat& format);
    // False when the image's header cannot be read.
    static bool info(const QString& path, const ImageSourceFormat& format, int index, ImageSourceInfo* info);
    // Image `index`, at most `maxSize` pixels on its longer side (0: full).
    static QImage image(const QString& path, const ImageSourceFormat& format, int index, int maxSize);
    // How long frame `index` of a GIF shows, in seconds, from the graphic
    // control block before it; 0 when it has none or the file ends first.
    static double gifDelayTime(const QString& path, int index);
};

} // namespace platform
