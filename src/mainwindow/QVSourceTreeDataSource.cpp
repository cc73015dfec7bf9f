/*
 * Feeds the source list outline with three headings of root folders, one each for local, network
 * and removable disks, and turns what is selected there into a scan. The items are the tree
 * itself: model indexes carry raw item pointers, and rows are worked out from the items on demand.
 * Roots come and go through row inserts and removals, while wider changes go through changeTree,
 * which resets the outline and puts expansion and selection back. Selection changes run through
 * selectionModelChanged, which drops, postpones or passes them on to
 * outlineViewSelectionDidChange. Rows are drawn by two shared cells, refilled for each row.
 */
#include "mainwindow/QVSourceTreeDataSource.h"

#include "controls/ImageAndTextCell.h"
#include "controls/QVScrollView.h"
#include "core/QVAliasManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVDisplayName.h"
#include "core/QVUtilities.h"
#include "mainwindow/QVOpenWithCommands.h"
#include "mainwindow/QVSourceListCommands.h"
#include "mainwindow/QVSourceListHistory.h"
#include "mainwindow/QVSourceOutlineView.h"
#include "platform/FileManager.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

// The outline's cell: root rows are drawn by the data source's root cell,
// folder rows by the column's cell, headings as group rows. It belongs to
// the outline, which may outlive the data source.
class QVSourceTreeDataSource::Cell : public QStyledItemDelegate {
public:
    // The data source is held by a QPointer, so it reads as null once destroyed. Paint and size
    // requests that still arrive then must not touch the index's item pointer, since the items may
    // have gone with it.
    explicit Cell(QVSourceTreeDataSource& dataSource, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_dataSource(&dataSource)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // A null cell means either a heading or a data source that is gone; the check after this
        // block tells the two apart.
        if (ImageAndTextCell* cell = cellFor(index)) {
            cell->paint(painter, option, index);
            return;
        }
        if (!m_dataSource)
            return;
        painter->save();
        QFont font = option.font;
        font.setBold(true);
        // A font sized in pixels reports a point size of -1, and scaling that would give an
        // invalid size. With a 20 point font the heading is drawn at 17.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        QColor color = option.palette.color(QPalette::Text);
        color.setAlphaF(0.6);
        painter->setPen(color);
        const QRect rect = option.rect.adjusted(2, 0, -2, 0);
        // The text is cut to the inset rectangle: an option 200 wide leaves 196 for the title, 2
        // free on each side.
        const QString title = painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, rect.width());
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The height comes from rowHeightForItem and not from the cell, so it agrees with the size
        // hint the model gives and with the height configureCell sets. Without a data source it is
        // the plain row height.
        const int height = rowHeightForItem(m_dataSource ? itemForIndex(index) : nullptr);
        ImageAndTextCell* cell = cellFor(index);
        const int width = cell ? cell->sizeHint(option, index).width() : QStyledItemDelegate::sizeHint(option, index).width();
        return {width, height};
    }

private:
    ImageAndTextCell* cellFor(const QModelIndex& index) const
    {
        const QVOutlineItem* item = m_dataSource ? itemForIndex(index) : nullptr;
        // A root is a folder item too, so it has to be tested for first; the other way round,
        // roots would get the column's cell and lose their bold font.
        if (dynamic_cast<const QVFolderAliasItem*>(item))
            return m_dataSource->m_folderAliasCell;
        if (dynamic_cast<const QVFolderItem*>(item))
            return m_dataSource->m_columnCell;
        return nullptr;
    }

    QPointer<QVSourceTreeDataSource> m_dataSource;
};

// What a reset of the outline keeps: the expanded rows (outermost first),
// the selected rows, the current row, and every row listed before the
// change, held until the outline has let go of them.
struct QVSourceTreeDataSource::ViewState {
    QList<std::shared_ptr<QVOutlineItem>> expanded;
    // Raw pointers, usable after the change only because listed holds shared ownership of the rows
    // they point to.
    QList<QVOutlineItem*> selected;
    QVOutlineItem* current = nullptr;
    QList<std::shared_ptr<QVOutlineItem>> listed;
};

namespace {

// Gives shared ownership of a row known only by its raw pointer, or null for a heading or a null
// pointer. It relies on folder items being owned by a shared_ptr already, as shared_from_this
// requires.
QVFolderItem::Ptr sharedFolderItem(QVOutlineItem* item)
{
    auto* folder = dynamic_cast<QVFolderItem*>(item);
    return folder ? folder->shared_from_this() : nullptr;
}

} // namespace

