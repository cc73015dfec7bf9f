/*
 * Draws a rounded box behind a centred spinner, using the widget's own hidden flag as its running
 * state.
 */
#include "viewer/QVProgressIndicatorView.h"

#include "controls/QVProgressIndicator.h"

#include <QPainter>
#include <QPainterPath>

QVProgressIndicatorView::QVProgressIndicatorView(QWidget* parent)
    : QWidget(parent)
    , m_indicator(new QVProgressIndicator(this))
{
    resize(32, 32);
    m_indicator->setGeometry(8, 8, 16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

bool QVProgressIndicatorView::isAnimating() const { return !isHidden() && m_indicator->isAnimating(); }

void QVProgressIndicatorView::qvstartAnimation()
{
    // isHidden() reads the flag of this widget alone, so a start under a hidden parent still
    // counts and a second start does nothing.
    if (!isHidden())
        return;
    m_indicator->qvstartAnimation();
    show();
}

void QVProgressIndicatorView::qvstopAnimation()
{
    if (isHidden())
        return;
    m_indicator->qvstopAnimation();
    hide();
}

void QVProgressIndicatorView::paintEvent(QPaintEvent*)
{
    // The spinner is a child widget, so Qt paints it after this box.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(box, QColor::fromRgbF(1, 1, 1, 0.7));
}
