/*
 * Shows one photo in a pane and turns mouse, wheel, trackpad and drop input into zooming, panning,
 * rotating and paging. The photo comes from the thumbnail strip by the pane's index in its
 * container, unless a fixed one is set. drawTransform() maps it from two anchors, a scale and an
 * angle; input changes these and asks for a repaint. A paint draws the best decoded picture or the
 * thumbnail, then asks the load manager for a decode still lacking. In compare mode panes share
 * the swipe offset and some input. Timers run on a shared clock and must be stopped with the pane.
 */
#include "viewer/QVImageView.h"

#include "viewer/QVImageBufferManager.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVLoadImageManager.h"
#include "viewer/QVLoadImageOperation.h"
#include "viewer/QVNavigationBackgroundView.h"
#include "viewer/QVProgressIndicatorView.h"
#include "viewer/QVThumbnailView.h"
#include "viewer/QVUndecodedNote.h"
#include "viewer/QVViewerEnvironment.h"
#include "viewer/QVViewerImages.h"
#include "viewer/QVViewerMainWindow.h"

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserDragTipView.h"
#include "browser/QVImageBrowserView.h"
#include "controls/QVThemes.h"
#include "core/QVAppDelegate.h"
#include "core/QVImages.h"
#include "core/QVUtilities.h"
#include "platform/AltKeyGesture.h"
#include "platform/ImageReaderLostFiles.h"
#include "platform/Localized.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QString kScaleKey = QStringLiteral("scale");
const QString kAngleKey = QStringLiteral("angle");

// The core's helpers count angles counter-clockwise on screen; a pane's
// angle turns clockwise.
QTransform paneTransform(QPointF imageAnchor, QPointF drawAnchor, double angle, double scale)
{
    // Both anchors name the same spot, imageAnchor in photo coordinates and drawAnchor in pane
    // points. Scale and angle act about that spot, so whichever point is anchored is the one that
    // stays still.
    return QVUtilities::transformWithImageAnchor(imageAnchor, drawAnchor, -angle, scale);
}

// The correction that holds a frame of `extent` starting at `low` inside a
// pane side of `side`: centred when it fits, else no gap at either edge.
double panCorrection(double low, double extent, double side)
{
    // A frame 300 wide in a side of 400 belongs at 50, so one that starts at 80 gets (400 - 300) /
    // 2 - 80 = -30.
    if (side >= extent)
        return (side - extent) / 2 - low;
    // A frame from 30 to 630 in a side of 400 leaves a gap of 30 at the near edge, and -30 closes
    // it.
    if (low > 0)
        return -low;
    // A frame from -250 to 350 in a side of 400 ends 50 short of the far edge, so it is pushed on
    // by 50.
    if (low + extent < side)
        return side - (low + extent);
    return 0;
}

// The tolerance lets a distance such as 2.9999 count as whole, since frames come out of
// floating-point transforms.
bool isWhole(double value) { return std::abs(value - std::round(value)) < 1e-3; }

} // namespace

QVImageView::QVImageView(QWidget* parent)
    : QWidget(parent)
    , m_wheelInput([this](const platform::WheelStep& step) { scrollWheel(step); })
    , m_progressIndicatorView(new QVProgressIndicatorView(this))
    , m_dragTipView(new QVImageBrowserDragTipView(this))
    , m_flagImageView(new QLabel(this))
    , m_starImageView(new QLabel(this))
    , m_pinButton(new QToolButton(this))
{
    // Qt does not erase the background before a paint, so drawRect() has to fill the dirty area
    // itself before it draws anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The pane takes no keyboard focus on a click; mouseDown() and rightMouseDown() tell the
    // controller to become the first responder instead.
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
    m_flagImageView->setPixmap(QVViewerImages::pixmap(QStringLiteral("flag_badge"), devicePixelRatioF()));
    // The badge is at least 16 by 16 even if its picture is smaller, and its width decides where
    // the star goes in updateInfoView().
    m_flagImageView->resize(QVViewerImages::size(QStringLiteral("flag_badge")).expandedTo(QSize(16, 16)));
    // Presses on a badge fall through to the pane, so a drag or zoom can begin there too.
    m_flagImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_flagImageView->hide();
    m_starImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_starImageView->hide();
    m_pinButton->setIcon(QIcon(QVViewerImages::pixmap(QStringLiteral("pin"), devicePixelRatioF())));
    m_pinButton->setCheckable(true);
    m_pinButton->setAutoRaise(true);
    m_pinButton->setFocusPolicy(Qt::NoFocus);
    m_pinButton->resize(20, 20);
    m_pinButton->setToolTip(platform::localized(QStringLiteral("PinImageView")));
    // The button is the user's way to change m_pinned. setPinned() writes the field and the
    // button, and this handler then stores the same value again.
    connect(m_pinButton, &QToolButton::toggled, this, [this](bool on) { m_pinned = on; });
    m_pinButton->hide();
    // A single shot of zero length runs once the event loop has dealt with what is waiting.
    // setNeedsDisplayWhenUseScrollRectFinished() starts it again for as long as a scroll shift is
    // still unpainted.
    m_displayRetry.setSingleShot(true);
    m_displayRetry.setInterval(0);
    connect(&m_displayRetry, &QTimer::timeout, this, [this] { setNeedsDisplayWhenUseScrollRectFinished(); });
    resizeSubviewsWithOldSize(QSize());
}

// The callbacks capture this but belong to the shared clock, not to the pane. One that still ran
// after the pane was gone would use a dead object, so each stored timer is stopped here; a new
// timer field needs the same.
QVImageView::~QVImageView()
{
    stopPlayTimer();
    QVAnimationClock& clock = QVAnimationClock::shared();
    for (const QVAnimationClock::TimerId id : std::as_const(m_delayedCalls))
        clock.stopTimer(id);
    if (m_scrollTimer)
        clock.stopTimer(m_scrollTimer);
    if (m_swipeTimer)
        clock.stopTimer(m_swipeTimer);
    if (m_liveResizeTimer)
        QVAnimationClock::shared().stopTimer(m_liveResizeTimer);
}

// Null when the parent is not a container. The controller, the strip, compare mode and the focus
// test are all reached through this, so a pane on its own reports no controller, no strip and no
// compare mode.
QVImageContainerView* QVImageView::containerView() const
{
    return qobject_cast<QVImageContainerView*>(parentWidget());
}

QVImageViewController* QVImageView::controller() const
{
    const QVImageContainerView* container = containerView();
    return container ? container->controller() : nullptr;
}

QVThumbnailView* QVImageView::thumbnailView() const
{
    const QVImageViewController* c = controller();
    return c ? c->thumbnailView() : nullptr;
}

bool QVImageView::isCompareMode() const
{
    const QVImageViewController* c = controller();
    return c && c->isCompareMode();
}

bool QVImageView::isFocusImageView() const
{
    const QVImageContainerView* container = containerView();
    return container && container->focusImageView() == this;
}

// Empty without a container, so loops over the panes then do nothing, not even for this pane.
QList<QVImageView*> QVImageView::visibleImageViews() const
{
    const QVImageContainerView* container = containerView();
    return container ? container->visibleImageView() : QList<QVImageView*>();
}

// ---- The photo ---------------------------------------------------------------------

qint64 QVImageView::viewIndex() const
{
    // -1 stands for a pane outside a container, and the lookups below then report no photo.
    const QVImageContainerView* container = containerView();
    return container ? container->indexOfImageView(this) : -1;
}

QVImageFileItem::Ptr QVImageView::imageFileItemExcludeFixedImageFileItem() const
{
    const qint64 index = viewIndex();
    const QVThumbnailView* strip = thumbnailView();
    return index >= 0 && strip ? strip->imageFileItemWithImageViewIndex(index) : nullptr;
}

// A fixed photo wins over the one the strip assigns to this pane's index. Clearing it puts the
// pane back under the strip's control.
QVImageFileItem::Ptr QVImageView::imageFileItem() const
{
    return m_fixedImageFileItem ? m_fixedImageFileItem : imageFileItemExcludeFixedImageFileItem();
}

QVImageFileItem::Ptr QVImageView::nextImageFileItem() const
{
    const QVThumbnailView* strip = thumbnailView();
    return strip ? strip->nextImageFileItemForImageViewIndex(viewIndex()) : nullptr;
}

QVImageFileItem::Ptr QVImageView::prevImageFileItem() const
{
    const QVThumbnailView* strip = thumbnailView();
    return strip ? strip->prevImageFileItemForImageViewIndex(viewIndex()) : nullptr;
}

// The photo that a swipe uncovers. A positive offset moves the shown photo to the left and so
// uncovers the next one, a negative offset uncovers the previous one, and at rest there is none.
QVImageFileItem::Ptr QVImageView::swapImageFileItem() const
{
    if (m_swapOffset > 0)
        return nextImageFileItem();
    if (m_swapOffset < 0)
        return prevImageFileItem();
    return nullptr;
}

qint64 QVImageView::imageIndex() const
{
    const QVThumbnailView* strip = thumbnailView();
    if (viewIndex() < 0 || !strip || !strip->fileItemArray1())
        return -1;
    const QVImageFileItem::Ptr photo = imageFileItem();
    const auto& list = *strip->fileItemArray1();
    // Items are matched by identity, not by content. A fixed photo that is not in the strip's list
    // therefore yields -1, as an empty pane does.
    const auto it = std::find_if(list.cbegin(), list.cend(), [&photo](const auto& item) { return item.get() == photo.get(); });
    return photo && it != list.cend() ? qint64(it - list.cbegin()) : -1;
}

// Null gives the pane back to the strip and also clears the pin, since a pin has a meaning only
// for a fixed photo. This does not call setNeedsDisplay(), so a caller that changes the photo has
// to see to the redraw.
void QVImageView::setFixedImageFileItem(const QVImageFileItem::Ptr& item)
{
    m_fixedImageFileItem = item;
    if (!item)
        setPinned(false);
    m_pinButton->setVisible(item != nullptr);
    if (item)
        m_pinButton->raise();
}

void QVImageView::setPinned(bool pinned)
{
    m_pinned = pinned;
    m_pinButton->setChecked(pinned);
}

// ---- Sizes ---------------------------------------------------------------------------------

namespace {

// A zero size stands for no photo, which spares the size getters a null check.
QSizeF pixelSizeOf(const QVImageFileItem::Ptr& photo) { return photo ? photo->imageSize() : QSizeF(0, 0); }
QSizeF displaySizeOf(const QVImageFileItem::Ptr& photo) { return photo ? photo->displaySize() : QSizeF(0, 0); }

} // namespace

QSizeF QVImageView::laidOutSize(const QVImageFileItem::Ptr& photo, bool swap) const
{
    if (!photo)
        return QSizeF(0, 0);
    const QVImageContainerView* container = containerView();
    // In compare mode panes are laid out on a size common to them all, so that one scale means the
    // same in each. It is a display size, so it is turned by the photo's own angle before it
    // serves in unrotated image coordinates.
    if (container && isCompareMode())
        return QVUtilities::rotateSize(swap ? container->swapDisplaySize() : container->displaySize(),
                                       photo->rotateAngle());
    return photo->imageSize();
}