QVSourceTreeDataSource::QVSourceTreeDataSource(QVAppDelegate& delegate, QObject* parent)
    : QAbstractItemModel(parent)
    , m_delegate(delegate)
    , m_local(QVSourceCategoryItem::sourceCategoryWithName(platform::localized("LocalDisks")))
    , m_network(QVSourceCategoryItem::sourceCategoryWithName(platform::localized("NetworkDisks")))
    , m_external(QVSourceCategoryItem::sourceCategoryWithName(platform::localized("RemovableDisks")))
{
    m_folderAliasCell = new ImageAndTextCell(this);
    QFont font = QApplication::font();
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.9);
    m_folderAliasCell->setFont(font);
    m_columnCell = new ImageAndTextCell(this);
    // Both cells share one callback, which fills them in from the index just before they draw.
    for (ImageAndTextCell* cell : {m_folderAliasCell, m_columnCell})
        cell->setWillDisplayCell([this](ImageAndTextCell& c, const QModelIndex& index) { configureCell(c, index); });
    // No view is set yet, so this only builds the lists of roots; setOutlineView opens the
    // headings later.
    reloadCategoryItem();
}

// The outline may live on and its menu handler captures this object, so the handler is taken out
// here. The signal connections need no such care, because they use this object as their context
// and end with it.
QVSourceTreeDataSource::~QVSourceTreeDataSource()
{
    if (m_view)
        m_view->setMenuForEvent({});
}

// ---- The hosting window -------------------------------------------------------------

void QVSourceTreeDataSource::setOutlineView(QVSourceOutlineView* view, QVScrollView* scrollView)
{
    m_view = view;
    m_scrollView = scrollView;
    if (!view)
        return;
    // Setting the model gives the view a new selection model, so the connection to
    // selectionChanged below has to be made after this; made earlier, it would listen to the
    // replaced one.
    view->setModel(this);
    view->setHeaderHidden(true);
    view->setUniformRowHeights(false);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view does not take ownership through setItemDelegate, so the delegate gets the view as
    // its parent.
    view->setItemDelegate(new Cell(*this, view));
    view->setMenuForEvent([this](const QPoint& position) { return menuForEvent(position); });
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionModelChanged(); });
    // Handles a selection change held back during the press. The flag is cleared as it is read, so
    // a press that changed nothing does no work and a change is not handled twice.
    connect(view, &QVSourceOutlineView::mousePressEnded, this, [this] {
        if (std::exchange(m_selectionPending, false))
            outlineViewSelectionDidChange();
    });
    expandCategoryItem();
}

// ---- Headings and roots ---------------------------------------------------------------

std::shared_ptr<QVSourceCategoryItem> QVSourceTreeDataSource::categoryItemForType(quint32 aliasType) const
{
    // An alias of another type belongs to no heading. Callers take the null as a reason to leave
    // it out of the list.
    switch (aliasType) {
    case QVAliasTypeLocal:
        return m_local;
    case QVAliasTypeNetwork:
        return m_network;
    case QVAliasTypeRemovable:
        return m_external;
    default:
        return nullptr;
    }
}

QList<QVSourceCategoryItem*> QVSourceTreeDataSource::shownCategories() const
{
    QList<QVSourceCategoryItem*> shown;
    for (const auto& category : categories())
        if (!category->folderAliasItems().isEmpty())
            shown.append(category.get());
    return shown;
}

// Counts the headings with roots that come before this one, whether or not it has roots itself; an
// empty heading thus gets the row it would take if it appeared. With the first and third headings
// filled and the second empty, both the second and the third give 1. An unknown heading gives -1.
int QVSourceTreeDataSource::headingsShownBefore(const QVSourceCategoryItem* category) const
{
    int count = 0;
    for (const auto& other : categories()) {
        if (other.get() == category)
            return count;
        if (!other->folderAliasItems().isEmpty())
            ++count;
    }
    return -1;
}

// The row of a heading that is shown now, or -1 for one without roots. In the example above the
// second heading gives -1 here and the third gives 1.
int QVSourceTreeDataSource::topRowOf(const QVSourceCategoryItem* category) const
{
    return category && !category->folderAliasItems().isEmpty() ? headingsShownBefore(category) : -1;
}

QVSourceCategoryItem* QVSourceTreeDataSource::categoryOf(const QVFolderAliasItem* root) const
{
    return root && root->aliasObject() ? categoryItemForType(root->aliasObject()->type()).get() : nullptr;
}

