/*
 * Plays a list of photos as a slide show, from choosing an image for each slide to fading the
 * control bar. transitionSlideShow() shows a decoded image, or waits and falls back to the
 * thumbnail; when the stage reports a finished transition, a single-shot timer counts the interval
 * and moves to the next index. Decodes are queued ahead and come back through loadImageFinished(),
 * which shows the slide if it is still the current one. m_fileIndex and m_isPause steer all this:
 * an index of -1 means no slide, and a pause keeps the interval timer from starting. The owner
 * must set the photos and index before play().
 */
#include "viewer/QVSlideShowViewController.h"

#include "viewer/QVImageBufferManager.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVLoadImageManager.h"
#include "viewer/QVLoadImageOperation.h"
#include "viewer/QVPropertyAnimator.h"
#include "viewer/QVSlideshowContainerView.h"
#include "viewer/QVSlideshowControlBackgroundView.h"
#include "viewer/QVSlideshowView.h"
#include "viewer/QVTransitionStyle.h"
#include "viewer/QVThumbnailView.h"
#include "viewer/QVViewerEnvironment.h"
#include "viewer/QVViewerImages.h"

#include "controls/QVColorView.h"
#include "controls/QVThemes.h"
#include "core/QVAppDelegate.h"
#include "core/QVImages.h"
#include "core/QVUtilities.h"
#include "platform/DelayedCalls.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"

#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

const QString kIntervalKey = QStringLiteral("SlideshowInterval");
const QString kTransitionKey = QStringLiteral("SlideshowTransition");
const QString kOpacityKey = QStringLiteral("controlOpacity");

constexpr int kBarWidth = 300;
constexpr int kBarHeight = 40;

// The position in this table is the style number that is handed to the stage and stored in the
// defaults, so reordering the titles would change what a stored choice is called.
const char* const kTransitionTitles[kTransitionStyleCount] = {
    "SlideshowTransitionFade",        "SlideshowTransitionMoveIn",  "SlideshowTransitionPush",
    "SlideshowTransitionReveal",      "SlideshowTransitionCopyMachine", "SlideshowTransitionDisintegrate",
    "SlideshowTransitionDissolve",    "SlideshowTransitionFlash",   "SlideshowTransitionMod",
    "SlideshowTransitionPageCurl",    "SlideshowTransitionRipple",  "SlideshowTransitionSwipe",
};

QIcon barIcon(const QString& name) { return QIcon(QVViewerImages::pixmap(name, 2.0)); }

QToolButton* barButton(QWidget* parent, const QString& image, const char* toolTip)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // Without a focus policy a clicked button does not take the keyboard focus, and so does not
    // catch the space key itself.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(22, 22));
    button->setIcon(barIcon(image));
    button->setToolTip(platform::localized(toolTip));
    return button;
}

QVColorView* separator(QWidget* parent)
{
    auto* line = new QVColorView(parent);
    line->setColor(QVThemes::slideshowBarSeperatorColor(true));
    line->setFixedSize(1, 24);
    return line;
}

} // namespace

QVSlideShowViewController::QVSlideShowViewController(QObject* parent)
    : QObject(parent)
    , m_view(new QVSlideshowContainerView(this))
    , m_animator(std::make_unique<QVPropertyAnimator>())
{
    m_view->setWindowTitle(platform::localized("SlideshowWindowTitle"));
    m_view->resize(800, 600);
    m_slideshowView = new QVSlideshowView(m_view);
    m_slideshowView->setDelegate(this);
    m_view->setStageView(m_slideshowView);
    buildControlBar();
    m_view->setControlBar(m_controlView);
    m_view->resizeSubviewsWithOldSize(QSize());
    // Comes last because it ticks menu entries, sets the stage's style and updates buttons, which
    // must exist by then.
    awakeFromNib();
}

QVSlideShowViewController::~QVSlideShowViewController()
{
    // The timer callbacks capture this object, so they are stopped first. The animator goes before
    // the view because its setter writes to the opacity effect, which belongs to the control bar
    // inside the view.
    stopSlideshowTimer();
    stopSlideWait();
    stopShowHideControllTimer();
    m_animator.reset();
    delete m_view;
}

