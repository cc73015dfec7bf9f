/*
 * Inserts photos into a tree of groups and shows published copies of such a tree as a Qt item
 * model in an outline list. Publications arrive at groupItemArrayDidFinish, which drops those of
 * an earlier scan, holds back those that come at a bad time and passes the rest to
 * applyPublication. That replaces the model and puts expansion, selection and scroll position
 * back. Indexes carry raw QVGroupItemData pointers, and m_rows gives the row of each, so both must
 * change together inside a model reset. beginScanRequest has to come before the publications of a
 * scan, since it creates the working tree they are matched against.
 */
#include "model/QVGroupTreeDataSource.h"
#include "controls/QVOutlineView.h"
#include "controls/QVScrollView.h"
#include "core/QVDatabase.h"
#include "model/GroupImageAndTextCell.h"
#include "model/QVDuplidateGroupData.h"
#include "model/QVGroupTreeBrowser.h"
#include "model/QVGroupTreeBuilder.h"
#include "model/QVGroupTreePublicationQueue.h"
#include "model/QVModelServices.h"
#include "platform/DelayedCalls.h"
#include "platform/Guarded.h"
#include "platform/MainThread.h"
#include "platform/Null.h"
#include <QDateTime>
#include <QHeaderView>
#include <QScrollBar>
#include <cmath>

namespace {

// Perform, test and cancel all use this one name, so they refer to the same delayed call.
const QString kDelayedName = QStringLiteral("delayGroupItemArrayDidFinish");

// Guarded because the main source is also read when a tree is published from the scan queue.
platform::Guarded<QPointer<QVGroupTreeDataSource>>& mainSource()
{
    static platform::Guarded<QPointer<QVGroupTreeDataSource>> source;
    return source;
}

} // namespace

QVGroupTreeDataSource::QVGroupTreeDataSource(QObject* parent)
    : QAbstractItemModel(parent), m_publications(std::make_shared<QVGroupTreePublicationQueue>())
{
}

QVGroupTreeDataSource::~QVGroupTreeDataSource()
{
    mainSource().update([this](QPointer<QVGroupTreeDataSource>& source) {
        // Clears the registration only if it still names this object, since another source may
        // have been registered meanwhile. Test and change happen in one guarded update.
        if (source == this)
            source = nullptr;
    });
}

void QVGroupTreeDataSource::setMainDataSource(QVGroupTreeDataSource* dataSource)
{
    mainSource().set(dataSource);
    // The installed function may outlive the data source, so it holds a QPointer and gives an
    // empty list once the source is gone.
    const QPointer<QVGroupTreeDataSource> source(dataSource);
    QVModelServices::setShownGroupItemArray([source]() -> QList<QVGroupItem::Ptr> {
        // The published tree belongs to the main thread.
        return source && platform::isMainThread() ? source->groupItemArray() : QList<QVGroupItem::Ptr>();
    });
}

QVGroupTreeDataSource* QVGroupTreeDataSource::mainDataSource()
{
    return mainSource().get();
}

QVGroupTreeBrowser* QVGroupTreeDataSource::browser() const { return m_browser; }

// ---- Tree building --------------------------------------------------------------------

