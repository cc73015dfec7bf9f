#pragma once

#include "viewer/QVLoadImageDelegate.h"
#include "viewer/QVSlideshowViewDelegate.h"

#include "controls/QVAnimationClock.h"
#include "model/QVImageFileItem.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QMenu;
class QVImageViewController;
class QVPropertyAnimator;
class QVSlideshowContainerView;
class QVSlideshowControlBackgroundView;
class QVSlideshowView;

// The slideshow: the large view's photos full screen, one slide at a time,
// with a transition between slides. It keeps the slides and the current
// index, plays and pauses, steps back and forth, times each slide from the
// end of its transition, asks the loading manager for the coming slides
// (four at the head of the waiting list, the nearest first), hands each
// decoded slide to the stage and fades a small control bar in and out. The
// application delegate makes it on first use and keeps it; its view is a
// window of its own that the main window shows full screen.
//
// Leaving gives the large view the slide last shown (when the large view
// is what the show started from) and then tells the exit handler, which
// gives the keyboard back to the main window. Main thread only.
class QVSlideShowViewController : public QObject, public QVLoadImageDelegate, public QVSlideshowViewDelegate {
    Q_OBJECT
public:
    using Items = QList<QVImageFileItem::Ptr>;

    static constexpr double kDefaultInterval = 2.0;
    static constexpr double kMinInterval = 1.0;
    static constexpr double kMaxInterval = 5.0;
    // Transition durations while playing and for a step by hand.
    static constexpr double kPlayTransitionDuration = 1.0;
    static constexpr double kStepTransitionDuration = 0.5;
    static constexpr double kControlFadeDuration = 0.5;
    static constexpr double kControlHideInterval = 3.0;
    // Slides asked for at a time, and slides the fit-in buffer spares
    // around the current one (from 3 before to 2 after).
    static constexpr qint64 kPreloadCount = 4;

    explicit QVSlideShowViewController(QObject* parent = nullptr);
    ~QVSlideShowViewController() override;

    // ---- Views ---------------------------------------------------------------------
    QVSlideshowContainerView* view() const;
    QVSlideshowView* slideshowView() const { return m_slideshowView; }
    QWidget* slideshowControllView() const;
    QAbstractButton* slideshowPrevBtn() const { return m_prevButton; }
    QAbstractButton* slideshowNextBtn() const { return m_nextButton; }
    QAbstractButton* slideshowPlayOrPauseBtn() const { return m_playOrPauseButton; }
    QAbstractButton* slideshowIntervalBtn() const { return m_intervalButton; }
    QAbstractButton* slideshowTransitionBtn() const { return m_transitionButton; }
    QAbstractButton* slideshowExitBtn() const { return m_exitButton; }
    QMenu* intervalMenu() const { return m_intervalMenu; }
    QMenu* transitionMenu() const { return m_transitionMenu; }

    // Reads the interval and the transition from the settings (held within
    // their ranges) and loops from now on. The constructor calls it.
    void awakeFromNib();

    // ---- State -----------------------------------------------------------------------
    const Items& fileItemArray() const { return m_fileItemArray; }
    void setFileItemArray(const Items& list) { m_fileItemArray = list; }
    // -1 while stopped.
    qint64 fileIndex() const { return m_fileIndex; }
    void setFileIndex(qint64 index) { m_fileIndex = index; }
    double slideshowInterval() const { return m_slideshowInterval; }
    // Stores only.
    void setSlideshowInterval(double interval);
    bool isPause() const { return m_isPause; }
    bool isPlayPrev() const { return m_isPlayPrev; }
    bool isLoopPlay() const { return m_isLoopPlay; }
    void setIsLoopPlay(bool loop) { m_isLoopPlay = loop; }
    // 0 none, 1 the control bar fades in, 2 it fades out.
    qint32 controllAnimationFlag() const { return m_controllAnimationFlag; }
    double controlBarOpacity() const;
    bool isPointerHidden() const;
    bool hasSlideshowTimer() const { return m_slideshowTimer != 0; }
    bool hasShowHideControllTimer() const { return m_showHideControllTimer != 0; }

    // ---- Playing ------------------------------------------------------------------------
    // Plays from fileIndex (after the view went full screen).
    void play();
    // Back to stopped: no index, paused, no timers, an empty stage, the
    // pointer shown.
    void stop();
    void doPlay();
    // The bar's buttons; previous and next act only while paused.
    void playOrPause();
    void prevImage();
    void nextImage();
    // Leaves the show: the large view takes the last slide, and at the next
    // turn the view leaves full screen and the exit handler runs.
    void exitSlideshow();
    void doExit();
    // Escape.
    void cancelOperation() { exitSlideshow(); }

