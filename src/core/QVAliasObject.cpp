/*
 * Holds one root folder: its bookmark, the place it resolves to now and the last known path,
 * called the reserve path. resolveWithMount turns the bookmark into a URL, with an empty URL for a
 * root that has no location at present. When the location changes and the caller asks for it,
 * updateReservePath stores the new path in memory, in the catalogue and in the saved folder
 * selection.
 */
#include "core/QVAliasObject.h"

#include "core/QVDatabase.h"
#include "core/QVLastSelectFolder.h"
#include "core/QVUtilitiesAccess.h"
#include "platform/Localized.h"

namespace {

// A weak pointer, so that this slot does not keep the database open. Once its owner lets go,
// mainDatabase returns null and the catalogue write is left out.
platform::Guarded<std::weak_ptr<QVDatabase>>& databaseSlot()
{
    static platform::Guarded<std::weak_ptr<QVDatabase>> database;
    return database;
}

} // namespace

QVAliasObject::QVAliasObject(qint64 aliasId, const QByteArray& data, const QUrl& url,
                             const QString& reservePath, const QImage& reserveImage, quint32 state,
                             quint32 type)
    : m_aliasId(aliasId)
    , m_state(state)
    , m_type(type)
    , m_aliasData(data)
    , m_aliasURL(url)
    , m_reservePath(reservePath)
    , m_reserveImage(reserveImage)
{
}

std::shared_ptr<QVAliasObject> QVAliasObject::aliasObjectWithId(qint64 aliasId, const QByteArray& data,
                                                                const QUrl& url, const QString& reservePath,
                                                                const QImage& reserveImage, quint32 state,
                                                                quint32 type)
{
    return std::make_shared<QVAliasObject>(aliasId, data, url, reservePath, reserveImage, state, type);
}

void QVAliasObject::setMainDatabase(const std::shared_ptr<QVDatabase>& database)
{
    databaseSlot().set(database);
}

std::shared_ptr<QVDatabase> QVAliasObject::mainDatabase()
{
    return databaseSlot().get().lock();
}

QString QVAliasObject::aliasPath() const
{
    const QUrl url = aliasURL();
    return url.isEmpty() ? QString() : url.toLocalFile();
}

// Falls back to the reserve path, so an unmounted root still has a name. /a/photos shows as
// "photos", while / has no last folder name and gets a localized one.
QString QVAliasObject::displayName() const
{
    QString path = aliasPath();
    if (path.isEmpty())
        path = reservePath();
    if (path.isEmpty())
        return QStringLiteral("");
    const QStringList components = QVUtilitiesAccess::pathComponents(path);
    if (components == QStringList{QStringLiteral("/")})
        return platform::localized("RootFolder_FileSystem");
    return components.isEmpty() ? QStringLiteral("") : components.last();
}

bool QVAliasObject::resolveWithMount(bool /*mount*/, bool includeMounted, bool updateReserve, QString* error)
{
    if (error)
        error->clear();
    // Returning here leaves both the URL and the stored status from the last resolving untouched.
    if (!includeMounted && isMounted())
        return false;
    const platform::Bookmark::Resolution resolution = platform::Bookmark::resolve(aliasData());
    // Stored even when the location stays the same, because the manager reads it afterwards to
    // tell a deleted folder from one that is only out of reach.
    m_status.store(resolution.status);
    QUrl url;
    if (resolution.status == platform::Bookmark::Status::Resolved) {
        // A bookmark that lands on / is accepted only if the reserve path is / as well. Otherwise
        // the URL stays empty, as for an unresolved one, though the status still says Resolved.
        const bool isFileSystemRoot = QVUtilitiesAccess::comparePath(resolution.path, QStringLiteral("/")) == 0;
        if (!isFileSystemRoot || QVUtilitiesAccess::comparePath(reservePath(), QStringLiteral("/")) == 0)
            url = QUrl::fromLocalFile(resolution.path);
    }
    const bool changed = QVUtilitiesAccess::compareURL(url, aliasURL()) != QVPathRelationSame;
    if (changed) {
        // The URL must be set first, since updateReservePath takes the new path from it.
        setAliasURL(url);
        if (updateReserve)
            updateReservePath();
    }
    if (error)
        *error = resolution.error;
    return changed;
}

// Resolves again only to compare; neither the URL nor the stored status changes, whatever the
// answer.
bool QVAliasObject::isStillResolved() const
{
    const QString path = aliasPath();
    if (path.isEmpty())
        return false;
    const platform::Bookmark::Resolution resolution = platform::Bookmark::resolve(aliasData());
    return resolution.status == platform::Bookmark::Status::Resolved
        && QVUtilitiesAccess::comparePath(resolution.path, path) == QVPathRelationSame;
}

bool QVAliasObject::updateReservePath()
{
    const QString path = aliasPath();
    // With no location now the old reserve path is kept, as it is the only trace of where the
    // folder was.
    if (path.isEmpty())
        return false;
    // Copied before it is overwritten, because followRename needs the old path as well. A root
    // moved from /a/old to /a/new passes on both.
    const QString reserve = reservePath();
    if (!reserve.isNull() && QVUtilitiesAccess::comparePath(path, reserve) == QVPathRelationSame)
        return false;
    setReservePath(path);
    if (const auto database = mainDatabase())
        database->updateFolderAliasWithId(aliasId(), path);
    // The root was renamed or moved: a selection stored under its old path
    // follows it.
    if (!reserve.isEmpty())
        QVLastSelectFolder::followRename(reserve, path);
    return true;
}