void QVSlideShowViewController::buildControlBar()
{
    m_controlView = new QVSlideshowControlBackgroundView(m_view);
    m_controlView->setDelegate(this);
    m_controlView->setFixedSize(kBarWidth, kBarHeight);
    m_controlOpacity = new QGraphicsOpacityEffect(m_controlView);
    m_controlOpacity->setOpacity(1.0);
    m_controlView->setGraphicsEffect(m_controlOpacity);

    m_prevButton = barButton(m_controlView, QStringLiteral("slideshow_prev_n"), "SlideshowPrevious");
    m_playOrPauseButton = barButton(m_controlView, QStringLiteral("slideshow_pause_n"), "SlideshowPlayPause");
    m_nextButton = barButton(m_controlView, QStringLiteral("slideshow_next_n"), "SlideshowNext");
    m_intervalButton = barButton(m_controlView, QStringLiteral("slideshow_interval_n"), "SlideshowIntervalMenu");
    m_transitionButton = barButton(m_controlView, QStringLiteral("slideshow_transition_n"), "SlideshowTransitionMenu");
    m_exitButton = barButton(m_controlView, QStringLiteral("slideshow_exit_n"), "SlideshowExit");
    auto* layout = new QHBoxLayout(m_controlView);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(6);
    layout->addWidget(m_prevButton);
    layout->addWidget(m_playOrPauseButton);
    layout->addWidget(m_nextButton);
    layout->addStretch(1);
    layout->addWidget(separator(m_controlView));
    layout->addStretch(1);
    layout->addWidget(m_intervalButton);
    layout->addWidget(m_transitionButton);
    layout->addStretch(1);
    layout->addWidget(separator(m_controlView));
    layout->addStretch(1);
    layout->addWidget(m_exitButton);
    connect(m_prevButton, &QAbstractButton::clicked, this, [this] { prevImage(); });
    connect(m_nextButton, &QAbstractButton::clicked, this, [this] { nextImage(); });
    connect(m_playOrPauseButton, &QAbstractButton::clicked, this, [this] { playOrPause(); });
    connect(m_intervalButton, &QAbstractButton::clicked, this, [this] { changeInterval(m_intervalButton); });
    connect(m_transitionButton, &QAbstractButton::clicked, this, [this] { changeTransition(m_transitionButton); });
    connect(m_exitButton, &QAbstractButton::clicked, this, [this] { exitSlideshow(); });

    m_intervalMenu = new QMenu(m_view);
    // Entry i stands for i + 1 seconds, so the menu offers 1 to 5. The first has its own text for
    // the singular.
    for (int i = 0; i < 5; ++i) {
        QAction* item = m_intervalMenu->addAction(platform::localizedFormat(
            i == 0 ? QStringLiteral("SlideshowIntervalOneSecond") : QStringLiteral("SlideshowIntervalSeconds"), i + 1));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, i] { intervalMenuClicked(i); });
    }
    m_transitionMenu = new QMenu(m_view);
    for (int i = 0; i < kTransitionStyleCount; ++i) {
        QAction* item = m_transitionMenu->addAction(platform::localized(kTransitionTitles[i]));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, i] { transitionMenuClicked(i); });
    }
}

void QVSlideShowViewController::awakeFromNib()
{
    double interval = platform::UserDefaults::contains(kIntervalKey)
                          ? platform::UserDefaults::doubleValue(kIntervalKey, kDefaultInterval)
                          : kDefaultInterval;
    // This test must precede the clamp: comparisons with NaN are false, so std::clamp would hand a
    // NaN straight through.
    if (!std::isfinite(interval))
        interval = kDefaultInterval;
    m_slideshowInterval = std::clamp(interval, kMinInterval, kMaxInterval);
    updateIntervalMenu();
    const qint64 stored = platform::UserDefaults::integerValue(kTransitionKey, 0);
    // Clamped while still 64 bits wide, so a huge stored number cannot wrap into a valid style
    // when it is narrowed. The style is set before the menu update, which reads it back from the
    // stage.
    m_slideshowView->setTransitionStyle(qint32(std::clamp<qint64>(stored, 0, kTransitionStyleCount - 1)));
    updateTransitonMenu();
    m_isLoopPlay = true;
    updateControlUI();
}

QVSlideshowContainerView* QVSlideShowViewController::view() const { return m_view; }

QWidget* QVSlideShowViewController::slideshowControllView() const { return m_controlView; }

