#include "platform/DelayedCalls.h"

#include <QObject>
#include <QTimer>

namespace platform::DelayedCalls {

namespace {

// The timer of one (target, name) pair: a child of the target, found again
// by its object name.
class DelayedCallTimer : public QTimer {
public:
    DelayedCallTimer(QObject* target, const QString& objectName) : QTimer(target)
    {
        setObjectName(objectName);
        setSingleShot(true);
        connect(this, &QTimer::timeout, this, [this] {
            // Moved out first: the call may schedule the pair again or delete
            // the target (and with it this timer).
            std::function<void()> fn = std::move(m_call);
            m_call = nullptr;
            if (fn)
                fn();
        });
    }

    void schedule(int delayMs, std::function<void()> fn)
    {
        m_call = std::move(fn);
        start(qMax(0, delayMs));
    }

    void drop()
    {
        stop();
        m_call = nullptr;
    }

private:
    std::function<void()> m_call;
};

QString timerName(const QString& name)
{
    return QStringLiteral("larkspin.delayedCall.") + name;
}

DelayedCallTimer* timerOf(QObject* target, const QString& name)
{
    if (!target)
        return nullptr;
    const QString objectName = timerName(name);
    for (QObject* child : target->children())
        if (auto* timer = dynamic_cast<DelayedCallTimer*>(child); timer && timer->objectName() == objectName)
            return timer;
    return nullptr;
}

} // namespace

void perform(QObject* target, const QString& name, int delayMs, std::function<void()> fn)
{
    if (!target)
        return;
    DelayedCallTimer* timer = timerOf(target, name);
    if (!timer)
        timer = new DelayedCallTimer(target, timerName(name));
    timer->schedule(delayMs, std::move(fn));
}

void cancel(QObject* target, const QString& name)
{
    if (DelayedCallTimer* timer = timerOf(target, name))
        timer->drop();
}

bool isPending(QObject* target, const QString& name)
{
    const DelayedCallTimer* timer = timerOf(target, name);
    return timer && timer->isActive();
}

} // namespace platform::DelayedCalls
