/*
 * Keeps the list of root folders in step with two things: the catalogue's rows and the places
 * their bookmarks resolve to now. Loading merges doubled rows, builds one object per row, resolves
 * it and then marks zombies. Later mounts, unmounts and path changes resolve the affected roots
 * again. The steps that delete roots go through removeRootsWhere, which lets a root leave the list
 * only after its rows are gone. The path lookups work on a copy of the list and compare whole path
 * components, so that /ab is never taken to lie inside /a.
 */
#include "core/QVAliasManager.h"

#include "core/QVAliasCatalogue.h"
#include "core/QVDatabase.h"
#include "core/QVScanRoot.h"
#include "core/QVStringExt.h"
#include "core/QVUtilitiesAccess.h"

namespace {

// One slot for the whole program, built on first use, so the handler can be installed before a
// manager exists. Callers copy the handler out, test it and then call the copy.
platform::Guarded<QVAliasManager::RemoveThumbnailsHandler>& handlerSlot()
{
    static platform::Guarded<QVAliasManager::RemoveThumbnailsHandler> handler;
    return handler;
}

// No components means the root folder itself, which is written as a null path and not as an empty
// one. The components b and c give "b/c".
QString joinedOrNull(const QStringList& components)
{
    return components.isEmpty() ? QString() : components.join(QLatin1Char('/'));
}

// Whether the first components of `path` are exactly `prefix`.
bool startsWith(const QStringList& path, const QStringList& prefix)
{
    // The size test must come first: std::equal reads as many elements of `path` as `prefix` has
    // and would run past the end of a shorter path.
    return prefix.size() <= path.size() && std::equal(prefix.cbegin(), prefix.cend(), path.cbegin());
}

} // namespace

QVAliasManager::QVAliasManager(std::shared_ptr<QVDatabase> database)
    : m_database(std::move(database))
{
    // QVAliasObject holds this connection only weakly, so it is the manager's own pointer that
    // keeps it usable for reserve path updates.
    QVAliasObject::setMainDatabase(m_database);
}

QVAliasManager::~QVAliasManager() = default;

void QVAliasManager::setRemoveThumbnailsHandler(RemoveThumbnailsHandler handler)
{
    handlerSlot().set(std::move(handler));
}

QVAliasArray QVAliasManager::aliasArray() const
{
    return m_aliasArray.get();
}

void QVAliasManager::setAliasArray(const QVAliasArray& array)
{
    m_aliasArray.set(array);
}

void QVAliasManager::loadAlias()
{
    QVAliasArray array;
    if (m_database) {
        // The merge comes before the rows are read, so that no object is made for a row that is
        // about to be merged away. When it fails, loading goes on with the rows as they are.
        const auto left = QVAliasMerge::mergeDuplicates(*m_database);
        const RemoveThumbnailsHandler handler = handlerSlot().get();
        if (left && !left->isEmpty() && handler)
            handler(*left);
        const auto rows = QVAliasCatalogue::folderAliasRows(*m_database);
        // A failed read counts as no rows. Each object starts with an empty URL and gets its
        // location from the resolving below.
        for (const QVAliasCatalogue::FolderAliasRow& row : rows.value_or(QList<QVAliasCatalogue::FolderAliasRow>()))
            array << QVAliasObject::aliasObjectWithId(row.aliasId, row.data, QUrl(), row.reservePath, QImage(),
                                                      row.state, row.type);
    }
    // The list has to be in place first, because the resolving walks the stored list and not this
    // local one. Zombies come last, since they depend on where the roots were found.
    setAliasArray(array);
    resolveAllAliasWithMount(false, false, true);
    updateZombies();

    // The resolver holds the manager weakly and so does not keep it alive; once the manager is
    // gone it answers a null path. A manager that no shared_ptr owns has no weak pointer to give
    // and installs no resolver.
    const std::weak_ptr<QVAliasManager> weak = weak_from_this();
    if (!weak.expired())
        QVDatabase::setRootPathResolver([weak](qint64 aliasId) {
            const auto self = weak.lock();
            const auto root = self ? self->findAliasObjectById(aliasId) : nullptr;
            return root ? root->aliasPath() : QString();
        });
}

