#pragma once

#include "model/QVImageFileItem.h"

#include <QList>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QWidget>

#include <functional>

class QVImageView;
class QVImageViewController;

// The arrangement of the large view's panes.
enum QVImageGridType : qint32 {
    QVImageGridOne = 0,   // one pane
    QVImageGridVTwo = 1,  // two side by side
    QVImageGridHTwo = 2,  // two stacked
    QVImageGridFour = 3,  // two by two
};

// The area of the large view that shows photos: four image panes, of which
// the first one, two or four are shown by the grid type, the focus pane
// (the one zoom, rotation, flag and rating act on) and, in compare mode,
// the common size every visible pane lays out. Made and owned by the
// large-view controller. Main thread only.
//
// The panes are its first four children and keep their order. With more
// than one pane shown, each lies inside a one-point frame (the focus
// pane's in the selection colour while it shows a photo), with one-point
// separators between the cells; the odd point of an even width or height
// goes to a strip along the left or top edge. The controller's previous
// and next buttons and the navigator lie above the panes; the buttons show
// while the pointer is near them.
class QVImageContainerView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kImageViewCount = 4;
    // How far the pointer may be from a previous or next button to show it.
    static constexpr int kHotZoneX = 40;
    static constexpr int kHotZoneY = 100;
    // The buttons' distance from the left and right edges.
    static constexpr int kButtonMargin = 20;

    explicit QVImageContainerView(QVImageViewController* controller = nullptr, QWidget* parent = nullptr);
    ~QVImageContainerView() override;

    QVImageViewController* controller() const { return m_controller; }

    // ---- Queries ---------------------------------------------------------------
    // 1, 2, 2, 4 for the grid types 0 to 3; 0 for any other value.
    qint64 visibleImageViewCount() const;
    QList<QVImageView*> visibleImageView() const;
    QList<QVImageView*> allImageView() const { return m_imageViews; }
    QVImageView* imageViewAtIndex(qint64 index) const;
    QVImageView* firstImageView() const { return imageViewAtIndex(0); }
    // The pane's index among the four; -1 for any other widget.
    qint64 indexOfImageView(const QWidget* view) const;
    // The pane at the focus index while that lies in the grid's range.
    QVImageView* focusImageView() const;
    QVImageFileItem::Ptr focusImageFileItem() const;
    // The largest width and the largest height of the visible panes'
    // turned photo sizes (and of the photos a swipe uncovers).
    QSizeF displaySize() const;
    QSizeF swapDisplaySize() const;

    qint32 gridType() const { return m_gridType; }
    // Switches the arrangement: panes shown or hidden, the setting
    // "ImageGridType" written, the layout, every visible pane reset and
    // fitted, the loading width and the full-size buffer sized to the
    // panes, the focus clamped, the strip and the labels told.
    void setGridType(qint32 gridType);
    qint64 focusIndex() const { return m_focusIndex; }
    // A plain store.
    void setFocusIndex(qint64 index) { m_focusIndex = index; }

    // ---- Commands ----------------------------------------------------------------
    // Moves the focus with its consequences (selection, strip, labels).
    void changeFocusIndex(qint64 index);
    // Moves the focus down to the nearest pane that shows a photo.
    void invalidateFocusIndex();
    // Compare mode: the other visible panes take the zoom and position of
    // pane 0 (fromFirst) or of the focus pane, then all redraw.
    void syncImageView(bool fromFirst);
    void syncImageViewWithImageView(QVImageView* master);
    // Runs `change`, which may change the photos the visible panes show,
    // and brings every pane whose photo changed up to date: reset, turned
    // by its photo's rotation and fitted (in compare mode the first pane
    // alone, whose zoom the others then take). The selection mark moves to
    // the new focus photo. Answers whether the focus photo changed.
    bool changeShownPhotos(const std::function<void()>& change);
    void clearAllImageViewFixedFileItem(bool includePinned);
    void clearAllImageViewPin();
    // Lays the panes, the previous and next buttons and the navigator out
    // for the present size (the old size is not used).
    void resizeSubviewsWithOldSize(QSize oldSize);

    // ---- Layout (pure) -------------------------------------------------------------
    // The frames of the visible panes for a grid type in a container of
    // `size`; empty for an unknown type.
    static QList<QRect> paneFrames(qint32 gridType, QSize size);
    // The frame of a previous or next button grown by the hot zone.
    static QRect hotZone(const QRect& buttonFrame);

    // The pointer moved to `point` (container coordinates): the previous
    // and next buttons are shown near themselves and faded out elsewhere.
    void mouseMoved(const QPointF& point);
    void mouseExited();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pointer is followed while the window is the active one.
    bool isTracking() const;
    void focusPhotoDidChange();

    QVImageViewController* m_controller;
    QList<QVImageView*> m_imageViews;
    qint32 m_gridType = QVImageGridOne;
    qint64 m_focusIndex = 0;
};
