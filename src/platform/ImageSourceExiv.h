#pragma once

#include "platform/ImageSourceFormat.h"

#include <QByteArray>
#include <QList>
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

    // Reads EXIF kept in separate TIFF blocks, as CR3 files keep it: `ifd0`
    // holds the image's directory, `exif` and `gps` each a TIFF whose first
    // directory holds the EXIF or the GPS tags; `xmp` is an XMP packet. Any
    // may be empty.
    static QVariantMap readSplitBlocks(const QByteArray& ifd0, const QByteArray& exif, const QByteArray& gps,
                                       const QByteArray& xmp);

    // Carries the metadata of `sourcePath` (read as readFile() or from the
    // blocks when `kind` is HeifBlocks or JxlBoxes) into the written file
    // `destinationPath` of `destinationKind` (Jpeg, Png, Tiff or WebP; the
    // others answer false), with the orientation set to 1, the pixel
    // dimensions set to `size` and no embedded thumbnail. Answers false when
    // nothing could be written. The source's layout tags (size,
    // samples, strips, compression, colour profile) are left out, and a TIFF
    // keeps its own; WebP files take no IPTC records (their XMP carries the
    // same fields).
    static bool copyMetadata(const QString& sourcePath, ImageSourceFormat::Metadata kind, const QByteArray& exif,
                             const QByteArray& xmp, const QString& destinationPath,
                             ImageSourceFormat::Metadata destinationKind, QSize size);

    // The file's orientation as readFile() answers it ("Orientation" of
    // "{TIFF}"): the first of Exif.Image.Orientation,
    // Exif.PanasonicRaw.Orientation and Xmp.tiff.Orientation it holds; 0
    // for none.
    static int orientation(const QString& path, ImageSourceFormat::Metadata kind);

    // An image a file embeds beside its own (a camera raw's previews).
    struct Preview {
        QByteArray data;     // a file of its own: JPEG, TIFF, ...
        QByteArray mimeType; // "image/jpeg", "image/tiff", ...
        QSize size;          // as the container states it
        int orientation = 0; // the EXIF orientation the preview carries itself; 0 for none
    };
    // The previews embedded in `path` (read with the exiv2 class of `kind`),
    // largest first, each at most maxPreviewSize; `fileOrientation` receives
    // the file's own EXIF orientation (0 for none). None on any failure.
    static QList<Preview> previews(const QString& path, ImageSourceFormat::Metadata kind, int* fileOrientation);
    static constexpr qint64 maxPreviewSize = qint64(64) << 20;

    // The largest file exiv2 is asked to parse; larger files give no metadata.
    static constexpr qint64 maxFileSize = qint64(2) << 30;
};

} // namespace platform
