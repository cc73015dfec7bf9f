#pragma once

#include "viewer/QVLoadImageDelegate.h"

#include "model/QVImageFileItem.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;
class QVBuildThumbOperation;
class QVDatabase;
class QVGroupItem;
class QVImageContainerView;
class QVImageView;
class QVImageViewController;
class QVPreloadThumbnailOperation;
class QVScrollView;
class QVThumbnailScrollView;

// The photo strip under the large view's panes: a row of square thumbnails
// that holds the large view's list of photos and the focus position in it.
// Pane k shows the photo at the focus index plus k (the last page stays
// full). Paging, jumping to either end, a click and the end of a strip
// scroll all move the focus the same way, and the panes, the zoom slider,
// the information line, the window title, the previous and next buttons
// and the browser's selection follow. A thumbnail can be dragged out as a
// file.
//
// It also schedules what is prepared around the focus: the screen-size
// decodes of a window of photos ordered by the way the user moves (0.15 s
// after the focus settles; every other decode is cancelled then), the
// stored thumbnails of the half widths beyond both ends of the visible
// part, and the order of the waiting thumbnail builds. Every decode of the
// large view is delivered here, stored on its photo and recorded in one of
// the two decoded-image buffers.
//
// The document view of a QVThumbnailScrollView (see QVThumbContainerView);
// its height follows the scroll view, its width is the content width. It
// never takes the keyboard focus: keys go to the large-view controller.
// Main thread only.
class QVThumbnailView : public QWidget, public QVLoadImageDelegate {
    Q_OBJECT
public:
    using FileItemArray = std::shared_ptr<QList<QVImageFileItem::Ptr>>;
    using Items = QList<QVImageFileItem::Ptr>;

    // Thumbnails lie one pitch apart: their side plus this gap.
    static constexpr double kGap = 2;
    // A range holds at most (W + 2) / kRangeCapPitch photos.
    static constexpr double kRangeCapPitch = 42;
    // A press that moves this far along either axis is a drag.
    static constexpr double kDragDistance = 4;
    // The wait between the last focus change and the decodes.
    static constexpr int kPreloadDelayMs = 150;

    explicit QVThumbnailView(QVImageViewController* controller = nullptr, QWidget* parent = nullptr);
    ~QVThumbnailView() override;

    QVImageViewController* controller() const { return m_controller; }
    // The smooth-scrolling view the strip lies in, or null.
    QVScrollView* enclosingScrollView() const;
    QVThumbnailScrollView* thumbnailScrollView() const;

    // ---- The list and the focus -------------------------------------------------
    FileItemArray fileItemArray1() const { return m_fileItemArray1; }
    // Replaces the list (the same list object again does nothing) and
    // brings the panes and the browser's selection up to date.
    void setFileItemArray1(const FileItemArray& list);
    // Drops the list and nothing else (leaving the large view).
    void clearFileItemArray() { m_fileItemArray1.reset(); }
    std::shared_ptr<QVGroupItem> groupItem() const { return m_groupItem; }
    void setGroupItem(const std::shared_ptr<QVGroupItem>& group) { m_groupItem = group; }
    // The list index of the photo in the first pane; -1 until a list came.
    qint64 focusIndex() const { return m_focusIndex; }
    QVImageFileItem::Ptr focusImageFileItem() const { return m_focusImageFileItem; }
    // Only stored: the next reload finds the focus index by this photo.
    void setFocusImageFileItem(const QVImageFileItem::Ptr& item) { m_focusImageFileItem = item; }
    // -1 backward, 0 none, +1 forward.
    qint64 loadDirection() const { return m_loadDirection; }
    void setLoadDirection(qint64 direction) { m_loadDirection = direction; }
    // The panes' spinners run since the large view was entered; the next
    // reload with photos stops them.
    bool shouldStopAnimation() const { return m_shouldStopAnimation; }
    void setShouldStopAnimation(bool stop) { m_shouldStopAnimation = stop; }
    // The photo being dragged out of the strip while the drag runs.
    QVImageFileItem::Ptr dragedFileItem() const { return m_dragedFileItem; }
    void setDragedFileItem(const QVImageFileItem::Ptr& item) { m_dragedFileItem = item; }

    // ---- Geometry (strip coordinates, y down) --------------------------------------------
    // The side of every thumbnail: the strip's height.
    double itemSize() const;
    // The width of the scroll view (W; 0 outside one).
    double scrollViewWidth() const;
    // The x of the first thumbnail, which sits in the middle of the scroll
    // view when the strip is scrolled to 0.
    double contentOffset() const;
    double contentWidth() const;
    QRectF rectOfIndex(qint64 index) const;
    // The photos a rectangle touches: at most (W + 2) / 42 of them, trimmed
    // evenly from both ends (the odd one from the end). `lastIndex` is
    // lowered to the last photo, but an empty list leaves it as computed.
    void calcVisibleForRect(const QRectF& rect, qint64* firstIndex, qint64* lastIndex) const;
    // The photo under a point; -1 for none (a gap, past either end).
    qint64 indexForHit(QPointF point) const;
    // A scroll position snapped to whole pitches, never beyond the one that
    // centres the first photo of the last page.
    double roundPosition(double position) const;
    // The scroll view's visible area in strip coordinates (the whole strip
    // outside one).
    QRectF documentVisibleRect() const;

