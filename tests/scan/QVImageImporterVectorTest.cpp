// The readers of drawings: the EPS reader's size from ExifTool's bounding
// box, the Illustrator reader, renderings, and the drawing read once.
#include "scan/QVAIImageImporter.h"
#include "scan/QVEPSImageImporter.h"

#include "scan/QVImageImporterDrawing.h"
#include "platform/ImageReaderPool.h"
#include "platform/ImageSource.h"
#include "scan/QVImageImporterManager.h"
#include "support/TestSupport.h"

#include "QVImageImporterTestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Manager = QVImageImporterManager;

namespace {

QString corpus(const QString& relative)
{
    return larkspin::test::corpusPath(relative);
}

QSize sizeOf(const QVariantMap& properties)
{
    // The default of -1 makes a map without sizes equal to QSize(), which is -1 by -1, so missing
    // properties compare as an invalid size and not as 0x0.
    return {properties.value(QStringLiteral("PixelWidth"), -1).toInt(),
            properties.value(QStringLiteral("PixelHeight"), -1).toInt()};
}

// A callback that counts its calls; it asks to stop when `stop` is set.
struct Counter {
    int calls = 0;
    bool stop = false;
    // The callback keeps a pointer to this Counter, which must therefore outlive it and stay where
    // it is. Blocks taken from the same Counter add to one total.
    QVImporterProgressBlock block()
    {
        return [this](double) {
            ++calls;
            return stop;
        };
    }
};

// Callbacks asked when a file of `bytes` is read in chunks: one per chunk,
// the last one short.
int chunksOf(qint64 bytes)
{
    // A file shorter than a chunk gives 1. An exact multiple gives one more than its full chunks,
    // for the empty read that finds the end: two full chunks make 3.
    return int(bytes / QVImageImporterVector::chunkSize) + 1;
}

TEST(QVEPSImageImporterTest, BoundingBoxTexts)
{
    struct Case {
        QVariant text;
        QSize expected; // invalid: none
    };
    // The size is the distance between the corners: 410 - 50 = 360 and 302 - 50 = 252. In the
    // third case 10.9 + 10 = 20.9 gives 20, where rounding would give 21. The double space yields
    // an empty fifth field, so the text fails the same count of four as "1 2 3 4 5".
    const Case cases[] = {
        {QStringLiteral("50 50 410 302"), {360, 252}},
        {QStringLiteral("410 302 50 50"), {360, 252}}, // corners in either order
        {QStringLiteral("-10 0 10.9 20.9"), {20, 20}},  // truncated
        {QStringLiteral("1 2 3"), {}},
        {QStringLiteral("1 2 3 4 5"), {}},
        {QStringLiteral("0  0 10 10"), {}}, // cut at every space
        {QStringLiteral("atend"), {}},
        {QStringLiteral("a b c d"), {}},
        {QStringLiteral("5 5 5 9"), {}}, // no area
        {QVariant(), {}},
    };
    for (const Case& c : cases) {
        const auto size = QVEPSImageImporter::boundingBoxSize(c.text);
        // An absent result becomes the invalid QSize(), which is also what {} stands for in the
        // table, so "no box" can be compared like any size.
        EXPECT_EQ(size.value_or(QSize()), c.expected) << c.text.toString().toStdString();
    }
}

TEST(QVEPSImageImporterTest, SizeAndKeywordsComeFromExifTool)
{
    LARKSPIN_REQUIRE_CORPUS();
    const auto tool = importertest::realExifTool();
    if (!tool)
        GTEST_SKIP() << "exiftool is not installed";
    const importertest::ScopedExifToolManager scope(tool);
    struct Case {
        const char* path;
        QSize size; // invalid: no properties
    };
    const Case cases[] = {
        {"formats/pillow/eps/1.eps", {72, 48}},
        {"formats/pillow/eps/binary_preview_map.eps", {399, 480}},
        {"formats/pillow/eps/illu10_no_preview.eps", {403, 2448}},
        {"formats/pillow/eps/illuCS6_preview.eps", {403, 2448}},
        {"formats/pillow/eps/non_zero_bb.eps", {360, 252}},
        {"formats/pillow/eps/pil_sample_cmyk.eps", {100, 100}},
        {"formats/pillow/eps/reqd_showpage.eps", {553, 475}},
        {"formats/pillow/eps/zero_bb.eps", {460, 352}},
        // ExifTool gives "atend": the box the drawing declares at its end.
        {"hostile/pillow/zero_bb_eof_before_boundingbox.eps", {460, 352}},
        {"hostile/pillow/1_boundingbox_after_imagedata.eps", {}},
    };
    Manager registry;
    for (const Case& c : cases) {
        const QString path = corpus(QLatin1String(c.path));
        const auto importer = registry.imageImporterForImageURL(path);
        // Makes sure the registry chose the EPS reader, since another reader might give a size by
        // other means.
        ASSERT_TRUE(dynamic_cast<QVEPSImageImporter*>(importer.get())) << c.path;
        // The EPS reader asks ExifTool even when ignoreExifTool is true, so sizes and keywords are
        // expected here all the same.
        const QVariantMap properties = importer->propertiesAtIndex(0, true, {});
        EXPECT_EQ(properties.isEmpty() ? QSize() : sizeOf(properties), c.size) << c.path;
    }
    const auto tagged = registry.imageImporterForImageURL(corpus(QStringLiteral("formats/exiftool/images/PostScript.eps")));
    const QVariantMap properties = tagged->propertiesAtIndex(0, true, {});
    EXPECT_EQ(sizeOf(properties), QSize(8, 8));
    EXPECT_EQ(properties.value(QStringLiteral("{IPTC}")).toMap().value(QStringLiteral("Keywords")).toStringList(),
              (QStringList{QStringLiteral("ExifTool"), QStringLiteral("Test"), QStringLiteral("XMP")}));
}

TEST(QVEPSImageImporterTest, WhatExifToolAnswersDecides)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drawing.eps"));
    ASSERT_TRUE(importertest::writeEps(path, "50 50 410 302"));
    // One importer serves the whole test. Its properties follow each change of the bridge and of
    // the answer, so they must not be cached from the first call.
    const auto importer = QVEPSImageImporter::initWithImagePath(path);
    {
        const importertest::ScopedExifToolManager noTool(nullptr);
        EXPECT_TRUE(importer->propertiesAtIndex(0, false, {}).isEmpty());
    }
    importertest::StandInExifTool standIn;
    standIn.answer({{QStringLiteral("BoundingBox"), QStringLiteral("0 0 30 40")},
                    {QStringLiteral("Keywords"), QStringLiteral("one")},
                    {QStringLiteral("Rating"), 3}});
    const QVariantMap properties = importer->propertiesAtIndex(0, true, {});
    EXPECT_EQ(sizeOf(properties), QSize(30, 40));
    // ExifTool's JSON gives a lone keyword as a plain string; the reader must still answer a list,
    // here with one entry.
    const QVariantMap iptc{{QStringLiteral("Keywords"), QVariantList{QStringLiteral("one")}},
                           {QStringLiteral("StarRating"), 3}};
    EXPECT_EQ(properties.value(QStringLiteral("{IPTC}")).toMap(), iptc);
    // Keywords, rating and box are fetched by a single run of the tool, not by one run each.
    EXPECT_EQ(standIn.reads(), QStringList{QStringLiteral("-s -n -j -Keywords -Rating -BoundingBox ") + path});

