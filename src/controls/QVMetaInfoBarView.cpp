/*
 * Recentres one tagged child horizontally on each resize, keeping its y. The first direct child
 * with the tag wins; later ones stay put.
 */
#include "controls/QVMetaInfoBarView.h"

#include <cmath>

QVMetaInfoBarView::QVMetaInfoBarView(QWidget* parent) : QVColorView(parent) {}

void QVMetaInfoBarView::resizeEvent(QResizeEvent* event)
{
    QVColorView::resizeEvent(event);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->property("tag").toInt() != kCentredSubviewTag)
            continue;
        const int x = int(std::rint((width() - child->width()) / 2.0));
        child->move(x, child->y());
        break;
    }
}
