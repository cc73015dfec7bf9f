/*
 * Places the bar's children by hand: a resize sets the views at both ends, then centres the
 * spinner and label as one group.
 */
#include "mainwindow/QVStatusBarView.h"

#include <cmath>

QVStatusBarView::QVStatusBarView(QWidget* parent) : QVBackgroundBar(parent)
{
    setSeperatorLineFlag(QVBarEdgeTop);
}

void QVStatusBarView::resizeEvent(QResizeEvent* event)
{
    QVBackgroundBar::resizeEvent(event);
    layoutEnds();
    adjustSubViewFrame();
}

void QVStatusBarView::layoutEnds()
{
    int x = 4;
    for (QWidget* view : std::as_const(m_left)) {
        view->move(x, (height() - view->height()) / 2);
        x += view->width() + 2;
    }
    x = width() - 4;
    for (QWidget* view : std::as_const(m_right)) {
        // Here `x` is a right edge, so the first view in the list ends up rightmost.
        x -= view->width();
        view->move(x, (height() - view->height()) / 2);
        x -= 2;
    }
}

void QVStatusBarView::adjustSubViewFrame()
{
    QWidget* label = m_label.data();
    if (!label)
        return;
    const double spinnerWidth = m_spinner ? m_spinner->width() : 0;
    // In a bar 1000 wide, a spinner of 16 and a label needing 200 total 221: the spinner goes to
    // 390, the label to 411.
    double total = label->sizeHint().width() + spinnerWidth + 5;
    total = std::min(total, double(width() - kReservedWidth));
    const int spinnerX = int(std::ceil((width() - total) / 2));
    if (m_spinner)
        m_spinner->move(spinnerX, m_spinner->y());
    const int labelX = spinnerX + int(spinnerWidth) + 5;
    label->setGeometry(labelX, label->y(), std::max(0, int(total - spinnerWidth - 5)), label->height());
}
