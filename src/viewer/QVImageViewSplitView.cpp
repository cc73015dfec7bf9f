/*
 * Hands a split view's divider limits and resizing to a controller. Drags report back through
 * splitterMoved and resizes through resizeEvent, after the panes have their new sizes. With no
 * controller, proposed positions pass unchanged and the base class does the resizing.
 */
#include "viewer/QVImageViewSplitView.h"

#include "viewer/QVImageViewController.h"

#include <QResizeEvent>

#include <algorithm>

QVImageViewSplitView::QVImageViewSplitView(Qt::Orientation orientation, QWidget* parent)
    : QVSplitView(orientation, parent)
{
    setChildrenCollapsible(true);
    connect(this, &QSplitter::splitterMoved, this, [this] {
        if (m_controller)
            m_controller->splitViewDidResizeSubviews(this);
    });
}

int QVImageViewSplitView::constrainDragPosition(int proposed, int dividerIndex) const
{
    if (!m_controller)
        return proposed;
    return m_controller->splitViewConstrainDragPosition(this, proposed, dividerIndex);
}

// The pane the controller names follows the resize; the other keeps its
// extent (a collapsed one stays collapsed).
void QVImageViewSplitView::resizeEvent(QResizeEvent* event)
{
    const QSize old = event->oldSize();
    if (!m_controller || count() != 2 || !old.isValid() || old.isEmpty()) {
        QVSplitView::resizeEvent(event);
    } else {
        const int kept = m_controller->splitViewShouldAdjustSizeOfSubview(this, widget(0)) ? 1 : 0;
        const int d = handleWidth();
        // With length() 500 and a handle of 1, a kept pane of 200 leaves 299 for the other; at
        // length 150 the kept pane is cut to 149 and the other gets 0.
        const int extent = std::clamp(paneExtent(kept), 0, std::max(0, length() - d));
        const int other = std::max(0, length() - d - extent);
        setSizes(kept == 0 ? QList<int>{extent, other} : QList<int>{other, extent});
    }
    if (m_controller)
        m_controller->splitViewDidResizeSubviews(this);
}
