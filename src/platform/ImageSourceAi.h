#pragma once

#include "platform/ImageSourceInfo.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace platform {

// Illustrator files with a PDF body, rendered by poppler: the first page,
// its size in points as the pixel size, its XMP packet as metadata.
struct ImageSourceAi {
    // False when the document cannot be opened or has no page.
    static bool info(const QString& path, ImageSourceInfo* info, QByteArray* xmp);
    // Rendered to fill `maxSize` on the longer side (small drawings are
    // enlarged), on a transparent page; with 0 at one pixel per point.
    static QImage image(const QString& path, int maxSize);
};

} // namespace platform
