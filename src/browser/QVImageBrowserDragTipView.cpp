/*
 * Paints a coloured frame just inside its own edges, as an overlay that starts hidden until its
 * owner shows it.
 */
#include "browser/QVImageBrowserDragTipView.h"

#include "controls/QVThemes.h"

#include <QPainter>

QVImageBrowserDragTipView::QVImageBrowserDragTipView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageBrowserDragTipView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without an erased background the widgets beneath show through the middle.
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void QVImageBrowserDragTipView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor colour = QVThemes::imageBrowserDragTipColor(true);
    const double width = this->width();
    const double height = this->height();
    const double w = kFrameWidth;
    // Four bands, so the inside stays untouched.
    p.fillRect(QRectF(0, 0, width, w), colour);
    p.fillRect(QRectF(0, height - w, width, w), colour);
    // The side bands run between the other two, from 3 to 97 in a height of 100, so a translucent
    // colour is not laid twice on the corners.
    p.fillRect(QRectF(0, w, w, height - 2 * w), colour);
    p.fillRect(QRectF(width - w, w, w, height - 2 * w), colour);
}
