#pragma once

#include "platform/Guarded.h"
#include "platform/Bookmark.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

class QVDatabase;

// Bits of a root folder's state (the "State" column of "FolderAlias").
enum QVAliasState : quint32 {
    // The user removed the root from the source list; its catalogue rows stay.
    QVAliasStateTrashed = 1,
};

// The kind of volume a root folder lies on (the "Type" column).
enum QVAliasType : quint32 {
    QVAliasTypeLocal = 0,
    QVAliasTypeNetwork = 1,
    QVAliasTypeRemovable = 2,
};

// One root folder of the source list: its bookmark, where it resolved to
// (none while it is unresolved or its volume is not mounted), its last
// known path, state bits and volume type.
//
// Objects are shared between the main thread, which changes them in place,
// and the scan queue and background threads, which read them: every field
// is read and written atomically, so a reader sees either the old or the
// new value.
class QVAliasObject {
public:
    QVAliasObject(qint64 aliasId, const QByteArray& data, const QUrl& url, const QString& reservePath,
                  const QImage& reserveImage, quint32 state, quint32 type);

    static std::shared_ptr<QVAliasObject> aliasObjectWithId(qint64 aliasId, const QByteArray& data,
                                                            const QUrl& url, const QString& reservePath,
                                                            const QImage& reserveImage, quint32 state,
                                                            quint32 type);

    // The main-thread connection to "files.db" that updateReservePath
    // writes to. Installed by the root-folder manager.
    static void setMainDatabase(const std::shared_ptr<QVDatabase>& database);
    static std::shared_ptr<QVDatabase> mainDatabase();

    qint64 aliasId() const { return m_aliasId.load(); }
    void setAliasId(qint64 value) { m_aliasId.store(value); }
    QByteArray aliasData() const { return m_aliasData.get(); }
    void setAliasData(const QByteArray& value) { m_aliasData.set(value); }
    // The resolved folder as a local file URL; empty for none.
    QUrl aliasURL() const { return m_aliasURL.get(); }
    void setAliasURL(const QUrl& value) { m_aliasURL.set(value); }
    // The resolved folder's path; a null text for none.
    QString aliasPath() const;
    QString reservePath() const { return m_reservePath.get(); }
    void setReservePath(const QString& value) { m_reservePath.set(value); }
    QImage reserveImage() const { return m_reserveImage.get(); }
    void setReserveImage(const QImage& value) { m_reserveImage.set(value); }
    quint32 state() const { return m_state.load(); }
    void setState(quint32 value) { m_state.store(value); }
    quint32 type() const { return m_type.load(); }
    void setType(quint32 value) { m_type.store(value); }
    bool isZombie() const { return m_isZombie.load(); }
    void setIsZombie(bool value) { m_isZombie.store(value); }

    bool isMounted() const { return !aliasURL().isEmpty(); }
    bool isTrashed() const { return (state() & QVAliasStateTrashed) != 0; }

    // The folder's name as the file manager shows it, at the resolved path
    // when mounted, else at the reserve path; "" without either.
    QString displayName() const;

    // Resolves the bookmark into aliasURL. Nothing is mounted on this
    // system, so `mount` changes nothing. A mounted root is left alone
    // unless `includeMounted`. A resolution to "/" counts as none unless the
    // reserve path is "/" too. Answers YES when the resolved location
    // changed (a change of letter case is a change: paths are exact); with
    // `updateReserve` the reserve path then follows. `error` receives the
    // reason when the bookmark did not resolve, and is cleared otherwise.
    bool resolveWithMount(bool mount, bool includeMounted, bool updateReserve, QString* error = nullptr);
    // How the last resolution ended (Invalid before the first one). Only a
    // root whose status is Gone has lost its folder for certain.
    platform::Bookmark::Status resolutionStatus() const { return m_status.load(); }
    // Whether the root is still where it resolved to: mounted, and its
    // bookmark resolves again, now, to the same folder (its volume is still
    // mounted there and the folder can be reached). Changes nothing; reads
    // the mount table. Asked before rows of missing files are removed, so
    // that a volume that went away in the meantime costs no rows. Any thread.
    bool isStillResolved() const;

    // When mounted and the resolved path differs from the reserve path (or
    // there is none), stores it as the reserve path and writes it to the
    // root's "FolderAlias" row; YES when it did.
    bool updateReservePath();

private:
    std::atomic<qint64> m_aliasId;
    std::atomic<quint32> m_state;
    std::atomic<quint32> m_type;
    std::atomic<bool> m_isZombie{false};
    std::atomic<platform::Bookmark::Status> m_status{platform::Bookmark::Status::Invalid};
    platform::Guarded<QByteArray> m_aliasData;
    platform::Guarded<QUrl> m_aliasURL;
    platform::Guarded<QString> m_reservePath;
    platform::Guarded<QImage> m_reserveImage;
};

using QVAliasObjectPtr = std::shared_ptr<QVAliasObject>;
using QVAliasArray = QList<QVAliasObjectPtr>;
