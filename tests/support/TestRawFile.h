#pragma once

#include <QByteArray>
#include <QSize>

namespace larkspin::test {

// Camera raw files made by the tests.
struct TestRawFile {
    // Where the preview sits.
    enum class PreviewIn {
        FirstDirectory, // IFD0 as a JPEG-compressed reduced image, the sensor data in a sub-IFD (as DNG does)
        Thumbnail,      // IFD1 as an EXIF thumbnail, the sensor data in IFD0
    };
    // A DNG of a `sensor` sized mosaic whose data is coded in a way no
    // decoder here reads (and is noise), with `previewJpeg` of
    // `previewSize` as its embedded preview, made by "Maker" "Camera One"
    // with the file's EXIF `orientation`.
    static QByteArray undecodableDng(QSize sensor, const QByteArray& previewJpeg, QSize previewSize, int orientation,
                                     PreviewIn where);
    // `isoFile` (a CR3, or another file of ISO boxes) with the first box of
    // `type` given a 64-bit length (length field 1, and the 8 bytes after
    // its type) of 0xffffffffffffff00, which no box can have: the shape that
    // sent libraw round its boxes for ever. Empty when there is no such box.
    static QByteArray withImpossibleBoxLength(const QByteArray& isoFile, const QByteArray& type);
};

} // namespace larkspin::test
