/*
 * Sends all notifications through one Qt signal, and each observer's connection filters by name.
 * Posting runs the matching blocks before it returns, while the main-thread variant queues a call
 * that posts later.
 */
#include "platform/NotificationCenter.h"

#include "platform/MainThread.h"

#include <QCoreApplication>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = [] {
        auto* c = new NotificationCenter;
        // The first caller may be on any thread, so the new object is handed to the application's
        // thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            c->moveToThread(app->thread());
        return c;
    }();
    return *center;
}

QMetaObject::Connection NotificationCenter::addObserver(const QObject* receiver, const QString& name, Block block)
{
    if (!block)
        return {};
    // Direct: the block runs on the posting thread, whatever thread the
    // receiver belongs to.
    return connect(
        this, &NotificationCenter::notification, receiver ? receiver : this,
        [name, block = std::move(block)](const QString& posted, const QVariant& object, const QVariantMap& userInfo) {
            if (posted == name)
                block(posted, object, userInfo);
        },
        Qt::DirectConnection);
}

void NotificationCenter::removeObserver(const QObject* receiver)
{
    // A null receiver is a wildcard to disconnect(), which would remove the observers of all
    // receivers.
    if (receiver)
        disconnect(this, &NotificationCenter::notification, receiver, nullptr);
}

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo)
{
    Q_EMIT notification(name, object, userInfo);
}

void NotificationCenter::postOnMainThread(const QString& name, const QVariant& object, const QVariantMap& userInfo)
{
    // Copies the arguments, since the caller's references may be gone when the call runs.
    performOnMainThread([this, name, object, userInfo] { post(name, object, userInfo); }, this);
}

} // namespace platform
