/*
 * Fits a lone child to the view on each resize unless the layout is suspended. layoutSubView
 * itself ignores the suspension, so a direct call takes effect at once.
 */
#include "controls/QVContentBaseView.h"

QVContentBaseView::QVContentBaseView(QWidget* parent) : QWidget(parent) {}

void QVContentBaseView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_ignoreLayoutSubView)
        layoutSubView();
}

void QVContentBaseView::layoutSubView()
{
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QWidget* only = nullptr;
    int count = 0;
    for (QWidget* child : children) {
        // Dialogs and other top-level children do not count; hidden children do.
        if (child->isWindow())
            continue;
        only = child;
        ++count;
    }
    if (count == 1)
        only->setGeometry(rect());
}
