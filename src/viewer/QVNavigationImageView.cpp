/*
 * Shows the focus pane's photo in small, darkened except for the part visible in the pane, and
 * lets the user drag that bright frame to move the large picture. geometry() maps the image and
 * the pane's visible corners into this widget, and both painting and the hit test of a press rely
 * on it. A press records the pointer and the pane's draw anchor, moves compute new anchors from
 * that record, and the release ends the drag. In compare mode the visible panes move together.
 */
#include "viewer/QVNavigationImageView.h"

#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVNavigationBackgroundView.h"
#include "viewer/QVViewerEnvironment.h"

#include "core/QVImages.h"
#include "core/QVUtilities.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

QVNavigationImageView::QVNavigationImageView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
}

QVImageView* QVNavigationImageView::largeImageView() const
{
    // The container is expected exactly two levels up, with the panel between; any other nesting
    // gives null, which callers treat as nothing to show or drag.
    const QWidget* panel = parentWidget();
    const auto* container = panel ? qobject_cast<const QVImageContainerView*>(panel->parentWidget()) : nullptr;
    return container ? container->focusImageView() : nullptr;
}

QVImageViewController* QVNavigationImageView::controller() const
{
    const QWidget* panel = parentWidget();
    const auto* container = panel ? qobject_cast<const QVImageContainerView*>(panel->parentWidget()) : nullptr;
    return container ? container->controller() : nullptr;
}

bool QVNavigationImageView::isCompareMode() const
{
    const QVImageViewController* c = controller();
    return c && c->isCompareMode();
}

QList<QVImageView*> QVNavigationImageView::dragPanes() const
{
    // Comparing moves the visible panes together, otherwise the focus pane moves alone; without a
    // pane the list is empty and the callers' loops do nothing.
    const QVImageViewController* c = controller();
    if (c && c->isCompareMode())
        return c->imageContainerView()->visibleImageView();
    QVImageView* pane = largeImageView();
    return pane ? QList<QVImageView*>{pane} : QList<QVImageView*>{};
}

// The pane's angle turns clockwise on screen, the core's helpers count
// counter-clockwise, as the pane's own layout does.
QTransform QVNavigationImageView::drawTransformWithImageSize(QSizeF imageSize, double angle, double* scale) const
{
    QPointF imageAnchor;
    QPointF drawAnchor;
    double fitted = 1.0;
    QVUtilities::calcFitInWithAngle(-angle, &imageAnchor, &drawAnchor, &fitted, imageSize, QSizeF(size()), false);
    if (scale)
        *scale = fitted;
    return QVUtilities::transformWithImageAnchor(imageAnchor, drawAnchor, -angle, fitted);
}

bool QVNavigationImageView::geometry(Geometry* g) const
{
    QVImageView* pane = largeImageView();
    // On false the caller's Geometry is not filled and must not be used. True also guarantees a
    // focus pane with a photo, which paintEvent() and mousePressEvent() rely on.
    if (!pane || !pane->imageFileItem())
        return false;
    const QSizeF size = pane->imageSize();
    g->transform = drawTransformWithImageSize(size, pane->angle(), &g->scale);
    const QTransform& t = g->transform;
    g->outline = QPainterPath();
    g->outline.moveTo(t.map(QPointF(0, 0)));
    g->outline.lineTo(t.map(QPointF(0, size.height())));
    g->outline.lineTo(t.map(QPointF(size.width(), size.height())));
    g->outline.lineTo(t.map(QPointF(size.width(), 0)));
    g->outline.closeSubpath();
    const QRectF box = g->outline.boundingRect();
    const QRectF bounds(rect());
    // The frame is kept inside the picture and 1 unit inside the widget, so that its white line is
    // not cut off at the edge: in a widget 184 wide, x stays between 1 and 183.
    const double left = std::max(1.0, box.left());
    const double right = std::min(box.right(), bounds.x() + bounds.width() - 1);
    const double top = std::max(1.0, box.top());
    const double bottom = std::min(box.bottom(), bounds.y() + bounds.height() - 1);
    g->clampBox = QRectF(QPointF(left, top), QPointF(right, bottom));
    g->frame = QPainterPath();
    bool first = true;
    for (const QPointF& corner : pane->visibleRectInImage()) {
        const QPointF p = t.map(corner);
        // std::clamp() needs a lower bound not above the upper one; the inner max() ensures this
        // when the widget or picture is so small that right falls below left.
        const QPointF clamped(std::clamp(p.x(), left, std::max(left, right)), std::clamp(p.y(), top, std::max(top, bottom)));
        if (first)
            g->frame.moveTo(clamped);
        else
            g->frame.lineTo(clamped);
        first = false;
    }
    g->frame.closeSubpath();
    return true;
}

