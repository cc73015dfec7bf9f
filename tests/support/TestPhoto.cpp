#include "support/TestPhoto.h"

#include "support/TestTiff.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QProcess>

namespace larkspin::test {

QByteArray TestPhoto::exifBlock(QSize pixelSize) const
{
    TestTiff tiff;
    const int ifd0 = tiff.addIfd();
    if (!make.isEmpty())
        tiff.setAscii(ifd0, 0x010f, make);
    if (!model.isEmpty())
        tiff.setAscii(ifd0, 0x0110, model);
    if (orientation != 0)
        tiff.setShorts(ifd0, 0x0112, {quint16(orientation)});
    if (!dateTimeOriginal.isEmpty() || pixelSize.isValid()) {
        const int exif = tiff.addIfd();
        if (!dateTimeOriginal.isEmpty())
            tiff.setAscii(exif, 0x9003, dateTimeOriginal);
        if (pixelSize.isValid()) {
            tiff.setLongs(exif, 0xa002, {quint32(pixelSize.width())});
            tiff.setLongs(exif, 0xa003, {quint32(pixelSize.height())});
        }
        tiff.setPointer(ifd0, 0x8769, exif);
    }
    return tiff.bytes();
}

QImage TestPhoto::pixels(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height() / 2), Qt::red);
    return image;
}

QByteArray TestPhoto::jpeg(const QImage& image) const
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 95))
        return {};
    if (!hasExif())
        return data;
    // An APP1 segment right after the start of image.
    const QByteArray body = QByteArray("Exif\0\0", 6) + exifBlock(image.size());
    const int length = int(body.size()) + 2;
    QByteArray segment("\xff\xe1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(body);
    return data.insert(2, segment);
}

bool TestPhoto::write(const QString& path, const QImage& image) const
{
    const QByteArray data = jpeg(image);
    QFile file(path);
    return !data.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool TestPhoto::writeJxl(const QString& path, const QImage& image, const QStringList& cjxlOptions) const
{
    const QString jpegPath = path + QStringLiteral(".source.jpg");
    if (!write(jpegPath, image))
        return false;
    QProcess cjxl;
    cjxl.setProcessChannelMode(QProcess::MergedChannels);
    cjxl.start(QStringLiteral("cjxl"), QStringList{jpegPath, path} + cjxlOptions);
    const bool made = cjxl.waitForFinished(60000) && cjxl.exitStatus() == QProcess::NormalExit && cjxl.exitCode() == 0;
    QFile::remove(jpegPath);
    return made && QFile::exists(path);
}

} // namespace larkspin::test