// The self sizes are those of the photo itself, while imageSize() is the size it is laid out on.
// They can differ in compare mode, and drawRect() then centres the photo in the common frame.
QSizeF QVImageView::selfImageSize() const { return pixelSizeOf(imageFileItem()); }
QSizeF QVImageView::selfRotatedImageSize() const { return displaySizeOf(imageFileItem()); }
QSizeF QVImageView::imageSize() const { return laidOutSize(imageFileItem(), false); }
QSizeF QVImageView::selfSwapImageSize() const { return pixelSizeOf(swapImageFileItem()); }
QSizeF QVImageView::selfSwapRotatedImageSize() const { return displaySizeOf(swapImageFileItem()); }
QSizeF QVImageView::swapImageSize() const { return laidOutSize(swapImageFileItem(), true); }

// ---- Transform ---------------------------------------------------------------------------------

QPointF QVImageView::roundPoint(QPointF point) { return QPointF(std::floor(point.x()), std::floor(point.y())); }

// Works out a fitted placement without touching the pane's own anchors and scale, unlike
// drawTransform(). That makes it usable for the neighbour photo in a swipe and for trial sums such
// as minScale(). fitScale may be null.
QTransform QVImageView::fitInTransform(double angle, QSizeF size, double* fitScale) const
{
    QPointF imageAnchor;
    QPointF drawAnchor;
    double scale = 1.0;
    QVUtilities::calcFitInWithAngle(-angle, &imageAnchor, &drawAnchor, &scale, size, QSizeF(this->size()), false);
    if (fitScale)
        *fitScale = scale;
    return paneTransform(imageAnchor, roundPoint(drawAnchor), angle, scale);
}

// More than a getter: while the photo is fitted, each call recomputes and stores both anchors, the
// scale and the zoom destination. Code that needs the fitted scale after a resize or a change of
// photo must call this before it reads m_scale.
QTransform QVImageView::drawTransform()
{
    const QSizeF size = imageSize();
    QTransform transform;
    if (m_isFitIn) {
        QPointF imageAnchor;
        QPointF drawAnchor;
        double scale = 1.0;
        QVUtilities::calcFitInWithAngle(-m_angle, &imageAnchor, &drawAnchor, &scale, size, QSizeF(this->size()), false);
        m_imageAnchor = imageAnchor;
        m_drawAnchor = roundPoint(drawAnchor);
        m_scale = scale;
        m_zoomDestScale = scale;
        transform = paneTransform(m_imageAnchor, m_drawAnchor, m_angle, m_scale);
    } else {
        // When not fitted, the stored anchors and scale are used as they are. They may point past
        // an edge, which the correction below makes good.
        transform = paneTransform(m_imageAnchor, m_drawAnchor, m_angle, m_scale);
        const QRectF frame = QVUtilities::imageFrameWithTransform(transform, size);
        const double dx = panCorrection(frame.x(), frame.width(), width());
        const double dy = panCorrection(frame.y(), frame.height(), height());
        // The correction goes into the returned transform but not into m_drawAnchor. Callers that
        // want to move on from what is on screen call centerAnchor() first, which reads the
        // corrected position back into the anchors.
        if (dx != 0 || dy != 0)
            transform *= QTransform::fromTranslate(dx, dy);
    }
    // Applied after the edge correction, which would otherwise pull the photo straight back into
    // the pane during a swipe.
    if (m_swapOffset != 0)
        transform *= QTransform::fromTranslate(-m_swapOffset, 0);
    return transform;
}

// Both conversions run through drawTransform(), so they take in the edge correction and the swipe
// offset. While the photo is fitted they also refresh the stored anchors and scale.
QPointF QVImageView::pointFromImage(QPointF point) { return drawTransform().map(point); }

QPointF QVImageView::pointToImage(QPointF point) { return drawTransform().inverted().map(point); }

// The corners in the order top left, bottom left, bottom right, top right. Four points are needed
// because the pane becomes a tilted rectangle in image coordinates while the photo is being
// turned.
std::array<QPointF, 4> QVImageView::visibleRectInImage()
{
    const QTransform inverse = drawTransform().inverted();
    const double w = width();
    const double h = height();
    return {inverse.map(QPointF(0, 0)), inverse.map(QPointF(0, h)), inverse.map(QPointF(w, h)),
            inverse.map(QPointF(w, 0))};
}

// The result is the upright box around the photo, and path, when given, receives its true outline.
// During a turn at 30 degrees the outline is tilted and the box is larger than it.
QRectF QVImageView::imageDrawRect(QSizeF size, QPainterPath* path)
{
    const QTransform transform = drawTransform();
    if (path) {
        *path = QPainterPath();
        path->moveTo(transform.map(QPointF(0, 0)));
        path->lineTo(transform.map(QPointF(0, size.height())));
        path->lineTo(transform.map(QPointF(size.width(), size.height())));
        path->lineTo(transform.map(QPointF(size.width(), 0)));
        path->closeSubpath();
    }
    return QVUtilities::imageFrameWithTransform(transform, size);
}

// ---- Anchors --------------------------------------------------------------------------------------

void QVImageView::setImageAnchor(QPointF point)
{
    m_imageAnchor = point;
    setNeedsDisplay(true);
}

void QVImageView::setDrawAnchor(QPointF point)
{
    m_drawAnchor = roundPoint(point);
    // During a trackpad pan or a pan animation the pixels on screen are shifted instead of the
    // whole pane being painted again.
    if (m_shouldUseScrollRect)
        scrollRect_setNeedsDisplay();
    else
        setNeedsDisplay(true);
}

// Describes the present view with anchors at the pane's centre, without moving the photo. A zoom
// or turn then goes about the centre, and a pan starts from the position really shown, edge
// correction included.
void QVImageView::centerAnchor()
{
    const QPointF centre = roundPoint(QPointF(width() / 2.0, height() / 2.0));
    // Must come before m_drawAnchor changes, because pointToImage() still works with the old pair
    // of anchors.
    m_imageAnchor = pointToImage(centre);
    m_drawAnchor = centre;
}

// Keeps the same relative centre when the laid-out size changes. From 400 by 300 to 600 by 500, an
// anchor at (200, 150) moves to (300, 250), which is the middle in both cases.
void QVImageView::tryCenterWithOldImageSize(QSizeF oldSize)
{
    const QSizeF size = imageSize();
    if (size == oldSize)
        return;
    m_imageAnchor += QPointF((size.width() - oldSize.width()) / 2, (size.height() - oldSize.height()) / 2);
}

// Moves the photo only if that changes what is seen. It compares the image point at the pane's
// centre before and after the move; a drag that the edge correction takes back completely leaves
// the fit flag on and causes no repaint.
void QVImageView::tryMoveDrawAnchorToPoint(QPointF point)
{
    const QPointF centre = roundPoint(QPointF(width() / 2.0, height() / 2.0));
    const QPointF before = pointToImage(centre);
    m_drawAnchor = roundPoint(point);
    // With the flag on, drawTransform() would put the fitted anchor back over the one just set,
    // and the trial would show no movement.
    const bool fitIn = m_isFitIn;
    m_isFitIn = false;
    const QPointF after = pointToImage(centre);
    m_isFitIn = fitIn;
    // Compared in whole image pixels, so that rounding errors do not count as a move.
    if (std::round(before.x()) == std::round(after.x()) && std::round(before.y()) == std::round(after.y()))
        return;
    setIsFitIn(false);
    setNeedsDisplay(true);
}

// ---- Scale ------------------------------------------------------------------------------------------

void QVImageView::setScale(double scale)
{
    // The fit flag is left as it is. While it is on, the next drawTransform() replaces this value,
    // so callers that want their own scale to last also clear the flag.
    m_scale = scale;
    // The navigator and the zoom slider show the focus pane's scale, so other panes in compare
    // mode must not write to them.
    if (isFocusImageView()) {
        updateNavigationShowHide();
        if (QVImageViewController* c = controller())
            c->updateZoomSizeSlider();
    }
    resetCursorRects();
    setNeedsDisplay(true);
}

// Neither repaints nor recomputes the scale. After it is switched on, m_scale becomes the fitted
// scale only with the next drawTransform().
void QVImageView::setIsFitIn(bool isFitIn)
{
    if (m_isFitIn == isFitIn)
        return;
    m_isFitIn = isFitIn;
    resetCursorRects();
}

double QVImageView::minScale()
{
    const QSizeF size = imageSize();
    if (size.isEmpty())
        return 1.0;
    double fit = 1.0;
    const QRectF box = QVUtilities::imageFrameWithTransform(fitInTransform(m_angle, size, &fit), size);
    const double longer = std::max(box.width(), box.height());
    if (longer <= 0)
        return 1.0;
    // The smallest scale leaves the longer side about 20 points long, within 0.01 and 1. A photo
    // of 1000 by 500 fitted at 0.5 has a longer side of 500, so 20 / 500 * 0.5 = 0.02. A photo of
    // 4000 by 3000 fitted at 0.2 gives 0.005, which is raised to 0.01.
    return std::max(0.01, std::min(1.0, 20.0 / longer * fit));
}

double QVImageView::fitInScale()
{
    return QVUtilities::fitInScaleWithAngle(-m_angle, imageSize(), QSizeF(size()), false);
}

// Takes the first step above the scale, so kZoomScales must be in ascending order. Past the last
// step the maximum is the answer.
double QVImageView::zoomInScale(double scale)
{
    for (const double step : kZoomScales)
        if (step > scale)
            return step;
    return maxScale();
}

// Walks the steps from the largest down and takes the first one below the scale. Below the
// smallest step it returns that step; callers still apply minScale().
double QVImageView::zoomOutScale(double scale)
{
    for (auto it = kZoomScales.crbegin(); it != kZoomScales.crend(); ++it)
        if (*it < scale)
            return *it;
    return kZoomScales.front();
}

// Repeated zooms in one direction build on where the running animation is going, not on the value
// in between. On the way from 1 to 2, with 1.4 on screen, another zoom in looks for the step above
// 2, while a zoom out looks for the one below 1.4.
double QVImageView::getZoomScale(bool zoomIn) const
{
    return m_zoomDirection == (zoomIn ? 1 : -1) ? m_zoomDestScale : m_scale;
}

void QVImageView::zoomInAtPoint(const QPointF* point)
{
    zoomStep(std::min(maxScale(), zoomInScale(getZoomScale(true))), 1, point);
}

void QVImageView::zoomOutAtPoint(const QPointF* point)
{
    zoomStep(std::max(minScale(), zoomOutScale(getZoomScale(false))), -1, point);
}

