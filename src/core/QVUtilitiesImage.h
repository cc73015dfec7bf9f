#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

class QPainter;

// Class operations of QVUtilities, on image geometry, drawing and encoding.
// They keep no state and run on the caller's thread.
//
// Angles are degrees, counter-clockwise on screen positive: in Qt's y-down
// coordinates a point turns by the matrix of -angle. Photo rotations are
// quarter turns; orientation 6 (turn right to show upright) is -90.
// Bitmaps are premultiplied ARGB QImages.
struct QVUtilitiesImage {
    // Geometry.

    // `size` with width and height swapped when the angle, normalised to
    // [0, 360), is exactly 90 or 270.
    static QSizeF rotateSize(QSizeF size, double rotateAngle);
    // `rect` turned a quarter about its centre under the same condition.
    static QRectF rotateRect(QRectF rect, double rotateAngle);
    // The angle modulo 360 in [0, 360), except that 270 answers -90.
    static double normalizeAngle(double angle);
    // EXIF orientation 3, 6 and 8 give 180, -90 and 90; every other value 0
    // (platform::ImageOrientation::turnAngle). The mirrored orientations'
    // transform the image readers apply to the pixels themselves.
    static double orientationToAngle(qint32 orientation);
    // Fits an image of `width` x `height` into `rect`, centred and keeping
    // its proportions; without `fitIn` a smaller image is not enlarged.
    // Replaces `rect` with the fitted rectangle and answers the scale; an
    // image without area leaves `rect` and answers 1.0.
    static double fitInRect(QRectF& rect, double width, double height, bool fitIn);
    // The whole-pixel rectangle of `image` turned by `rotateAngle` and
    // fitted into `rect` (replaced).
    static void calcflipDrawCGImageRect(QRectF& rect, const QImage& image, double rotateAngle, bool fitIn);

    // Drawing.

    // Draws `image` into `drawRect`, turned by `rotateAngle` about the
    // rectangle's centre, upright in Qt's y-down coordinates.
    static void flipDrawCGImageInRect(QPainter* painter, const QRectF& drawRect, const QImage& image,
                                      double rotateAngle);

    // The large view's transform: a point p of the image maps to
    // R(angle)(p - imageAnchor) * scale + drawAnchor.
    static QTransform transformWithImageAnchor(QPointF imageAnchor, QPointF drawAnchor, double angle, double scale);
    // The bounding rectangle of an image of `imageSize` under `transform`.
    static QRectF imageFrameWithTransform(const QTransform& transform, QSizeF imageSize);
    // The scale that fits the image turned by `angle` into `drawSize`.
    static double fitInScaleWithAngle(double angle, QSizeF imageSize, QSizeF drawSize, bool fitInSmall);
    // Writes the anchors (half of each size) where given, and the scale of
    // fitInScaleWithAngle().
    static void calcFitInWithAngle(double angle, QPointF* imageAnchor, QPointF* drawAnchor, double* scale,
                                   QSizeF imageSize, QSizeF drawSize, bool fitInSmall);

    // Decode scales for the large view: -1.0 for vector images (draw the
    // drawing itself), else at most 1.0, from the main window's backing
    // scale factor and the largest screen side of the application delegate.
    static double fitInScaleForImageSize(QSizeF imageSize, bool isVector);
    static double imageScaleForZoomScale(double zoomScale, bool isVector);

    // Bitmaps.

    // `image` turned by `angle` (quarter turns exactly, the size swapped for
    // 90 and 270); the same image for 0; null for a null image.
    static QImage rotateImageRef(const QImage& image, double angle);
    // A premultiplied ARGB copy of `image`, converted into `colorSpace` when
    // it is valid (else sRGB).
    static QImage preloadedImageRef(const QImage& image, const QColorSpace& colorSpace = QColorSpace());
    // `image` fitted into a square of edge `size` without enlarging (sides
    // truncated to whole pixels, at least 1), drawn smoothly.
    static QImage scaleCGImageRef(const QImage& image, double size);

    // Encoding: quality 0.5; empty data on failure.
    static QByteArray cgImageRefToJpegData(const QImage& image);
    static QByteArray cgImageRefToPngData(const QImage& image);
    // The first image in `data`, premultiplied ARGB; null when unreadable.
    static QImage dataToCGImageRef(const QByteArray& data);

    // `font` in its italic face, or slanted by the platform when it has none.
    static QFont italicFont(const QFont& font);

    // Writes a JPEG copy of the image file at `path`, turned by `rotate`,
    // with the file's metadata and orientation 1, for sharing; answers its
    // path, or an empty text when the file cannot be read or written. The
    // copy lies in "SharingService/<baseFolderName>" of the private
    // temporary folder (a subfolder "1", "2", ... when the name is taken).
    static QString convertRotateFile(const QString& path, double rotate, const QString& baseFolderName);

    // The per-user temporary folder: "<appName>" under XDG_RUNTIME_DIR when
    // that is a private folder of this user, else under the user's cache
    // folder (XDG_CACHE_HOME, else ~/.cache); mode 0700. Empty when none
    // can be made.
    static QString privateTemporaryFolder();
};