void QVGroupTreeDataSource::pushImageFileItemToWorkGroupItemArray(const PushArgs& args)
{
    if (!args.workGroupItemArray || !args.imageFileItem)
        return;
    QVGroupItem::List& work = *args.workGroupItemArray;
    QVariantMap context;
    if (QVGroupTreeBuilder::isDuplicateGrouping(args.groupTypeArray)) {
        // The duplicates level gets the photo and the database through the context because its
        // group value says nothing about the photo.
        context.insert(QStringLiteral("isDuplicateGroup"), true);
        context.insert(QStringLiteral("imageFileItem"), QVImageFileItem::toVariant(args.imageFileItem));
        context.insert(QStringLiteral("PushDatabase"), QVariant::fromValue(args.pushDatabase));
    }
    QVGroupItem::Ptr leaf;
    if (args.groupDataArray.isEmpty()) {
        // Without any level all photos share one group of type 0, created with the first photo.
        if (work.isEmpty())
            work.append(QVGroupItem::groupItemWithParent(nullptr, 0, QVariant()));
        leaf = work.first();
    } else {
        // Points to the list of the current level. Each round finds or adds a group there and then
        // steps down into that group's children.
        QVGroupItem::List* list = &work;
        const qsizetype levels = args.groupDataArray.size();
        for (qsizetype i = 0; i < levels; ++i) {
            // value(i) gives an invalid QVariant past the end, so a type list shorter than the
            // data yields type 0 and no out-of-range access.
            const qint32 type = args.groupTypeArray.value(i).toInt();
            QVariant value = args.groupDataArray.at(i);
            if (type == 14) {
                if (!value.canConvert<QVLocation>() || platform::isNull(value)) {
                    // An invalid value stands for a photo without a position, while the null
                    // object below stands for a position whose address is not available yet. The
                    // two stay distinguishable for the grouping.
                    value = QVariant();
                } else {
                    const QVLocation location = value.value<QVLocation>();
                    value = QVModelServices::addressForLocation(location);
                    if (!value.isValid()) {
                        QVGroupTreeBuilder::ensureAddressForLocation(location);
                        value = platform::null();
                    }
                }
            }
            // At this point leaf is still the group of the level above, or null at the top, and so
            // becomes the parent of the candidate.
            const QVGroupItem::Ptr candidate = QVGroupItem::groupItemWithParent(leaf, type, value);
            const bool descending = !QVGroupItem::isAscendingWithGroupType(type, args.groupOrderDict);
            // The returned group, not the candidate, is carried on: the next level and in the end
            // the photo go into it.
            leaf = QVSortAddGroup::sortAddGroup(*list, candidate, context, descending, false);
            // The group of the last level is not asked for a child list, because it takes the
            // photo itself.
            if (i + 1 < levels)
                list = &leaf->groupChildren();
        }
    }
    leaf->sortAddImageFileItem(args.imageFileItem, args.sortType, args.descendingSort);
}

// ---- Publications -------------------------------------------------------------------

bool QVGroupTreeDataSource::shouldDeferPublication() const
{
    const QVGroupTreeBrowser* b = browser();
    // Replacing the tree under a running scroll, drag or rubber band would disturb it, and a
    // nested event loop means that some other call is still in progress further up the stack.
    return (b && (b->isScrolling() || b->isDragging() || b->isRubberBanding() || b->isStripScrolling()))
        || (m_scrollView && m_scrollView->isScrolling()) || platform::isInNestedEventLoop();
}

namespace {

// A tree of a large library (at least kPacedPhotos) that took at least
// kPacedCostMs to apply holds the next one back for kPaceFactor times as
// long. While a scan publishes faster than that, only the newest tree
// waits, as it does while the user scrolls; so applying trees takes at most
// about a tenth of the main thread, whatever the size of the library, and
// the window stays free for the user. Smaller trees are applied as they
// come.
constexpr qint64 kPacedPhotos = 20000;
constexpr qint64 kPacedCostMs = 8;
constexpr qint64 kPaceFactor = 10;

qint64 photoCount(const QVGroupItem::List& leaves)
{
    qint64 count = 0;
    for (const QVGroupItem::Ptr& leaf : leaves)
        count += leaf->imageFiles() ? leaf->imageFiles()->size() : 0;
    return count;
}

} // namespace