// The shared last part of a zoom in or out. With a point the photo grows about it, and with null
// about the pane's centre.
void QVImageView::zoomStep(double target, qint64 direction, const QPointF* point)
{
    m_zoomDestScale = target;
    m_zoomDirection = direction;
    // Destination and direction are stored even when no animation is needed, so the next step in
    // that direction starts from them.
    if (target == m_scale)
        return;
    if (point) {
        const QPointF at = roundPoint(*point);
        // The image point is read before m_drawAnchor changes and while the fit flag still stands,
        // so it is the point the user really sees there.
        m_imageAnchor = pointToImage(at);
        m_drawAnchor = at;
    } else {
        centerAnchor();
    }
    setIsFitIn(false);
    setInterpolationNone(true);
    m_isZooming = true;
    // A new zoom can start before an earlier one has finished. The count keeps the earlier
    // completion from switching smooth drawing on again while a later animation still runs.
    ++m_zoomAnimationRef;
    animateScale(target, [this] { zoomAnimationDidFinish(); });
}

void QVImageView::zoomAnimationDidFinish()
{
    if (--m_zoomAnimationRef > 0)
        return;
    m_zoomAnimationRef = 0;
    m_isZooming = false;
    setInterpolationNone(false);
}

void QVImageView::fitInWithAnimation(bool animation)
{
    if (m_isFitIn)
        return;
    if (animation) {
        // Takes the present view into the anchors, so that the animation shrinks or grows the
        // photo about the pane's centre.
        centerAnchor();
        const double target = fitInScale();
        m_zoomDestScale = target;
        setInterpolationNone(true);
        m_isZooming = true;
        animateScale(target, [this] {
            m_isZooming = false;
            setInterpolationNone(false);
            // The flag goes on only at the end. Were it on during the animation, drawTransform()
            // would jump to the fitted scale at the first step.
            setIsFitIn(true);
            validateMainToolbar();
        });
    } else {
        setIsFitIn(true);
        // Called for what it stores: m_scale holds the fitted scale at once instead of after the
        // next paint.
        drawTransform();
        setNeedsDisplay(true);
    }
    // With no direction set, getZoomScale() starts the next zoom step from the scale on screen
    // instead of an old destination.
    m_zoomDirection = 0;
}

void QVImageView::actualSize()
{
    centerAnchor();
    setIsFitIn(false);
    setInterpolationNone(true);
    m_isZooming = true;
    m_zoomDestScale = 1.0;
    animateScale(1.0, [this] {
        validateMainToolbar();
        m_isZooming = false;
        setInterpolationNone(false);
    });
    m_zoomDirection = 0;
}

// Each step goes through setScale(), so the cursor, the navigator and the slider follow while the
// zoom runs.
void QVImageView::animateScale(double target, std::function<void()> completion)
{
    m_animator.animate(kScaleKey, m_scale, target, kZoomDuration, [this](double value) { setScale(value); },
                       std::move(completion));
}

void QVImageView::validateMainToolbar()
{
    if (QVViewerMainWindow* mainWindow = QVViewerEnvironment::current().mainWindow)
        mainWindow->validateVisibleToolbarItems();
}

// ---- Rotation -------------------------------------------------------------------------------------------

void QVImageView::setAngle(double angle)
{
    // A rotation animation may pass values beyond the normal range, such as 270 on the way from
    // 180 to -90. They are folded back here, and two values a full turn apart count as no change.
    const double normalized = QVUtilities::normalizeAngle(angle);
    if (normalized == QVUtilities::normalizeAngle(m_angle))
        return;
    m_angle = normalized;
    setNeedsDisplay(true);
}

void QVImageView::rotateToAngle(double angle)
{
    double target = QVUtilities::normalizeAngle(angle);
    const double present = QVUtilities::normalizeAngle(m_angle);
    // One turn at a time: a request during a running turn is dropped, not queued, until
    // rotationDidFinish() clears the flag.
    if (target == present || m_isRotating)
        return;
    m_isRotating = true;
    // The short way between the right angles 0, 90, 180 and -90.
    if (target == 180 && present == -90)
        target = -180;
    else if (target == -90 && present == 180)
        target = 270;
    // From 180 to -90 the animator runs to 270, a quarter turn clockwise, where the plain numbers
    // would sweep back over 270 degrees. From -90 to 180 it runs to -180 for the same reason.
    animateAngle(target);
}

void QVImageView::ccwRotate()
{
    if (m_isRotating)
        return;
    // Makes the photo turn about the middle of the pane, not about the point of an earlier zoom.
    centerAnchor();
    m_isRotating = true;
    // Counter-clockwise on screen is a falling angle here. The target may leave the normal range,
    // such as -180 from -90, and is normalized step by step in setAngle().
    animateAngle(m_angle - 90);
}

void QVImageView::cwRotate()
{
    if (m_isRotating)
        return;
    centerAnchor();
    m_isRotating = true;
    animateAngle(m_angle + 90);
}

void QVImageView::animateAngle(double target)
{
    setInterpolationNone(true);
    m_animator.animate(kAngleKey, m_angle, target, kRotationDuration, [this](double value) { setAngle(value); },
                       [this] { rotationDidFinish(); });
}

void QVImageView::rotationDidFinish()
{
    setInterpolationNone(false);
    m_isRotating = false;
    m_angle = QVUtilities::normalizeAngle(m_angle);
    // The turned photo fits the pane at another scale, so whether it can be panned has to be
    // decided anew.
    updateNavigationShowHide();
    QVImageViewController* c = controller();
    if (c)
        c->updateZoomSizeSlider();
    if (c && c->isCompareMode())
        if (QVImageContainerView* container = containerView())
            container->syncImageView(false);
}

// ---- Swipe offset ---------------------------------------------------------------------------------------------

void QVImageView::setSwapOffset(double offset)
{
    if (offset == m_swapOffset)
        return;
    m_swapOffset = offset;
    // The other panes get the offset through the variant that passes nothing on; calling
    // setSwapOffset() on them would send it round all panes again.
    for (QVImageView* pane : visibleImageViews())
        if (pane != this)
            pane->setSwapOffset_NoCompare(offset);
    setNeedsDisplay(true);
}

void QVImageView::setSwapOffset_NoCompare(double offset)
{
    if (offset == m_swapOffset)
        return;
    m_swapOffset = offset;
    setNeedsDisplay(true);
}

// ---- Navigator --------------------------------------------------------------------------------------------------

bool QVImageView::shouldShowNavigation()
{
    // True when the photo is shown larger than it fits, so there is something to pan. Besides the
    // navigator, this decides the hand cursor, whether a drag pans or drags the file, and whether
    // the wheel pans or turns pages.
    if (!imageFileItem() || m_isFitIn)
        return false;
    return m_scale > QVUtilities::fitInScaleWithAngle(-m_angle, imageSize(), QSizeF(size()), true);
}

void QVImageView::updateNavigationShowHide()
{
    if (!isFocusImageView())
        return;
    const QVImageViewController* c = controller();
    QVNavigationBackgroundView* navigator = c ? c->navigationView() : nullptr;
    if (!navigator)
        return;
    if (!shouldShowNavigation()) {
        navigator->hide();
        return;
    }
    navigator->show();
    // The percentage is cut, not rounded: a scale of 0.667 reads 66%.
    navigator->zoomLabel()->setText(QStringLiteral("%1%").arg(int(m_scale * 100)));
    navigator->update();
}

// ---- Drawing -------------------------------------------------------------------------------------------------------

void QVImageView::setNeedsDisplay(bool flag)
{
    // A plain repaint replaces a pending scroll shift. With false the pane itself is not marked,
    // but a visible navigator is still brought up to date.
    m_useScrollRect = false;
    if (flag)
        update();
    const QVImageViewController* c = controller();
    if (QWidget* navigator = c ? c->navigationView() : nullptr; navigator && navigator->isVisible())
        navigator->update();
}

// The fast way to pan: moves the pixels already on screen by the distance the photo's frame has
// moved since it was last recorded, and paints only what that uncovers.
void QVImageView::scrollRect_setNeedsDisplay()
{
    const QRectF last = m_lastImageDrawRect;
    const QRectF now = imageDrawRect(imageSize());
    // A move longer than the pane uncovers all of it, so the pane's size is the largest shift that
    // makes sense.
    const double dx = std::clamp(now.x() - last.x(), -double(width()), double(width()));
    const double dy = std::clamp(now.y() - last.y(), -double(height()), double(height()));
    // scroll() takes whole numbers, so a fractional move would leave the photo slightly off. With
    // no move at all, a hidden pane or no earlier frame, the whole pane is marked for painting
    // instead.
    const bool shift = (std::abs(dx) > 0.0001 || std::abs(dy) > 0.0001) && isWhole(dx) && isWhole(dy)
        && isVisible() && last.isValid();
    setNeedsDisplay(!shift);
    // Set after setNeedsDisplay(), which clears it. It stays set until a paint, and
    // setNeedsDisplayWhenUseScrollRectFinished() waits for that.
    m_useScrollRect = true;
    if (!shift)
        return;
    // The pixels move; the uncovered strips (one point wider, so that no
    // seam stays) are painted afresh.
    const int sx = int(std::lround(dx));
    const int sy = int(std::lround(dy));
    scroll(sx, sy, rect());
    const int w = width();
    const int h = height();
    // In a pane 400 wide, a shift of 10 to the right repaints x from 0 to 10, and a shift of 10 to
    // the left repaints 11 columns from 400 - 10 - 1 = 389.
    if (sx > 0)
        update(QRect(0, 0, sx + 1, h));
    else if (sx < 0)
        update(QRect(w + sx - 1, 0, 1 - sx, h));
    if (sy > 0)
        update(QRect(0, 0, w, sy + 1));
    else if (sy < 0)
        update(QRect(0, h + sy - 1, w, 1 - sy));
    // Recorded now, because a second scroll may come before the paint and must measure from the
    // pixels as already shifted.
    m_lastImageDrawRect = now;
}

// A full repaint that lets a pending scroll shift be painted first, trying again at each turn of
// the event loop. It then starts the frame timer, which does nothing unless the photo is an
// animation that is not playing yet.
void QVImageView::setNeedsDisplayWhenUseScrollRectFinished()
{
    if (!m_useScrollRect) {
        m_displayRetry.stop();
        setNeedsDisplay(true);
        startPlayTimer();
        return;
    }
    m_displayRetry.start();
}

// Switches between fast and smooth drawing. A change repaints, so the rough picture of a zoom or
// pan is replaced by a smooth one as soon as it ends.
void QVImageView::setInterpolationNone(bool none)
{
    if (none == m_interpolationNone)
        return;
    m_interpolationNone = none;
    setNeedsDisplay(true);
}

void QVImageView::setInterpolationNone_NoneUpdate(bool none) { m_interpolationNone = none; }

// The repaint is asked for separately because setInterpolationNone() does nothing when the flag
// was off already, and the picture drawn during the resize was rough in that case too.
void QVImageView::viewDidEndLiveResize()
{
    m_inLiveResize = false;
    setInterpolationNone(false);
    setNeedsDisplay(true);
}

void QVImageView::paintEvent(QPaintEvent* event)
{
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    // During a slide show the pane neither paints nor asks for decodes.
    if (environment.isSlideShowMode)
        return;
    DrawResult found;
    {
        // The inner block ends the painter before requestImage() runs, since that call can start
        // or stop the progress indicator, a child widget of this pane.
        QPainter painter(this);
        found = drawRect(painter, event->rect(), environment);
    }
    if (found.photo)
        requestImage(found, environment);
}

