/*
 * Splits the pane between its first two direct children whenever it is resized.
 */
#include "model/QVGroupView.h"

QVGroupView::QVGroupView(QWidget* parent)
    : QWidget(parent)
{
}

void QVGroupView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    const QRect bounds = rect();
    // In a pane 10 high the bar takes all 10, leaving the second child height 0, not a negative
    // one.
    const int bar = std::min(23, bounds.height());
    if (!children.isEmpty())
        children.at(0)->setGeometry(bounds.x(), bounds.y(), bounds.width(), bar);
    if (children.size() > 1)
        children.at(1)->setGeometry(bounds.x(), bounds.y() + bar, bounds.width(), bounds.height() - bar);
}