void QVGroupTreeDataSource::groupItemArrayDidFinish(const Publication& publication)
{
    // beginScanRequest replaces m_work, so trees of an earlier scan fail this test. Comparing
    // pointers is reliable because the publication keeps its array alive, and its address cannot
    // be reused meanwhile.
    if (!publication.workGroupItemArray || publication.workGroupItemArray != m_work)
        return;
    if (!m_clock.isValid())
        m_clock.start();
    // The milliseconds left until the next tree may be applied; zero or less means now.
    const qint64 paced = m_nextApplication - m_clock.elapsed();
    const bool defer = shouldDeferPublication();
    if (paced > 0 && !defer) {
        m_pending = publication;
        // A call already waiting is not restarted. Otherwise a scan that publishes steadily could
        // push the application back again and again.
        if (!platform::DelayedCalls::isPending(this, kDelayedName))
            platform::DelayedCalls::perform(this, kDelayedName, int(paced), [this] { delayGroupItemArrayDidFinish(); });
        return;
    }
    if (defer) {
        // One waiting publication at most: the latest replaces it.
        m_pending = publication;
        // Here the retry goes through the default-mode queue instead of a delayed call, and
        // m_pendingPosted keeps it to one post however many publications arrive.
        if (platform::isInNestedEventLoop()) {
            platform::DelayedCalls::cancel(this, kDelayedName);
            if (!m_pendingPosted) {
                m_pendingPosted = true;
                platform::performOnMainThreadInDefaultMode([this] {
                    // Cleared before the retry, so that the retry can post again if the tree has
                    // to be deferred once more.
                    m_pendingPosted = false;
                    delayGroupItemArrayDidFinish();
                }, this);
            }
        } else {
            // The retry passes through groupItemArrayDidFinish and its tests again, so it repeats
            // while the user keeps scrolling or dragging.
            platform::DelayedCalls::perform(this, kDelayedName, 0, [this] { delayGroupItemArrayDidFinish(); });
        }
        return;
    }
    // A tree waiting for its time is older than this one: applied after it,
    // when its timer fires late, it would show the photos of an earlier
    // moment until the next publication, which may never come.
    platform::DelayedCalls::cancel(this, kDelayedName);
    m_pending.reset();
    const qint64 start = m_clock.elapsed();
    applyPublication(publication);
    const qint64 cost = m_clock.elapsed() - start;
    // With 25000 photos and a cost of 30 ms the next tree waits 300 ms. A cost of 7 ms, or 19999
    // photos at any cost, sets 0 and so no wait.
    m_nextApplication = cost >= kPacedCostMs && photoCount(leafGroupItemArray()) >= kPacedPhotos
        ? m_clock.elapsed() + kPaceFactor * cost
        : 0;
}

void QVGroupTreeDataSource::delayGroupItemArrayDidFinish()
{
    if (!m_pending)
        return;
    // Moved out first because groupItemArrayDidFinish assigns or resets m_pending itself; a
    // reference into it would not survive that call.
    const Publication publication = std::move(*m_pending);
    m_pending.reset();
    groupItemArrayDidFinish(publication);
}

void QVGroupTreeDataSource::cancelDelayedPublications()
{
    // A call already posted to the main thread is not withdrawn, but it finds m_pending empty and
    // returns.
    platform::DelayedCalls::cancel(this, kDelayedName);
    m_pending.reset();
}

QVGroupTreeDataSource::WorkArray QVGroupTreeDataSource::beginScanRequest(bool scanFolders)
{
    cancelDelayedPublications();
    // The pace set by the previous tree must not hold back the first tree of the new scan.
    m_nextApplication = 0;
    // From here on, publications of the previous scan no longer match. If no folders are scanned
    // m_work stays null, and then every publication is dropped.
    m_work.reset();
    setGroupItemArray({});
    setScrollPosition(0);
    // Must follow setScrollPosition: moving the bar calls outlineViewDidScroll, which sets this
    // flag.
    m_isOutlineViewScrolled = false;
    if (scanFolders)
        m_work = std::make_shared<QVGroupItem::List>();
    return m_work;
}

