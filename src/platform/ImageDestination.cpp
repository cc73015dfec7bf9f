/*
 * Encodes an image into a file of a requested type and puts it in place in one step. The type is
 * first mapped to a Qt writer format, which also decides which types are offered as writable. The
 * pixels are then adapted to what the type can hold and encoded into a hidden temporary file in
 * the target's directory. Metadata and permissions are applied to that file before it is renamed
 * over the target, so failures up to the rename leave an existing target untouched.
 */
#include "platform/ImageDestination.h"

#include "platform/ImageSource.h"
#include "platform/TypeIdentifier.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace platform {

namespace {

// Qt's writer format for a type, empty when Qt writes no such files.
QByteArray writerFormat(const QString& typeIdentifier)
{
    const QString mimeType = TypeIdentifier::mimeType(typeIdentifier);
    if (mimeType.isEmpty())
        return {};
    // Asked from Qt once, on the first call, and kept for the life of the process; initialising a
    // function's static is thread-safe.
    static const QList<QByteArray> writable = QImageWriter::supportedMimeTypes();
    if (!writable.contains(mimeType.toLatin1()))
        return {};
    const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mimeType.toLatin1());
    return formats.value(0);
}

bool isOpaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return true;
    // An alpha channel alone does not make an image transparent, so each pixel is looked at until
    // one has an alpha below 255. The conversion gives every format the same 32-bit layout for
    // this.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < argb.height(); ++row) {
        const auto* pixels = reinterpret_cast<const QRgb*>(argb.constScanLine(row));
        for (int column = 0; column < argb.width(); ++column)
            if (qAlpha(pixels[column]) != 255)
                return false;
    }
    return true;
}

// The pixels as written: opaque images without an alpha channel; for JPEG
// transparent parts on white.
QImage pixelsForWriting(const QImage& image, bool keepsAlpha)
{
    if (isOpaque(image))
        return image.convertToFormat(QImage::Format_RGB32);
    if (keepsAlpha)
        return image;
    QImage opaque(image.size(), QImage::Format_RGB32);
    // Set before painting so that the flattened copy carries the same colour profile as the source
    // into the writer.
    opaque.setColorSpace(image.colorSpace());
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    return opaque;
}

// The mode a new file gets: read and write for all, less the umask.
mode_t newFileMode()
{
    // Used when the status file cannot be opened or has no readable Umask line; it gives 0666 &
    // ~022 = 0644.
    mode_t mask = 022;
    // The umask() call can read the mask only by replacing it, which would briefly affect files
    // made by other threads; the proc file shows it without a change.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal: "0077" gives the mode 0600.
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
                break;
            }
    return 0666 & ~mask;
}

} // namespace

QStringList ImageDestination::typeIdentifiers()
{
    QStringList types;
    for (const TypeIdentifier::Declaration& declaration : TypeIdentifier::declarations())
        if (!declaration.extensions.isEmpty() && !writerFormat(declaration.identifier).isEmpty())
            types.append(declaration.identifier);
    return types;
}

bool ImageDestination::canWrite(const QString& typeIdentifier) { return !writerFormat(typeIdentifier).isEmpty(); }

bool ImageDestination::write(const QImage& image, const QString& path, const QString& typeIdentifier,
                             const Options& options, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QByteArray format = writerFormat(typeIdentifier);
    if (format.isEmpty())
        return fail(QStringLiteral("No writer for %1").arg(typeIdentifier));
    if (image.isNull())
        return fail(QStringLiteral("No image"));

    // The new file is made beside its place and moved there once complete.
    const QFileInfo target(path);
    // For "/a/b.jpg" the template is "/a/.b.jpg.XXXXXX", where Qt replaces the X's with a unique
    // ending. Staying in the same directory keeps the later rename within one file system. Until
    // auto-removal is switched off, every early return deletes this file.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                             + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return fail(temporary.errorString());
    const bool jpeg = TypeIdentifier::conformsTo(typeIdentifier, QString::fromLatin1(TypeIdentifier::jpeg));
    const QImage pixels = pixelsForWriting(image, !jpeg);
    {
        QImageWriter writer(&temporary, format);
        // Qt takes quality as 0 to 100, so 0.8 becomes 80; values outside 0 to 1 are clamped
        // first.
        writer.setQuality(int(std::lround(std::clamp(options.quality, 0.0, 1.0) * 100)));
        if (TypeIdentifier::conformsTo(typeIdentifier, QString::fromLatin1(TypeIdentifier::tiff)))
            writer.setCompression(options.tiffCompression == tiffCompressionLZW ? 1 : 0);
        if (!writer.write(pixels))
            return fail(writer.errorString());
    }
    // Brings out write errors still held back by buffering, such as a full disk, before the target
    // is replaced.
    if (!temporary.flush())
        return fail(temporary.errorString());
    temporary.close();
    // Runs after the close because it works on the file by name, and before the rename so that the
    // target never appears without its metadata. Its outcome does not affect the result of the
    // write.
    if (!options.metadataSourcePath.isEmpty())
        ImageSource::copyMetadata(options.metadataSourcePath, temporary.fileName(), typeIdentifier, image.size());

    const QByteArray from = QFile::encodeName(temporary.fileName());
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    ::chmod(from.constData(), newFileMode());
    // QTemporaryFile creates its file readable by the owner only, hence the mode change just
    // before this. The rename replaces an existing target atomically.
    if (std::rename(from.constData(), to.constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The temporary name no longer exists after the rename, so the destructor must not try to
    // delete it.
    temporary.setAutoRemove(false);
    return true;
}

} // namespace platform
