// The image-source layer on small generated files and a few corpus files:
// type detection, image counts, property dictionaries and bounded images.
#include "platform/ImageReaderInProcess.h"
#include "platform/ImageReaderLostFiles.h"
#include "platform/ImageReaderProcessTestSupport.h"
#include "platform/ImageSource.h"
#include "platform/ImageSourceEps.h"
#include "platform/ImageSourceFormat.h"
#include "platform/ImageSourceJpeg.h"
#include "platform/ImageSourceQt.h"
#include "platform/TypeIdentifier.h"
#include "support/TestPhoto.h"
#include "support/TestRawFile.h"
#include "support/TestSupport.h"

#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#if __has_include(<turbojpeg.h>)
#include <turbojpeg.h>
#endif

using platform::ImageSource;
using platform::ImageSourceFormat;
using platform::TypeIdentifier;

namespace {

// Takes the path relative to the corpus as a plain literal, to keep the corpus tests below short.
QString corpus(const char* relative)
{
    return larkspin::test::corpusPath(QLatin1String(relative));
}

// Each test gets its own fixture object and with it its own empty directory, so file names may
// repeat between tests without clashing.
class ImageSourceTest : public ::testing::Test {
protected:
    // An existing file of the same name is replaced, which the loops that reuse one name rely on.
    // The file is closed when this returns, so its bytes are on disk before a reader opens the
    // path.
    QString write(const QString& name, const QByteArray& data)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }

    // The format is given apart from the name, so the extension does not decide what is written.
    QString writeImage(const QString& name, const QImage& image, const char* format)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(QImageWriter(path, format).write(image));
        return path;
    }

    QTemporaryDir m_dir;
};

// A little-endian TIFF writer for fixtures: directories of tags whose
// values are placed after the directory that names them.
struct TiffTag {
    // The tags of a directory have to be listed in ascending order, as TIFF demands; the writer
    // keeps the order it is given.
    quint16 tag;
    quint16 type; // 1 byte, 2 ASCII, 3 short, 4 long, 10 signed rational
    // Two kinds are not taken literally: a value of tag 273 counts from the start of the page's
    // own pixels, and a value of type 10 is a numerator over 1000.
    QList<qint64> values;
    // For type 2, without the closing zero byte, which the writer adds.
    QByteArray text = {};
};

// Lays out each page as its pixels, its directory, then the values too long for their entries.
// Each directory's offset is written into the link field left by the one before it. The last link
// keeps its zero, which ends the chain for a reader.
QByteArray tiffFile(const QList<std::pair<QList<TiffTag>, QByteArray>>& pages)
{
    QByteArray data("II*\0\0\0\0\0", 8);
    // Overwrites bytes that are already there, lowest byte first, so the data has to be extended
    // before a field is filled in.
    const auto put = [&](qsizetype at, quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            data[at + i] = char((v >> (8 * i)) & 0xff);
    };
    // Starts at byte 4 of the file header and afterwards points to the last four bytes of the
    // latest directory.
    qsizetype link = 4; // where the offset of the next directory goes
    for (const auto& [tags, pixels] : pages) {
        const qsizetype pixelOffset = data.size();
        data.append(pixels);
        // TIFF wants directories and values at even offsets, hence the padding byte after an odd
        // number of bytes.
        if (data.size() % 2)
            data.append('\0');
        const qsizetype ifd = data.size();
        put(link, quint64(ifd), 4);
        // Two bytes for the count, twelve for each entry and four for the link: nine tags take 2 +
        // 108 + 4 = 114 bytes. The whole directory is reserved now, so that long values can be
        // appended behind it while its entries are being filled in.
        data.append(QByteArray(2 + tags.size() * 12 + 4, '\0'));
        put(ifd, quint64(tags.size()), 2);
        for (int i = 0; i < tags.size(); ++i) {
            const TiffTag& t = tags[i];
            // The size of one value in bytes. A signed rational takes eight, four each for
            // numerator and denominator.
            const int unit = t.type == 3 ? 2 : t.type == 4 ? 4 : t.type == 10 ? 8 : 1;
            QByteArray value = t.text;
            // The zero byte belongs to the counted length of an ASCII value: "Larkspin" is stored
            // with a count of 9.
            if (t.type == 2)
                value.append('\0');
            for (qint64 v : t.values) {
                QByteArray word(unit == 8 ? 8 : unit, '\0');
                // Tag 273 is the strip offset. The caller cannot know where the pixels will land
                // in the file, so it gives 0 and the page's position is added here.
                const quint64 raw = quint64(t.tag == 273 ? v + pixelOffset : v);
                // In an eight-byte word the first four bytes are the numerator and the last four
                // the denominator 1000, so the value 1000 is stored as 1000/1000, which is 1.
                for (int b = 0; b < word.size(); ++b)
                    word[b] = char(unit == 8 ? ((b < 4 ? raw : 1000) >> (8 * (b % 4))) & 0xff : (raw >> (8 * b)) & 0xff);
                value.append(word);
            }
            // The entries follow the two count bytes, twelve bytes apart: the third one starts 26
            // bytes into the directory.
            const qsizetype entry = ifd + 2 + i * 12;
            put(entry, t.tag, 2);
            put(entry + 2, t.type, 2);
            // TIFF counts values, not bytes: nine rationals are 72 bytes but a count of 9.
            put(entry + 4, quint64(value.size() / unit), 4);
            // A value of up to four bytes sits in the entry itself, at its start, with the rest
            // left zero. Two shorts or four single bytes just fit.
            if (value.size() <= 4) {
                data.replace(entry + 8, value.size(), value);
            } else {
                // The offset is taken before the value is appended. It is even, because the
                // pixels, the directory and each earlier value were left at an even length.
                put(entry + 8, quint64(data.size()), 4);
                data.append(value);
                if (data.size() % 2)
                    data.append('\0');
            }
        }
        // The field after the last entry, which the next page fills in if there is one.
        link = ifd + 2 + tags.size() * 12;
    }
    return data;
}

// A baseline TIFF with one 8-bit grey page per size, uncompressed.
QByteArray multiPageTiff(const QList<QSize>& sizes)
{
    QList<std::pair<QList<TiffTag>, QByteArray>> pages;
    // One strip holds the whole page, so the rows per strip equal the height and the strip length
    // is width times height: 1200 bytes for 40 x 30.
    for (const QSize& s : sizes)
        pages.append({{{256, 4, {s.width()}}, {257, 4, {s.height()}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                       {273, 4, {0}}, {277, 3, {1}}, {278, 4, {s.height()}}, {279, 4, {s.width() * s.height()}}},
                      QByteArray(s.width() * s.height(), char(0x80))});
    return tiffFile(pages);
}

// A small uncompressed DNG: a 16-bit RGGB mosaic of `size`.
QByteArray mosaicDng(QSize size)
{
    QByteArray pixels;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // A slope in both directions, so that the picture is not flat. At 640 x 480 the
            // highest value is 1000 + 31950 + 9580 = 42530. The sum has to stay below 65536, or it
            // would wrap around.
            const quint16 v = quint16(1000 + 50 * x + 20 * y);
            pixels.append(char(v & 0xff)).append(char(v >> 8));
        }
    const qint64 w = size.width();
    const qint64 h = size.height();
    // Photometric value 32803 marks the pixels as a colour filter mosaic, and tags 33421 and 33422
    // give its 2 x 2 pattern, where 0, 1, 1, 2 stand for red, green, green, blue. Two bytes per
    // pixel make the strip w * h * 2 bytes long. The colour matrix in 50721 is the identity.
    return tiffFile({{{{254, 4, {0}}, {256, 4, {w}}, {257, 4, {h}}, {258, 3, {16}}, {259, 3, {1}},
                       {262, 3, {32803}}, {271, 2, {}, "Larkspin"}, {272, 2, {}, "Mosaic"}, {273, 4, {0}},
                       {274, 3, {1}}, {277, 3, {1}}, {278, 4, {h}}, {279, 4, {w * h * 2}}, {284, 3, {1}},
                       {33421, 3, {2, 2}}, {33422, 1, {0, 1, 1, 2}}, {50706, 1, {1, 4, 0, 0}},
                       {50708, 2, {}, "Larkspin Mosaic"}, {50717, 4, {65535}},
                       {50721, 10, {1000, 0, 0, 0, 1000, 0, 0, 0, 1000}}, {50778, 3, {21}}},
                      pixels}});
}

