#pragma once

#include <QPointF>
#include <QTimer>
#include <Qt>

#include <functional>

class QWheelEvent;

namespace platform {

// One scroll step in the terms the views reason in: the phase of the
// fingers on a trackpad and the phase of the momentum that follows them
// (none 0, began 1, changed 4, ended 8), and the scrolling deltas: lines
// for a classic wheel (one per notch), points for a trackpad. A positive
// vertical delta scrolls towards the top (the wheel turned away from the
// user), a positive horizontal one towards the left.
struct WheelStep {
    enum Phase : int { None = 0, Began = 1, Changed = 4, Ended = 8 };

    int phase = None;
    int momentumPhase = None;
    double deltaX = 0;
    double deltaY = 0;
    // Points (trackpad) rather than lines (classic wheel).
    bool precise = false;
    QPointF position;
    Qt::KeyboardModifiers modifiers;

    // A notched wheel: neither phase is given.
    bool isClassic() const { return phase == None && momentumPhase == None; }
};

// Turns the wheel events of a widget into WheelSteps.
//
// A classic wheel is an event without a pixel delta whose angle delta
// comes in whole notches of 120; every other event is a trackpad's.
// Where the platform gives phases (begin, update, momentum, end) they are
// translated: the first momentum event is preceded by the end of the
// fingers' phase, and the end that follows momentum ends the momentum.
// Where it does not (X11 reports touchpads as bare deltas), a trackpad
// event after idle begins a gesture, the next ones change it, and the
// gesture ends kSilenceMs after the last one with a step of no delta
// (no momentum is ever reported there).
//
// Trackpad deltas are the pixel delta, or without one the angle delta at
// kPointsPerNotch points per 120. X11 turns a wheel with Alt held into a
// horizontal one; that is undone, so the deltas are always the direction
// the user turned. Main thread only.
class WheelInput {
public:
    using Handler = std::function<void(const WheelStep& step)>;

    static constexpr int kSilenceMs = 100;
    static constexpr double kPointsPerNotch = 48;

    // `handler` receives every step, also the synthesised end.
    explicit WheelInput(Handler handler);

    // Translates one event and hands its steps (none to two) to the handler.
    void wheelEvent(const QWheelEvent& event);

    // Whether a gesture without platform phases is in progress.
    bool isInSynthesizedGesture() const { return m_synthesized; }
    // Ends such a gesture now (what the silence timer does).
    void endSynthesizedGesture();

    // Whether the platform transposes a wheel with Alt held (X11 does);
    // by default from the platform's name.
    bool transposesAltWheel() const { return m_transposesAlt; }
    void setTransposesAltWheel(bool transposes) { m_transposesAlt = transposes; }

    // The event is a classic wheel's.
    static bool isClassicWheel(const QWheelEvent& event);

private:
    void deliver(WheelStep step);

    Handler m_handler;
    QTimer m_silence;
    bool m_synthesized = false;
    bool m_inMomentum = false;
    bool m_transposesAlt = false;
    QPointF m_lastPosition;
    Qt::KeyboardModifiers m_lastModifiers;
};

} // namespace platform
