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

void QVMainSplitView::addPane(QWidget* pane)
{
    // The split view, not the pane's contents, decides how small it gets.
    pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    pane->setMinimumSize(0, 0);
    addWidget(pane);
}

int QVMainSplitView::length() const { return orientation() == Qt::Horizontal ? width() : height(); }

int QVMainSplitView::paneExtent(int index) const
{
    QWidget* w = widget(index);
    if (!w || w->isHidden())
        return 0;
    const QList<int> list = sizes();
    return index < list.size() ? list.at(index) : 0;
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
    if (!m_controller || !m_controller->splitViewResizeSubviewsWithOldSize(this, event->oldSize()))
        QVSplitView::resizeEvent(event);
    if (m_controller)
        m_controller->splitViewDidResizeSubviews(this);
}
