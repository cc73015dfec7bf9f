#pragma once

#include "browser/QVContextMenu.h"
#include "browser/QVImageBrowserCellPainter.h"
#include "browser/QVImageBrowserIndex.h"
#include "browser/QVImageBrowserLayout.h"
#include "browser/QVImageBrowserScrollArea.h"
#include "browser/QVImageBrowserSelectView.h"
#include "browser/QVImageBrowserStyle.h"
#include "browser/QVImageBrowserViewScrollCapture.h"
#include "browser/QVPreloadThumbnailObject.h"
#include "browser/QVThumbnailBufferBrowser.h"
#include "controls/QVAnimationClock.h"
#include "controls/QVModalTextField.h"
#include "controls/QVModalTextFieldDelegate.h"
#include "model/QVGroupItem.h"
#include "model/QVGroupTreeBrowser.h"
#include "model/QVGroupTreeDataSource.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDrag;
class QMenu;
class QMimeData;
class QVBuildThumbOperation;
class QVImageBrowserGroupHeadCell;
class QVPreloadThumbnailOperation;
class QVScrollView;

// The main window's photo grid. The main window hands it the leaf groups of
// the published group tree; it shows each as a header band (covered by a
// floating header bar, a child of the browser, the one at the top pinned
// there until the next pushes it out) and rows of cells, one per photo. It fills the
// viewport of its scroll view (QVImageBrowserScrollArea) and draws the
// visible band of its document; positions are in document coordinates
// (flipped, y from 0 at the top of the first group). Main thread only.
//
// The browser schedules thumbnails (preload of the half pages around the
// visible area, build priorities for the visible and the next page), keeps
// the user's place across reloads (scroll captures) and answers the
// selection queries of the commands. The selection is the photos'
// isSelected flag; the browser keeps no list of its own.
//
// Input: the arrow keys walk and extend the selection, Space flags it; a
// press selects (Shift a range from the anchor, Ctrl toggles at the
// release), a drag from empty space draws a rubber band that scrolls the
// view when the pointer leaves it, a click on a photo's name opens the
// in-place rename field, a double click opens the large view. Modifiers
// are read from the press: Ctrl, Alt and Meta stand for the command,
// option and control keys. A drag from a selected photo takes the selected
// files out to other programs. The right button (or the menu key) opens a
// context menu of the main menu's own actions; a trackpad pinch sizes the
// thumbnails and a rotation turns the selection a quarter.
class QVImageBrowserView : public QWidget,
                           public QVThumbnailBufferBrowser,
                           public QVGroupTreeBrowser,
                           public QVModalTextFieldDelegate {
    Q_OBJECT
    Q_PROPERTY(double thumbnailSize READ thumbnailSize WRITE setThumbnailSize)
    Q_PROPERTY(bool ignoreScrollGroupOutlineView READ ignoreScrollGroupOutlineView WRITE
                   setIgnoreScrollGroupOutlineView)
public:
    using ImageList = QVGroupItem::ImageList;
    using Range = QVImageBrowserLayout::Range;
    // QVScrollCaptureMode. CaptureInPlace (edits that keep every photo): the
    // first unselected photo in view where it is on screen, else the first
    // selected one in view, so that the view does not move. CaptureShown
    // (published trees while nothing else holds the place): the first
    // selected photo in view where it is on screen, else the first photo in
    // view.
    enum ScrollCaptureMode : qint32 {
        CaptureNearest = 0,
        CaptureFirstUnselected = 1,
        CaptureFirstSelected = 2,
        CaptureInPlace = 3,
        CaptureShown = 4
    };
    // What entering the large view hands to it: the photo to show first,
    // its leaf group and that group's photos, and the strip's group (none
    // when the strip shows a selection) and list.
    struct LargeViewEntry {
        QVImageBrowserIndex index;
        QVGroupItem::Ptr groupItem;
        ImageList groupFileItems;
        QVImageFileItem::Ptr focusFileItem;
        QVGroupItem::Ptr stripGroupItem;
        ImageList stripFileItems;
    };
    using LargeViewEntryHandler = std::function<void(const LargeViewEntry& entry)>;
    // The main menu's action (top-level tag, item tag), or null.
    using MenuActionProvider = std::function<QAction*(int topTag, int itemTag)>;
    // The main menu's menu of the top-level item `topTag`, or null.
    using TopMenuProvider = std::function<QMenu*(int topTag)>;
    // Puts the context menu up at `globalPos` and returns once it has
    // closed (QMenu::exec by default).
    using ContextMenuPresenter = std::function<void(QMenu* menu, const QPoint& globalPos)>;
    // Runs a drag and returns once it has ended (QDrag::exec offering a
    // copy by default).
    using DragStarter = std::function<void(QDrag* drag)>;
    // The place of the browser in the window's key-view loop: the folder
    // list, the group list and whether the sidebar, its folder pane and its
    // group pane are collapsed.
    struct KeyViewLoop {
        QPointer<QWidget> sourceOutlineView;
        QPointer<QWidget> groupOutlineView;
        std::function<bool()> isSidebarCollapsed;
        std::function<bool()> isFolderPaneCollapsed;
        std::function<bool()> isGroupPaneCollapsed;
    };
    // The main menu's tags the browser's keys and double clicks reach.
    enum MenuTag : int {
        MenuFile = 2,
        MenuEdit = 3,
        MenuView = 4,
        MenuPhoto = 6,
        MenuItemOpenWithDefaultApp = 12,
        MenuItemOpenWithExternalEditor = 13,
        MenuItemFlag = 1,
        MenuItemRotateLeft = 2,
        MenuItemRotateRight = 3
    };
    // gestureStatus: after a gesture ended, at its start (and initially),
    // after it zoomed, after it rotated.
    enum GestureStatus : int { GestureEnded = -1, GestureBegan = 0, GestureZoomed = 1, GestureRotated = 2 };
    // The pinch's fixed size bounds, and the smallest side of a drag image.
    static constexpr double kPinchMinThumbnailSize = 64;
    static constexpr double kPinchMaxThumbnailSize = 256;
    static constexpr double kMinDragImageSide = 30;
    // Drag distance, in points along either axis, beyond which a press
    // starts a rubber band or a drag out; the tag of the rename field.
    static constexpr double kDragThreshold = 3;
    static constexpr quint64 kFileNameFieldTag = 1;

    explicit QVImageBrowserView(QWidget* parent = nullptr);
    ~QVImageBrowserView() override;

    // The browser of the main window, which the thumbnail buffer and the
    // preload hand-backs reach; cleared when that browser goes.
    static void setMainImageBrowserView(QVImageBrowserView* browser);
    static QVImageBrowserView* mainImageBrowserView();

    // ---- Hosting ------------------------------------------------------------------
    // Set by the scroll view when it takes the browser.
    void setScrollView(QVImageBrowserScrollArea* scrollView);
    QVImageBrowserScrollArea* scrollView() const { return m_scrollView; }
    // The group list this browser follows and scrolls (it becomes the data
    // source's browser); null for none.
    void setGroupTreeDataSource(QVGroupTreeDataSource* dataSource);
    QVGroupTreeDataSource* groupTreeDataSource() const { return m_dataSource; }
    // Who opens the large view (the viewer); without one entering does
    // nothing beyond the browser's own part.
    void setLargeViewEntryHandler(LargeViewEntryHandler handler) { m_largeViewEntryHandler = std::move(handler); }
    // Where the commands of keys and double clicks are looked up; the
    // application delegate's main window when none is set.
    void setMenuActionProvider(MenuActionProvider provider) { m_menuActionProvider = std::move(provider); }
    // Triggers that menu action when it is there and enabled; answers
    // whether it did.
    bool triggerMenuAction(int topTag, int itemTag) const;
    // Where the context menus find the main menu's menus; the application
    // delegate's main window (its menu bar, by the items' "tag" property)
    // when none is set.
    void setTopMenuProvider(TopMenuProvider provider) { m_topMenuProvider = std::move(provider); }
    QMenu* topMenu(int topTag) const;
    void setContextMenuPresenter(ContextMenuPresenter presenter) { m_contextMenuPresenter = std::move(presenter); }
    void setDragStarter(DragStarter starter) { m_dragStarter = std::move(starter); }
    void setKeyViewLoop(KeyViewLoop loop) { m_keyViewLoop = std::move(loop); }

    // ---- Geometry ---------------------------------------------------------------
    const QVImageBrowserLayout& layout() const;
    const QVImageBrowserLayout::Metrics& metrics() const { return layout().metrics(); }
    double selectSize() const { return m_selectSize; }
    double cellSpace() const { return metrics().cellSpace; }
    double dashWidth() const { return metrics().dashWidth; }
    double cellWidth() const { return metrics().cellWidth; }
    double contentWidth() const { return metrics().contentWidth; }
    double contentHeight() const { return layout().contentHeight(); }
    quint64 cellColumn() const { return metrics().columns; }
    // The document's visible band: (0, scroll y, width, height).
    QRectF visibleRect() const;
    QRectF cellRectAtIndex(const QVImageBrowserIndex& index) const { return layout().cellRectAtIndex(index); }
    Range visibleRange(double topLine, double bottomLine) const { return layout().visibleRange(topLine, bottomLine); }
    void visibleBeginIndex(QVImageBrowserIndex* beginIndex, QVImageBrowserIndex* endIndex, double* groupPos,
                           double topLine, double bottomLine) const;
    void visibleColBeginIndex(qint64* beginCol, qint64* endCol, double leftLine, double rightLine) const;
    bool groupIndex(qint64 group, qint64* minItemIndex, qint64* maxItemIndex, const QVImageBrowserIndex& beginIndex,
                    const QVImageBrowserIndex& endIndex) const;
    // The part of the cell `cellRect` of `index` under `point` (document
    // coordinates); `partRect` receives that part's rectangle.
    qint32 hitByPoint(const QPointF& point, const QRectF& cellRect, const QVImageBrowserIndex& index,
                      QRectF* partRect);
    // The photo under `point`, or none; `part` and `partRect` may be null.
    QVImageBrowserIndex itemIndexByPoint(const QPointF& point, qint32* part = nullptr, QRectF* partRect = nullptr);

    QVImageBrowserIndex nextIndex(const QVImageBrowserIndex& index) const { return layout().nextIndex(index); }
    QVImageBrowserIndex prevIndex(const QVImageBrowserIndex& index) const { return layout().prevIndex(index); }
    QVImageBrowserIndex colNextIndex(const QVImageBrowserIndex& index) const { return layout().colNextIndex(index); }
    QVImageBrowserIndex colPrevIndex(const QVImageBrowserIndex& index) const { return layout().colPrevIndex(index); }
    // The go-to queries, from the focus photo (else the anchor).
    QVImageBrowserIndex prevIndex() const;
    QVImageBrowserIndex nextIndex() const;
    QVImageBrowserIndex firstIndex() const;
    QVImageBrowserIndex lastIndex() const;
    QVImageBrowserIndex previousGroup() const;
    QVImageBrowserIndex nextGroup() const;
    QVImageBrowserIndex firstIndexInGroup() const;
    QVImageBrowserIndex lastIndexInGroup() const;
    // Makes that photo the only selected one, the focus and the anchor, and
    // shows it.
    void gotoIndex(const QVImageBrowserIndex& index);

    QVImageBrowserIndex indexForImageFile(const QVImageFileItem::Ptr& imageFile) const override;
    QVImageFileItem::Ptr imageFileAtIndex(const QVImageBrowserIndex& index) const;
    static bool isValidIndex(const QVImageBrowserIndex& index) { return index.isValid(); }
    static qint64 compareIndex(const QVImageBrowserIndex& index, const QVImageBrowserIndex& anotherIndex)
    {
        return QVImageBrowserIndex::compare(index, anotherIndex);
    }
    // Cells in one visible page.
    quint64 pageItemCount() const;
    // Forgets the anchor, focus and name-editing photos and the scroll
    // capture, and scrolls to the top.
    void reset();

    // ---- State --------------------------------------------------------------------
    const QVGroupItem::List& leafGroupItemArray() const { return m_leafGroupItemArray; }
    void setLeafGroupItemArray(const QVGroupItem::List& leaves);
    double thumbnailSize() const override { return m_thumbnailSize; }
    // Stores t and the select size when t changes; no redisplay.
    void setThumbnailSize(double thumbnailSize);
    quint64 style() const { return m_style; }
    void setStyle(quint64 style);
    double minThumbnailSize() const { return m_minThumbnailSize; }
    double maxThumbnailSize() const { return m_maxThumbnailSize; }
    void setMinThumbnailSize(double size);
    void setMaxThumbnailSize(double size);
    double thumbnailSpaceScale() const { return m_thumbnailSpaceScale; }
    void setThumbnailSpaceScale(double scale);
    QVImageBrowserViewScrollCapture::Ptr scrollCapture() const { return m_scrollCapture; }
    void setScrollCapture(const QVImageBrowserViewScrollCapture::Ptr& capture) { m_scrollCapture = capture; }
    bool scrollDirection() const { return m_scrollDirection; }
    double oldScrollPosition() const { return m_oldScrollPosition; }
    bool ignoreScrollGroupOutlineView() const { return m_ignoreScrollGroupOutlineView; }
    void setIgnoreScrollGroupOutlineView(bool ignore) override { m_ignoreScrollGroupOutlineView = ignore; }
    QVImageFileItem::Ptr shiftFileItem() const { return m_shiftFileItem; }
    void setShiftFileItem(const QVImageFileItem::Ptr& item) { m_shiftFileItem = item; }
    QVImageFileItem::Ptr downImageFileItem() const { return m_downImageFileItem; }
    void setDownImageFileItem(const QVImageFileItem::Ptr& item) { m_downImageFileItem = item; }
    QVImageFileItem::Ptr editingNameFileItem() const { return m_editingNameFileItem; }
    void setEditingNameFileItem(const QVImageFileItem::Ptr& item) { m_editingNameFileItem = item; }
    // From a press until its release (or the end of a drag out): published
    // group trees wait meanwhile.
    bool isDragging() const override { return m_isDragging; }
    void setIsDragging(bool dragging) { m_isDragging = dragging; }
    QPointF downPoint() const { return m_downPoint; }
    Qt::KeyboardModifiers downModifierFlags() const { return m_downModifierFlags; }
    QVModalTextField* editFileNameTextField() const { return m_editFileNameTextField; }
    void setEditFileNameTextField(QVModalTextField* field) { m_editFileNameTextField = field; }
    QVImageBrowserSelectView* selectView() const { return m_selectView; }
    void setSelectView(QVImageBrowserSelectView* view) { m_selectView = view; }
    bool isSelectTimerRunning() const { return m_selectTimer != 0; }
    qint32 selectTimerScrollStep() const { return m_selectTimerScrollStep; }
    QVImageBrowserCellPainter& cellPainter() { return m_painter; }

    // ---- Drawing -------------------------------------------------------------------
    // The visible top whose pixels the window shows, negative when they may
    // not be reused.
    double bufferPosition() const { return m_bufferPosition; }
    void updateBackBuffer() { m_bufferPosition = -1; }
    // A full redraw of the whole view (of `rect`, in document coordinates).
    void setNeedsDisplay(bool flag);
    void setNeedsDisplayInRect(const QRectF& rect);
    // Draws the cells meeting `dirtyRect` (document coordinates) with `p`
    // in document coordinates.
    void drawRect(QPainter& p, const QRectF& dirtyRect);
    void drawCellRect(QPainter& p, const QRectF& cellRect, const QVImageBrowserIndex& index, const QRectF& dirtyRect);
    // The photo's decoded thumbnail, read and registered with the buffer
    // when none is cached (null when nothing is stored).
    QImage thumbnailForCell(const QVImageFileItem::Ptr& photo, const QVImageBrowserIndex& index) const;

    // ---- Group head cells and reload ----------------------------------------------
    void reloadData() override;
    void updateGroupHeadCell();
    void groupHeadCellToBuffer(QVImageBrowserGroupHeadCell* cell);
    QVImageBrowserGroupHeadCell* groupHeadCellForUseWithFrame(const QRect& frame);
    void setNeedsDisplayGroupCell(bool flag);
    const QList<QVImageBrowserGroupHeadCell*>& visibleGroupHeadCells() const { return m_visibleGroupHeadCells; }
    const QList<QVImageBrowserGroupHeadCell*>& groupHeadCellBuffer() const { return m_groupHeadCellBuffer; }
    qint64 lastFirstGroupIndex() const { return m_lastFirstGroupIndex; }
    bool autoSelectDuplicateGroupItem(const QVGroupItem::Ptr& groupItem);
    bool autoSelectAllDuplicateGroupItem();

    // ---- Thumbnail scheduling -----------------------------------------------------
    void preloadThumbnail() override;
    // `flag` -1 when scrolling up, 1 otherwise.
    void preloadThumbnailWithPosition(double position, qint64 flag);
    std::shared_ptr<QVPreloadThumbnailOperation> preloadThumbnailOperationWithTopLine(double topLine,
                                                                                     double bottomLine) const;
    void adjustBuildThumb() override;
    // A preloaded thumbnail is adopted; a stale one (built for another
    // state of the file) is rebuilt through the build queue, once.
    void preloadThumbnailFinished(const QVPreloadThumbnailObject::Ptr& object);
    void requestThumbnailRebuild(const QVImageFileItem::Ptr& photo) const;
    void buildThumbDidFinish(const std::shared_ptr<QVBuildThumbOperation>& operation);

    // ---- Scroll capture and scroll sync ------------------------------------------------
    QVImageBrowserViewScrollCapture::Ptr captureScrollWithMode(qint32 mode) const;
    void scrollToCapturedPosition(const QVImageBrowserViewScrollCapture::Ptr& capture);
    void scrollIndexToVisible(const QVImageBrowserIndex& index);
    // The top y of the group's header; -1 when it is not shown.
    double groupItemPosition(const QVGroupItem::Ptr& groupItem) const override;
    QVGroupItem::Ptr groupItemOfImageFileItem(const QVImageFileItem::Ptr& imageFile) const;
    // The visible area changed (the scroll view calls it).
    void didScroll();
    void syncSelectForGroupOutlineView() override;

    // ---- Selection ---------------------------------------------------------------------
    // Each answers whether any photo's flag changed.
    bool selectAll(bool select, bool includeCollapse);
    bool selectAllInSameGroup();
    bool selectAllInSameFolder();
    bool selectAllInSameGroupAndFolder();
    bool selectFrom(const QVImageBrowserIndex& from, const QVImageBrowserIndex& to, bool select, bool includeCollapse);
    void storeCommandSelect(bool includeCollapse);
    quint64 selectCount(bool includeCollapse) const;
    bool hasSelect(bool includeCollapse) const;
    quint64 itemCount(bool includeCollapse) const;
    ImageList selectedFileArray(bool includeCollapse) const;
    QStringList selectedFilePath(bool includeCollapse) const;
    using ChainFilter = std::function<bool(const QVGroupItem::Ptr& group, const QVImageFileItem::Ptr& item)>;
    QList<QVGroupItem::Chain> selectedFileGroupTreeArray(const ChainFilter& filter, bool includeCollapse) const;
    using EnumerateBlock =
        std::function<void(const QVGroupItem::Ptr& group, const QVImageFileItem::Ptr& item, bool* stop)>;
    void enumerateFileItemUsingBlock(const EnumerateBlock& block) const;
    QVImageBrowserIndex firstSelectItem(bool includeCollapse) const;
    // Stores a nearest-anchor scroll capture and tells the window.
    void selectDidChange() override;

    // ---- Entering the large view --------------------------------------------------------
    // At `index`, with `list` for the strip (the selection when none); the
    // browser's selection is cleared and the entry goes to the handler.
    void enterToLargeView(const QVImageBrowserIndex& index, const std::optional<ImageList>& list);
    void enterToLargeViewWithSelectedFileItem(const ImageList& list);

    // ---- Drag out -----------------------------------------------------------------------
    // Where the drag image of the photo at `index` lies (document
    // coordinates): its picture as the cell draws it, each side widened to
    // at least 30 points around its centre.
    QRectF dragImageRect(const QVImageBrowserIndex& index) const;
    // The drag image of `size` points: the thumbnail (null for none) turned
    // and fitted as in a cell, and with more than one file the red count
    // badge in the bottom-right corner.
    static QImage dragImage(QSizeF size, const QImage& thumbnail, double rotateAngle, bool fitIn, qsizetype count,
                            qreal devicePixelRatio);
    // The badge's rectangle in an image of `imageSize` (y down) for a count
    // text of `textSize` (in the bold badge font of 11 points).
    static QRectF dragBadgeRect(QSizeF imageSize, QSizeF textSize);
    // What a drag of `paths` carries: their file URLs and, as plain text,
    // the paths one a line.
    static QMimeData* dragMimeData(const QStringList& paths);

    // ---- Context menu, gestures and the key-view loop ------------------------------------
    // The right button at `point` (document coordinates): the selection
    // follows (a photo outside it becomes the selection, empty space
    // empties it) and the photo's or the empty space's menu is put up.
    void rightMouseDown(const QPointF& point, const QPoint& globalPos);
    // The context menu of a photo (of the selection) or of empty space,
    // made of the main menu's actions. The Open With and Share submenus
    // are copies, handed back through `openWithMenu` and `shareMenu` (null
    // when absent) for the application delegate to fill.
    std::unique_ptr<QVContextMenu> contextMenu(bool onPhoto, QMenu** openWithMenu = nullptr, QMenu** shareMenu = nullptr) const;
    int gestureStatus() const { return m_gestureStatus; }
    void beginGesture();
    void endGesture();
    // A pinch step: the thumbnail size grows by `magnification` (0.1 is
    // 10 %), within 64 and 256, while the gesture has not rotated;
    // "ThumbnailSize" is written once, when the gesture ends.
    void magnify(double magnification);
    // A rotation step of `rotation` degrees, counter-clockwise positive: the
    // first of a gesture turns the selection left or right, once.
    void rotate(double rotation);
    QWidget* nextValidKeyView() const;
    QWidget* previousValidKeyView() const;

    // ---- Keyboard and mouse -------------------------------------------------------------
    // The browser's key handling; answers false for the keys that go on to the
    // default handling (the scroll view, the window's shortcuts).
    bool keyDown(int key, Qt::KeyboardModifiers modifiers);
    // The left button, `point` in document coordinates; a press with
    // `clickCount` 2 is the second of a double click. The Qt handlers below
    // call these.
    void mouseDown(const QPointF& point, Qt::KeyboardModifiers modifiers, int clickCount);
    void mouseDragged(const QPointF& point);
    void mouseUp();
    // The rubber band's auto-scroll, 60 times a second while the pointer is
    // above or below the scroll view.
    void startSelectTimer();
    void stopSelectTimer();
    void selectTimerMethod();

    // ---- The in-place rename field -------------------------------------------------------
    // Opens the name field over the name line `nameRect` (document
    // coordinates) of the photo at `index`.
    void editFileName(const QVImageBrowserIndex& index, const QRectF& nameRect);
    // The field committed: the browser forgets it and hands the text on.
    void textFieldDidFinished(QVModalTextField* field, quint64 modalTag, const QString& text) override;

    // ---- QVThumbnailBufferBrowser and QVGroupTreeBrowser --------------------------------
    qint64 leafGroupCount() const override { return m_leafGroupItemArray.size(); }
    qint64 imageFileCountOfLeafGroup(qint64 group) const override;
    bool isScrolling() const override;
    bool isRubberBanding() const override { return m_selectView != nullptr; }
    // Whether the large view's photo strip (set by the viewer) scrolls.
    bool isStripScrolling() const override;
    static void setStripScrollView(QVScrollView* scrollView);
    double scrollPointY() const override;
    void scrollToPosition(double y, bool animation) override;
    void updateImageBrowserViewData(const QVGroupItem::List& leaves) override;
    void updateLargeViewData() override;
    void updateImageBrowserTipView() override;
    void updateScrollCapture() override;
    void updateInfo() override;

Q_SIGNALS:
    // The number of shown photos after a reload (the status line's count).
    void itemCountDidChange(qint64 itemCount);
    // The selection changed: the window refreshes its counts, panel and
    // toolbar.
    void selectionDidChange();
    // The information panel should follow changed photos.
    void infoNeedsUpdate();
    // A pinch changed the thumbnail size (the window's size slider follows).
    void thumbnailSizeDidChange();
    // The in-place rename ended committed (the window renames the file).
    void fileNameEditDidFinish(QVModalTextField* field, quint64 modalTag, const QString& text);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Lays the groups out again when something they depend on changed.
    void invalidateLayout()
    {
        m_layoutValid = false;
        ++m_shownGeneration;
    }
    // The answers to the selection questions of one kind (with or without
    // the collapsed groups), kept while neither the photos shown nor any
    // photo's selection changed: a window asks them many times for one
    // change (the status line, every menu and toolbar item).
    struct SelectionAnswers {
        quint64 shownGeneration = 0;
        quint64 selectionGeneration = 0;
        std::optional<quint64> count;
        std::optional<QVImageBrowserIndex> first;
        std::optional<ImageList> photos;
    };
    SelectionAnswers& selectionAnswers(bool includeCollapse) const;
    QVImageBrowserLayout::Metrics currentMetrics() const;
    double visibleTop() const;
    double visibleHeight() const;
    QVImageBrowserIndex startIndex() const;
    // Moves the pixels that stay visible after a scroll to `top`.
    void scrollBackBuffer(double top);
    // Calls `fn` for each photo position of the span, in browser order.
    void forEachPhotoInSpan(double topLine, double bottomLine,
                            const std::function<void(qint64 group, qint64 item, const QVImageFileItem::Ptr&)>& fn) const;
    // The group-list rows in view (duplicates view), or with `beyond` the up
    // to five rows after or before them in the list's scroll direction.
    QList<QVGroupItemData*> visibleGroupListRows(bool beyond) const;
    const ImageList& photosOf(qint64 group) const;
    void visitPhotos(bool includeCollapse,
                     const std::function<bool(qint64 group, qint64 item, const QVImageFileItem::Ptr&)>& fn) const;
    // Marks a selection change made by the browser's own input.
    void didChangeSelection();
    // The document point of a window-system pointer position.
    QPointF documentPointOfGlobal(const QPointF& global) const;
    void updateSelectBand(const QPointF& point);
    // Ends a press that lost its release (the window was blocked or
    // deactivated): the band and its timer go, the tracking stops.
    void cancelTracking();
    void removeSelectView();
    // The drag of the selected photos out of the browser, from the press's
    // photo when it is selected and shown; it ends the press. Otherwise
    // nothing is dragged and the press goes on until its release.
    void dragOut(const QPointF& point);
    // Writes a thumbnail size a pinch left unsaved.
    void saveGestureThumbnailSize();

    QVGroupItem::List m_leafGroupItemArray;
    QList<QVImageBrowserGroupHeadCell*> m_groupHeadCellBuffer;
    QList<QVImageBrowserGroupHeadCell*> m_visibleGroupHeadCells;
    qint64 m_lastFirstGroupIndex = -1;
    double m_thumbnailSize = 160;
    double m_selectSize = 4;
    quint64 m_style = 0;
    double m_minThumbnailSize = 64;
    double m_maxThumbnailSize = 256;
    double m_thumbnailSpaceScale = 1;
    double m_oldScrollPosition = 0;
    bool m_scrollDirection = false;
    double m_bufferPosition = -1;
    QPointer<QVModalTextField> m_editFileNameTextField;
    QPointer<QVImageBrowserSelectView> m_selectView;
    QVImageBrowserViewScrollCapture::Ptr m_scrollCapture;
    bool m_ignoreUpdateScrollCapture = false;
    bool m_isDragging = false;
    QPointF m_downPoint;
    Qt::KeyboardModifiers m_downModifierFlags;
    int m_downClickCount = 1;
    bool m_dragOutStarted = false;
    QVAnimationClock::TimerId m_selectTimer = 0;
    qint32 m_selectTimerScrollStep = 0;
    // The pointer's last position on the screen during a press.
    QPointF m_pointerGlobal;
    bool m_ignoreScrollGroupOutlineView = false;
    QVImageFileItem::Ptr m_shiftFileItem;
    QVImageFileItem::Ptr m_downImageFileItem;
    QVImageFileItem::Ptr m_editingNameFileItem;

    QPointer<QVImageBrowserScrollArea> m_scrollView;
    QPointer<QVGroupTreeDataSource> m_dataSource;
    LargeViewEntryHandler m_largeViewEntryHandler;
    MenuActionProvider m_menuActionProvider;
    TopMenuProvider m_topMenuProvider;
    ContextMenuPresenter m_contextMenuPresenter;
    DragStarter m_dragStarter;
    QPointer<QDrag> m_lastDrag;
    KeyViewLoop m_keyViewLoop;
    int m_gestureStatus = GestureBegan;
    bool m_gestureSizeUnsaved = false;
    QVImageBrowserCellPainter m_painter;
    mutable QVImageBrowserLayout m_layout;
    mutable bool m_layoutValid = false;
    // Set while a new tree of the same photos is laid out: groups whose
    // photo lists did not change keep their rows.
    bool m_layoutReusesGroups = false;
    // Photo to position, made on the first lookup after the groups changed.
    mutable QHash<const QVImageFileItem*, QVImageBrowserIndex> m_indexOfPhoto;
    mutable bool m_indexOfPhotoValid = false;
    // Lookups since the groups changed: the first one walks the groups, a
    // second makes the table.
    mutable int m_lookupsSinceGroupsChanged = 0;
    // Grows whenever the groups or their photos may have changed.
    quint64 m_shownGeneration = 1;
    mutable SelectionAnswers m_selectionAnswers[2];
    // Photos whose stale thumbnail is being rebuilt.
    mutable QSet<qint64> m_rebuildRequested;
};
