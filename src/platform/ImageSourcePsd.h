#pragma once

#include "platform/ImageSourceInfo.h"

#include <QImage>
#include <QString>

namespace platform {

// Photoshop files: the merged image the file stores after its layers (raw
// or PackBits rows, 1, 8 or 16 bits per channel, bitmap, grey, indexed,
// RGB, CMYK, Lab, duotone and multichannel modes). Layers are not composed.
struct ImageSourcePsd {
    // Header, resolution and ICC profile; false when the header is malformed.
    static bool info(const QString& path, ImageSourceInfo* info);
    // At most `maxSize` pixels on the longer side (0: full size).
    static QImage image(const QString& path, int maxSize);
};

} // namespace platform