void QVAliasManager::loadAddedAlias()
{
    if (!m_database)
        return;
    const auto rows = QVAliasCatalogue::folderAliasRows(*m_database);
    QVAliasArray added;
    for (const QVAliasCatalogue::FolderAliasRow& row : rows.value_or(QList<QVAliasCatalogue::FolderAliasRow>())) {
        if (findAliasObjectById(row.aliasId))
            continue;
        added << QVAliasObject::aliasObjectWithId(row.aliasId, row.data, QUrl(), row.reservePath, QImage(), row.state,
                                                 row.type);
        // Resolved before it joins the list, so that a reader on another thread does not meet it
        // without its location.
        added.last()->resolveWithMount(false, false, true);
    }
    if (added.isEmpty())
        return;
    m_aliasArray.update([&](QVAliasArray& array) { array << added; });
    // A local root given whose folder is gone goes, as at the start.
    removeRootsWhere([&](const QVAliasObjectPtr& root) { return added.contains(root) && isGone(root); });
    updateZombies();
}

void QVAliasManager::addAliasObject(const QVAliasObjectPtr& aliasObject)
{
    m_aliasArray.update([&](QVAliasArray& array) { array << aliasObject; });
}

std::optional<QVAliasMerge::Root> QVAliasManager::insertRoot(const QByteArray& data, quint32 type,
                                                             const QString& folder)
{
    if (!m_database)
        return std::nullopt;
    // The first 0 stands where the id goes and is not read: a new row gets its id from the insert.
    // The last 0 is the state, so a new root starts without the trashed bit. The list is not
    // touched here.
    return QVAliasMerge::insertOrFind(*m_database, {0, data, folder, type, 0});
}

QVAliasArray QVAliasManager::volumDidMount(const QVariantMap&)
{
    QVAliasArray changed;
    // Only unmounted roots are tried, which is why includeMounted can stay false. The zombies are
    // worked out again because a root that came back may now cover a trashed one.
    for (const QVAliasObjectPtr& root : aliasArray())
        if (!root->isMounted() && root->resolveWithMount(false, false, true))
            changed << root;
    if (!changed.isEmpty())
        updateZombies();
    return changed;
}

QVAliasArray QVAliasManager::volumDidUnmount(const QVariantMap&)
{
    QVAliasArray changed;
    // includeMounted has to be true here, otherwise resolveWithMount would return at once for a
    // mounted root and nothing would be noticed. The reserve path is left as it was, so the root
    // keeps its last known place.
    for (const QVAliasObjectPtr& root : aliasArray())
        if (root->isMounted() && root->resolveWithMount(false, true, false))
            changed << root;
    if (!changed.isEmpty())
        updateZombies();
    return changed;
}

QVAliasArray QVAliasManager::aliasPathChanged(const QString& path)
{
    QVAliasArray changed;
    // The order of the tests matters: only a root at this path is resolved, and isGone reads the
    // status which that resolving has just stored. A root whose location did not change stays and
    // is not reported.
    removeRootsWhere([&](const QVAliasObjectPtr& root) {
        if (!root->isMounted() || QVUtilitiesAccess::comparePath(root->aliasPath(), path) != QVPathRelationSame
            || !root->resolveWithMount(false, true, true))
            return false;
        changed << root;
        return isGone(root);
    });
    return changed;
}

QVAliasObjectPtr QVAliasManager::findAliasObjectByPath(const QString& path) const
{
    for (const QVAliasObjectPtr& root : aliasArray())
        if (root->isMounted() && QVUtilitiesAccess::comparePath(root->aliasPath(), path) == QVPathRelationSame)
            return root;
    return nullptr;
}

QVAliasObjectPtr QVAliasManager::findAliasObjectById(qint64 aliasId) const
{
    for (const QVAliasObjectPtr& root : aliasArray())
        if (root->aliasId() == aliasId)
            return root;
    return nullptr;
}

QString QVAliasManager::pathWithAliasObject(const QVAliasObjectPtr& aliasObject, const QString& relativePath)
{
    return QVScanRoot{aliasObject, relativePath}.folderPath();
}

