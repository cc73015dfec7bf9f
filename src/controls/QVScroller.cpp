/*
 * Implements a scroll bar whose slide mode replaces Qt's own knob drag with a tracking loop. A
 * left press on the knob records where it was grabbed and starts a shared-clock timer; the timer
 * and mouse moves both run trackPass(), which turns the pointer position into a value and sends
 * the action. Release goes through endTracking(), which stops the loop and returns the value to
 * the middle. Outside slide mode the base class does the dragging, and only the start and stop
 * callbacks are added.
 */
#include "controls/QVScroller.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

QVScroller::QVScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

QVScroller::~QVScroller()
{
    // The timer's callback captures this, so it must not outlive the scroller. An id of 0 means no
    // timer is running.
    if (m_loopTimer)
        QVAnimationClock::shared().stopTimer(m_loopTimer);
}

void QVScroller::setSlideMode(bool slideMode)
{
    m_IsSlideMode = slideMode;
    if (slideMode) {
        // The range must be set before the value, because setFloatValue() scales by it: 0.5
        // becomes 5000.
        setRange(0, kSlideRange);
        setPageStep(kSlideRange / 5);
        setFloatValue(0.5);
    }
}

float QVScroller::floatValue() const
{
    const int span = maximum() - minimum();
    // An empty range reads as 0 instead of dividing by zero.
    return span <= 0 ? 0.0f : float(value() - minimum()) / float(span);
}

void QVScroller::setFloatValue(double v)
{
    setValue(minimum() + int(std::lround(std::clamp(v, 0.0, 1.0) * (maximum() - minimum()))));
}

QRect QVScroller::knobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

QRect QVScroller::slotRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
}

double QVScroller::along(const QPointF& p) const { return orientation() == Qt::Vertical ? p.y() : p.x(); }

// Expects the knob's centre, not its edge, so half a knob is cut off each end of the slot. With a
// slot from 0 to 200 and a knob of 40, the centre runs from 20 to 180, and 60 gives 40 / 160 =
// 0.25. If the knob fills the slot, the two early returns catch every position, so the division
// never sees a zero span.
float QVScroller::myfloatValueForMousePoint(double position) const
{
    const QRectF slot = slotRect();
    const QRectF knob = knobRect();
    const bool vertical = orientation() == Qt::Vertical;
    const double half = (vertical ? knob.height() : knob.width()) / 2.0;
    const double lo = (vertical ? slot.y() : slot.x()) + half;
    const double hi = (vertical ? slot.y() + slot.height() : slot.x() + slot.width()) - half;
    if (position <= lo)
        return 0.0f;
    if (position >= hi)
        return 1.0f;
    return float((position - lo) / (hi - lo));
}

void QVScroller::mousePressEvent(QMouseEvent* event)
{
    const bool onKnob = event->button() == Qt::LeftButton && knobRect().contains(event->position().toPoint());
    if (!onKnob) {
        // In slide mode the slot does not page: the value stays at rest.
        if (!m_IsSlideMode)
            QScrollBar::mousePressEvent(event);
        return;
    }
    m_trackingKnob = true;
    if (m_StartTrackSel)
        m_StartTrackSel(this);
    if (!m_IsSlideMode) {
        QScrollBar::mousePressEvent(event);
        return;
    }
    m_slideLoop = true;
    // QRectF keeps a half-pixel centre that QRect::center() would round.
    const QRectF knob = knobRect();
    const double centre = orientation() == Qt::Vertical ? knob.center().y() : knob.center().x();
    m_mouse = m_lastMouse = along(event->position());
    m_offset = m_startOffset = centre - m_mouse;
    m_alt = event->modifiers() & Qt::AltModifier;
    // The base class never sees this press, so the pressed state is set by hand here and cleared
    // in endTracking().
    setSliderDown(true);
    m_loopTimer = QVAnimationClock::shared().startTimer(kTrackInterval, true, [this] { trackPass(); });
    trackPass();
}

void QVScroller::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_slideLoop) {
        QScrollBar::mouseMoveEvent(event);
        return;
    }
    m_mouse = along(event->position());
    m_alt = event->modifiers() & Qt::AltModifier;
    trackPass();
}

void QVScroller::trackPass()
{
    if (!m_slideLoop)
        return;
    // Adding the offset keeps the grabbed spot of the knob under the pointer.
    double y = m_mouse + m_offset;
    if (m_alt) {
        // With Alt, three quarters of each movement is taken off and kept in the offset. Moving
        // from 100 to 108 with offset 0 gives 102 and leaves the offset at -6, so a timer pass
        // without movement gives 102 again. Without Alt the starting offset returns, and the knob
        // rejoins the pointer.
        const double movement = m_mouse - m_lastMouse;
        y -= 0.75 * movement;
        m_offset -= 0.75 * movement;
    } else {
        m_offset = m_startOffset;
    }
    m_lastMouse = m_mouse;
    setFloatValue(myfloatValueForMousePoint(y));
    if (m_action)
        m_action(this);
}

void QVScroller::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_trackingKnob) {
        QScrollBar::mouseReleaseEvent(event);
        return;
    }
    // m_slideLoop tells how the press was handled: the base class gets a release only if it also
    // got the press.
    if (!m_slideLoop)
        QScrollBar::mouseReleaseEvent(event);
    endTracking();
}

void QVScroller::endTracking()
{
    if (m_loopTimer) {
        QVAnimationClock::shared().stopTimer(m_loopTimer);
        m_loopTimer = 0;
    }
    if (m_slideLoop) {
        m_slideLoop = false;
        setSliderDown(false);
        setFloatValue(0.5);
    }
    // Cleared before the stop callback, which therefore sees tracking as over and, after a slide,
    // the value back at rest.
    m_trackingKnob = false;
    if (m_StopTrackSel)
        m_StopTrackSel(this);
}
