#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// Writing image files: the types the layer writes and the write of one
// image in one of them. Pixels are encoded by Qt's writers, with the
// image's colour profile; the metadata of a source file is carried over
// through exiv2 where the type takes it (ImageSource::copyMetadata). Every
// call may run on any thread.
class ImageDestination {
public:
    struct Options {
        // Lossy compression quality, 0 to 1 (the types that compress lossily).
        double quality = 0.8;
        // The TIFF compression value: 5 LZW, any other none (1).
        qint64 tiffCompression = 1;
        // The file whose metadata the written file takes, with the
        // orientation 1; empty: nothing but the pixels and the colour profile.
        QString metadataSourcePath;
    };

    // The TIFF compression values the writer knows: none and LZW.
    static constexpr qint64 tiffCompressionNone = 1;
    static constexpr qint64 tiffCompressionLZW = 5;

    // Every type identifier the layer writes, in the order of the type table.
    static QStringList typeIdentifiers();
    static bool canWrite(const QString& typeIdentifier);

    // Writes `image` as a file of `typeIdentifier` at `path`, replacing a
    // file there only once the new one is complete (a failed write leaves
    // what was there). A transparent image written as JPEG lies on white.
    // On failure answers false and the reason in `error`.
    static bool write(const QImage& image, const QString& path, const QString& typeIdentifier,
                      const Options& options, QString* error = nullptr);
};

} // namespace platform
