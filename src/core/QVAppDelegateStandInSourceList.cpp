/*
 * Keeps a tree of folder nodes under the manager's root folders and flattens it into numbered rows
 * whenever a row is asked for. Nodes are made on lookup and compared by pointer, so selection, row
 * numbers and reloads all depend on the same node being kept for a folder. Selecting rows,
 * inserting a root and an explicit notification all end in one handler, which resolves the
 * selected roots, saves their paths and requests a scan. Reloading only prunes the selection and
 * does not run that handler.
 */
#include "core/QVAppDelegateStandInSourceList.h"

#include "core/QVAliasManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVUtilities.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>

#include <algorithm>

// One node of the tree. A parent owns its children and a child refers back weakly, so the two do
// not keep each other alive.
class QVAppDelegateStandInSourceList::Folder : public QVAppDelegateSourceList::Item {
public:
    Folder(QVAliasObjectPtr aliasObject, QString relativePath, const std::shared_ptr<Folder>& parent)
        : m_aliasObject(std::move(aliasObject))
        , m_relativePath(std::move(relativePath))
        , m_parent(parent)
    {
    }

    QString folderPath() const override { return QVAliasManager::pathWithAliasObject(m_aliasObject, m_relativePath); }
    ItemPtr parentItem() const override { return m_parent.lock(); }

    const QVAliasObjectPtr& aliasObject() const { return m_aliasObject; }
    // Both tests are needed: a subfolder whose parent node has gone also has an expired parent,
    // but its relative path is not empty.
    bool isRoot() const { return m_parent.expired() && m_relativePath.isEmpty(); }
    bool expanded = false;
    QList<std::shared_ptr<Folder>> children;

    // The subfolder of that name; with `tryLoad` one that exists on disk is
    // added to the rows when first asked for.
    static std::shared_ptr<Folder> child(const std::shared_ptr<Folder>& folder, const QString& name, bool tryLoad)
    {
        for (const auto& c : std::as_const(folder->children))
            if (QFileInfo(c->folderPath()).fileName() == name)
                return c;
        // An empty folder path must stop the lookup here, since "" + "/" + name would otherwise be
        // looked for at the top of the file system.
        const QString path = folder->folderPath();
        if (!tryLoad || path.isEmpty() || !QFileInfo(path + QLatin1Char('/') + name).isDir())
            return {};
        // Paths stay relative to the root folder: "May" below the root's "2023" becomes
        // "2023/May", while "2023" directly below the root has no leading slash.
        const QString relative = folder->m_relativePath.isEmpty() ? name : folder->m_relativePath + QLatin1Char('/') + name;
        auto made = std::make_shared<Folder>(folder->m_aliasObject, relative, folder);
        folder->children.append(made);
        // Sorting can move the siblings, so row numbers taken before a loading lookup may no
        // longer fit.
        std::sort(folder->children.begin(), folder->children.end(), [](const auto& a, const auto& b) {
            return QString::compare(a->folderPath(), b->folderPath(), Qt::CaseInsensitive) < 0;
        });
        return made;
    }

    // Parent first, then its children when expanded: an expanded root A with x and y, followed by
    // root B, gives A 0, x 1, y 2, B 3. The node's own shared pointer is passed in because the
    // rows hold owners, not raw pointers.
    void appendRows(QList<ItemPtr>& rows, const std::shared_ptr<Folder>& self) const
    {
        rows.append(self);
        if (expanded)
            for (const auto& c : children)
                c->appendRows(rows, c);
    }

private:
    QVAliasObjectPtr m_aliasObject;
    QString m_relativePath;
    std::weak_ptr<Folder> m_parent;
};

QVAppDelegateStandInSourceList::QVAppDelegateStandInSourceList(QVAppDelegate& delegate)
    : m_delegate(delegate)
{
    reloadData();
}

QVAppDelegateStandInSourceList::~QVAppDelegateStandInSourceList() = default;

QList<QVAppDelegateSourceList::ItemPtr> QVAppDelegateStandInSourceList::rows() const
{
    QList<ItemPtr> rows;
    for (const auto& root : m_roots)
        root->appendRows(rows, root);
    return rows;
}

void QVAppDelegateStandInSourceList::reloadData()
{
    QList<std::shared_ptr<Folder>> roots;
    if (const auto manager = m_delegate.aliasManager()) {
        for (const QVAliasObjectPtr& alias : manager->aliasArray()) {
            if (alias->isTrashed())
                continue;
            // A root that already has a node keeps it, and with it the expanded state, the loaded
            // children and the pointer the selection holds. A fresh node would lose all three.
            const auto kept = std::find_if(m_roots.cbegin(), m_roots.cend(),
                                           [&](const auto& root) { return root->aliasObject() == alias; });
            roots.append(kept != m_roots.cend() ? *kept : std::make_shared<Folder>(alias, QString(), nullptr));
        }
    }
    m_roots = roots;
    const QList<ItemPtr> all = rows();
    // Items without a row any more leave the selection quietly; no scan is requested for that
    // here.
    m_selected.erase(std::remove_if(m_selected.begin(), m_selected.end(),
                                    [&](const ItemPtr& item) { return !all.contains(item); }),
                     m_selected.end());
}