void QVSlideShowViewController::setSlideshowInterval(double interval)
{
    // Takes the value without clamping, and leaves the menu tick and the stored default to the
    // caller. A timer that already runs keeps the interval it was started with.
    if (interval != m_slideshowInterval)
        m_slideshowInterval = interval;
}

double QVSlideShowViewController::controlBarOpacity() const { return m_controlOpacity->opacity(); }

bool QVSlideShowViewController::isPointerHidden() const
{
    // cursor() gives the parent's cursor when a widget has none of its own, so the attribute is
    // tested first to see whether one was set here.
    return m_view && m_view->testAttribute(Qt::WA_SetCursor) && m_view->cursor().shape() == Qt::BlankCursor;
}

qint64 QVSlideShowViewController::wrapIndex(qint64 index) const
{
    const qint64 n = m_fileItemArray.size();
    if (n == 0)
        return -1;
    // The C++ remainder takes the sign of the dividend, hence the added n. With 5 photos, -1 gives
    // -1 + 5 = 4, the last one, and 5 gives 0, the first.
    return ((index % n) + n) % n;
}

QVImageFileItem::Ptr QVSlideShowViewController::currentFileItem() const
{
    return m_fileIndex >= 0 && m_fileIndex < m_fileItemArray.size() ? m_fileItemArray.at(m_fileIndex) : nullptr;
}

QVImageViewController* QVSlideShowViewController::largeView() const
{
    // A source that has been set decides alone, even when it returns null; the application
    // delegate is asked only without one.
    if (m_largeViewSource)
        return m_largeViewSource();
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    return delegate && delegate->isLargeViewMode() ? delegate->imageViewController().get() : nullptr;
}

quint64 QVSlideShowViewController::badgeStyle() const
{
    if (const QVImageViewController* shown = largeView())
        return shown->style();
    return quint64(platform::UserDefaults::integerValue(QStringLiteral("ImageViewStyle"), 96));
}

void QVSlideShowViewController::setSlideShowMode(bool on) const
{
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        delegate->setIsSlideShowMode(on);
}

// ---- Playing ----------------------------------------------------------------------------------------

void QVSlideShowViewController::play()
{
    // Plays from the m_fileIndex that is already set. Forward direction makes the preload look
    // ahead, and clearing the pause lets animationDidStop() start the interval timer.
    m_isPlayPrev = false;
    m_isPause = false;
    updateControlUI();
    m_slideshowView->setTransitionDuration(kPlayTransitionDuration);
    startShowHideControllTimer();
    doPlay();
}

void QVSlideShowViewController::doPlay()
{
    // The decode is queued before the slide is chosen, so if transitionSlideShow() finds no image
    // yet and waits, a result is already on its way to loadImageFinished().
    tryPreloadImagesIncludeCurrent(true);
    transitionSlideShow();
}

void QVSlideShowViewController::stop()
{
    // The index and the pause flag change before the transition is cleared, so an
    // animationDidStop() that arrives from here on starts no timer. Code that needs the current
    // photo must read it before calling stop().
    m_fileIndex = -1;
    m_isPause = true;
    stopSlideshowTimer();
    stopSlideWait();
    stopShowHideControllTimer();
    m_slideshowView->clearTransition();
    if (m_view)
        m_view->unsetCursor();
    updateControlUI();
}

void QVSlideShowViewController::playOrPause()
{
    const bool wasPaused = m_isPause;
    m_isPause = !m_isPause;
    if (wasPaused) {
        if (m_fileIndex >= 0) {
            // Resuming goes straight to the next slide, as the paused one has been on view: index
            // 3 of 10 goes on with 4, and 9 with 0.
            m_fileIndex = wrapIndex(m_fileIndex + 1);
            play();
        }
    } else {
        // A transition under way is left to finish; animationDidStop() then sees the pause and
        // starts no timer. A decode that arrives later for the current slide is still shown.
        stopSlideshowTimer();
        stopSlideWait();
    }
    updateControlUI();
}

void QVSlideShowViewController::prevImage()
{
    // Stepping works only while paused. The direction flag makes the preload run backwards from
    // the new index, and the step has its own transition duration, which play() replaces on
    // resuming.
    if (!m_isPause || m_fileItemArray.isEmpty())
        return;
    m_isPlayPrev = true;
    m_slideshowView->setTransitionDuration(kStepTransitionDuration);
    m_fileIndex = wrapIndex(m_fileIndex - 1);
    doPlay();
    updateControlUI();
}

