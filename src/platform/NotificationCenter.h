#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace platform {

// A hub of named notifications. post() delivers synchronously on the calling
// thread to every observer; postOnMainThread() delivers on the main thread at
// a later turn of its loop. An observer is removed when its receiver dies.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& defaultCenter();

    // Observes `name` for `receiver`; the block runs on the thread that posts.
    QMetaObject::Connection addObserver(const QObject* receiver, const QString& name,
                                        std::function<void(const QString& name, const QVariant& object,
                                                           const QVariantMap& userInfo)> block);
    void removeObserver(const QObject* receiver);

    void post(const QString& name, const QVariant& object = QVariant(), const QVariantMap& userInfo = {});
    void postOnMainThread(const QString& name, const QVariant& object = QVariant(), const QVariantMap& userInfo = {});

Q_SIGNALS:
    void notification(const QString& name, const QVariant& object, const QVariantMap& userInfo);
};

} // namespace platform
