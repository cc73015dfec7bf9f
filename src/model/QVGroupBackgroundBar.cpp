/*
 * Places a title and a button, found by their tags, whenever the bar is resized.
 */
#include "model/QVGroupBackgroundBar.h"
#include <QVariant>

QVGroupBackgroundBar::QVGroupBackgroundBar(QWidget* parent)
    : QVBackgroundBar(parent)
{
}

QWidget* QVGroupBackgroundBar::viewWithTag(int tag) const
{
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->property("tag").toInt() == tag)
            return child;
    }
    return nullptr;
}

void QVGroupBackgroundBar::resizeEvent(QResizeEvent* event)
{
    QVBackgroundBar::resizeEvent(event);
    const QRect bounds = rect();
    int left = bounds.x() + bounds.width();
    if (QWidget* button = viewWithTag(2)) {
        button->setGeometry(bounds.x() + bounds.width() - 2 - 16, bounds.height() - 3 - 16, 16, 16);
        left = button->x();
    }
    // In a bar 200 wide the button starts at 182 and the title is 180 wide; without a button the
    // title gets 198. The lower bound keeps a very narrow bar from giving a negative width.
    if (QWidget* title = viewWithTag(1))
        title->setGeometry(0, bounds.height() - 2 - 20, std::max(0, left - 2), 20);
}
