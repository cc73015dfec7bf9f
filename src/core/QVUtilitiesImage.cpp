/*
 * Works out how pictures are fitted, turned and scaled, converts them between images and encoded
 * data, and writes turned JPEG copies into a private folder. Most sizes go through fitInRect,
 * which shrinks or enlarges a rectangle to a picture's proportions and returns the scale. Positive
 * angles turn counterclockwise throughout, so they are negated wherever they reach Qt. The views'
 * geometry comes as two anchors and a scale from calcFitInWithAngle, which
 * transformWithImageAnchor turns into a transform. For an exported copy, convertRotateFile
 * decodes, turns, picks a free name under privateTemporaryFolder and encodes.
 */
#include "core/QVUtilitiesImage.h"

#include "core/QVAppDelegate.h"
#include "core/QVUtilitiesAccess.h"
#include "core/QVUtilitiesText.h"
#include "platform/ImageOrientation.h"
#include "platform/ImageSource.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The remainder of the angle by 360, in [0, 360).
double positiveRemainder(double angle)
{
    // fmod keeps the sign of the angle, so -90 stays -90 and is lifted to 270.
    const double r = std::fmod(angle, 360.0);
    return r < 0 ? r + 360.0 : r;
}

bool isQuarterTurn(double angle)
{
    // The comparison is exact: -90 and 450 are quarter turns, 90.5 is not and leaves sizes and
    // rectangles as they are.
    const double r = positiveRemainder(angle);
    return r == 90.0 || r == 270.0;
}

// The backing scale factor and the largest screen side, from the delegate
// or, before it has them, from the primary screen.
struct ScreenFactors {
    double backingScaleFactor = 1.0;
    double maxScreenSize = 0;
};

ScreenFactors screenFactors()
{
    ScreenFactors factors;
    if (const QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate()) {
        factors.backingScaleFactor = delegate->backingScaleFactor();
        factors.maxScreenSize = delegate->maxScreenSize();
    }
    // Also reached when the delegate exists but has no screen size yet; its scale factor is then
    // kept. Without a screen a side of 1920 is assumed, so the size is not left at zero.
    if (factors.maxScreenSize <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize size = screen ? screen->size() : QSize(1920, 1080);
        factors.maxScreenSize = std::max(size.width(), size.height());
    }
    return factors;
}

QByteArray encoded(const QImage& image, const char* format, int quality)
{
    if (image.isNull())
        return {};
    QByteArray data;
    // The buffer writes straight into the byte array, which is declared first so that it outlives
    // the buffer. A failed write discards whatever was already stored.
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image) ? data : QByteArray();
}

} // namespace

QSizeF QVUtilitiesImage::rotateSize(QSizeF size, double rotateAngle)
{
    return isQuarterTurn(rotateAngle) ? size.transposed() : size;
}

QRectF QVUtilitiesImage::rotateRect(QRectF rect, double rotateAngle)
{
    if (!isQuarterTurn(rotateAngle))
        return rect;
    const double w = rect.width();
    const double h = rect.height();
    // The sides are swapped about the same centre: (0, 0, 100, 40) becomes (30, -30, 40, 100), and
    // both have their centre at (50, 20).
    return QRectF(rect.x() + w / 2 - h / 2, rect.y() + h / 2 - w / 2, h, w);
}

double QVUtilitiesImage::normalizeAngle(double angle)
{
    const double r = positiveRemainder(angle);
    // The result lies in [0, 360) except that three quarters of a turn is given as -90; 180 and
    // -180 both give 180.
    return r == 270.0 ? -90.0 : r;
}

double QVUtilitiesImage::orientationToAngle(qint32 orientation)
{
    return platform::ImageOrientation::turnAngle(orientation);
}

