#include "platform/MainThread.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <deque>

namespace platform {

namespace {

// How often held calls look again whether the nested loop has ended.
constexpr int kHeldRetryMs = 15;

struct Call {
    std::function<void()> fn;
    QPointer<const QObject> context;
    bool hasContext = false;

    bool contextGone() const { return hasContext && context.isNull(); }
};

Call makeCall(std::function<void()> fn, const QObject* context)
{
    return Call{std::move(fn), QPointer<const QObject>(context), context != nullptr};
}

// The calls held back while a nested loop runs. A child of the application
// object, so it lives on the main thread, is only touched there and goes
// away (with any calls still held) together with the application.
class HeldCalls : public QObject {
public:
    static HeldCalls& instance()
    {
        static QPointer<HeldCalls> held;
        if (!held)
            held = new HeldCalls(QCoreApplication::instance());
        return *held;
    }

    void add(Call call)
    {
        m_pending.push_back(std::move(call));
        flush();
    }

private:
    explicit HeldCalls(QObject* parent) : QObject(parent)
    {
        m_retry.setSingleShot(true);
        m_retry.setInterval(kHeldRetryMs);
        connect(&m_retry, &QTimer::timeout, this, [this] { flush(); });
    }

    // Runs the pending calls in order until a nested loop starts. A call that
    // itself processes events does not run later ones inside it: the outer
    // flush goes on once it returns.
    void flush()
    {
        if (m_flushing)
            return;
        m_flushing = true;
        while (!m_pending.empty()) {
            if (isInNestedEventLoop()) {
                m_retry.start();
                break;
            }
            Call call = std::move(m_pending.front());
            m_pending.pop_front();
            if (!call.contextGone() && call.fn)
                call.fn();
        }
        m_flushing = false;
    }

    std::deque<Call> m_pending;
    QTimer m_retry;
    bool m_flushing = false;
};

} // namespace

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void performOnMainThread(std::function<void()> fn, const QObject* context)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn)
        return;
    QMetaObject::invokeMethod(
        app,
        [call = makeCall(std::move(fn), context)] {
            if (!call.contextGone())
                call.fn();
        },
        Qt::QueuedConnection);
}

void performOnMainThreadInDefaultMode(std::function<void()> fn, const QObject* context)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn)
        return;
    QMetaObject::invokeMethod(
        app, [call = makeCall(std::move(fn), context)]() mutable { HeldCalls::instance().add(std::move(call)); },
        Qt::QueuedConnection);
}

bool isInNestedEventLoop()
{
    if (!isMainThread())
        return false;
    // QApplication::exec runs at loop level 1; anything above is nested.
    if (QThread::currentThread()->loopLevel() > 1)
        return true;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    return QApplication::activeModalWidget() || QApplication::activePopupWidget() || QWidget::mouseGrabber()
        || QGuiApplication::mouseButtons() != Qt::NoButton;
}

} // namespace platform
