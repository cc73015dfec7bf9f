/*
 * Leaves the two questions of the splitter, where a dragged divider may stand and how the panes
 * share a new size, to the window controller, and falls back to plain behaviour while none is set.
 */
#include "mainwindow/QVMainSplitView.h"

#include "mainwindow/QVMainWindowController.h"

#include <QResizeEvent>

QVMainSplitView::QVMainSplitView(Qt::Orientation orientation, QWidget* parent) : QVSplitView(orientation, parent)
{
    setChildrenCollapsible(true);
    connect(this, &QSplitter::splitterMoved, this, [this] {
        if (m_controller)
            m_controller->splitViewDidResizeSubviews(this);
    });
}

int QVMainSplitView::constrainDragPosition(int proposed, int dividerIndex) const
{
    if (!m_controller)
        return proposed;
    return m_controller->splitViewConstrainDragPosition(const_cast<QVMainSplitView*>(this), proposed,
                                                        dividerIndex);
}

void QVMainSplitView::resizeEvent(QResizeEvent* event)
{
    // The base class lays out the panes only without a controller or when that returns false.
    if (!m_controller || !m_controller->splitViewResizeSubviewsWithOldSize(this, event->oldSize()))
        QVSplitView::resizeEvent(event);
    if (m_controller)
        m_controller->splitViewDidResizeSubviews(this);
}
