// The image-source layer on small generated files and a few corpus files:
// type detection, image counts, property dictionaries and bounded images.
#include "platform/ImageReaderInProcess.h"
#include "platform/ImageSource.h"
#include "platform/ImageSourceEps.h"
#include "platform/ImageSourceFormat.h"
#include "platform/TypeIdentifier.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::ImageSource;
using platform::ImageSourceFormat;
using platform::TypeIdentifier;

namespace {

QString corpus(const char* relative)
{
    return larkspin::test::corpusPath(QLatin1String(relative));
}

class ImageSourceTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& data)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }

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
    quint16 tag;
    quint16 type; // 1 byte, 2 ASCII, 3 short, 4 long, 10 signed rational
    QList<qint64> values;
    QByteArray text = {};
};

QByteArray tiffFile(const QList<std::pair<QList<TiffTag>, QByteArray>>& pages)
{
    QByteArray data("II*\0\0\0\0\0", 8);
    const auto put = [&](qsizetype at, quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            data[at + i] = char((v >> (8 * i)) & 0xff);
    };
    qsizetype link = 4; // where the offset of the next directory goes
    for (const auto& [tags, pixels] : pages) {
        const qsizetype pixelOffset = data.size();
        data.append(pixels);
        if (data.size() % 2)
            data.append('\0');
        const qsizetype ifd = data.size();
        put(link, quint64(ifd), 4);
        data.append(QByteArray(2 + tags.size() * 12 + 4, '\0'));
        put(ifd, quint64(tags.size()), 2);
        for (int i = 0; i < tags.size(); ++i) {
            const TiffTag& t = tags[i];
            const int unit = t.type == 3 ? 2 : t.type == 4 ? 4 : t.type == 10 ? 8 : 1;
            QByteArray value = t.text;
            if (t.type == 2)
                value.append('\0');
            for (qint64 v : t.values) {
                QByteArray word(unit == 8 ? 8 : unit, '\0');
                const quint64 raw = quint64(t.tag == 273 ? v + pixelOffset : v);
                for (int b = 0; b < word.size(); ++b)
                    word[b] = char(unit == 8 ? ((b < 4 ? raw : 1000) >> (8 * (b % 4))) & 0xff : (raw >> (8 * b)) & 0xff);
                value.append(word);
            }
            const qsizetype entry = ifd + 2 + i * 12;
            put(entry, t.tag, 2);
            put(entry + 2, t.type, 2);
            put(entry + 4, quint64(value.size() / unit), 4);
            if (value.size() <= 4) {
                data.replace(entry + 8, value.size(), value);
            } else {
                put(entry + 8, quint64(data.size()), 4);
                data.append(value);
                if (data.size() % 2)
                    data.append('\0');
            }
        }
        link = ifd + 2 + tags.size() * 12;
    }
    return data;
}

// A baseline TIFF with one 8-bit grey page per size, uncompressed.
QByteArray multiPageTiff(const QList<QSize>& sizes)
{
    QList<std::pair<QList<TiffTag>, QByteArray>> pages;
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
            const quint16 v = quint16(1000 + 50 * x + 20 * y);
            pixels.append(char(v & 0xff)).append(char(v >> 8));
        }
    const qint64 w = size.width();
    const qint64 h = size.height();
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
    return "%!PS-Adobe-3.0 EPSF-3.0\n" + boxLines + "%%EndComments\n" + body + "showpage\n%%EOF\n";
}

TEST(ImageSourceFormatTest, DetectsTheKindFromContentAndExtension)
{
    const QByteArray tiff("II*\0\x10\0\0\0\0\0\0\0", 12);
    const QByteArray cr2("II*\0\x10\0\0\0CR\x02\0", 12);
    const QByteArray jpeg("\xff\xd8\xff\xe0\0\x10JFIF", 10);
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    const auto ftyp = [](auto& brands) {
        const QByteArray tail(brands, sizeof brands - 1);
        QByteArray box("\0\0\0\0ftyp", 8);
        box.append(tail);
        box[3] = char(box.size());
        return box;
    };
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
    for (const char* extension : {"nef", "nrw", "arw", "srf", "sr2", "dng", "pef", "srw", "3fr", "fff", "erf", "mef",
                                  "mos", "dcr", "kdc", "iiq"}) {
        const QString declared = TypeIdentifier::preferredIdentifierForExtension(QLatin1String(extension));
        EXPECT_TRUE(TypeIdentifier::isDeclared(declared)) << extension;
        EXPECT_EQ(ImageSourceFormat::detect(tiff, QLatin1String(extension)).typeIdentifier, declared) << extension;
    }
    for (const QString& identifier : ImageSource::typeIdentifiers())
        EXPECT_TRUE(TypeIdentifier::isDeclared(identifier)) << identifier.toStdString();
}

