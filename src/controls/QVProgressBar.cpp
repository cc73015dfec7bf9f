/*
 * Maps a range of doubles onto the integer steps of QProgressBar; each setter clamps the value
 * again and then updates the bar.
 */
#include "controls/QVProgressBar.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kSteps = 10000;
}

QVProgressBar::QVProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, kSteps);
    setTextVisible(false);
    apply();
}

void QVProgressBar::setMinValue(double value)
{
    m_min = value;
    setDoubleValue(m_value);
}

void QVProgressBar::setMaxValue(double value)
{
    m_max = value;
    setDoubleValue(m_value);
}

void QVProgressBar::setDoubleValue(double value)
{
    // An empty or reversed range pins the value to the minimum; std::clamp needs ordered bounds.
    m_value = m_max > m_min ? std::clamp(value, m_min, m_max) : m_min;
    apply();
}

void QVProgressBar::apply()
{
    const double fraction = m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0.0;
    // For example, 25 in a range of 0 to 200 is 0.125, step 1250.
    setValue(int(std::lround(fraction * kSteps)));
}
