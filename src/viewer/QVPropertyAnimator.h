#pragma once

#include "controls/QVAnimationClock.h"

#include <QEasingCurve>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The property animations of the large view: a value is eased from where
// it stands to a target over a duration on the ease-out curve (cubic
// Bézier 0, 0, 0.58, 1), its setter called with the curve's value at every
// step (60 a second, on the shared animation clock, so tests run on fake
// time), the target set exactly at the end, then the completion run.
//
// A new animation of a key takes the steps over from one that runs; the
// older one's completion still runs at its own end. Destroying the animator
// stops everything without completions. Main thread only.
class QVPropertyAnimator {
public:
    using Setter = std::function<void(double value)>;

    static constexpr double kStepInterval = 1.0 / 60.0;

    QVPropertyAnimator();
    ~QVPropertyAnimator();
    QVPropertyAnimator(const QVPropertyAnimator&) = delete;
    QVPropertyAnimator& operator=(const QVPropertyAnimator&) = delete;

    void animate(const QString& key, double from, double to, double duration, Setter setter,
                 std::function<void()> completion = {});
    // Whether an animation of `key` drives its setter now.
    bool isAnimating(const QString& key) const;

    // The ease-out curve, and its value at a point of time from 0 to 1.
    static QEasingCurve easeOutCurve();
    static double easeOut(double progress);

private:
    struct Run;
    void step(Run* run);

    std::vector<std::unique_ptr<Run>> m_runs;
    std::shared_ptr<bool> m_alive;
};