TEST(ImageSourceFormatTest, ListsEveryIdentifierOnce)
{
    const QStringList identifiers = ImageSource::typeIdentifiers();
    EXPECT_EQ(identifiers.size(), QSet<QString>(identifiers.begin(), identifiers.end()).size());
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
    const QString portrait = corpus("cameras/exif-py/jpg/orientation/portrait_6.jpg");
    const QVariantMap properties = ImageSource::properties(portrait, 0);
    EXPECT_EQ(properties.value("PixelWidth").toInt(), 600);
    EXPECT_EQ(properties.value("PixelHeight").toInt(), 450);
    EXPECT_EQ(properties.value("Orientation").toInt(), 6);
    EXPECT_EQ(properties.value("{TIFF}").toMap().value("Orientation").toInt(), 6);
    const QImage bounded = ImageSource::image(portrait, 0, 512);
    EXPECT_EQ(bounded.size(), QSize(512, 384));
    EXPECT_EQ(bounded.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(ImageSource::image(portrait, 0, 0).size(), QSize(600, 450));

    // Small images are never enlarged; an alpha channel is reported.
    QImage small(100, 50, QImage::Format_ARGB32);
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
    EXPECT_EQ(QColor(scaled.pixel(128, 64)), QColor(Qt::green));
}

TEST_F(ImageSourceTest, ImagesOfMultiImageFilesAndTheirIndexBounds)
{
    const QString tiff = write(QStringLiteral("pages.tif"), multiPageTiff({QSize(40, 30), QSize(20, 10)}));
    EXPECT_EQ(ImageSource::typeIdentifier(tiff), QStringLiteral("public.tiff"));
    EXPECT_EQ(ImageSource::imageCount(tiff), 2);
    EXPECT_EQ(ImageSource::properties(tiff, 1).value("PixelWidth").toInt(), 20);
    EXPECT_EQ(ImageSource::image(tiff, 1, 0).size(), QSize(20, 10));
    EXPECT_TRUE(ImageSource::properties(tiff, 2).isEmpty());
    EXPECT_TRUE(ImageSource::image(tiff, 2, 0).isNull());
    EXPECT_TRUE(ImageSource::properties(tiff, -1).isEmpty());

    const QString mpo = corpus("formats/pillow/sugarshack.mpo");
    EXPECT_EQ(ImageSource::typeIdentifier(mpo), QStringLiteral("public.mpo-image"));
    EXPECT_EQ(ImageSource::imageCount(mpo), 2);
    EXPECT_FALSE(ImageSource::image(mpo, 1, 256).isNull());
    EXPECT_TRUE(ImageSource::image(mpo, 2, 256).isNull());
}

TEST_F(ImageSourceTest, MislabelledAndForeignFilesAreReadByTheirContent)
{
    const QString text = write(QStringLiteral("notes.jpg"), "these are notes, not a picture\n");
    EXPECT_TRUE(ImageSource::typeIdentifier(text).isEmpty());
    EXPECT_EQ(ImageSource::imageCount(text), 0);
    EXPECT_TRUE(ImageSource::properties(text, 0).isEmpty());
    EXPECT_TRUE(ImageSource::image(text, 0, 256).isNull());
    EXPECT_TRUE(ImageSource::properties(m_dir.filePath(QStringLiteral("missing.jpg")), 0).isEmpty());

    QFile::copy(corpus("cameras/exif-py/jpg/gps/DSCN0010.jpg"), m_dir.filePath(QStringLiteral("photo.cr2")));
    const QString renamed = m_dir.filePath(QStringLiteral("photo.cr2"));
    EXPECT_EQ(ImageSource::typeIdentifier(renamed), QStringLiteral("public.jpeg"));
    EXPECT_EQ(ImageSource::properties(renamed, 0).value("{TIFF}").toMap().value("Make").toString(),
              QStringLiteral("NIKON"));
}

TEST_F(ImageSourceTest, PropertyDictionariesCarryTheCatalogueKeys)
{
    const QVariantMap p = ImageSource::properties(corpus("cameras/exif-py/jpg/gps/DSCN0010.jpg"), 0);
    const QVariantMap exif = p.value("{Exif}").toMap();
    const QVariantMap gps = p.value("{GPS}").toMap();
    EXPECT_EQ(p.value("DPIWidth").toDouble(), 300);
    EXPECT_EQ(p.value("ColorModel").toString(), QStringLiteral("RGB"));
    EXPECT_EQ(p.value("Depth").toInt(), 8);
    EXPECT_EQ(exif.value("ISOSpeedRatings").toList(), QVariantList{64});
    EXPECT_EQ(exif.value("ExifVersion").toList(), (QVariantList{2, 2}));
    EXPECT_EQ(exif.value("FocalLenIn35mmFilm").toInt(), 112);
    EXPECT_DOUBLE_EQ(exif.value("FNumber").toDouble(), 5.9);
    EXPECT_EQ(gps.value("LatitudeRef").toString(), QStringLiteral("N"));
    EXPECT_NEAR(gps.value("Latitude").toDouble(), 43.467448, 1e-6);
    EXPECT_EQ(gps.value("TimeStamp").toString(), QStringLiteral("14:27:07.24"));

    // IPTC names with "/", keywords as a list, the XMP rating as the star rating.
    const QVariantMap iptc = ImageSource::properties(corpus("formats/exiftool/images/XMP.jpg"), 0)
                                 .value("{IPTC}")
                                 .toMap();
    EXPECT_EQ(iptc.value("Keywords").metaType().id(), QMetaType::QStringList);
    EXPECT_FALSE(iptc.value("Keywords").toStringList().isEmpty());
    const QVariantMap tagged =
        ImageSource::properties(corpus("formats/pillow/iptc.jpg"), 0).value("{IPTC}").toMap();
    EXPECT_FALSE(tagged.isEmpty());
    for (const QString& key : tagged.keys())
        EXPECT_FALSE(key.contains(QLatin1Char('_'))) << key.toStdString();
}

TEST_F(ImageSourceTest, DrawingsFillTheAskedSize)
{
    const QString drawing = write(QStringLiteral("box.eps"), eps("%%BoundingBox: 0 0 300 200\n"));
    const QVariantMap properties = ImageSource::properties(drawing, 0);
    EXPECT_EQ(properties.value("PixelWidth").toInt(), 300);
    EXPECT_EQ(properties.value("PixelHeight").toInt(), 200);
    const QImage filled = ImageSource::image(drawing, 0, 512);
    ASSERT_EQ(filled.size(), QSize(512, 341));
    EXPECT_EQ(QColor(filled.pixel(256, 170)), QColor(Qt::red));
    EXPECT_EQ(ImageSource::image(drawing, 0, 0).size(), QSize(300, 200));

    // Illustrator files with a PDF body are drawn by poppler.
    const QString ai = m_dir.filePath(QStringLiteral("art.ai"));
    {
        QPdfWriter writer(ai);
        writer.setPageSize(QPageSize(QSizeF(300, 200), QPageSize::Point));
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
            EXPECT_TRUE(properties.isEmpty()) << c.lines.constData();
        }
    }
    // A box given at the end of a long file.
    const QByteArray filler = "% " + QByteArray(300 * 1024, 'x') + "\n";
    const QString atEnd = write(QStringLiteral("atend.eps"),
                                eps("%%BoundingBox: (atend)\n", filler + "%%Trailer\n%%BoundingBox: 0 0 80 40\n"));
    EXPECT_EQ(ImageSource::properties(atEnd, 0).value("PixelWidth").toInt(), 80);
}