// Paints the pane and reports what it found, so that requestImage() can decide on a load without
// looking the picture up again.
QVImageView::DrawResult QVImageView::drawRect(QPainter& painter, const QRectF& dirtyRect,
                                              const QVViewerEnvironment& environment)
{
    DrawResult found;
    found.size = imageSize();
    const QSizeF own = selfImageSize();
    const QVImageFileItem::Ptr photo = imageFileItem();
    const bool compare = isCompareMode();
    QPainterPath frame;
    // This runs before the scale is used below, because for a fitted photo it is what brings
    // m_scale up to date. The frame is also the starting point for the next scroll shift.
    m_lastImageDrawRect = imageDrawRect(found.size, compare ? &frame : nullptr);
    m_useScrollRect = false;
    m_drewUndecodedNote = false;
    m_drewHeldUpNote = false;

    // Covers the dirty area completely, as the opaque paint attribute demands.
    painter.fillRect(dirtyRect, QVThemes::imageViewBackgroundColor(true));
    // The neighbour goes under the shown photo, which slides away above it.
    drawSwapImage(painter, dirtyRect, environment);

    if (!photo) {
        const QVThumbnailView* strip = thumbnailView();
        // The strip has photos but none for this pane, so nothing is on its way and the indicator
        // can stop.
        if (strip && strip->fileItemArray1() && !strip->fileItemArray1()->isEmpty())
            m_progressIndicatorView->qvstopAnimation();
        // The message waits while the indicator is shown or a swipe is under way.
        if (m_progressIndicatorView->isHidden() && m_swapOffset == 0)
            drawNoPhoto(painter);
        return found;
    }

    found.photo = photo;
    const QTransform transform = drawTransform();
    found.vector = photo->isVector();
    found.want = QVUtilities::imageScaleForZoomScale(m_scale, found.vector);
    // matched tells requestImage() whether this decode is good enough for the wanted scale. An
    // inexact one is still drawn until a better one comes.
    const QVImageFileItem::Images images = photo->appropriateImageForScale(found.want, &found.matched,
                                                                           &found.hasNullImage);
    found.frames = images ? images->imageCount() : 0;
    // A drawing uses its decode only while the pane is at rest. During a zoom, resize or swipe its
    // thumbnail is tried first, and the decode serves only if there is none.
    const bool standing = !m_interpolationNone && !m_inLiveResize && m_swapOffset == 0;
    QImage picture;
    bool isThumbnail = false;
    if (images && (!found.vector || standing))
        picture = images->imageAtIndex(m_indexOfImages);
    if (picture.isNull()) {
        picture = photo->thumbnailImageWithDatabase(environment.mainThumbDb, nullptr);
        isThumbnail = !picture.isNull();
        if (picture.isNull() && images)
            picture = images->imageAtIndex(m_indexOfImages);
    }
    // A decode that failed (or ran out of time) left only its marker: the
    // thumbnail, or a placeholder, with the note over it, which says so of
    // a photo that held up its reader (tried once more when opened).
    const bool undecodable = found.hasNullImage && !images;
    const auto drawNote = [&] {
        m_drewUndecodedNote = true;
        m_drewHeldUpNote = platform::ImageReaderLostFiles::heldUpBefore(photo->filePath(environment.mainFileDb));
        QVUndecodedNote::draw(painter, rect(), photo->fileName(), m_drewHeldUpNote);
    };
    if (picture.isNull()) {
        // The placeholder and its note are left out during a swipe, when the pane is in motion.
        if (undecodable && m_swapOffset == 0) {
            QVUndecodedNote::drawPlaceholder(painter, rect(), found.size);
            drawNote();
        }
        return found;
    }

    // In compare mode a photo whose own size differs from the common size does not match its
    // frame, and the pattern shows where the photo does not reach.
    const bool inCommonFrame = compare && own != found.size;
    painter.save();
    if (inCommonFrame)
        painter.fillPath(frame, patternBrush());
    // From here on the painter works in image coordinates, so the target is simply the laid-out
    // size at the origin, whatever the scale and angle.
    painter.setTransform(transform, true);
    const QRectF target(QPointF(0, 0), found.size);
    // A drawing may have transparent parts, which would otherwise show the pane's background.
    if (found.vector)
        painter.fillRect(target, Qt::white);
    // Smooth scaling is used only for a real decode in a pane at rest. Motion and thumbnails go
    // without it.
    const bool smooth = !(m_interpolationNone || m_inLiveResize || isThumbnail) && m_swapOffset == 0;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    drawImageClipped(painter, target, picture, pictureSource(picture, own, found.size, inCommonFrame));
    // Back to pane coordinates, which the note below needs because it is laid out in rect().
    painter.restore();
    if (undecodable && m_swapOffset == 0)
        drawNote();
    return found;
}

void QVImageView::drawNoPhoto(QPainter& painter)
{
    QFont font = this->font();
    font.setBold(true);
    font.setPointSizeF(16);
    painter.setFont(font);
    const QRectF box(0, height() / 2.0 - 20, width(), height());
    const QString text = painter.fontMetrics().elidedText(platform::localized(QStringLiteral("No Photo")),
                                                          Qt::ElideMiddle, width());
    // The text is drawn twice, in black one point lower and then in white, which gives it a shadow
    // that keeps it readable on a light background.
    painter.setPen(Qt::black);
    painter.drawText(box.translated(0, 1), Qt::AlignHCenter | Qt::AlignTop, text);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, text);
}

void QVImageView::drawSwapImage(QPainter& painter, const QRectF&, const QVViewerEnvironment& environment)
{
    const QVImageFileItem::Ptr photo = swapImageFileItem();
    if (!photo)
        return;
    const QSizeF size = swapImageSize();
    const QSizeF own = selfSwapImageSize();
    const bool vector = photo->isVector();
    // The photo's stored angle counts counter-clockwise and the pane's clockwise, hence the minus
    // sign.
    const double angle = QVUtilities::normalizeAngle(-photo->rotateAngle());
    double fit = 1.0;
    // The neighbour is fitted to the pane and stays in place; only the shown photo moves during a
    // swipe.
    const QTransform transform = fitInTransform(angle, size, &fit);
    QImage picture;
    // A drawing is shown by its thumbnail here, since it is in motion as long as the swipe lasts.
    if (!vector)
        if (const auto images = photo->appropriateImageForScale(QVUtilities::imageScaleForZoomScale(fit, false)))
            picture = images->firstImage();
    if (picture.isNull())
        picture = photo->thumbnailImageWithDatabase(environment.mainThumbDb, nullptr);
    if (picture.isNull())
        return;
    const QRectF bounds = QVUtilities::imageFrameWithTransform(transform, size);
    // How far the swipe has come, from 0 to 1. In a pane 800 wide an offset of 200 gives 0.25, so
    // the veil below is 0.75 opaque and clears as the neighbour is uncovered. The max() guards
    // against a division by zero.
    const double t = std::abs(m_swapOffset) / std::max(1, width());
    const bool inCommonFrame = isCompareMode() && own != size;
    painter.save();
    if (inCommonFrame)
        painter.fillRect(bounds, patternBrush());
    painter.setTransform(transform, true);
    const QRectF target(QPointF(0, 0), size);
    if (vector)
        painter.fillRect(target, Qt::white);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    drawImageClipped(painter, target, picture, pictureSource(picture, own, size, inCommonFrame));
    painter.restore();
    // Drawn after restore() because bounds is in pane coordinates.
    painter.fillRect(bounds, QColor::fromRgbF(0.3, 0.3, 0.3, std::max(0.0, 1.0 - t)));
}

void QVImageView::requestImage(const DrawResult& found, const QVViewerEnvironment& environment)
{
    // A photo that failed to decode is not asked for again, unless it held
    // up its reader before and is opened here: it is tried once more.
    if (found.matched
        || (found.hasNullImage
            && !platform::ImageReaderLostFiles::mayRetry(found.photo->filePath(environment.mainFileDb)))) {
        // Nothing more will be loaded for this photo, so an indicator from an earlier request must
        // not go on turning.
        m_progressIndicatorView->qvstopAnimation();
        return;
    }
    double scale = vectorImageScale;
    if (found.vector) {
        m_progressIndicatorView->qvstartAnimation();
    } else {
        // A photo of ordinary size loads without the indicator; only many pixels or many frames
        // bring it up.
        if (found.size.width() * found.size.height() >= kSpinnerPixels || found.frames >= kSpinnerFrames)
            m_progressIndicatorView->qvstartAnimation();
        const double fit = QVUtilities::fitInScaleForImageSize(found.size, false);
        // A photo is asked for at one of two sizes, fitted or full. With a fitted scale of 0.25, a
        // wanted 0.5 asks for the full size, while a wanted 0.25 asks for the fitted one.
        scale = found.want > fit ? 1.0 : fit;
    }
    QVLoadImageManager* manager = environment.loadImageManager.get();
    if (!manager)
        return;
    // The photos of all visible panes are spared, so panes being compared do not cancel each
    // other's loads.
    QVLoadImageManager::Items keep;
    for (QVImageView* pane : visibleImageViews())
        if (QVImageFileItem::Ptr shown = pane->imageFileItem())
            keep.append(shown);
    manager->cancelAllUnFitInOperationExceptContextObjs(keep);
    manager->cancelUnFitInOperationOfContextObj(found.photo, scale);
    bool loading = false;
    QVThumbnailView* strip = thumbnailView();
    // A load of this photo at this scale that is already under way or queued is used again instead
    // of decoding twice. The strip is added as delegate, so it learns of the result.
    if (const auto existing = manager->loadImageOperationOfContextObj(found.photo, scale, &loading)) {
        existing->addDelegate(strip);
        // A load still waiting moves to the front, because its photo is now on screen.
        if (!loading)
            manager->moveLoadImageOperaToHead(existing);
        return;
    }
    const QString path = found.photo->filePath(environment.mainFileDb);
    // Without a path there is no file to read, and the pane stays with what it has drawn.
    if (path.isEmpty())
        return;
    if (environment.actualSizeImageBufferManager)
        environment.actualSizeImageBufferManager->clearBufferWithKeepItems(keep);
    // The strip, not this pane, is the delegate. imageIndex() can be -1 here, for a fixed photo
    // outside the strip's list.
    auto operation = QVLoadImageOperation::fitInOperation(found.photo, path, scale, found.vector, imageIndex(), strip,
                                                          environment.colorSpace);
    // Only a drawing is drawn to fit; a photo is decoded at the scale asked for.
    operation->setIsFitIn(found.vector);
    // The photo the user opened is read even when it held up a reader before.
    operation->setRetriesLostFile(true);
    operation->setQueuePriority(platform::Operation::Priority::VeryHigh);
    manager->addLoadImageOperation(operation, false);
}

// ---- Subviews and overlays --------------------------------------------------------------------------------------------

void QVImageView::resizeSubviewsWithOldSize(QSize)
{
    // No layout manages the overlays, so they are placed by hand from the pane's present size; the
    // old size passed in is not used. The indicator is centred on whole points.
    const QSize box = m_progressIndicatorView->size();
    m_progressIndicatorView->move(int(std::rint((width() - box.width()) / 2.0)),
                                  int(std::rint((height() - box.height()) / 2.0)));
    m_dragTipView->setGeometry(rect());
    m_pinButton->move(2, height() - m_pinButton->height() - 2);
    updateInfoView();
}

