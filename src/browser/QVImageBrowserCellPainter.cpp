/*
 * Paints one browser cell at a time from back to front: the shadow, the white fill and the photo,
 * or a dashed outline without a thumbnail, then badges, selection and text lines. The rectangle
 * from imageRect() is the base for the shadow, badges and ring. The blur is computed once in the
 * constructor; the shadows made from it and the named images are cached in the painter object, so
 * it pays to keep one for many cells. Texts use the pen the QPainter brings along, which should be
 * black on entry.
 */
#include "browser/QVImageBrowserCellPainter.h"

#include "browser/QVImageBrowserStyle.h"
#include "controls/QVThemes.h"
#include "core/QVDisplayName.h"
#include "core/QVStringExt.h"
#include "core/QVUtilities.h"
#include "model/QVImageFileItem.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// The shadow: blur 5, two points below the photo. Its image is a square of
// the shadow colour blurred at the edges; drawn in nine parts, its middle
// is stretched under the photo and its edges keep their size.
constexpr int kShadowMargin = 12;   // blur reach outside the photo's edge
constexpr int kShadowInner = 8;     // blur reach inside it
constexpr int kShadowCore = 4;      // the uniform middle of the image
constexpr double kShadowOffset = 2; // downward

QImage blurredSquare(const QColor& colour)
{
    // With the constants above the edge is 12 + 8 = 20 and the image 2 * 20 + 4 = 44 pixels wide.
    // The square itself covers pixels 12 to 32, of which 20 to 24 are the stretchable middle.
    const int edge = kShadowMargin + kShadowInner;
    const int size = 2 * edge + kShadowCore;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A separable Gaussian of the square's coverage, sigma 2.5 (blur 5).
    const double sigma = 2.5;
    std::vector<double> coverage(static_cast<size_t>(size), 0.0);
    for (int i = 0; i < size; ++i) {
        // Coverage of [kShadowMargin, size - kShadowMargin) seen through the blur.
        const double x = i + 0.5;
        // The normal distribution's cumulative function. The difference of its values at the two
        // sides of the square is the blurred coverage: about 0.5 right on a side, nearly 1 in the
        // middle and nearly 0 at the image's border.
        auto cdf = [sigma](double t) { return 0.5 * std::erfc(-t / (sigma * std::sqrt(2.0))); };
        coverage[size_t(i)] = cdf(x - kShadowMargin) - cdf(x - (size - kShadowMargin));
    }
    for (int y = 0; y < size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            // Multiplying the row's and the column's coverage gives the two-dimensional blur, so a
            // corner of the square gets about 0.5 * 0.5 = 0.25.
            const double a = coverage[size_t(x)] * coverage[size_t(y)] * colour.alphaF();
            line[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), int(std::lround(a * 255))));
        }
    }
    return image;
}

// A one-point frame inside `rect`.
void frameRect(QPainter& p, const QRectF& rect, const QColor& colour)
{
    // The side strips start one point lower and are two points shorter than the rectangle, so no
    // corner is painted twice; a translucent colour would show darker there.
    p.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), colour);
    p.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), colour);
    p.fillRect(QRectF(rect.left(), rect.top() + 1, 1, rect.height() - 2), colour);
    p.fillRect(QRectF(rect.right() - 1, rect.top() + 1, 1, rect.height() - 2), colour);
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

QVImageBrowserCellPainter::QVImageBrowserCellPainter()
    : m_font([] {
        // The font member is declared before the metrics and so is ready when they are built from
        // it. A QApplication must already exist, as its font is copied here.
        QFont font = QApplication::font();
        font.setPixelSize(11);
        return font;
    }())
    , m_metrics(m_font)
    , m_shadow(blurredSquare(QVThemes::imageBrowserShadowColor(true)))
{
}

