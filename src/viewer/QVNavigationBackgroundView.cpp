/*
 * Paints a translucent panel and arranges the navigator image and the zoom label in it.
 * Construction and each resize go through layoutSubviews(), which derives both child rectangles
 * from the current size. When the pointer leaves, the panel reaches its parent container to have
 * the visible panes set their cursors again.
 */
#include "viewer/QVNavigationBackgroundView.h"

#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVNavigationImageView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

QVNavigationBackgroundView::QVNavigationBackgroundView(QWidget* parent)
    : QWidget(parent)
    , m_imageView(new QVNavigationImageView(this))
    , m_zoomLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("NavigationView"));
    setCursor(Qt::ArrowCursor);
    m_zoomLabel->setProperty("tag", 100);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    QFont font = m_zoomLabel->font();
    font.setPixelSize(11);
    m_zoomLabel->setFont(font);
    QPalette palette = m_zoomLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(40, 40, 40));
    m_zoomLabel->setPalette(palette);
    resize(kSize);
    // Called directly because Qt holds back the resize event of a widget that is not shown yet.
    layoutSubviews();
}

QVImageContainerView* QVNavigationBackgroundView::containerView() const
{
    // Looks at the direct parent alone; a missing parent or one of another class gives null.
    return qobject_cast<QVImageContainerView*>(parentWidget());
}

void QVNavigationBackgroundView::setNeedsDisplay(bool flag)
{
    // False does nothing; it does not cancel a redraw already requested.
    if (!flag)
        return;
    update();
    m_imageView->update();
}

QPainterPath QVNavigationBackgroundView::outlinePath(const QRectF& bounds)
{
    const double x = bounds.x();
    const double y = bounds.y();
    const double w = bounds.width();
    const double h = bounds.height();
    const double r = kCornerRadius;
    QPainterPath path;
    path.moveTo(x, y + h);
    path.lineTo(x, y + r);
    // Both control points lie on the corner itself, which bends the curve closer to it than a
    // circular arc would.
    path.cubicTo(QPointF(x, y), QPointF(x, y), QPointF(x + r, y));
    path.lineTo(x + w - r, y);
    path.cubicTo(QPointF(x + w, y), QPointF(x + w, y), QPointF(x + w, y + r));
    path.lineTo(x + w, y + h);
    path.closeSubpath();
    return path;
}

void QVNavigationBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outlinePath(QRectF(rect())), QColor::fromRgbF(1.0, 1.0, 1.0, 0.7));
}

void QVNavigationBackgroundView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void QVNavigationBackgroundView::layoutSubviews()
{
    const int w = width();
    const int h = height();
    // At 200 by 150 the image gets 184 by 122 at (8, 8) and ends at 130, where the label begins; 2
    // units stay free below the label. The max() keeps a very small panel from giving negative
    // sizes.
    m_imageView->setGeometry(kImageInset, kImageInset, std::max(0, w - 2 * kImageInset),
                             std::max(0, h - kImageInset - kLabelHeight - 2));
    m_zoomLabel->setGeometry(0, h - kLabelHeight - 2, w, kLabelHeight);
}

void QVNavigationBackgroundView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (const QVImageContainerView* container = containerView())
        for (QVImageView* pane : container->visibleImageView())
            pane->resetCursorRects();
}