void QVImageView::updateInfoView()
{
    const QVImageFileItem::Ptr photo = imageFileItem();
    bool starHidden = true;
    bool flagShown = false;
    if (photo) {
        QPoint origin(5, 5);
        const QVImageViewController* c = controller();
        const quint64 style = c ? c->style() : 0;
        // Bit 32 of the style turns on the flag badge and bit 64 the star badge. The flag comes
        // first at (5, 5), and the star follows to its right or takes its place when no flag is
        // shown.
        if ((style & 32) && photo->flagged()) {
            m_flagImageView->move(origin);
            flagShown = true;
            origin.rx() += m_flagImageView->width() + 2;
        }
        const quint64 star = photo->star();
        if ((style & 64) && star != 0) {
            // There are pictures for one to five stars, so a larger value such as 7 uses the one
            // for five.
            const QString name = QStringLiteral("star_16_%1").arg(std::min<quint64>(star, 5));
            m_starImageView->setPixmap(QVViewerImages::pixmap(name, devicePixelRatioF()));
            m_starImageView->setGeometry(QRect(origin, QVViewerImages::size(name)));
            starHidden = false;
        }
    }
    m_flagImageView->setVisible(flagShown);
    m_starImageView->setVisible(!starHidden);
}

void QVImageView::resetCursorRects()
{
    // The keyboard is asked directly, because many callers have no event at hand that would carry
    // the modifiers. Alt goes before the open hand, as a press with Alt zooms even where the photo
    // could be panned.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier)
        setCursor(QVViewerImages::zoomCursor());
    else if (shouldShowNavigation())
        setCursor(Qt::OpenHandCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void QVImageView::flagsChanged() { resetCursorRects(); }

void QVImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    resizeSubviewsWithOldSize(event->oldSize());
    // A fitted photo is fitted to the new size now, not at the next redraw,
    // so that the zoom shown for it follows at once.
    if (m_isFitIn && imageFileItem()) {
        // Called for its side effect: it stores the new fitted scale in m_scale, and setScale()
        // then passes that on to the navigator and the slider.
        drawTransform();
        setScale(m_scale);
    }
    // Resizes of a pane already shown run until the user lets go.
    if (isVisible() && event->oldSize().isValid() && !event->oldSize().isEmpty()) {
        m_inLiveResize = true;
        QVAnimationClock& clock = QVAnimationClock::shared();
        if (m_liveResizeTimer)
            clock.stopTimer(m_liveResizeTimer);
        // Each resize starts this quarter second over, so smooth drawing returns only when the
        // size has been steady for that long.
        m_liveResizeTimer = clock.singleShot(0.25, [this] {
            m_liveResizeTimer = 0;
            viewDidEndLiveResize();
        });
    }
    resetCursorRects();
}

void QVImageView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    resetCursorRects();
}

// ---- Animated images ---------------------------------------------------------------------------------------------------

QVImageFileItem::Images QVImageView::appropriateImages(const QVImageFileItem::Ptr& photo, bool* matched,
                                                       bool* hasNullImage) const
{
    if (!photo)
        return nullptr;
    return photo->appropriateImageForScale(QVUtilities::imageScaleForZoomScale(m_scale, photo->isVector()), matched,
                                           hasNullImage);
}

// Plans the change to the next frame as a single shot, since frames can have different delays. It
// does nothing while a timer is pending or when the photo is not an animation of two or more
// frames.
void QVImageView::startPlayTimer()
{
    if (m_playTimer)
        return;
    const QVImageFileItem::Images images = appropriateImages(imageFileItem());
    if (!images || images->imageCount() < 2 || !images->canAnimation())
        return;
    // The index may come from a picture with more frames, so it is held to the last frame of this
    // one.
    const quint64 frame = m_indexOfImages < images->imageCount() ? m_indexOfImages : images->imageCount() - 1;
    double delay = images->delayTimeAtIndex(frame);
    // A missing or negative delay becomes a hundredth of a second, so that the timer does not fire
    // without a pause.
    if (delay <= 0)
        delay = 0.01;
    m_playTimer = QVAnimationClock::shared().singleShot(delay, [this] { playTimerMethod(); });
}

void QVImageView::playTimerMethod()
{
    // Cleared first, because startPlayTimer() below returns at once while a timer is recorded.
    m_playTimer = 0;
    // Looked up again, as the photo or its best decode may have changed during the delay; the
    // playback then ends quietly here.
    const QVImageFileItem::Images images = appropriateImages(imageFileItem());
    if (!images || images->imageCount() < 2 || !images->canAnimation())
        return;
    // After the last frame the count starts over: with 5 frames, 4 is followed by 0.
    m_indexOfImages = m_indexOfImages + 1 >= images->imageCount() ? 0 : m_indexOfImages + 1;
    setNeedsDisplay(true);
    startPlayTimer();
}

// Also goes back to the first frame, so the next photo does not begin in the middle.
void QVImageView::stopPlayTimer()
{
    if (m_playTimer)
        QVAnimationClock::shared().stopTimer(m_playTimer);
    m_playTimer = 0;
    m_indexOfImages = 0;
}

// ---- Reset ----------------------------------------------------------------------------------------------------------------

void QVImageView::_reset()
{
    // Goes back to full size, no fit and no rotation. The anchors stay as they are and no repaint
    // is asked for, so the caller sets the view up for the next photo.
    setIsFitIn(false);
    m_scale = 1.0;
    m_zoomDestScale = 1.0;
    m_angle = 0;
    m_zoomDirection = 0;
    stopPlayTimer();
}

void QVImageView::reset()
{
    _reset();
    startPlayTimer();
    updateInfoView();
}

// Null means that the pane is leaving its window. The reset also stops the frame timer, which
// would otherwise go on for a pane nobody sees.
void QVImageView::viewWillMoveToWindow(QWidget* window)
{
    if (!window)
        _reset();
}

// ---- Pointer input ---------------------------------------------------------------------------------------

namespace {

// The hooks tests install.
struct Hooks {
    QVImageView::MenuActionProvider actions;
    QVImageView::TopMenuProvider menus;
    QVContextMenu::Presenter presenter;
    QVImageView::DragStarter dragStarter;
    QVImageView::OpenHandler openHandler;
};
// One set shared by all panes, built at first use. Where a menu, drag or open hook is empty, the
// real main menu, drag or application delegate is used.
Hooks& hooks()
{
    static Hooks shared;
    return shared;
}

QAction* menuAction(int top, int item)
{
    return hooks().actions ? hooks().actions(top, item) : QVContextMenu::mainMenuAction(top, item);
}

QMenu* topMenu(int top) { return hooks().menus ? hooks().menus(top) : QVContextMenu::mainTopMenu(top); }

// The main menu's items of the pane's context menu: (top-level tag, item
// tag), 0 for a separator; the items of the Photo menu follow.
constexpr int kMenuFile = 2;
constexpr int kMenuEdit = 3;
constexpr int kMenuView = 4;
constexpr int kMenuPhoto = 6;
constexpr int kOpenWithItem = 11;
constexpr int kShareItem = 31;
const QList<std::pair<int, int>> kContextMenuItems = {
    {kMenuView, 12}, {0, 0},         {kMenuFile, 13}, {kMenuFile, 12}, {kMenuFile, 11}, {kMenuFile, 4},
    {kMenuFile, 5},  {0, 0},         {kMenuEdit, 4},  {0, 0},          {kMenuFile, 7},  {kMenuFile, 8},
    {kMenuFile, 9},  {0, 0},         {kMenuFile, 10}, {0, 0},
};

// Scales come out of divisions and animations, so an exact comparison could miss a fitted scale.
bool sameScale(double a, double b) { return std::abs(a - b) < 1e-9; }

QVImageView::Press pressOf(const QMouseEvent* event, int clickCount)
{
    return {event->position(), event->modifiers(), clickCount};
}

} // namespace

void QVImageView::setMenuProviders(MenuActionProvider actions, TopMenuProvider menus)
{
    hooks().actions = std::move(actions);
    hooks().menus = std::move(menus);
}

void QVImageView::setContextMenuPresenter(QVContextMenu::Presenter presenter)
{
    hooks().presenter = std::move(presenter);
}

void QVImageView::setDragStarter(DragStarter starter) { hooks().dragStarter = std::move(starter); }

void QVImageView::setOpenHandler(OpenHandler handler) { hooks().openHandler = std::move(handler); }

QVViewerMainWindow* QVImageView::mainWindow() const { return QVViewerEnvironment::current().mainWindow; }

// In compare mode a wheel step goes to all visible panes, otherwise to this one alone.
QList<QVImageView*> QVImageView::receivingPanes() const
{
    if (isCompareMode())
        return visibleImageViews();
    return {const_cast<QVImageView*>(this)};
}

// Grows evenly from 1 with no movement through 4.5 at 150 points to 8 at 300, where it stops. The
// direction is ignored here; doMouseDragged() multiplies by it or divides by it.
double QVImageView::zoomDragFactor(double dx) { return 1 + std::abs(std::clamp(dx, -300.0, 300.0)) * 7 / 300; }

void QVImageView::mousePressEvent(QMouseEvent* event)
{
    // A left click with Meta stands for a right click, and it must not set m_pressed, so the moves
    // that follow start no drag.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier)) {
        rightMouseDown(event->position(), event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    mouseDown(pressOf(event, 1));
}

void QVImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this event in place of the second press, so the click count of 2 has to be supplied
    // here.
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::MetaModifier)) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    mouseDown(pressOf(event, 2));
}

void QVImageView::mouseMoveEvent(QMouseEvent* event)
{
    // m_pressed is false once a file drag has taken over the press, and moves after that no longer
    // belong to the pane.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    mouseDragged(pressOf(event, 1));
}

void QVImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    mouseUp(pressOf(event, 1));
}

void QVImageView::mouseDown(const Press& press)
{
    m_pressed = true;
    if (QVImageViewController* c = controller())
        c->becomeFirstResponder();
    // The focus moves to this pane before the press is handled, so the zoom and navigator updates
    // that follow are made for the right pane.
    delayDoSelectIndex();
    bool all = false;
    // Zooming, toggling the size and panning apply to all compared panes. Dragging a file concerns
    // only the pane under the pointer.
    if (isCompareMode())
        all = (press.modifiers & Qt::AltModifier) || press.clickCount == 2 || shouldShowNavigation();
    // Kept for the whole press. The drag may change the scale and with it the answer above, but
    // moves and release must reach the same panes as the press did.
    m_allVisibleMouseEvent = all;
    if (!all) {
        doMouseDown(press, this);
        return;
    }
    for (QVImageView* pane : visibleImageViews())
        pane->doMouseDown(press, this);
}

void QVImageView::mouseDragged(const Press& press)
{
    if (!m_allVisibleMouseEvent) {
        doMouseDragged(press, this);
        return;
    }
    for (QVImageView* pane : visibleImageViews())
        pane->doMouseDragged(press, this);
}