QRectF QVImageBrowserCellPainter::imageRect(const QRectF& thumbnailArea, const QImage& thumbnail,
                                            const QVImageFileItem& photo, bool fitIn)
{
    if (thumbnail.isNull())
        return QVImageBrowserLayout::placeholderImageRect(thumbnailArea, photo.displaySize(), fitIn);
    QRectF rect = thumbnailArea;
    // The area goes in and the fitted rectangle comes back in the same variable.
    QVUtilities::calcflipDrawCGImageRect(rect, thumbnail, photo.rotateAngle(), fitIn);
    return rect;
}

QString QVImageBrowserCellPainter::imageSizeText(QSizeF imageSize)
{
    // Negative and NaN values fail the test and become 0, since converting them to an unsigned
    // integer is undefined. A size of 1920.7 by 1080 reads "1920 x 1080".
    auto whole = [](double v) { return v > 0 ? quint64(v) : quint64(0); };
    return QStringLiteral("%1 x %2").arg(whole(imageSize.width())).arg(whole(imageSize.height()));
}

QString QVImageBrowserCellPainter::fileSizeText(quint64 fileSize) { return QVStringExt::stringWithFileSize(fileSize); }

QPixmap QVImageBrowserCellPainter::namedImage(const QString& name, double devicePixelRatio)
{
    // The pixel ratio is part of the key, so a window moved to a screen with another ratio gets
    // its own sharp pixmap.
    const QString key = name + QLatin1Char('@') + QString::number(devicePixelRatio);
    const auto found = m_images.constFind(key);
    if (found != m_images.constEnd())
        return *found;
    QPixmap pixmap;
    // The vector file is preferred; the bitmap is tried only when there is none.
    for (const char* suffix : {".svg", ".png"}) {
        const QString path = QStringLiteral(":/images/") + name + QLatin1String(suffix);
        if (!QFileInfo::exists(path))
            continue;
        // Where the reader cannot tell a size, 16 by 16 is used.
        const QSize size = QImageReader(path).size();
        pixmap = QIcon(path).pixmap(size.isValid() ? size : QSize(16, 16), devicePixelRatio);
        break;
    }
    // A null pixmap is stored too, so a missing image is searched for only once per ratio.
    m_images.insert(key, pixmap);
    return pixmap;
}

void QVImageBrowserCellPainter::drawCell(QPainter& p, const QRectF& cell, const QVImageFileItem& photo,
                                         const QImage& thumbnail, const Metrics& metrics, const QRectF& dirty,
                                         bool focused)
{
    const quint64 style = metrics.style;
    const QRectF area = QVImageBrowserLayout::thumbnailRectWithCellRect(cell, metrics);
    const QRectF rect = imageRect(area, thumbnail, photo, metrics.fitIn());
    const bool shadow = style & QVImageBrowserStyleShadow;
    if (!thumbnail.isNull()) {
        if (shadow)
            drawShadow(p, rect);
        // The white shows through where the photo is transparent and hides the shadow beneath it.
        p.fillRect(rect, Qt::white);
        // `rect` encloses the photo as it appears after turning. The draw call turns by the same
        // angle itself, so it is given the rectangle turned to match.
        const double angle = photo.rotateAngle();
        QVUtilities::flipDrawCGImageInRect(&p, QVUtilities::rotateRect(rect, angle), thumbnail, angle);
    } else {
        drawPlaceholder(p, rect, metrics);
    }
    // Badges come after the photo and the selection after them, so that each lies on top of what
    // went before.
    drawBadges(p, rect, photo, style);

    const QColor selection = QVThemes::imageBrowserSelectColor(focused);
    const bool selected = photo.isSelected();
    if (selected)
        drawSelection(p, rect, metrics, selection);

    const QRectF nameLine = QVImageBrowserLayout::fileNameRectWithCellRect(cell, style);
    if ((style & QVImageBrowserStyleFileName) && nameLine.intersects(dirty)) {
        const QString name = QVDisplayName::of(photo.fileName());
        if (selected) {
            // The pill is the text plus one line height, half of it on each side for the round
            // ends, and never wider than the line. A 60 point name in a line of 100 by 14 gives a
            // pill of 74, starting 13 points in.
            const double h = nameLine.height();
            const double w = std::min(m_metrics.horizontalAdvance(name) + h, nameLine.width());
            p.setRenderHint(QPainter::Antialiasing, true);
            p.fillPath(roundedRect(QRectF(nameLine.x() + (nameLine.width() - w) / 2, nameLine.y(), w, h), h / 2),
                       selection);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(Qt::white);
        }
        // drawText() leaves the pen alone, so the white set for a selected name must go back to
        // black before the size lines and the next cell.
        drawText(p, nameLine, name);
        p.setPen(Qt::black);
    }
    const QRectF sizeLine = QVImageBrowserLayout::imageSizeRectWithCellRect(cell, style);
    if ((style & QVImageBrowserStyleImageSize) && sizeLine.intersects(dirty))
        drawText(p, sizeLine, imageSizeText(photo.imageSize()));
    const QRectF bytesLine = QVImageBrowserLayout::fileSizeRectWithCellRect(cell, style);
    if ((style & QVImageBrowserStyleFileSize) && bytesLine.intersects(dirty))
        drawText(p, bytesLine, fileSizeText(photo.fileSize()));
}

