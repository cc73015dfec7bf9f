/*
 * Keeps a lazily read tree of folder rows. A row stores just its own name, and its path is built
 * by walking up to the root row, so an unmounted root leaves the rows below it without a path.
 * Listings are read on first request into m_children; refreshes then merge the names on disk into
 * that list and reuse the row objects that still match. An unset m_children means never listed or
 * dropped, which differs from an empty list, meaning listed without subfolders.
 */
#include "mainwindow/QVFolderItem.h"

#include "core/QVStringExt.h"
#include "core/QVUtilities.h"
#include "mainwindow/QVFolderAliasItem.h"
#include "platform/FileManager.h"

#include <QCollator>
#include <QDirIterator>
#include <QLocale>

#include <algorithm>

QVFolderItem::QVFolderItem(const Ptr& parent, const QString& folderName)
    : m_parent(parent)
    , m_folderName(folderName)
{
}

QVFolderItem::Ptr QVFolderItem::folderItemWithParent(const Ptr& parent, const QString& folderName)
{
    return std::make_shared<QVFolderItem>(parent, folderName);
}

std::shared_ptr<QVFolderAliasItem> QVFolderItem::folderAliasItem() const
{
    // Parents are weak references, so a row whose parent has been destroyed ends the walk and
    // gives null, just like a row without a root.
    Ptr node = std::const_pointer_cast<QVFolderItem>(shared_from_this());
    while (node) {
        if (auto root = std::dynamic_pointer_cast<QVFolderAliasItem>(node))
            return root;
        node = node->parent();
    }
    return nullptr;
}

QString QVFolderItem::folderPath() const
{
    // Recurses upward until the root's override supplies the real path; an empty result there
    // passes down unchanged.
    const Ptr up = parent();
    const QString path = up ? up->folderPath() : QString();
    if (path.isEmpty())
        return QString();
    // The check avoids a double slash below "/": "/" and "a" give "/a", while "/data" and "a" give
    // "/data/a".
    return path.endsWith(QLatin1Char('/')) ? path + m_folderName : path + QLatin1Char('/') + m_folderName;
}

QVAliasObjectPtr QVFolderItem::aliasObjectAndRelativePath(QString* relativePath) const
{
    // Names are gathered from the bottom up and prepended, so a row b in a below the root gives
    // "a/b". `relativePath` is left unwritten when no root is found.
    QStringList names;
    const QVFolderItem* node = this;
    Ptr hold;
    while (node) {
        if (auto* root = dynamic_cast<const QVFolderAliasItem*>(node)) {
            if (relativePath)
                *relativePath = names.join(QLatin1Char('/'));
            return root->aliasObject();
        }
        names.prepend(node->m_folderName);
        // `hold` keeps the parent alive while the raw pointer is in use, as parent() returns a
        // temporary shared pointer.
        hold = node->parent();
        node = hold.get();
    }
    return nullptr;
}

QStringList QVFolderItem::subfolderNames(const QString& path)
{
    QStringList names;
    // Without QDir::Hidden, names starting with a dot are left out; links
    // are not folders of their own.
    QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
    sortLikeFileManager(names);
    return names;
}

void QVFolderItem::sortLikeFileManager(QStringList& names)
{
    // The directory's own order means nothing here; the file manager's is
    // by name for the user's language, letters' case aside, numbers by
    // value ("Day 2" before "Day 10"). Names it cannot tell apart keep a
    // fixed order by their code points.
    // The C locale's collation is by code points alone: the file manager
    // orders by letters and numbers there too.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(false);
    std::stable_sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        // Names that differ only in case, such as "a" and "A", compare as equal and are settled by
        // code point, "A" first.
        return order != 0 ? order < 0 : a < b;
    });
}

void QVFolderItem::numberRows(const List& list)
{
    for (int i = 0; i < list.size(); ++i)
        list.at(i)->setIndexInParent(i);
}

void QVFolderItem::loadChildren()
{
    // Without a path m_children stays unset, so the next request tries again and succeeds once the
    // root is mounted.
    const QString path = folderPath();
    if (path.isEmpty())
        return;
    List children;
    // The row must already be owned by a shared_ptr, or shared_from_this() throws.
    const Ptr self = shared_from_this();
    for (const QString& name : subfolderNames(path))
        children.append(folderItemWithParent(self, name));
    numberRows(children);
    m_children = std::move(children);
}