    // ---- Page queries ---------------------------------------------------------------
    // Photos in the list, and panes shown.
    qint64 count() const;
    qint64 visibleImageViewCount() const;
    // `index`, lowered to the first photo of the last page.
    qint64 validateIndex(qint64 index) const;
    // The list index pane k shows (-1 for none), and its photo.
    qint64 imageIndexWithImageViewIndex(qint64 imageViewIndex) const;
    QVImageFileItem::Ptr imageFileItemWithImageViewIndex(qint64 imageViewIndex) const;
    // Whether a page move is possible; `target` gets where it would go.
    bool canPrev(qint64* target = nullptr) const;
    bool canNext(qint64* target = nullptr) const;
    bool canFirst(qint64* target = nullptr) const;
    bool canLast(qint64* target = nullptr) const;
    // The photo pane k shows after a page forward or back (null at the ends).
    QVImageFileItem::Ptr nextImageFileItemForImageViewIndex(qint64 imageViewIndex) const;
    QVImageFileItem::Ptr prevImageFileItemForImageViewIndex(qint64 imageViewIndex) const;
    // The photos in the visible area, at most `maxCount` (when above 0)
    // trimmed evenly from both ends.
    Items visibleImageFileItemsWithMaxCount(qint64 maxCount) const;

    // ---- Commands --------------------------------------------------------------------
    // Lays the strip out for the list and brings the focus, the panes, the
    // buttons, the title and the loading up to date (also after a resize).
    void reloadData();
    // The focus index from the focus photo.
    void refreshFocusIndex();
    void scrollIndexToCenter(qint64 index, bool animation);
    void navigateToPreviousImage();
    void navigateToNextImage();
    void navigateToFirstImage();
    void navigateToLastImage();
    // The shown photos changed: the panes start afresh at fit-in.
    void imageFileItemChanged();
    // The browser's selection and anchor follow the focus pane's photo.
    void selectDidChange();
    // "position/count   name" and the photo's file.
    void updateWindowTitle();
    // The end of an animated strip scroll: the photo in the middle becomes
    // the focus.
    void scrollTimeDidEnd(qint64 direction);

    // ---- What is prepared around the focus ---------------------------------------------
    struct PreloadEntry {
        QVImageFileItem::Ptr item;
        qint64 index;
    };
    // The decode window: at most max(7, 3V) photos around the focus, in list
    // order when moving, nearest first otherwise.
    QList<PreloadEntry> preloadImageFileItem() const;
    // Asks for the window's decodes 0.15 s from now (a pending ask waits
    // again). A photo whose decode failed is asked again at the next pass,
    // unless its reader ran into the time bound: such a photo is not asked
    // again in this run, so that a file that hangs its reader costs one
    // bound only.
    void tryPreloadNextOrPrevImage();
    void _tryPreloadNextOrPrevImage();
    // Whether a decode of the photo ran into the reader's time bound.
    bool decodeTimedOut(const QVImageFileItem::Ptr& photo) const;
    // Decodes of the large view arrive here.
    void loadImageFinished(QVLoadImageOperation& operation, const QVLoadImageResult& images, double scale,
                           const QVImageFileItem::Ptr& contextObj, qint64 index) override;
    // Preloads of the stored thumbnails beyond both ends of the visible
    // part, the side ahead first.
    void preloadThumbnail();
    void preloadThumbnailWithPosition(double position, qint64 direction);
    std::shared_ptr<QVPreloadThumbnailOperation> preloadThumbnailOperationWithTopLine(double topLine,
                                                                                    double bottomLine) const;
    // The visible photos' builds first, then those of the width ahead.
    void adjustBuildThumb();
    // Every change of the scroll position.
    void didScroll();
    void buildThumbDidFinish(const std::shared_ptr<QVBuildThumbOperation>& operation);

    // The image a drag of the photo at `index` shows: its cached thumbnail
    // cropped to a square and turned upright in the cell inset by 3 points.
    QImage dragImageAtIndex(qint64 index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QVImageFileItem::Ptr itemAt(qint64 index) const;
    qint64 indexOf(const QVImageFileItem::Ptr& item) const;
    QVImageContainerView* container() const;
    QList<QVImageView*> visibleImageViews() const;
    // The photos the visible panes show (none left out).
    Items visibleImageViewFileItems() const;
    // The photos in the range of `rect`, in list order.
    Items imageFileItemsInRect(const QRectF& rect) const;
    void drawAtIndex(QPainter& painter, qint64 index, QVDatabase* thumbDb);
    // The shared end of a click, a strip scroll and the page moves; the
    // direction, when given, is stored just before the panes are told.
    void moveFocusTo(qint64 target, std::optional<qint64> direction = std::nullopt);
    // A page move to `target` in `direction`.
    void pageTo(qint64 target, qint64 direction);
    // Dropped photos leave the panes once the strip shows them itself.
    void refreshImageViewFixedImageFileItem();
    void makeControllerFirstResponder() const;
    void dragImageFileItem(qint64 index);

    QVImageViewController* m_controller;
    std::optional<QPointF> m_downPoint;
    bool m_isDragged = false;
    FileItemArray m_fileItemArray1;
    std::shared_ptr<QVGroupItem> m_groupItem;
    qint64 m_focusIndex = -1;
    QVImageFileItem::Ptr m_focusImageFileItem;
    qint64 m_loadDirection = 0;
    bool m_shouldStopAnimation = false;
    QVImageFileItem::Ptr m_dragedFileItem;
    // The photos (by file id) whose decode ran into the time bound.
    QSet<qint64> m_timedOutFileIds;
};