// Rebuilds the lists of roots from the alias manager, leaving out trashed aliases and those of
// unknown type. A root whose alias object is already listed keeps its item, so its loaded
// subfolders, expansion and selection survive. Without a manager all headings end up empty.
void QVSourceTreeDataSource::reloadCategoryItem()
{
    QList<QVSourceCategoryItem*> shown;
    changeTree([this, &shown] {
        QHash<QVSourceCategoryItem*, AliasItemList> lists;
        const auto manager = m_delegate.aliasManager();
        for (const QVAliasObjectPtr& alias : manager ? manager->aliasArray() : QVAliasArray()) {
            const auto category = categoryItemForType(alias->type());
            if (alias->isTrashed() || !category)
                continue;
            const AliasItemList& old = category->folderAliasItems();
            const auto kept = std::find_if(old.cbegin(), old.cend(),
                                           [&](const auto& root) { return root->aliasObject() == alias; });
            lists[category.get()].append(kept != old.cend() ? *kept
                                                            : QVFolderAliasItem::folderAliasItemWithAliasObject(alias));
        }
        bool changed = false;
        for (const auto& category : categories()) {
            // A heading that no alias fell under gets an empty list here, which removes its old
            // roots.
            const AliasItemList fresh = lists.value(category.get());
            // The lists hold shared pointers, so they are equal only with the same items in the
            // same order. A mere reordering of the aliases therefore counts as a change, and a
            // reload that finds nothing new leaves the outline alone.
            if (fresh == category->folderAliasItems())
                continue;
            // Tested before setChildren, while the old list is still in place. Since the two lists
            // differ, an empty old one means the heading is about to appear.
            if (category->folderAliasItems().isEmpty())
                shown.append(category.get());
            category->setChildren(fresh);
            changed = true;
        }
        return changed;
    });
    // A heading shown now (roots given after the start, by a read-back)
    // opens as the start opens them.
    for (QVSourceCategoryItem* category : std::as_const(shown))
        if (m_view && !category->folderAliasItems().isEmpty())
            m_view->expand(indexForItem(category));
}

void QVSourceTreeDataSource::expandCategoryItem()
{
    if (!m_view)
        return;
    for (QVSourceCategoryItem* category : shownCategories())
        m_view->expand(indexForItem(category));
}

void QVSourceTreeDataSource::insertFolderAlias(const std::shared_ptr<QVFolderAliasItem>& item)
{
    const auto category = item ? categoryOf(item.get()) : nullptr;
    if (!category)
        return;
    AliasItemList roots = category->folderAliasItems();
    // An item already listed is left as it is, without being selected or scrolled to.
    if (roots.contains(item))
        return;
    if (roots.isEmpty()) {
        // The heading appears with its first root.
        const int top = headingsShownBefore(category);
        // The heading and its root arrive as one top-level row, and the outline finds the root by
        // asking for the heading's children. The row must come from headingsShownBefore, since
        // topRowOf gives -1 until the heading has a root.
        beginInsertRows(QModelIndex(), top, top);
        roots.append(item);
        category->setChildren(roots);
        endInsertRows();
    } else {
        // New roots go to the end. With two roots listed, the new one is row 2, announced before
        // setChildren so that the outline still sees the old count when the insert begins.
        const int row = static_cast<int>(roots.size());
        beginInsertRows(indexForItem(category), row, row);
        roots.append(item);
        category->setChildren(roots);
        endInsertRows();
    }
    if (!m_view)
        return;
    // The heading is opened before scrolling, as a row under a closed heading has no place to
    // scroll to.
    m_view->expand(indexForItem(category));
    const QModelIndex index = indexForItem(item.get());
    m_view->scrollTo(index);
    selectItems({item.get()});
}

void QVSourceTreeDataSource::insertFolderAlias(const QVAliasObjectPtr& aliasObject)
{
    if (!aliasObject)
        return;
    // The lookup also matches another alias of the same folder, so the object is compared again:
    // only the very same alias counts as listed already, and another one for that folder gets a
    // row of its own.
    if (const auto row = folderAliasItemWithAliasObject(aliasObject); row && row->aliasObject() == aliasObject) {
        // Expanding comes first because rowForItem counts only rows that show. Under a closed
        // heading it would give -1 and nothing would be scrolled to.
        expandItem(row);
        scrollRowToVisible(rowForItem(row));
        selectItems({row.get()});
        return;
    }
    insertFolderAlias(QVFolderAliasItem::folderAliasItemWithAliasObject(aliasObject));
}

// Takes the roots out one at a time but handles the selection once, at the end. Each removal can
// change the selection, and without m_deferSelection each would start a scan while roots still to
// be removed are listed.
void QVSourceTreeDataSource::removeFolderAliasArray(const AliasItemList& items)
{
    const QVFolderItem::List before = selectedFolderItems();
    m_deferSelection = true;
    for (const auto& item : items) {
        QVSourceCategoryItem* category = categoryOf(item.get());
        AliasItemList roots = category ? category->folderAliasItems() : AliasItemList();
        const int row = static_cast<int>(roots.indexOf(item));
        // Also reached when the same root is given twice: the second time it is no longer found.
        if (row < 0)
            continue; // not listed under its heading
        if (roots.size() == 1) {
            // Its heading goes with it.
            const int top = topRowOf(category);
            // The row is worked out before the roots are cleared, as the heading has none
            // afterwards.
            beginRemoveRows(QModelIndex(), top, top);
            category->setChildren({});
            endRemoveRows();
        } else {
            beginRemoveRows(indexForItem(category), row, row);
            roots.removeAt(row);
            category->setChildren(roots);
            endRemoveRows();
        }
    }
    m_deferSelection = false;
    // The comparison catches a selection that differs now although no change was signalled. The
    // pending flag is read first, and so cleared either way.
    if (std::exchange(m_selectionPending, false) || selectedFolderItems() != before)
        outlineViewSelectionDidChange();
}