void QVGroupTreeDataSource::applyPublication(const Publication& publication)
{
    std::optional<QVOutlineViewScrollCapture> capture;
    // Scroll position and selection are both read before the new tree is set, because the model
    // reset clears the selection and invalidates the old indexes.
    if (m_isOutlineViewScrolled)
        capture = captureOutlineViewScroll();
    const std::shared_ptr<QVGroupItemData> selected = selectedItem();
    setGroupItemArray(publication.groupItemArray);
    QVGroupTreeBrowser* b = browser();
    if (b && isDuplicatesMode()) {
        b->preloadThumbnail();
        b->adjustBuildThumb();
    }
    // Expansion comes before selection and scrolling, since the position of a row depends on which
    // groups above it are open.
    restoreExpansion();
    reselect(selected);
    if (capture)
        scrollToScrollCapture(capture);
    if (b) {
        // Set only around the update of the image browser, and cleared before the selection is
        // synchronised.
        b->setIgnoreScrollGroupOutlineView(true);
        b->updateImageBrowserViewData(leafGroupItemArray());
        b->setIgnoreScrollGroupOutlineView(false);
        // Once the list has been scrolled, its selection is left alone here, so that the list does
        // not move away from where the user put it.
        if (!m_isOutlineViewScrolled)
            b->syncSelectForGroupOutlineView();
        b->updateLargeViewData();
        b->updateImageBrowserTipView();
        if (publication.updateSelect.toBool())
            b->selectDidChange();
        if (publication.updateScrollCapture.toBool())
            b->updateScrollCapture();
    }
    Q_EMIT groupItemArrayApplied();
}

void QVGroupTreeDataSource::reselect(const std::shared_ptr<QVGroupItemData>& selected)
{
    if (!selected || !m_view)
        return;
    // The data object is the key: the selection is found again if the new tree holds the same
    // object, and otherwise the list stays without one.
    const QModelIndex row = indexForData(selected.get());
    if (!row.isValid())
        return;
    // Without this flag, restoring the selection would reach doOutlineViewSelectionChanged and
    // scroll the image browser. The old value is put back, so the method also works when the flag
    // was already set.
    const bool old = m_ignoreSelectionChanged;
    m_ignoreSelectionChanged = true;
    m_view->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    m_ignoreSelectionChanged = old;
}

void QVGroupTreeDataSource::reloadData()
{
    // The model reset loses selection and expansion even though the tree stays the same, so both
    // are restored afterwards.
    const std::shared_ptr<QVGroupItemData> selected = selectedItem();
    const QVGroupItem::List shown = m_groupItemArray;
    setGroupItemArray(shown);
    restoreExpansion();
    reselect(selected);
}

void QVGroupTreeDataSource::refreshImageFileItemWithPropertyArray(
    const QList<QPair<QVImageFileItem::Ptr, QVariantMap>>& pairs)
{
    bool anySelected = false;
    for (const auto& [item, record] : pairs) {
        if (!item)
            continue;
        // The items are changed in place and not regrouped. A missing record or column reads as
        // zero, except for the flag, which keeps its value.
        const QVariantMap base = record.value(QStringLiteral("baseProperty")).toMap();
        item->setFileSize(quint64(base.value(QStringLiteral("FileSize")).toLongLong()));
        // The date may come as a QDateTime or as a number of seconds. The first is converted to
        // seconds with a fraction, so 1500 ms becomes 1.5.
        const QVariant modified = base.value(QStringLiteral("ModificationDate"));
        item->setModifiedDate(modified.canConvert<QDateTime>() && modified.typeId() == QMetaType::QDateTime
                                  ? double(modified.toDateTime().toMSecsSinceEpoch()) / 1000.0
                                  : modified.toDouble());
        item->setImageSize(QSizeF(double(base.value(QStringLiteral("ImageWidth")).toULongLong()),
                                  double(base.value(QStringLiteral("ImageHeight")).toULongLong())));
        item->setRotateAngle(base.value(QStringLiteral("RotateAngle")).toDouble());
        // A negative count is raised to 0 first; cast to unsigned as it is, -1 would become a huge
        // number.
        item->setStar(quint64(std::max<qint64>(0, base.value(QStringLiteral("FileStars")).toLongLong())));
        if (const QVariant flag = base.value(QStringLiteral("FileFlag")); !platform::isAbsent(flag))
            item->setFlagged(flag.toLongLong() != 0);
        anySelected = anySelected || item->isSelected();
    }
    if (QVGroupTreeBrowser* b = browser()) {
        b->reloadData();
        if (anySelected)
            b->updateInfo();
    }
}

