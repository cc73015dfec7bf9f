#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// The time source and timers of the controls' animations (smooth scrolling,
// jog tracking, spinners, delayed restores). The shared instance runs on the
// platform's monotonic clock and QTimer; tests install a clock they advance
// by hand so that animations run without waiting. Main thread only.
class QVAnimationClock {
public:
    using TimerId = quint64; // 0 is never a timer

    virtual ~QVAnimationClock() = default;

    // Seconds on a monotonic scale with an arbitrary origin.
    virtual double now() const = 0;
    // Calls `fn` after `interval` seconds, and again every `interval` when
    // repeating, until stopped. A callback may stop its own timer.
    virtual TimerId startTimer(double interval, bool repeating, std::function<void()> fn) = 0;
    virtual void stopTimer(TimerId id) = 0;

    TimerId singleShot(double delay, std::function<void()> fn) { return startTimer(delay, false, std::move(fn)); }

    static QVAnimationClock& shared();
    // Replaces the shared clock; nullptr restores the platform clock.
    static void setShared(std::shared_ptr<QVAnimationClock> clock);
};
