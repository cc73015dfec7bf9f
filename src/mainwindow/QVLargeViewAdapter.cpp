/*
 * Answers the main window's large-view interface by passing its calls to the viewer's controller
 * and to the container, navigator, split views and thumbnail strip it hands out. The forwards keep
 * no copy of the state, so a read gives what the viewer holds at that moment. Panes are the one
 * thing kept here: the constructor wraps each image view once, and later calls translate image
 * view pointers into these wrappers by address. Image loading and the image buffers are reached
 * through the application delegate instead, with a null check at each step.
 */
#include "mainwindow/QVLargeViewAdapter.h"

#include "controls/QVContentBaseView.h"
#include "controls/QVContentView.h"
#include "core/QVAppDelegate.h"
#include "viewer/QVImageBufferManager.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVImageViewSplitView.h"
#include "viewer/QVLoadImageManager.h"
#include "viewer/QVNavigationBackgroundView.h"
#include "viewer/QVProgressIndicatorView.h"
#include "viewer/QVThumbnailView.h"

// Gives one image view the pane interface that the window's commands know. It holds a bare pointer
// and does not own the view, so the view has to outlive every use of the wrapper.
class QVLargeViewAdapter::PaneAdapter : public QVMainWindowLargeView::Pane {
public:
    explicit PaneAdapter(QVImageView* pane) : m_pane(pane) {}

    QVImageView* pane() const { return m_pane; }
    // The optional point becomes a pointer, null when no point was given. It points into the
    // caller's optional, so it is good only for the length of the call.
    void zoomInAtPoint(const std::optional<QPointF>& point) override { m_pane->zoomInAtPoint(point ? &*point : nullptr); }
    void zoomOutAtPoint(const std::optional<QPointF>& point) override
    {
        m_pane->zoomOutAtPoint(point ? &*point : nullptr);
    }
    void fitInWithAnimation(bool animation) override { m_pane->fitInWithAnimation(animation); }
    void actualSize() override { m_pane->actualSize(); }
    void stopProgressIndicator() override { m_pane->progressIndicatorView()->qvstopAnimation(); }
    bool canZoomIn() const override { return m_pane->canZoomIn(); }
    bool canZoomOut() const override { return m_pane->canZoomOut(); }
    bool shouldShowNavigation() const override { return m_pane->shouldShowNavigation(); }

private:
    QVImageView* m_pane;
};

// The wrappers are made once, from the container's full list of panes. An image view that joins
// the container later would have none, and paneFor would give null for it. The controller must not
// be null, as it is used at once.
QVLargeViewAdapter::QVLargeViewAdapter(std::shared_ptr<QVImageViewController> controller)
    : m_controller(std::move(controller))
{
    // Reads the member and not the parameter, which was moved from in the initializer list and is
    // empty by now.
    for (QVImageView* pane : m_controller->imageContainerView()->allImageView())
        m_panes.push_back(std::make_unique<PaneAdapter>(pane));
}

// Defined here and not in the header, because deleting the wrappers in m_panes needs the full
// PaneAdapter type, which only this source has.
QVLargeViewAdapter::~QVLargeViewAdapter() = default;

// Compares addresses, from the first wrapper on. The result belongs to this adapter and must not
// be deleted by the caller; a view that was not wrapped at construction gives null.
QVMainWindowLargeView::Pane* QVLargeViewAdapter::paneFor(const QVImageView* pane) const
{
    for (const auto& adapter : m_panes)
        if (adapter->pane() == pane)
            return adapter.get();
    return nullptr;
}

// Keeps the order of the views passed in and drops those without a wrapper, so the result can be
// shorter than the input but holds no null entry.
QList<QVMainWindowLargeView::Pane*> QVLargeViewAdapter::panesFor(const QList<QVImageView*>& panes) const
{
    QList<Pane*> list;
    for (const QVImageView* pane : panes)
        if (Pane* adapter = paneFor(pane))
            list.append(adapter);
    return list;
}

QWidget* QVLargeViewAdapter::view() const { return m_controller->view(); }
QWidget* QVLargeViewAdapter::infoView() const { return m_controller->infoView(); }
QList<QAction*> QVLargeViewAdapter::imageViewToolbarItems() const { return m_controller->imageViewToolbarItems(); }
quint64 QVLargeViewAdapter::style() const { return m_controller->style(); }
void QVLargeViewAdapter::setStyle(quint64 style) { m_controller->setStyle(style); }

bool QVLargeViewAdapter::isCompareMode() const { return m_controller->isCompareMode(); }

// Null when the container's focused view has no wrapper, so a caller has to check before using the
// pane.
QVMainWindowLargeView::Pane* QVLargeViewAdapter::focusImageView() const
{
    return paneFor(m_controller->imageContainerView()->focusImageView());
}

QList<QVMainWindowLargeView::Pane*> QVLargeViewAdapter::visibleImageView() const
{
    return panesFor(m_controller->imageContainerView()->visibleImageView());
}

QList<QVMainWindowLargeView::Pane*> QVLargeViewAdapter::allImageView() const
{
    return panesFor(m_controller->imageContainerView()->allImageView());
}