double QVUtilitiesImage::fitInRect(QRectF& rect, double width, double height, bool fitIn)
{
    // A picture without an area leaves the rectangle untouched, and the divisions below never meet
    // a zero.
    if (width <= 0 || height <= 0)
        return 1.0;
    double x = rect.x();
    double y = rect.y();
    double w = rect.width();
    double h = rect.height();
    // The binding side is worked as the width; a relatively wider rectangle
    // binds the height, so its axes are swapped for the work and back.
    const bool heightBinds = w * height > h * width;
    // Take a 50 by 100 picture in (0, 0, 200, 100): 200 * 100 is more than 100 * 50, so the height
    // binds. Swapped, the work is 100 by 50 in 100 by 200, which gives a fitted side of 50 and an
    // offset of 75. Swapped back, the rectangle is (75, 0, 50, 100) and the scale 1.
    if (heightBinds) {
        std::swap(x, y);
        std::swap(w, h);
        std::swap(width, height);
    }
    // Unless fitIn is set, a picture is never enlarged: one 40 wide in a width of 100 keeps its
    // 40, moves in by 30 and gets the scale 1.
    if (!fitIn && w > width) {
        x += (w - width) / 2;
        w = width;
    }
    const double fittedHeight = height * w / width;
    y += (h - fittedHeight) / 2;
    h = fittedHeight;
    // This has to come before the swap back, while w and width still describe the same axis.
    const double scale = w / width;
    if (heightBinds) {
        std::swap(x, y);
        std::swap(w, h);
    }
    rect = QRectF(x, y, w, h);
    return scale;
}

