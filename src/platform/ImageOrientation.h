#pragma once

#include <QImage>
#include <QSize>
#include <QTransform>

namespace platform {

// What an EXIF orientation (1 to 8) does to a photo's stored pixels: the one
// table every reader and drawer takes it from. Any other value counts as 1.
//
// A photo is shown upright by its orientation's full transform. The
// catalogue keeps only the quarter turn of the orientations without
// mirroring (turnAngle), which the drawers apply with the user's own turns;
// the readers apply the rest (mirroring) to the pixels they decode, so that
// mirroring and quarter turn together give the full transform once.
struct ImageOrientation {
    // 2, 4, 5 and 7: mirror, flip, transpose and transverse.
    static bool isMirrored(int orientation);
    // 5 to 8: the upright photo's width is the stored height.
    static bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }
    // 5 and 7: mirrored across a diagonal, so that the mirroring alone
    // swaps the sides.
    static bool isTransposed(int orientation) { return orientation == 5 || orientation == 7; }

    // The transform that turns the stored pixels upright (for
    // QImage::transformed, which drops its translation).
    static QTransform transform(int orientation);
    // The quarter turn of an orientation without mirroring, in degrees,
    // counter-clockwise positive: 3 gives 180, 6 gives -90, 8 gives 90,
    // every other value 0.
    static int turnAngle(int orientation);
    // What the transform leaves after its turnAngle: the identity for the
    // orientations without mirroring, the whole transform for the others.
    static QTransform mirroring(int orientation) { return isMirrored(orientation) ? transform(orientation) : QTransform(); }

    // `image` under transform(orientation) and under mirroring(orientation);
    // the image itself when that is the identity.
    static QImage upright(const QImage& image, int orientation);
    static QImage unmirrored(const QImage& image, int orientation);
    // The size of unmirrored() pixels of a stored `size`: swapped for the
    // transposed orientations 5 and 7.
    static QSize unmirroredSize(QSize size, int orientation)
    {
        return isTransposed(orientation) ? size.transposed() : size;
    }
};

} // namespace platform