    // Three numbers: the drawing's own box; no keywords: no IPTC dictionary.
    standIn.answer({{QStringLiteral("BoundingBox"), QStringLiteral("1 2 3")}});
    // Comparing the whole map also proves that no {IPTC} key is added, not even an empty one.
    EXPECT_EQ(importer->propertiesAtIndex(0, false, {}),
              (QVariantMap{{QStringLiteral("PixelWidth"), 360}, {QStringLiteral("PixelHeight"), 252}}));
}

// Ghostscript loops for ever on this drawing: the reader that runs it is
// stopped at the image bound, once, and the file is not asked again.
TEST(QVEPSImageImporterTest, ADrawingThatHangsItsRendererCostsOneTimeBound)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("endless.eps"));
    ASSERT_TRUE(importertest::writeFile(
        path, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n{} loop\nshowpage\n"));
    // These settings belong to the whole process, so the old values are kept here and put back at
    // the end for the tests that follow.
    const bool outOfProcess = platform::ImageReaderPool::isOutOfProcess();
    const int imageTimeoutMs = platform::ImageReaderPool::imageTimeoutMs();
    // The renderer must run in a separate process, which can be ended from outside; a loop inside
    // the test process could not be stopped that way.
    platform::ImageReaderPool::setOutOfProcess(true);
    platform::ImageReaderPool::setImageTimeoutMs(1500);
    QList<int> waits;
    // Records each wait asked for between attempts, so an empty list at the end shows that no
    // retry was made.
    Manager::setRetryWait([&](int ms) { waits.append(ms); });
    ASSERT_FALSE(platform::ImageReaderPool::program().isEmpty());

    const auto importer = Manager::sharedManager()->imageImporterForImageURL(path);
    ASSERT_TRUE(dynamic_cast<QVEPSImageImporter*>(importer.get()));
    // Both counters run on for the life of the process, so the test compares against their values
    // just before the call. Exactly one more of each means that one reader was given up after one
    // timeout.
    const int dropped = platform::ImageReaderPool::droppedReaders();
    const quint64 bounds = platform::ImageSource::timedOutCallCount();
    EXPECT_TRUE(Manager::createImageWithMaxSize(256, 0, importer, {}).isNull());
    EXPECT_EQ(platform::ImageReaderPool::droppedReaders(), dropped + 1);
    EXPECT_EQ(platform::ImageSource::timedOutCallCount(), bounds + 1);
    EXPECT_TRUE(waits.isEmpty());

    // The hook refers to the local `waits`, so it has to be removed before the test returns.
    Manager::setRetryWait(nullptr);
    platform::ImageReaderPool::setImageTimeoutMs(imageTimeoutMs);
    platform::ImageReaderPool::setOutOfProcess(outOfProcess);
}

// Gives each test its own EPS drawing of 360x252 and an Illustrator file, a PDF inside, of
// 300x200. The differing sizes and suffixes let a test run both readers over the same steps. The
// files go away with m_dir.
class QVVectorImporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_eps = m_dir.filePath(QStringLiteral("drawing.eps"));
        ASSERT_TRUE(importertest::writeEps(m_eps, "50 50 410 302"));
        m_ai = m_dir.filePath(QStringLiteral("drawing.ai"));
        ASSERT_TRUE(importertest::writePdf(m_ai, QSizeF(300, 200)));
    }
    QTemporaryDir m_dir;
    QString m_eps;
    QString m_ai;
};

