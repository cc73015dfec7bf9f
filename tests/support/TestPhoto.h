#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace larkspin::test {

// Photos made by the tests, with the EXIF fields that cameras write, so
// that metadata, orientation and decoding can be tested without the corpus.
struct TestPhoto {
    QByteArray make;
    QByteArray model;
    int orientation = 0;         // EXIF orientation; 0 leaves it out
    QByteArray dateTimeOriginal; // "yyyy:MM:dd HH:mm:ss"; empty leaves it out
    QByteArray subSecTimeOriginal; // its sub-seconds ("42"); empty leaves them out

    bool hasExif() const
    {
        return !make.isEmpty() || !model.isEmpty() || orientation != 0 || !dateTimeOriginal.isEmpty()
            || !subSecTimeOriginal.isEmpty();
    }

    // The EXIF block of these fields, from its TIFF header on, with the
    // pixel size of the image when it is given.
    QByteArray exifBlock(QSize pixelSize = {}) const;
    // The stored pixels of a photo of `size`: its top-left quarter red, the
    // rest blue, so that any rotation or mirroring shows.
    static QImage pixels(QSize size);
    // How an image of pixels() looks: the corner its red quarter shows in
    // ("top-left", "top-right", "bottom-right", "bottom-left"; "none" when
    // not exactly one quarter is red) and "portrait" or "landscape", as in
    // "top-right portrait".
    static QString look(const QImage& image);
    // How pixels() of a landscape photo of EXIF orientation `orientation`
    // look upright, from what the orientation says: the sides that show
    // the stored row 0 and column 0 meet at the red corner.
    static QString uprightLook(int orientation);
    // Pixels that carry `label` (0 to 4095) in blocks of black and white
    // over their top third, legible after a JPEG re-encode or a scaling;
    // the rest is a colour of the label, but for one block that `touch`
    // changes (what an editor changes, the label kept).
    static QImage labelled(int label, QSize size, int touch = 0);
    // The label that labelled() put in `image`; -1 when it carries none.
    static int labelOf(const QImage& image);
    // A JPEG file of `image` (pixels(size)) carrying the EXIF block when any
    // field is set.
    QByteArray jpeg(const QImage& image) const;
    QByteArray jpeg(QSize size) const { return jpeg(pixels(size)); }
    // Writes the JPEG file to `path`; false when it cannot.
    bool write(const QString& path, const QImage& image) const;
    bool write(const QString& path, QSize size) const { return write(path, pixels(size)); }
    // An uncompressed RGB TIFF of `image` carrying these fields (a scan's:
    // one file size for every image of one pixel size).
    QByteArray tiff(const QImage& image) const;
    // A JPEG XL file made by cjxl from the JPEG file (lossless transcoding
    // that keeps the EXIF block in an Exif box), or with `cjxlOptions` such
    // as "--lossless_jpeg=0 -d 1" from its pixels; false when cjxl fails.
    bool writeJxl(const QString& path, const QImage& image, const QStringList& cjxlOptions = {}) const;
};

} // namespace larkspin::test