void QVImageBrowserCellPainter::drawShadow(QPainter& p, const QRectF& rect)
{
    const QRectF target = rect.translated(0, kShadowOffset);
    // The corner pieces of the shadow are 20 wide and the shadow image is 24 wider than the photo,
    // so below 16 points they would overlap (15 + 24 = 39 is less than 40). Such small photos get
    // a flat half-transparent rectangle instead.
    if (target.width() < 2 * kShadowInner || target.height() < 2 * kShadowInner) {
        QColor colour = QVThemes::imageBrowserShadowColor(true);
        colour.setAlphaF(0.5f);
        p.fillRect(target.adjusted(-1, -1, 1, 1), colour);
        return;
    }
    // Photos come in few sizes: each size's shadow is made once, from the
    // nine parts of the blurred square, and then only copied.
    const QSize size = target.size().toSize();
    auto found = m_shadows.constFind(size);
    if (found == m_shadows.constEnd()) {
        // Zooming can pass through many sizes, so the cache is emptied as a whole at 64 entries to
        // bound its memory.
        if (m_shadows.size() >= 64)
            m_shadows.clear();
        const double e = kShadowMargin + kShadowInner;
        const double c = kShadowCore;
        // A photo of 100 by 80 gets a shadow image of 124 by 104, cut across at 0, 20, 104 and
        // 124.
        QImage shadow(size + QSize(2 * kShadowMargin, 2 * kShadowMargin), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        QPainter painter(&shadow);
        const double xs[4] = {0, e, shadow.width() - e, double(shadow.width())};
        const double ys[4] = {0, e, shadow.height() - e, double(shadow.height())};
        // The cuts in the blurred square, 0, 20, 24 and 44, serve both directions because it is
        // symmetric. Corners are copied at their own size, edges stretch along one direction and
        // the centre along both.
        const double sx[4] = {0, e, e + c, 2 * e + c};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                painter.drawImage(QRectF(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]), m_shadow,
                                  QRectF(sx[i], sx[j], sx[i + 1] - sx[i], sx[j + 1] - sx[j]));
        // The painter has to let go of the image before it is copied into the cache.
        painter.end();
        found = m_shadows.insert(size, shadow);
    }
    // The image reaches 12 points beyond the photo on each side, hence the step back from the
    // shifted corner.
    p.drawImage(target.topLeft() - QPointF(kShadowMargin, kShadowMargin), *found);
}

