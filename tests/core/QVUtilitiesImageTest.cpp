// Image geometry, frames, bitmaps and encoding of QVUtilities.
#include "core/QVImages.h"
#include "core/QVUtilities.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(QVUtilitiesImageTest, RotateSizeSwapsForQuarterTurns)
{
    // Whole turns do not matter: 450 is 360 + 90 and swaps, as 90 does. An angle that is no
    // quarter turn, such as 45, leaves the size alone.
    const struct {
        double angle;
        bool swaps;
    } cases[] = {{90, true}, {270, true}, {-90, true}, {450, true}, {-270, true},
                 {0, false}, {180, false}, {-180, false}, {45, false}, {360, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(QVUtilities::rotateSize(QSizeF(40, 20), c.angle), c.swaps ? QSizeF(20, 40) : QSizeF(40, 20))
            << c.angle;
        // The rectangle turns about its centre. For a quarter turn of 40 x 20 around (20, 10), the
        // new left edge is 20 - 10 = 10 and the new top is 10 - 20 = -10.
        const QRectF turned = QVUtilities::rotateRect(QRectF(0, 0, 40, 20), c.angle);
        EXPECT_EQ(turned, c.swaps ? QRectF(10, -10, 20, 40) : QRectF(0, 0, 40, 20)) << c.angle;
        EXPECT_EQ(turned.center(), QPointF(20, 10)) << c.angle;
    }
}

TEST(QVUtilitiesImageTest, AnglesAndOrientations)
{
    // Results lie above -180 and go up to 180 inclusive: 540 - 360 stays 180, while 270 becomes
    // -90.
    const std::pair<double, double> normalized[] = {{-270, 90}, {540, 180}, {270, -90}, {-90, -90},
                                                    {0, 0}, {360, 0}, {-360, 0}, {45, 45}};
    for (const auto& [angle, expected] : normalized)
        EXPECT_EQ(QVUtilities::normalizeAngle(angle), expected) << angle;

    // Positive angles turn counter-clockwise, so orientation 6, which needs a clockwise turn,
    // gives -90. The mirrored orientations 2, 4, 5 and 7 and numbers outside 1 to 8 give 0.
    const std::pair<qint32, double> orientations[] = {{1, 0}, {2, 0}, {3, 180}, {4, 0},  {5, 0},
                                                      {6, -90}, {7, 0}, {8, 90}, {9, 0}, {0, 0}, {-1, 0}};
    for (const auto& [orientation, angle] : orientations)
        EXPECT_EQ(QVUtilities::orientationToAngle(orientation), angle) << orientation;
}

TEST(QVUtilitiesImageTest, FitInRect)
{
    // The smaller of the two side ratios is the scale, and the result is centred. For 400 x 300 in
    // 200 x 200 that is min(0.5, 0.67) = 0.5, so the height is 150 and the top (200 - 150) / 2 =
    // 25. Without fitIn a small image keeps scale 1.0; with it, 100 x 50 grows to 2.0. A zero or
    // negative side leaves the rectangle as it was, with scale 1.0.
    const struct {
        QRectF rect;
        double width, height;
        bool fitIn;
        QRectF fitted;
        double scale;
    } cases[] = {
        {{0, 0, 200, 200}, 400, 300, false, {0, 25, 200, 150}, 0.5},
        {{0, 0, 200, 200}, 400, 300, true, {0, 25, 200, 150}, 0.5},
        {{0, 0, 200, 200}, 100, 50, false, {50, 75, 100, 50}, 1.0},
        {{0, 0, 200, 200}, 100, 50, true, {0, 50, 200, 100}, 2.0},
        {{0, 0, 200, 200}, 50, 100, false, {75, 50, 50, 100}, 1.0},
        {{10, 20, 300, 100}, 100, 100, true, {110, 20, 100, 100}, 1.0}, // the height binds
        {{10, 20, 300, 100}, 50, 50, false, {135, 45, 50, 50}, 1.0},
        {{0, 0, 200, 100}, 400, 200, false, {0, 0, 200, 100}, 0.5}, // same proportions
        {{0, 0, 200, 200}, 0, 50, true, {0, 0, 200, 200}, 1.0},
        {{0, 0, 200, 200}, 100, -5, true, {0, 0, 200, 200}, 1.0},
    };
    for (const auto& c : cases) {
        // fitInRect overwrites the rectangle it is given, so each case works on a copy.
        QRectF rect = c.rect;
        EXPECT_DOUBLE_EQ(QVUtilities::fitInRect(rect, c.width, c.height, c.fitIn), c.scale)
            << c.width << "x" << c.height << " fitIn " << c.fitIn;
        EXPECT_EQ(rect, c.fitted) << c.width << "x" << c.height << " fitIn " << c.fitIn;
    }

    // The drawing rectangle of a turned bitmap has whole-pixel edges.
    QRectF drawRect(0.5, 0, 100, 100);
    // Turned, the image is 60 x 30 and fits at 100 x 50, from x 0.5 to 100.5. The edges move
    // outward to 0 and 101, which gives the width of 101.
    QVUtilities::calcflipDrawCGImageRect(drawRect, QImage(30, 60, QImage::Format_ARGB32), 90, true);
    EXPECT_EQ(drawRect, QRectF(0, 25, 101, 50));
}

TEST(QVUtilitiesImageTest, TransformsAndFitInScales)
{
    // p -> R(angle)(p - imageAnchor) * scale + drawAnchor, counter-clockwise on screen.
    const QTransform transform = QVUtilities::transformWithImageAnchor({10, 0}, {100, 100}, 90, 2);
    // Step by step: (20, 0) less the image anchor is (10, 0), the turn makes it (0, -10) as y
    // grows downward, the scale makes it (0, -20), and the draw anchor brings it to (100, 80).
    const QPointF mapped = transform.map(QPointF(20, 0));
    EXPECT_NEAR(mapped.x(), 100, 1e-9);
    EXPECT_NEAR(mapped.y(), 80, 1e-9);

    const QRectF box = QVUtilities::imageFrameWithTransform(
        QVUtilities::transformWithImageAnchor({0, 0}, {0, 0}, 90, 1), QSizeF(400, 200));
    // Just the size is compared, because a turn about the origin also moves the box.
    EXPECT_NEAR(box.width(), 200, 1e-9);
    EXPECT_NEAR(box.height(), 400, 1e-9);

    EXPECT_DOUBLE_EQ(QVUtilities::fitInScaleWithAngle(90, {400, 200}, {200, 200}, false), 0.5);
    EXPECT_DOUBLE_EQ(QVUtilities::fitInScaleWithAngle(0, {100, 50}, {200, 200}, true), 2.0);
    QPointF imageAnchor;
    QPointF drawAnchor;
    double scale = 0;
    // The turned image is 200 x 400, so the scale is min(300 / 200, 100 / 400) = 0.25; without the
    // turn it would be 0.5. Both anchors are centres, of the unturned image and of the drawing
    // area.
    QVUtilities::calcFitInWithAngle(-90, &imageAnchor, &drawAnchor, &scale, {400, 200}, {300, 100}, false);
    EXPECT_EQ(imageAnchor, QPointF(200, 100));
    EXPECT_EQ(drawAnchor, QPointF(150, 50));
    EXPECT_DOUBLE_EQ(scale, 0.25);
    // Null pointers are allowed for the anchors a caller does not want.
    QVUtilities::calcFitInWithAngle(0, nullptr, nullptr, &scale, {400, 200}, {200, 200}, false);
    EXPECT_DOUBLE_EQ(scale, 0.5);

    // With the flag set the answer is -1, a marker that cannot be mistaken for a real scale.
    EXPECT_EQ(QVUtilities::fitInScaleForImageSize({100, 100}, true), -1.0);
    EXPECT_EQ(QVUtilities::imageScaleForZoomScale(0.5, true), -1.0);
    // Just the bounds are checked here: a huge image must still get a positive scale, and a small
    // one must not be enlarged.
    for (const QSizeF size : {QSizeF(10, 10), QSizeF(1e5, 1e4), QSizeF(800, 600)}) {
        const double fit = QVUtilities::fitInScaleForImageSize(size, false);
        EXPECT_GT(fit, 0);
        EXPECT_LE(fit, 1.0);
    }
    EXPECT_EQ(QVUtilities::fitInScaleForImageSize({10, 10}, false), 1.0);
    EXPECT_EQ(QVUtilities::imageScaleForZoomScale(8, false), 1.0);
}

// An image whose left half is red and right half blue.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    // The temporary painter ends with this statement, so the image is no longer being painted on
    // when it is returned. An odd width gives the extra column to blue: 333 has 166 red columns.
    QPainter(&image).fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

TEST(QVUtilitiesImageTest, RotatedAndScaledBitmaps)
{
    const QImage image = halves(300, 200);
    // Equal cache keys mean that a full turn hands back the same pixel data instead of a new
    // bitmap.
    EXPECT_EQ(QVUtilities::rotateImageRef(image, 360).cacheKey(), image.cacheKey());
    EXPECT_TRUE(QVUtilities::rotateImageRef(QImage(), 90).isNull());
    // A counter-clockwise quarter turn brings the left (red) half to the bottom.
    const QImage left = QVUtilities::rotateImageRef(image, 90);
    ASSERT_EQ(left.size(), QSize(200, 300));
    EXPECT_EQ(QColor(left.pixel(100, 290)), QColor(Qt::red));
    EXPECT_EQ(QColor(left.pixel(100, 10)), QColor(Qt::blue));
    const QImage right = QVUtilities::rotateImageRef(image, -90);
    EXPECT_EQ(QColor(right.pixel(100, 10)), QColor(Qt::red));
    const QImage over = QVUtilities::rotateImageRef(image, 180);
    EXPECT_EQ(over.size(), QSize(300, 200));
    EXPECT_EQ(QColor(over.pixel(290, 100)), QColor(Qt::red));

    // The edge limits the longer side and does not enlarge. For 1000 x 3 the factor is 0.256, so
    // the height would be 0.768, yet it must come out as 1 and not vanish; 333 x 1000 gives 33.3,
    // cut to 33.
    const struct {
        QSize size;
        double edge;
        QSize scaled;
    } scales[] = {{{1000, 500}, 256, {256, 128}}, {{100, 50}, 256, {100, 50}}, {{1000, 3}, 256, {256, 1}},
                  {{333, 1000}, 100, {33, 100}}};
    for (const auto& c : scales) {
        const QImage scaled = QVUtilities::scaleCGImageRef(halves(c.size.width(), c.size.height()), c.edge);
        EXPECT_EQ(scaled.size(), c.scaled) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(scaled.format(), QImage::Format_ARGB32_Premultiplied);
    }

    const QImage copy = QVUtilities::preloadedImageRef(QImage(4, 4, QImage::Format_RGB888));
    EXPECT_EQ(copy.format(), QImage::Format_ARGB32_Premultiplied);
    // Four pixels of four bytes make 16 bytes with no padding; the RGB888 source has three bytes
    // per pixel.
    EXPECT_EQ(copy.bytesPerLine(), 16);
}

TEST(QVUtilitiesImageTest, FlippedDrawingTurnsAboutTheCentre)
{
    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The block ends the painter before the canvas is read.
        QPainter painter(&canvas);
        QVUtilities::flipDrawCGImageInRect(&painter, QRectF(0, 5, 20, 10), halves(20, 10), 90);
    }
    // The turn about (10, 10) makes the 20 x 10 picture cover x 5 to 15 and y 0 to 20. Red, once
    // at the left, is now at the bottom, and the point (1, 10) lies outside and stays transparent.
    EXPECT_EQ(QColor(canvas.pixel(10, 17)), QColor(Qt::red));
    EXPECT_EQ(QColor(canvas.pixel(10, 2)), QColor(Qt::blue));
    EXPECT_EQ(qAlpha(canvas.pixel(1, 10)), 0);
}