QVAppDelegateSourceList::ItemPtr QVAppDelegateStandInSourceList::folderItemWithAliasObject(
    const QVAliasObjectPtr& aliasObject, const QString& relativePath, bool tryLoad)
{
    if (!aliasObject)
        return {};
    // The same object matches at once; otherwise a different object with the same URL counts as
    // the same root. The null test guards the URL comparison, as the manager's answer below is
    // passed in unchecked.
    auto rootFor = [this](const QVAliasObjectPtr& alias) -> std::shared_ptr<Folder> {
        for (const auto& root : std::as_const(m_roots))
            if (root->aliasObject() == alias
                || (alias && QVUtilities::compareURL(root->aliasObject()->aliasURL(), alias->aliasURL())
                                 == QVPathRelationSame))
                return root;
        return {};
    };
    std::shared_ptr<Folder> folder = rootFor(aliasObject);
    QString relative = relativePath;
    // With no row for this object, its full path is given to the manager, and the walk restarts
    // from the root it names with the relative path it fills in.
    if (!folder) {
        const QString path = QVAliasManager::pathWithAliasObject(aliasObject, relativePath);
        const auto manager = m_delegate.aliasManager();
        if (path.isNull() || !manager)
            return {};
        relative.clear();
        folder = rootFor(manager->appropriateAliasObjectForPath(path, &relative, true));
        if (!folder)
            return {};
    }
    // Empty parts are skipped, so a null path returns the root itself and "2023//May" takes two
    // steps. When a later step fails, folders loaded by earlier steps stay in the tree.
    for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        folder = Folder::child(folder, name, tryLoad);
        if (!folder)
            return {};
    }
    return folder;
}

void QVAppDelegateStandInSourceList::expandItem(const ItemPtr& item)
{
    if (auto folder = std::dynamic_pointer_cast<Folder>(item))
        folder->expanded = true;
}

int QVAppDelegateStandInSourceList::rowForItem(const ItemPtr& item) const
{
    return item ? static_cast<int>(rows().indexOf(item)) : -1;
}

void QVAppDelegateStandInSourceList::selectRowIndexes(const QList<int>& rowIndexes)
{
    const QList<ItemPtr> all = rows();
    QList<int> sorted = rowIndexes;
    // Sorted and without repeats, {3, 1, 3} becomes {1, 3}, so the comparison below sees the same
    // selection whatever order the caller used. Rows out of range are dropped.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QList<ItemPtr> selection;
    for (int row : std::as_const(sorted))
        if (row >= 0 && row < all.size())
            selection.append(all.at(row));
    if (selection == m_selected)
        return;
    m_selected = selection;
    selectionDidChange();
}

void QVAppDelegateStandInSourceList::notifySelectionChanged() { selectionDidChange(); }

void QVAppDelegateStandInSourceList::insertFolderAlias(const QVAliasObjectPtr& aliasObject)
{
    // The new root needs its node before it can be looked up. The handler then runs even if that
    // root was already selected, unlike in selectRowIndexes().
    reloadData();
    const ItemPtr item = folderItemWithAliasObject(aliasObject, QString(), false);
    if (!item)
        return;
    m_selected = {item};
    selectionDidChange();
}

void QVAppDelegateStandInSourceList::selectionDidChange()
{
    const QVAppDelegateServices& services = m_delegate.services();
    bool changed = false;
    for (const ItemPtr& item : std::as_const(m_selected)) {
        const auto folder = std::dynamic_pointer_cast<Folder>(item);
        if (!folder || !folder->isRoot())
            continue;
        const QVAliasObjectPtr& alias = folder->aliasObject();
        // The call stands left of the "or" so that each selected root is resolved, even after an
        // earlier one has changed.
        changed = alias->resolveWithMount(true, false, true) || changed;
        if (!alias->isMounted() && services.showAlert)
            services.showAlert(m_delegate, platform::localizedFormat(QStringLiteral("CantMount"), alias->displayName()),
                               QString());
    }
    // Access, watched paths and rows are brought up to date before the selected paths are read, so
    // that the title, the saved setting and the scan follow the resolved roots.
    if (changed) {
        if (services.updateStartAccessURLs)
            services.updateStartAccessURLs(m_delegate);
        if (services.updateWatchPathsInBackground)
            services.updateWatchPathsInBackground(m_delegate);
        reloadData();
    }
    const QStringList paths = m_delegate.selectedFolderPathArray();
    if (QVAppDelegateMainWindow* mainWindow = m_delegate.mainWindow())
        mainWindow->updateWindowTitleWithFolderPaths(paths);
    platform::UserDefaults::setObject(QStringLiteral("LastSelectFolder"), paths);
    platform::UserDefaults::synchronize();
    m_delegate.scan(m_ignorePathArray);
}
