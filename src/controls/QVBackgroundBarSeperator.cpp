/*
 * Paints two one-pixel gradient columns at x 0 and 1 over the full height, in colours that follow
 * the window's active state; any width beyond 2 stays unpainted.
 */
#include "controls/QVBackgroundBarSeperator.h"

#include "controls/QVThemes.h"

#include <QPainter>

QVBackgroundBarSeperator::QVBackgroundBarSeperator(QWidget* parent) : QWidget(parent) {}

void QVBackgroundBarSeperator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool active = isActiveWindow();
    const double h = height();
    p.fillRect(QRectF(0, 0, 1, h), QBrush(QVThemes::backgroundBarSeperatorLeftGradient(active)));
    p.fillRect(QRectF(1, 0, 1, h), QBrush(QVThemes::backgroundBarSeperatorRightGradient(active)));
}