void QVImageBrowserCellPainter::drawPlaceholder(QPainter& p, const QRectF& rect, const Metrics& metrics)
{
    const double width = metrics.dashWidth;
    // Moves the outline inward by half its width, so that the stroke stays about within the
    // photo's rectangle. The half is rounded, ties to even: width 2 gives 1 and width 3 gives 2.
    const double inset = std::nearbyint(width / 2);
    const QPainterPath path = roundedRect(rect.adjusted(inset, inset, -inset, -inset), 8);
    QPen pen(Qt::white, width);
    // Qt's default square caps would lengthen each dash by the pen width: at width 2 the 10 on and
    // 5 off would look like 12 and 3. The width must not be 0, as the pattern below divides by it.
    pen.setCapStyle(Qt::FlatCap);
    // Qt counts dashes in pen widths: 10 on, 5 off in points.
    pen.setDashPattern({10 / width, 5 / width});
    pen.setDashOffset(0);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (metrics.style & QVImageBrowserStyleShadow) {
        // The copied pen keeps width and dashes, so each dash has its shadow straight below it. It
        // is stroked first to lie underneath.
        QPen shadow = pen;
        QColor colour = QVThemes::imageBrowserShadowColor(true);
        colour.setAlphaF(0.45f);
        shadow.setColor(colour);
        p.strokePath(path.translated(0, kShadowOffset), shadow);
    }
    p.strokePath(path, pen);
    p.setRenderHint(QPainter::Antialiasing, false);
}

void QVImageBrowserCellPainter::drawBadges(QPainter& p, const QRectF& rect, const QVImageFileItem& photo,
                                           quint64 style)
{
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Where the star goes: the photo's left edge in whole points, unless a flag is drawn and
    // pushes it right. With a photo at x 10 and a flag 16 wide, the star starts at 28. A flag
    // whose image is missing takes no room.
    double x0 = std::trunc(rect.x());
    if ((style & QVImageBrowserStyleFlag) && photo.flagged()) {
        const QPixmap flag = namedImage(QStringLiteral("flag_16_tip"), dpr);
        if (!flag.isNull()) {
            p.drawPixmap(QPointF(rect.x(), rect.y()), flag);
            x0 = std::trunc(x0 + flag.deviceIndependentSize().width() + 2);
        }
    }
    const quint64 stars = photo.star();
    if ((style & QVImageBrowserStyleStar) && stars != 0) {
        // Each star count has one image of its own; a count without an image draws nothing.
        const QPixmap star = namedImage(QStringLiteral("star_16_%1").arg(stars), dpr);
        if (!star.isNull())
            p.drawPixmap(QPointF(x0, rect.y()), star);
    }
}

void QVImageBrowserCellPainter::drawSelection(QPainter& p, const QRectF& rect, const Metrics& metrics,
                                              const QColor& colour)
{
    // The path is the middle of the stroke, so moving it out by half the thickness keeps the ring
    // around the photo. At thickness 4 it moves by 2 and the ring covers 0 to 4 points outside;
    // odd values drop the fraction and overlap the photo by half a point.
    const double k = std::trunc(metrics.selectSize / 2);
    const QRectF ring = rect.adjusted(-k, -k, k, k);
    // The cap keeps the corner radius from exceeding half of a very small ring.
    const double radius = std::min({2.0, ring.width() / 2, ring.height() / 2});
    p.setRenderHint(QPainter::Antialiasing, true);
    p.strokePath(roundedRect(ring, radius), QPen(colour, metrics.selectSize));
    p.setRenderHint(QPainter::Antialiasing, false);
    // Drawn after the ring, this grey line separates the photo from the selection colour.
    frameRect(p, rect.adjusted(-1, -1, 1, 1), QColor(170, 170, 170));
}

void QVImageBrowserCellPainter::drawText(QPainter& p, const QRectF& line, const QString& text)
{
    // The text is cut with the metrics of this same font, so the shortened text fits the line it
    // is drawn in.
    p.setFont(m_font);
    p.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter,
               m_metrics.elidedText(text, Qt::ElideMiddle, line.width()));
}