QVAliasObjectPtr QVAliasManager::appropriateAliasObjectForPath(const QString& path, QString* relativePath,
                                                               bool ignoreTrash) const
{
    const QStringList components = QVUtilitiesAccess::pathComponents(path);
    QVAliasObjectPtr best;
    qsizetype bestCount = 0;
    for (const QVAliasObjectPtr& root : aliasArray()) {
        if ((ignoreTrash && root->isTrashed()) || !root->isMounted())
            continue;
        const QStringList rootComponents = QVUtilitiesAccess::pathComponents(root->aliasPath());
        // Using <= lets the first of equally deep roots win. With roots /a and /a/b, the path
        // /a/b/c/d first finds /a, then the deeper /a/b, and `relativePath` becomes "c/d".
        if (rootComponents.size() <= bestCount || !startsWith(components, rootComponents))
            continue;
        best = root;
        bestCount = rootComponents.size();
    }
    if (best && relativePath)
        *relativePath = joinedOrNull(components.mid(bestCount));
    return best;
}

QVAliasArray QVAliasManager::findSubAliasByAliasObject(const QVAliasObjectPtr& aliasObject,
                                                       const QString& relativePath) const
{
    QVAliasArray inside;
    const QString folder = pathWithAliasObject(aliasObject, relativePath);
    // An unmounted root has no folder path, so nothing can be inside it.
    if (folder.isEmpty())
        return inside;
    for (const QVAliasObjectPtr& root : aliasArray())
        if (root->isMounted() && QVStringExt::isParentOfPath(folder, root->aliasPath()))
            inside << root;
    return inside;
}

void QVAliasManager::updateFolderByAliasObject(const QVAliasObjectPtr& aliasObject)
{
    if (!m_database || !aliasObject || !aliasObject->isMounted())
        return;
    const QStringList newComponents = QVUtilitiesAccess::pathComponents(aliasObject->aliasPath());
    for (const QVAliasObjectPtr& outer : aliasArray()) {
        if (!outer->isMounted())
            continue;
        const QStringList outerComponents = QVUtilitiesAccess::pathComponents(outer->aliasPath());
        // Only strictly shorter paths count as enclosing, which also leaves out the new root
        // itself, as it is in the list by its own path.
        if (outerComponents.size() >= newComponents.size() || !startsWith(newComponents, outerComponents))
            continue;
        const auto rows = QVAliasCatalogue::folderRowsOfAliasId(*m_database, outer->aliasId());
        if (!rows)
            continue;
        const QStringList between = newComponents.mid(outerComponents.size());
        for (const QVAliasCatalogue::FolderRow& row : *rows) {
            const QStringList relative = QVUtilitiesAccess::pathComponents(row.relativePath);
            // Example: the outer root is /a and the new one /a/b, so `between` is "b". The row
            // "b/c" moves and becomes "c", the row "b" becomes the new root's null path, and the
            // row "x" stays with /a.
            if (!startsWith(relative, between))
                continue;
            m_database->updateFolderWithId(row.folderId, aliasObject->aliasId(),
                                           joinedOrNull(relative.mid(between.size())));
        }
    }
}

bool QVAliasManager::removeAlias(qint64 aliasId, QVDatabase& database)
{
    // The ids are read before the rows are deleted, because afterwards nothing tells which
    // thumbnails belonged to the root. The && chain deletes only when both reads worked.
    const auto fileIds = QVAliasCatalogue::imageFileIdsOfAliasId(database, aliasId);
    const auto folderIds = QVAliasCatalogue::folderIdsOfAliasId(database, aliasId);
    if (!fileIds || !folderIds || !QVAliasCatalogue::removeRows(database, aliasId, *fileIds, *folderIds))
        return false;
    const RemoveThumbnailsHandler handler = handlerSlot().get();
    if (handler && !fileIds->isEmpty())
        handler(*fileIds);
    return true;
}

bool QVAliasManager::removeAliasObject(const QVAliasObjectPtr& aliasObject)
{
    // Without a database the answer is false, so the root stays in the list.
    return m_database && removeAlias(aliasObject->aliasId(), *m_database);
}

// Reads the status left by the last resolving, so call it only after resolveWithMount. An
// unmounted root with another status, or of another type, is not gone and keeps its rows.
bool QVAliasManager::isGone(const QVAliasObjectPtr& aliasObject)
{
    return !aliasObject->isMounted() && aliasObject->type() == QVAliasTypeLocal
        && aliasObject->resolutionStatus() == platform::Bookmark::Status::Gone;
}

