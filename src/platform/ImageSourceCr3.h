#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace platform {

// What a Canon CR3 file (ISO base media boxes) records beside its sensor
// data, read from its own boxes: the EXIF as four TIFF blocks in Canon's
// box of the movie box (CMT1 the image's directory, CMT2 the EXIF
// directory, CMT4 the GPS directory), the pixel size of its image tracks,
// its XMP packet and its largest preview (PRVW, a JPEG). For the bodies
// whose files libraw and exiv2 cannot read.
struct ImageSourceCr3 {
    QByteArray ifd0;
    QByteArray exif;
    QByteArray gps;
    QByteArray xmp;
    QByteArray preview; // a JPEG file
    QSize previewSize;  // as the preview box states it
    QSize size;         // the largest image track's
    // Some box read has a length no box can have: below its header, or a
    // 64-bit length of 2^63 or more (negative to a reader that takes it as
    // signed). A box running past its parent or the end of the file (a
    // file cut short or stripped) is not malformed.
    bool malformed = false;

    // Reads `path`; false when it is not a CR3 file or holds none of the
    // above.
    bool read(const QString& path);

    // The largest box body read; larger ones are skipped.
    static constexpr qint64 maxBoxSize = qint64(64) << 20;
};

} // namespace platform