void QVSlideShowViewController::nextImage()
{
    if (!m_isPause || m_fileItemArray.isEmpty())
        return;
    m_isPlayPrev = false;
    m_slideshowView->setTransitionDuration(kStepTransitionDuration);
    m_fileIndex = wrapIndex(m_fileIndex + 1);
    doPlay();
    updateControlUI();
}

void QVSlideShowViewController::exitSlideshow()
{
    setSlideShowMode(false);
    // The slide is read here because doExit() resets the index through stop(). The large view is
    // moved to it first, and it is left alone when there is no slide.
    const QVImageFileItem::Ptr slide = currentFileItem();
    if (QVImageViewController* shown = largeView(); shown && slide)
        returnToLargeView(*shown, slide);
    platform::DelayedCalls::perform(this, QStringLiteral("doExit"), 0, [this] { doExit(); });
}

void QVSlideShowViewController::returnToLargeView(QVImageViewController& shown, const QVImageFileItem::Ptr& slide) const
{
    QVThumbnailView* strip = shown.thumbnailView();
    QVImageContainerView* container = shown.imageContainerView();
    if (!strip || !container || strip->focusImageFileItem() == slide)
        return;
    // The selected flag moves with the focus: the container is asked for its focus photo before
    // the change to clear the flag, and again after the strip and container have been updated to
    // set it on the new one.
    if (const QVImageFileItem::Ptr focus = container->focusImageFileItem())
        focus->setIsSelected(false);
    strip->setFocusImageFileItem(slide);
    // Must run before focusIndex() is used for scrolling below, since the focus photo has just
    // been replaced.
    strip->refreshFocusIndex();
    container->clearAllImageViewFixedFileItem(false);
    container->invalidateFocusIndex();
    strip->scrollIndexToCenter(strip->focusIndex(), false);
    if (const QVImageFileItem::Ptr focus = container->focusImageFileItem())
        focus->setIsSelected(true);
    strip->imageFileItemChanged();
}

void QVSlideShowViewController::doExit()
{
    // Taken before stop() sets the index to -1. The shared pointer also keeps the photo alive
    // after the list is cleared, so the exit handler can still use it; it is null if no slide was
    // current.
    const QVImageFileItem::Ptr lastShown = currentFileItem();
    stop();
    if (m_view) {
        m_view->showNormal();
        m_view->hide();
    }
    m_fileItemArray.clear();
    if (m_exitHandler)
        m_exitHandler(lastShown);
}

// ---- Timing and slides ---------------------------------------------------------------------------------

void QVSlideShowViewController::startSlideshowTimer()
{
    // At most one interval timer is pending, and an interval of zero or less never advances the
    // show.
    if (m_slideshowTimer || m_slideshowInterval <= 0)
        return;
    m_slideshowTimer = QVAnimationClock::shared().singleShot(m_slideshowInterval, [this] {
        // The id is cleared first because this timer has already fired; otherwise a later start
        // would take it for a pending one.
        m_slideshowTimer = 0;
        slideshowTimer();
    });
}

void QVSlideShowViewController::stopSlideshowTimer()
{
    if (m_slideshowTimer)
        QVAnimationClock::shared().stopTimer(m_slideshowTimer);
    m_slideshowTimer = 0;
}

void QVSlideShowViewController::slideshowTimer()
{
    // Queues no decode itself: doTransitionToImage() asked for the following slides when the one
    // before was shown.
    m_fileIndex = wrapIndex(m_fileIndex + 1);
    transitionSlideShow();
    stopSlideshowTimer();
}

void QVSlideShowViewController::transitionSlideShow()
{
    const QVImageFileItem::Ptr photo = currentFileItem();
    if (!photo)
        return;
    const double scale = QVUtilities::fitInScaleForImageSize(photo->imageSize(), false);
    bool matched = false;
    bool failed = false;
    // An image is accepted whether or not it matched the scale, so a slide can appear at once from
    // what is already decoded. The preload does look at the match and requests the right size.
    const QVImageFileItem::Images images = photo->appropriateImageForScale(scale, &matched, &failed);
    const double angle = -photo->rotateAngle();
    if (images && !images->firstImage().isNull()) {
        doTransitionToImage(images->firstImage(), angle, photo->isVector(), photo->flagged(), qint64(photo->star()));
        return;
    }
    // A photo that failed to decode, or that has no file to decode, shows
    // its thumbnail with the note; the show goes on from it. One still
    // decoding gets the interval's time.
    if (failed || photo->filePath(QVViewerEnvironment::current().mainFileDb).isEmpty())
        transitionToThumbnail(photo, true);
    else
        waitForSlide(photo);
}

