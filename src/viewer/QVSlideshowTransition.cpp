/*
 * Draws the picture between two slide snapshots at a progress t from 0 (old slide) to 1 (new
 * slide). The constructor picks the kind and works out once what depends on the stage's size: the
 * mask, mod and ray fields and the distance tables. render() then sets the frame size and hands
 * over to the drawing for the kind; frame() does the same into a new image. The field, ripple and
 * flash kinds compute pixels in row bands into a shared scratch picture. Since the const render()
 * changes that picture and the frame size, renders of one object must not overlap.
 */
#include "viewer/QVSlideshowTransition.h"

#include "viewer/QVSlideshowTransitionImages.h"

#include "platform/OperationQueue.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
// Number of distance steps for the flash. buildRayField() stores a step for each pixel and
// renderFlash() uses it as an index into its tables, so both must work with this count.
constexpr int kFlashSteps = 1024;
// The rolled part of the curling page, as a share of the page's length
// along the curl.
constexpr double kCurlWidth = 0.18;

double clamp01(double t) { return std::clamp(t, 0.0, 1.0); }

// Eases from 0 at `low` to 1 at `high`, level at both ends; the two must differ. From 0 to 1, t =
// 0.25 gives 0.0625 * 2.5 = 0.156, while t = 0.5 gives 0.5.
double smoothStep(double low, double high, double t)
{
    const double x = clamp01((t - low) / (high - low));
    return x * x * (3 - 2 * x);
}

// x * (256 - a) + y * a, over 256, for the four channels at once; a is 0 to
// 256, so 0 gives x and 256 gives y exactly.
inline std::uint32_t lerpPixel(std::uint32_t x, std::uint32_t y, std::uint32_t a)
{
    const std::uint32_t b = 256 - a;
    // Red and blue are worked together, each with 8 free bits above it. The weights add up to 256,
    // so a channel reaches at most 255 * 256 = 65280 and does not carry into its neighbour. Alpha
    // and green are shifted down before the product, which leaves their result already in place.
    const std::uint32_t rb = (((x & 0xff00ffu) * b + (y & 0xff00ffu) * a) >> 8) & 0xff00ffu;
    const std::uint32_t ag = (((x >> 8) & 0xff00ffu) * b + ((y >> 8) & 0xff00ffu) * a) & 0xff00ff00u;
    return rb | ag;
}

// Adds `v` to the three colour channels, saturating.
inline std::uint32_t brighten(std::uint32_t p, int v)
{
    // Only the upper end is held, so `v` must not be negative: a negative sum would spill into the
    // other channels.
    auto channel = [v](std::uint32_t c) { return std::uint32_t(std::min(255, int(c) + v)); };
    return (p & 0xff000000u) | (channel((p >> 16) & 0xff) << 16) | (channel((p >> 8) & 0xff) << 8) | channel(p & 0xff);
}

// Gives a picture whose pixels are one 32-bit word each, as the row loops read them. The two
// accepted formats come back without a conversion.
QImage as32Bit(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
}

QRectF boundsRect(QSizeF bounds) { return QRectF(QPointF(0, 0), bounds); }

// The rows of a picture written by several threads: its bits taken once,
// on the calling thread.
class Rows {
public:
    // QImage::bits() detaches a picture whose data is shared, which must not happen from several
    // threads at once. The picture must stay alive and keep its buffer as long as the Rows is
    // used.
    explicit Rows(QImage& image) : m_bits(image.bits()), m_stride(image.bytesPerLine()) {}
    // The stride is in bytes, so it is added before the cast to pixels.
    std::uint32_t* at(int y) const { return reinterpret_cast<std::uint32_t*>(m_bits + y * m_stride); }

private:
    uchar* m_bits;
    qsizetype m_stride;
};

// Runs `rows(first, last)` over bands of the rows: the first band on the
// calling thread, the others on the transitions' own queue, and returns
// when all are done. Each band writes only its own rows.
void forEachRowBand(int height, const std::function<void(int first, int last)>& rows)
{
    constexpr int kBands = 4;
    // Fewer than 16 rows are done directly, without the queue.
    if (height < 4 * kBands) {
        rows(0, height);
        return;
    }
    // Made at the first call that needs it and kept for later ones. The 3 it is given is the
    // number of bands left beside the caller's own.
    static const std::shared_ptr<platform::OperationQueue> queue = platform::OperationQueue::create(kBands - 1);
    // Rounded up so that no row is left over: 1082 rows give 271 a band, and the last band is cut
    // to rows 813 to 1081.
    const int per = (height + kBands - 1) / kBands;
    std::vector<std::shared_ptr<platform::Operation>> bands;
    for (int first = per; first < height; first += per) {
        const int last = std::min(height, first + per);
        // The task holds `rows` by reference, which is why this function must not return before
        // the waits below.
        bands.push_back(queue->addOperation([&rows, first, last] { rows(first, last); }));
    }
    rows(0, std::min(height, per));
    for (const auto& band : bands)
        band->waitUntilFinished();
}

