#pragma once

#include "core/QVAliasMerge.h"
#include "core/QVAliasObject.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QVDatabase;

// The user's root folders for the whole run: loads them from the
// "FolderAlias" rows, resolves their bookmarks, follows mounts, unmounts
// and changes of a root's own path, finds the root that holds a path,
// moves folder rows to a root added inside another, marks zombies, lists
// the paths to watch and the folders to hold access to, and deletes a
// local root whose folder is really gone together with its catalogue rows.
//
// aliasArray is read and replaced whole under a lock, so readers on the
// scan queue and background threads always hold a complete list; every
// change copies it. Catalogue work uses the main-thread connection given
// at construction. Paths are compared exactly.
class QVAliasManager : public std::enable_shared_from_this<QVAliasManager> {
public:
    // `database` is the main-thread connection to "files.db"; it also
    // becomes the connection that QVAliasObject::updateReservePath writes to.
    explicit QVAliasManager(std::shared_ptr<QVDatabase> database);
    ~QVAliasManager();
    QVAliasManager(const QVAliasManager&) = delete;
    QVAliasManager& operator=(const QVAliasManager&) = delete;

    std::shared_ptr<QVDatabase> database() const { return m_database; }

    // Queues the removal of the stored thumbnails of image files (a
    // thumbnail removal operation on the thumbnail build queue, with that
    // queue's connection to "thumbnail.db"). Installed once at start-up by
    // the thumbnail side; without one, nothing is queued.
    using RemoveThumbnailsHandler = std::function<void(const QList<qint64>& fileIds)>;
    static void setRemoveThumbnailsHandler(RemoveThumbnailsHandler handler);

    QVAliasArray aliasArray() const;
    void setAliasArray(const QVAliasArray& array);

    // Start-up, main thread: merges rows that are one folder (QVAliasMerge;
    // the thumbnails of photos that leave for it go), reads every
    // "FolderAlias" row, resolves the roots without mounting (updating
    // reserve paths), deletes local roots whose folder is gone, recomputes
    // the zombies, and answers the catalogue's root paths
    // (QVDatabase::setRootPathResolver) from then on.
    void loadAlias();
    // The rows that are not in the list yet (the roots a read-back gave
    // beside the window), each added and resolved; the roots listed stay
    // the same objects, and so do the source list's items and the scans
    // that name them. Main thread.
    void loadAddedAlias();
    void addAliasObject(const QVAliasObjectPtr& aliasObject);
    // The root row of a folder to be added (its bookmark `data`): the
    // catalogue's row of the same folder when it holds one (one this list
    // has not loaded: a read-back gives roots beside the window), else a
    // new one. None when the catalogue could not be written.
    std::optional<QVAliasMerge::Root> insertRoot(const QByteArray& data, quint32 type, const QString& folder);

    // The roots whose location changed: after a mount, the unmounted roots
    // that resolve now; after an unmount, the mounted ones that no longer
    // do. The argument (the notification's information) is not looked at.
    QVAliasArray volumDidMount(const QVariantMap& notification = {});
    QVAliasArray volumDidUnmount(const QVariantMap& notification = {});
    // Re-resolves the mounted roots whose resolved path is `path`; a local
    // one whose folder is now gone is deleted with its rows.
    QVAliasArray aliasPathChanged(const QString& path);

    // The first mounted root whose resolved path is `path`.
    QVAliasObjectPtr findAliasObjectByPath(const QString& path) const;
    QVAliasObjectPtr findAliasObjectById(qint64 aliasId) const;
    // The root's resolved path with `relativePath` appended; null when the
    // root is not mounted.
    static QString pathWithAliasObject(const QVAliasObjectPtr& aliasObject,
                                       const QString& relativePath = QString());

    // The deepest mounted root that holds `path` (the first in the list of
    // equally deep ones), skipping roots removed from the source list when
    // `ignoreTrash`. `relativePath` receives the rest of the path below it,
    // null for the root itself; it is left alone when no root holds the path.
    QVAliasObjectPtr appropriateAliasObjectForPath(const QString& path, QString* relativePath,
                                                   bool ignoreTrash) const;
    // The mounted roots (removed ones included) that lie strictly inside the
    // folder at `relativePath` of the root, in list order; empty for none.
    QVAliasArray findSubAliasByAliasObject(const QVAliasObjectPtr& aliasObject,
                                           const QString& relativePath) const;

    // For a newly added mounted root N: the "Folder" rows that enclosing
    // mounted roots hold at or inside N move to N, with their relative
    // paths made relative to N. Main thread, under the folder-insertion lock.
    void updateFolderByAliasObject(const QVAliasObjectPtr& aliasObject);

    // Deletes a root and all its catalogue rows (see QVAliasCatalogue::
    // removeRows) and, once they are gone, queues the removal of its
    // thumbnails. Nothing is deleted when a read fails. The list is not
    // touched. YES when the rows are gone.
    bool removeAlias(qint64 aliasId, QVDatabase& database);

    // Resolves every root with the flags; a local root whose folder is gone
    // (its volume present) is deleted with its rows and dropped. A root on a
    // volume that is not mounted, or one that cannot be reached now, keeps
    // its rows. YES when any root's location changed.
    bool resolveAllAliasWithMount(bool mount, bool includeMounted, bool updateReserve);

    // A zombie is a mounted root removed from the source list that no active
    // (mounted, not removed) root equals or contains.
    void updateZombies();
    // The resolved paths of the mounted roots that are not zombies, in list
    // order, without repeats.
    QStringList getMonitorPathArray() const;
    // The outermost folders of the mounted roots not removed from the
    // source list, each once.
    QList<QUrl> getShouldStartAccessURLArray() const;
    // Deletes, with their rows, the mounted removed roots that lie strictly
    // inside no mounted root.
    void removeZombieAlias();

private:
    // Deletes the root's rows and answers whether it may leave the list.
    bool removeAliasObject(const QVAliasObjectPtr& aliasObject);
    // Walks a copy of the list; a root for which `visit` answers YES is
    // deleted with its rows and, once they are gone, dropped. The list is
    // replaced when anything was dropped.
    void removeRootsWhere(const std::function<bool(const QVAliasObjectPtr&)>& visit);
    static bool isGone(const QVAliasObjectPtr& aliasObject);

    std::shared_ptr<QVDatabase> m_database;
    platform::Guarded<QVAliasArray> m_aliasArray;
};
