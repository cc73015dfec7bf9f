#pragma once

#include "core/QVAppDelegateSourceList.h"
#include "mainwindow/QVFolderAliasItem.h"
#include "mainwindow/QVSourceCategoryItem.h"
#include "mainwindow/QVSourceOutlineView.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <functional>
#include <memory>

class ImageAndTextCell;
class QMenu;
class QVAppDelegate;
class QVScrollView;
class QVSourceListHistory;

// The source list: the model of the outline of root folders under three
// headings (local, network and removable volumes; a heading without roots
// has no row) and their subfolders, listed from disk when first needed.
// Selecting rows chooses the folders the browser shows: selected roots are
// resolved, the selection goes into the folder history, the window title
// and "LastSelectFolder", and the application delegate is asked to scan.
// Its context menu shows folders in the file manager or removes roots from
// the list. Rows are counted as the outline shows them, headings included.
//
// The window that hosts it makes a QVSourceOutlineView (in a
// QVOutlineScrollView) and hands it over with setOutlineView, which sets
// the list up. Main thread only; listings are read synchronously.
class QVSourceTreeDataSource : public QAbstractItemModel, public QVAppDelegateSourceList {
    Q_OBJECT
public:
    using AliasItemList = QList<std::shared_ptr<QVFolderAliasItem>>;

    // Makes the headings and lists the roots of the delegate's root-folder
    // manager.
    explicit QVSourceTreeDataSource(QVAppDelegate& delegate, QObject* parent = nullptr);
    ~QVSourceTreeDataSource() override;

    QVAppDelegate& delegate() const { return m_delegate; }

    // ---- The hosting window ------------------------------------------------------
    // Makes `view` show the list (its header hidden, rows selectable by
    // the several), expands the headings that hold roots and installs the
    // context menu; `scrollView` is the enclosing scroll view, if any.
    void setOutlineView(QVSourceOutlineView* view, QVScrollView* scrollView = nullptr);
    QVSourceOutlineView* outlineView() const { return m_view; }
    // The folder history each handled selection is pushed to (none: nothing
    // is recorded), and what runs after a push (the toolbar's validation,
    // so that back and forward follow) and before each handled selection
    // (the browser's scroll state is reset).
    void setPathHistory(std::shared_ptr<QVSourceListHistory> history) { m_pathHistory = std::move(history); }
    const std::shared_ptr<QVSourceListHistory>& pathHistory() const { return m_pathHistory; }
    void setValidateToolbarHandler(std::function<void()> handler) { m_validateToolbar = std::move(handler); }
    void setResetBrowserScrollHandler(std::function<void()> handler) { m_resetBrowserScroll = std::move(handler); }

    // ---- Headings and roots --------------------------------------------------------
    const std::shared_ptr<QVSourceCategoryItem>& localCategoryItem() const { return m_local; }
    const std::shared_ptr<QVSourceCategoryItem>& networkCategoryItem() const { return m_network; }
    const std::shared_ptr<QVSourceCategoryItem>& externalCategoryItem() const { return m_external; }
    // The heading of a root folder type (0 local, 1 network, 2 removable);
    // null for other types.
    std::shared_ptr<QVSourceCategoryItem> categoryItemForType(quint32 aliasType) const;
    // The cell of root rows (bold title at the small size).
    ImageAndTextCell* folderAliasCell() const { return m_folderAliasCell; }

    // Files the roots of the root-folder manager that are not removed from
    // the list under their headings, in the manager's order, reusing the
    // rows of roots listed already (with their subfolders and expansion).
    void reloadCategoryItem() override;
    void expandCategoryItem();
    // Appends a root's row under its heading, expands the heading, scrolls
    // to the row and selects it alone (which handles the selection).
    void insertFolderAlias(const std::shared_ptr<QVFolderAliasItem>& item);
    // The same for a new row of the root (its row, when it has one already,
    // is selected).
    void insertFolderAlias(const QVAliasObjectPtr& aliasObject) override;
    // Takes the rows out of the list; a heading left without roots goes
    // with its last one. Rows not listed under their heading are skipped.
    void removeFolderAliasArray(const AliasItemList& items);
    void refreshAliasObject(const QVAliasObjectPtr& aliasObject) override;
    bool refreshChilden(const QString& folderPath, bool refreshChildren) override;

    // The selected folder rows (roots included), in row order.
    QList<ItemPtr> selectedItemArray() const override;
    QVFolderItem::List selectedFolderItems() const;
    // Whether any heading holds a root.
    bool hasFolderAliasItem() const;
    // The row of the root: the same object, else the mounted root resolved
    // to the same folder; null for none.
    std::shared_ptr<QVFolderAliasItem> folderAliasItemWithAliasObject(const QVAliasObjectPtr& aliasObject) const;
    // The row of the folder at `relativePath` of the root (or of the root
    // that holds that folder, when this one has no row), walking the
    // subfolders by name, listed on the way only with `tryLoad`.
    ItemPtr folderItemWithAliasObject(const QVAliasObjectPtr& aliasObject, const QString& relativePath,
                                      bool tryLoad) override;

