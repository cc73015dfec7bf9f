/*
 * Runs each animation as a heap-allocated record with its own repeating timer on the shared clock.
 * animate() adds the record, step() feeds the elapsed time through the curve to the setter, and
 * the last step removes the record before calling out. Starting a key again only marks the older
 * record, which goes on ticking silently until its own end.
 */
#include "viewer/QVPropertyAnimator.h"

#include <QPointF>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

struct QVPropertyAnimator::Run {
    QString key;
    QVariantAnimation curve;
    double start = 0;
    double duration = 0;
    double to = 0;
    Setter setter;
    std::function<void()> completion;
    QVAnimationClock::TimerId timer = 0;
    bool superseded = false;
};

QVPropertyAnimator::QVPropertyAnimator()
    : m_alive(std::make_shared<bool>(true))
{
}

QVPropertyAnimator::~QVPropertyAnimator()
{
    // The timer callbacks hold this animator and a raw record pointer, so each timer must stop
    // before the records go.
    for (const auto& run : m_runs)
        QVAnimationClock::shared().stopTimer(run->timer);
}

QEasingCurve QVPropertyAnimator::easeOutCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

double QVPropertyAnimator::easeOut(double progress)
{
    static const QEasingCurve curve = easeOutCurve();
    return curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
}

void QVPropertyAnimator::animate(const QString& key, double from, double to, double duration, Setter setter,
                                 std::function<void()> completion)
{
    for (const auto& run : m_runs)
        if (run->key == key)
            run->superseded = true;
    auto run = std::make_unique<Run>();
    run->key = key;
    run->curve.setStartValue(from);
    run->curve.setEndValue(to);
    // The curve counts whole milliseconds and gets at least 1: 0.25 s becomes 250, and 0 becomes
    // 1. The end of the run is judged by run->duration instead, so a zero duration ends at the
    // first step.
    run->curve.setDuration(std::max(1, int(std::lround(duration * 1000.0))));
    run->curve.setEasingCurve(easeOutCurve());
    QVAnimationClock& clock = QVAnimationClock::shared();
    run->start = clock.now();
    run->duration = duration;
    run->to = to;
    run->setter = std::move(setter);
    run->completion = std::move(completion);
    // The raw pointer stays valid when m_runs grows, because the vector moves the unique_ptr and
    // not the record.
    Run* raw = run.get();
    run->timer = clock.startTimer(kStepInterval, true, [this, raw] { step(raw); });
    m_runs.push_back(std::move(run));
}

bool QVPropertyAnimator::isAnimating(const QString& key) const
{
    return std::any_of(m_runs.cbegin(), m_runs.cend(),
                       [&key](const auto& run) { return run->key == key && !run->superseded; });
}

void QVPropertyAnimator::step(Run* run)
{
    const double elapsed = QVAnimationClock::shared().now() - run->start;
    const std::weak_ptr<bool> alive = m_alive;
    if (elapsed < run->duration) {
        if (!run->superseded) {
            run->curve.setCurrentTime(int(elapsed * 1000.0));
            run->setter(run->curve.currentValue().toDouble());
        }
        return;
    }
    // The end: the run leaves the list before its setter and completion,
    // which may start new animations or destroy the animator.
    QVAnimationClock::shared().stopTimer(run->timer);
    const auto it = std::find_if(m_runs.begin(), m_runs.end(), [run](const auto& r) { return r.get() == run; });
    std::unique_ptr<Run> done = std::move(*it);
    m_runs.erase(it);
    if (!done->superseded)
        done->setter(done->to);
    // The weak pointer expires if the setter destroyed the animator, and then the completion is
    // skipped.
    if (alive.expired())
        return;
    if (done->completion)
        done->completion();
}