void QVSourceTreeDataSource::refreshAliasObject(const QVAliasObjectPtr& aliasObject)
{
    const auto category = aliasObject && !aliasObject->isTrashed() ? categoryItemForType(aliasObject->type()) : nullptr;
    if (!category)
        return;
    changeTree([&] {
        category->refreshAliasObject(aliasObject);
        return true;
    });
}

bool QVSourceTreeDataSource::refreshChilden(const QString& folderPath, bool refreshChildren)
{
    return changeTree([&] {
        bool changed = false;
        // The call stands on the left of the || so that it runs for every heading. Swapped round,
        // the first change found would keep the remaining headings from being refreshed.
        for (const auto& category : categories())
            changed = category->refreshChilden(folderPath, refreshChildren) || changed;
        return changed;
    });
}

// The selected folders from top to bottom as shown, not in the order they were selected. Headings
// are left out, and so are rows under a closed parent, since only visible rows are walked.
QVFolderItem::List QVSourceTreeDataSource::selectedFolderItems() const
{
    QVFolderItem::List items;
    if (!m_view || !m_view->selectionModel())
        return items;
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return items;
    for (QVOutlineItem* item : visibleItems())
        if (m_view->selectionModel()->isSelected(indexForItem(item)))
            if (const auto folder = sharedFolderItem(item))
                items.append(folder);
    return items;
}

QList<QVAppDelegateSourceList::ItemPtr> QVSourceTreeDataSource::selectedItemArray() const
{
    QList<ItemPtr> items;
    for (const auto& folder : selectedFolderItems())
        items.append(folder);
    return items;
}

bool QVSourceTreeDataSource::hasFolderAliasItem() const { return !shownCategories().isEmpty(); }

std::shared_ptr<QVFolderAliasItem> QVSourceTreeDataSource::folderAliasItemWithAliasObject(
    const QVAliasObjectPtr& aliasObject) const
{
    if (!aliasObject)
        return nullptr;
    // Roots that are not mounted have no folder to compare.
    const QUrl url = aliasObject->aliasURL();
    // The first match in heading order wins: the same alias object, or one whose URL names the
    // same folder. A folder merely above or below the wanted one does not match.
    for (const auto& category : categories())
        for (const auto& root : category->folderAliasItems())
            if (root->aliasObject() == aliasObject
                || (!url.isEmpty() && QVUtilities::compareURL(root->aliasObject()->aliasURL(), url) == QVPathRelationSame))
                return root;
    return nullptr;
}

// Finds the item for a folder given as an alias and a path below it, stepping down one name at a
// time. "a//b/" gives the steps a and b, and an empty path gives the root itself. Any step that is
// not found makes the whole result null.
QVAppDelegateSourceList::ItemPtr QVSourceTreeDataSource::folderItemWithAliasObject(const QVAliasObjectPtr& aliasObject,
                                                                                  const QString& relativePath,
                                                                                  bool tryLoad)
{
    if (!aliasObject)
        return nullptr;
    QVFolderItem::Ptr node = folderAliasItemWithAliasObject(aliasObject);
    QString relative = relativePath;
    if (!node) {
        // The alias has no row of its own, so the full path is built and the manager is asked for
        // an alias that covers it. The search then goes on from that alias's row with the
        // remaining path the manager writes to relative.
        const QString path = QVAliasManager::pathWithAliasObject(aliasObject, relativePath);
        const auto manager = m_delegate.aliasManager();
        if (path.isNull() || !manager)
            return nullptr;
        relative.clear();
        node = folderAliasItemWithAliasObject(manager->appropriateAliasObjectForPath(path, &relative, true));
        if (!node)
            return nullptr;
    }
    for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        node = node->childFolderWithFolderName(name, tryLoad);
        if (!node)
            return nullptr;
    }
    return node;
}

// ---- The selection ------------------------------------------------------------------

void QVSourceTreeDataSource::selectionModelChanged()
{
    // Tested first, so that changes made while restoring a view are dropped altogether and not
    // kept as pending.
    if (m_restoringSelection)
        return;
    // Postponed changes collapse into one flag, picked up when the mouse press ends or when
    // removeFolderAliasArray is done.
    if (m_deferSelection || (m_view && m_view->isMousePressed())) {
        m_selectionPending = true;
        return;
    }
    outlineViewSelectionDidChange();
}

void QVSourceTreeDataSource::notifySelectionChanged() { outlineViewSelectionDidChange(); }

