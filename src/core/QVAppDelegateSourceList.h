#pragma once

#include "core/QVAliasObject.h"

#include <QList>
#include <QString>

#include <memory>

// What the application delegate asks of the main window's source list (the
// outline of root folders and their subfolders): its selected folder rows,
// looking a folder's row up, expanding, selecting and scrolling rows,
// listing folders again when the disk changed, and the flags its selection
// handling reads. The source list's selection handling saves
// "LastSelectFolder" and sends QVAppDelegate::scan() with ignorePathArray()
// as force. Main thread only.
class QVAppDelegateSourceList {
public:
    // A folder row: a root folder's row or one of its subfolders'.
    class Item {
    public:
        virtual ~Item() = default;
        // The folder's full path.
        virtual QString folderPath() const = 0;
        // The row above (null for a root's row).
        virtual std::shared_ptr<Item> parentItem() const = 0;
    };
    using ItemPtr = std::shared_ptr<Item>;

    virtual ~QVAppDelegateSourceList() = default;

    // The selected folder rows, in row order.
    virtual QList<ItemPtr> selectedItemArray() const = 0;
    // The row of the folder at `relativePath` (null: the root itself) of a
    // root folder; with `tryLoad` subfolders are listed from disk on the
    // way. Null when the folder is not there.
    virtual ItemPtr folderItemWithAliasObject(const QVAliasObjectPtr& aliasObject, const QString& relativePath,
                                              bool tryLoad) = 0;
    virtual void expandItem(const ItemPtr& item) = 0;
    // The row of an item; -1 when it has none (a collapsed ancestor).
    virtual int rowForItem(const ItemPtr& item) const = 0;
    // Selects exactly these rows (replacing the selection); the selection
    // handling runs when the selection changed.
    virtual void selectRowIndexes(const QList<int>& rows) = 0;
    virtual void scrollRowToVisible(int row) = 0;
    // Shows the rows again after their lists changed, keeping the expanded
    // and the selected rows that are still there.
    virtual void reloadData() = 0;
    // Runs the selection handling as if the selection had just changed.
    virtual void notifySelectionChanged() = 0;
    // Adds a new root's row, selects it alone and scrolls it into view.
    virtual void insertFolderAlias(const QVAliasObjectPtr& aliasObject) = 0;

    // Lists again the subfolders of the rows at `folderPath` (all the way
    // down with `refreshChildren`); YES when any list changed. The caller
    // reloads the rows when it did.
    virtual bool refreshChilden(const QString& folderPath, bool refreshChildren) = 0;
    // Rebuilds the categories of roots from the root-folder manager.
    virtual void reloadCategoryItem() = 0;
    // Lists again the subfolders of the root's row (drops them while the
    // root is not mounted).
    virtual void refreshAliasObject(const QVAliasObjectPtr& aliasObject) = 0;

    // While set, the selection handling requests a forced scan.
    virtual bool ignorePathArray() const = 0;
    virtual void setIgnorePathArray(bool value) = 0;
    // While set, the selection handling does nothing.
    virtual bool ignoreSelectionChanged() const = 0;
    virtual void setIgnoreSelectionChanged(bool value) = 0;
    // While set, the selection handling does not resolve the selected roots.
    virtual bool ignoreResolveAliasObject() const = 0;
    virtual void setIgnoreResolveAliasObject(bool value) = 0;
};