bool QVAliasManager::resolveAllAliasWithMount(bool mount, bool includeMounted, bool updateReserve)
{
    bool changed = false;
    // The visit does the resolving itself, so `changed` also covers roots that are deleted in the
    // same walk.
    removeRootsWhere([&](const QVAliasObjectPtr& root) {
        if (root->resolveWithMount(mount, includeMounted, updateReserve))
            changed = true;
        return isGone(root);
    });
    return changed;
}

// Works in two passes, since a trashed root can only be judged once all active ones are known.
// Unmounted roots lose the mark and cover nothing.
void QVAliasManager::updateZombies()
{
    const QVAliasArray array = aliasArray();
    QVAliasArray active;
    QVAliasArray candidates;
    for (const QVAliasObjectPtr& root : array) {
        if (root->isMounted() && root->isTrashed()) {
            candidates << root;
        } else {
            root->setIsZombie(false);
            if (root->isMounted())
                active << root;
        }
    }
    for (const QVAliasObjectPtr& candidate : candidates) {
        const bool covered = std::any_of(active.cbegin(), active.cend(), [&](const QVAliasObjectPtr& root) {
            // The direction counts: a trashed /a/b is covered by an active /a, but a trashed /a is
            // not covered by an active /a/b and becomes a zombie.
            const QVPathRelation relation = QVUtilitiesAccess::compareURL(candidate->aliasURL(), root->aliasURL());
            return relation == QVPathRelationSame || relation == QVPathRelationInside;
        });
        candidate->setIsZombie(!covered);
    }
}

QStringList QVAliasManager::getMonitorPathArray() const
{
    QStringList paths;
    for (const QVAliasObjectPtr& root : aliasArray()) {
        // Relies on marks that updateZombies has set. A trashed root covered by an active one is
        // no zombie, so its path is listed too.
        if (!root->isMounted() || root->isZombie())
            continue;
        const QString path = root->aliasPath();
        const bool listed = std::any_of(paths.cbegin(), paths.cend(), [&](const QString& other) {
            return QVUtilitiesAccess::comparePath(other, path) == QVPathRelationSame;
        });
        if (!listed)
            paths << path;
    }
    return paths;
}

QList<QUrl> QVAliasManager::getShouldStartAccessURLArray() const
{
    QList<QUrl> urls;
    for (const QVAliasObjectPtr& root : aliasArray()) {
        if (!root->isMounted() || root->isTrashed())
            continue;
        const QUrl url = root->aliasURL();
        const bool covered = std::any_of(urls.cbegin(), urls.cend(), [&](const QUrl& listed) {
            const QVPathRelation relation = QVUtilitiesAccess::compareURL(listed, url);
            return relation == QVPathRelationSame || relation == QVPathRelationAncestor;
        });
        if (covered)
            continue;
        // A folder found later may enclose some already listed, and those go. From /a/b, /c and /a
        // in this order, /a/b is dropped when /a arrives and the result is /c, /a.
        urls.removeIf([&](const QUrl& listed) {
            return QVUtilitiesAccess::compareURL(listed, url) == QVPathRelationInside;
        });
        urls << url;
    }
    return urls;
}

void QVAliasManager::removeZombieAlias()
{
    // Taken before anything is deleted, trashed roots included, so the outcome does not depend on
    // the order of the walk. With /a and /a/b both trashed, only /a goes in this call, as /a/b
    // still counts as inside it.
    QVAliasArray mounted;
    for (const QVAliasObjectPtr& root : aliasArray())
        if (root->isMounted())
            mounted << root;
    removeRootsWhere([&](const QVAliasObjectPtr& root) {
        const bool inside = std::any_of(mounted.cbegin(), mounted.cend(), [&](const QVAliasObjectPtr& other) {
            return QVUtilitiesAccess::compareURL(root->aliasURL(), other->aliasURL()) == QVPathRelationInside;
        });
        return root->isMounted() && root->isTrashed() && !inside;
    });
}

void QVAliasManager::removeRootsWhere(const std::function<bool(const QVAliasObjectPtr&)>& visit)
{
    QVAliasArray kept;
    const QVAliasArray array = aliasArray();
    // `visit` runs once for each root, in list order, and callers rely on that for their side
    // effects. A root whose rows could not be deleted is kept, so the list and the catalogue still
    // agree.
    for (const QVAliasObjectPtr& root : array)
        if (!visit(root) || !removeAliasObject(root))
            kept << root;
    if (kept.size() != array.size())
        setAliasArray(kept);
}