void QVGroupTreeDataSource::setGroupItemArray(const QVGroupItem::List& groupItemArray)
{
    // Everything up to endResetModel is one step for the views, which query the model again at its
    // end; m_rows has to match the new tree by then.
    beginResetModel();
    m_groupItemArray = groupItemArray;
    checkGroupItemArray();
    rebuildRows();
    endResetModel();
}

void QVGroupTreeDataSource::checkGroupItemArray()
{
    for (const QVGroupItem::Ptr& node : m_groupItemArray)
        node->updateDataGroupItem();
}

void QVGroupTreeDataSource::rebuildRows()
{
    // A new tree mostly holds the groups of the one before: room for as many
    // rows from the start, so that the table is not grown step by step.
    QHash<const QVGroupItemData*, int> rows;
    rows.reserve(std::max<qsizetype>(m_rows.size(), m_groupItemArray.size()));
    std::function<void(const QVGroupItem::List&)> walk = [&](const QVGroupItem::List& list) {
        for (int i = 0; i < list.size(); ++i) {
            // Stores the position among the siblings, so the second child of a group gets 1. The
            // raw pointer stays a valid key as long as the tree holds the node.
            rows.insert(list.at(i)->data().get(), i);
            if (const QVGroupItem::List* children = list.at(i)->childList())
                walk(*children);
        }
    };
    walk(m_groupItemArray);
    m_rows = std::move(rows);
}

void QVGroupTreeDataSource::restoreExpansion()
{
    if (!m_view)
        return;
    std::function<void(const QVGroupItem::List&)> walk = [&](const QVGroupItem::List& list) {
        for (const QVGroupItem::Ptr& node : list) {
            const QVGroupItem::List* children = node->childList();
            if (!children || children->isEmpty())
                continue;
            // Anything but Collapsed counts as open, so a group that was never collapsed is shown
            // expanded.
            if (node->data()->collapsed() != QVGroupItemData::Collapsed)
                m_view->expand(indexForData(node->data().get()));
            // Children of a collapsed group are visited too, so they have their own state when the
            // group is opened later.
            walk(*children);
        }
    };
    walk(m_groupItemArray);
}

// ---- The list ---------------------------------------------------------------------------

void QVGroupTreeDataSource::setOutlineView(QVOutlineView* view, QVScrollView* scrollView)
{
    m_view = view;
    m_scrollView = scrollView;
    if (!view)
        return;
    // Has to come before the connection to selectionModel() below, because setModel gives the view
    // a new selection model.
    view->setModel(this);
    view->header()->hide();
    view->setUniformRowHeights(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* cell = new GroupImageAndTextCell(view);
    cell->setWillDisplayCell([this](ImageAndTextCell& c, const QModelIndex& index) { configureCell(c, index); });
    view->setItemDelegate(cell);
    // The state is kept in the group data and not in the view, which is how restoreExpansion can
    // apply it after a reset.
    connect(view, &QTreeView::expanded, this, [](const QModelIndex& index) {
        if (QVGroupItemData* data = dataForIndex(index))
            data->setCollapsed(QVGroupItemData::Expanded);
    });
    connect(view, &QTreeView::collapsed, this, [](const QModelIndex& index) {
        if (QVGroupItemData* data = dataForIndex(index))
            data->setCollapsed(QVGroupItemData::Collapsed);
    });
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { doOutlineViewSelectionChanged(); });
    // Inside an outer scroll view it is that view's bar that moves the list, so this is the one to
    // follow.
    QScrollBar* bar = scrollView ? scrollView->verticalScrollBar() : view->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) { outlineViewDidScroll(value); });
}

