/*
 * Paints the row of stars and turns left-button presses and drags into a value. Press and drag
 * both run through valueAtX and setIntValue, so clamping and redrawing happen in one place. The
 * signal is sent on release only, so a value set by code sends nothing.
 */
#include "viewer/QVStarRatingCell.h"

#include "controls/QVNamedImage.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

QVStarRatingCell::QVStarRatingCell(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void QVStarRatingCell::setIntValue(int value)
{
    // The minimum must not exceed the maximum, as std::clamp requires.
    value = std::clamp(value, m_minValue, m_maxValue);
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void QVStarRatingCell::drawWithFrame(QPainter& painter, const QRectF& frame) const
{
    const QIcon lit = QVNamedImage::imageNamed(QStringLiteral("star_16_s"));
    const QIcon unlit = QVNamedImage::imageNamed(QStringLiteral("star_16_n"));
    const double y = frame.y() + (frame.height() - kStarSize) / 2;
    for (int i = 0; i < 5; ++i) {
        const QRect target(int(frame.x()) + i * kStarSize, int(y), kStarSize, kStarSize);
        (i < m_value ? lit : unlit).paint(&painter, target);
    }
}

int QVStarRatingCell::valueAtX(double x) const
{
    if (x < 0)
        return m_minValue;
    // With 16-point stars, x = 15 gives 1, x = 16 gives 2, and x = 100 gives 7, held to a maximum
    // of 5.
    return std::clamp(int(std::floor(x / kStarSize)) + 1, m_minValue, m_maxValue);
}

void QVStarRatingCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawWithFrame(painter, rect());
}

void QVStarRatingCell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_editable || !isEnabled()) {
        event->ignore();
        return;
    }
    event->accept();
    // Set only by an accepted press; without it, moves and releases are ignored.
    m_tracking = true;
    setIntValue(valueAtX(event->position().x()));
}

void QVStarRatingCell::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracking) {
        event->ignore();
        return;
    }
    event->accept();
    setIntValue(valueAtX(event->position().x()));
}

void QVStarRatingCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_tracking = false;
    // Sent even when the press left the value as it was.
    Q_EMIT action(m_value);
}