void QVImageView::mouseUp(const Press& press)
{
    m_pressed = false;
    if (!m_allVisibleMouseEvent) {
        doMouseUp(press, this, true);
    } else {
        for (QVImageView* pane : visibleImageViews())
            pane->doMouseUp(press, this, pane == this);
    }
    m_allVisibleMouseEvent = false;
}

// Takes effect at once. An empty pane does not take the focus.
void QVImageView::delayDoSelectIndex()
{
    QVImageContainerView* container = containerView();
    if (container && imageFileItem())
        container->changeFocusIndex(viewIndex());
}

void QVImageView::doMouseDown(const Press& press, QVImageView*)
{
    m_dragStatus = QVImageDragNone;
    m_isDragged = false;
    const QPointF p = press.point;
    // The order matters: Alt wins over a double click, which wins over panning, and dragging the
    // file is what remains.
    if (press.modifiers & Qt::AltModifier) {
        platform::claimAltForGesture();
        m_dragStatus = QVImageDragZoom;
        // The state at the press is kept, and each move is worked out from it. Going back to the
        // starting point therefore restores the starting scale, with no errors adding up.
        m_downScale = m_scale;
        m_downDrawAnchor = roundPoint(p);
        m_downPt = m_downDrawAnchor;
        m_downImageAnchor = pointToImage(m_downDrawAnchor);
    } else if (press.clickCount == 2) {
        toggleFitAndActualSize(p);
    } else if (shouldShowNavigation()) {
        m_dragStatus = QVImageDragPan;
        // Takes the position really shown into the anchors, so the first move does not jump by an
        // old edge correction.
        centerAnchor();
        m_downDrawAnchor = m_drawAnchor;
        m_downPt = p;
    } else {
        m_dragStatus = QVImageDragFile;
        m_downPt = p;
    }
}

void QVImageView::toggleFitAndActualSize(QPointF point)
{
    const double fit = fitInScale();
    // With a fitted scale of 0.25, a photo shown at 0.25 goes to 1 and one shown at 0.6 goes back
    // to 0.25. If the fitted scale is 1 and the photo is shown at 1, nothing is left to do.
    const double target = sameScale(m_scale, fit) ? 1.0 : fit;
    if (sameScale(m_scale, target))
        return;
    const QPointF at = roundPoint(point);
    // The point under the pointer stays put.
    m_imageAnchor = pointToImage(at);
    m_drawAnchor = at;
    setIsFitIn(false);
    m_zoomDestScale = target;
    setInterpolationNone(true);
    m_isZooming = true;
    animateScale(target, [this, target, fit] {
        // An exact comparison is enough, because target is either a copy of fit or 1. The flag
        // comes on only now, so it does not cut the animation short.
        setIsFitIn(target == fit);
        m_isZooming = false;
        setInterpolationNone(false);
    });
}

void QVImageView::doMouseDragged(const Press& press, QVImageView* source)
{
    m_isDragged = true;
    const QPointF p = press.point;
    switch (m_dragStatus) {
    case QVImageDragZoom: {
        m_isZooming = true;
        // Right enlarges and left reduces. From a scale of 0.5, a drag of 150 to the right gives
        // 0.5 * 4.5 = 2.25 and the same to the left about 0.11, each then held to the limits.
        const double dx = std::clamp(p.x() - m_downPt.x(), -300.0, 300.0);
        const double k = zoomDragFactor(dx);
        const double scale = dx > 0 ? std::min(maxScale(), m_downScale * k) : std::max(minScale(), m_downScale / k);
        if (scale != m_scale)
            dragScale(scale, m_downImageAnchor, m_downDrawAnchor);
        break;
    }
    case QVImageDragPan:
        setInterpolationNone(true);
        // The full distance from the press is used, not the last small move. After dragging beyond
        // an edge, the photo moves again only when the pointer has come back that far.
        tryMoveDrawAnchorToPoint(m_downDrawAnchor + (p - m_downPt));
        break;
    case QVImageDragFile:
        // When a pan goes to all compared panes, one whose photo fits ends up in this state too,
        // and it must not start a drag for a press made elsewhere.
        if (source != this)
            break;
        // Small movements during a click do not start a drag; leaving this square in either
        // direction does.
        if (std::abs(m_downPt.x() - p.x()) <= kFileDragDistance && std::abs(m_downPt.y() - p.y()) <= kFileDragDistance)
            break;
        startFileDrag();
        break;
    case QVImageDragNone:
        break;
    }
}

void QVImageView::doMouseUp(const Press& press, QVImageView*, bool)
{
    switch (m_dragStatus) {
    case QVImageDragPan:
        setInterpolationNone(false);
        break;
    case QVImageDragZoom:
        // Alt with movement was a zoom by dragging, which just ends. Without movement it was a
        // click, which zooms in by one step at the pointer, or out with Shift held.
        if (m_isDragged) {
            m_isZooming = false;
            setInterpolationNone(false);
        } else if (press.modifiers & Qt::ShiftModifier) {
            zoomOutAtPoint(&press.point);
        } else {
            zoomInAtPoint(&press.point);
        }
        break;
    case QVImageDragFile:
    case QVImageDragNone:
        break;
    }
    m_dragStatus = QVImageDragNone;
    m_isDragged = false;
}

void QVImageView::dragScale(double scale, QPointF imageAnchor, QPointF drawAnchor)
{
    setInterpolationNone(true);
    m_imageAnchor = imageAnchor;
    m_drawAnchor = drawAnchor;
    setIsFitIn(false);
    // The next zoom step then starts from the dragged scale, not from an earlier destination.
    m_zoomDirection = 0;
    m_zoomDestScale = scale;
    setScale(scale);
}

QImage QVImageView::dragImage() const
{
    QImage image(kDragImageSide, kDragImageSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QVImageFileItem::Ptr photo = imageFileItem();
    const QImage thumbnail = photo ? photo->thumbnailImage() : QImage();
    if (thumbnail.isNull())
        return image;
    const double angle = photo->rotateAngle();
    // The turned size is fitted first and then turned back. A thumbnail of 200 by 100 at 90
    // degrees is fitted as 100 by 200, and the box is laid on its side again so that the painter's
    // rotation stands it upright.
    const QSizeF turned = QVUtilities::rotateSize(QSizeF(thumbnail.size()), angle);
    QRectF box(0, 0, kDragImageSide, kDragImageSide);
    QVUtilities::fitInRect(box, turned.width(), turned.height(), false);
    QRectF target = QVUtilities::rotateRect(box, angle).toAlignedRect();
    // A very narrow photo would shrink to nothing, so at least one point is kept.
    target.setWidth(std::max(1.0, target.width()));
    target.setHeight(std::max(1.0, target.height()));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double turn = std::fmod(angle, 360.0);
    if (turn != 0) {
        // The catalogue's angle turns counter-clockwise on screen.
        painter.translate(target.center());
        painter.rotate(-turn);
        painter.translate(-target.center());
    }
    painter.drawImage(target, thumbnail);
    return image;
}

void QVImageView::startFileDrag()
{
    const QVImageFileItem::Ptr photo = imageFileItem();
    const QString path = photo ? photo->filePath(QVViewerEnvironment::current().mainFileDb) : QString();
    // Without a file there is nothing to drag, and the press goes on as before.
    if (path.isEmpty())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(QVImageBrowserView::dragMimeData({path}));
    drag->setPixmap(QPixmap::fromImage(dragImage()));
    // Centred on the pointer.
    drag->setHotSpot(QPoint(kDragImageSide / 2, kDragImageSide / 2));
    // The drag ends the press: its release goes to the drag.
    m_dragStatus = QVImageDragNone;
    m_isDragged = false;
    m_pressed = false;
    m_allVisibleMouseEvent = false;
    // exec() runs its own event loop until the drop, so the press had to be closed before this
    // point and not after it.
    if (hooks().dragStarter)
        hooks().dragStarter(drag);
    else
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    drag->deleteLater();
}

// ---- Context menu ---------------------------------------------------------------------------------------------

void QVImageView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // A menu opened from the keyboard has no pointer position and appears at the pane's centre.
    const QPointF point = event->reason() == QContextMenuEvent::Mouse ? QPointF(event->pos())
                                                                      : QPointF(width() / 2.0, height() / 2.0);
    rightMouseDown(point, mapToGlobal(point.toPoint()));
}

void QVImageView::rightMouseDown(QPointF, const QPoint& globalPos)
{
    if (QVImageViewController* c = controller())
        c->becomeFirstResponder();
    if (!imageFileItem())
        return;
    // The pane takes the focus first, so that the menu's commands concern the photo that was
    // clicked.
    delayDoSelectIndex();
    QMenu* openWith = nullptr;
    QMenu* share = nullptr;
    const std::unique_ptr<QVContextMenu> menu = contextMenu(&openWith, &share);
    // The menu is destroyed when this function returns, so popUp() must be done with it by then.
    menu->popUp(globalPos, openWith, share, hooks().presenter);
}

std::unique_ptr<QVContextMenu> QVImageView::contextMenu(QMenu** openWithMenu, QMenu** shareMenu) const
{
    auto menu = std::make_unique<QVContextMenu>(QStringLiteral("context menu"));
    menu->setObjectName(QStringLiteral("ContextMenu"));
    // The main menu's items are brought up to date as when their menus open.
    for (const int top : {kMenuView, kMenuFile, kMenuEdit, kMenuPhoto})
        if (QMenu* source = topMenu(top))
            Q_EMIT source->aboutToShow();
    // The pair names the item whose submenu is handed back as the Open With menu, so that popUp()
    // can treat it separately.
    QMenu* openWith = menu->addMainMenuItems(kContextMenuItems, menuAction, {kMenuFile, kOpenWithItem});
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    QMenu* share = menu->addItemsOfMenu(topMenu(kMenuPhoto), delegate ? delegate->shareMenu() : nullptr, kShareItem);
    if (openWithMenu)
        *openWithMenu = openWith;
    if (shareMenu)
        *shareMenu = share;
    return menu;
}

// ---- Drops ----------------------------------------------------------------------------------------------------

Qt::DropAction QVImageView::draggingEntered(const QMimeData* data, const QObject* source)
{
    const QList<QVImageView*> panes = visibleImageViews();
    QList<QVImageFileItem::Ptr> shown;
    bool fromPane = false;
    for (QVImageView* pane : panes) {
        fromPane = fromPane || pane == source;
        if (const QVImageFileItem::Ptr photo = pane->imageFileItem())
            shown.append(photo);
    }
    // A photo dragged out of a pane cannot be dropped on a pane, be it one of those visible here
    // or another.
    if (fromPane || qobject_cast<const QVImageView*>(source))
        return Qt::IgnoreAction;
    const QVThumbnailView* strip = thumbnailView();
    // A drag from this window's strip is recognised by its source, and its photo is asked for
    // directly. Everything else must bring files that can be opened.
    if (!strip || source != strip) {
        // The list is kept for the drop, since performDragOperation() gets no data of its own. A
        // null value means that no files are waiting.
        m_supportURLArray = QVImageBrowserContainerView::acceptablePaths(data);
        if (m_supportURLArray->isEmpty()) {
            m_supportURLArray.reset();
            return Qt::IgnoreAction;
        }
    } else {
        const QVImageFileItem::Ptr dragged = strip->dragedFileItem();
        // The first pane takes no photo from the strip, and the check below refuses a photo that
        // some pane already shows.
        if (!dragged || panes.isEmpty() || panes.first() == this)
            return Qt::IgnoreAction;
        if (std::any_of(shown.cbegin(), shown.cend(), [&dragged](const auto& photo) { return photo.get() == dragged.get(); }))
            return Qt::IgnoreAction;
    }
    m_dragTipView->setGeometry(rect());
    m_dragTipView->raise();
    m_dragTipView->show();
    return Qt::CopyAction;
}

