#pragma once

#include "viewer/QVLoadImageDelegate.h"

#include "model/QVImageFileItem.h"

#include <QList>
#include <QWidget>

#include <memory>

class QVGroupItem;
class QVImageViewController;
class QVScrollView;

// The photo strip under the large view's panes: the large view's list of
// photos and the focus position in it. Pane k shows the photo at the focus
// index plus k (the last page stays full); every decode of the large view
// is delivered here. Main thread only.
//
// The page queries and finding the focus again are complete; the strip's
// layout, drawing, the rest of reloading, paging, the mouse and the
// scheduling of decodes and thumbnails come with the strip's own work,
// until then they do nothing.
class QVThumbnailView : public QWidget, public QVLoadImageDelegate {
    Q_OBJECT
public:
    using FileItemArray = std::shared_ptr<QList<QVImageFileItem::Ptr>>;

    explicit QVThumbnailView(QVImageViewController* controller = nullptr, QWidget* parent = nullptr);
    ~QVThumbnailView() override;

    QVImageViewController* controller() const { return m_controller; }
    // The smooth-scrolling view the strip lies in, or null.
    QVScrollView* enclosingScrollView() const;

    // ---- The list and the focus -------------------------------------------------
    FileItemArray fileItemArray1() const { return m_fileItemArray1; }
    // Replaces the list (the same list object again does nothing).
    void setFileItemArray1(const FileItemArray& list);
    void clearFileItemArray() { m_fileItemArray1.reset(); }
    std::shared_ptr<QVGroupItem> groupItem() const { return m_groupItem; }
    void setGroupItem(const std::shared_ptr<QVGroupItem>& group) { m_groupItem = group; }
    // The list index of the photo in the first pane; -1 until a list came.
    qint64 focusIndex() const { return m_focusIndex; }
    QVImageFileItem::Ptr focusImageFileItem() const { return m_focusImageFileItem; }
    void setFocusImageFileItem(const QVImageFileItem::Ptr& item) { m_focusImageFileItem = item; }
    // -1 backward, 0 none, +1 forward.
    qint64 loadDirection() const { return m_loadDirection; }
    void setLoadDirection(qint64 direction) { m_loadDirection = direction; }
    bool shouldStopAnimation() const { return m_shouldStopAnimation; }
    void setShouldStopAnimation(bool stop) { m_shouldStopAnimation = stop; }
    QVImageFileItem::Ptr dragedFileItem() const { return m_dragedFileItem; }
    void setDragedFileItem(const QVImageFileItem::Ptr& item) { m_dragedFileItem = item; }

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

    // ---- Commands (the strip's own work) -------------------------------------------------
    void reloadData();
    void refreshFocusIndex();
    void scrollIndexToCenter(qint64 index, bool animation);
    void navigateToPreviousImage();
    void navigateToNextImage();
    void navigateToFirstImage();
    void navigateToLastImage();
    void imageFileItemChanged();
    void selectDidChange();
    void updateWindowTitle();

    // Decodes of the large view arrive here.
    void loadImageFinished(QVLoadImageOperation& operation, const QVLoadImageResult& images, double scale,
                           const QVImageFileItem::Ptr& contextObj, qint64 index) override;

private:
    QVImageFileItem::Ptr itemAt(qint64 index) const;

    QVImageViewController* m_controller;
    FileItemArray m_fileItemArray1;
    std::shared_ptr<QVGroupItem> m_groupItem;
    qint64 m_focusIndex = -1;
    QVImageFileItem::Ptr m_focusImageFileItem;
    qint64 m_loadDirection = 0;
    bool m_shouldStopAnimation = false;
    QVImageFileItem::Ptr m_dragedFileItem;
};