// The part of `polygon` where p . u >= s (keepAbove) or <= s.
QPolygonF clipHalfPlane(const QPolygonF& polygon, QPointF u, double s, bool keepAbove)
{
    // Walks the polygon's edges once, keeping the corners on the wanted side and adding a point
    // wherever an edge crosses the line. An empty polygon, or one wholly on the other side, gives
    // an empty result.
    QPolygonF out;
    const qsizetype n = polygon.size();
    auto side = [&](QPointF p) {
        const double d = p.x() * u.x() + p.y() * u.y() - s;
        return keepAbove ? d : -d;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = polygon.at(i);
        // The last corner is joined to the first. A polygon made from a rectangle already ends on
        // its first corner; that edge has no length, so it adds no crossing.
        const QPointF b = polygon.at((i + 1) % n);
        const double da = side(a);
        const double db = side(b);
        if (da >= 0)
            out.append(a);
        // The ends lie on different sides, so da - db is not zero. With da = 30 and db = -10 the
        // cut lies 0.75 of the way from a to b.
        if ((da >= 0) != (db >= 0))
            out.append(a + (b - a) * (da / (da - db)));
    }
    return out;
}

// The reflection across the line p . u = s.
QTransform reflection(QPointF u, double s)
{
    // The matrix form of p - 2 * (p . u - s) * u, which needs `u` to have length 1. With u = (1,
    // 0) and s = 100, x = 130 becomes -130 + 200 = 70.
    const double ux = u.x(), uy = u.y();
    return QTransform(1 - 2 * ux * ux, -2 * ux * uy, -2 * ux * uy, 1 - 2 * uy * uy, 2 * s * ux, 2 * s * uy);
}

} // namespace

// Stores the parameters of the kind and builds its tables for a stage of `bounds` at `pixelRatio`.
// The centre is set before a build call in each case, because the builders read it from
// m_parameters.
QVSlideshowTransition::QVSlideshowTransition(qint32 style, double duration, QSizeF bounds, double pixelRatio)
    : m_style(style)
    , m_kind(kindForStyle(style))
    , m_duration(duration)
    , m_bounds(bounds)
    , m_pixelRatio(pixelRatio > 0 ? pixelRatio : 1.0)
{
    const QRectF extent = boundsRect(bounds);
    // The stage in device pixels, at least 1 x 1, so that the fields built from it are not empty.
    const QSize pixels(std::max(1, int(std::lround(bounds.width() * m_pixelRatio))),
                       std::max(1, int(std::lround(bounds.height() * m_pixelRatio))));
    switch (m_kind) {
    case QVTransitionCopyMachine:
        m_parameters.extent = extent;
        break;
    case QVTransitionDisintegrate: {
        const QImage& mask = QVSlideshowTransitionImages::transitionMask();
        const float scale = float(bounds.height() / mask.height());
        const float widthRatio = float(bounds.width() / mask.width());
        m_parameters.maskScale = scale;
        // The stretch across relative to the stretch down; 0 for a stage without height, where the
        // division has no meaning.
        m_parameters.maskAspectRatio = scale > 0 ? widthRatio / scale : 0;
        // Stretched to the stage once here, so a frame whose snapshots have this size can read it
        // pixel by pixel.
        m_maskField = mask.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        break;
    }
    case QVTransitionFlash:
        m_parameters.center = extent.center();
        m_parameters.extent = extent;
        buildRayField(pixels);
        break;
    case QVTransitionMod:
        m_parameters.center = extent.center();
        buildModField(pixels);
        break;
    case QVTransitionPageCurl:
        // Minus 45 degrees with y counted upwards points to the lower-right corner, which is where
        // the page lifts.
        m_parameters.angle = float(-kPi / 4);
        m_parameters.extent = extent;
        break;
    case QVTransitionRipple:
        m_parameters.center = extent.center();
        m_parameters.extent = extent;
        buildRippleField(pixels);
        break;
    default:
        break;
    }
}

// An unknown style number draws as the ripple, so m_kind is always a style that render() has a
// case for.
QVTransitionStyle QVSlideshowTransition::kindForStyle(qint32 style)
{
    return style >= 0 && style < kTransitionStyleCount ? QVTransitionStyle(style) : QVTransitionRipple;
}

// Tells which styles the constructor gives something taken from `bounds`. The list has to follow
// the constructor's switch: a style that starts to use the size there belongs here too.
bool QVSlideshowTransition::dependsOnSize(qint32 style)
{
    switch (style) {
    case QVTransitionCopyMachine:
    case QVTransitionDisintegrate:
    case QVTransitionFlash:
    case QVTransitionMod:
    case QVTransitionPageCurl:
    case QVTransitionRipple:
        return true;
    default:
        return false;
    }
}