TEST_F(QVVectorImporterTest, DrawingsRenderAtTheAskedSize)
{
    struct Case {
        QString path;
        quint64 maxSize;
        QSize expected;
    };
    // Zero asks for the natural size; any other bound becomes the longer side. For 512 the EPS
    // height is 252 * 512 / 360 = 358.4 and the Illustrator height 200 * 512 / 300 = 341.3. Raster
    // images, in contrast, keep their size when the bound is larger.
    const Case cases[] = {
        {m_eps, 0, {360, 252}},
        {m_eps, 512, {512, 358}},
        {m_ai, 0, {300, 200}},
        {m_ai, 512, {512, 341}}, // small drawings are enlarged
        {m_ai, 150, {150, 100}},
    };
    Manager registry;
    for (const Case& c : cases) {
        const auto importer = registry.imageImporterForImageURL(c.path);
        ASSERT_TRUE(importer);
        EXPECT_EQ(importer->imageCount(), 1u);
        const QImage image = Manager::createImageWithMaxSize(c.maxSize, 0, importer, {});
        EXPECT_EQ(image.width(), c.expected.width()) << c.path.toStdString() << " " << c.maxSize;
        // The longer side must be exact; the other comes from a fraction, so one pixel is allowed
        // for rounding.
        EXPECT_NEAR(image.height(), c.expected.height(), 1) << c.path.toStdString() << " " << c.maxSize;
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    }

    const auto importer = registry.imageImporterForImageURL(m_ai);
    // The whole map is compared: the Illustrator reader finds the size itself with ExifTool
    // ignored, and adds no {IPTC} entry.
    EXPECT_EQ(importer->propertiesAtIndex(0, true, {}),
              (QVariantMap{{QStringLiteral("PixelWidth"), 300}, {QStringLiteral("PixelHeight"), 200}}));
    const auto drawing = Manager::nsImageAtIndex(0, importer, {});
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->size(), QSizeF(300, 200));
    // 60 / 300 = 0.2, so the height is 200 * 0.2 = 40.
    EXPECT_EQ(drawing->imageWithMaxSize(60).size(), QSize(60, 40));
}