TEST(QVUtilitiesImageTest, EncodingRoundTrips)
{
    const QImage image = halves(64, 32);
    const QByteArray png = QVUtilities::cgImageRefToPngData(image);
    ASSERT_FALSE(png.isEmpty());
    const QImage decoded = QVUtilities::dataToCGImageRef(png);
    EXPECT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(decoded.size(), image.size());
    // PNG is lossless and both colours are opaque, so pixels can be compared exactly; for JPEG
    // below, just the size is.
    EXPECT_EQ(decoded.pixel(5, 5), image.pixel(5, 5));
    EXPECT_EQ(decoded.pixel(60, 5), image.pixel(60, 5));

    const QByteArray jpeg = QVUtilities::cgImageRefToJpegData(image);
    ASSERT_TRUE(jpeg.startsWith("\xff\xd8"));
    EXPECT_EQ(QVUtilities::dataToCGImageRef(jpeg).size(), QSize(64, 32));
    EXPECT_TRUE(QVUtilities::cgImageRefToJpegData(QImage()).isEmpty());
    EXPECT_TRUE(QVUtilities::dataToCGImageRef("not an image").isNull());

    const QFont italic = QVUtilities::italicFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    // A font may offer an oblique style in place of a true italic, and either passes.
    EXPECT_NE(italic.style(), QFont::StyleNormal);
    EXPECT_EQ(italic.pointSize(), 12);
}