// Acts on the selection as it stands: mounts the chosen roots, records them in the history, then
// updates the title, the saved folders and the scan. The order matters, because the history takes
// only mounted aliases and the paths are read after mounting was tried. An empty selection skips
// the first two steps but still does the rest.
void QVSourceTreeDataSource::outlineViewSelectionDidChange()
{
    if (m_ignoreSelectionChanged)
        return;
    // Cleared up front, so a direct call made during a mouse press covers the waiting change and
    // the release does not repeat it.
    m_selectionPending = false;
    if (m_resetBrowserScroll)
        m_resetBrowserScroll();
    const QVAppDelegateServices& services = m_delegate.services();
    const QVFolderItem::List items = selectedFolderItems();
    if (!items.isEmpty()) {
        if (!m_ignoreResolveAliasObject) {
            bool changed = false;
            QStringList unreachable;
            for (const auto& item : items) {
                const auto root = std::dynamic_pointer_cast<QVFolderAliasItem>(item);
                if (!root)
                    continue;
                const QVAliasObjectPtr& alias = root->aliasObject();
                // The call comes before the || so that each selected root is resolved, even after
                // an earlier one has changed.
                changed = alias->resolveWithMount(true, false, true) || changed;
                if (!alias->isMounted())
                    unreachable.append(platform::localizedFormat(QStringLiteral("CantMount"), root->displayName()));
            }
            // One sheet per root, one after another.
            if (!unreachable.isEmpty()) {
                QVAppDelegateMainWindow* mainWindow = m_delegate.mainWindow();
                QVUtilities::showAlertWithErrorArray(std::make_shared<QStringList>(unreachable),
                                                     mainWindow ? mainWindow->window() : nullptr);
            }
            if (changed) {
                if (services.updateStartAccessURLs)
                    services.updateStartAccessURLs(m_delegate);
                if (services.updateWatchPathsInBackground)
                    services.updateWatchPathsInBackground(m_delegate);
                // Resets the outline to show the new state of the roots. The selection is put back
                // under m_restoringSelection, so this does not lead back into this method.
                changeTree([] { return true; });
            }
        }
        if (m_pathHistory && m_pathHistory->needPush()) {
            QVariantList entry;
            // One history entry covers the whole selection, with one record per folder. A root
            // with id 7 is stored as AliasId 7 alone, while a folder below it also carries its
            // RelativePath. Folders whose alias is not mounted are left out, and if none remain
            // nothing is pushed.
            for (const auto& item : items) {
                QString relativePath;
                const QVAliasObjectPtr alias = item->aliasObjectAndRelativePath(&relativePath);
                if (!alias || !alias->isMounted())
                    continue;
                QVariantMap record{{QStringLiteral("AliasId"), QVariant::fromValue<qint64>(alias->aliasId())}};
                if (!relativePath.isEmpty())
                    record.insert(QStringLiteral("RelativePath"), relativePath);
                entry.append(record);
            }
            if (!entry.isEmpty()) {
                m_pathHistory->pushPathDictionaryArray(entry);
                if (m_validateToolbar)
                    m_validateToolbar();
            }
        }
    }
    const QStringList paths = m_delegate.selectedFolderPathArray();
    if (QVAppDelegateMainWindow* mainWindow = m_delegate.mainWindow())
        mainWindow->updateWindowTitleWithFolderPaths(paths);
    platform::UserDefaults::setObject(QStringLiteral("LastSelectFolder"), paths);
    platform::UserDefaults::synchronize();
    m_delegate.scan(m_ignorePathArray);
}

// ---- Context menu -------------------------------------------------------------------

void QVSourceTreeDataSource::setContextMenuItemArray(const QVFolderItem::List& items)
{
    // The items are marked in the list while their menu is open. The whole viewport is repainted,
    // as both the old and the new marks may be on several rows.
    m_contextMenuItemArray = items;
    if (m_view)
        m_view->viewport()->update();
}

QMenu* QVSourceTreeDataSource::menuForEvent(const QPoint& position)
{
    if (!m_view)
        return nullptr;
    const QVFolderItem::Ptr item = sharedFolderItem(itemForIndex(m_view->indexAt(position)));
    if (!item)
        return nullptr;
    const QVFolderItem::List selected = selectedFolderItems();
    // A click inside the selection acts on all of it, a click outside only on the clicked row.
    // With A and B selected, a right click on B offers both, one on C only C, and the selection
    // stays A and B.
    setContextMenuItemArray(selected.contains(item) ? selected : QVFolderItem::List{item});
    // The actions keep their own copy because closing the menu empties m_contextMenuItemArray, and
    // a menu can hide before the chosen action is triggered.
    const QVFolderItem::List items = m_contextMenuItemArray;
    auto* menu = new QMenu(m_view);
    menu->setObjectName(QStringLiteral("SourceListContextMenu"));
    connect(menu->addAction(platform::localized("RevealInFinder")), &QAction::triggered, this,
            [this, items] { revealInFinder(items); });
    connect(menu->addAction(platform::localized("RemoveFromSidebar")), &QAction::triggered, this,
            [this, items] { removefromSidebar(items); });
    connect(menu, &QMenu::aboutToHide, this, [this] { menuDidClose(); });
    return menu;
}

