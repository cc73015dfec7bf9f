/*
 * Turns Qt wheel events into WheelStep values for one handler. Classic wheels give steps in
 * notches without a phase; other devices give precise steps that form gestures. Where the platform
 * sends no phases, m_synthesized and the m_silence timer supply the beginning and end.
 */
#include "platform/WheelInput.h"

#include <QGuiApplication>
#include <QWheelEvent>

namespace platform {

// The platform name is read once, so the QGuiApplication must exist by now.
WheelInput::WheelInput(Handler handler)
    : m_handler(std::move(handler))
    , m_transposesAlt(QGuiApplication::platformName() == QLatin1String("xcb"))
{
    m_silence.setSingleShot(true);
    m_silence.setInterval(kSilenceMs);
    QObject::connect(&m_silence, &QTimer::timeout, [this] { endSynthesizedGesture(); });
}

// A zero axis passes the remainder test, so (0, -240) is classic while (0, 60) is precise.
bool WheelInput::isClassicWheel(const QWheelEvent& event)
{
    if (event.phase() != Qt::NoScrollPhase || !event.pixelDelta().isNull())
        return false;
    const QPoint angle = event.angleDelta();
    return !angle.isNull() && angle.x() % 120 == 0 && angle.y() % 120 == 0;
}

void WheelInput::wheelEvent(const QWheelEvent& event)
{
    QPoint angle = event.angleDelta();
    QPoint pixels = event.pixelDelta();
    // Swaps the axes back, since xcb delivers them exchanged while Alt is held.
    if (m_transposesAlt && (event.modifiers() & Qt::AltModifier)) {
        angle = angle.transposed();
        pixels = pixels.transposed();
    }
    WheelStep step;
    step.position = event.position();
    step.modifiers = event.modifiers();
    // Kept for the end that the timer sends, when there is no event to ask.
    m_lastPosition = step.position;
    m_lastModifiers = step.modifiers;

    if (isClassicWheel(event)) {
        // An angle of 240 gives 2.0 notches.
        step.deltaX = angle.x() / 120.0;
        step.deltaY = angle.y() / 120.0;
        deliver(step);
        return;
    }
    step.precise = true;
    if (!pixels.isNull()) {
        step.deltaX = pixels.x();
        step.deltaY = pixels.y();
    } else {
        step.deltaX = angle.x() * kPointsPerNotch / 120.0;
        step.deltaY = angle.y() * kPointsPerNotch / 120.0;
    }

    switch (event.phase()) {
    case Qt::NoScrollPhase:
        // No phases from the platform: a gesture begins after idle and
        // ends after a short silence.
        step.phase = m_synthesized ? WheelStep::Changed : WheelStep::Began;
        m_synthesized = true;
        // Restarts a running timer, so the silence counts from the latest event.
        m_silence.start();
        deliver(step);
        return;
    case Qt::ScrollBegin:
        // Clears momentum that a new touch cut short without a ScrollEnd.
        m_inMomentum = false;
        step.phase = WheelStep::Began;
        break;
    case Qt::ScrollUpdate:
        step.phase = WheelStep::Changed;
        break;
    case Qt::ScrollMomentum:
        if (!m_inMomentum) {
            // The fingers left the trackpad just before the momentum began.
            WheelStep lifted;
            lifted.phase = WheelStep::Ended;
            lifted.precise = true;
            lifted.position = step.position;
            lifted.modifiers = step.modifiers;
            // The first momentum event yields two steps: this end, then the beginning of momentum
            // with the deltas.
            deliver(lifted);
            m_inMomentum = true;
            step.momentumPhase = WheelStep::Began;
        } else {
            step.momentumPhase = WheelStep::Changed;
        }
        break;
    case Qt::ScrollEnd:
        // Closes whichever is open, the momentum or the finger gesture.
        if (m_inMomentum)
            step.momentumPhase = WheelStep::Ended;
        else
            step.phase = WheelStep::Ended;
        m_inMomentum = false;
        break;
    }
    deliver(step);
}

void WheelInput::endSynthesizedGesture()
{
    m_silence.stop();
    if (!m_synthesized)
        return;
    // Cleared before delivering, so a handler that calls back here does not send a second end.
    m_synthesized = false;
    WheelStep step;
    step.phase = WheelStep::Ended;
    step.precise = true;
    step.position = m_lastPosition;
    step.modifiers = m_lastModifiers;
    deliver(step);
}

void WheelInput::deliver(WheelStep step)
{
    // Without a handler the step is dropped.
    if (m_handler)
        m_handler(step);
}

} // namespace platform