QRectF QVNavigationImageView::hitRect(const QRectF& frameBounds)
{
    // When zoomed in far the frame gets too small to grab, so a side below the minimum is widened
    // by half the shortfall at both ends, which keeps the centre in place.
    QRectF hit = frameBounds;
    if (hit.width() < kMinimumHitSide) {
        const double grow = (kMinimumHitSide - hit.width()) / 2;
        hit.adjust(-grow, 0, grow, 0);
    }
    if (hit.height() < kMinimumHitSide) {
        const double grow = (kMinimumHitSide - hit.height()) / 2;
        hit.adjust(0, -grow, 0, grow);
    }
    return hit;
}

void QVNavigationImageView::paintEvent(QPaintEvent*)
{
    if (!isVisible())
        return;
    Geometry g;
    if (!geometry(&g))
        return;
    QVImageView* pane = largeImageView();
    const QVImageFileItem::Ptr photo = pane->imageFileItem();
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    const bool vector = photo->isVector();
    // The stored thumbnail is tried first; without one, the photo is asked for an image suited to
    // the navigator's scale. If that fails too, nothing is painted.
    QImage picture = photo->thumbnailImageWithDatabase(environment.mainThumbDb, nullptr);
    if (picture.isNull())
        if (const auto images = photo->appropriateImageForScale(QVUtilities::imageScaleForZoomScale(g.scale, vector)))
            picture = images->firstImage();
    if (picture.isNull())
        return;

    const QSizeF size = pane->imageSize();
    const QSizeF own = pane->selfImageSize();
    // When comparing, the pane's image size can differ from the photo's own size; the picture then
    // may not fill the outline, and the pattern brush is laid beneath it.
    const bool inCommonFrame = isCompareMode() && size != own;
    const QRectF source = QVImageView::pictureSource(picture, own, size, inCommonFrame);
    const QRectF target(QPointF(0, 0), size);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    auto drawPicture = [&] {
        painter.save();
        // Combined with the painter's current transform, so target can be given in image units.
        painter.setTransform(g.transform, true);
        if (vector)
            painter.fillRect(target, Qt::white);
        QVImageView::drawImageClipped(painter, target, picture, source);
        painter.restore();
    };
    if (inCommonFrame)
        painter.fillPath(g.outline, QVImageView::patternBrush());
    drawPicture();
    // Darkens the whole outline; the second pass below paints the same picture again, clipped to
    // the frame, so that just the visible part looks bright.
    painter.fillPath(g.outline, QColor::fromRgbF(0, 0, 0, 0.5));
    painter.save();
    painter.setClipPath(g.frame);
    // The pattern has to be repeated as well, or the darkened one would show through beside the
    // picture inside the frame.
    if (inCommonFrame)
        painter.fillPath(g.outline, QVImageView::patternBrush());
    drawPicture();
    // Lifts the clip before the frame is stroked; half of the line's width lies outside the clip
    // path and would be lost.
    painter.restore();
    painter.setPen(QPen(Qt::white, 1));
    painter.drawPath(g.frame);
}

void QVNavigationImageView::mousePressEvent(QMouseEvent* event)
{
    // Cleared first, so a press with another button or beside the frame leaves no earlier drag
    // running.
    m_isDrag = false;
    Geometry g;
    if (event->button() != Qt::LeftButton || !geometry(&g))
        return;
    const QPointF point = event->position();
    if (!hitRect(g.frame.boundingRect()).contains(point))
        return;
    // Has to come before the draw anchor is read, because the moves start from the anchor as it
    // stands after this call.
    for (QVImageView* pane : dragPanes())
        pane->centerAnchor();
    m_downDrawAnchor = largeImageView()->drawAnchor();
    m_downPt = point;
    m_isDrag = true;
}

void QVNavigationImageView::mouseMoveEvent(QMouseEvent* event)
{
    QVImageView* focus = largeImageView();
    if (!m_isDrag || !focus)
        return;
    focus->setInterpolationNone(true);
    double s = 1.0;
    QVUtilities::calcFitInWithAngle(-focus->angle(), nullptr, nullptr, &s, focus->imageSize(), QSizeF(size()), false);
    const QPointF p = event->position();
    const double k = focus->scale();
    // Dividing by the navigator's scale s turns pointer travel into image units, and multiplying
    // by the pane's scale k turns these into pane units. With s = 0.05 and k = 0.5, 10 units to
    // the right lower the anchor's x by 100: the picture moves against the frame. Measuring from
    // the press, not from the last move, keeps errors from adding up.
    const QPointF anchor(m_downDrawAnchor.x() - k * (p.x() - m_downPt.x()) / s,
                         m_downDrawAnchor.y() - k * (p.y() - m_downPt.y()) / s);
    for (QVImageView* pane : dragPanes())
        pane->tryMoveDrawAnchorToPoint(anchor);
}

void QVNavigationImageView::mouseReleaseEvent(QMouseEvent*)
{
    // Moves switch interpolation off on the focus pane alone; clearing it on all dragged panes
    // also covers one that lost the focus during a comparison.
    for (QVImageView* pane : dragPanes())
        pane->setInterpolationNone(false);
    m_isDrag = false;
}
