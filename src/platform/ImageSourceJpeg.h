#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace platform {

// JPEG images bounded by a size, decoded by libjpeg-turbo at the smallest of
// its DCT scales (eighths) that covers `target`, then brought smoothly to
// exactly `target`: closer to the size, and so less to resize, than the
// halvings of Qt's reader. It takes 8-bit YCbCr and grey files only; any
// other file, a decoder error, or a build without libjpeg-turbo answers
// null, and the caller decodes the file another way. The EXIF orientation
// is not applied.
struct ImageSourceJpeg {
    static QImage boundedImage(const QByteArray& data, QSize target);
    // The smallest of libjpeg-turbo's scalings of `size` that covers
    // `target` (`size` itself without libjpeg-turbo).
    static QSize dctScaledSize(QSize size, QSize target);
};

} // namespace platform
