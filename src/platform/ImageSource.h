#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform {

// The image-source service: what the image readers learn of one image file.
// Every call takes plain values (a path, an image index, a size) and answers
// plain values, keeps no state between calls and may run on any thread, so
// that the calls can be carried into separate reader processes unchanged.
// A file the layer cannot read answers an empty identifier, a count of 0,
// empty properties and null images; nothing is reported, except that a call
// that ran into a time bound is counted (timedOutCallCount()). The type and
// properties of files a thread reads ahead (ImageSourceReadAhead) answer
// that thread's calls from what was read.
//
// Property dictionaries have the image-source shape: top-level
// "PixelWidth", "PixelHeight", "DPIWidth", "DPIHeight", "Depth", "HasAlpha",
// "ColorModel", "ProfileName", "Orientation", and the sub-dictionaries
// "{TIFF}", "{Exif}", "{ExifAux}", "{IPTC}" (with "Keywords" as a list of
// texts and "StarRating") and "{GPS}" (positive "Latitude" and "Longitude"
// with their "LatitudeRef" and "LongitudeRef" letters), keyed by the names
// of the catalogue's metadata columns. "RatingPercentTags" says which
// rating-in-percent tags the file holds (RatingPercentTag bits, 0 for none),
// for the types whose EXIF and XMP the layer reads as ExifTool writes them;
// it is absent where that is not known.
//
// Images are premultiplied ARGB in sRGB, in the file's stored pixel order
// with only the mirroring of its EXIF orientation undone
// (ImageOrientation::unmirrored): what is left to show them upright is the
// quarter turn of ImageOrientation::turnAngle. "PixelWidth" and
// "PixelHeight" stay the stored sides, so the images of orientations 5 and
// 7 (transposed) have them swapped (ImageOrientation::unmirroredSize). The
// orientation itself is answered as "Orientation". HEIF files
// keep their container's rotation and mirroring applied, so they answer the
// displayed size and an orientation of 1.
class ImageSource {
public:
    static constexpr const char* ratingPercentTagsKey = "RatingPercentTags";
    enum RatingPercentTag : int {
        XmpRatingPercent = 1,  // XMP-microsoft:RatingPercent
        ExifRatingPercent = 2, // EXIF RatingPercent (0x4749)
    };

    // The file's type identifier, decided from its content (and, for the
    // formats that share a container, its extension); empty when the layer
    // does not read the file.
    static QString typeIdentifier(const QString& path);

    // The number of images in the file (pages, frames, pictures); 0 when
    // none can be read.
    static int imageCount(const QString& path);

    // The property dictionary of image `index`; empty when the image's
    // header cannot be read or the index is out of range.
    static QVariantMap properties(const QString& path, int index);

    // Image `index`, at most `maxSize` pixels on its longer side and never
    // enlarged, made from the full image (not from an embedded preview,
    // except for camera raw files whose preview is at least that large);
    // `maxSize` 0 answers the full image. Drawings (EPS, Illustrator) have no
    // pixel size of their own: they are rendered to fill `maxSize`, and with
    // 0 at one pixel per point. Null when nothing can be decoded.
    static QImage image(const QString& path, int index, int maxSize);

    // Every type identifier the layer reads, in the order of its table.
    static QStringList typeIdentifiers();

    // How many calls of the calling thread so far ran into a time bound (a
    // reader process or a renderer that overran and was stopped). A caller
    // that compares the count before and after a call tells a file that
    // takes too long, which is not worth asking again at once, from one
    // that cannot be read.
    static quint64 timedOutCallCount();
    // Counts a call of the calling thread that ran into a time bound (for
    // the layer's readers).
    static void noteTimedOutCall();

    // Writes `image` as a JPEG file at `destinationPath` (Qt's quality
    // 0..100) and carries over the EXIF, IPTC and XMP of `sourcePath` with
    // the orientation set to 1 and the pixel size of `image`. Answers false
    // when the file could not be written; missing metadata is no failure.
    static bool writeJpeg(const QImage& image, int quality, const QString& sourcePath,
                          const QString& destinationPath);

    // Carries the EXIF, IPTC and XMP of `sourcePath` into the written image
    // file `destinationPath` of type `destinationType` (JPEG, PNG, TIFF or
    // WebP), with the orientation set to 1, the pixel size `size` and no
    // embedded thumbnail. Answers false when nothing was carried (a source
    // without metadata, a type that takes none, a failed write).
    static bool copyMetadata(const QString& sourcePath, const QString& destinationPath,
                             const QString& destinationType, QSize size);
};

} // namespace platform