QImage QVSlideshowTransition::frame(const QImage& from, const QImage& to, double t) const
{
    QImage out(from.size(), QImage::Format_RGB32);
    out.setDevicePixelRatio(from.devicePixelRatio());
    // A new QImage holds undefined pixels, so it gets a ground before anything is drawn.
    out.fill(Qt::black);
    QPainter painter(&out);
    render(painter, from, to, t);
    // Ends the painting before the image is handed back.
    painter.end();
    return out;
}

void QVSlideshowTransition::render(QPainter& painter, const QImage& from, const QImage& to, double t) const
{
    t = clamp01(t);
    // A frame covers the snapshots' own area: the styles that do not depend
    // on the stage's size are not built again when it changes.
    const double ratio = from.devicePixelRatio() > 0 ? from.devicePixelRatio() : 1.0;
    // In logical units: a snapshot of 3840 pixels at ratio 2 is 1920 wide. The drawing methods
    // called below read this member, so it has to be set before the switch.
    m_frameSize = QSizeF(from.width() / ratio, from.height() / ratio);
    const QRectF target = boundsRect(m_frameSize);
    painter.save();
    // The sliding styles draw pictures partly outside the frame; the clip keeps them off the rest
    // of the painter's surface.
    painter.setClipRect(target, Qt::IntersectClip);
    const double w = m_frameSize.width();
    switch (m_kind) {
    case QVTransitionFade:
    case QVTransitionDissolve:
        painter.drawImage(target, from);
        // The fade is eased and the dissolve even: at t = 0.25 the new slide has an opacity of
        // 0.156 in the one and 0.25 in the other. The restore() at the end resets it.
        painter.setOpacity(m_kind == QVTransitionFade ? smoothStep(0, 1, t) : t);
        painter.drawImage(target, to);
        break;
    case QVTransitionMoveIn:
        painter.drawImage(target, from);
        // The new slide comes in from the left over a resting old one. With w = 1920 and t = 0.25
        // its left edge is at -1440, so 480 units show.
        painter.drawImage(target.translated(-(1 - t) * w, 0), to);
        break;
    case QVTransitionPush:
        // Both slides move by the same amount, so the right edge of the new one stays on the left
        // edge of the old one, at t * w.
        painter.drawImage(target.translated(t * w, 0), from);
        painter.drawImage(target.translated(-(1 - t) * w, 0), to);
        break;
    case QVTransitionReveal:
        // The new slide lies still underneath while the old one moves off to the right.
        painter.drawImage(target, to);
        painter.drawImage(target.translated(t * w, 0), from);
        break;
    case QVTransitionCopyMachine:
        renderBar(painter, from, to, t, true);
        break;
    case QVTransitionSwipe:
        renderBar(painter, from, to, t, false);
        break;
    case QVTransitionDisintegrate:
        renderField(painter, from, to, m_maskField, t);
        break;
    case QVTransitionMod:
        renderField(painter, from, to, m_modField, t);
        break;
    case QVTransitionFlash:
        renderFlash(painter, from, to, t);
        break;
    case QVTransitionPageCurl:
        renderPageCurl(painter, from, to, t);
        break;
    case QVTransitionRipple:
        renderRipple(painter, from, to, t);
        break;
    }
    painter.restore();
}

// One output picture is kept between frames and made again only for another size. It still holds
// the previous frame, or undefined pixels when new, so a caller must write every pixel before
// drawing it.
QImage& QVSlideshowTransition::scratch(QSize size) const
{
    if (m_scratch.size() != size)
        m_scratch = QImage(size, QImage::Format_RGB32);
    return m_scratch;
}

// ---- Bars: the copy machine's light and the swipe ---------------------------------------------------

