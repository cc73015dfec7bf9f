#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace platform {

// A hub of named notifications ("QVNotiName_BuildThumb", "ReverseGeoFinished").
// post() delivers synchronously on the calling thread to every observer of
// the name; postOnMainThread() delivers on the main thread at a later turn
// of its loop. An observer is removed when its receiver dies. All members
// are thread-safe; a receiver that lives on the main thread should only be
// reached through postOnMainThread().
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Block = std::function<void(const QString& name, const QVariant& object, const QVariantMap& userInfo)>;

    static NotificationCenter& defaultCenter();

    // Observes `name` for `receiver` (or, without one, until the returned
    // connection is disconnected); the block runs on the thread that posts.
    QMetaObject::Connection addObserver(const QObject* receiver, const QString& name, Block block);
    // Removes every observer of `receiver`.
    void removeObserver(const QObject* receiver);

    void post(const QString& name, const QVariant& object = QVariant(), const QVariantMap& userInfo = {});
    void postOnMainThread(const QString& name, const QVariant& object = QVariant(),
                          const QVariantMap& userInfo = {});

Q_SIGNALS:
    void notification(const QString& name, const QVariant& object, const QVariantMap& userInfo);
};

} // namespace platform
