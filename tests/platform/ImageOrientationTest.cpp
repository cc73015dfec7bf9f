// The eight EXIF orientations: their transforms, and the pixels the image
// readers answer for them, which the catalogue's quarter turn shows upright.
#include "platform/ImageOrientation.h"
#include "platform/ImageSource.h"
#include "support/TestPhoto.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using larkspin::test::TestPhoto;
using platform::ImageOrientation;
using platform::ImageSource;

namespace {

// `image` turned by a counter-clockwise angle, as the drawers turn it.
QImage turned(const QImage& image, int angle)
{
    return angle == 0 ? image : image.transformed(QTransform().rotate(-angle));
}

TEST(ImageOrientationTest, EachOrientationShowsTheStoredPixelsAsItSays)
{
    const QImage stored = TestPhoto::pixels({48, 32});
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QImage upright = ImageOrientation::upright(stored, orientation);
        EXPECT_EQ(TestPhoto::look(upright).toStdString(), TestPhoto::uprightLook(orientation).toStdString());
        EXPECT_EQ(upright.size(), ImageOrientation::transform(orientation).mapRect(stored.rect()).size());
        // Mirroring then the quarter turn is the whole transform, pixel for pixel.
        EXPECT_EQ(turned(ImageOrientation::unmirrored(stored, orientation), ImageOrientation::turnAngle(orientation)),
                  upright);
        EXPECT_EQ(ImageOrientation::isMirrored(orientation), !ImageOrientation::mirroring(orientation).isIdentity());
    }
    // Values outside 1 to 8 leave the pixels as they are.
    for (const int other : {0, 9, -1}) {
        EXPECT_EQ(ImageOrientation::upright(stored, other), stored);
        EXPECT_EQ(ImageOrientation::turnAngle(other), 0);
    }
}

TEST(ImageOrientationTest, DecodedPixelsNeedOnlyTheQuarterTurnOfTheirOrientation)
{
    QTemporaryDir dir;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const TestPhoto photo{{}, {}, orientation, {}};
        const QString jpeg = dir.filePath(QStringLiteral("o%1.jpg").arg(orientation));
        const QString jxl = dir.filePath(QStringLiteral("o%1.jxl").arg(orientation));
        ASSERT_TRUE(photo.write(jpeg, QSize(96, 64)));
        ASSERT_TRUE(photo.writeJxl(jxl, TestPhoto::pixels({96, 64})));
        for (const QString& path : {jpeg, jxl}) {
            SCOPED_TRACE(path.toStdString());
            const QVariantMap properties = ImageSource::properties(path, 0);
            ASSERT_EQ(properties.value(QStringLiteral("Orientation")).toInt(), orientation);
            const int angle = ImageOrientation::turnAngle(orientation);
            // Full size (Qt's reader) and bounded (the DCT-scaled decode).
            for (const int maxSize : {0, 48}) {
                const QImage image = ImageSource::image(path, 0, maxSize);
                EXPECT_EQ(TestPhoto::look(turned(image, angle)).toStdString(), TestPhoto::uprightLook(orientation).toStdString())
                    << maxSize;
                if (maxSize == 0) {
                    EXPECT_EQ(image.size(), ImageOrientation::unmirroredSize(
                                                QSize(properties.value(QStringLiteral("PixelWidth")).toInt(),
                                                      properties.value(QStringLiteral("PixelHeight")).toInt()),
                                                orientation));
                }
            }
        }
    }
}

} // namespace
