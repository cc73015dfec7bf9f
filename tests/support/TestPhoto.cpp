#include "support/TestPhoto.h"

#include "support/TestTiff.h"

#include <QBuffer>
#include <QColor>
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

QString TestPhoto::look(const QImage& image)
{
    if (image.isNull())
        return QStringLiteral("none");
    const auto isRed = [&](double x, double y) {
        const QColor c = image.pixelColor(int(x * image.width()), int(y * image.height()));
        return c.red() > 160 && c.blue() < 96;
    };
    const struct {
        double x, y;
        const char* name;
    } quarters[] = {{0.25, 0.25, "top-left"}, {0.75, 0.25, "top-right"}, {0.75, 0.75, "bottom-right"},
                    {0.25, 0.75, "bottom-left"}};
    QString corner;
    int red = 0;
    for (const auto& quarter : quarters)
        if (isRed(quarter.x, quarter.y)) {
            ++red;
            corner = QString::fromLatin1(quarter.name);
        }
    return (red == 1 ? corner : QStringLiteral("none"))
        + (image.height() > image.width() ? QStringLiteral(" portrait") : QStringLiteral(" landscape"));
}

QString TestPhoto::uprightLook(int orientation)
{
    // Row 0 is shown at the top (1, 2), bottom (3, 4), left (5, 8) or right
    // (6, 7); column 0 at the left (1, 4), right (2, 3), top (5, 6) or
    // bottom (7, 8).
    static const char* const rows[] = {"top", "top", "bottom", "bottom", "left", "right", "right", "left"};
    static const char* const columns[] = {"left", "right", "right", "left", "top", "top", "bottom", "bottom"};
    const int i = orientation >= 1 && orientation <= 8 ? orientation - 1 : 0;
    const bool across = i >= 4;
    const QString vertical = QString::fromLatin1(across ? columns[i] : rows[i]);
    const QString horizontal = QString::fromLatin1(across ? rows[i] : columns[i]);
    return vertical + QLatin1Char('-') + horizontal + (across ? QStringLiteral(" portrait") : QStringLiteral(" landscape"));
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
