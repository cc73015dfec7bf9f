#include "platform/ImageOrientation.h"

namespace platform {

namespace {

// `image` under the transform of `orientation`, as a quarter turn and a
// mirroring, each of which Qt does pixel for pixel.
QImage transformed(const QImage& image, int orientation)
{
    if (image.isNull())
        return image;
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.transformed(QTransform().rotate(180));
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

} // namespace

bool ImageOrientation::isMirrored(int orientation)
{
    return orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
}

QTransform ImageOrientation::transform(int orientation)
{
    // Qt's y axis points down, so a positive rotate() turns clockwise on
    // screen. Where row 0 and column 0 of the stored pixels are shown:
    switch (orientation) {
    case 2: return QTransform(-1, 0, 0, 1, 0, 0);  // top, right
    case 3: return QTransform(-1, 0, 0, -1, 0, 0); // bottom, right
    case 4: return QTransform(1, 0, 0, -1, 0, 0);  // bottom, left
    case 5: return QTransform(0, 1, 1, 0, 0, 0);   // left, top
    case 6: return QTransform(0, 1, -1, 0, 0, 0);  // right, top
    case 7: return QTransform(0, -1, -1, 0, 0, 0); // right, bottom
    case 8: return QTransform(0, -1, 1, 0, 0, 0);  // left, bottom
    default: return QTransform();
    }
}

int ImageOrientation::turnAngle(int orientation)
{
    switch (orientation) {
    case 3: return 180;
    case 6: return -90;
    case 8: return 90;
    default: return 0;
    }
}

QImage ImageOrientation::upright(const QImage& image, int orientation)
{
    return transformed(image, orientation);
}

QImage ImageOrientation::unmirrored(const QImage& image, int orientation)
{
    return isMirrored(orientation) ? transformed(image, orientation) : image;
}

} // namespace platform