TEST_F(QVVectorImporterTest, AStoppedReadKeepsNothingAndALoadedDrawingIsKept)
{
    struct Case {
        std::shared_ptr<QVImageImporterVector> importer;
        int stoppedCalls; // the Illustrator reader also asks after its read
        int callsOnceLoaded;
    };
    // Two stopped calls make two questions, one at the first chunk of each read. The Illustrator
    // reader's createImageWithMaxSize asks once more after its read, which makes 3, and that same
    // question is the single one left when the drawing is already loaded.
    const Case cases[] = {
        {QVEPSImageImporter::initWithImagePath(m_eps), 2, 0},
        {QVAIImageImporter::initWithImagePath(m_ai), 3, 1},
    };
    for (const Case& c : cases) {
        const QString path = c.importer->imagePath();
        Counter stopping{0, true};
        EXPECT_TRUE(c.importer->createImageWithMaxSize(64, 0, stopping.block()).isNull());
        // The second call reads the file again: a read that was stopped must not be remembered as
        // a failed one, or the drawing would stay unavailable after a cancel.
        EXPECT_FALSE(c.importer->nsImageAtIndex(0, stopping.block()));
        EXPECT_EQ(stopping.calls, c.stoppedCalls) << path.toStdString();

        Counter reading;
        EXPECT_TRUE(c.importer->nsImageAtIndex(0, reading.block()));
        // A full read from the first chunk on, so nothing of the stopped reads was kept.
        EXPECT_EQ(reading.calls, chunksOf(QFileInfo(path).size())) << path.toStdString();
        Counter again;
        EXPECT_FALSE(c.importer->createImageWithMaxSize(64, 0, again.block()).isNull());
        EXPECT_EQ(again.calls, c.callsOnceLoaded) << path.toStdString();
    }
}

TEST_F(QVVectorImporterTest, ADamagedDrawingIsReadOnceAndAnswersNothing)
{
    const QString damaged = m_dir.filePath(QStringLiteral("damaged.ai"));
    // The PDF header is followed by filler without any PDF structure, so the file can be read to
    // its end but yields no drawing.
    ASSERT_TRUE(importertest::writeFile(damaged, "%PDF-1.7\n" + QByteArray(2000, 'x')));
    const QString unreadable = m_dir.filePath(QStringLiteral("missing.eps"));
    // Created directly and not through the registry. Making an importer does not need the file to
    // exist; the failure shows when the drawing is asked for.
    const std::shared_ptr<QVImageImporterVector> importers[] = {QVAIImageImporter::initWithImagePath(damaged),
                                                                QVEPSImageImporter::initWithImagePath(unreadable)};
    for (const auto& importer : importers) {
        Counter first;
        EXPECT_TRUE(importer->createImageWithMaxSize(0, 0, first.block()).isNull());
        // Even the missing file asks the callback at least once, so a caller can cancel before any
        // data arrives.
        EXPECT_GE(first.calls, 1);
        Counter later;
        EXPECT_TRUE(importer->createImageWithMaxSize(128, 0, later.block()).isNull());
        EXPECT_FALSE(importer->nsImageAtIndex(0, later.block()));
        // Unlike a stopped read, a failed one is remembered. The one call left for the Illustrator
        // reader is the question after its read, which createImageWithMaxSize asks even when there
        // is no drawing; nsImageAtIndex adds none.
        EXPECT_EQ(later.calls, dynamic_cast<QVAIImageImporter*>(importer.get()) ? 1 : 0) << "not read again";
    }
    EXPECT_TRUE(importers[0]->propertiesAtIndex(0, true, {}).isEmpty());
    EXPECT_TRUE(Manager::sharedManager()->imageImporterForImageURL(damaged)); // still an Illustrator file
}

TEST_F(QVVectorImporterTest, TheIllustratorReaderStopsAfterItsRead)
{
    const auto importer = QVAIImageImporter::initWithImagePath(m_ai);
    Counter stopping{0, true};
    // Stopped while reading, so the drawing is not loaded by this call; the full chunk count
    // further down confirms it.
    EXPECT_TRUE(importer->propertiesAtIndex(0, true, stopping.block()).isEmpty());
    Counter reading;
    EXPECT_TRUE(importer->nsimageWithProgressBlock(reading.block())); // read now, not before
    EXPECT_EQ(reading.calls, chunksOf(QFileInfo(m_ai).size()));
    // The drawing is in memory by now, so no chunk is read and the empty result can only come from
    // the question after the read. A cancel thus also works on a loaded drawing, for properties as
    // for images.
    EXPECT_TRUE(importer->propertiesAtIndex(0, true, stopping.block()).isEmpty()); // asked after the read
    EXPECT_TRUE(importer->createImageWithMaxSize(32, 0, stopping.block()).isNull());
}

} // namespace