TEST_F(ImageSourceTest, GhostscriptThatOverrunsItsBoundIsStopped)
{
    const QString endless = write(QStringLiteral("endless.eps"), eps("%%BoundingBox: 0 0 10 10\n", "{} loop\n"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(platform::ImageSourceEps::image(endless, 64, 1000).isNull());
    EXPECT_LT(timer.elapsed(), 10000);
    // -dSAFER: the drawing may not open other files.
    const QString reader = write(QStringLiteral("reader.eps"),
                                 eps("%%BoundingBox: 0 0 10 10\n", "(/etc/passwd) (r) file pop\n"));
    EXPECT_TRUE(ImageSource::image(reader, 0, 64).isNull());
}

TEST_F(ImageSourceTest, HeifAndRawFiles)
{
    const QString heic = corpus("cameras/exif-py/heic/mobile/iphone_13_pro_max.heic");
    const QVariantMap heif = ImageSource::properties(heic, 0);
    EXPECT_EQ(heif.value("{TIFF}").toMap().value("Make").toString(), QStringLiteral("Apple"));
    EXPECT_EQ(heif.value("Orientation").toInt(), 1);
    EXPECT_EQ(heif.value("ProfileName").toString(), QStringLiteral("Display P3"));
    const QImage upright = ImageSource::image(heic, 0, 256);
    EXPECT_EQ(upright.size(), QSize(heif.value("PixelWidth").toInt() * 256 / heif.value("PixelHeight").toInt(), 256));

    const QString raw = write(QStringLiteral("mosaic.dng"), mosaicDng(QSize(640, 480)));
    EXPECT_EQ(ImageSource::typeIdentifier(raw), QStringLiteral("com.adobe.raw-image"));
    const QVariantMap properties = ImageSource::properties(raw, 0);
    EXPECT_EQ(properties.value("{TIFF}").toMap().value("Make").toString(), QStringLiteral("Larkspin"));
    EXPECT_EQ(properties.value("PixelWidth").toInt(), 640);
    EXPECT_EQ(ImageSource::image(raw, 0, 256).size(), QSize(256, 192));
    EXPECT_EQ(ImageSource::image(raw, 0, 0).size(), QSize(640, 480));
    // A stripped raw file (12 kB for ten megapixels) gives no image.
    EXPECT_TRUE(ImageSource::image(corpus("formats/exiftool/images/Panasonic.rw2"), 0, 256).isNull());
    // A raw file that cannot be developed still answers its metadata.
    const QVariantMap stripped = ImageSource::properties(corpus("cameras/exif-py/raw/sony_alpha_a7iii_raw_image.ARW"), 0);
    EXPECT_EQ(stripped.value("{TIFF}").toMap().value("Model").toString(), QStringLiteral("ILCE-7M3"));
    EXPECT_TRUE(ImageSource::image(corpus("cameras/exif-py/raw/sony_alpha_a7iii_raw_image.ARW"), 0, 256).isNull());
}

TEST_F(ImageSourceTest, WrittenJpegCarriesTheMetadataUpright)
{
    const QString source = corpus("cameras/exif-py/jpg/orientation/landscape_6.jpg");
    const QImage image = ImageSource::image(source, 0, 0);
    const QString copy = m_dir.filePath(QStringLiteral("copy.jpg"));
    ASSERT_TRUE(ImageSource::writeJpeg(image.transformed(QTransform().rotate(90)), 80, source, copy));
    const QVariantMap original = ImageSource::properties(source, 0);
    const QVariantMap written = ImageSource::properties(copy, 0);
    EXPECT_EQ(written.value("Orientation").toInt(), 1);
    EXPECT_EQ(written.value("PixelWidth").toInt(), image.height());
    EXPECT_EQ(written.value("{Exif}").toMap().value("PixelXDimension").toInt(), image.height());
    EXPECT_EQ(written.value("{Exif}").toMap().value("DateTimeOriginal"),
              original.value("{Exif}").toMap().value("DateTimeOriginal"));
}

} // namespace

// A 16-bit PNG with a transparent colour decodes to the same pixels every
// time, whatever this process decoded before (freed memory of earlier
// images must not show through), its transparent pixels transparent black.
TEST_F(ImageSourceTest, SixteenBitPngsWithATransparentColourDecodeTheSameEveryTime)
{
    const QDir suite(corpus("formats/pngsuite"));
    for (const char* name : {"tbgn2c16.png", "tbbn2c16.png", "tbwn0g16.png"}) {
        SCOPED_TRACE(name);
        const QString path = suite.filePath(QLatin1String(name));
        const QImage first = platform::ImageReaderInProcess::image(path, 0, 0);
        ASSERT_FALSE(first.isNull());
        for (const QString& other : suite.entryList({QStringLiteral("*.png")}))
            platform::ImageReaderInProcess::image(suite.filePath(other), 0, 0);
        const QImage again = platform::ImageReaderInProcess::image(path, 0, 0);
        EXPECT_TRUE(again == first && again.format() == first.format());
        const QImage small = platform::ImageReaderInProcess::image(path, 0, 16);
        EXPECT_TRUE(platform::ImageReaderInProcess::image(path, 0, 16) == small);
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x) {
                if (qAlpha(first.pixel(x, y)) == 0) {
                    ASSERT_EQ(first.pixel(x, y), 0u) << x << "," << y;
                }
            }
        }
    }
}
