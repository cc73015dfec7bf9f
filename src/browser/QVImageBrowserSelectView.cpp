/*
 * A child widget that paints a half-transparent grey fill and a white one-point outline over
 * whatever lies beneath it.
 */
#include "browser/QVImageBrowserSelectView.h"

#include <QPainter>

QVImageBrowserSelectView::QVImageBrowserSelectView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageBrowserSelectView"));
    // Mouse events pass through to the widget below, even while the band lies under the pointer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QVImageBrowserSelectView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect bounds = rect();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(bounds, QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.5f));
    // A one-point frame just inside the bounds.
    p.fillRect(QRect(0, 0, bounds.width(), 1), Qt::white);
    p.fillRect(QRect(0, bounds.height() - 1, bounds.width(), 1), Qt::white);
    p.fillRect(QRect(0, 0, 1, bounds.height()), Qt::white);
    p.fillRect(QRect(bounds.width() - 1, 0, 1, bounds.height()), Qt::white);
}
