// A photo's marks go only to a file of its content: an uncompressed scan of
// the same size whose pixels differ only in the middle (its first and last
// bytes the same) is another picture, and a gone photo's marks wait for
// their own file rather than go to it.

#include "QVMovedPhotoRoadTestSupport.h"

#include "core/QVLeftMarks.h"
#include "support/TestTiff.h"

namespace {

using larkspin::test::TestTiff;
using larkspin::test::waitUntil;

// Whether the files change while the program is closed (else while it
// runs, for its watch of the disk to find).
class PhotoContentRoadTest : public larkspin::test::MovedPhotoRoadFixture,
                             public ::testing::WithParamInterface<bool> {};

// An uncompressed RGB TIFF of 1000 x 1000 pixels, grey but for a band of
// `band` over rows 430 to 569 (420,000 bytes in the middle of its 3 MB).
QByteArray scanWithBand(QColor band)
{
    constexpr int side = 1000;
    QByteArray pixels(side * side * 3, char(0x80));
    for (int row = 430; row < 570; ++row) {
        for (int x = 0; x < side; ++x) {
            char* pixel = pixels.data() + (qsizetype(row) * side + x) * 3;
            pixel[0] = char(band.red());
            pixel[1] = char(band.green());
            pixel[2] = char(band.blue());
        }
    }
    TestTiff tiff;
    const int ifd = tiff.addIfd();
    tiff.setLongs(ifd, 0x0100, {side});
    tiff.setLongs(ifd, 0x0101, {side});
    tiff.setShorts(ifd, 0x0102, {8, 8, 8});
    tiff.setShorts(ifd, 0x0103, {1});
    tiff.setShorts(ifd, 0x0106, {2});
    tiff.setShorts(ifd, 0x0115, {3});
    tiff.setLongs(ifd, 0x0116, {side});
    tiff.setData(ifd, 0x0111, 0x0117, pixels);
    return tiff.bytes();
}

void writeScan(const QString& path, QColor band)
{
    const QByteArray bytes = scanWithBand(band);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The marked scan deleted, and the other put in another folder: the other
// starts unmarked, and the marks still wait.
TEST_P(PhotoContentRoadTest, AScanThatDiffersOnlyInTheMiddleNeverTakesAnothersMarks)
{
    mkdir(QStringLiteral("vol/A/B"));
    startWithPhotos({"red.tif"}, {5}, [](const QString& photo) { writeScan(photo, Qt::red); });
    ASSERT_TRUE(waitUntil([&] { return settled() && marks("red.tif").endsWith("thumbnail"); }, 30000));
    ASSERT_EQ(mark(QStringLiteral("red.tif")).section(' ', 1, 2), "1 -90");

    const auto change = [&] {
        ASSERT_TRUE(QFile::remove(file(QStringLiteral("red.tif"))));
        writeScan(file(QStringLiteral("B/blue.tif")), Qt::blue);
        ASSERT_EQ(QFileInfo(file(QStringLiteral("B/blue.tif"))).size(), scanWithBand(Qt::red).size());
    };
    if (GetParam())
        restart(change);
    else
        change();
    ASSERT_TRUE(waitUntil([&] { return settled() && marks("B/blue.tif").endsWith("thumbnail"); }, 30000));
    EXPECT_EQ(marks("B/blue.tif").section(' ', 1, 4), "0 0 0 ");
    EXPECT_EQ(marks("red.tif"), QString());
    EXPECT_EQ(QVLeftMarks::count(db()), 1);
    expectConsistentCatalogue();
}

INSTANTIATE_TEST_SUITE_P(Changes, PhotoContentRoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WhileClosed") : std::string("WhileRunning");
                         });

} // namespace
