/*
 * Switches image interpolation off on a left press and on again at the matching release, with
 * m_tracking pairing the two calls.
 */
#include "controls/QVSliderCell.h"

#include "controls/QVImagePaneInterpolation.h"

#include <QMouseEvent>

QVSliderCell::QVSliderCell(QWidget* parent) : QVSliderCell(Qt::Horizontal, parent) {}

QVSliderCell::QVSliderCell(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void QVSliderCell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !m_tracking) {
        m_tracking = true;
        // Done before the base handler, so that a value change caused by this press already finds
        // the fast setting.
        QVImagePaneInterpolation::setInterpolationNone(true);
    }
    QSlider::mousePressEvent(event);
}

void QVSliderCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_tracking) {
        m_tracking = false;
        QVImagePaneInterpolation::setInterpolationNone(false);
    }
    QSlider::mouseReleaseEvent(event);
}
