/*
 * Paints a themed gradient and then one-pixel lines on the edges whose bits are set, with colours
 * picked by whether the window is active.
 */
#include "controls/QVBackgroundBar.h"

#include "controls/QVThemes.h"

#include <QPainter>

QVBackgroundBar::QVBackgroundBar(QWidget* parent) : QWidget(parent) {}

void QVBackgroundBar::setSeperatorLineFlag(quint32 flag)
{
    if (flag == m_seperatorLineFlag)
        return;
    m_seperatorLineFlag = flag;
    update();
}

// With top and bottom set, a bar 24 high gets its gradient from y 1 to 23, leaving rows 0 and 23
// to the lines. Left and right bits do not narrow it.
QRectF QVBackgroundBar::gradientRect(const QRectF& bounds, quint32 flag)
{
    QRectF r = bounds;
    if (flag & QVBarEdgeTop)
        r.adjust(0, 1, 0, 0);
    if (flag & QVBarEdgeBottom)
        r.adjust(0, 0, 0, -1);
    return r;
}

void QVBackgroundBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF b = rect();
    const bool active = isActiveWindow();
    const quint32 flag = m_seperatorLineFlag;
    p.fillRect(gradientRect(b, flag), QBrush(QVThemes::backgroundBarGradient(active)));

    // One-point lines on the pixel rows and columns along the edges.
    const QColor line = QVThemes::backgroundBarSeperatorColor(active);
    const double w = b.width(), h = b.height();
    if (flag & QVBarEdgeTop)
        p.fillRect(QRectF(0, 0, w, 1), line);
    if (flag & QVBarEdgeBottom)
        p.fillRect(QRectF(0, h - 1, w, 1), line);
    // The side lines lie over the gradient and run the full height, so they must be drawn after
    // it.
    if (flag & QVBarEdgeRight)
        p.fillRect(QRectF(w - 1, 0, 1, h), line);
    if (flag & QVBarEdgeLeft)
        p.fillRect(QRectF(0, 0, 1, h), line);
}