void QVLargeViewAdapter::setGridType(int gridType) { m_controller->imageContainerView()->setGridType(gridType); }
void QVLargeViewAdapter::updateGridSegmentControl() { m_controller->updateGridSegmentControl(); }

void QVLargeViewAdapter::clearAllImageViewFixedFileItem(bool includePinned)
{
    m_controller->imageContainerView()->clearAllImageViewFixedFileItem(includePinned);
}

void QVLargeViewAdapter::clearAllImageViewPin() { m_controller->imageContainerView()->clearAllImageViewPin(); }
bool QVLargeViewAdapter::isNavigationViewHidden() const { return m_controller->navigationView()->isHidden(); }
void QVLargeViewAdapter::setNavigationViewHidden(bool hidden) { m_controller->navigationView()->setHidden(hidden); }
void QVLargeViewAdapter::image_View_PhotoBin(QObject* sender) { m_controller->image_View_PhotoBin(sender); }
void QVLargeViewAdapter::showPrevNextButton(bool show, double delay) { m_controller->showPrevNextButton(show, delay); }

// The strip's list sits behind a pointer that can be null. A null list and an empty one both read
// as an empty list here, so a caller cannot tell them apart.
QVGroupItem::ImageList QVLargeViewAdapter::fileItemArray1() const
{
    const QVThumbnailView::FileItemArray list = m_controller->thumbnailView()->fileItemArray1();
    return list ? *list : QVGroupItem::ImageList();
}

// Puts a copy of the list behind a new shared pointer, so later changes to the caller's list do
// not reach the strip. QList shares its data until one side writes, which keeps the copy cheap.
void QVLargeViewAdapter::setFileItemArray1(const QVGroupItem::ImageList& list)
{
    m_controller->thumbnailView()->setFileItemArray1(std::make_shared<QList<QVImageFileItem::Ptr>>(list));
}

void QVLargeViewAdapter::clearFileItemArray() { m_controller->thumbnailView()->clearFileItemArray(); }
QVGroupItem::Ptr QVLargeViewAdapter::groupItem() const { return m_controller->thumbnailView()->groupItem(); }
void QVLargeViewAdapter::setGroupItem(const QVGroupItem::Ptr& groupItem)
{
    m_controller->thumbnailView()->setGroupItem(groupItem);
}
qint64 QVLargeViewAdapter::focusIndex() const { return m_controller->thumbnailView()->focusIndex(); }
void QVLargeViewAdapter::navigateToPreviousImage() { m_controller->thumbnailView()->navigateToPreviousImage(); }
void QVLargeViewAdapter::navigateToNextImage() { m_controller->thumbnailView()->navigateToNextImage(); }
void QVLargeViewAdapter::navigateToFirstImage() { m_controller->thumbnailView()->navigateToFirstImage(); }
void QVLargeViewAdapter::navigateToLastImage() { m_controller->thumbnailView()->navigateToLastImage(); }

// The empty braces fill the list of context objects to be left out of the cancelling, so none is
// named as an exception. Without a delegate or a load manager nothing happens.
void QVLargeViewAdapter::cancelAllImageLoading()
{
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate(); delegate && delegate->loadImageManager())
        delegate->loadImageManager()->cancelAllOperationExceptContextObjs({});
}

// The two buffer managers are checked one by one, so that a missing one does not keep the other
// from being cleared.
void QVLargeViewAdapter::clearImageBuffers()
{
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (!delegate)
        return;
    if (const auto fitIn = delegate->fitInImageBufferManager())
        fitIn->clearBuffer();
    if (const auto actualSize = delegate->actualSizeImageBufferManager())
        actualSize->clearBuffer();
}

// ---- What the menu and toolbar validation read ------------------------------------------------

quint64 QVLargeViewAdapter::compareMode() const { return m_controller->compareMode(); }

qint32 QVLargeViewAdapter::gridType() const { return m_controller->imageContainerView()->gridType(); }

// Subview 1 is the second one of the split view. The answer comes from the split view's collapsed
// state at each call and not from a flag kept here; the info view below works the same way.
bool QVLargeViewAdapter::isPhotoBinShown() const { return !m_controller->imageThumbSplitView()->isSubviewCollapsed(1); }

bool QVLargeViewAdapter::isInfoViewShown() const { return !m_controller->imageInfoSplitView()->isSubviewCollapsed(1); }

QVImageFileItem::Ptr QVLargeViewAdapter::focusImageFileItem() const
{
    return m_controller->imageContainerView()->focusImageFileItem();
}

// Targets 0 to 3 stand for previous, next, first and last, the order of the navigate methods
// above. A target of 2 asks canFirst, and a number outside the range, such as 4 or -1, gives false
// without asking the strip.
bool QVLargeViewAdapter::canGo(int target) const
{
    const QVThumbnailView* strip = m_controller->thumbnailView();
    switch (target) {
    case 0: return strip->canPrev();
    case 1: return strip->canNext();
    case 2: return strip->canFirst();
    case 3: return strip->canLast();
    default: return false;
    }
}
