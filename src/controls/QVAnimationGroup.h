#pragma once

#include "controls/QVAnimationClock.h"

#include <QObject>

#include <functional>

// One animation group of the window frame: a step called with the eased
// progress (0 to 1) about 60 times a second on the shared animation clock
// for the group's duration, then the completion. A group that is stopped
// early runs its completion without a last step, so that the counts its
// beginning raised still come down. It deletes itself when it ends, and
// dies silently with its owner. Main thread only.
class QVAnimationGroup : public QObject {
    Q_OBJECT
public:
    // The platform's default duration of an animation group.
    static constexpr double kDefaultDuration = 0.25;
    static constexpr double kFrameInterval = 1.0 / 60.0;

    using Step = std::function<void(double progress)>;
    // A timing curve: the eased progress of the time's progress, both 0 to 1.
    using Curve = double (*)(double t);

    // Begins a group owned by `owner`, eased by `curve`.
    static QVAnimationGroup* begin(QObject* owner, double duration, Step step, std::function<void()> completion,
                                   Curve curve = &QVAnimationGroup::easeInEaseOut);
    ~QVAnimationGroup() override;

    bool isRunning() const { return m_timer != 0; }
    // Ends the group where it is: the completion runs, no further step.
    void stop();

    // The ease-in-ease-out curve of the platform's default timing.
    static double easeInEaseOut(double t);
    // Starts slowly, and ends slowly.
    static double easeIn(double t);
    static double easeOut(double t);

private:
    QVAnimationGroup(QObject* owner, double duration, Step step, std::function<void()> completion, Curve curve);
    void tick();
    void finish();

    double m_start = 0;
    double m_duration = 0;
    Step m_step;
    Curve m_curve = nullptr;
    std::function<void()> m_completion;
    QVAnimationClock::TimerId m_timer = 0;
};