void QVGroupTreeDataSource::configureCell(ImageAndTextCell& cell, const QModelIndex& index) const
{
    const QVGroupItemData* data = dataForIndex(index);
    const QVGroupItem::Ptr node = data ? data->groupItem() : nullptr;
    if (!node) {
        // One cell object draws all rows, so images and badge are emptied here; the row would
        // otherwise show those of the row drawn before.
        cell.setImages({});
        cell.setBadgeNumber(QVariant());
        return;
    }
    const bool duplicates = isDuplicatesMode();
    double angle = 0;
    // displayIcons also fills in the angle, which is handed to the group cell further down.
    cell.setImages(node->displayIcons(&angle));
    cell.setImageSize(duplicates ? 32 : 16);
    cell.setImageTextOffset(duplicates ? 5 : 2);
    cell.setBadgeNumber(QVariant::fromValue(node->imageFileCount()));
    cell.setRowHeight(rowHeight());
    if (auto* group = dynamic_cast<GroupImageAndTextCell*>(&cell)) {
        group->setIsItalic(node->isUnspecified());
        group->setImageRotateAngle(angle);
        group->setIsFitOut(duplicates);
    }
}

void QVGroupTreeDataSource::doOutlineViewSelectionChanged()
{
    if (m_ignoreSelectionChanged)
        return;
    const std::shared_ptr<QVGroupItemData> data = selectedItem();
    const QVGroupItem::Ptr node = data ? data->groupItem() : nullptr;
    // A group with subgroups has no photos of its own to scroll to, so its first leaf stands in
    // for it.
    const QVGroupItem::Ptr leaf = node ? node->firstLeafGroupItem() : nullptr;
    if (!leaf)
        return;
    QVGroupTreeBrowser* b = browser();
    if (!b)
        return;
    const double target = b->groupItemPosition(leaf);
    // Falls back to 1 to keep the division below from dividing by zero.
    const double size = b->thumbnailSize() > 0 ? b->thumbnailSize() : 1;
    const auto rows = qint64(std::nearbyint(std::abs(target - b->scrollPointY()) / size));
    // Near targets are animated and far ones are jumped to: at a thumbnail size of 200, a distance
    // of 9000 is 45 rows and animated, while 12000 is 60 rows and jumped.
    const bool animation = rows < 50;
    b->setIgnoreScrollGroupOutlineView(true);
    b->scrollToPosition(target, animation);
    // After a jump the flag can be cleared at once. An animated scroll is still under way when
    // this method returns, so the flag stays set.
    if (!animation)
        b->setIgnoreScrollGroupOutlineView(false);
}

void QVGroupTreeDataSource::outlineViewDidScroll(int value)
{
    // Any change of the bar sets this, including one made by setScrollPosition.
    m_isOutlineViewScrolled = true;
    if (QVGroupTreeBrowser* b = browser(); b && isDuplicatesMode()) {
        b->preloadThumbnail();
        b->adjustBuildThumb();
    }
    const double y = value;
    // True when the list moves towards its top; the old position is overwritten only after the
    // comparison.
    m_outlineViewDirection = y < m_oldScrollPosition;
    m_oldScrollPosition = y;
}

double QVGroupTreeDataSource::scrollPosition() const
{
    if (m_scrollView)
        return m_scrollView->qvScrollPoint().y();
    return m_view ? m_view->verticalScrollBar()->value() : 0;
}

