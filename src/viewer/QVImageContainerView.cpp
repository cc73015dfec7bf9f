/*
 * Arranges four fixed panes in a grid and keeps the focus, the selection mark and the compare-mode
 * zoom in step when the grid, the focus or the photos change. The grid type and the focus index
 * are the shared state: focusImageView reads both at each call, so code that needs the old focus
 * photo must fetch it before changing either. Layout and painting cut the widget with the same
 * split, so panes, rings and separators meet. Pointer moves arrive through mouseMoveEvent or, over
 * a pane, through eventFilter, and both end in mouseMoved.
 */
#include "viewer/QVImageContainerView.h"

#include "viewer/QVImageBufferManager.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVLoadImageManager.h"
#include "viewer/QVNavigationBackgroundView.h"
#include "viewer/QVThumbnailView.h"
#include "viewer/QVViewerEnvironment.h"

#include "controls/QVButton.h"
#include "controls/QVThemes.h"
#include "platform/UserDefaults.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor kFrameGrey = QColor::fromRgbF(0.3, 0.3, 0.3);

// The split of one side: cells of `half` points, the odd point `rest` at
// the start (left or top).
struct Split {
    int half;
    int rest;
};

Split split(int length)
{
    // One point is set aside for the separator and the remainder halved: 101 gives cells of 50 and
    // no rest, 100 gives cells of 49 and a rest of 1. Rounding down with floor keeps the rest at 0
    // or 1 even for a length of 0.
    const int half = int(std::floor((length - 1) / 2.0));
    return {half, (length - 1) - 2 * half};
}

// Leaves a one-point border inside the cell, the place where frameRing draws.
QRect inset(const QRect& cell) { return cell.adjusted(1, 1, -1, -1); }

// A one-point ring just outside `frame`.
void frameRing(QPainter& painter, const QRect& frame, const QColor& color)
{
    // Undoes the inset of the pane's cell, so the ring covers the cell's outermost points. QRect's
    // right and bottom are the last points inside the rectangle, so the far edges need no
    // correction.
    const QRect ring = frame.adjusted(-1, -1, 1, 1);
    painter.fillRect(QRect(ring.left(), ring.top(), ring.width(), 1), color);
    painter.fillRect(QRect(ring.left(), ring.bottom(), ring.width(), 1), color);
    painter.fillRect(QRect(ring.left(), ring.top(), 1, ring.height()), color);
    painter.fillRect(QRect(ring.right(), ring.top(), 1, ring.height()), color);
}

bool splitsVertically(qint32 gridType) { return gridType == QVImageGridVTwo || gridType == QVImageGridFour; }
bool splitsHorizontally(qint32 gridType) { return gridType == QVImageGridHTwo || gridType == QVImageGridFour; }

} // namespace

QVImageContainerView::QVImageContainerView(QVImageViewController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    // Qt does not erase the background before paintEvent, so the panes, separators, strips and
    // rings have to cover the whole widget between them.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    for (qint64 i = 0; i < kImageViewCount; ++i) {
        auto* pane = new QVImageView(this);
        // Without tracking the window never hands a pane the pointer's moves
        // with no button held, and the buttons would not follow the pointer.
        pane->setMouseTracking(true);
        // A pane's mouse moves go to the pane and not to this widget; the filter lets eventFilter
        // see them first.
        pane->installEventFilter(this);
        m_imageViews.append(pane);
    }
}

QVImageContainerView::~QVImageContainerView() = default;

qint64 QVImageContainerView::visibleImageViewCount() const
{
    switch (m_gridType) {
    case QVImageGridOne: return 1;
    case QVImageGridVTwo:
    case QVImageGridHTwo: return 2;
    case QVImageGridFour: return 4;
    default: return 0;
    }
}

QList<QVImageView*> QVImageContainerView::visibleImageView() const
{
    return m_imageViews.mid(0, visibleImageViewCount());
}

QVImageView* QVImageContainerView::imageViewAtIndex(qint64 index) const
{
    return index >= 0 && index < m_imageViews.size() ? m_imageViews.at(index) : nullptr;
}

qint64 QVImageContainerView::indexOfImageView(const QWidget* view) const
{
    for (qsizetype i = 0; i < m_imageViews.size(); ++i)
        if (m_imageViews.at(i) == view)
            return i;
    return -1;
}