void QVSourceTreeDataSource::revealInFinder(const QVFolderItem::List& items)
{
    QStringList paths;
    for (const auto& item : items)
        if (const QString path = item->folderPath(); !path.isEmpty())
            paths.append(path);
    if (QVAppDelegateMainWindow* mainWindow = m_delegate.mainWindow(); !paths.isEmpty())
        QVOpenWithCommands::revealPaths(paths, mainWindow->window());
}

void QVSourceTreeDataSource::removefromSidebar(const QVFolderItem::List& items)
{
    AliasItemList roots;
    // Each folder stands for the root it lies under, so removing a subfolder removes its whole
    // root. Two folders of the same root give that root once.
    for (const auto& item : items)
        if (const auto root = item->folderAliasItem(); root && !roots.contains(root))
            roots.append(root);
    QVSourceListCommands(m_delegate, this).doRemoveFolderAliasArray(roots);
}

void QVSourceTreeDataSource::menuDidClose() { setContextMenuItemArray({}); }

// ---- Rows as the outline shows them --------------------------------------------------

QList<QVOutlineItem*> QVSourceTreeDataSource::visibleItems() const
{
    QList<QVOutlineItem*> items;
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        const int count = rowCount(parent);
        for (int row = 0; row < count; ++row) {
            const QModelIndex at = index(row, 0, parent);
            items.append(itemForIndex(at));
            if (m_view && m_view->isExpanded(at))
                walk(at);
        }
    };
    walk(QModelIndex());
    return items;
}

// Opens the item along with everything above it. Items no longer in the tree are ignored, since an
// index made for them would point to a row that is not theirs.
void QVSourceTreeDataSource::expandItem(const ItemPtr& item)
{
    expandAncestorsOfItem(item);
    const auto folder = std::dynamic_pointer_cast<QVFolderItem>(item);
    if (m_view && folder && isInTree(folder.get()))
        m_view->expand(indexForItem(folder.get()));
}

void QVSourceTreeDataSource::expandAncestorsOfItem(const ItemPtr& item)
{
    const auto folder = std::dynamic_pointer_cast<QVFolderItem>(item);
    if (!m_view || !folder || !isInTree(folder.get()))
        return;
    // The heading is no folder and so is not met on the walk up through the parents; it is found
    // from the root's alias type.
    if (QVSourceCategoryItem* category = categoryOf(folder->folderAliasItem().get()))
        m_view->expand(indexForItem(category));
    QList<QVFolderItem::Ptr> ancestors;
    for (auto up = folder->parent(); up; up = up->parent())
        ancestors.prepend(up);
    // Opened from the outside in. For a folder C in A/B these are A, then B; C itself stays as it
    // was.
    for (const auto& up : std::as_const(ancestors))
        m_view->expand(indexForItem(up.get()));
}

int QVSourceTreeDataSource::rowForItem(const ItemPtr& item) const
{
    auto* folder = dynamic_cast<QVOutlineItem*>(item.get());
    // ItemPtr is not a pointer to an outline item, so a cast is needed to compare it with the
    // visible rows. A row hidden under a closed parent gives -1, as does a null item.
    return folder ? static_cast<int>(visibleItems().indexOf(folder)) : -1;
}

void QVSourceTreeDataSource::selectRowIndexes(const QList<int>& rows)
{
    const QList<QVOutlineItem*> visible = visibleItems();
    QList<QVOutlineItem*> items;
    for (int row : rows)
        if (row >= 0 && row < visible.size())
            items.append(visible.at(row));
    selectItems(items);
}