void QVGroupTreeDataSource::setScrollPosition(double y)
{
    // An outer scroll view takes the position as it is, while the scroll bar of the list needs a
    // whole number.
    if (m_scrollView)
        m_scrollView->setQvScrollPoint(QPointF(0, y));
    else if (m_view)
        m_view->verticalScrollBar()->setValue(int(std::lround(y)));
}

// The top of a row in the list's content coordinates.
static double rowTop(QVOutlineView* view, QVScrollView* scrollView, const QModelIndex& index)
{
    // visualRect is relative to the visible part. Without an outer scroll view, a row 40 below the
    // visible top with the bar at 300 has its top at 340.
    const double top = view->visualRect(index).top();
    if (scrollView)
        return top + view->viewport()->y();
    return top + view->verticalScrollBar()->value();
}

std::optional<QVOutlineViewScrollCapture> QVGroupTreeDataSource::captureOutlineViewScroll() const
{
    if (!m_view)
        return std::nullopt;
    const double top = scrollPosition();
    const double height = m_scrollView ? m_scrollView->viewport()->height() : m_view->viewport()->height();
    const double centre = top + height / 2;
    // What to subtract to turn a content position into a viewport one for indexAt. Without an
    // outer scroll view this is the scroll position itself, so the point asked for is half the
    // height down.
    const double viewTop = m_scrollView ? m_view->viewport()->y() : top;
    const QModelIndex index = m_view->indexAt(QPoint(m_view->viewport()->width() / 2, int(centre - viewTop)));
    QVGroupItemData* data = dataForIndex(index);
    const QVGroupItem::Ptr node = data ? data->groupItem() : nullptr;
    // No row lies in the middle when the list is too short to reach it; there is then nothing to
    // hold on to.
    if (!node)
        return std::nullopt;
    // The offset is the scroll position relative to the top of the middle row: 300 with the row at
    // 480 gives -180. If that row later sits at 560, scrollToScrollCapture goes to 380 and the row
    // appears at the same height.
    return QVOutlineViewScrollCapture::outlineViewScrollCaptureWithItem(
        node->data(), top - rowTop(m_view, m_scrollView, index));
}

void QVGroupTreeDataSource::scrollToScrollCapture(const std::optional<QVOutlineViewScrollCapture>& capture)
{
    if (!capture || !m_view)
        return;
    const std::shared_ptr<QVGroupItemData> data = capture->item();
    const QModelIndex index = data ? indexForData(data.get()) : QModelIndex();
    if (!index.isValid())
        return;
    // The rows were just replaced and expanded, so the layout is brought up to date before rowTop
    // reads a position from it.
    m_view->doItemsLayout();
    if (m_scrollView)
        m_view->updateGeometry();
    setScrollPosition(rowTop(m_view, m_scrollView, index) + capture->offset());
}

QVGroupItem::List QVGroupTreeDataSource::leafGroupItemArray() const
{
    if (m_groupItemArray.isEmpty())
        return {};
    // The first node decides for all: photos pushed with the same group types pass the same number
    // of levels, so the top nodes are either all leaves or none of them is.
    if (m_groupItemArray.first()->isLeafNode())
        return m_groupItemArray;
    QVGroupItem::List leaves;
    for (const QVGroupItem::Ptr& node : m_groupItemArray) {
        if (const std::optional<QVGroupItem::List> below = node->leafGroupItemArray())
            leaves += *below;
    }
    return leaves;
}

void QVGroupTreeDataSource::selectAndVisibleWithGroupItem(const QVGroupItem::Ptr& node)
{
    if (!node || !m_view)
        return;
    const QModelIndex index = indexForData(node->data().get());
    if (!index.isValid())
        return;
    // Unlike in reselect, the selection signal is not suppressed, so choosing a group this way
    // also scrolls the image browser to it.
    m_view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_view->scrollTo(index);
}

