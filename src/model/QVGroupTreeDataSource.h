#pragma once
#include "controls/QVOutlineView.h"
#include "controls/QVScrollView.h"
#include "model/QVGroupItem.h"
#include "model/QVOutlineViewScrollCapture.h"
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <memory>
#include <optional>

class ImageAndTextCell;
class QItemSelection;
class QVGroupTreeBrowser;
class QVDatabase;
class QVGroupTreePublicationQueue;

// The group list beside the browser: the model of the outline (one row per
// group, the rows are the groups' QVGroupItemData objects, shared by every
// copy of a node, so that expansion and selection survive publications), the
// published and the working tree, and the application of publications on the
// main thread. Main thread only, except the class operation
// pushImageFileItemToWorkGroupItemArray (scan queue).
class QVGroupTreeDataSource : public QAbstractItemModel {
    Q_OBJECT
public:
    using WorkArray = std::shared_ptr<QVGroupItem::List>;

    // The push dictionary.
    struct PushArgs {
        QVImageFileItem::Ptr imageFileItem;
        QVGroupItem::List* workGroupItemArray = nullptr;
        QVariantList groupTypeArray;
        QVariantList groupDataArray;
        qint32 sortType = 0;
        bool descendingSort = false;
        QVDatabase* pushDatabase = nullptr;
        QVariantMap groupOrderDict;
    };

    // The publish dictionary; the optional flags are invalid when absent.
    struct Publication {
        WorkArray workGroupItemArray;
        QVGroupItem::List groupItemArray;
        QVariant updateScrollCapture;
        QVariant updateSelect;
    };

    explicit QVGroupTreeDataSource(QObject* parent = nullptr);
    ~QVGroupTreeDataSource() override;

    // The data source of the main window, which publications go to by
    // default; setting it also answers QVModelServices::shownGroupItemArray.
    static void setMainDataSource(QVGroupTreeDataSource* dataSource);
    static QVGroupTreeDataSource* mainDataSource();

    // ---- Tree building (scan queue) ----------------------------------------------
    static void pushImageFileItemToWorkGroupItemArray(const PushArgs& args);

    // ---- Publications and refreshes (main thread) ---------------------------------
    // Where the scan queue leaves its publications for this data source;
    // made with it and never replaced, so any thread may ask for it.
    const std::shared_ptr<QVGroupTreePublicationQueue>& publicationQueue() const { return m_publications; }
    void groupItemArrayDidFinish(const Publication& publication);
    void delayGroupItemArrayDidFinish();
    void cancelDelayedPublications();
    // A scan request: drops a waiting publication, clears both trees and the
    // list, scrolls it to the top and clears isOutlineViewScrolled; with
    // `scanFolders` a new empty working tree is installed and answered.
    WorkArray beginScanRequest(bool scanFolders);
    // Pairs of [photo, image file property record].
    void refreshImageFileItemWithPropertyArray(const QList<QPair<QVImageFileItem::Ptr, QVariantMap>>& pairs);

    const QVGroupItem::List& groupItemArray() const { return m_groupItemArray; }
    // The published tree itself, for edits made in place on the main thread
    // (photos taken out); reloadData shows them.
    QVGroupItem::List& groupItemArray() { return m_groupItemArray; }
    void setGroupItemArray(const QVGroupItem::List& groupItemArray);
    // The list shows the published tree again after its nodes changed in
    // place: rows rebuilt, expansion and the selected row kept.
    void reloadData();
    WorkArray groupItemArray_work() const { return m_work; }
    void setGroupItemArray_work(const WorkArray& work) { m_work = work; }

    // ---- The list -------------------------------------------------------------------
    // Makes `view` show this model with a group cell; `scrollView` is the
    // enclosing scroll view when the outline sits in one (else the outline's
    // own scroll bar is used).
    void setOutlineView(QVOutlineView* view, QVScrollView* scrollView = nullptr);
    QVOutlineView* outlineView() const { return m_view; }
    QVScrollView* scrollView() const { return m_scrollView; }
    void setBrowser(QVGroupTreeBrowser* browser) { m_browser = browser; }
    // Null when none is installed.
    QVGroupTreeBrowser* browser() const;

    QVGroupItem::List leafGroupItemArray() const;
    void selectAndVisibleWithGroupItem(const QVGroupItem::Ptr& node);
    std::shared_ptr<QVGroupItemData> selectedItem() const;
    std::optional<QVOutlineViewScrollCapture> captureOutlineViewScroll() const;
    void scrollToScrollCapture(const std::optional<QVOutlineViewScrollCapture>& capture);
    void checkGroupItemArray();
    // The visible top of the list in points.
    double scrollPosition() const;
    void setScrollPosition(double y);

    bool ignoreSelectionChanged() const { return m_ignoreSelectionChanged; }
    void setIgnoreSelectionChanged(bool ignore) { m_ignoreSelectionChanged = ignore; }
    bool isOutlineViewScrolled() const { return m_isOutlineViewScrolled; }
    void setIsOutlineViewScrolled(bool scrolled) { m_isOutlineViewScrolled = scrolled; }
    bool outlineViewDirection() const { return m_outlineViewDirection; }
    void setOutlineViewDirection(bool direction) { m_outlineViewDirection = direction; }

    // Whether the scan grouping is exactly the duplicates level.
    static bool isDuplicatesMode();
    // 36 in the duplicates mode, else 20.
    static int rowHeight();

    // The row of a group data; invalid when it has none.
    QModelIndex indexForData(const QVGroupItemData* data) const;
    static QVGroupItemData* dataForIndex(const QModelIndex& index);

    // ---- Item model -----------------------------------------------------------------
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // A publication was applied.
    void groupItemArrayApplied();

private:
    bool shouldDeferPublication() const;
    void applyPublication(const Publication& publication);
    void restoreExpansion();
    void reselect(const std::shared_ptr<QVGroupItemData>& selected);
    void rebuildRows();
    void doOutlineViewSelectionChanged();
    void outlineViewDidScroll(int value);
    void configureCell(ImageAndTextCell& cell, const QModelIndex& index) const;
    const QVGroupItem::List* childrenOf(const QModelIndex& parent) const;

    QPointer<QVOutlineView> m_view;
    QPointer<QVScrollView> m_scrollView;
    QVGroupTreeBrowser* m_browser = nullptr;
    QVGroupItem::List m_groupItemArray;
    WorkArray m_work;
    const std::shared_ptr<QVGroupTreePublicationQueue> m_publications;
    // Row of each shown data within its parent.
    QHash<const QVGroupItemData*, int> m_rows;
    std::optional<Publication> m_pending;
    bool m_pendingPosted = false;
    // When the next tree may be applied (on m_clock, in milliseconds): a
    // tree that took long to apply holds the next one back.
    QElapsedTimer m_clock;
    qint64 m_nextApplication = 0;
    bool m_ignoreSelectionChanged = false;
    bool m_isOutlineViewScrolled = false;
    double m_oldScrollPosition = 0;
    bool m_outlineViewDirection = false;
};
