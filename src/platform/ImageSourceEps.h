#pragma once

#include "platform/ImageSourceInfo.h"

#include <QImage>
#include <QRectF>
#include <QString>

namespace platform {

// PostScript drawings (EPS, also with a DOS binary header, and PostScript-
// based Illustrator files) rendered by Ghostscript in a child process: no
// shell, -dSAFER, and killed when it overruns its time bound.
struct ImageSourceEps {
    // How long one rendering may take.
    static constexpr int defaultTimeoutMs = 15000;

    // The drawing's size in points from its %%BoundingBox comment (also
    // "(atend)") and its XMP packet; false when there is no bounding box.
    static bool info(const QString& path, ImageSourceInfo* info, QByteArray* xmp);
    // Rendered to fill `maxSize` on the longer side (small drawings are
    // enlarged); with 0 at one pixel per point. Null when Ghostscript fails
    // or is still running after `timeoutMs` (counted as a call that ran
    // into its time bound, ImageSource::timedOutCallCount()).
    static QImage image(const QString& path, int maxSize, int timeoutMs = defaultTimeoutMs);

    // The %%BoundingBox of `path` in points, or an empty rectangle.
    static QRectF boundingBox(const QString& path);

    // The XMP packet embedded in the file, or empty.
    static QByteArray xmpPacket(const QString& path);
};

} // namespace platform