bool QVImageView::prepareForDragOperation()
{
    m_dragTipView->hide();
    return true;
}

void QVImageView::draggingExited()
{
    m_dragTipView->hide();
    m_supportURLArray.reset();
}

bool QVImageView::performDragOperation()
{
    QVThumbnailView* strip = thumbnailView();
    const QVImageFileItem::Ptr dragged = strip ? strip->dragedFileItem() : nullptr;
    // A photo dragged from the strip goes before files; the files are looked at only when there is
    // none.
    if (!dragged) {
        if (m_supportURLArray && !m_supportURLArray->isEmpty()) {
            // Opened as files handed over from outside are, once the drag
            // has returned.
            const QStringList paths = *m_supportURLArray;
            // The lambda holds its own copy of the paths, because the member is cleared before it
            // runs. With the pane as context, the call is dropped if the pane is gone by then.
            QTimer::singleShot(0, this, [paths] {
                if (hooks().openHandler)
                    hooks().openHandler(paths);
                else if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
                    delegate->application(nullptr, paths, true, true);
            });
        }
        m_supportURLArray.reset();
        return true;
    }
    m_supportURLArray.reset();
    QVImageContainerView* container = containerView();
    // The lambda refers to the local photo by reference, so it must be run before
    // changeShownPhotos() returns. On false the strip and the labels are left as they are.
    if (!container || !container->changeShownPhotos([this, &dragged] { setFixedImageFileItem(dragged); }))
        return true;
    // The focus photo changed.
    strip->selectDidChange();
    if (QVImageViewController* c = controller()) {
        c->updatePrevNextButton();
        c->updateInfoLabel();
    }
    strip->updateWindowTitle();
    return true;
}

void QVImageView::dragEnterEvent(QDragEnterEvent* event)
{
    if (draggingEntered(event->mimeData(), event->source()) == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void QVImageView::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt sends moves only to a widget that accepted the enter event, so the check is not made
    // again.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void QVImageView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    draggingExited();
}

void QVImageView::dropEvent(QDropEvent* event)
{
    prepareForDragOperation();
    performDragOperation();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// ---- Compare replay -------------------------------------------------------------------------------------------

void QVImageView::syncImageView(QVImageView* target)
{
    if (!target || target == this)
        return;
    // This also schedules the target's repaint, which runs only after the anchors below have been
    // set.
    target->setScale(m_scale);
    target->setIsFitIn(m_isFitIn);
    // A fitted target works out scale and anchors from its own size, so there is no position to
    // hand over.
    if (m_isFitIn)
        return;
    // With both anchors at their pane's centre, the two positions can be compared even if the
    // panes differ in size.
    centerAnchor();
    target->centerAnchor();
    const QRectF mine = imageDrawRect(imageSize());
    const QRectF theirs = target->imageDrawRect(target->imageSize());
    // If the centre lies 500 points into this photo's frame but 450 into the target's, the
    // target's anchor moves 50 to the left, and its centre then lies 500 into the frame as well.
    const QPointF a = m_drawAnchor;
    const QPointF b = target->m_drawAnchor;
    // The target's photo lies at the same offset from its pane's centre.
    target->m_drawAnchor = b - ((a - mine.topLeft()) - (b - theirs.topLeft()));
}

// ---- Scroll wheel and swipe -------------------------------------------------------------------------------------

void QVImageView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    m_wheelInput.wheelEvent(*event);
}

// A call waiting under the same name is replaced. A burst of requests therefore runs once, the
// full delay after the last of them.
void QVImageView::performDelayed(const QString& name, double delay, std::function<void()> fn)
{
    cancelDelayed(name);
    m_delayedCalls.insert(name, QVAnimationClock::shared().singleShot(delay, [this, name, fn = std::move(fn)] {
        // The entry goes before the call is made, so that fn can schedule the same name again
        // without its new timer being lost.
        m_delayedCalls.remove(name);
        fn();
    }));
}

// take() gives 0 for a name that is not waiting, so cancelling twice does no harm.
void QVImageView::cancelDelayed(const QString& name)
{
    if (const QVAnimationClock::TimerId id = m_delayedCalls.take(name))
        QVAnimationClock::shared().stopTimer(id);
}

void QVImageView::scrollWheel(const platform::WheelStep& step)
{
    // Control zooms as Alt does, as Linux viewers have it.
    const bool alternate = step.modifiers & (Qt::AltModifier | Qt::ControlModifier);
    if (step.modifiers & Qt::AltModifier)
        platform::claimAltForGesture();
    for (QVImageView* pane : receivingPanes()) {
        if (alternate)
            pane->alternateScrollWheel(step, this);
        else
            pane->normalScrollWheel(step, this);
    }
}

// A photo larger than the pane is panned. Otherwise the wheel turns pages, which only the pane
// under the pointer handles, as setSwapOffset() carries the movement to the others.
void QVImageView::normalScrollWheel(const platform::WheelStep& step, QVImageView* source)
{
    if (shouldShowNavigation())
        scrollScrollWheel(step, source);
    else if (source == this)
        swipeScrollWheel(step, source);
}

void QVImageView::scrollScrollWheel(const platform::WheelStep& step, QVImageView*)
{
    using platform::WheelStep;
    if (step.isClassic()) {
        // A wheel with notches moves in coarse steps, so each one is enlarged by a factor and
        // animated.
        scrollByDeltaX(kClassicPanFactor * step.deltaX, kClassicPanFactor * step.deltaY, true);
        return;
    }
    // The scroll fast path lasts from the touch to the end of the momentum.
    if (step.phase == WheelStep::Began) {
        m_shouldUseScrollRect = true;
        setInterpolationNone(true);
    } else if (step.phase == WheelStep::Ended) {
        // Momentum may follow the end of the touch. The delay keeps fast drawing on over that gap,
        // and the start of the momentum cancels it.
        performDelayed(QStringLiteral("delaySetShouldUseScrollRect"), kScrollRectEndDelay,
                       [this] { delaySetShouldUseScrollRect(false); });
    }
    if (step.momentumPhase == WheelStep::Began) {
        cancelDelayed(QStringLiteral("delaySetShouldUseScrollRect"));
        m_shouldUseScrollRect = true;
        setInterpolationNone(true);
    } else if (step.momentumPhase == WheelStep::Ended) {
        m_shouldUseScrollRect = false;
        setInterpolationNone(false);
    }
    if (m_scrollTimer) {
        // Brings a running animation to where it should be now and then stops it, so the new
        // movement adds to the present position.
        scrollTimerMethod();
        stopScrollTimer();
    }
    // Whole steps keep the shift usable for scroll(); a fraction would force a full repaint each
    // time.
    const double dx = std::rint(step.deltaX);
    const double dy = std::rint(step.deltaY);
    if (dx == 0 && dy == 0)
        return;
    // Takes the edge correction into the anchors. Without it, pushing on at an edge would pile up
    // distance that has to be scrolled back before the photo moves again.
    centerAnchor();
    scrollToPoint(m_drawAnchor + QPointF(dx, dy), false);
}

void QVImageView::scrollByDeltaX(double deltaX, double deltaY, bool animation)
{
    if (m_scrollTimer) {
        scrollTimerMethod();
        stopScrollTimer();
    }
    centerAnchor();
    scrollToPoint(m_drawAnchor + QPointF(deltaX, deltaY), animation);
}

void QVImageView::scrollToPoint(QPointF point, bool animation)
{
    if (!animation) {
        // A direct move ends a running animation, whose next step would pull the photo back.
        stopScrollTimer();
        setDrawAnchor(point);
        return;
    }
    if (m_scrollTimer)
        scrollTimerMethod();
    // Time and both end points are stored, and each step is worked out from them, so a late timer
    // tick makes the movement coarser but not longer.
    m_scrollStartTime = QVAnimationClock::shared().now();
    m_scrollStartPoint = m_drawAnchor;
    m_scrollStopPoint = point;
    startScrollTimer();
}

// The caller's field holds the timer, and a value other than 0 means it is running, so a second
// start changes nothing. Fast drawing stays on until stopAnimationTimer() ends the pair.
void QVImageView::startAnimationTimer(QVAnimationClock::TimerId& timer, std::function<void()> step)
{
    if (timer)
        return;
    setInterpolationNone(true);
    timer = QVAnimationClock::shared().startTimer(QVPropertyAnimator::kStepInterval, true, std::move(step));
}

void QVImageView::stopAnimationTimer(QVAnimationClock::TimerId& timer)
{
    if (!timer)
        return;
    QVAnimationClock::shared().stopTimer(timer);
    timer = 0;
    setInterpolationNone(false);
}

void QVImageView::startScrollTimer() { startAnimationTimer(m_scrollTimer, [this] { scrollTimerMethod(); }); }

void QVImageView::stopScrollTimer() { stopAnimationTimer(m_scrollTimer); }

void QVImageView::scrollTimerMethod()
{
    const double t = QVAnimationClock::shared().now() - m_scrollStartTime;
    QPointF point = m_scrollStopPoint;
    if (t < kPanDuration) {
        // Starts fast and slows down. At the start the result is 0, halfway (1 - 0.25) / 0.9375 =
        // 0.8, and at the end (1 - 0.0625) / 0.9375 = 1, so the division makes it arrive exactly.
        const double e = (1 - std::pow(4.0, -2 * t / kPanDuration)) / 0.9375;
        point = m_scrollStartPoint + (m_scrollStopPoint - m_scrollStartPoint) * e;
    }
    const bool use = m_shouldUseScrollRect;
    // Lets this one step shift pixels even when the animation came from a notched wheel, and then
    // puts back what a trackpad gesture may have set.
    m_shouldUseScrollRect = true;
    setDrawAnchor(point);
    m_shouldUseScrollRect = use;
    if (t >= kPanDuration)
        stopScrollTimer();
}

void QVImageView::delaySetShouldUseScrollRect(bool use)
{
    m_shouldUseScrollRect = use;
    setInterpolationNone(false);
}

void QVImageView::swipeScrollWheel(const platform::WheelStep& step, QVImageView*)
{
    using platform::WheelStep;
    QVThumbnailView* strip = thumbnailView();
    if (step.isClassic()) {
        // A burst of notches one way moves one page, just after the last.
        const double delta = step.deltaY != 0 ? step.deltaY : step.deltaX;
        if (delta < 0 && strip && strip->canNext())
            performDelayed(QStringLiteral("delayDoSwipeScroll+1"), kWheelSwipeDelay, [this] { delayDoSwipeScroll(1); });
        else if (delta > 0 && strip && strip->canPrev())
            performDelayed(QStringLiteral("delayDoSwipeScroll-1"), kWheelSwipeDelay, [this] { delayDoSwipeScroll(-1); });
        return;
    }
    // Scrolling by a negative delta raises the offset and uncovers the next photo. The limit stops
    // the photo from being carried away without end.
    auto follow = [this, &step] { setSwapOffset(std::clamp(m_swapOffset - step.deltaX, -kSwipeLimit, kSwipeLimit)); };
    if (m_scrollWheelStatus == 0) {
        if (step.phase == WheelStep::Began) {
            // A new touch completes a page animation that is still running, so its page change is
            // not lost.
            finishSwipeAnimation();
            m_scrollWheelStatus = 1;
            follow();
        }
        return;
    }
    if (m_scrollWheelStatus != 1)
        return;
    if (step.momentumPhase == WheelStep::None) {
        follow();
        if (step.phase != WheelStep::Ended)
            return;
        // At either end of the list the photo springs back. Otherwise a long swipe turns the page
        // at once, and a short one waits briefly, because momentum may still make a flick of it.
        const bool noNext = !strip || !strip->canNext();
        const bool noPrev = !strip || !strip->canPrev();
        if ((m_swapOffset > 0 && noNext) || (m_swapOffset < 0 && noPrev))
            doSwap(2);
        else if (std::abs(m_swapOffset) > kSwipeCommitDistance)
            doSwap(1);
        else
            performDelayed(QStringLiteral("doSwap"), kSwipeMomentumWait, [this] { doSwap(2); });
    } else if (step.momentumPhase == WheelStep::Began) {
        // Momentum has come in time, so the waiting spring back is dropped. For a flick a shorter
        // distance is enough to turn the page.
        cancelDelayed(QStringLiteral("doSwap"));
        doSwap(std::abs(m_swapOffset) > kSwipeFlickDistance ? 1 : 2);
    }
}

void QVImageView::doSwap(int value)
{
    // The status goes back to 0 below, so each touch is decided once and later momentum steps are
    // ignored.
    if (m_swipeTimer || m_scrollWheelStatus != 1 || value == 0)
        return;
    m_scrollWheelStatus = 0;
    if (value == 1) {
        m_swipeStartPos = m_swapOffset;
        // The photo leaves on the side it was pushed to, by the full width of the pane. The sign
        // of this end point later tells movePageBySwipe() which way to turn.
        m_swipeStopPos = m_swapOffset > 0 ? width() : -width();
    } else if (value == 2) {
        if (m_swapOffset == 0)
            return;
        m_swipeStartPos = m_swapOffset;
        m_swipeStopPos = 0;
    } else {
        return;
    }
    m_swipeStartTime = QVAnimationClock::shared().now();
    startSwipeTimer();
}

void QVImageView::startSwipeTimer() { startAnimationTimer(m_swipeTimer, [this] { swipeTimerMethod(); }); }

void QVImageView::stopSwipeTimer() { stopAnimationTimer(m_swipeTimer); }

void QVImageView::swipeTimerMethod()
{
    const double t = QVAnimationClock::shared().now() - m_swipeStartTime;
    if (t < kSwipeDuration) {
        // The same kind of curve as for panning: 0 at the start, (1 - 1/3) / (8/9) = 0.75 halfway
        // and exactly 1 at the end.
        const double e = (1 - std::pow(3.0, -2 * t / kSwipeDuration)) / (8.0 / 9.0);
        setSwapOffset(m_swipeStartPos + (m_swipeStopPos - m_swipeStartPos) * e);
        return;
    }
    stopSwipeTimer();
    movePageBySwipe();
}

void QVImageView::finishSwipeAnimation()
{
    if (!m_swipeTimer)
        return;
    stopSwipeTimer();
    movePageBySwipe();
}

void QVImageView::movePageBySwipe()
{
    if (QVThumbnailView* strip = thumbnailView()) {
        // An end point of 0 means that the photo sprang back, and the page stays.
        if (m_swipeStopPos < 0)
            strip->navigateToPreviousImage();
        else if (m_swipeStopPos > 0)
            strip->navigateToNextImage();
    }
    // After the page has turned, the new photo belongs at rest. The offset is cleared in all
    // visible panes.
    setSwapOffset(0);
}

void QVImageView::delayDoSwipeScroll(int value)
{
    QVThumbnailView* strip = thumbnailView();
    if (!strip)
        return;
    if (value == 1)
        strip->navigateToNextImage();
    else if (value == -1)
        strip->navigateToPreviousImage();
}

void QVImageView::alternateScrollWheel(const platform::WheelStep& step, QVImageView*)
{
    // The zoom ends with the fingers; momentum would carry it on past the wanted size.
    if (step.momentumPhase != platform::WheelStep::None)
        return;
    const double factor = step.isClassic() ? kClassicZoomFactor : kTrackpadZoomFactor;
    double target = 0;
    if (step.deltaY > 0) {
        // The destination grows by a factor with each step, while the animation aims at the next
        // fixed zoom scale above it. Small steps thus add up until they pass one scale and reach
        // for the next.
        m_zoomDestScale = std::min(maxScale(), factor * getZoomScale(true));
        target = std::min(maxScale(), zoomInScale(m_zoomDestScale));
        m_zoomDirection = 1;
    } else if (step.deltaY < 0) {
        m_zoomDestScale = std::max(minScale(), getZoomScale(false) / factor);
        target = std::max(minScale(), zoomOutScale(m_zoomDestScale));
        m_zoomDirection = -1;
    } else {
        return;
    }
    // The photo already has this scale, and the stored destination still counts for the next wheel
    // step.
    if (target == m_scale)
        return;
    // About the pointer, in the source pane's coordinates.
    const QPointF at = roundPoint(step.position);
    m_imageAnchor = pointToImage(at);
    m_drawAnchor = at;
    setIsFitIn(false);
    // Counted together with zoomStep(), so wheel and menu zooms that overlap wait for the last one
    // to finish.
    ++m_zoomAnimationRef;
    setInterpolationNone(true);
    m_isZooming = true;
    animateScale(target, [this] {
        // Only the last animation to finish tidies up. It clears the direction as well, so the
        // next zoom starts from the scale on screen.
        if (--m_zoomAnimationRef > 0)
            return;
        m_zoomAnimationRef = 0;
        m_zoomDirection = 0;
        validateMainToolbar();
        m_isZooming = false;
        setInterpolationNone(false);
    });
}

// ---- Gestures -------------------------------------------------------------------------------------------------

bool QVImageView::event(QEvent* event)
{
    if (event->type() != QEvent::NativeGesture)
        return QWidget::event(event);
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
        beginGesture();
        break;
    case Qt::EndNativeGesture:
        endGesture();
        break;
    case Qt::ZoomNativeGesture:
        magnify(gesture->value(), gesture->position());
        break;
    case Qt::RotateNativeGesture:
        // Qt counts clockwise; a positive rotation here is counter-clockwise.
        rotate(-gesture->value());
        break;
    default:
        return QWidget::event(event);
    }
    event->accept();
    return true;
}