QVImageView* QVImageContainerView::focusImageView() const
{
    // setFocusIndex stores without a check and the grid may have shrunk, so the range is tested
    // here. Callers must expect null.
    return m_focusIndex >= 0 && m_focusIndex < visibleImageViewCount() ? imageViewAtIndex(m_focusIndex) : nullptr;
}

QVImageFileItem::Ptr QVImageContainerView::focusImageFileItem() const
{
    const QVImageView* pane = focusImageView();
    return pane ? pane->imageFileItem() : nullptr;
}

QSizeF QVImageContainerView::displaySize() const
{
    QSizeF size(0, 0);
    // Width and height are maximised separately: 300 by 200 and 100 by 400 give 300 by 400, a size
    // that neither photo has.
    for (const QVImageView* pane : visibleImageView())
        size = size.expandedTo(pane->selfRotatedImageSize());
    return size;
}

QSizeF QVImageContainerView::swapDisplaySize() const
{
    QSizeF size(0, 0);
    for (const QVImageView* pane : visibleImageView())
        size = size.expandedTo(pane->selfSwapRotatedImageSize());
    return size;
}

// ---- Switching the grid ------------------------------------------------------------------

void QVImageContainerView::setGridType(qint32 gridType)
{
    // Fetched before the grid type changes, because the focus photo depends on it; the comparison
    // further down needs the old one.
    const QVImageFileItem::Ptr before = focusImageFileItem();
    m_gridType = gridType;
    qint64 count = 1;
    switch (gridType) {
    case QVImageGridOne:
    case QVImageGridVTwo:
    case QVImageGridHTwo:
    case QVImageGridFour:
        count = visibleImageViewCount();
        for (qint64 i = 0; i < kImageViewCount; ++i)
            m_imageViews.at(i)->setVisible(i < count);
        break;
    default:
        break;
    }
    platform::UserDefaults::setObject(QStringLiteral("ImageGridType"), gridType);
    platform::UserDefaults::synchronize();

    // The layout comes before the loop below, so that the panes already have their new size when
    // they are fitted.
    resizeSubviewsWithOldSize(QSize());
    update();

    QVImageBufferManager::Items shown;
    for (QVImageView* pane : visibleImageView()) {
        const QVImageFileItem::Ptr photo = pane->imageFileItem();
        pane->reset();
        // The pane's angle is the negative of the photo's: a photo angle of 90 sets the pane to
        // -90. An empty pane gets 0.
        pane->setAngle(photo ? -photo->rotateAngle() : 0);
        pane->fitInWithAnimation(false);
        if (photo)
            shown.append(photo);
    }
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    if (environment.loadImageManager)
        environment.loadImageManager->setMaxConcurrentCount(count);
    // The photos still on show are passed as the ones to keep, so shrinking the buffer does not
    // release full-size images that a visible pane needs.
    if (environment.actualSizeImageBufferManager)
        environment.actualSizeImageBufferManager->setBufferCount(count, shown);

    // Clamp first, then step down to a pane with a photo. Going from four panes to two with focus
    // 3 gives 1, and then 0 if pane 1 is empty. The strip is refreshed only after this, when the
    // focus is settled.
    if (m_focusIndex >= count)
        m_focusIndex = count - 1;
    invalidateFocusIndex();

    QVThumbnailView* strip = m_controller ? m_controller->thumbnailView() : nullptr;
    if (strip) {
        strip->refreshFocusIndex();
        strip->scrollIndexToCenter(strip->focusIndex(), false);
    }
    const QVImageFileItem::Ptr after = focusImageFileItem();
    // The mark moves and the labels are told only when another photo has the focus; a new pane
    // index showing the same photo object changes neither.
    if (after.get() != before.get()) {
        if (before)
            before->setIsSelected(false);
        if (after)
            after->setIsSelected(true);
        focusPhotoDidChange();
    }
    if (QVImageView* focus = focusImageView())
        focus->updateNavigationShowHide();
    if (m_controller) {
        m_controller->updateZoomSizeSlider();
        m_controller->updatePrevNextButton();
    }
}

// ---- The focus -------------------------------------------------------------------------------