void QVSlideshowTransition::renderBar(QPainter& painter, const QImage& from, const QImage& to, double t,
                                      bool copyMachine) const
{
    const QRectF target = boundsRect(m_frameSize);
    const double w = m_frameSize.width();
    const double h = m_frameSize.height();
    painter.drawImage(target, from);
    // Image pixels per logical unit, as drawImage() takes its source rectangle in pixels: 3840
    // over 1920 gives 2. The lower limit of 1 avoids a division by zero.
    const double sx = from.width() / std::max(1.0, w);
    if (copyMachine) {
        // A bar of green-white light sweeps from the left; the new slide
        // lies behind it.
        const double bar = kCopyMachineWidth;
        // Chosen so that the light, which reaches from c - bar to c + 0.25 * bar, is just outside
        // at both ends: at t = 0 its right edge is at 0, at t = 1 its left edge is at w.
        const double c = -0.25 * bar + t * (w + 1.25 * bar);
        if (c > 0) {
            // The source is cut in the same proportion as the target, so the new slide is
            // uncovered in place and not squeezed.
            const double right = std::min(c, w);
            painter.drawImage(QRectF(0, 0, right, h), to, QRectF(0, 0, right * sx, to.height()));
        }
        // The position c is at bar / (1.25 * bar) = 0.8 of the gradient, its strongest stop, so
        // the hard edge of the new slide lies under the brightest light.
        QLinearGradient light(c - bar, 0, c + 0.25 * bar, 0);
        light.setColorAt(0.0, QColor(153, 255, 204, 0));
        light.setColorAt(0.7, QColor(153, 255, 204, 140));
        light.setColorAt(0.8, QColor(230, 255, 240, 220));
        light.setColorAt(1.0, QColor(153, 255, 204, 0));
        painter.fillRect(QRectF(c - bar, 0, 1.25 * bar, h), light);
        return;
    }
    // A soft edge with a white sheen: the new slide fades in across it.
    const double band = kSwipeWidth;
    // The middle of the soft band, which is just left of the frame at t = 0 (-band to 0) and just
    // right of it at t = 1 (w to w + band).
    const double c = -band / 2 + t * (w + band);
    // Left of the band the new slide is fully there. The value is negative while the band is still
    // coming in, and then nothing is drawn.
    const double hard = std::min(c - band / 2, w);
    if (hard > 0)
        painter.drawImage(QRectF(0, 0, hard, h), to, QRectF(0, 0, hard * sx, to.height()));
    // The soft edge is made of 20 upright strips of falling opacity, from 0.975 in the first to
    // 0.025 in the last.
    constexpr int kSlices = 20;
    const double slice = band / kSlices;
    for (int i = 0; i < kSlices; ++i) {
        const double x0 = c - band / 2 + i * slice;
        const double x1 = std::min(x0 + slice, w);
        // Strips outside the frame, or left without width by the cut at w, have nothing to draw.
        if (x1 <= 0 || x0 >= w || x1 <= x0)
            continue;
        // A strip that crosses the left border starts at 0 in the target and in the source alike,
        // which keeps the picture in place.
        const double left = std::max(0.0, x0);
        painter.setOpacity(1.0 - (i + 0.5) / kSlices);
        painter.drawImage(QRectF(left, 0, x1 - left, h), to, QRectF(left * sx, 0, (x1 - left) * sx, to.height()));
    }
    // The strips leave their own opacity behind, which would otherwise dim the sheen.
    painter.setOpacity(1.0);
    QLinearGradient sheen(c - band / 2, 0, c + band / 2, 0);
    sheen.setColorAt(0.0, QColor(255, 255, 255, 0));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 128));
    sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.fillRect(QRectF(c - band / 2, 0, band, h), sheen);
}

// ---- Fields: the mask and the mod holes -----------------------------------------------------------

void QVSlideshowTransition::buildModField(QSize pixels)
{
    // Holes that open from the centres of cells turned about the stage's
    // centre, the turn growing outwards; each cell starts at its own time.
    m_modField = QImage(pixels, QImage::Format_Grayscale8);
    // The parameters are in logical units and the field in device pixels, so the centre, the cell
    // of 150 and the twist length of 300 are all multiplied by the ratio.
    const double k = m_pixelRatio;
    const double cx = m_parameters.center.x() * k;
    const double cy = m_parameters.center.y() * k;
    const double cell = 150 * k;
    const double compression = 300 * k;
    for (int y = 0; y < pixels.height(); ++y) {
        uchar* line = m_modField.scanLine(y);
        // The half takes the middle of the pixel.
        const double dy = y + 0.5 - cy;
        for (int x = 0; x < pixels.width(); ++x) {
            const double dx = x + 0.5 - cx;
            // The turn in radians: 2 at the centre and one more for every 300 logical units
            // outwards, which bends the grid of cells into a spiral.
            const double a = 2.0 + std::hypot(dx, dy) / compression;
            const double ca = std::cos(a), sa = std::sin(a);
            const double u = (dx * ca - dy * sa) / cell;
            const double v = (dx * sa + dy * ca) / cell;
            // The place within the cell, from -0.5 to 0.5 with 0 at the cell's centre.
            const double fu = u - std::floor(u) - 0.5;
            const double fv = v - std::floor(v) - 0.5;
            std::uint32_t hash = std::uint32_t(std::int32_t(std::floor(u))) * 73856093u
                                 ^ std::uint32_t(std::int32_t(std::floor(v))) * 19349663u;
            // Mixes the cell's two whole-number coordinates into a start time from 0 to 1. It
            // depends on the cell alone, so all pixels of a hole share it and each build gives the
            // same pattern.
            hash = (hash ^ (hash >> 13)) * 1274126177u;
            const double phase = double((hash >> 8) & 0xffu) / 255.0;
            // A cell's corner is sqrt(0.5) from its centre; times sqrt(2) that makes 1.
            const double d = std::min(1.0, std::hypot(fu, fv) * std::numbers::sqrt2);
            // Low values change first in renderField(). Distance counts for 0.7 and the cell's
            // start for 0.3, so the sum stays within a byte: d = 0.5 with phase 1 gives 0.65 *
            // 255, rounded to 166.
            line[x] = uchar(std::lround((0.7 * d + 0.3 * phase) * 255));
        }
    }
}