void QVSlideShowViewController::doTransitionToImage(const QImage& image, double angle, bool isVector, bool flagged,
                                                    qint64 star, const QString& undecodedName)
{
    // Ends the wait for this slide, or its callback could later replace the image with the
    // thumbnail.
    stopSlideWait();
    m_slideshowView->transitionToImage(image, angle, isVector, flagged, star, badgeStyle(), undecodedName);
    // With the slide on its way to the stage, the next ones are queued, starting one past the
    // current index in the playing direction.
    if (m_fileIndex >= 0)
        tryPreloadImagesIncludeCurrent(false);
}

void QVSlideShowViewController::transitionToThumbnail(const QVImageFileItem::Ptr& photo, bool undecoded)
{
    const QImage thumbnail = photo->thumbnailImage_NoBuffer_NoPreload(QVViewerEnvironment::current().mainThumbDb);
    doTransitionToImage(thumbnail, -photo->rotateAngle(), photo->isVector(), photo->flagged(), qint64(photo->star()),
                        undecoded ? photo->fileName() : QString());
}

void QVSlideShowViewController::waitForSlide(const QVImageFileItem::Ptr& photo)
{
    stopSlideWait();
    if (m_slideshowInterval <= 0)
        return;
    // The weak pointer keeps the wait from holding the photo alive. When the time is up the photo
    // must still be the current slide and the show not paused; then the thumbnail's finished
    // transition starts the next interval, so a slow decode does not halt the show. While paused,
    // the slide waits for loadImageFinished() instead.
    m_slideWaitTimer = QVAnimationClock::shared().singleShot(m_slideshowInterval, [this, weak = std::weak_ptr(photo)] {
        m_slideWaitTimer = 0;
        const QVImageFileItem::Ptr waited = weak.lock();
        if (waited && currentFileItem() == waited && !m_isPause)
            transitionToThumbnail(waited, false);
    });
}

void QVSlideShowViewController::stopSlideWait()
{
    if (m_slideWaitTimer)
        QVAnimationClock::shared().stopTimer(m_slideWaitTimer);
    m_slideWaitTimer = 0;
}

QList<qint64> QVSlideShowViewController::preloadIndexes(bool includeCurrent) const
{
    QList<qint64> indexes;
    if (m_fileItemArray.isEmpty())
        return indexes;
    const qint64 d = m_isPlayPrev ? -1 : 1;
    // Runs from the farthest slide to the nearest. If the count were 3, index 4 of 10 playing
    // forward would give 6, 5, 4 with the current slide and 7, 6, 5 without it. A list shorter
    // than the count yields an index more than once: 2 photos from index 0 give 0, 1, 0.
    const qint64 base = includeCurrent ? m_fileIndex : m_fileIndex + d;
    for (qint64 k = kPreloadCount - 1; k >= 0; --k)
        indexes.append(wrapIndex(base + k * d));
    return indexes;
}

void QVSlideShowViewController::tryPreloadImagesIncludeCurrent(bool includeCurrent)
{
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    QVLoadImageManager* manager = environment.loadImageManager.get();
    if (!manager)
        return;
    for (const qint64 index : preloadIndexes(includeCurrent)) {
        const QVImageFileItem::Ptr photo = m_fileItemArray.at(index);
        const double scale = QVUtilities::fitInScaleForImageSize(photo->imageSize(), false);
        bool matched = false;
        photo->appropriateImageForScale(scale, &matched);
        if (matched)
            continue;
        bool loading = false;
        // A decode already queued for this photo and scale is joined, not repeated: this
        // controller is added as a delegate once, and the current slide's operation moves to the
        // head unless it is already loading.
        if (const auto existing = manager->loadImageOperationOfContextObj(photo, scale, &loading)) {
            if (!existing->hasDelegate(this))
                existing->addDelegate(this);
            if (!loading && index == m_fileIndex)
                manager->moveLoadImageOperaToHead(existing);
            continue;
        }
        const QString path = photo->filePath(environment.mainFileDb);
        if (path.isEmpty())
            continue;
        // A slide is decoded as a bitmap at its fit-in scale, also a vector photo.
        manager->addLoadImageOperation(QVLoadImageOperation::fitInOperation(photo, path, scale, photo->isVector(),
                                                                            index, this, environment.colorSpace),
                                       false);
    }
}