void QVImageContainerView::changeFocusIndex(qint64 index)
{
    if (index == m_focusIndex)
        return;
    // Must run before the index is stored, since focusImageFileItem reads the index; afterwards
    // the old photo could no longer be found and would stay marked.
    if (const QVImageFileItem::Ptr old = focusImageFileItem())
        old->setIsSelected(false);
    m_focusIndex = index;
    if (const QVImageFileItem::Ptr now = focusImageFileItem())
        now->setIsSelected(true);
    focusPhotoDidChange();
    update();
    if (QVImageView* focus = focusImageView())
        focus->updateNavigationShowHide();
    if (m_controller)
        m_controller->updateZoomSizeSlider();
}

// The strip, the position label and the window title follow a new focus
// photo.
void QVImageContainerView::focusPhotoDidChange()
{
    QVThumbnailView* strip = m_controller ? m_controller->thumbnailView() : nullptr;
    if (strip)
        strip->selectDidChange();
    if (m_controller)
        m_controller->updateInfoLabel();
    if (strip)
        strip->updateWindowTitle();
}

void QVImageContainerView::invalidateFocusIndex()
{
    const qint64 before = m_focusIndex;
    // With photos in panes 0 and 1 only, focus 3 steps to 2 and stops at 1. The loop ends at 0
    // even if pane 0 is empty. Selection marks are not touched here; setGridType moves them
    // afterwards by comparing photos.
    while (m_focusIndex >= 1) {
        const QVImageView* pane = imageViewAtIndex(m_focusIndex);
        if (pane && pane->imageFileItem())
            break;
        --m_focusIndex;
    }
    if (m_focusIndex != before)
        update();
}

void QVImageContainerView::syncImageView(bool fromFirst)
{
    QVImageView* master = fromFirst ? firstImageView() : focusImageView();
    if (master)
        syncImageViewWithImageView(master);
}

void QVImageContainerView::syncImageViewWithImageView(QVImageView* master)
{
    const QList<QVImageView*> panes = visibleImageView();
    for (QVImageView* pane : panes)
        if (pane != master)
            master->syncImageView(pane);
    // Redrawn in a second pass, after every pane has taken the master's layout; the master itself
    // is included.
    for (QVImageView* pane : panes)
        pane->setNeedsDisplay(true);
}

bool QVImageContainerView::changeShownPhotos(const std::function<void()>& change)
{
    // The panes are listed once, and shownBefore is matched to them by position. The list is not
    // read again after `change`, so `change` should alter photos and not the grid.
    const QList<QVImageView*> panes = visibleImageView();
    QList<QVImageFileItem::Ptr> shownBefore;
    for (const QVImageView* pane : panes)
        shownBefore.append(pane->imageFileItem());
    QVImageView* first = firstImageView();
    const QSizeF firstSizeBefore = first ? first->imageSize() : QSizeF();
    const QVImageFileItem::Ptr focusBefore = focusImageFileItem();
    // The mark is taken off before `change`, while the old focus photo can still be reached, and
    // set again afterwards even if the photo is the same.
    if (focusBefore)
        focusBefore->setIsSelected(false);

    change();

    const QVImageFileItem::Ptr focusAfter = focusImageFileItem();
    if (focusAfter)
        focusAfter->setIsSelected(true);
    const bool compare = m_controller && m_controller->isCompareMode();
    bool changed = false;
    for (qsizetype k = 0; k < panes.size(); ++k) {
        QVImageView* pane = panes.at(k);
        const QVImageFileItem::Ptr shown = pane->imageFileItem();
        if (shown.get() == shownBefore.at(k).get())
            continue;
        changed = true;
        pane->reset();
        pane->setAngle(shown ? -shown->rotateAngle() : 0);
        // Outside compare mode each changed pane fits itself. In compare mode only pane 0 is
        // fitted: if just pane 2 changed, it is reset and turned here and gets its zoom from pane
        // 0 below.
        if (!compare) {
            pane->fitInWithAnimation(false);
            if (pane == focusImageView()) {
                pane->updateNavigationShowHide();
                if (m_controller)
                    m_controller->updateZoomSizeSlider();
            }
        } else if (pane == first) {
            pane->fitInWithAnimation(false);
        }
        pane->setNeedsDisplay(true);
    }
    // Pane 0 is centred, using its image size from before the change, before the others copy it;
    // the other way round they would take over the old position. `compare` is true only with a
    // controller, so the last call needs no check.
    if (compare && changed && first) {
        first->tryCenterWithOldImageSize(firstSizeBefore);
        syncImageView(true);
        if (QVImageView* focus = focusImageView())
            focus->updateNavigationShowHide();
        m_controller->updateZoomSizeSlider();
    }
    // focusPhotoDidChange is not called here, so the strip, label and title are left to the
    // caller, who has this answer to go by.
    return focusAfter.get() != focusBefore.get();
}