void QVSlideshowTransition::renderField(QPainter& painter, const QImage& from, const QImage& to, const QImage& field,
                                        double t) const
{
    // Both slides as 32-bit words, since the loop below reads them by pixel.
    const QImage a = as32Bit(from);
    const QImage b = as32Bit(to);
    // A field built for another size is stretched for this frame alone; the stored one stays as it
    // is.
    const QImage f = field.size() == a.size() ? field
                                              : field.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Slides of different sizes cannot be mixed pixel by pixel, so the old one stays until t
    // reaches 1 and the new one then replaces it.
    if (b.size() != a.size() || f.isNull()) {
        painter.drawImage(boundsRect(m_frameSize), t < 1 ? from : to);
        return;
    }
    // A field value changes over a soft edge of 16 steps as t passes it.
    constexpr double kSoft = 16;
    // Runs from -16 to 271, so that at t = 0 even field value 0 shows the old slide and at t = 1
    // even 255 shows the new one. At t = 0.5 it is 127.5: value 111 is fully changed, 120 has a
    // weight of 120 in 256, and 128 has not begun.
    const double threshold = t * (255 + 2 * kSoft) - kSoft;
    // Only 256 field values exist, so the weights are worked out once a frame and looked up for
    // each pixel.
    std::array<std::uint32_t, 256> alpha{};
    for (int m = 0; m < 256; ++m)
        alpha[m] = std::uint32_t(std::lround(256 * clamp01((threshold - m) / kSoft)));
    QImage& out = scratch(a.size());
    const Rows rows(out);
    forEachRowBand(a.height(), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const auto* pa = reinterpret_cast<const std::uint32_t*>(a.constScanLine(y));
            const auto* pb = reinterpret_cast<const std::uint32_t*>(b.constScanLine(y));
            const uchar* pf = f.constScanLine(y);
            std::uint32_t* po = rows.at(y);
            for (int x = 0; x < a.width(); ++x) {
                const std::uint32_t k = alpha[pf[x]];
                // The two ends copy the pixel as it is and spare the mixing.
                po[x] = k == 0 ? pa[x] : k == 256 ? pb[x] : lerpPixel(pa[x], pb[x], k);
            }
        }
    });
    painter.drawImage(boundsRect(m_frameSize), out);
}

// ---- Ripple -------------------------------------------------------------------------------------------

void QVSlideshowTransition::buildRippleField(QSize pixels)
{
    // Keeps each pixel's distance from the centre, row after row without padding, so pixel (x, y)
    // is at y * width + x. The size is kept beside it because renderRipple() must not use the
    // table with a picture of another size.
    m_distanceSize = pixels;
    m_distance.resize(size_t(pixels.width()) * size_t(pixels.height()));
    const double cx = m_parameters.center.x() * m_pixelRatio;
    const double cy = m_parameters.center.y() * m_pixelRatio;
    float* d = m_distance.data();
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            *d++ = float(std::hypot(x + 0.5 - cx, y + 0.5 - cy));
}

void QVSlideshowTransition::buildRayField(QSize pixels)
{
    // Rays of the flash by direction from the centre: 24 of them, sharp;
    // and each pixel's step of distance from the centre.
    m_rayField = QImage(pixels, QImage::Format_Grayscale8);
    m_flashSteps.resize(size_t(pixels.width()) * size_t(pixels.height()));
    const double cx = m_parameters.center.x() * m_pixelRatio;
    const double cy = m_parameters.center.y() * m_pixelRatio;
    // The whole diagonal is spread over the steps. At 1920 x 1080 a step is 2203.9 / 1023 = 2.15
    // pixels, and the corners, half a diagonal away, get step 511.
    const double perStep = (std::hypot(pixels.width(), pixels.height()) + 1) / (kFlashSteps - 1);
    std::uint16_t* step = m_flashSteps.data();
    for (int y = 0; y < pixels.height(); ++y) {
        uchar* line = m_rayField.scanLine(y);
        for (int x = 0; x < pixels.width(); ++x) {
            *step++ = std::uint16_t(std::min(kFlashSteps - 1, int(std::hypot(x + 0.5 - cx, y + 0.5 - cy) / perStep)));
            const double angle = std::atan2(y + 0.5 - cy, x + 0.5 - cx);
            // |cos(12 * angle)| peaks 24 times round the circle, and the high power makes the
            // peaks narrow: 0.9 falls to 0.08. The second term adds 14 thinner rays at half
            // strength. Where both meet the sum can pass 1, so the next line caps it.
            const double ray = std::pow(std::abs(std::cos(12 * angle)), 24) + 0.5 * std::pow(std::abs(std::cos(7 * angle + 1)), 40);
            line[x] = uchar(std::lround(255 * std::min(1.0, ray)));
        }
    }
}