    // ---- Timing and slides ------------------------------------------------------------
    void startSlideshowTimer();
    void stopSlideshowTimer();
    void slideshowTimer();
    // Shows the slide at fileIndex when its picture (or its failure) is at
    // hand; otherwise its decode brings it.
    void transitionSlideShow();
    // A null image: a black slide with its badges.
    void doTransitionToImage(const QImage& image, double angle, bool isVector, bool flagged, qint64 star,
                             const QString& undecodedName = {});
    // The photo's thumbnail as its slide; `undecoded`, for a photo that
    // cannot be shown: with the note (over the placeholder when it has no
    // thumbnail).
    void transitionToThumbnail(const QVImageFileItem::Ptr& photo, bool undecoded);
    // A slide whose decode has not come within the interval shows its
    // thumbnail meanwhile, so that the show goes on at its pace.
    void waitForSlide(const QVImageFileItem::Ptr& photo);
    void stopSlideWait();
    // The slides asked for, in the order asked: the current one and the
    // three after it when included, else the four after it (backwards
    // after a step back).
    QList<qint64> preloadIndexes(bool includeCurrent) const;
    void tryPreloadImagesIncludeCurrent(bool includeCurrent);
    void loadImageFinished(QVLoadImageOperation& operation, const QVLoadImageResult& images, double scale,
                           const QVImageFileItem::Ptr& contextObj, qint64 index) override;
    // The stage's end of a transition: a finished one starts the slide's
    // timer while playing.
    void animationDidStop(bool finished) override;

    // ---- Control bar and menus ------------------------------------------------------------
    void startShowHideControllTimer();
    void stopShowHideControllTimer();
    void advanceShowHideControll();
    void showController(bool show);
    void mouseMoved(QPointF globalPosition) override;
    void updateControlUI();
    // Pop the menus up at the sender's upper-left corner.
    void changeInterval(QWidget* sender);
    void changeTransition(QWidget* sender);
    // Item i: i + 1 seconds; transition style i.
    void intervalMenuClicked(int index);
    void transitionMenuClicked(int index);
    void updateIntervalMenu();
    void updateTransitonMenu();

    // Space plays or pauses, the arrows step; answers whether it took the key.
    bool doKeyDown(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // ---- Hooks -----------------------------------------------------------------------------
    // Run at the end of every exit with the slide last shown (null without
    // one): the main window takes the keyboard back.
    using ExitHandler = std::function<void(const QVImageFileItem::Ptr& lastShown)>;
    void setExitHandler(ExitHandler handler) { m_exitHandler = std::move(handler); }
    // The large view the show returns to, or null when it is not shown (the
    // application delegate's by default; an empty source restores it).
    using LargeViewSource = std::function<QVImageViewController*()>;
    void setLargeViewSource(LargeViewSource source) { m_largeViewSource = std::move(source); }

private:
    void buildControlBar();
    qint64 wrapIndex(qint64 index) const;
    QVImageViewController* largeView() const;
    // The large view's badge bits, else the stored ones.
    quint64 badgeStyle() const;
    void setSlideShowMode(bool on) const;
    // The large view's strip and panes move to `slide`.
    void returnToLargeView(QVImageViewController& largeView, const QVImageFileItem::Ptr& slide) const;
    QVImageFileItem::Ptr currentFileItem() const;
    void setControlBarOpacity(double opacity);

    QPointer<QVSlideshowContainerView> m_view;
    QVSlideshowView* m_slideshowView = nullptr;
    QVSlideshowControlBackgroundView* m_controlView = nullptr;
    QGraphicsOpacityEffect* m_controlOpacity = nullptr;
    QAbstractButton* m_prevButton = nullptr;
    QAbstractButton* m_nextButton = nullptr;
    QAbstractButton* m_playOrPauseButton = nullptr;
    QAbstractButton* m_intervalButton = nullptr;
    QAbstractButton* m_transitionButton = nullptr;
    QAbstractButton* m_exitButton = nullptr;
    QMenu* m_intervalMenu = nullptr;
    QMenu* m_transitionMenu = nullptr;
    std::unique_ptr<QVPropertyAnimator> m_animator;

    Items m_fileItemArray;
    qint64 m_fileIndex = -1;
    double m_slideshowInterval = kDefaultInterval;
    bool m_isPause = true;
    bool m_isPlayPrev = false;
    bool m_isLoopPlay = false;
    QVAnimationClock::TimerId m_slideshowTimer = 0;
    QVAnimationClock::TimerId m_slideWaitTimer = 0;
    QVAnimationClock::TimerId m_showHideControllTimer = 0;
    qint32 m_controllAnimationFlag = 0;
    ExitHandler m_exitHandler;
    LargeViewSource m_largeViewSource;
};