std::shared_ptr<QVGroupItemData> QVGroupTreeDataSource::selectedItem() const
{
    if (!m_view || !m_view->selectionModel())
        return nullptr;
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    QVGroupItemData* data = dataForIndex(rows.first());
    // The index holds a raw pointer. Going through the node yields the shared one, which keeps the
    // data alive while applyPublication replaces the tree.
    const QVGroupItem::Ptr node = data ? data->groupItem() : nullptr;
    return node ? node->data() : nullptr;
}

bool QVGroupTreeDataSource::isDuplicatesMode()
{
    // Asks for the current scan grouping on each call and does not look at the tree being shown.
    return QVGroupTreeBuilder::isDuplicateGrouping(QVModelServices::groupTypeArrayForScan());
}

// Leaves 4 pixels around the icon sizes set in configureCell: 36 for 32 and 20 for 16.
int QVGroupTreeDataSource::rowHeight() { return isDuplicatesMode() ? 36 : 20; }

// ---- Item model ---------------------------------------------------------------------------

QVGroupItemData* QVGroupTreeDataSource::dataForIndex(const QModelIndex& index)
{
    // The pointer in an index is the group data, as put there by index() and indexForData; no
    // other type may be stored in it.
    return index.isValid() ? static_cast<QVGroupItemData*>(index.internalPointer()) : nullptr;
}

QModelIndex QVGroupTreeDataSource::indexForData(const QVGroupItemData* data) const
{
    // Data that is not in the shown tree, and null as well, gives an invalid index, which callers
    // have to test.
    const auto found = m_rows.constFind(data);
    if (found == m_rows.constEnd())
        return {};
    return createIndex(*found, 0, const_cast<QVGroupItemData*>(data));
}

const QVGroupItem::List* QVGroupTreeDataSource::childrenOf(const QModelIndex& parent) const
{
    // An invalid parent stands for the root, whose children are the top-level groups. Null is
    // returned for a group without a child list.
    if (!parent.isValid())
        return &m_groupItemArray;
    const QVGroupItemData* data = dataForIndex(parent);
    const QVGroupItem::Ptr node = data ? data->groupItem() : nullptr;
    return node ? node->childList() : nullptr;
}

QModelIndex QVGroupTreeDataSource::index(int row, int column, const QModelIndex& parent) const
{
    const QVGroupItem::List* list = childrenOf(parent);
    // A position outside the list gives an invalid index, so list->at(row) is reached only with a
    // row in range.
    if (!list || column != 0 || row < 0 || row >= list->size())
        return {};
    return createIndex(row, 0, list->at(row)->data().get());
}

QModelIndex QVGroupTreeDataSource::parent(const QModelIndex& child) const
{
    const QVGroupItemData* data = dataForIndex(child);
    const QVGroupItem::Ptr node = data ? data->groupItem() : nullptr;
    const QVGroupItem::Ptr up = node ? node->parent() : nullptr;
    // The row of the parent comes from m_rows and not from a search among its siblings. A
    // top-level group has no parent and gives an invalid index.
    return up ? indexForData(up->data().get()) : QModelIndex();
}

int QVGroupTreeDataSource::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as Qt expects of tree models.
    if (parent.column() > 0)
        return 0;
    const QVGroupItem::List* list = childrenOf(parent);
    return list ? int(list->size()) : 0;
}

int QVGroupTreeDataSource::columnCount(const QModelIndex& /*parent*/) const { return 1; }

QVariant QVGroupTreeDataSource::data(const QModelIndex& index, int role) const
{
    const QVGroupItemData* data = dataForIndex(index);
    const QVGroupItem::Ptr node = data ? data->groupItem() : nullptr;
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->displayName();
    case Qt::ToolTipRole:
        return node->fullDisplayName();
    case Qt::SizeHintRole:
        // The width of -1 leaves the width open; only the height is fixed, and it changes with the
        // duplicates mode.
        return QSize(-1, rowHeight());
    default:
        return {};
    }
}

Qt::ItemFlags QVGroupTreeDataSource::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