QByteArray eps(const QByteArray& boxLines, const QByteArray& body = "1 0 0 setrgbcolor 0 0 300 200 rectfill\n")
{
    // The box lines go into the header, before %%EndComments, and the body after it. Both are
    // inserted as they are, so each has to bring its own line ends.
    return "%!PS-Adobe-3.0 EPSF-3.0\n" + boxLines + "%%EndComments\n" + body + "showpage\n%%EOF\n";
}

TEST(ImageSourceFormatTest, DetectsTheKindFromContentAndExtension)
{
    const QByteArray tiff("II*\0\x10\0\0\0\0\0\0\0", 12);
    const QByteArray cr2("II*\0\x10\0\0\0CR\x02\0", 12);
    const QByteArray jpeg("\xff\xd8\xff\xe0\0\x10JFIF", 10);
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // The parameter is a reference to the array, so sizeof counts the zero bytes inside a literal,
    // which a plain char pointer would end at. The box length is written into one byte, enough for
    // these short boxes: "heic", four zeros and two more brands make 8 + 16 = 24.
    const auto ftyp = [](auto& brands) {
        const QByteArray tail(brands, sizeof brands - 1);
        QByteArray box("\0\0\0\0ftyp", 8);
        box.append(tail);
        box[3] = char(box.size());
        return box;
    };
    // The same leading bytes appear under several suffixes to show what each side decides. The
    // TIFF signature takes a camera's type from the suffix, while bytes of no known format stay
    // unidentified whatever the file is called. An empty identifier means no image type.
    const struct {
        QByteArray head;
        const char* suffix;
        const char* identifier;
    } cases[] = {
        {jpeg, "jpg", "public.jpeg"},
        {jpeg, "cr2", "public.jpeg"}, // content wins over a wrong extension
        {jpeg, "mpo", "public.mpo-image"},
        {png, "jpg", "public.png"},
        {QByteArray("GIF89a\x01\0\x01\0", 10), "gif", "com.compuserve.gif"},
        {tiff, "tif", "public.tiff"},
        {tiff, "", "public.tiff"},
        {tiff, "NEF", "com.nikon.raw-image"},
        {tiff, "arw", "com.sony.arw-raw-image"},
        {tiff, "dng", "com.adobe.raw-image"},
        {tiff, "cr2", "public.tiff"}, // a CR2 needs its signature
        {cr2, "tif", "com.canon.cr2-raw-image"},
        {QByteArray("IIRO\x08\0\0\0", 8), "orf", "com.olympus.raw-image"},
        {QByteArray("IIU\0\x08\0\0\0", 8), "rw2", "com.panasonic.rw2-raw-image"},
        {QByteArray("IIU\0\x08\0\0\0", 8), "raw", "com.panasonic.raw-image"},
        {QByteArray("II\x1a\0\0\0HEAPCCDR", 14), "crw", "com.canon.crw-raw-image"},
        {QByteArray("FUJIFILMCCD-RAW 0201"), "raf", "com.fuji.raw-image"},
        {ftyp("heic\0\0\0\0mif1heic"), "heic", "public.heic"},
        {ftyp("mif1\0\0\0\0mif1avif"), "heic", "public.avif"},
        {ftyp("mif1\0\0\0\0mif1miaf"), "heif", "public.heif"},
        {ftyp("crx \0\0\0\x01" "crx isom"), "cr3", "com.canon.cr3-raw-image"},
        {ftyp("isom\0\0\0\0isommp41"), "heic", ""}, // a video
        {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), "webp", "org.webmproject.webp"},
        {QByteArray("RIFF\0\0\0\0AVI LIST", 16), "webp", ""},
        {QByteArray("BM") + QByteArray(30, '\0'), "bmp", "com.microsoft.bmp"},
        {QByteArray("\0\0\x01\0\x01\0", 6) + QByteArray(20, '\0'), "ico", "com.microsoft.ico"},
        {QByteArray("8BPS\0\x01", 6) + QByteArray(20, '\0'), "psd", "com.adobe.photoshop-image"},
        {QByteArray("\0\0\0\x0cjP  \r\n\x87\n", 12), "jp2", "public.jpeg-2000"},
        {QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n"), "ps", "com.adobe.encapsulated-postscript"},
        {QByteArray("%!PS-Adobe-3.0 EPSF-3.0\r%%Creator"), "eps", "com.adobe.encapsulated-postscript"},
        {QByteArray("%!PS-Adobe-2.0\n"), "eps", "com.adobe.encapsulated-postscript"},
        {QByteArray("%!PS-Adobe-2.0\n"), "ps", ""},
        {QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n"), "ai", "com.adobe.illustrator.ai-image"},
        {QByteArray("\xc5\xd0\xd3\xc6\x1e\0\0\0", 8), "eps", "com.adobe.encapsulated-postscript"},
        {QByteArray("%PDF-1.5\n"), "ai", "com.adobe.illustrator.ai-image"},
        {QByteArray("%PDF-1.5\n"), "pdf", ""},
        {QByteArray("plain text, not an image"), "jpg", ""},
        {QByteArray(), "png", ""},
    };
    // On a failure the suffix and the first 16 bytes are printed in hex, which is enough to find
    // the case in the table.
    for (const auto& c : cases)
        EXPECT_EQ(ImageSourceFormat::detect(c.head, QLatin1String(c.suffix)).typeIdentifier,
                  QLatin1String(c.identifier))
            << c.suffix << " " << c.head.toHex().left(32).constData();
}

// The kind read from a camera's TIFF-based raw file is the type its
// extension names, so that files met by extension and by content agree.
TEST(ImageSourceFormatTest, TiffBasedRawFilesHaveTheTypeOfTheirExtension)
{
    const QByteArray tiff("II*\0\x10\0\0\0\0\0\0\0", 12);
    // "cr2" is not listed, because plain TIFF bytes under that suffix are detected as a TIFF.
    for (const char* extension : {"nef", "nrw", "arw", "srf", "sr2", "dng", "pef", "srw", "3fr", "fff", "erf", "mef",
                                  "mos", "dcr", "kdc", "iiq"}) {
        const QString declared = TypeIdentifier::preferredIdentifierForExtension(QLatin1String(extension));
        // Without this check two answers that agree on an undeclared identifier would pass.
        EXPECT_TRUE(TypeIdentifier::isDeclared(declared)) << extension;
        EXPECT_EQ(ImageSourceFormat::detect(tiff, QLatin1String(extension)).typeIdentifier, declared) << extension;
    }
    // The same has to hold for each type the layer says it reads, so a new one needs its
    // declaration as well.
    for (const QString& identifier : ImageSource::typeIdentifiers())
        EXPECT_TRUE(TypeIdentifier::isDeclared(identifier)) << identifier.toStdString();
}

TEST(ImageSourceFormatTest, ListsEveryIdentifierOnce)
{
    const QStringList identifiers = ImageSource::typeIdentifiers();
    // The set drops duplicates, so equal sizes mean that no identifier is listed twice.
    EXPECT_EQ(identifiers.size(), QSet<QString>(identifiers.begin(), identifiers.end()).size());
    // These have to be present; others may be in the list without failing the test.
    for (const char* identifier :
         {"public.jpeg", "public.png", "public.tiff", "com.compuserve.gif", "public.heic", "public.heif",
          "public.avif", "org.webmproject.webp", "com.microsoft.bmp", "com.microsoft.ico",
          "com.adobe.photoshop-image", "com.adobe.encapsulated-postscript", "com.adobe.illustrator.ai-image",
          "public.jpeg-2000", "com.canon.cr2-raw-image", "com.nikon.raw-image", "com.sony.arw-raw-image",
          "com.adobe.raw-image", "com.canon.crw-raw-image", "com.canon.cr3-raw-image", "com.olympus.raw-image",
          "com.panasonic.raw-image", "com.fuji.raw-image", "com.pentax.raw-image", "com.samsung.raw-image"})
        EXPECT_TRUE(identifiers.contains(QLatin1String(identifier))) << identifier;
}

TEST_F(ImageSourceTest, BoundedImagesKeepTheStoredPixelOrder)
{
    // Stored 600 x 450 with orientation 6: the orientation is answered, not applied.
    const QString portrait = m_dir.filePath(QStringLiteral("portrait.jpg"));
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    ASSERT_TRUE((larkspin::test::TestPhoto{"Maker", "Model", 6, {}}.write(portrait, {600, 450})));
    const QVariantMap properties = ImageSource::properties(portrait, 0);
    EXPECT_EQ(properties.value("PixelWidth").toInt(), 600);
    EXPECT_EQ(properties.value("PixelHeight").toInt(), 450);
    EXPECT_EQ(properties.value("Orientation").toInt(), 6);
    EXPECT_EQ(properties.value("{TIFF}").toMap().value("Orientation").toInt(), 6);
    const QImage bounded = ImageSource::image(portrait, 0, 512);
    // The longer side meets the bound and the other follows: 450 * 512 / 600 = 384. With the
    // orientation applied it would be 384 x 512.
    EXPECT_EQ(bounded.size(), QSize(512, 384));
    EXPECT_EQ(bounded.format(), QImage::Format_ARGB32_Premultiplied);
    // A bound of 0 asks for the full size.
    EXPECT_EQ(ImageSource::image(portrait, 0, 0).size(), QSize(600, 450));

    // Small images are never enlarged; an alpha channel is reported.
    QImage small(100, 50, QImage::Format_ARGB32);
    // Half transparent, so that the PNG really needs its alpha channel.
    small.fill(QColor(0, 0, 255, 128));
    const QString png = writeImage(QStringLiteral("small.png"), small, "png");
    EXPECT_EQ(ImageSource::image(png, 0, 512).size(), QSize(100, 50));
    EXPECT_TRUE(ImageSource::properties(png, 0).value("HasAlpha").toBool());

    // A TIFF is decoded whole and scaled down, premultiplied.
    QImage wide(600, 300, QImage::Format_RGB32);
    wide.fill(Qt::green);
    const QString tiff = writeImage(QStringLiteral("wide.tif"), wide, "tiff");
    const QImage scaled = ImageSource::image(tiff, 0, 256);
    EXPECT_EQ(scaled.size(), QSize(256, 128));
    EXPECT_EQ(scaled.format(), QImage::Format_ARGB32_Premultiplied);
    // Neither the lossless TIFF nor the scaling may change an even colour, so the centre is
    // compared exactly.
    EXPECT_EQ(QColor(scaled.pixel(128, 64)), QColor(Qt::green));
}

TEST_F(ImageSourceTest, ImagesOfMultiImageFilesAndTheirIndexBounds)
{
    // The pages differ in size, so an answer taken from the wrong page shows.
    const QString tiff = write(QStringLiteral("pages.tif"), multiPageTiff({QSize(40, 30), QSize(20, 10)}));
    EXPECT_EQ(ImageSource::typeIdentifier(tiff), QStringLiteral("public.tiff"));
    EXPECT_EQ(ImageSource::imageCount(tiff), 2);
    EXPECT_EQ(ImageSource::properties(tiff, 1).value("PixelWidth").toInt(), 20);
    EXPECT_EQ(ImageSource::image(tiff, 1, 0).size(), QSize(20, 10));
    // The indexes start at 0, so 2 is the first one past the end. Past the end and below zero the
    // answer is empty, not that of the nearest page.
    EXPECT_TRUE(ImageSource::properties(tiff, 2).isEmpty());
    EXPECT_TRUE(ImageSource::image(tiff, 2, 0).isNull());
    EXPECT_TRUE(ImageSource::properties(tiff, -1).isEmpty());
}

// Bounded JPEG images come from libjpeg-turbo's own scales and look like the
// full image made smaller; files it does not take (CMYK, an embedded colour
// profile) still decode, the Qt way.
TEST_F(ImageSourceTest, BoundedJpegImagesAtTheDecodersOwnScales)
{
    QImage photo(1200, 800, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient gradient(0, 0, 1200, 800);
    // A smooth gradient has no hard edges, so two ways of scaling it should give nearly the same
    // colours.
    gradient.setColorAt(0, QColor(200, 60, 20));
    gradient.setColorAt(1, QColor(20, 90, 220));
    painter.fillRect(photo.rect(), gradient);
    // The painting has to be finished before the image is saved.
    painter.end();
    const QString path = writeImage(QStringLiteral("photo.jpg"), photo, "jpeg");
    // 1200 to 300 is exactly a quarter, one of the scales at which libjpeg-turbo can decode
    // directly.
    const QImage bounded = ImageSource::image(path, 0, 300);
    ASSERT_EQ(bounded.size(), QSize(300, 200));
    const QImage reference = ImageSource::image(path, 0, 0).scaled(300, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (const QPoint at : {QPoint(10, 10), QPoint(150, 100), QPoint(290, 190)}) {
        const QColor a = bounded.pixelColor(at);
        const QColor b = reference.pixelColor(at);
        // The differences of the three channels are added up, so 12 allows about 4 levels for
        // each.
        EXPECT_LE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 12);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Asks the JPEG decoder directly. Through ImageSource a refusal would go unnoticed, since the
    // file would then be decoded the other way.
    EXPECT_EQ(platform::ImageSourceJpeg::boundedImage(file.readAll(), QSize(300, 200)).size(), QSize(300, 200));

    QImage profiled = photo;
    // This attaches the profile without converting the pixels, so the written file carries a
    // profile that a reader has to apply.
    profiled.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QString p3 = writeImage(QStringLiteral("p3.jpg"), profiled, "jpeg");
    // Makes sure that the profile got into the file; otherwise the comparison below would prove
    // nothing.
    ASSERT_FALSE(ImageSource::properties(p3, 0).value("ProfileName").toString().isEmpty());
    // Both points are the centre of their image, (600, 400) of 1200 x 800 and (150, 100) of 300 x
    // 200, so they show the same spot of the gradient.
    const QColor converted = ImageSource::image(p3, 0, 0).pixelColor(600, 400);
    const QColor small = ImageSource::image(p3, 0, 300).pixelColor(150, 100);
    EXPECT_NEAR(small.green(), converted.green(), 6) << "the profile is applied in both";

#if __has_include(<turbojpeg.h>)
    // The image serves as a buffer of four bytes per pixel, which the encoder takes as the C, M, Y
    // and K samples. Just the sizes are compared, so the colours that result do not matter.
    QImage cmyk(64, 48, QImage::Format_RGB32);
    cmyk.fill(QColor(10, 200, 30, 255));
    tjhandle encoder = tjInitCompress();
    // A null pointer lets the encoder allocate the output, which therefore has to be released with
    // tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(encoder, cmyk.constBits(), 64, int(cmyk.bytesPerLine()), 48, TJPF_CMYK, &jpeg, &size,
                          TJSAMP_444, 90, 0),
              0);
    // This constructor copies the bytes, so the encoder's buffer can be released right after it.
    const QByteArray data(reinterpret_cast<const char*>(jpeg), qsizetype(size));
    tjFree(jpeg);
    tjDestroy(encoder);
    // The fast decoder refuses CMYK by giving a null image, and the next line shows that the layer
    // still answers the file at half its 64 x 48 size.
    EXPECT_TRUE(platform::ImageSourceJpeg::boundedImage(data, QSize(32, 24)).isNull());
    EXPECT_EQ(ImageSource::image(write(QStringLiteral("cmyk.jpg"), data), 0, 32).size(), QSize(32, 24));
#endif
}

// Each GIF frame answers the delay of the graphic control block before it;
// a file cut short answers none.
TEST_F(ImageSourceTest, GifFramesCarryTheirDelays)
{
    // The delays are in hundredths of a second, as GIF stores them, while DelayTime is in seconds:
    // 7 becomes 0.07 and 250 becomes 2.5.
    const QByteArray data = larkspin::test::animatedGif({7, 0, 250});
    const QString gif = write(QStringLiteral("anim.gif"), data);
    ASSERT_EQ(ImageSource::imageCount(gif), 3);
    const auto delay = [](const QString& path, int index) {
        return ImageSource::properties(path, index).value("{GIF}").toMap().value("DelayTime");
    };
    EXPECT_DOUBLE_EQ(delay(gif, 0).toDouble(), 0.07);
    EXPECT_DOUBLE_EQ(delay(gif, 1).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(delay(gif, 2).toDouble(), 2.5);
    EXPECT_FALSE(ImageSource::image(gif, 2, 0).isNull());
    // Cut inside the last frame's control block.
    const QString cut = write(QStringLiteral("cut.gif"), data.left(data.size() - 20));
    // The frame whose control block is damaged answers 0, while the intact first frame keeps its
    // delay.
    EXPECT_DOUBLE_EQ(platform::ImageSourceQt::gifDelayTime(cut, 2), 0.0);
    EXPECT_DOUBLE_EQ(platform::ImageSourceQt::gifDelayTime(cut, 0), 0.07);
    // Index 3 is past the last of the three frames and answers 0 as well.
    EXPECT_DOUBLE_EQ(platform::ImageSourceQt::gifDelayTime(gif, 3), 0.0);
    // An empty file named as a PNG must not gain a {GIF} dictionary.
    EXPECT_FALSE(ImageSource::properties(write(QStringLiteral("still.png"), QByteArray()), 0).contains("{GIF}"));
}

TEST_F(ImageSourceTest, MislabelledAndForeignFilesAreReadByTheirContent)
{
    // The extension alone does not make an image: the text has no type, so the count, the
    // properties and the image are empty too.
    const QString text = write(QStringLiteral("notes.jpg"), "these are notes, not a picture\n");
    EXPECT_TRUE(ImageSource::typeIdentifier(text).isEmpty());
    EXPECT_EQ(ImageSource::imageCount(text), 0);
    EXPECT_TRUE(ImageSource::properties(text, 0).isEmpty());
    EXPECT_TRUE(ImageSource::image(text, 0, 256).isNull());
    // A path where no file exists gives the same empty answer as a foreign file.
    EXPECT_TRUE(ImageSource::properties(m_dir.filePath(QStringLiteral("missing.jpg")), 0).isEmpty());

    // The reverse case: JPEG data under a raw file's extension is typed as a JPEG, and its EXIF is
    // read as from one.
    const QString renamed = m_dir.filePath(QStringLiteral("photo.cr2"));
    ASSERT_TRUE((larkspin::test::TestPhoto{"NIKON", "E950", 1, {}}.write(renamed, {64, 48})));
    EXPECT_EQ(ImageSource::typeIdentifier(renamed), QStringLiteral("public.jpeg"));
    EXPECT_EQ(ImageSource::properties(renamed, 0).value("{TIFF}").toMap().value("Make").toString(),
              QStringLiteral("NIKON"));
}

TEST_F(ImageSourceTest, DrawingsFillTheAskedSize)
{
    const QString drawing = write(QStringLiteral("box.eps"), eps("%%BoundingBox: 0 0 300 200\n"));
    const QVariantMap properties = ImageSource::properties(drawing, 0);
    EXPECT_EQ(properties.value("PixelWidth").toInt(), 300);
    EXPECT_EQ(properties.value("PixelHeight").toInt(), 200);
    const QImage filled = ImageSource::image(drawing, 0, 512);
    // Unlike pixel images, a drawing is enlarged to the bound: 300 points become 512 pixels and
    // 200 * 512 / 300 = 341.3 becomes 341.
    ASSERT_EQ(filled.size(), QSize(512, 341));
    EXPECT_EQ(QColor(filled.pixel(256, 170)), QColor(Qt::red));
    // Without a bound one point of the box gives one pixel.
    EXPECT_EQ(ImageSource::image(drawing, 0, 0).size(), QSize(300, 200));

    // Illustrator files with a PDF body are drawn by poppler.
    const QString ai = m_dir.filePath(QStringLiteral("art.ai"));
    {
        // The block ends before the file is read, because the PDF is completed when the painter
        // and the writer are destroyed, in that order.
        QPdfWriter writer(ai);
        writer.setPageSize(QPageSize(QSizeF(300, 200), QPageSize::Point));
        // Without margins the blue rectangle covers the whole page, and the page measures 300 x
        // 200 points like the EPS above.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::blue);
    }
    EXPECT_EQ(ImageSource::typeIdentifier(ai), QStringLiteral("com.adobe.illustrator.ai-image"));
    EXPECT_EQ(ImageSource::properties(ai, 0).value("PixelWidth").toInt(), 300);
    const QImage art = ImageSource::image(ai, 0, 512);
    ASSERT_EQ(art.size(), QSize(512, 341));
    EXPECT_EQ(QColor(art.pixel(256, 170)), QColor(Qt::blue));
}

TEST_F(ImageSourceTest, EpsBoundingBoxes)
{
    // The size is the distance between the corners, not the far corner: 50 50 410 302 gives 360 x
    // 252, and -10 -20 90 30 gives 100 x 50. An invalid QSize stands for a box that cannot be
    // used, with a number missing or promised for the end but not given there.
    const struct {
        QByteArray lines;
        QSize size;
    } cases[] = {
        {"%%BoundingBox: 0 0 300 200\n", QSize(300, 200)},
        {"%%BoundingBox: 300 200 0 0\n", QSize(300, 200)}, // corners in either order
        {"%%BoundingBox: 50 50 410 302\n", QSize(360, 252)},
        {"%%HiResBoundingBox: 0 0 9.5 9.5\n%%BoundingBox: -10 -20 90 30\n", QSize(100, 50)},
        {"%%BoundingBox: 0 0 300\n", QSize()},
        {"%%BoundingBox: (atend)\n", QSize()},
    };
    for (const auto& c : cases) {
        const QString path = write(QStringLiteral("case.eps"), eps(c.lines));
        const QVariantMap properties = ImageSource::properties(path, 0);
        if (c.size.isValid()) {
            EXPECT_EQ(properties.value("PixelWidth").toInt(), c.size.width()) << c.lines.constData();
            EXPECT_EQ(properties.value("PixelHeight").toInt(), c.size.height()) << c.lines.constData();
        } else {
            // Without a usable box there is no size, and then no properties at all.
            EXPECT_TRUE(properties.isEmpty()) << c.lines.constData();
        }
    }
    // A box given at the end of a long file.
    const QByteArray filler = "% " + QByteArray(300 * 1024, 'x') + "\n";
    // The filler puts 300 KiB between the header and the trailer, so a reader that looked just at
    // the beginning of the file would miss the real box.
    const QString atEnd = write(QStringLiteral("atend.eps"),
                                eps("%%BoundingBox: (atend)\n", filler + "%%Trailer\n%%BoundingBox: 0 0 80 40\n"));
    EXPECT_EQ(ImageSource::properties(atEnd, 0).value("PixelWidth").toInt(), 80);
}

TEST_F(ImageSourceTest, GhostscriptThatOverrunsItsBoundIsStopped)
{
    // An empty procedure in a PostScript loop runs until something stops it from outside.
    const QString endless = write(QStringLiteral("endless.eps"), eps("%%BoundingBox: 0 0 10 10\n", "{} loop\n"));
    QElapsedTimer timer;
    timer.start();
    // The counter runs on through the life of the process, so the test compares it with its value
    // before the call.
    const quint64 bounds = ImageSource::timedOutCallCount();
    EXPECT_TRUE(platform::ImageSourceEps::image(endless, 64, 1000).isNull());
    // Well above the 1000 given to the call, to leave room for starting and stopping the
    // interpreter on a busy machine.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(ImageSource::timedOutCallCount(), bounds + 1) << "counted as a call that ran into its bound";
    // -dSAFER: the drawing may not open other files.
    const QString reader = write(QStringLiteral("reader.eps"),
                                 eps("%%BoundingBox: 0 0 10 10\n", "(/etc/passwd) (r) file pop\n"));
    // The refused file access is an error in the drawing, and a drawing that fails gives no image
    // instead of a half-drawn one.
    EXPECT_TRUE(ImageSource::image(reader, 0, 64).isNull());
}

TEST_F(ImageSourceTest, RawFiles)
{
    // Large enough that the bounded image has to be scaled down: 480 * 256 / 640 = 192.
    const QString raw = write(QStringLiteral("mosaic.dng"), mosaicDng(QSize(640, 480)));
    EXPECT_EQ(ImageSource::typeIdentifier(raw), QStringLiteral("com.adobe.raw-image"));
    const QVariantMap properties = ImageSource::properties(raw, 0);
    EXPECT_EQ(properties.value("{TIFF}").toMap().value("Make").toString(), QStringLiteral("Larkspin"));
    EXPECT_EQ(properties.value("PixelWidth").toInt(), 640);
    EXPECT_EQ(ImageSource::image(raw, 0, 256).size(), QSize(256, 192));
    EXPECT_EQ(ImageSource::image(raw, 0, 0).size(), QSize(640, 480));
}

// Whether `color` is near pure red, or pure blue (lossy coding moves them a little).
bool isRed(QColor color) { return color.red() > 200 && color.green() < 60 && color.blue() < 60; }
bool isBlue(QColor color) { return color.blue() > 200 && color.red() < 60 && color.green() < 60; }

TEST_F(ImageSourceTest, JpegXlFiles)
{
    // Transcoded from a camera's JPEG: its EXIF in an Exif box, its
    // orientation in the codestream, its pixels kept in their stored order.
    const larkspin::test::TestPhoto camera{"Maker", "Model X", 6, "2019:07:08 09:10:11"};
    const QString jxl = m_dir.filePath(QStringLiteral("photo.jxl"));
    // Orientation 6 and a landscape picture together show whether the pixels were turned: the
    // stored size is 640 x 480, the upright one would be 480 x 640.
    ASSERT_TRUE(camera.writeJxl(jxl, larkspin::test::TestPhoto::pixels({640, 480})));
    EXPECT_EQ(ImageSource::typeIdentifier(jxl), QStringLiteral("public.jpeg-xl"));
    EXPECT_EQ(ImageSource::imageCount(jxl), 1);
    const QVariantMap properties = ImageSource::properties(jxl, 0);
    EXPECT_EQ(properties.value("PixelWidth").toInt(), 640);
    EXPECT_EQ(properties.value("PixelHeight").toInt(), 480);
    EXPECT_EQ(properties.value("Orientation").toInt(), 6);
    EXPECT_EQ(properties.value("{TIFF}").toMap().value("Make").toString(), QStringLiteral("Maker"));
    EXPECT_EQ(properties.value("{Exif}").toMap().value("DateTimeOriginal").toString(),
              QStringLiteral("2019:07:08 09:10:11"));
    const QImage bounded = ImageSource::image(jxl, 0, 256);
    // 480 * 256 / 640 = 192.
    ASSERT_EQ(bounded.size(), QSize(256, 192));
    EXPECT_EQ(bounded.format(), QImage::Format_ARGB32_Premultiplied);
    // Red near the top left and blue near the bottom right are where the test picture has them in
    // stored order.
    EXPECT_TRUE(isRed(bounded.pixelColor(20, 20)));
    EXPECT_TRUE(isBlue(bounded.pixelColor(200, 150)));
    EXPECT_EQ(ImageSource::image(jxl, 0, 0).size(), QSize(640, 480));

    // Coded lossy from large pixels, without metadata.
    const QString large = m_dir.filePath(QStringLiteral("large.jxl"));
    // With --lossless_jpeg=0 the encoder codes the pixels afresh instead of repacking the JPEG
    // data, so this file takes another way through the decoder than the first one.
    ASSERT_TRUE(larkspin::test::TestPhoto{}.writeJxl(large, larkspin::test::TestPhoto::pixels({2400, 1600}),
                                                     {QStringLiteral("--lossless_jpeg=0"), QStringLiteral("-d"),
                                                      QStringLiteral("1"), QStringLiteral("-e"), QStringLiteral("3")}));
    const QImage scaled = ImageSource::image(large, 0, 256);
    // 1600 * 256 / 2400 = 170.7, rounded to 171.
    ASSERT_EQ(scaled.size(), QSize(256, 171));
    EXPECT_TRUE(isRed(scaled.pixelColor(30, 30)));
    EXPECT_TRUE(isBlue(scaled.pixelColor(200, 130)));
    EXPECT_TRUE(ImageSource::properties(large, 0).value("{Exif}").toMap().isEmpty());

    // A file cut short gives no image; one of its signature alone, nothing.
    QFile whole(jxl);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Half the bytes keep the header but lose image data. The result has to be null, not a partly
    // filled picture, with a bound and without.
    const QString cut = write(QStringLiteral("cut.jxl"), bytes.left(bytes.size() / 2));
    EXPECT_TRUE(ImageSource::image(cut, 0, 256).isNull());
    EXPECT_TRUE(ImageSource::image(cut, 0, 0).isNull());
    // The first twelve bytes are the signature box of the JPEG XL container, enough to name the
    // type but without a size or any metadata.
    const QString signature = write(QStringLiteral("signature.jxl"), bytes.left(12));
    EXPECT_EQ(ImageSource::typeIdentifier(signature), QStringLiteral("public.jpeg-xl"));
    EXPECT_TRUE(ImageSource::properties(signature, 0).isEmpty());
}

// A raw whose sensor data no decoder here reads gives its embedded preview.
TEST_F(ImageSourceTest, RawsWithUndecodableDataGiveTheirPreview)
{
    using larkspin::test::TestPhoto;
    using larkspin::test::TestRawFile;
    // As DNG keeps it: a reduced image in the first directory, stored as the
    // sensor is, the file's orientation applying to both.
    const QByteArray preview = TestPhoto{}.jpeg(TestPhoto::pixels({400, 300}));
    const QString dng = write(QStringLiteral("undecodable.dng"),
                              TestRawFile::undecodableDng({3000, 2000}, preview, {400, 300}, 6,
                                                          TestRawFile::PreviewIn::FirstDirectory));
    const QVariantMap properties = ImageSource::properties(dng, 0);
    EXPECT_EQ(properties.value("{TIFF}").toMap().value("Make").toString(), QStringLiteral("Maker"));
    // The size and orientation describe the sensor image, although the pixels come from a far
    // smaller preview: 3000 x 2000 against 400 x 300. Callers cannot take these properties as the
    // size of the image they will get.
    EXPECT_EQ(properties.value("PixelWidth").toInt(), 3000);
    EXPECT_EQ(properties.value("PixelHeight").toInt(), 2000);
    EXPECT_EQ(properties.value("Orientation").toInt(), 6);
    const QImage thumbnail = ImageSource::image(dng, 0, 256);
    // Scaled from the preview: 300 * 256 / 400 = 192.
    ASSERT_EQ(thumbnail.size(), QSize(256, 192));
    EXPECT_EQ(thumbnail.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(isRed(thumbnail.pixelColor(20, 20)));
    EXPECT_TRUE(isBlue(thumbnail.pixelColor(200, 150)));
    // The full image is the preview as it is, not enlarged to the size of the sensor.
    EXPECT_EQ(ImageSource::image(dng, 0, 0).size(), QSize(400, 300));

    // An EXIF thumbnail that is upright by its own orientation (1, the
    // file's 6) is stored back in the file's order, so that the file's
    // orientation shows it upright.
    const QByteArray upright = TestPhoto{{}, {}, 1, {}}.jpeg(TestPhoto::pixels({320, 240}));
    const QString thumbnailed = write(QStringLiteral("thumbnailed.dng"),
                                      TestRawFile::undecodableDng({3000, 2000}, upright, {320, 240}, 6,
                                                                  TestRawFile::PreviewIn::Thumbnail));
    const QImage stored = ImageSource::image(thumbnailed, 0, 0);
    // The upright 320 x 240 picture is turned back by a quarter, so its sides change places.
    ASSERT_EQ(stored.size(), QSize(240, 320));
    // Orientation 6 asks the viewer for a quarter turn clockwise. Doing the same here has to bring
    // red back to the top left and blue to the bottom right.
    const QImage shown = stored.transformed(QTransform().rotate(90));
    EXPECT_TRUE(isRed(shown.pixelColor(20, 20)));
    EXPECT_TRUE(isBlue(shown.pixelColor(300, 200)));

    // Without a preview, nothing.
    const QString bare = write(QStringLiteral("bare.dng"), TestRawFile::undecodableDng({3000, 2000}, {}, {0, 0}, 1,
                                                                                      TestRawFile::PreviewIn::Thumbnail));
    EXPECT_TRUE(ImageSource::image(bare, 0, 256).isNull());
}

// A CR3 of a body libraw does not read: its facts come from its own boxes,
// its image from its preview box; cut short or with a box's length
// overstated, it answers what is left, or nothing.
TEST_F(ImageSourceTest, Cr3BoxesGiveTheFactsAndPreviewOfNewerBodies)
{
    // This fixture also serves tests that need no corpus, so the condition stands in the test
    // itself.
    LARKSPIN_REQUIRE_CORPUS();
    QFile source(corpus("formats/exiv2-cr3/Canon-R6-pruned.CR3"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString whole = write(QStringLiteral("whole.cr3"), bytes);
    const QVariantMap properties = ImageSource::properties(whole, 0);
    // The size comes from the file's boxes and is larger than the 1620 x 1080 preview that serves
    // as its image.
    EXPECT_EQ(properties.value("PixelWidth").toInt(), 3408);
    EXPECT_EQ(properties.value("PixelHeight").toInt(), 2272);
    EXPECT_EQ(properties.value("{TIFF}").toMap().value("Model").toString(), QStringLiteral("Canon EOS R6"));
    EXPECT_EQ(properties.value("{Exif}").toMap().value("DateTimeOriginal").toString(),
              QStringLiteral("2021:05:12 12:21:21"));
    EXPECT_EQ(properties.value("{Exif}").toMap().value("ExposureTime").toDouble(), 0.25);
    EXPECT_EQ(ImageSource::image(whole, 0, 0).size(), QSize(1620, 1080));
    EXPECT_EQ(ImageSource::image(whole, 0, 256).size(), QSize(256, 171));

    QList<QByteArray> damaged;
    // The cuts start at 8 bytes and are 499 apart, which ends the file inside many different boxes
    // and at both odd and even offsets.
    for (qsizetype cut = 8; cut < 40000; cut += 499)
        damaged << bytes.left(cut);
    damaged << bytes.left(bytes.size() - 1000);
    // The movie box's length (after the 24 bytes of the type box) and the
    // first CMT box's, each overstated.
    for (const qsizetype at : {qsizetype(24), bytes.indexOf("CMT1") - 4}) {
        // In this container a box starts with its four-byte length, followed by its four-letter
        // type, so the length stands 4 bytes before the place where the type is found.
        QByteArray overstated = bytes;
        // 0x7ffffff0 is close to 2 GiB, far past the end of the file, yet still positive as a
        // signed 32-bit number.
        overstated.replace(at, 4, QByteArray("\x7f\xff\xff\xf0", 4));
        damaged << overstated;
    }
    for (const QByteArray& data : damaged) {
        // Each round overwrites the same path, so the answers have to follow the new content and
        // not what was read under this name before.
        const QString path = write(QStringLiteral("damaged.cr3"), data);
        const QVariantMap read = ImageSource::properties(path, 0);
        // A missing width reads as 0 and passes, since nothing is a valid answer here; a negative
        // one would come from a damaged length.
        EXPECT_GE(read.value("PixelWidth").toInt(), 0) << data.size();
        const QImage image = ImageSource::image(path, 0, 256);
        // Either no image or the whole preview scaled down: 1080 * 256 / 1620 = 171. A partial
        // size is not accepted.
        EXPECT_TRUE(image.isNull() || image.size() == QSize(256, 171)) << data.size();
    }
}

// A box whose 64-bit length no box can have (length field 1, then
// 0xffffffffffffff00), in the movie box or in its sample description: the
// file is read by its own boxes alone and never handed to libraw, which
// walks such boxes for ever. What comes before the box is still read.
TEST_F(ImageSourceTest, Cr3WithABoxOfImpossibleLengthIsReadByItsOwnBoxesAlone)
{
    LARKSPIN_REQUIRE_CORPUS();
    const larkspin::test::ReaderModeGuard guard(true);
    // Five seconds are ample for a sound read and short enough that a reader caught in a loop
    // shows up soon, as a call that timed out.
    platform::ImageReaderPool::setMetadataTimeoutMs(5000);
    platform::ImageReaderPool::setImageTimeoutMs(5000);
    QFile source(corpus("formats/exiv2-cr3/Canon-R6-pruned.CR3"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const struct {
        const char* box;
        // Empty for the movie box, as the damage comes before the camera's own boxes; the sample
        // description lies behind them, so there the model is still found.
        const char* model; // what the camera boxes before it say
        // A null image has the size 0 x 0, so the first case expects no picture at all.
        QSize thumbnail;
    } cases[] = {
        {"moov", "", {0, 0}},
        {"stsd", "Canon EOS R6", {256, 171}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        const QByteArray data = larkspin::test::TestRawFile::withImpossibleBoxLength(bytes, c.box);
        // Guards the test itself: without the altered bytes the checks below would run on an empty
        // file.
        ASSERT_FALSE(data.isEmpty());
        const QString path = write(QStringLiteral("%1.cr3").arg(QLatin1String(c.box)), data);
        // Read before the calls, because the counter covers the whole process and earlier tests
        // may have raised it.
        const quint64 timedOut = ImageSource::timedOutCallCount();
        EXPECT_EQ(ImageSource::typeIdentifier(path), QStringLiteral("com.canon.cr3-raw-image"));
        const QVariantMap properties = ImageSource::properties(path, 0);
        EXPECT_EQ(properties.value("{TIFF}").toMap().value("Model").toString(), QLatin1String(c.model));
        EXPECT_EQ(ImageSource::image(path, 0, 256).size(), c.thumbnail);
        // An empty answer alone would not tell a refused file from a reader stopped at its time
        // limit. The unchanged counter does, and the file must not have been given up as lost
        // either.
        EXPECT_EQ(ImageSource::timedOutCallCount(), timedOut);
        EXPECT_FALSE(platform::ImageReaderLostFiles::isLost(path));
    }
}

TEST_F(ImageSourceTest, WrittenJpegCarriesTheMetadataUpright)
{
    const QString source = m_dir.filePath(QStringLiteral("landscape.jpg"));
    ASSERT_TRUE((larkspin::test::TestPhoto{"Maker", "Model", 6, "2001:02:03 04:05:06"}.write(source, {160, 120})));
    const QImage image = ImageSource::image(source, 0, 0);
    const QString copy = m_dir.filePath(QStringLiteral("copy.jpg"));
    // writeJpeg gets pixels that are already upright, but takes its metadata from a source with
    // orientation 6. The copy has to say 1, or a viewer would turn the picture a second time.
    ASSERT_TRUE(ImageSource::writeJpeg(image.transformed(QTransform().rotate(90)), 80, source, copy));
    const QVariantMap original = ImageSource::properties(source, 0);
    const QVariantMap written = ImageSource::properties(copy, 0);
    EXPECT_EQ(written.value("Orientation").toInt(), 1);
    // The stored 160 x 120 pixels were turned, so the copy is 120 wide, the height of the image
    // before the turn. The EXIF width has to follow and not keep the 160 of the source.
    EXPECT_EQ(written.value("PixelWidth").toInt(), image.height());
    EXPECT_EQ(written.value("{Exif}").toMap().value("PixelXDimension").toInt(), image.height());
    EXPECT_EQ(written.value("{Exif}").toMap().value("DateTimeOriginal"),
              original.value("{Exif}").toMap().value("DateTimeOriginal"));
    // The comparison above would also hold if both dates were missing, so the text itself is
    // checked too.
    EXPECT_EQ(written.value("{Exif}").toMap().value("DateTimeOriginal").toString(),
              QStringLiteral("2001:02:03 04:05:06"));
}

// Files of the test corpus: what real cameras and other programs wrote.
class ImageSourceCorpusFileTest : public ::testing::Test {
protected:
    // Stated once here for all tests of the fixture, before their bodies open any file.
    void SetUp() override { LARKSPIN_REQUIRE_CORPUS(); }
};

TEST_F(ImageSourceCorpusFileTest, PropertyDictionariesCarryTheCatalogueKeys)
{
    const QVariantMap p = ImageSource::properties(corpus("cameras/exif-py/jpg/gps/DSCN0010.jpg"), 0);
    const QVariantMap exif = p.value("{Exif}").toMap();
    const QVariantMap gps = p.value("{GPS}").toMap();
    EXPECT_EQ(p.value("DPIWidth").toDouble(), 300);
    EXPECT_EQ(p.value("ColorModel").toString(), QStringLiteral("RGB"));
    EXPECT_EQ(p.value("Depth").toInt(), 8);
    // Sensitivity is a list although it holds one number, and the EXIF version is a list of its
    // parts, so 2.2 is {2, 2} and not a text.
    EXPECT_EQ(exif.value("ISOSpeedRatings").toList(), QVariantList{64});
    EXPECT_EQ(exif.value("ExifVersion").toList(), (QVariantList{2, 2}));
    EXPECT_EQ(exif.value("FocalLenIn35mmFilm").toInt(), 112);
    EXPECT_DOUBLE_EQ(exif.value("FNumber").toDouble(), 5.9);
    EXPECT_EQ(gps.value("LatitudeRef").toString(), QStringLiteral("N"));
    // Decimal degrees without a sign; the direction is in LatitudeRef.
    EXPECT_NEAR(gps.value("Latitude").toDouble(), 43.467448, 1e-6);
    EXPECT_EQ(gps.value("TimeStamp").toString(), QStringLiteral("14:27:07.24"));

    // IPTC names with "/", keywords as a list, the XMP rating as the star rating.
    const QVariantMap iptc = ImageSource::properties(corpus("formats/exiftool/images/XMP.jpg"), 0)
                                 .value("{IPTC}")
                                 .toMap();
    // The type itself is checked, because toStringList() would also turn a single plain string
    // into a list.
    EXPECT_EQ(iptc.value("Keywords").metaType().id(), QMetaType::QStringList);
    EXPECT_FALSE(iptc.value("Keywords").toStringList().isEmpty());
    const QVariantMap tagged =
        ImageSource::properties(corpus("formats/pillow/iptc.jpg"), 0).value("{IPTC}").toMap();
    // An empty dictionary would let the loop over its keys pass without checking anything.
    EXPECT_FALSE(tagged.isEmpty());
    for (const QString& key : tagged.keys())
        EXPECT_FALSE(key.contains(QLatin1Char('_'))) << key.toStdString();
}

TEST_F(ImageSourceCorpusFileTest, MultiPictureFile)
{
    const QString mpo = corpus("formats/pillow/sugarshack.mpo");
    EXPECT_EQ(ImageSource::typeIdentifier(mpo), QStringLiteral("public.mpo-image"));
    EXPECT_EQ(ImageSource::imageCount(mpo), 2);
    EXPECT_FALSE(ImageSource::image(mpo, 1, 256).isNull());
    // Two images have the indexes 0 and 1, so 2 is already past the end.
    EXPECT_TRUE(ImageSource::image(mpo, 2, 256).isNull());
}

TEST_F(ImageSourceCorpusFileTest, HeifAndCameraRawFiles)
{
    const QString heic = corpus("cameras/exif-py/heic/mobile/iphone_13_pro_max.heic");
    const QVariantMap heif = ImageSource::properties(heic, 0);
    EXPECT_EQ(heif.value("{TIFF}").toMap().value("Make").toString(), QStringLiteral("Apple"));
    // The rotation is applied while the HEIF is decoded. An orientation other than 1 would make a
    // viewer turn it again.
    EXPECT_EQ(heif.value("Orientation").toInt(), 1);
    EXPECT_EQ(heif.value("ProfileName").toString(), QStringLiteral("Display P3"));
    // The height is a divisor below, so the test has to stop here when it is missing.
    ASSERT_GT(heif.value("PixelHeight").toInt(), 0);
    const QImage upright = ImageSource::image(heic, 0, 256);
    // The picture is upright, so the height is the longer side and takes the bound; the width
    // follows in proportion, rounded down.
    EXPECT_EQ(upright.size(), QSize(heif.value("PixelWidth").toInt() * 256 / heif.value("PixelHeight").toInt(), 256));

    // A stripped raw file (12 kB for ten megapixels) gives only the tiny
    // preview left in it.
    EXPECT_EQ(ImageSource::image(corpus("formats/exiftool/images/Panasonic.rw2"), 0, 256).size(), QSize(8, 8));
    // The sensor data of a Nikon "high efficiency" raw is not decoded here:
    // its preview serves.
    EXPECT_EQ(ImageSource::image(corpus("cameras/exif-py/raw/"
                                        "nikon_z_9_high_efficiency_compressed_dx_cropped_max_overexposed.dng"),
                                 0, 256)
                  .size(),
              QSize(256, 171));
    // A raw file that cannot be developed still answers its metadata.
    const QVariantMap stripped = ImageSource::properties(corpus("cameras/exif-py/raw/sony_alpha_a7iii_raw_image.ARW"), 0);
    // The properties and the image can fail apart: here the model is known while the image is
    // null.
    EXPECT_EQ(stripped.value("{TIFF}").toMap().value("Model").toString(), QStringLiteral("ILCE-7M3"));
    EXPECT_TRUE(ImageSource::image(corpus("cameras/exif-py/raw/sony_alpha_a7iii_raw_image.ARW"), 0, 256).isNull());
}

} // namespace

// A 16-bit PNG with a transparent colour decodes to the same pixels every
// time, whatever this process decoded before (freed memory of earlier
// images must not show through), its transparent pixels transparent black.
TEST_F(ImageSourceTest, SixteenBitPngsWithATransparentColourDecodeTheSameEveryTime)
{
    LARKSPIN_REQUIRE_CORPUS();
    const QDir suite(corpus("formats/pngsuite"));
    for (const char* name : {"tbgn2c16.png", "tbbn2c16.png", "tbwn0g16.png"}) {
        SCOPED_TRACE(name);
        const QString path = suite.filePath(QLatin1String(name));
        // Calls the in-process reader instead of ImageSource, because the test is about memory
        // that is freed and used again within this one process.
        const QImage first = platform::ImageReaderInProcess::image(path, 0, 0);
        ASSERT_FALSE(first.isNull());
        // Decoding the rest of the suite in between fills and frees memory with other pixels. If
        // the decoder left parts of its buffer unset, the second result would differ from the
        // first.
        for (const QString& other : suite.entryList({QStringLiteral("*.png")}))
            platform::ImageReaderInProcess::image(suite.filePath(other), 0, 0);
        const QImage again = platform::ImageReaderInProcess::image(path, 0, 0);
        EXPECT_TRUE(again == first && again.format() == first.format());
        // The bounded image is scaled in a further step, so it is held to the same rule by
        // decoding it twice.
        const QImage small = platform::ImageReaderInProcess::image(path, 0, 16);
        EXPECT_TRUE(platform::ImageReaderInProcess::image(path, 0, 16) == small);
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x) {
                // A zero alpha is not enough: the colour channels have to be zero as well, or
                // leftovers would sit behind transparent pixels.
                if (qAlpha(first.pixel(x, y)) == 0) {
                    ASSERT_EQ(first.pixel(x, y), 0u) << x << "," << y;
                }
            }
        }
    }
}

// Which RatingPercent tags a file holds, for the types whose EXIF and XMP
// are read wherever ExifTool writes them; not said for the others.
TEST_F(ImageSourceCorpusFileTest, RatingPercentTagsAsExifToolWritesThem)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/exiftool")).isExecutable())
        GTEST_SKIP() << "no exiftool";
    const struct {
        const char* file;
        // False where the layer makes no statement about the tags; then the key has to be absent,
        // not 0.
        bool known;
    } files[] = {
        {"formats/exiftool/images/Canon.jpg", true},          {"cameras/exif-py/tiff/BSG1.tiff", true},
        {"formats/exiftool/images/PNG.png", true},            {"cameras/exif-py/heic/mobile/iphone_13_pro_max.heic", true},
        {"formats/exiftool/images/CanonRaw.cr3", true},       {"formats/exiftool/images/Panasonic.rw2", false},
        {"formats/exiftool/images/CanonRaw.crw", false},      {"formats/exiftool/images/GIF.gif", false},
    };
    const struct {
        const char* name;
        QStringList arguments;
        // A set of flags. 0 says that the file was looked at and has neither tag, which is
        // different from having no answer.
        int tags;
    } variants[] = {
        {"none", {}, 0},
        {"xmp", {QStringLiteral("-XMP-microsoft:RatingPercent=20")}, ImageSource::XmpRatingPercent},
        {"exif", {QStringLiteral("-EXIF:RatingPercent=20")}, ImageSource::ExifRatingPercent},
        {"both",
         {QStringLiteral("-XMP-microsoft:RatingPercent=20"), QStringLiteral("-EXIF:RatingPercent=20")},
         ImageSource::XmpRatingPercent | ImageSource::ExifRatingPercent},
    };
    QTemporaryDir dir;
    for (const auto& variant : variants) {
        QStringList paths;
        for (const auto& f : files) {
            // The variant's name in front keeps the copies apart in the shared directory;
            // QFile::copy refuses to overwrite, so a clash would fail the test.
            const QString path = dir.filePath(QLatin1String(variant.name) + QFileInfo(corpus(f.file)).fileName());
            ASSERT_TRUE(QFile::copy(corpus(f.file), path));
            // A copy takes over the permissions of its source, and ExifTool could not change it if
            // the corpus is read-only.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            paths.append(path);
        }
        // The "none" copies stay as they are and show what the files answer before any tag is
        // added. For the others one run of ExifTool writes all the copies, in place and without
        // leaving backups.
        if (!variant.arguments.isEmpty())
            QProcess::execute(QStringLiteral("/usr/bin/exiftool"),
                              QStringList{QStringLiteral("-q"), QStringLiteral("-q"), QStringLiteral("-overwrite_original")}
                                  + variant.arguments + paths);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QVariantMap properties = ImageSource::properties(paths.at(i), 0);
            ASSERT_FALSE(properties.isEmpty()) << files[i].file;
            const QVariant tags = properties.value(QLatin1String(ImageSource::ratingPercentTagsKey));
            // Whether there is an answer depends on the file type alone, not on the tags written,
            // so this is checked for each variant, "none" included.
            EXPECT_EQ(tags.isValid(), files[i].known) << files[i].file << " " << variant.name;
            if (files[i].known) {
                EXPECT_EQ(tags.toInt(), variant.tags) << files[i].file << " " << variant.name;
            }
        }
    }
    // A camera program's own tag.
    EXPECT_EQ(ImageSource::properties(corpus("cameras/exif-py/jpg/gps/DSCN0029.jpg"), 0)
                  .value(QLatin1String(ImageSource::ratingPercentTagsKey)),
              QVariant(int(ImageSource::XmpRatingPercent)));
}
