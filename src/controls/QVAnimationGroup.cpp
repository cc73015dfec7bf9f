/*
 * Drives a timed animation from a repeating timer of the shared clock. begin records the start
 * time, each tick derives progress from the clock rather than counting frames, and both the
 * natural end and stop() go through finish.
 */
#include "controls/QVAnimationGroup.h"

#include <algorithm>

QVAnimationGroup::QVAnimationGroup(QObject* owner, double duration, Step step, std::function<void()> completion,
                                   Curve curve)
    : QObject(owner)
    , m_duration(duration)
    , m_step(std::move(step))
    , m_curve(curve ? curve : &QVAnimationGroup::easeInEaseOut)
    , m_completion(std::move(completion))
{
}

QVAnimationGroup* QVAnimationGroup::begin(QObject* owner, double duration, Step step,
                                          std::function<void()> completion, Curve curve)
{
    auto* group = new QVAnimationGroup(owner, duration, std::move(step), std::move(completion), curve);
    QVAnimationClock& clock = QVAnimationClock::shared();
    group->m_start = clock.now();
    group->m_timer = clock.startTimer(kFrameInterval, true, [group] { group->tick(); });
    return group;
}

QVAnimationGroup::~QVAnimationGroup()
{
    // The timer's callback holds a bare pointer to the group, so it must not outlive it.
    if (m_timer)
        QVAnimationClock::shared().stopTimer(m_timer);
}

double QVAnimationGroup::easeInEaseOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // Flat at both ends: 0.25 gives 0.15625, 0.5 gives 0.5.
    return t * t * (3.0 - 2.0 * t);
}

double QVAnimationGroup::easeIn(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t;
}

double QVAnimationGroup::easeOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * (2.0 - t);
}

void QVAnimationGroup::tick()
{
    // A late tick can put t above 1; the curves here clamp it, so the last step still gets exactly
    // 1. A zero duration yields one step at 1 and then ends.
    const double t = m_duration > 0 ? (QVAnimationClock::shared().now() - m_start) / m_duration : 1.0;
    if (m_step)
        m_step(m_curve(t));
    if (t >= 1.0)
        finish();
}

void QVAnimationGroup::stop()
{
    if (m_timer)
        finish();
}

void QVAnimationGroup::finish()
{
    QVAnimationClock::shared().stopTimer(m_timer);
    // Cleared before the completion runs, so isRunning is false there and a stop() from inside it
    // does nothing. The completion sits in a local since it may destroy the owner, and this group
    // with it.
    m_timer = 0;
    // The completion may begin another group on the same owner.
    const std::function<void()> completion = std::move(m_completion);
    m_completion = nullptr;
    deleteLater();
    if (completion)
        completion();
}
