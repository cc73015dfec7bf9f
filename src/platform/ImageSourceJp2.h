#pragma once

#include "platform/ImageSourceInfo.h"

#include <QImage>
#include <QString>

namespace platform {

// JPEG 2000 files (JP2 boxes or a bare codestream) through openjpeg. Images
// bounded by a size are decoded at a reduced resolution level first.
struct ImageSourceJp2 {
    // Size, components and ICC profile from the headers; false when they
    // cannot be read.
    static bool info(const QString& path, ImageSourceInfo* info);
    // At most `maxSize` pixels on the longer side (0: full size).
    static QImage image(const QString& path, int maxSize);
};

} // namespace platform
