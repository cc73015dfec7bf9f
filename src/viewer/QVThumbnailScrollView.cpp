/*
 * Fits the photo strip into its pane and links scrolling to the strip and the large image panes. A
 * resize of the pane sets this view's geometry and then reloads the strip. Scroll steps and
 * resting positions are taken from the strip's own item size and rounding. The start and end of a
 * scroll switch the visible panes' interpolation setting.
 */
#include "viewer/QVThumbnailScrollView.h"

#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVThumbnailView.h"

#include "browser/QVImageBrowserView.h"

#include <QScrollBar>

namespace {

// Gives an empty list when the strip, its controller or the container is null, so callers loop
// without checks.
QList<QVImageView*> visiblePanes(const QVThumbnailView* strip)
{
    const QVImageViewController* controller = strip ? strip->controller() : nullptr;
    const QVImageContainerView* container = controller ? controller->imageContainerView() : nullptr;
    return container ? container->visibleImageView() : QList<QVImageView*>();
}

} // namespace

QVThumbnailScrollView::QVThumbnailScrollView(QWidget* parent) : QVScrollView(parent)
{
    setObjectName(QStringLiteral("ThumbnailScrollView"));
    setHorizontalScroll(true);
    setFrameShape(QFrame::NoFrame);
    // The bars are hidden, but the horizontal one still holds the scroll position, and its
    // valueChanged drives the strip.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    // Publications of a new group tree wait while the strip scrolls.
    QVImageBrowserView::setStripScrollView(this);
}

void QVThumbnailScrollView::setThumbnailView(QVThumbnailView* thumbnailView)
{
    setDocumentView(thumbnailView);
    // With the strip as context object, the connection ends when the strip is destroyed.
    if (thumbnailView)
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, thumbnailView, [thumbnailView] {
            thumbnailView->didScroll();
        });
}

QVThumbnailView* QVThumbnailScrollView::thumbnailView() const
{
    return qobject_cast<QVThumbnailView*>(documentView());
}

void QVThumbnailScrollView::resizeWithOldSuperviewSize(QSize)
{
    // The geometry comes first, so that the reload finds the new size.
    layoutThumbnailView();
    if (QVThumbnailView* strip = thumbnailView())
        strip->reloadData();
}

void QVThumbnailScrollView::layoutThumbnailView()
{
    // With an inset of 2, a 900 x 80 pane gives 896 x 76 at (2, 2).
    if (const QWidget* superview = parentWidget())
        setGeometry(superview->rect().adjusted(kInset, kInset, -kInset, -kInset));
}

void QVThumbnailScrollView::layoutDocumentView()
{
    // Only the height follows the viewport; the strip's width is left alone.
    if (QVThumbnailView* strip = thumbnailView())
        strip->resize(strip->width(), viewport()->height());
}

double QVThumbnailScrollView::scrollLine() const
{
    const QVThumbnailView* strip = thumbnailView();
    // A wheel here has no acceleration: one notch moves one photo.
    return strip ? strip->itemSize() + QVThumbnailView::kGap : 0;
}

double QVThumbnailScrollView::roundPosition(double position) const
{
    const QVThumbnailView* strip = thumbnailView();
    return strip ? strip->roundPosition(position) : position;
}

void QVThumbnailScrollView::scrollTimeWillBegin()
{
    for (QVImageView* pane : visiblePanes(thumbnailView()))
        pane->setInterpolationNone_NoneUpdate(true);
}

void QVThumbnailScrollView::scrollTimeDidEnd(qint64 direction)
{
    QVThumbnailView* strip = thumbnailView();
    // The panes are looked up afresh, not remembered from the start of the scroll.
    for (QVImageView* pane : visiblePanes(strip))
        pane->setInterpolationNone(false);
    if (strip)
        strip->scrollTimeDidEnd(direction);
}