const QVFolderItem::List* QVFolderItem::folderChildren()
{
    if (!m_children)
        loadChildren();
    // The pointer leads into m_children, so it must not be kept across a refresh, which can
    // replace or drop the list.
    return loadedChildren();
}

QList<std::shared_ptr<QVOutlineItem>> QVFolderItem::children() const
{
    QList<std::shared_ptr<QVOutlineItem>> nodes;
    // The const_cast is needed because asking for the children may read the disk and fill
    // m_children.
    if (const List* list = const_cast<QVFolderItem*>(this)->folderChildren())
        for (const Ptr& child : *list)
            nodes.append(child);
    return nodes;
}

bool QVFolderItem::refreshSelfChilden(const QString& path)
{
    // A folder never listed has nothing to update; its first listing will read the current state
    // anyway.
    if (!m_children)
        return false;
    const QString folder = path.isEmpty() ? folderPath() : path;
    if (folder.isEmpty()) {
        m_children.reset();
        return true;
    }
    // Matched rows are taken out of `old`, so what remains at the end is gone from disk. With a,
    // b, c listed and a, c, d on disk, a and c are reused, d is new and b is left over.
    List old = *m_children;
    List fresh;
    bool changed = false;
    const Ptr self = shared_from_this();
    for (const QString& name : subfolderNames(folder)) {
        const auto kept = std::find_if(old.begin(), old.end(), [&](const Ptr& c) { return c->m_folderName == name; });
        if (kept != old.end()) {
            fresh.append(*kept);
            old.erase(kept);
        } else {
            fresh.append(folderItemWithParent(self, name));
            changed = true;
        }
    }
    // Folders that are gone, or the same ones in another order.
    changed = changed || !old.isEmpty() || fresh != *m_children;
    // Kept rows may have moved, so the positions are renumbered across the whole list.
    numberRows(fresh);
    m_children = std::move(fresh);
    return changed;
}

bool QVFolderItem::refreshChilden(const QString& path, bool recursive)
{
    bool changed = false;
    if (!path.isEmpty()) {
        const QString own = folderPath();
        // A row without a path keeps its listing when a path is given; only the call with an empty
        // path drops it.
        if (own.isEmpty())
            return false;
        const QVPathRelation relation = QVUtilities::comparePath(own, path);
        if (relation == QVPathRelationUnrelated)
            return false;
        // Refreshing "/a/b" from the row "/a" skips listing "/a" and goes on to its children,
        // where "/a/b" lists itself and "/a/x" returns at once as unrelated.
        if (relation != QVPathRelationAncestor) {
            changed = refreshSelfChilden(own);
            if (!recursive)
                return changed;
        }
    } else {
        changed = refreshSelfChilden(folderPath());
        if (!recursive)
            return changed;
    }
    if (m_children) {
        // A copy: a child's refresh does not touch this list.
        const List children = *m_children;
        // The call stands left of || so that an earlier change does not short-circuit the refresh
        // of the remaining children.
        for (const Ptr& child : children)
            changed = child->refreshChilden(path, recursive) || changed;
    }
    return changed;
}

QVFolderItem::Ptr QVFolderItem::childFolderWithFolderName(const QString& name, bool tryLoad)
{
    if (!m_children && tryLoad)
        loadChildren();
    if (!m_children)
        return nullptr;
    for (const Ptr& child : std::as_const(*m_children))
        if (child->m_folderName == name)
            return child;
    return nullptr;
}

const QVFolderItem::Shown& QVFolderItem::shown(const QString& path) const
{
    // One entry is kept per row and keyed by path, so a root that resolves to a different place
    // asks for name and icon again.
    if (!m_shown || m_shown->path != path)
        m_shown = Shown{path, platform::FileManager::displayNameAtPath(path), QVStringExt::icon(path)};
    return *m_shown;
}

QString QVFolderItem::shownName(const QString& path) const { return shown(path).name; }

QIcon QVFolderItem::shownIcon(const QString& path) const { return shown(path).icon; }

QString QVFolderItem::displayName() const
{
    const QString path = folderPath();
    return path.isEmpty() ? QString() : shownName(path);
}

QList<QIcon> QVFolderItem::displayIcons(double* value) const
{
    if (value)
        *value = 0;
    const QString path = folderPath();
    if (path.isEmpty())
        return {};
    return {shownIcon(path)};
}
