#pragma once

#include "model/QVImageFileItem.h"

#include <QList>
#include <QSizeF>
#include <QWidget>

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
// The queries below are complete, and the grid type shows and hides its
// panes; the layout, drawing, the rest of grid switching, focus moves and
// pointer tracking come with the grid container's own work.
class QVImageContainerView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kImageViewCount = 4;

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
    void setGridType(qint32 gridType);
    qint64 focusIndex() const { return m_focusIndex; }
    void setFocusIndex(qint64 index) { m_focusIndex = index; }

    // ---- Commands ----------------------------------------------------------------
    void changeFocusIndex(qint64 index);
    // Moves the focus down to the nearest pane that shows a photo.
    void invalidateFocusIndex();
    // Compare mode: the other visible panes take the zoom and position of
    // pane 0 (fromFirst) or of the focus pane, then all redraw.
    void syncImageView(bool fromFirst);
    void syncImageViewWithImageView(QVImageView* master);
    void clearAllImageViewFixedFileItem(bool includePinned);
    void clearAllImageViewPin();
    void resizeSubviewsWithOldSize(QSize oldSize);

private:
    QVImageViewController* m_controller;
    QList<QVImageView*> m_imageViews;
    qint32 m_gridType = QVImageGridOne;
    qint64 m_focusIndex = 0;
};