void QVImageView::beginGesture()
{
    // 0 means undecided, 1 zooming and 2 rotating. The first movement settles it, and the other
    // kind is then ignored until the gesture ends, so a pinch does not turn the photo by accident.
    m_gestureStatus = 0;
    setInterpolationNone(true);
}

void QVImageView::magnify(double magnification, QPointF point)
{
    if (m_gestureStatus != 0 && m_gestureStatus != 1)
        return;
    m_gestureStatus = 1;
    // Each event brings a change relative to the present scale: 0.1 at a scale of 2 gives 2.2,
    // held to the limits.
    const double scale = std::max(minScale(), std::min(maxScale(), (1 + magnification) * m_scale));
    if (scale == m_scale)
        return;
    const QPointF at = roundPoint(point);
    m_imageAnchor = pointToImage(at);
    m_drawAnchor = at;
    m_zoomDestScale = scale;
    setIsFitIn(false);
    setScale(scale);
}

void QVImageView::rotate(double rotation)
{
    if (m_gestureStatus != 0 && m_gestureStatus != 2)
        return;
    m_gestureStatus = 2;
    if (rotation == 0)
        return;
    QVViewerMainWindow* window = mainWindow();
    if (!window)
        return;
    // Only the direction counts, not the angle. The turn goes through the main window's own
    // commands instead of changing this pane's angle directly.
    if (rotation > 0)
        window->rotateLeft();
    else
        window->rotateRight();
}

void QVImageView::endGesture()
{
    // A rotation switches fast drawing off when its turn ends; a gesture
    // that did nothing switches it off here.
    if (m_gestureStatus != 2)
        setInterpolationNone(false);
    m_gestureStatus = 0;
}

// ---- Drawing helpers ---------------------------------------------------------------------------------------------------

void QVImageView::drawImageClipped(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source)
{
    if (source.isEmpty())
        return;
    // The source may reach beyond the picture, as it does for a photo smaller than the common
    // frame. Only the part inside can be drawn.
    const QRectF inside = source.intersected(QRectF(QPointF(0, 0), QSizeF(image.size())));
    if (inside.isEmpty())
        return;
    const double kx = target.width() / source.width();
    const double ky = target.height() / source.height();
    // The target is cut in the same proportion, so the picture is not stretched. A source from
    // -100 to 500 on a target 600 wide, with a picture of 400, is drawn 400 wide starting at 100.
    const QRectF clippedTarget(target.x() + (inside.x() - source.x()) * kx, target.y() + (inside.y() - source.y()) * ky,
                               inside.width() * kx, inside.height() * ky);
    painter.drawImage(clippedTarget, image, inside);
}

// Gives the part of the picture that corresponds to the whole common frame, in the picture's own
// pixels. It can be larger than the picture, which drawImageClipped() allows for.
QRectF QVImageView::pictureSource(const QImage& picture, QSizeF own, QSizeF size, bool inCommonFrame)
{
    const QRectF whole(QPointF(0, 0), QSizeF(picture.size()));
    if (!inCommonFrame || own.isEmpty())
        return whole;
    // The picture may be a reduced decode, so sizes are converted first. For a photo 400 wide in a
    // frame of 600 with a picture of 200, kx is 0.5 and the source runs from -50 for 300 pixels,
    // with the picture in its middle.
    const double kx = picture.width() / own.width();
    const double ky = picture.height() / own.height();
    return QRectF((own.width() - size.width()) / 2 * kx, (own.height() - size.height()) / 2 * ky, size.width() * kx,
                  size.height() * ky);
}

QBrush QVImageView::patternBrush()
{
    const QImage tile = QVViewerImages::image(QStringLiteral("background_pattern"));
    // A plain grey takes the place of the pattern when its picture cannot be had.
    return tile.isNull() ? QBrush(QColor::fromRgbF(0.36, 0.36, 0.36)) : QBrush(tile);
}