// Replaces the selection with the given items; an empty list clears it. Parents are not opened
// here, so callers do that first when the rows have to show.
void QVSourceTreeDataSource::selectItems(const QList<QVOutlineItem*>& items)
{
    if (!m_view || !m_view->selectionModel())
        return;
    QItemSelection selection;
    QModelIndex last;
    for (QVOutlineItem* item : items) {
        const QModelIndex at = indexForItem(item);
        // This also passes over items without a row, since an invalid index has no flags.
        if (!(flags(at) & Qt::ItemIsSelectable))
            continue;
        selection.select(at, at);
        last = at;
    }
    QItemSelectionModel* model = m_view->selectionModel();
    // The last item becomes the current row, from which the arrow keys go on. NoUpdate keeps this
    // from touching the selection, so the selection changes in one go with the select call below.
    if (last.isValid())
        model->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void QVSourceTreeDataSource::scrollRowToVisible(int row)
{
    const QList<QVOutlineItem*> visible = visibleItems();
    if (m_view && row >= 0 && row < visible.size())
        m_view->scrollTo(indexForItem(visible.at(row)));
}

void QVSourceTreeDataSource::reloadData()
{
    changeTree([] { return true; });
}

// Runs a change that may touch any part of the tree. The state is saved first, while the outline
// and the items still agree. A change that returns false must have altered nothing, as the outline
// is then not told; otherwise it is reset and the rows that still exist get their state back.
bool QVSourceTreeDataSource::changeTree(const std::function<bool()>& change)
{
    const ViewState state = saveViewState();
    if (!change())
        return false;
    beginResetModel();
    endResetModel();
    restoreViewState(state);
    return true;
}

QVSourceTreeDataSource::ViewState QVSourceTreeDataSource::saveViewState() const
{
    ViewState state;
    // Walks the loaded children and not just the visible rows, so a folder that is open inside a
    // closed one keeps its state too. Folders not listed yet have no loaded children and end the
    // walk there.
    const std::function<void(const std::shared_ptr<QVOutlineItem>&)> visit = [&](const std::shared_ptr<QVOutlineItem>& item) {
        state.listed.append(item);
        if (m_view && m_view->isExpanded(indexForItem(item.get())))
            state.expanded.append(item);
        QList<std::shared_ptr<QVOutlineItem>> below;
        if (auto* category = dynamic_cast<QVSourceCategoryItem*>(item.get()))
            below = category->children();
        else if (const QVFolderItem::List* listed = static_cast<QVFolderItem*>(item.get())->loadedChildren())
            for (const auto& child : *listed)
                below.append(child);
        for (const auto& child : below)
            visit(child);
    };
    for (const auto& category : categories())
        if (!category->folderAliasItems().isEmpty())
            visit(category);
    for (const auto& folder : selectedFolderItems())
        state.selected.append(folder.get());
    if (m_view && m_view->selectionModel())
        state.current = itemForIndex(m_view->selectionModel()->currentIndex());
    return state;
}

void QVSourceTreeDataSource::restoreViewState(const ViewState& state)
{
    if (!m_view)
        return;
    // Rows the change took away are still alive through listed but no longer belong to the tree,
    // so each is checked before an index is made for it.
    for (const auto& item : state.expanded)
        if (isInTree(item.get()))
            m_view->expand(indexForItem(item.get()));
    QList<QVOutlineItem*> selected;
    for (QVOutlineItem* item : state.selected)
        if (isInTree(item))
            selected.append(item);
    // Where the list was scrolled stays.
    const bool autoScroll = m_view->hasAutoScroll();
    m_view->setAutoScroll(false);
    // The selection is the one from before the reset, so putting it back must not count as a new
    // choice and start another scan.
    m_restoringSelection = true;
    selectItems(selected);
    // Set after selectItems, which makes the last selected item current; the row that was current
    // before may be another one.
    if (state.current && isInTree(state.current))
        m_view->selectionModel()->setCurrentIndex(indexForItem(state.current), QItemSelectionModel::NoUpdate);
    m_restoringSelection = false;
    m_view->setAutoScroll(autoScroll);
}

// Whether the item can still be reached from a heading that is shown. Each level checks that the
// list above holds this very item at the index it claims, up to the root. An item claiming index 3
// in a list of two gets a null from value(), so it counts as gone and nothing is read out of
// range.
bool QVSourceTreeDataSource::isInTree(const QVOutlineItem* item) const
{
    if (const auto* category = dynamic_cast<const QVSourceCategoryItem*>(item))
        return !category->folderAliasItems().isEmpty();
    const auto* folder = dynamic_cast<const QVFolderItem*>(item);
    if (!folder)
        return false;
    if (const auto* root = dynamic_cast<const QVFolderAliasItem*>(folder)) {
        const QVSourceCategoryItem* category = categoryOf(root);
        return category && category->folderAliasItems().value(root->indexInParent()).get() == root;
    }
    const QVFolderItem::Ptr parent = folder->parent();
    const QVFolderItem::List* siblings = parent ? parent->loadedChildren() : nullptr;
    return siblings && siblings->value(folder->indexInParent()).get() == folder && isInTree(parent.get());
}

// ---- Item model -----------------------------------------------------------------------

QVOutlineItem* QVSourceTreeDataSource::itemForIndex(const QModelIndex& index)
{
    // The pointer was stored as a QVOutlineItem, so that is the only type it may be cast back to.
    // Code that makes an index must convert to that base first, or the address could be off for a
    // class with several bases.
    return index.isValid() ? static_cast<QVOutlineItem*>(index.internalPointer()) : nullptr;
}

// The inverse of itemForIndex. A heading without roots gives an invalid index, but a folder's own
// indexInParent is taken as it is, so an item that may have left the tree must pass isInTree
// first.
QModelIndex QVSourceTreeDataSource::indexForItem(const QVOutlineItem* item) const
{
    if (!item)
        return {};
    if (const auto* category = dynamic_cast<const QVSourceCategoryItem*>(item)) {
        const int top = topRowOf(category);
        return top < 0 ? QModelIndex() : createIndex(top, 0, const_cast<QVOutlineItem*>(item));
    }
    const auto* folder = dynamic_cast<const QVFolderItem*>(item);
    return folder ? createIndex(folder->indexInParent(), 0, const_cast<QVOutlineItem*>(item)) : QModelIndex();
}

QModelIndex QVSourceTreeDataSource::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    QVOutlineItem* up = itemForIndex(parent);
    if (!up) {
        const QList<QVSourceCategoryItem*> shown = shownCategories();
        return row < shown.size() ? createIndex(row, 0, static_cast<QVOutlineItem*>(shown.at(row))) : QModelIndex();
    }
    if (auto* category = dynamic_cast<QVSourceCategoryItem*>(up)) {
        const AliasItemList& roots = category->folderAliasItems();
        return row < roots.size() ? createIndex(row, 0, static_cast<QVOutlineItem*>(roots.at(row).get())) : QModelIndex();
    }
    // Only headings and folders are ever put into an index, and headings were handled above, so
    // the static cast holds.
    const QVFolderItem::List* children = static_cast<QVFolderItem*>(up)->folderChildren();
    return children && row < children->size()
        ? createIndex(row, 0, static_cast<QVOutlineItem*>(children->at(row).get()))
        : QModelIndex();
}

