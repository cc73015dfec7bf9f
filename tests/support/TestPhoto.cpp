/*
 * Makes test images whose content can be recognised again after encoding, scaling or rotation, and
 * writes them as JPEG, TIFF or JPEG XL with chosen EXIF fields. labelled() and labelOf() share one
 * block grid and one check sum, so a label drawn by the first is read by the second. pixels(),
 * look() and uprightLook() do the same for orientation through the place of a red quarter. The
 * JPEG path runs from exifBlock() through jpeg() and write() to writeJxl(), while tiff() puts the
 * fields straight into its own IFD.
 */
#include "support/TestPhoto.h"

#include "support/TestTiff.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QPainter>
#include <QProcess>

namespace larkspin::test {

namespace {

// The label's bits, then four bits that check them, one a block.
constexpr int kLabelBits = 12;
constexpr int kCheckBits = 4;
// Eight columns make the 16 label and check bits fill exactly the top two of the six rows. A
// change to either count moves the blocks for writer and reader alike.
constexpr int kColumns = 8;
constexpr int kRows = 6;

// The added 5 keeps a plain image from passing as a label: all black reads as label 0 with check
// 0, but 0 needs 5; all white reads as 4095 with check 15, but 4095 needs 10.
int checkOf(int label)
{
    return (label * 11 + 5) & ((1 << kCheckBits) - 1);
}

// The block (column, row) of a grid of kColumns by kRows over the image.
QRect block(QSize size, int column, int row)
{
    // Each block ends one pixel before the next begins, so rounding leaves no gap or overlap. At a
    // width of 100 the edges are 0, 12, 25 and so on: column 0 covers 0 to 11, column 1 covers 12
    // to 24.
    const auto edge = [](int length, int parts, int i) { return length * i / parts; };
    return QRect(QPoint(edge(size.width(), kColumns, column), edge(size.height(), kRows, row)),
                 QPoint(edge(size.width(), kColumns, column + 1) - 1, edge(size.height(), kRows, row + 1) - 1));
}

// The fields in IFD0 of `tiff`, and an EXIF IFD for the rest (with the
// pixel size when it is given).
void setFields(const TestPhoto& photo, TestTiff& tiff, int ifd0, QSize pixelSize)
{
    if (!photo.make.isEmpty())
        tiff.setAscii(ifd0, 0x010f, photo.make);
    if (!photo.model.isEmpty())
        tiff.setAscii(ifd0, 0x0110, photo.model);
    if (photo.orientation != 0)
        tiff.setShorts(ifd0, 0x0112, {quint16(photo.orientation)});
    // The second IFD is made only when something goes into it; a default QSize is invalid and adds
    // nothing.
    if (!photo.dateTimeOriginal.isEmpty() || !photo.subSecTimeOriginal.isEmpty() || pixelSize.isValid()) {
        const int exif = tiff.addIfd();
        if (!photo.dateTimeOriginal.isEmpty())
            tiff.setAscii(exif, 0x9003, photo.dateTimeOriginal);
        if (!photo.subSecTimeOriginal.isEmpty())
            tiff.setAscii(exif, 0x9291, photo.subSecTimeOriginal);
        if (pixelSize.isValid()) {
            tiff.setLongs(exif, 0xa002, {quint32(pixelSize.width())});
            tiff.setLongs(exif, 0xa003, {quint32(pixelSize.height())});
        }
        tiff.setPointer(ifd0, 0x8769, exif);
    }
}

} // namespace

QByteArray TestPhoto::exifBlock(QSize pixelSize) const
{
    TestTiff tiff;
    setFields(*this, tiff, tiff.addIfd(), pixelSize);
    return tiff.bytes();
}

QByteArray TestPhoto::tiff(const QImage& image) const
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray pixels;
    // Copied row by row, since QImage pads its scan lines to a multiple of four bytes: a row 5
    // pixels wide has 15 bytes of colour in 16.
    for (int y = 0; y < rgb.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
    TestTiff tiff;
    const int ifd = tiff.addIfd();
    tiff.setLongs(ifd, 0x0100, {quint32(rgb.width())});
    tiff.setLongs(ifd, 0x0101, {quint32(rgb.height())});
    tiff.setShorts(ifd, 0x0102, {8, 8, 8});
    tiff.setShorts(ifd, 0x0103, {1});
    tiff.setShorts(ifd, 0x0106, {2});
    tiff.setShorts(ifd, 0x0115, {3});
    tiff.setLongs(ifd, 0x0116, {quint32(rgb.height())});
    tiff.setData(ifd, 0x0111, 0x0117, pixels);
    setFields(*this, tiff, ifd, {});
    return tiff.bytes();
}

QImage TestPhoto::labelled(int label, QSize size, int touch)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((label * 37) % 360, 160, 200));
    QPainter painter(&image);
    // Label 5 has check 60 & 15 = 12, so bits 0, 2, 14 and 15 are set and those blocks are white.
    // A label above 4095 loses its higher bits here.
    const int bits = (label & ((1 << kLabelBits) - 1)) | (checkOf(label) << kLabelBits);
    for (int i = 0; i < kLabelBits + kCheckBits; ++i)
        painter.fillRect(block(size, i % kColumns, i / kColumns), (bits >> i) & 1 ? Qt::white : Qt::black);
    // The last block lies in the bottom row, clear of the label's two rows, so labelOf() gives the
    // same answer with or without it.
    if (touch != 0)
        painter.fillRect(block(size, kColumns - 1, kRows - 1), QColor::fromHsv((touch * 71) % 360, 255, 255));
    return image;
}

int TestPhoto::labelOf(const QImage& image)
{
    if (image.isNull())
        return -1;
    int bits = 0;
    for (int i = 0; i < kLabelBits + kCheckBits; ++i) {
        // The grid is laid over the image's present size, so a scaled copy still reads. The centre
        // is the point farthest from edges blurred by scaling or JPEG.
        const QPoint centre = block(image.size(), i % kColumns, i / kColumns).center();
        if (qGray(image.pixel(centre)) > 128)
            bits |= 1 << i;
    }
    const int label = bits & ((1 << kLabelBits) - 1);
    return bits >> kLabelBits == checkOf(label) ? label : -1;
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
    // The limits leave room for colours shifted by JPEG. The points are the quarters' centres: in
    // a 400 by 200 image, top-right is read at (300, 50).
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
    // The corner found last counts only if it was the only red one. A square image is called
    // landscape.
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
    // A value outside 1 to 8 is taken as 1, upright.
    const int i = orientation >= 1 && orientation <= 8 ? orientation - 1 : 0;
    // From 5 on the stored rows run down the screen, so the column table gives top or bottom.
    // Orientation 6 takes "top" from columns and "right" from rows: "top-right portrait".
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
    // The length counts its own two bytes but not the marker, high byte first: a body of 300 bytes
    // gives 302, written as 01 2e.
    const int length = int(body.size()) + 2;
    QByteArray segment("\xff\xe1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(body);
    return data.insert(2, segment);
}

bool TestPhoto::write(const QString& path, const QImage& image) const
{
    const QByteArray data = jpeg(image);
    QFile file(path);
    // The empty check comes before the open, so a failed encoding does not truncate a file already
    // at `path`.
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
    // False also when cjxl cannot be started or takes over a minute. The source JPEG is removed
    // either way.
    const bool made = cjxl.waitForFinished(60000) && cjxl.exitStatus() == QProcess::NormalExit && cjxl.exitCode() == 0;
    QFile::remove(jpegPath);
    return made && QFile::exists(path);
}

} // namespace larkspin::test