TEST(QVImagesTest, FramesAndTheirBounds)
{
    QVImages images;
    EXPECT_EQ(images.imageSize(), QSizeF(0, 0));
    EXPECT_EQ(images.firstQVImage(), nullptr);
    EXPECT_TRUE(images.firstImage().isNull());
    // qvImages() gives access to the list itself, so appending here changes the container.
    images.qvImages().append(std::make_shared<QVImage>(QImage(10, 40, QImage::Format_ARGB32), 0.1));
    images.qvImages().append(std::make_shared<QVImage>(QImage(30, 20, QImage::Format_ARGB32), 0.25));
    images.qvImages().append(std::make_shared<QVImage>());
    // Width and height are maximised separately: 10 x 40 and 30 x 20 give 30 x 40, a size neither
    // frame has. The empty third frame adds nothing to it but is counted below.
    EXPECT_EQ(images.imageSize(), QSizeF(30, 40));
    EXPECT_EQ(images.imageCount(), 3u);
    EXPECT_EQ(images.imageAtIndex(1).size(), QSize(30, 20));
    EXPECT_EQ(images.delayTimeAtIndex(1), 0.25);
    EXPECT_EQ(images.qvImageAtIndex(2)->imageSize(), QSizeF(0, 0));
    // An index past the end is answered with a null frame, a null image and a delay of 0.
    EXPECT_EQ(images.qvImageAtIndex(3), nullptr);
    EXPECT_TRUE(images.imageAtIndex(3).isNull());
    EXPECT_EQ(images.delayTimeAtIndex(3), 0);
    // Three frames with delays do not turn animation on by themselves.
    EXPECT_FALSE(images.canAnimation());
    EXPECT_FALSE(images.isFitIn());
}

} // namespace