void QVSlideShowViewController::loadImageFinished(QVLoadImageOperation& operation, const QVLoadImageResult& images,
                                                  double scale, const QVImageFileItem::Ptr& contextObj, qint64 index)
{
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    // Two kinds of empty result are told apart: one without a value is dropped here, while one
    // that holds null images is a failed decode and leads to the thumbnail with the note below.
    if (!m_view || !m_view->isVisible() || !environment.isSlideShowMode || !images || !contextObj
        || m_fileItemArray.isEmpty())
        return;
    const QVImageFileItem::Images& decoded = *images;
    if (decoded && !decoded->isFitIn())
        return;
    contextObj->addImage(decoded, scale);
    if (const auto& buffer = environment.fitInImageBufferManager) {
        Items keep;
        // Names the slides from three behind to two ahead of the current one. At index 5 of 10
        // these are 2 to 7; at index 0 they wrap to 7, 8, 9, 0, 1, 2.
        for (qint64 k = -3; k <= 2; ++k)
            keep.append(m_fileItemArray.at(wrapIndex(m_fileIndex + k)));
        buffer->pushImageFileItem(contextObj, index, keep);
    }
    // Results for preloaded neighbours end here, stored but not shown. Position and photo must
    // both match, because the list or the index may have changed since the request.
    if (index != m_fileIndex || currentFileItem() != contextObj)
        return;
    if (!decoded) {
        transitionToThumbnail(contextObj, true);
        return;
    }
    doTransitionToImage(decoded->firstImage(), -contextObj->rotateAngle(), operation.isVector(), contextObj->flagged(),
                        qint64(contextObj->star()));
}

void QVSlideShowViewController::animationDidStop(bool finished)
{
    // The interval counts from the end of the transition, so slides follow each other at the
    // interval plus the transition's duration. An interrupted transition starts nothing.
    if (m_fileIndex >= 0 && finished && !m_isPause)
        startSlideshowTimer();
}

// ---- Control bar ---------------------------------------------------------------------------------------------

void QVSlideShowViewController::setControlBarOpacity(double opacity) { m_controlOpacity->setOpacity(opacity); }

void QVSlideShowViewController::showController(bool show)
{
    const double opacity = controlBarOpacity();
    // The flag is 1 while fading in, 2 while fading out and 0 at rest. Repeated calls in the same
    // direction return here, so a stream of mouse moves does not restart the fade.
    if (show && (m_controllAnimationFlag == 1 || opacity >= 1.0))
        return;
    if (!show && (m_controllAnimationFlag == 2 || opacity <= 0.0))
        return;
    if (m_view) {
        if (show)
            m_view->unsetCursor();
        else
            m_view->setCursor(Qt::BlankCursor);
    }
    m_controllAnimationFlag = show ? 1 : 2;
    // Starts from the present opacity, so a reversed fade does not jump: a bar at 0.4 on its way
    // out returns from 0.4 to 1.
    m_animator->animate(
        kOpacityKey, opacity, show ? 1.0 : 0.0, kControlFadeDuration,
        [this](double value) { setControlBarOpacity(value); },
        [this, flag = m_controllAnimationFlag] {
            // A superseded animation still runs its completion. After a reversal the flag no
            // longer equals the captured one, so the old fade leaves the new one's mark in place.
            if (m_controllAnimationFlag == flag)
                m_controllAnimationFlag = 0;
        });
}

void QVSlideShowViewController::startShowHideControllTimer()
{
    // A running timer is not restarted, so callers that want a full new interval stop it first. It
    // repeats, and once the bar is hidden further ticks return early in showController().
    if (m_showHideControllTimer)
        return;
    m_showHideControllTimer =
        QVAnimationClock::shared().startTimer(kControlHideInterval, true, [this] { advanceShowHideControll(); });
}

