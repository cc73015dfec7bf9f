/*
 * Supplies time and timers through one replaceable shared instance, by default a SystemClock built
 * on QElapsedTimer and QTimer. Each timer is held in a hash under its id until it is stopped or,
 * for a single shot, fires.
 */
#include "controls/QVAnimationClock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <cmath>

namespace {

class SystemClock final : public QVAnimationClock {
public:
    SystemClock() { m_elapsed.start(); }
    ~SystemClock() override { qDeleteAll(m_timers); }

    double now() const override { return double(m_elapsed.nsecsElapsed()) / 1e9; }

    TimerId startTimer(double interval, bool repeating, std::function<void()> fn) override
    {
        const TimerId id = ++m_next;
        auto* timer = new QTimer;
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!repeating);
        // QTimer counts whole milliseconds: 1/60 s becomes 17, and a negative interval 0.
        timer->setInterval(std::max(0, int(std::lround(interval * 1000.0))));
        // A single shot drops its id before fn runs, so fn can start a new timer freely.
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeating, fn = std::move(fn)] {
            if (!repeating)
                stopTimer(id);
            fn();
        });
        m_timers.insert(id, timer);
        timer->start();
        return id;
    }

    void stopTimer(TimerId id) override
    {
        if (QTimer* timer = m_timers.take(id)) {
            timer->stop();
            // Deletion is deferred because a callback may stop the very timer whose timeout is
            // still being emitted.
            timer->deleteLater();
        }
    }

private:
    QElapsedTimer m_elapsed;
    QHash<TimerId, QTimer*> m_timers;
    TimerId m_next = 0;
};

std::shared_ptr<QVAnimationClock>& current()
{
    static std::shared_ptr<QVAnimationClock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace

QVAnimationClock& QVAnimationClock::shared() { return *current(); }

void QVAnimationClock::setShared(std::shared_ptr<QVAnimationClock> clock)
{
    // Ids belong to the clock that issued them; a new SystemClock counts from 1 again.
    current() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}
