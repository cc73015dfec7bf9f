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
};

} // namespace larkspin::test