void QVImageContainerView::clearAllImageViewFixedFileItem(bool includePinned)
{
    // Covers all four panes, hidden ones too, so no fixed item comes back into view when the grid
    // grows. Pins themselves stay; clearAllImageViewPin removes those.
    for (QVImageView* pane : std::as_const(m_imageViews))
        if (includePinned || !pane->pinned())
            pane->setFixedImageFileItem(nullptr);
}

void QVImageContainerView::clearAllImageViewPin()
{
    for (QVImageView* pane : std::as_const(m_imageViews))
        pane->setPinned(false);
}

// ---- Layout ----------------------------------------------------------------------------------------

QList<QRect> QVImageContainerView::paneFrames(qint32 gridType, QSize size)
{
    const int w = size.width();
    const int h = size.height();
    const Split x = split(w);
    const Split y = split(h);
    switch (gridType) {
    case QVImageGridOne:
        return {QRect(0, 0, w, h)};
    case QVImageGridVTwo:
        // For a width of 100 the cells span 1 to 49 and 51 to 99, with the separator at 50; after
        // the inset the panes start at 2 and 52 and are 47 wide.
        return {inset(QRect(x.rest, 0, x.half, h)), inset(QRect(x.rest + x.half + 1, 0, x.half, h))};
    case QVImageGridHTwo:
        return {inset(QRect(0, y.rest, w, y.half)), inset(QRect(0, y.rest + y.half + 1, w, y.half))};
    case QVImageGridFour: {
        const int right = x.rest + x.half + 1;
        const int bottom = y.rest + y.half + 1;
        // The order is top left, top right, bottom left, bottom right, and has to match the pane
        // indices, since resizeSubviewsWithOldSize assigns the frames by position.
        return {inset(QRect(x.rest, y.rest, x.half, y.half)), inset(QRect(right, y.rest, x.half, y.half)),
                inset(QRect(x.rest, bottom, x.half, y.half)), inset(QRect(right, bottom, x.half, y.half))};
    }
    default:
        return {};
    }
}

void QVImageContainerView::resizeSubviewsWithOldSize(QSize)
{
    const QList<QRect> frames = paneFrames(m_gridType, size());
    // Only panes with a frame are placed; hidden ones keep their old geometry until setGridType
    // shows them and lays out again. An unknown grid type yields no frames and moves no pane.
    for (qsizetype i = 0; i < frames.size() && i < m_imageViews.size(); ++i)
        m_imageViews.at(i)->setGeometry(frames.at(i));
    if (!m_controller)
        return;
    const int w = width();
    const int h = height();
    // rint rounds a half to the even number under the default rounding mode: a height of 301 and a
    // button of 40 give 130.5, so 130.
    if (QWidget* prev = m_controller->prevImageBtn())
        prev->move(kButtonMargin, int(std::rint((h - prev->height()) / 2.0)));
    if (QWidget* next = m_controller->nextImageBtn())
        next->move(w - next->width() - kButtonMargin, int(std::rint((h - next->height()) / 2.0)));
    if (QWidget* navigator = m_controller->navigationView())
        navigator->move(w - navigator->width(), h - navigator->height());
}

void QVImageContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    resizeSubviewsWithOldSize(QSize());
}

// ---- Drawing --------------------------------------------------------------------------------------------

void QVImageContainerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const Split x = split(w);
    const Split y = split(h);
    const QColor separator = QVThemes::backgroundBarSeperatorColor(true);
    if (splitsVertically(m_gridType))
        painter.fillRect(QRect(x.half + x.rest, 0, 1, h), separator);
    if (splitsHorizontally(m_gridType))
        painter.fillRect(QRect(0, y.half + y.rest, w, 1), separator);
    if (m_gridType == QVImageGridOne)
        return;
    // The strips are painted after the separators, which run the full length of the widget, and so
    // cover the separators' ends at the left and top edges.
    if (splitsVertically(m_gridType) && x.rest > 0)
        painter.fillRect(QRect(0, 0, x.rest, h), kFrameGrey);
    if (splitsHorizontally(m_gridType) && y.rest > 0)
        painter.fillRect(QRect(0, 0, w, y.rest), kFrameGrey);
    const QVImageView* focus = focusImageView();
    for (const QVImageView* pane : visibleImageView()) {
        // A focus pane without a photo gets the plain grey ring, as there is nothing for zoom or
        // rotation to act on.
        const bool marked = pane == focus && pane->imageFileItem();
        frameRing(painter, pane->geometry(), marked ? QVThemes::imageBrowserSelectColor(true) : kFrameGrey);
    }
}

// ---- The previous and next buttons ------------------------------------------------------------------------------

QRect QVImageContainerView::hotZone(const QRect& buttonFrame)
{
    // A button of 40 by 60 gets a zone of 120 by 260, as the margins are added on both sides.
    return buttonFrame.adjusted(-kHotZoneX, -kHotZoneY, kHotZoneX, kHotZoneY);
}

void QVImageContainerView::mouseMoved(const QPointF& point)
{
    if (!m_controller)
        return;
    const QWidget* prev = m_controller->prevImageBtn();
    const QWidget* next = m_controller->nextImageBtn();
    const QWidget* navigator = m_controller->navigationView();
    // The conversion to QRectF keeps the full width, so with a rectangle 50 wide starting at 0 a
    // pointer at 49.6 still counts as inside. `point` and the geometries must share this widget's
    // coordinates.
    auto inside = [&point](const QRect& rect) { return QRectF(rect).contains(point); };
    // The previous button is tested first, so where the two zones overlap in a narrow container
    // the navigator is not considered.
    if (prev && inside(hotZone(prev->geometry()))) {
        m_controller->showPrevNextButton(true, 0);
    } else if (next && inside(hotZone(next->geometry()))) {
        // The navigator sits in the bottom right corner and can reach into the next button's zone.
        // While the pointer is over it, the buttons give way.
        const bool overNavigator = navigator && !navigator->isHidden() && inside(navigator->geometry());
        if (overNavigator)
            m_controller->showPrevNextButton(false, 1.0);
        else
            m_controller->showPrevNextButton(true, 0);
    } else {
        m_controller->showPrevNextButton(false, 1.0);
    }
}

void QVImageContainerView::mouseExited()
{
    if (m_controller)
        m_controller->showPrevNextButton(false, 1.0);
}

bool QVImageContainerView::isTracking() const
{
    const QWidget* w = window();
    return w && w->isActiveWindow();
}

void QVImageContainerView::mouseMoveEvent(QMouseEvent* event)
{
    // Moves with a button held are drags and leave the previous and next buttons as they are.
    if (event->buttons() == Qt::NoButton && isTracking())
        mouseMoved(event->position());
    QWidget::mouseMoveEvent(event);
}

void QVImageContainerView::leaveEvent(QEvent* event)
{
    if (isTracking())
        mouseExited();
    QWidget::leaveEvent(event);
}

// Panes that follow the pointer themselves take its moves first.
bool QVImageContainerView::eventFilter(QObject* watched, QEvent* event)
{
    // The widget check makes the cast below valid. The event is only observed: the base class's
    // answer is returned, so the pane still receives its move.
    if (event->type() == QEvent::MouseMove && watched != this && watched->isWidgetType()) {
        auto* move = static_cast<QMouseEvent*>(event);
        // The position is relative to the pane and is mapped to the container, as mouseMoved
        // expects. mapTo requires this widget to be an ancestor of the watched one, which holds
        // for the panes.
        if (move->buttons() == Qt::NoButton && isTracking())
            mouseMoved(static_cast<QWidget*>(watched)->mapTo(this, move->position()));
    }
    return QWidget::eventFilter(watched, event);
}