    // ---- The selection -------------------------------------------------------------
    void notifySelectionChanged() override;
    // The selection handling (see the class comment).
    void outlineViewSelectionDidChange();
    bool ignoreSelectionChanged() const override { return m_ignoreSelectionChanged; }
    void setIgnoreSelectionChanged(bool value) override { m_ignoreSelectionChanged = value; }
    bool ignoreResolveAliasObject() const override { return m_ignoreResolveAliasObject; }
    void setIgnoreResolveAliasObject(bool value) override { m_ignoreResolveAliasObject = value; }
    bool ignorePathArray() const override { return m_ignorePathArray; }
    void setIgnorePathArray(bool value) override { m_ignorePathArray = value; }

    // ---- Context menu --------------------------------------------------------------
    // The rows an open context menu acts on (drawn with a ring); empty
    // while none is open.
    const QVFolderItem::List& contextMenuItemArray() const { return m_contextMenuItemArray; }
    void setContextMenuItemArray(const QVFolderItem::List& items);
    // The menu for a point of the outline's viewport: none on a heading or
    // empty space; else for the selection when the row there is selected,
    // else for that row alone. The caller owns it.
    QMenu* menuForEvent(const QPoint& position);
    void revealInFinder(const QVFolderItem::List& items);
    // Removes the roots of the rows (each once) from the list.
    void removefromSidebar(const QVFolderItem::List& items);
    void menuDidClose();

    // ---- Rows as the outline shows them -------------------------------------------
    QList<QVOutlineItem*> visibleItems() const;
    // Expands the row, and the rows and the heading above it.
    void expandItem(const ItemPtr& item) override;
    // Expands every row above the item, the heading first.
    void expandAncestorsOfItem(const ItemPtr& item);
    int rowForItem(const ItemPtr& item) const override;
    void selectRowIndexes(const QList<int>& rows) override;
    void scrollRowToVisible(int row) override;
    // Shows the list again, keeping the expanded and the selected rows that
    // are still there (the selection handling does not run).
    void reloadData() override;

    // ---- Item model ---------------------------------------------------------------
    QModelIndex indexForItem(const QVOutlineItem* item) const;
    static QVOutlineItem* itemForIndex(const QModelIndex& index);
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row heights: two lines (a description) or one.
    static constexpr int kRowHeight = 20;
    static constexpr int kTwoLineRowHeight = 32;
    static int rowHeightForItem(const QVOutlineItem* item);

private:
    class Cell;
    struct ViewState;

    QList<std::shared_ptr<QVSourceCategoryItem>> categories() const { return {m_local, m_network, m_external}; }
    QList<QVSourceCategoryItem*> shownCategories() const;
    // The top-level row of a heading (-1 while it has no roots), and the
    // number of headings with roots before it.
    int topRowOf(const QVSourceCategoryItem* category) const;
    int headingsShownBefore(const QVSourceCategoryItem* category) const;
    QVSourceCategoryItem* categoryOf(const QVFolderAliasItem* root) const;
    bool isInTree(const QVOutlineItem* item) const;
    void configureCell(ImageAndTextCell& cell, const QModelIndex& index) const;

    // Runs `change` (YES when it changed the tree) and, when it did,
    // resets the outline keeping the expanded and selected rows that are
    // still there.
    bool changeTree(const std::function<bool()>& change);
    ViewState saveViewState() const;
    void restoreViewState(const ViewState& state);
    void selectItems(const QList<QVOutlineItem*>& items);
    void selectionModelChanged();

    QVAppDelegate& m_delegate;
    QPointer<QVSourceOutlineView> m_view;
    QPointer<QVScrollView> m_scrollView;
    std::shared_ptr<QVSourceCategoryItem> m_local;
    std::shared_ptr<QVSourceCategoryItem> m_network;
    std::shared_ptr<QVSourceCategoryItem> m_external;
    ImageAndTextCell* m_folderAliasCell = nullptr;
    ImageAndTextCell* m_columnCell = nullptr;
    QVFolderItem::List m_contextMenuItemArray;
    std::shared_ptr<QVSourceListHistory> m_pathHistory;
    std::function<void()> m_validateToolbar;
    std::function<void()> m_resetBrowserScroll;
    bool m_ignoreSelectionChanged = false;
    bool m_ignoreResolveAliasObject = false;
    bool m_ignorePathArray = false;
    // Selection changes while the list restores its selection are not the
    // user's; those while rows are removed, or while the mouse is held, are
    // handled once afterwards.
    bool m_restoringSelection = false;
    bool m_deferSelection = false;
    bool m_selectionPending = false;
};