void QVSlideshowTransition::renderRipple(QPainter& painter, const QImage& from, const QImage& to, double t) const
{
    const QImage a = as32Bit(from);
    const QImage b = as32Bit(to);
    // The distance table fits only pictures of the size it was built for. With another size the
    // old slide stays until t reaches 1.
    if (b.size() != a.size() || a.size() != m_distanceSize) {
        painter.drawImage(boundsRect(m_frameSize), t < 1 ? from : to);
        return;
    }
    // A ring of `width` on each side of the radius r(t) runs out from the
    // centre: the new slide inside, the old outside, the crest bending both
    // and lit by the shading picture.
    const double k = double(a.width()) / std::max(1.0, m_frameSize.width());
    const float width = float(kRippleWidth * k);
    const double cx = m_parameters.center.x() * k;
    const double cy = m_parameters.center.y() * k;
    // Distance to the farthest corner, plus one pixel of margin.
    const double reach = std::hypot(std::max(cx, a.width() - cx), std::max(cy, a.height() - cy)) + 1;
    // At t = 0 the radius is -width, so the outer edge is at 0 and the old slide is untouched. At
    // t = 1 the inner edge is at `reach`, beyond every pixel, so the new slide is whole.
    const float radius = float(-width + t * (reach + 2 * width));
    const float inner = radius - width;
    const float outer = radius + width;
    // Displacement and light across the crest, by position in it.
    constexpr int kSteps = 1024;
    // Depends on the shading picture alone and not on the frame, so it is built at the first
    // ripple and kept.
    static const std::array<int, kSteps> light = [] {
        std::array<int, kSteps> table{};
        const QImage& shine = QVSlideshowTransitionImages::restrictedShine();
        for (int i = 0; i < kSteps; ++i) {
            // Reads along the picture's diagonal, using x for the row as well, so the picture must
            // be at least as high as it is wide.
            const int x = std::min(shine.width() - 1, i * shine.width() / kSteps);
            const double q = 2.0 * i / (kSteps - 1) - 1;
            // The light falls to nothing at both edges of the ring, so it leaves no visible
            // border. An alpha of 200 gives about 90 in the middle.
            table[size_t(i)] = int(std::lround(qAlpha(shine.pixel(x, x)) * 0.45 * (1 - std::abs(q))));
        }
        return table;
    }();
    std::array<float, kSteps> shift{};
    for (int i = 0; i < kSteps; ++i) {
        const double q = 2.0 * i / (kSteps - 1) - 1;
        // Zero at both edges and in the middle of the crest, so the bent part joins the unbent
        // slides without a jump. It is in pixels and scales with k.
        shift[size_t(i)] = float(kRippleScale * k * 0.5 * std::sin(kPi * q) * (1 - std::abs(q)));
    }
    QImage& out = scratch(a.size());
    const int wpx = a.width();
    const int hpx = a.height();
    const float* d = m_distance.data();
    // The span of a row within `reach` of the centre, as whole pixels.
    auto span = [cx, wpx](double reachOfRow, int* first, int* last) {
        *first = std::clamp(int(std::floor(cx - reachOfRow)), 0, wpx);
        *last = std::clamp(int(std::ceil(cx + reachOfRow)), 0, wpx);
    };
    const Rows rows(out);
    forEachRowBand(hpx, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y < lastRow; ++y) {
            const auto* pa = reinterpret_cast<const std::uint32_t*>(a.constScanLine(y));
            const auto* pb = reinterpret_cast<const std::uint32_t*>(b.constScanLine(y));
            std::uint32_t* po = rows.at(y);
            const float* row = d + size_t(y) * size_t(wpx);
            const double dy = y + 0.5 - cy;
            // Outside the ring's outer edge the old slide stays: copy it whole,
            // then work through the part of the row the ring can touch.
            const double outerSquare = double(outer) * outer - dy * dy;
            std::copy(pa, pa + wpx, po);
            // The whole row lies beyond the ring, and there would be no real square root below.
            if (outerSquare <= 0)
                continue;
            int first = 0, last = 0;
            span(std::sqrt(outerSquare), &first, &last);
            for (int x = first; x < last; ++x) {
                const float r = row[x];
                // Inside the ring the new slide is already at rest.
                if (r <= inner) {
                    po[x] = pb[x];
                    continue;
                }
                // The rounded span can include a pixel just outside the ring; it keeps the copied
                // old slide.
                if (r >= outer)
                    continue;
                // From -1 at the inner edge to 1 at the outer one, turned into a table index on
                // the next line.
                const float q = (r - radius) / width;
                const int step = std::clamp(int((q + 1) * 0.5f * (kSteps - 1)), 0, kSteps - 1);
                // Divided by the distance, the shift becomes a factor for the vector from the
                // centre. At 200 pixels out a shift of 10 gives 0.05, which reads 10 pixels
                // farther along the same ray. The lower limit of 1 keeps the factor bounded at the
                // centre.
                const float s = shift[size_t(step)] / std::max(r, 1.0f);
                // Held within the picture, so near the border the edge pixels repeat.
                const int sx = std::clamp(int(x + (x + 0.5 - cx) * s), 0, wpx - 1);
                const int sy = std::clamp(int(y + (y + 0.5 - cy) * s), 0, hpx - 1);
                // The slides meet at the middle of the crest, where the shift is zero.
                const QImage& source = r < radius ? b : a;
                const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(source.constScanLine(sy))[sx];
                po[x] = brighten(p, light[size_t(step)]);
            }
        }
    });
    painter.drawImage(boundsRect(m_frameSize), out);
}

