#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// The kind of one image file as the image-source layer reads it: its type
// identifier, the decoder that makes its pixels and the metadata reader that
// parses it. The kind is decided from the file's first bytes; the extension
// only separates kinds that share a container (TIFF-based camera raws,
// PostScript-based drawings).
struct ImageSourceFormat {
    // Who makes the pixels.
    enum class Decoder {
        None,
        Qt,     // Qt's image readers (qtFormat names the plugin)
        Psd,    // our reader of a Photoshop file's merged image
        Jp2,    // openjpeg
        Heif,   // libheif
        Jxl,    // libjxl
        Raw,    // libraw
        Eps,    // Ghostscript in a child process
        Ai,     // poppler
    };
    // Which exiv2 image class parses the metadata (never chosen by exiv2
    // itself, so its video and BMFF parsers are never reached).
    enum class Metadata {
        None,
        Jpeg,
        Png,
        Tiff,
        Cr2,
        Crw,
        Orf,
        Rw2,
        Raf,
        Mrw,
        WebP,
        Psd,
        Jp2,
        HeifBlocks, // Exif and XMP blocks handed out by libheif
        JxlBoxes,   // Exif and XMP boxes of a JPEG XL container
        LibRaw,     // what libraw parsed (CR3 and raws exiv2 does not read)
        XmpPacket,  // the XMP packet the decoder finds (PDF and PostScript drawings)
    };

    QString typeIdentifier; // empty: no image this layer reads
    Decoder decoder = Decoder::None;
    Metadata metadata = Metadata::None;
    const char* qtFormat = nullptr;

    bool isValid() const { return !typeIdentifier.isEmpty(); }

    // Reads the first bytes of `path` and classifies them.
    static ImageSourceFormat detect(const QString& path);
    // Classifies `head` (the first bytes of a file) with the file's
    // extension `suffix` (any case, without the dot).
    static ImageSourceFormat detect(const QByteArray& head, const QString& suffix);

    // Every type identifier the layer reads, in the order of its table.
    static QStringList typeIdentifiers();

    // How many leading bytes detect() looks at.
    static constexpr int headSize = 512;
};

} // namespace platform
