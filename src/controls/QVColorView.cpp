/*
 * Fills the exposed area with one colour, chosen at paint time: the set colour if valid, otherwise
 * the four components.
 */
#include "controls/QVColorView.h"

#include <QPaintEvent>
#include <QPainter>

QVColorView::QVColorView(QWidget* parent) : QWidget(parent) {}

void QVColorView::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QColor QVColorView::fillColor() const
{
    if (m_color.isValid())
        return m_color;
    // Components can be set to any double through the properties, so 1.5 is taken as 1 and -0.2 as
    // 0.
    auto unit = [](double v) { return float(std::clamp(v, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(m_red), unit(m_green), unit(m_blue), unit(m_alpha));
}

void QVColorView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(event->rect(), fillColor());
}
