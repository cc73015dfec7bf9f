#pragma once

#include "controls/QVAnimationClock.h"
#include "controls/QVSplitView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSpontaneKeyEvent>
#include <QSplitterHandle>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>
#include <map>
#include <memory>

namespace larkspin::test {

// A clock for the controls' animations that moves only when advanced. Time
// is kept in whole microseconds (intervals rounded up), so that sixty steps
// of 1/60 s add up to at least one second. Timers fire in time order
// during advance().
class FakeClock final : public QVAnimationClock {
public:
    double now() const override { return double(m_now) / 1e6; }

    TimerId startTimer(double interval, bool repeating, std::function<void()> fn) override
    {
        const TimerId id = ++m_next;
        const qint64 step = std::max<qint64>(1, qint64(std::ceil(interval * 1e6)));
        m_timers[id] = Timer{m_now + step, step, repeating, std::move(fn)};
        return id;
    }

    void stopTimer(TimerId id) override { m_timers.erase(id); }

    void advance(double seconds)
    {
        const qint64 target = m_now + qint64(std::llround(seconds * 1e6));
        for (;;) {
            auto due = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second.due <= target && (due == m_timers.end() || it->second.due < due->second.due))
                    due = it;
            if (due == m_timers.end())
                break;
            m_now = due->second.due;
            auto fn = due->second.fn;
            if (due->second.repeating)
                due->second.due += due->second.step;
            else
                m_timers.erase(due);
            fn();
        }
        m_now = target;
    }

    int timerCount() const { return int(m_timers.size()); }

private:
    struct Timer {
        qint64 due;
        qint64 step;
        bool repeating;
        std::function<void()> fn;
    };
    qint64 m_now = 1'000'000;
    TimerId m_next = 0;
    std::map<TimerId, Timer> m_timers;
};

// Installs a fake clock as the shared one for the lifetime of a test.
class FakeClockScope {
public:
    FakeClockScope() : clock(std::make_shared<FakeClock>()) { QVAnimationClock::setShared(clock); }
    ~FakeClockScope() { QVAnimationClock::setShared(nullptr); }
    FakeClock* operator->() const { return clock.get(); }
    std::shared_ptr<FakeClock> clock;
};

// Sends a left-button press, move (button held) or release at `at`.
inline void sendMouse(QWidget& w, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), w.mapToGlobal(QPointF(at)), button, held, modifiers);
    QApplication::sendEvent(&w, &event);
}

// Sends a wheel event to the widget of `window` under `at` (window
// coordinates), marked as coming from the window system, so that the widget
// and its parents see it in turn until one accepts it. A classic wheel gives only
// the angle delta (120 a notch); a trackpad also a pixel delta and a phase.
inline void sendWheelAt(QWidget& window, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                        QPoint pixels = QPoint(), Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    QWidget* target = window.childAt(at);
    if (!target)
        target = &window;
    const QPointF local = target->mapFrom(&window, QPointF(at));
    QWheelEvent event(local, target->mapToGlobal(local), pixels, angle, Qt::NoButton, modifiers, phase, false);
    // As the test library delivers its key events: straight to notify(),
    // which sendEvent() would not let pass as spontaneous.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}

// Sends a move of the pointer with no button held to the widget of `window`
// under `at` (window coordinates), as the window system does while the
// pointer passes over it.
inline void sendHoverAt(QWidget& window, QPoint at)
{
    QWidget* target = window.childAt(at);
    if (!target)
        target = &window;
    const QPointF local = target->mapFrom(&window, QPointF(at));
    QMouseEvent event(QEvent::MouseMove, local, target->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

inline void click(QWidget& w, QPoint at)
{
    sendMouse(w, QEvent::MouseButtonPress, at);
    sendMouse(w, QEvent::MouseButtonRelease, at);
}

// The first divider of `split` dragged by the mouse so that the first pane
// ends at `to`.
inline void dragDivider(QVSplitView* split, int to)
{
    QSplitterHandle* handle = split->handle(1);
    const bool across = split->orientation() == Qt::Horizontal;
    const int from = int(split->splitPosition());
    const QPoint grab = across ? QPoint(from - handle->x(), 50) : QPoint(50, from - handle->y());
    const QPoint moved = grab + (across ? QPoint(to - from, 0) : QPoint(0, to - from));
    sendMouse(*handle, QEvent::MouseButtonPress, grab);
    sendMouse(*handle, QEvent::MouseMove, moved);
    sendMouse(*handle, QEvent::MouseButtonRelease, moved);
}

// The widget drawn into a transparent image of its size.
inline QImage renderWidget(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace larkspin::test