// ---- Page curl ------------------------------------------------------------------------------------------

void QVSlideshowTransition::renderPageCurl(QPainter& painter, const QImage& from, const QImage& to, double t) const
{
    const QRectF target = boundsRect(m_frameSize);
    // The page lifts from the corner the angle points to (y up) and its
    // fold runs over to the opposite corner.
    const QPointF u(std::cos(double(m_parameters.angle)), -std::sin(double(m_parameters.angle)));
    const QPolygonF page(target);
    double low = 0, high = 0;
    // Finds how far the page reaches along `u` by projecting its corners. For 1920 x 1080 at 45
    // degrees that is 0 to about 2121.
    for (qsizetype i = 0; i < page.size(); ++i) {
        const double p = page.at(i).x() * u.x() + page.at(i).y() * u.y();
        low = i == 0 ? p : std::min(low, p);
        high = i == 0 ? p : std::max(high, p);
    }
    // Moves from the far corner back to the near one: with that page, t = 0.25 puts the fold at
    // about 1591.
    const double fold = high - t * (high - low);
    // The part that still lies flat is on the near side of the fold, the lifted part on the far
    // side; together they make the whole page.
    const QPolygonF flat = clipHalfPlane(page, u, fold, false);
    const QPolygonF lifted = clipHalfPlane(page, u, fold, true);
    // The new slide goes down first, and the old one then covers only its flat part.
    painter.drawImage(target, to);
    if (flat.size() >= 3) {
        QPainterPath path;
        path.addPolygon(flat);
        painter.save();
        painter.setClipPath(path, Qt::IntersectClip);
        painter.drawImage(target, from);
        painter.restore();
    }
    // Fewer than three corners enclose no area, so there is no page left to roll.
    if (lifted.size() < 3)
        return;
    // The shadow the lifted page casts on the new slide, gone with the page.
    const QPointF onFold = u * fold;
    constexpr double kShadow = 40;
    QLinearGradient shadow(onFold, onFold + u * kShadow);
    // The strength goes down with t: 110 at the start, 55 half way, 0 at the end.
    shadow.setColorAt(0, QColor(0, 0, 0, int(std::lround(110 * (1 - t)))));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    QPainterPath shadowPath;
    // Ends 40 units past the fold, where the gradient has become transparent.
    shadowPath.addPolygon(clipHalfPlane(lifted, u, fold + kShadow, false));
    painter.fillPath(shadowPath, shadow);
    // The back of the page: the lifted part rolled over the fold, as far as
    // the roll's width, inside the stage.
    const QTransform mirror = reflection(u, fold);
    // Mirrored across the fold, the lifted part lands on top of the flat page.
    QPolygonF back = mirror.map(lifted);
    // Only 0.18 of the page's length along the curl is kept behind the fold, about 382 of 2121.
    // The four cuts that follow hold the shape to the stage's sides, which the mirrored page can
    // overrun.
    back = clipHalfPlane(back, u, fold - kCurlWidth * (high - low), true);
    back = clipHalfPlane(back, QPointF(1, 0), 0, true);
    back = clipHalfPlane(back, QPointF(1, 0), m_frameSize.width(), false);
    back = clipHalfPlane(back, QPointF(0, 1), 0, true);
    back = clipHalfPlane(back, QPointF(0, 1), m_frameSize.height(), false);
    if (back.size() < 3)
        return;
    QPainterPath backPath;
    backPath.addPolygon(back);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Holds the paper colour, the shine and the shading to the shape of the roll.
    painter.setClipPath(backPath, Qt::IntersectClip);
    painter.fillPath(backPath, QColor(226, 226, 222));
    painter.save();
    // The shine turns over with the page, so it goes through the same mirror. The inner restore()
    // drops the mirror but keeps the clip for the shading.
    painter.setTransform(mirror, true);
    painter.drawImage(target, QVSlideshowTransitionImages::restrictedShine());
    painter.restore();
    // Shades the roll from the fold backwards: dark at the fold, a light streak at 0.35 * 60 = 21
    // units, nothing from 60 on.
    QLinearGradient curl(onFold, onFold - u * 60);
    curl.setColorAt(0, QColor(0, 0, 0, 90));
    curl.setColorAt(0.35, QColor(255, 255, 255, 60));
    curl.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillPath(backPath, curl);
    painter.restore();
}

