#pragma once

#include "platform/ImageSourceFormat.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVariantMap>

namespace platform {

struct ImageSourceInfo;

// Metadata of the image-source layer through exiv2: the file's EXIF, IPTC
// and XMP turned into the sub-dictionaries "{TIFF}", "{Exif}", "{ExifAux}",
// "{IPTC}" (with "CreatorContactInfo" nested) and "{GPS}", keyed by the names
// the catalogue's columns carry. The image class is chosen by the caller's
// kind, never by exiv2's own detection. Every failure answers an empty map.
struct ImageSourceExiv {
    // Reads `path` with the exiv2 class of `kind`; stores the embedded ICC
    // profile into `info` when it is given, and the pixel size exiv2 reads
    // when `info` has none.
    static QVariantMap readFile(const QString& path, ImageSourceFormat::Metadata kind, ImageSourceInfo* info);

    // Reads an EXIF block (starting at its TIFF header) and an XMP packet,
    // either of which may be empty.
    static QVariantMap readBlocks(const QByteArray& exif, const QByteArray& xmp);

    // Carries the metadata of `sourcePath` (read as readFile() or from the
    // blocks when `kind` is HeifBlocks) into the JPEG file `jpegPath`, with
    // the orientation set to 1, the pixel dimensions set to `size` and no
    // embedded thumbnail. Answers false when nothing could be written.
    static bool copyToJpeg(const QString& sourcePath, ImageSourceFormat::Metadata kind, const QByteArray& exif,
                           const QByteArray& xmp, const QString& jpegPath, QSize size);

    // The largest file exiv2 is asked to parse; larger files give no metadata.
    static constexpr qint64 maxFileSize = qint64(2) << 30;
};

} // namespace platform