QModelIndex QVSourceTreeDataSource::parent(const QModelIndex& child) const
{
    const auto* folder = dynamic_cast<const QVFolderItem*>(itemForIndex(child));
    if (!folder)
        return {};
    // A root's heading follows from its alias type, the same rule that placed it there; deeper
    // folders know their parent.
    if (const auto* root = dynamic_cast<const QVFolderAliasItem*>(folder))
        return indexForItem(categoryOf(root));
    return indexForItem(folder->parent().get());
}

int QVSourceTreeDataSource::rowCount(const QModelIndex& parent) const
{
    QVOutlineItem* up = itemForIndex(parent);
    if (!up)
        return static_cast<int>(shownCategories().size());
    if (auto* category = dynamic_cast<QVSourceCategoryItem*>(up))
        return static_cast<int>(category->folderAliasItems().size());
    const QVFolderItem::List* children = static_cast<QVFolderItem*>(up)->folderChildren();
    return children ? static_cast<int>(children->size()) : 0;
}

int QVSourceTreeDataSource::columnCount(const QModelIndex&) const { return 1; }

bool QVSourceTreeDataSource::hasChildren(const QModelIndex& parent) const
{
    QVOutlineItem* up = itemForIndex(parent);
    if (!up || dynamic_cast<QVSourceCategoryItem*>(up))
        return rowCount(parent) > 0;
    // A folder not listed yet may hold subfolders; a listed one shows
    // whether it does.
    const QVFolderItem::List* children = static_cast<QVFolderItem*>(up)->loadedChildren();
    // An unlisted folder claims to have children so that the outline offers to expand it; a listed
    // one without subfolders loses its arrow.
    return !children || !children->isEmpty();
}

QVariant QVSourceTreeDataSource::data(const QModelIndex& index, int role) const
{
    const QVOutlineItem* item = itemForIndex(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QVDisplayName::of(item->displayName());
    case Qt::ToolTipRole: {
        const auto* folder = dynamic_cast<const QVFolderItem*>(item);
        const QString path = folder ? folder->folderPath() : QString();
        // Headings and folders without a path give no tooltip rather than an empty one.
        return path.isEmpty() ? QVariant() : QVariant(path);
    }
    case Qt::SizeHintRole:
        return QSize(-1, rowHeightForItem(item));
    default:
        return {};
    }
}

Qt::ItemFlags QVSourceTreeDataSource::flags(const QModelIndex& index) const
{
    const QVOutlineItem* item = itemForIndex(index);
    if (!item)
        return Qt::NoItemFlags;
    // Headings, and items whose display name is null, can be shown but not selected. selectItems
    // relies on this to pass over them.
    if (dynamic_cast<const QVSourceCategoryItem*>(item) || item->displayName().isNull())
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

int QVSourceTreeDataSource::rowHeightForItem(const QVOutlineItem* item)
{
    // The test is for null, so a description that is empty but not null still gets the tall row.
    return item && !item->description().isNull() ? kTwoLineRowHeight : kRowHeight;
}

// The cells are shared by many rows, so each property is set every time, also when there is
// nothing to show. One left out would keep the value of the row drawn before.
void QVSourceTreeDataSource::configureCell(ImageAndTextCell& cell, const QModelIndex& index) const
{
    const QVOutlineItem* item = itemForIndex(index);
    cell.setImages(item ? item->displayIcons(nullptr) : QList<QIcon>());
    cell.setImageSize(16);
    cell.setImageTextOffset(2);
    cell.setDescription(item ? item->description() : QString());
    cell.setRowHeight(rowHeightForItem(item));
    // Marks the rows the open context menu will act on, which need not be the selected ones.
    cell.setIsContextMenuShowing(std::any_of(m_contextMenuItemArray.cbegin(), m_contextMenuItemArray.cend(),
                                             [&](const auto& shown) { return shown.get() == item; }));
}