void QVSlideShowViewController::stopShowHideControllTimer()
{
    if (m_showHideControllTimer)
        QVAnimationClock::shared().stopTimer(m_showHideControllTimer);
    m_showHideControllTimer = 0;
}

void QVSlideShowViewController::advanceShowHideControll() { showController(false); }

void QVSlideShowViewController::mouseMoved(QPointF globalPosition)
{
    showController(true);
    stopShowHideControllTimer();
    // Compared in global coordinates, like the pointer position. Over the bar the timer stays
    // stopped, so the controls do not fade while they are being used; elsewhere each move begins a
    // new interval.
    const QRect bar(m_controlView->mapToGlobal(QPoint(0, 0)), m_controlView->size());
    if (!bar.contains(globalPosition.toPoint()))
        startShowHideControllTimer();
}

void QVSlideShowViewController::updateControlUI()
{
    m_playOrPauseButton->setIcon(
        barIcon(m_isPause ? QStringLiteral("slideshow_play_n") : QStringLiteral("slideshow_pause_n")));
    m_playOrPauseButton->setProperty("imageName", m_isPause ? "slideshow_play_n" : "slideshow_pause_n");
    // The same condition that prevImage() and nextImage() test, so both buttons are enabled just
    // when a press would have an effect.
    const bool stepping = m_isPause && !m_fileItemArray.isEmpty();
    m_prevButton->setEnabled(stepping);
    m_nextButton->setEnabled(stepping);
}

// ---- Menus ------------------------------------------------------------------------------------------------------

void QVSlideShowViewController::changeInterval(QWidget* sender)
{
    if (sender)
        m_intervalMenu->popup(sender->mapToGlobal(QPoint(0, 0)));
}

void QVSlideShowViewController::changeTransition(QWidget* sender)
{
    if (sender)
        m_transitionMenu->popup(sender->mapToGlobal(QPoint(0, 0)));
}

void QVSlideShowViewController::intervalMenuClicked(int index)
{
    const double interval = index + 1;
    if (index >= 0 && index < 5 && interval != m_slideshowInterval) {
        setSlideshowInterval(interval);
        platform::UserDefaults::setObject(kIntervalKey, interval);
        platform::UserDefaults::synchronize();
    }
    // Runs even when nothing changed: Qt toggles a checkable entry on a click, so choosing the
    // current interval again would leave it unticked. The hide timer then starts afresh.
    updateIntervalMenu();
    stopShowHideControllTimer();
    startShowHideControllTimer();
}

void QVSlideShowViewController::transitionMenuClicked(int index)
{
    if (index >= 0 && index < kTransitionStyleCount && index != m_slideshowView->transitionStyle()) {
        m_slideshowView->setTransitionStyle(index);
        platform::UserDefaults::setObject(kTransitionKey, qint64(index));
        platform::UserDefaults::synchronize();
    }
    updateTransitonMenu();
    stopShowHideControllTimer();
    startShowHideControllTimer();
}

void QVSlideShowViewController::updateIntervalMenu()
{
    // Truncation picks the entry: 3.0 ticks position 2, the third, and 2.5 ticks position 1. An
    // interval below 1 or of 6 and more matches no entry, and nothing is ticked.
    const qint64 marked = qint64(m_slideshowInterval) - 1;
    const QList<QAction*> items = m_intervalMenu->actions();
    for (qsizetype i = 0; i < items.size(); ++i)
        items.at(i)->setChecked(i == marked);
}

void QVSlideShowViewController::updateTransitonMenu()
{
    const QList<QAction*> items = m_transitionMenu->actions();
    for (qsizetype i = 0; i < items.size(); ++i)
        items.at(i)->setChecked(i == m_slideshowView->transitionStyle());
}

// ---- Keys ---------------------------------------------------------------------------------------------------------

bool QVSlideShowViewController::doKeyDown(int key, Qt::KeyboardModifiers)
{
    // The arrow keys count as handled even while the show plays and the step itself is refused.
    // Modifiers are ignored, and other keys are left to the caller.
    switch (key) {
    case Qt::Key_Space:
        playOrPause();
        return true;
    case Qt::Key_Right:
        nextImage();
        return true;
    case Qt::Key_Left:
        prevImage();
        return true;
    default:
        return false;
    }
}
