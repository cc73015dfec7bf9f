#pragma once

#include "controls/QVOutlineItem.h"
#include "core/QVAliasObject.h"
#include "core/QVAppDelegateSourceList.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QVFolderAliasItem;

// A folder row of the source list. It lists its subfolders from disk the
// first time they are asked for and keeps them; a refresh for a path that
// reaches it lists them again, keeping the rows of folders still there so
// that their own lists and expansion survive. Rows are found by object:
// two rows are the same only when they are one object. Made only through
// folderItemWithParent (rows are shared; a row holds its subfolders and
// knows its parent without holding it). Main thread only; listings are read
// synchronously.
class QVFolderItem : public QVOutlineItem,
                     public QVAppDelegateSourceList::Item,
                     public std::enable_shared_from_this<QVFolderItem> {
public:
    using Ptr = std::shared_ptr<QVFolderItem>;
    using List = QList<Ptr>;

    QVFolderItem(const Ptr& parent, const QString& folderName);

    static Ptr folderItemWithParent(const Ptr& parent, const QString& folderName);

    // The folder's name on disk (null for a root).
    QString folderName() const { return m_folderName; }
    // The row above (null for a root).
    Ptr parent() const { return m_parent.lock(); }
    // The root row above (the row itself for a root); null for none.
    std::shared_ptr<QVFolderAliasItem> folderAliasItem() const;

    // The full path: the parent's path with the name appended; null below a
    // root that is not mounted.
    QString folderPath() const override;
    // The root's folder and the names below it joined with "/" ("" for the
    // root itself) into `relativePath`; null when the row is below no root.
    QVAliasObjectPtr aliasObjectAndRelativePath(QString* relativePath) const;

    // The subfolders, listed first when they never were; null while the
    // folder has no path (below a root that is not mounted).
    const List* folderChildren();
    // The subfolders as listed so far; null before the first listing.
    const List* loadedChildren() const { return m_children ? &*m_children : nullptr; }
    // Lists the subfolders (not hidden ones, not links), in the file
    // manager's order (sortLikeFileManager). Nothing happens without a
    // path; a folder that cannot be read lists none.
    void loadChildren();
    // Sorts folder names as the file manager shows them: by name for the
    // user's language, case aside, with numbers in numeric order.
    static void sortLikeFileManager(QStringList& names);
    // Lists a listed folder again from `path` (empty: its own path; without
    // one the listing is dropped), keeping the rows whose name is still
    // there (names compared exactly). YES when a row came or went, or the
    // order changed.
    bool refreshSelfChilden(const QString& path);
    // Lists again the listed folders at `path`, inside it or (with
    // `recursive`) below it; those above it are walked but not listed
    // again. An empty path lists this folder again, and with `recursive`
    // everything listed below it. YES when any listing changed.
    bool refreshChilden(const QString& path, bool recursive);
    // The subfolder named `name` (exactly), listing the folder first when
    // `tryLoad` and it never was; null when there is none.
    Ptr childFolderWithFolderName(const QString& name, bool tryLoad);

    // The position among the parent's subfolders (heading's roots for a root).
    int indexInParent() const { return m_indexInParent; }
    void setIndexInParent(int index) { m_indexInParent = index; }

    // QVOutlineItem: the name the file manager shows, its icon, the path as
    // tool tip.
    QString displayName() const override;
    QList<QIcon> displayIcons(double* value) const override;
    QString tip() const override { return folderPath(); }
    QList<std::shared_ptr<QVOutlineItem>> children() const override;

    // QVAppDelegateSourceList::Item
    QVAppDelegateSourceList::ItemPtr parentItem() const override { return parent(); }

protected:
    // The file manager's name and icon of the folder at `path` (the row's
    // path), asked for once and kept while the path stays the same.
    QString shownName(const QString& path) const;
    QIcon shownIcon(const QString& path) const;

public:
    // The names of the subfolders of `path`, in the file manager's order.
    static QStringList subfolderNames(const QString& path);
    // Numbers each row of `list` by its position.
    static void numberRows(const List& list);

private:
    std::weak_ptr<QVFolderItem> m_parent;
    QString m_folderName;
    std::optional<List> m_children;
    int m_indexInParent = 0;
    struct Shown {
        QString path;
        QString name;
        QIcon icon;
    };
    mutable std::optional<Shown> m_shown;
    const Shown& shown(const QString& path) const;
};
