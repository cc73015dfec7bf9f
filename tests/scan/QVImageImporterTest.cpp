// The raster reader and the ExifTool completion of keywords and rating that
// every reader performs for the types whose IPTC data the image library
// does not read.
#include "scan/QVImageImporter.h"

#include "scan/QVImageImporterManager.h"
#include "support/TestSupport.h"

#include "QVImageImporterTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using Manager = QVImageImporterManager;

namespace {

const QString kIptc = QStringLiteral("{IPTC}");

QString corpus(const char* relative)
{
    return larkspin::test::corpusPath(QString::fromLatin1(relative));
}

class QVImageImporterTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use m_dir
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // QFile::copy refuses to overwrite, so each name may be used once per test. It also carries
    // the source's permissions over, and a read-only source would give a copy that the tests could
    // not edit; hence the owner's write bit is set here.
    QString copyOf(const QString& source, const QString& name)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(QFile::copy(source, path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    // The encoder is chosen by `format` and not by the suffix, so a name such as partial.PNG can
    // be spelled freely to exercise the reader's choice by extension.
    QString image(const QString& name, QSize size, const char* format)
    {
        const QString path = m_dir.filePath(name);
        QImage pixels(size, QImage::Format_RGB32);
        pixels.fill(Qt::darkGreen);
        EXPECT_TRUE(pixels.save(path, format));
        return path;
    }
    // Looks the importer up through a new registry on every call, so a second read of a path that
    // was edited in between does not go through the earlier importer. The check is EXPECT because
    // googletest's ASSERT macros need a function that returns void.
    QVariantMap propertiesOf(const QString& path, bool ignoreExifTool)
    {
        const auto importer = Manager().imageImporterForImageURL(path);
        EXPECT_TRUE(importer) << path.toStdString();
        return Manager::propertiesAtIndex(0, importer, ignoreExifTool, {});
    }

    // ExifTool writes the keywords and a rating of 4 into `path`; the reader
    // answers them, and the library alone answers them as `libraryReadsThem`.
    struct CompletionCase {
        QString path;
        QStringList keywords;
        bool libraryReadsThem; // present with ignoreExifTool too
    };
    // Edits the file in place, then reads it twice, with and without ExifTool. The caller must
    // have installed the real tool as the shared bridge first: runExifTool starts the program by
    // its path, while the readers go through the bridge. A failed ASSERT leaves only this helper,
    // so a loop over cases goes on to the next one.
    void expectCompletion(const CompletionCase& c)
    {
        SCOPED_TRACE(c.path.toStdString());
        QStringList arguments;
        // ExifTool collects repeated assignments to a list tag, so one argument per keyword gives
        // separate entries; a single "alpha,beta" argument stays one keyword with a comma in it.
        for (const QString& keyword : c.keywords)
            arguments << QStringLiteral("-Keywords=") + keyword;
        // Without -overwrite_original ExifTool would leave a backup of the file beside it.
        arguments << QStringLiteral("-Rating=4") << QStringLiteral("-overwrite_original") << c.path;
        ASSERT_TRUE(importertest::runExifTool(arguments));

        const QVariantMap iptc = propertiesOf(c.path, false).value(kIptc).toMap();
        EXPECT_EQ(iptc.value(QStringLiteral("Keywords")).toStringList(), c.keywords);
        EXPECT_EQ(iptc.value(QStringLiteral("StarRating")).toInt(), 4);
        const QVariantMap ignoring = propertiesOf(c.path, true);
        EXPECT_EQ(ignoring.value(kIptc).toMap().contains(QStringLiteral("Keywords")), c.libraryReadsThem);
        // Shows that the read without ExifTool did return properties; otherwise a missing Keywords
        // entry above could just mean that the whole map was empty.
        EXPECT_GT(ignoring.value(QStringLiteral("PixelWidth")).toInt(), 0);
    }

    QTemporaryDir m_dir;
};

TEST_F(QVImageImporterTest, ExifToolCompletesKeywordsAndRatingOfTheTypesItReadsInstead)
{
    const auto tool = importertest::realExifTool();
    if (!tool)
        GTEST_SKIP() << "exiftool is not installed";
    // The scope puts the previous bridge back when the test ends, also when an ASSERT leaves
    // early, so later tests do not inherit the real tool.
    const importertest::ScopedExifToolManager scope(tool);
    const QString drawing = m_dir.filePath(QStringLiteral("drawing.ai"));
    ASSERT_TRUE(importertest::writePdf(drawing, QSizeF(300, 200)));
    // One transparent pixel.
    const QString gif = m_dir.filePath(QStringLiteral("anim.gif"));
    // The length is given because the data holds zero bytes, at which a QByteArray made from a
    // plain C string would end. The literal is broken before the D because a hex escape takes
    // every hex digit that follows it: \x02D would become one byte.
    ASSERT_TRUE(importertest::writeFile(gif, QByteArray("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff!\xf9\x04\x01"
                                                        "\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02" "D\x01\0;",
                                                        43)));
    const QString eps = m_dir.filePath(QStringLiteral("drawing.eps"));
    ASSERT_TRUE(importertest::writeFile(eps, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 120 80\n%%EndComments\n"
                                             "1 0 0 setrgbcolor 0 0 120 80 rectfill\nshowpage\n%%EOF\n"));

    const CompletionCase cases[] = {
        // a gif holds one keyword: the bridge writes them joined
        {gif, {QStringLiteral("alpha,beta")}, false},
        {image(QStringLiteral("plain.png"), QSize(8, 6), "PNG"), {QStringLiteral("alpha"), QStringLiteral("beta")},
         true},
        // a plain EPS keeps them in one DSC comment; the EPS reader always asks ExifTool
        {eps, {QStringLiteral("alpha,beta")}, true},
        {drawing, {QStringLiteral("alpha"), QStringLiteral("beta")}, false},
    };
    for (const CompletionCase& c : cases)
        expectCompletion(c);
}

// Works on a copy because expectCompletion rewrites the file it is given, and the corpus must stay
// as it is for other tests.
TEST_F(QVImageImporterTest, ExifToolCompletesKeywordsAndRatingOfACameraRawItReadsInstead)
{
    LARKSPIN_REQUIRE_CORPUS();
    const auto tool = importertest::realExifTool();
    if (!tool)
        GTEST_SKIP() << "exiftool is not installed";
    const importertest::ScopedExifToolManager scope(tool);
    // crw holds one keyword: the bridge writes them joined
    expectCompletion({copyOf(corpus("formats/exiftool/images/CanonRaw.crw"), QStringLiteral("raw.crw")),
                      {QStringLiteral("alpha,beta")}, false});
}

TEST_F(QVImageImporterTest, ExifToolIsAskedOnlyWhenTheLibraryLacksKeywordsOrRating)
{
    const auto tool = importertest::realExifTool();
    if (!tool)
        GTEST_SKIP() << "exiftool is not installed";
    // Fixtures written by the real tool: IPTC keywords and a title, no rating.
    const QString partial = image(QStringLiteral("partial.PNG"), QSize(8, 6), "PNG");
    ASSERT_TRUE(importertest::runExifTool({QStringLiteral("-Keywords=own"), QStringLiteral("-ObjectName=title"),
                                           QStringLiteral("-overwrite_original"), partial}));
    const QString complete = image(QStringLiteral("complete.png"), QSize(8, 6), "PNG");
    ASSERT_TRUE(importertest::runExifTool({QStringLiteral("-Keywords=own"), QStringLiteral("-Rating=1"),
                                           QStringLiteral("-overwrite_original"), complete}));
    const QString jpeg = image(QStringLiteral("photo.jpg"), QSize(8, 6), "JPEG");

    // From here on the readers get scripted answers. Their values differ from those in the
    // fixtures (rating 2 against 1, "tool" against "own"), so each expectation shows which source
    // was used.
    importertest::StandInExifTool standIn;
    standIn.answer({{QStringLiteral("Keywords"), QVariantList{QStringLiteral("tool")}},
                    {QStringLiteral("Rating"), 2}});

    // ExifTool's keywords and rating win; what it does not give stays.
    const QVariantMap iptc = propertiesOf(partial, false).value(kIptc).toMap();
    EXPECT_EQ(iptc.value(QStringLiteral("Keywords")).toStringList(), QStringList{QStringLiteral("tool")});
    EXPECT_EQ(iptc.value(QStringLiteral("StarRating")).toInt(), 2);
    EXPECT_EQ(iptc.value(QStringLiteral("ObjectName")).toString(), QStringLiteral("title"));
    // Fatal, because first() on the next line must not be called on an empty list.
    ASSERT_EQ(standIn.reads().size(), 1);
    // Pins the exact arguments and their order. The upper-case suffix of partial.PNG did not keep
    // the tool from being asked.
    EXPECT_EQ(standIn.reads().first(), QStringLiteral("-s -n -j -Keywords -Rating ") + partial);

    // Both present, a JPEG, or ignoreExifTool: the tool is not run.
    EXPECT_EQ(propertiesOf(complete, false).value(kIptc).toMap().value(QStringLiteral("StarRating")).toInt(), 1);
    EXPECT_FALSE(propertiesOf(jpeg, false).contains(kIptc));
    EXPECT_FALSE(propertiesOf(partial, true).value(kIptc).toMap().contains(QStringLiteral("StarRating")));
    // Still the one read from before: none of the three calls above added a line to the log.
    EXPECT_EQ(standIn.reads().size(), 1);

    // An answer without either leaves the properties as the library gave them.
    standIn.answer({});
    EXPECT_EQ(propertiesOf(partial, false), propertiesOf(partial, true));
}

TEST_F(QVImageImporterTest, BoundedImagesKeepTheStoredOrientationAndAreNeverEnlarged)
{
    const QString photo = image(QStringLiteral("photo.jpg"), QSize(800, 600), "JPEG");
    // Orientation 6 asks viewers for a quarter turn. The # makes ExifTool take the number as it
    // is. Without the tool the flag stays false and only the orientation check is left out; the
    // sizes are still tested.
    const bool oriented = importertest::realExifTool()
        && importertest::runExifTool({QStringLiteral("-Orientation#=6"), QStringLiteral("-overwrite_original"), photo});
    const QString small = image(QStringLiteral("small.png"), QSize(100, 50), "PNG");

    struct Case {
        QString path;
        quint64 maxSize;
        QSize expected;
    };
    // A bound of 0 means full size. For 512 the photo is scaled by 512/800 = 0.64, giving 512x384;
    // had the quarter turn been applied, the image would be upright, 384x512. The small image is
    // scaled by 40/100 = 0.4 to 40x20.
    const Case cases[] = {
        {photo, 512, QSize(512, 384)},
        {photo, 0, QSize(800, 600)},
        {small, 512, QSize(100, 50)},
        {small, 40, QSize(40, 20)},
    };
    Manager registry;
    for (const Case& c : cases) {
        const auto importer = registry.imageImporterForImageURL(c.path);
        ASSERT_TRUE(importer);
        const QImage image = Manager::createImageWithMaxSize(c.maxSize, 0, importer, {});
        EXPECT_EQ(image.size(), c.expected) << c.path.toStdString() << " " << c.maxSize;
        // Holds for the unscaled cases too, so callers get one pixel format whatever the bound.
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    }
    const auto importer = registry.imageImporterForImageURL(photo);
    EXPECT_EQ(importer->imageCount(), 1u);
    if (oriented) {
        EXPECT_EQ(importer->propertiesAtIndex(0, true, {}).value(QStringLiteral("Orientation")).toInt(), 6);
    }
    // Beyond the count: nothing.
    EXPECT_TRUE(importer->propertiesAtIndex(1, true, {}).isEmpty());
    EXPECT_TRUE(importer->createImageWithMaxSize(256, 1, {}).isNull());
    // The low 32 bits of 2^40 are all zero, so an index cut to 32 bits would become 0 and wrongly
    // return the first image.
    EXPECT_TRUE(importer->createImageWithMaxSize(0, quint64(1) << 40, {}).isNull());
}

TEST(QVImageImporterGeometryTest, FitInRectAndScale)
{
    struct Fit {
        QSizeF image;
        bool fitIn;
        QRectF expected;
        double scale;
    };
    // `fitIn` lets the image grow to fill the rectangle; without it the scale stops at 1. 100x50
    // in 200x200 takes the smaller of 200/100 and 200/50, so 2.0, and the 200x100 result is
    // centred at y = (200 - 100) / 2 = 50. Without growth it stays 100x50 at (50, 75). An image
    // without width leaves the rectangle alone and answers 1.0.
    const Fit fits[] = {
        {{100, 50}, true, {0, 50, 200, 100}, 2.0},
        {{100, 50}, false, {50, 75, 100, 50}, 1.0},
        {{50, 100}, true, {50, 0, 100, 200}, 2.0},
        {{400, 100}, false, {0, 75, 200, 50}, 0.5},
        {{0, 50}, true, {0, 0, 200, 200}, 1.0},
    };
    for (const Fit& f : fits) {
        // Made anew for each case because fitInRect takes the rectangle as its input and
        // overwrites it with the result.
        QRectF rect(0, 0, 200, 200);
        EXPECT_DOUBLE_EQ(QVImageImporter::fitInRect(rect, f.image.width(), f.image.height(), f.fitIn), f.scale);
        EXPECT_EQ(rect, f.expected) << f.image.width() << "x" << f.image.height();
    }

    struct Scale {
        QSize image;
        double edge;
        QSize expected;
    };
    // The longer side becomes `edge` and the other follows: 200 * 256 / 300 = 170.67. The two
    // halves tell the rounding rule apart, since rounding halves up would turn 2.5 into 3, not 2.
    const Scale scales[] = {
        {{300, 200}, 256, {256, 171}}, // 170.67 rounds up
        {{10, 5}, 5, {5, 2}},          // 2.5: halves to even
        {{10, 7}, 5, {5, 4}},          // 3.5: halves to even
        {{1000, 1}, 10, {10, 1}},      // at least one pixel
        {{50, 20}, 100, {50, 20}},     // never enlarged
    };
    for (const Scale& s : scales) {
        QImage source(s.image, QImage::Format_RGB32);
        source.fill(Qt::red);
        const QImage scaled = QVImageImporter::scaleCGImageRef(source, s.edge);
        EXPECT_EQ(scaled.size(), s.expected) << s.image.width() << "x" << s.image.height();
        EXPECT_EQ(scaled.format(), QImage::Format_ARGB32_Premultiplied);
        // The middle pixel stays inside even for the 10x1 result, where it is (5, 0), and shows
        // that the content was drawn and not just the size allocated.
        EXPECT_EQ(scaled.pixelColor(scaled.width() / 2, scaled.height() / 2), QColor(Qt::red));
    }
    EXPECT_TRUE(QVImageImporter::scaleCGImageRef(QImage(), 10).isNull());
}

} // namespace