// ---- Flash -----------------------------------------------------------------------------------------------

void QVSlideshowTransition::renderFlash(QPainter& painter, const QImage& from, const QImage& to, double t) const
{
    const QImage a = as32Bit(from);
    const QImage b = as32Bit(to);
    // The ray field and the step table were built for one size, and they are read below by pixel
    // position.
    if (b.size() != a.size() || a.size() != m_rayField.size()) {
        painter.drawImage(boundsRect(m_frameSize), t < 1 ? from : to);
        return;
    }
    // The new slide comes in half way, under a warm flash from the centre
    // that is brightest then: a wash over everything, a glow that grows
    // outwards and its rays.
    const std::uint32_t shown = std::uint32_t(std::lround(256 * smoothStep(0.35, 0.65, t)));
    // 0 at both ends and 1 half way; at t = 0.25 it is 0.5.
    const double glow = std::pow(std::sin(kPi * t), 2);
    const double diagonal = std::hypot(a.width(), a.height());
    // The glow reaches 0.15 of the diagonal at the start and all of it at the end, and so is never
    // zero as a divisor.
    const double radius = diagonal * (0.15 + 0.85 * t);
    constexpr int kSteps = kFlashSteps;
    // Must stay the same formula as in buildRayField(), as the stored steps are counted in this
    // length.
    const double perStep = (diagonal + 1) / (kSteps - 1);
    // Wash and rays depend only on the distance, so they are worked out per step and not per
    // pixel.
    std::array<std::uint32_t, kSteps> wash{};
    std::array<std::uint32_t, kSteps> rays{};
    for (int i = 0; i < kSteps; ++i) {
        const double x = i * perStep / radius;
        // Two straight pieces that meet at 0.45: from 1 at the centre down to x = 0.6, then on to
        // 0 at the glow's radius.
        const double profile = x < 0.6 ? 1 - x / 0.6 * 0.55 : std::max(0.0, 0.45 * (1 - (x - 0.6) / 0.4));
        // Even where the profile is 0 the wash has 0.55 of the glow, so at the peak the whole
        // picture gets at least 141 of 256.
        wash[size_t(i)] = std::uint32_t(std::lround(256 * std::min(1.0, glow * (0.55 + 0.45 * profile))));
        rays[size_t(i)] = std::uint32_t(std::lround(256 * glow * 0.35 * std::max(0.0, 1 - x)));
    }
    const std::uint32_t flash = 0xfffff0e1u;
    QImage& out = scratch(a.size());
    // Below this the wash and the rays round to 0, so mixing the two slides alone gives the same
    // pixels with less work.
    const bool anyGlow = glow * 256 >= 0.5;
    const Rows rows(out);
    forEachRowBand(a.height(), [&](int firstRow, int lastRow) {
        for (int y = firstRow; y < lastRow; ++y) {
            const auto* pa = reinterpret_cast<const std::uint32_t*>(a.constScanLine(y));
            const auto* pb = reinterpret_cast<const std::uint32_t*>(b.constScanLine(y));
            std::uint32_t* po = rows.at(y);
            if (!anyGlow) {
                for (int x = 0; x < a.width(); ++x)
                    po[x] = lerpPixel(pa[x], pb[x], shown);
                continue;
            }
            const uchar* ray = m_rayField.constScanLine(y);
            // The steps are packed without padding, so the row is found by the width; the ray
            // picture's rows may be padded and go through constScanLine().
            const std::uint16_t* step = m_flashSteps.data() + size_t(y) * size_t(a.width());
            for (int x = 0; x < a.width(); ++x) {
                const std::uint32_t i = step[x];
                // The ray's byte scales the ray strength for this distance. The sum is capped at
                // 256, the highest weight lerpPixel() takes.
                const std::uint32_t light = std::min<std::uint32_t>(256, wash[i] + ((rays[i] * ray[x]) >> 8));
                // The slides are mixed first and the flash laid over the result, so at full light
                // the change between them is hidden.
                po[x] = lerpPixel(lerpPixel(pa[x], pb[x], shown), flash, light);
            }
        }
    });
    painter.drawImage(boundsRect(m_frameSize), out);
}