void QVUtilitiesImage::calcflipDrawCGImageRect(QRectF& rect, const QImage& image, double rotateAngle, bool fitIn)
{
    const QSizeF size = rotateSize(QSizeF(image.size()), rotateAngle);
    fitInRect(rect, size.width(), size.height(), fitIn);
    // The edges are rounded outwards to whole units, so the rectangle can only grow: a left of
    // 10.3 and a right of 20.2 become 10 and 21.
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    rect = QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

void QVUtilitiesImage::flipDrawCGImageInRect(QPainter* painter, const QRectF& drawRect, const QImage& image,
                                             double rotateAngle)
{
    if (!painter || image.isNull())
        return;
    painter->save();
    const double r = std::fmod(rotateAngle, 360.0);
    if (r != 0) {
        const QPointF centre = drawRect.center();
        // The painter turns about its origin, so the centre is moved there and back. The image is
        // stretched over drawRect before the turn; after a quarter turn it therefore covers what
        // rotateRect gives for that rectangle.
        painter->translate(centre);
        painter->rotate(-r);
        painter->translate(-centre);
    }
    painter->drawImage(drawRect, image);
    painter->restore();
}

QTransform QVUtilitiesImage::transformWithImageAnchor(QPointF imageAnchor, QPointF drawAnchor, double angle,
                                                      double scale)
{
    // The steps reach a point in the reverse of the order written: it is taken relative to the
    // image anchor, turned, scaled, then moved to the draw anchor. The image anchor thus always
    // lands on the draw anchor, whatever the angle and scale.
    QTransform transform;
    transform.translate(drawAnchor.x(), drawAnchor.y());
    transform.scale(scale, scale);
    transform.rotate(-angle);
    transform.translate(-imageAnchor.x(), -imageAnchor.y());
    return transform;
}

QRectF QVUtilitiesImage::imageFrameWithTransform(const QTransform& transform, QSizeF imageSize)
{
    // A turned picture's corners can change places, so the box is taken from the extremes of all
    // four. A 100 by 50 picture turned by 90 about its origin gives (0, -100, 50, 100).
    const QPointF corners[] = {transform.map(QPointF(0, 0)), transform.map(QPointF(imageSize.width(), 0)),
                               transform.map(QPointF(imageSize.width(), imageSize.height())),
                               transform.map(QPointF(0, imageSize.height()))};
    double minX = corners[0].x();
    double maxX = minX;
    double minY = corners[0].y();
    double maxY = minY;
    for (const QPointF& corner : corners) {
        minX = std::min(minX, corner.x());
        maxX = std::max(maxX, corner.x());
        minY = std::min(minY, corner.y());
        maxY = std::max(maxY, corner.y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

double QVUtilitiesImage::fitInScaleWithAngle(double angle, QSizeF imageSize, QSizeF drawSize, bool fitInSmall)
{
    // Only the size of the turned box matters for the fit, so both anchors can be zero. A 100 by
    // 50 picture turned by 90 is fitted as 50 by 100.
    const QRectF box = imageFrameWithTransform(transformWithImageAnchor({0, 0}, {0, 0}, angle, 1.0), imageSize);
    QRectF rect(0, 0, drawSize.width(), drawSize.height());
    return fitInRect(rect, box.width(), box.height(), fitInSmall);
}

void QVUtilitiesImage::calcFitInWithAngle(double angle, QPointF* imageAnchor, QPointF* drawAnchor, double* scale,
                                          QSizeF imageSize, QSizeF drawSize, bool fitInSmall)
{
    // Each output may be null and is then skipped. Passed to transformWithImageAnchor with the
    // same angle, the three values centre the turned picture in the draw area.
    if (imageAnchor)
        *imageAnchor = QPointF(imageSize.width() / 2, imageSize.height() / 2);
    if (drawAnchor)
        *drawAnchor = QPointF(drawSize.width() / 2, drawSize.height() / 2);
    if (scale)
        *scale = fitInScaleWithAngle(angle, imageSize, drawSize, fitInSmall);
}

double QVUtilitiesImage::fitInScaleForImageSize(QSizeF imageSize, bool isVector)
{
    // A vector image gets -1 in place of a scale, here and in imageScaleForZoomScale.
    if (isVector)
        return -1.0;
    const ScreenFactors factors = screenFactors();
    QRectF screen(0, 0, factors.maxScreenSize, factors.maxScreenSize);
    // The fit is in screen units and the factor turns it into pixels. With a side of 1920 and a
    // factor of 2, a 6000 by 3000 image gives 0.32 * 2 = 0.64, while an 800 by 600 one gives 2 and
    // is held at 1, its full resolution.
    return std::min(1.0, fitInRect(screen, imageSize.width(), imageSize.height(), false) * factors.backingScaleFactor);
}

double QVUtilitiesImage::imageScaleForZoomScale(double zoomScale, bool isVector)
{
    return isVector ? -1.0 : std::min(1.0, zoomScale * screenFactors().backingScaleFactor);
}

QImage QVUtilitiesImage::rotateImageRef(const QImage& image, double angle)
{
    if (image.isNull())
        return {};
    const double r = positiveRemainder(angle);
    // Without a turn the image comes back in its own pixel format; the other branches give
    // premultiplied ARGB.
    if (r == 0)
        return image;
    // Quarter turns take this path because the result has to swap its sides, which the fixed
    // canvas below cannot do.
    if (r == 90 || r == 180 || r == 270)
        return image.transformed(QTransform().rotate(-r)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Other angles turn the picture inside a canvas of its own size.
    QImage rotated(image.size(), QImage::Format_ARGB32_Premultiplied);
    // A new image has no colour space and undefined pixels. The space is copied over, and the fill
    // makes the corners that the turned picture leaves bare transparent.
    rotated.setColorSpace(image.colorSpace());
    rotated.fill(Qt::transparent);
    QPainter painter(&rotated);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    flipDrawCGImageInRect(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())), image, r);
    return rotated;
}

QImage QVUtilitiesImage::preloadedImageRef(const QImage& image, const QColorSpace& colorSpace)
{
    if (image.isNull())
        return {};
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QColorSpace target = colorSpace.isValid() ? colorSpace : QColorSpace(QColorSpace::SRgb);
    // Converting changes the pixel values, while setting the space only labels them. An image
    // without a valid space is thus taken to be in the target space already.
    if (copy.colorSpace().isValid() && copy.colorSpace() != target)
        copy.convertToColorSpace(target);
    else
        copy.setColorSpace(target);
    // When the format already matched, the copy may still share its pixels with the source;
    // detaching gives it memory of its own.
    copy.detach();
    return copy;
}

QImage QVUtilitiesImage::scaleCGImageRef(const QImage& image, double size)
{
    if (image.isNull())
        return {};
    QRectF square(0, 0, size, size);
    fitInRect(square, image.width(), image.height(), false);
    // Conversion to int cuts the fraction off, and a very narrow picture would lose a side: 4000
    // by 3 fitted into 100 has a height of 0.075, which is raised to 1 because scaling to 0 gives
    // a null image.
    const int width = std::max(1, int(square.width()));
    const int height = std::max(1, int(square.height()));
    if (QSize(width, height) == image.size())
        return preloadedImageRef(image);
    return preloadedImageRef(image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QByteArray QVUtilitiesImage::cgImageRefToJpegData(const QImage& image)
{
    return encoded(image, "jpeg", 50);
}

QByteArray QVUtilitiesImage::cgImageRefToPngData(const QImage& image)
{
    // PNG loses nothing, so the quality affects only how hard the data is compressed.
    return encoded(image, "png", 50);
}

QImage QVUtilitiesImage::dataToCGImageRef(const QByteArray& data)
{
    const QImage image = QImage::fromData(data);
    return image.isNull() ? QImage() : preloadedImageRef(image, image.colorSpace());
}

QFont QVUtilitiesImage::italicFont(const QFont& font)
{
    QFont italic = font;
    italic.setStyle(QFont::StyleItalic);
    // QFontInfo describes the font that was really matched, not the one asked for, so it shows
    // whether an italic face exists.
    if (QFontInfo(italic).style() == QFont::StyleItalic)
        return italic;
    // Without an italic face the font system slants the upright one.
    italic.setStyle(QFont::StyleOblique);
    return italic;
}

QString QVUtilitiesImage::privateTemporaryFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat info {};
        // The runtime folder is used only when it is a real directory, belongs to the user and is
        // closed to group and others. If a test fails, or the subfolder cannot be made private,
        // the cache folder is tried instead.
        if (::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
            && (info.st_mode & 0077) == 0) {
            const QString folder = QFile::decodeName(runtime) + QLatin1Char('/') + QVUtilitiesText::appName();
            if (QVUtilitiesAccess::makePrivateFolder(folder))
                return folder;
        }
    }
    // Else in the user's cache folder, which outlives the session, so that
    // what a run left there is found again by the next one.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // makePrivateFolder makes a single level, so the cache folder has to exist before it is
    // called.
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return {};
    const QString folder = cache + QLatin1Char('/') + QVUtilitiesText::appName();
    return QVUtilitiesAccess::makePrivateFolder(folder) ? folder : QString();
}

QString QVUtilitiesImage::convertRotateFile(const QString& path, double rotate, const QString& baseFolderName)
{
    // The folder name is one path component of the caller's choosing.
    if (baseFolderName.contains(QLatin1Char('/')) || baseFolderName == QLatin1String(".")
        || baseFolderName == QLatin1String(".."))
        return {};
    if (platform::ImageSource::typeIdentifier(path).isEmpty())
        return {};
    QImage image = platform::ImageSource::image(path, 0, 0);
    if (image.isNull())
        return {};
    if (rotate != 0)
        image = rotateImageRef(image, rotate);

    const QString root = privateTemporaryFolder();
    if (root.isEmpty())
        return {};
    const QString folder = root + QStringLiteral("/SharingService/") + baseFolderName;
    if (!QDir().mkpath(folder))
        return {};
    // Only the last extension is replaced: "a.b.png" becomes "a.b.jpg".
    const QString fileName = QFileInfo(path).completeBaseName() + QStringLiteral(".jpg");
    QString target = folder + QLatin1Char('/') + fileName;
    // Sources such as IMG.png and IMG.tif share one target name. The name is kept and a numbered
    // subfolder is used instead, so the second goes to "1/IMG.jpg" and the third to "2/IMG.jpg".
    // Nothing is removed here, so converting the same file again also takes the next number, up to
    // the limit.
    for (int n = 1; QFileInfo::exists(target); ++n) {
        if (n > 100000)
            return {};
        const QString subfolder = folder + QLatin1Char('/') + QString::number(n);
        if (!QDir().mkpath(subfolder))
            return {};
        target = subfolder + QLatin1Char('/') + fileName;
    }
    return platform::ImageSource::writeJpeg(image, 80, path, target) ? target : QString();
}
