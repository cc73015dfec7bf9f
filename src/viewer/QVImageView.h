#pragma once

#include "viewer/QVPropertyAnimator.h"

#include "browser/QVContextMenu.h"
#include "platform/WheelInput.h"

#include "controls/QVAnimationClock.h"
#include "model/QVImageFileItem.h"

#include <QBrush>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDrag;
class QLabel;
class QMenu;
class QMimeData;
class QToolButton;
class QPainter;
class QVImageContainerView;
class QVImageViewController;
class QVProgressIndicatorView;
class QVThumbnailView;
struct QVViewerEnvironment;
class QVViewerMainWindow;

// What the current left-button press on a pane does.
enum QVImageDragStatus : qint64 {
    QVImageDragNone = 0, // no press, or a double click
    QVImageDragZoom = 1, // Alt held: the horizontal movement zooms
    QVImageDragPan = 2,  // the photo is larger than the pane: it follows
    QVImageDragFile = 3, // any other press: dragging takes the file out
};

// One image pane of the large view. The grid container holds four of them
// and shows the first one, two or four. A pane shows the photo the photo
// strip gives its position (or a photo dropped on it), laid out through a
// transform from image to pane coordinates:
//   p -> drawAnchor + scale x R(angle) x (p - imageAnchor),
// R turning clockwise on screen for a positive angle (the pane's angle is
// the negative of the photo's catalogued rotation, which turns the other
// way). In fit-in mode the anchors and the scale follow the pane's size; in
// free mode they are as set, and what is shown is held inside the pan
// limits. Zoom, fit-in and actual size animate in 0.5 s, rotation the short
// way in 0.35 s, all on the ease-out curve and without interpolation while
// they run.
//
// It draws the best picture at hand (a decoded image of the photo at the
// scale the zoom needs, else a coarser one, else the stored thumbnail) and
// asks the loading manager for a sharper one when it must: the screen-size
// image, or full size once the zoom needs more. Decoded images are
// delivered to the photo strip, which stores them on the photo and asks the
// pane to redraw.
//
// Input: a press makes the pane the focus pane; Alt-drag zooms, Alt-click
// zooms a step (with Shift out), a double click toggles fit and 100 %, a
// drag pans a photo larger than the pane and drags the file of one that
// fits; the right button (or Meta-click) opens the context menu of main-menu
// items. The wheel pans a larger photo and otherwise moves a page (a
// trackpad slides the photos with the fingers and decides on release);
// with Alt it zooms a step about the pointer; a pinch zooms, a rotation
// turns the photo. In compare mode presses that zoom or pan, and the wheel,
// are replayed on every visible pane. Drops of files and folders open
// them; a strip photo dropped on a pane other than the first stays there.
// Main thread only.
class QVImageView : public QWidget {
    Q_OBJECT
public:
    // The scale of a request for a vector photo, drawn at any zoom.
    static constexpr double vectorImageScale = -1.0;
    // The zoom steps; 4.0 is the largest scale.
    static constexpr std::array<double, 18> kZoomScales{0.01, 0.015, 0.02, 0.03, 0.04, 0.05, 0.0625, 0.0833, 0.125,
                                                        0.1667, 0.25, 0.3333, 0.5, 0.6667, 1, 2, 3, 4};
    static constexpr double kZoomDuration = 0.5;
    static constexpr double kRotationDuration = 0.35;
    // A bitmap of at least this many laid-out pixels, or of at least
    // kSpinnerFrames decoded frames, shows the spinner while it is decoded.
    static constexpr double kSpinnerPixels = 16000000;
    static constexpr quint64 kSpinnerFrames = 31;

    explicit QVImageView(QWidget* parent = nullptr);
    ~QVImageView() override;

    QVImageContainerView* containerView() const;
    QVImageViewController* controller() const;
    QVThumbnailView* thumbnailView() const;

    // ---- The photo ---------------------------------------------------------
    // The container's index of this pane (-1 outside a container).
    qint64 viewIndex() const;
    // The strip's photo for this pane's position.
    QVImageFileItem::Ptr imageFileItemExcludeFixedImageFileItem() const;
    // The dropped photo when there is one, else the strip's.
    QVImageFileItem::Ptr imageFileItem() const;
    // The photos a page forward or back would show here (null at the ends),
    // and the one a swipe uncovers: next for a positive swap offset,
    // previous for a negative one.
    QVImageFileItem::Ptr nextImageFileItem() const;
    QVImageFileItem::Ptr prevImageFileItem() const;
    QVImageFileItem::Ptr swapImageFileItem() const;
    // The position of the shown photo in the strip's list; -1 when absent.
    qint64 imageIndex() const;

    QVImageFileItem::Ptr fixedImageFileItem() const { return m_fixedImageFileItem; }
    // A dropped photo brings the pin button with it; when the photo goes,
    // so do the button and the pin.
    void setFixedImageFileItem(const QVImageFileItem::Ptr& item);
    // A pinned pane keeps its dropped photo when the strip moves on.
    bool pinned() const { return m_pinned; }
    void setPinned(bool pinned);

    // ---- Sizes ---------------------------------------------------------------
    // The photo's catalogued pixel size, and turned by its rotation.
    QSizeF selfImageSize() const;
    QSizeF selfRotatedImageSize() const;
    // The size the pane lays out: in compare mode the container's common
    // display size turned back by this photo's rotation, else its own.
    QSizeF imageSize() const;
    // The same three for the photo a swipe uncovers.
    QSizeF selfSwapImageSize() const;
    QSizeF selfSwapRotatedImageSize() const;
    QSizeF swapImageSize() const;

    // ---- Transform -------------------------------------------------------------
    // Image to pane coordinates, with the pan limits (free mode) and the
    // swap offset. In fit-in mode it writes the fit-in anchors and scale
    // into the fields first, without a redraw.
    QTransform drawTransform();
    QPointF pointFromImage(QPointF point);
    QPointF pointToImage(QPointF point);
    // The pane's corners (top left, bottom left, bottom right, top right)
    // in image coordinates.
    std::array<QPointF, 4> visibleRectInImage();
    // The bounding rectangle in the pane of an image of `size` laid out by
    // drawTransform(); `path`, when given, gets its outline.
    QRectF imageDrawRect(QSizeF size, QPainterPath* path = nullptr);
    static QPointF roundPoint(QPointF point);

    // ---- Anchors ----------------------------------------------------------------
    QPointF imageAnchor() const { return m_imageAnchor; }
    void setImageAnchor(QPointF point);
    QPointF drawAnchor() const { return m_drawAnchor; }
    // Stored rounded down; redrawn by shifting the last frame while
    // shouldUseScrollRect is set.
    void setDrawAnchor(QPointF point);
    // The pane centre becomes the draw anchor, the point shown there the
    // image anchor: nothing moves.
    void centerAnchor();
    // Keeps the same part of the photo centred after its laid-out size
    // changed from `oldSize`.
    void tryCenterWithOldImageSize(QSizeF oldSize);
    // Pans: the draw anchor moves to `point`; the pane leaves fit-in mode
    // and redraws only when that shows something new.
    void tryMoveDrawAnchorToPoint(QPointF point);

    // ---- Scale --------------------------------------------------------------------
    double scale() const { return m_scale; }
    // The focus pane also updates the navigator and the zoom slider.
    void setScale(double scale);
    static double maxScale() { return kZoomScales.back(); }
    // The scale at which the turned photo's longer side measures 20
    // points, within 0.01 and 1.0; 1.0 without a photo.
    double minScale();
    // The scale that fits the turned photo into the pane, not enlarging.
    double fitInScale();
    bool canZoomIn() { return maxScale() > m_scale; }
    bool canZoomOut() { return m_scale > minScale(); }
    // The first step above `scale` (else 4.0); the last one below it
    // (else 0.01).
    static double zoomInScale(double scale);
    static double zoomOutScale(double scale);
    // The pending target while a zoom in that direction is recorded.
    double getZoomScale(bool zoomIn) const;
    // One animated zoom step about a pane point (the centre when null).
    void zoomInAtPoint(const QPointF* point = nullptr);
    void zoomOutAtPoint(const QPointF* point = nullptr);
    void fitInWithAnimation(bool animation);
    void actualSize();

    bool isFitIn() const { return m_isFitIn; }
    void setIsFitIn(bool isFitIn);
    bool isZooming() const { return m_isZooming; }
    qint64 zoomDirection() const { return m_zoomDirection; }
    void setZoomDirection(qint64 direction) { m_zoomDirection = direction; }
    double zoomDestScale() const { return m_zoomDestScale; }
    void setZoomDestScale(double scale) { m_zoomDestScale = scale; }
    qint64 zoomAnimationRef() const { return m_zoomAnimationRef; }

    // ---- Rotation ---------------------------------------------------------------------
    double angle() const { return m_angle; }
    // Stores the normalised angle and redraws, unless it is the same.
    void setAngle(double angle);
    // Animated turns: to an angle the short way, or a quarter either way.
    // Ignored while one runs.
    void rotateToAngle(double angle);
    void ccwRotate();
    void cwRotate();
    bool isRotating() const { return m_isRotating; }

    // ---- Swipe offset -------------------------------------------------------------------
    double swapOffset() const { return m_swapOffset; }
    // Every visible pane of the grid slides with this one.
    void setSwapOffset(double offset);
    void setSwapOffset_NoCompare(double offset);

    // ---- Navigator -------------------------------------------------------------------------
    // The photo does not fit the pane at its present scale (fit-in off).
    bool shouldShowNavigation();
    // The focus pane shows or hides the navigator with its zoom text.
    void updateNavigationShowHide();

    // ---- Drawing ----------------------------------------------------------------------------
    // A full redraw (also of the navigator when it is shown).
    void setNeedsDisplay(bool flag = true);
    // A redraw that shifts the pixels already drawn when only the position
    // changed by whole points, then paints the uncovered strips.
    void scrollRect_setNeedsDisplay();
    // A full redraw, once no shifted one is pending (a decoded image arrived).
    void setNeedsDisplayWhenUseScrollRectFinished();
    bool shouldUseScrollRect() const { return m_shouldUseScrollRect; }
    void setShouldUseScrollRect(bool use) { m_shouldUseScrollRect = use; }
    bool useScrollRect() const { return m_useScrollRect; }
    QRectF lastImageDrawRect() const { return m_lastImageDrawRect; }
    // Whether the last redraw drew the note of a photo that cannot be shown,
    // and whether the note said the photo held up its reader before.
    bool drewUndecodedNote() const { return m_drewUndecodedNote; }
    bool drewHeldUpNote() const { return m_drewHeldUpNote; }
    // Draws the part `source` of `image` into `target`, leaving out what
    // lies beyond the image (the pattern of a common frame shows there).
    static void drawImageClipped(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source);
    // The source of a picture laid into a common frame of `size` when its
    // own photo is `own` (compare mode): its own pixel scale, centred.
    static QRectF pictureSource(const QImage& picture, QSizeF own, QSizeF size, bool inCommonFrame);
    // The pattern that shows where a common frame extends beyond a photo.
    static QBrush patternBrush();
    bool interpolationNone() const { return m_interpolationNone; }
    // Redraws when the value changes; the second form never redraws.
    void setInterpolationNone(bool none);
    void setInterpolationNone_NoneUpdate(bool none);
    // Resizes of a shown pane count as a live resize until 0.25 s after
    // the last one; the pane then draws without interpolation.
    bool inLiveResize() const { return m_inLiveResize; }
    void viewDidEndLiveResize();

    // ---- Subviews and overlays ----------------------------------------------------------------
    QVProgressIndicatorView* progressIndicatorView() const { return m_progressIndicatorView; }
    QWidget* dragTipView() const { return m_dragTipView; }
    QLabel* flagImageView() const { return m_flagImageView; }
    QLabel* starImageView() const { return m_starImageView; }
    QToolButton* pinButton() const { return m_pinButton; }
    void resizeSubviewsWithOldSize(QSize oldSize);
    // The flag and star badges by the controller's style (32 flag, 64 star).
    void updateInfoView();
    // The cursor: zoom with Alt held, the open hand while the photo does
    // not fit, else the arrow; flagsChanged() follows the modifiers.
    void resetCursorRects();
    void flagsChanged();

    // ---- Animated images --------------------------------------------------------------------------
    quint64 indexOfImages() const { return m_indexOfImages; }
    bool isPlayTimerPending() const { return m_playTimer != 0; }
    void startPlayTimer();
    void playTimerMethod();
    void stopPlayTimer();

    // ---- Reset ---------------------------------------------------------------------------------------
    // Free mode at scale 1.0, angle 0, no pending zoom, no frame timer.
    void _reset();
    // _reset, then the frame timer and the badges again.
    void reset();
    // Sent when the pane leaves its window (null): _reset.
    void viewWillMoveToWindow(QWidget* window);

    // ---- Pointer input ---------------------------------------------------------------------------------
    // A press, its drags and its release: delivered to this pane (the
    // source) and, while allVisibleMouseEvent is set, replayed on every
    // visible pane with the point in the source's coordinates.
    struct Press {
        QPointF point;
        Qt::KeyboardModifiers modifiers;
        int clickCount = 1;
    };
    // Option-drag: the factor over a horizontal movement of `dx` points
    // (1 at rest, 8 from 300 points on either way).
    static double zoomDragFactor(double dx);
    // A file drag starts beyond this many points along either axis.
    static constexpr double kFileDragDistance = 3;
    static constexpr int kDragImageSide = 140;

    QVImageDragStatus dragStatus() const { return m_dragStatus; }
    bool isDragged() const { return m_isDragged; }
    bool allVisibleMouseEvent() const { return m_allVisibleMouseEvent; }
    void mouseDown(const Press& press);
    void mouseDragged(const Press& press);
    void mouseUp(const Press& press);
    void doMouseDown(const Press& press, QVImageView* source);
    void doMouseDragged(const Press& press, QVImageView* source);
    void doMouseUp(const Press& press, QVImageView* source, bool selectIndex);
    // Makes this pane the focus pane when it shows a photo.
    void delayDoSelectIndex();
    void dragScale(double scale, QPointF imageAnchor, QPointF drawAnchor);
    // The 140 x 140 image of a file drag: the photo's thumbnail turned by
    // its rotation, fitted without enlarging; empty without a thumbnail.
    QImage dragImage() const;

    // The context menu: the main menu's items (copies keep their commands)
    // for a pane that shows a photo; none otherwise.
    void rightMouseDown(QPointF point, const QPoint& globalPos);
    std::unique_ptr<QVContextMenu> contextMenu(QMenu** openWithMenu = nullptr, QMenu** shareMenu = nullptr) const;

    // Drops: files and folders from outside are opened in the large view;
    // a photo dragged from the strip becomes this pane's fixed photo
    // (never on the first pane, nor when a visible pane shows it already).
    Qt::DropAction draggingEntered(const QMimeData* data, const QObject* source);
    bool prepareForDragOperation();
    bool performDragOperation();
    void draggingExited();
    // The paths accepted while a drag from outside is over the pane.
    const std::optional<QStringList>& supportURLArray() const { return m_supportURLArray; }

    // The other pane takes this one's zoom and position (compare mode).
    void syncImageView(QVImageView* other);

    // Hooks (tests): who shows the context menu, runs a file drag and opens
    // dropped paths; by default QMenu::exec, QDrag::exec and the delegate's
    // road of opened files.
    using MenuActionProvider = std::function<QAction*(int topTag, int itemTag)>;
    using TopMenuProvider = std::function<QMenu*(int topTag)>;
    using DragStarter = std::function<void(QDrag* drag)>;
    using OpenHandler = std::function<void(const QStringList& paths)>;
    static void setMenuProviders(MenuActionProvider actions, TopMenuProvider menus);
    static void setContextMenuPresenter(QVContextMenu::Presenter presenter);
    static void setDragStarter(DragStarter starter);
    static void setOpenHandler(OpenHandler handler);

    // ---- Scroll wheel, swipe and gestures ---------------------------------------------------------------
    static constexpr double kClassicPanFactor = 50;
    static constexpr double kPanDuration = 0.6;
    static constexpr double kSwipeDuration = 0.35;
    static constexpr double kSwipeLimit = 16000;
    static constexpr double kSwipeCommitDistance = 300;
    static constexpr double kSwipeFlickDistance = 50;
    static constexpr double kWheelSwipeDelay = 0.08;
    static constexpr double kSwipeMomentumWait = 0.1;
    static constexpr double kScrollRectEndDelay = 0.01;
    static constexpr double kClassicZoomFactor = 1.33;
    static constexpr double kTrackpadZoomFactor = 1.03;

    // Routes a wheel step to every visible pane in compare mode.
    void scrollWheel(const platform::WheelStep& step);
    void normalScrollWheel(const platform::WheelStep& step, QVImageView* source);
    void alternateScrollWheel(const platform::WheelStep& step, QVImageView* source);
    void scrollScrollWheel(const platform::WheelStep& step, QVImageView* source);
    void swipeScrollWheel(const platform::WheelStep& step, QVImageView* source);
    void scrollByDeltaX(double deltaX, double deltaY, bool animation);
    void scrollToPoint(QPointF point, bool animation);
    bool isScrollTimerRunning() const { return m_scrollTimer != 0; }
    void startScrollTimer();
    void stopScrollTimer();
    void scrollTimerMethod();
    void delaySetShouldUseScrollRect(bool use);
    bool isSwipeTimerRunning() const { return m_swipeTimer != 0; }
    void startSwipeTimer();
    void stopSwipeTimer();
    void swipeTimerMethod();
    void finishSwipeAnimation();
    // 1 commit, 2 cancel.
    void doSwap(int value);
    // 1 a page forward, -1 back.
    void delayDoSwipeScroll(int value);
    // 0 idle, 1 a trackpad swipe follows the fingers.
    qint64 scrollWheelStatus() const { return m_scrollWheelStatus; }
    double swipeStopPos() const { return m_swipeStopPos; }
    // Whether a delayed call of that name waits ("doSwap", "delayDoSwipeScroll+1", ...).
    bool isDelayedCallPending(const QString& name) const { return m_delayedCalls.contains(name); }

    // Trackpad gestures: a pinch zooms (by 1 + magnification), a rotation
    // sends the main window's rotate left (positive, counter-clockwise) or
    // right; one gesture does one of the two, whichever comes first.
    void beginGesture();
    void magnify(double magnification, QPointF point);
    void rotate(double rotation);
    void endGesture();
    qint64 gestureStatus() const { return m_gestureStatus; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // What a redraw found for the photo, for the requests that follow it.
    struct DrawResult {
        QVImageFileItem::Ptr photo;
        QSizeF size;
        double want = 0;
        bool vector = false;
        bool matched = false;
        bool hasNullImage = false;
        quint64 frames = 0;
    };
    DrawResult drawRect(QPainter& painter, const QRectF& dirtyRect, const QVViewerEnvironment& environment);
    void drawSwapImage(QPainter& painter, const QRectF& dirtyRect, const QVViewerEnvironment& environment);
    void drawNoPhoto(QPainter& painter);
    // Steps after a redraw: the spinner and the request for a sharper image.
    void requestImage(const DrawResult& found, const QVViewerEnvironment& environment);
    // A photo's laid-out size: in compare mode the container's common
    // display size (of the uncovered photos for `swap`) turned back.
    QSizeF laidOutSize(const QVImageFileItem::Ptr& photo, bool swap) const;
    bool isFocusImageView() const;
    bool isCompareMode() const;
    QList<QVImageView*> visibleImageViews() const;
    // The layout as drawTransform() builds it in fit-in mode, into locals.
    QTransform fitInTransform(double angle, QSizeF size, double* fitScale) const;
    QVImageFileItem::Images appropriateImages(const QVImageFileItem::Ptr& photo, bool* matched = nullptr,
                                              bool* hasNullImage = nullptr) const;
    // One step towards `target` about a pane point (direction 1 in, -1 out).
    void zoomStep(double target, qint64 direction, const QPointF* point);
    void animateScale(double target, std::function<void()> completion);
    void animateAngle(double target);
    void rotationDidFinish();
    void zoomAnimationDidFinish();
    void validateMainToolbar();
    // A double click's toggle between fitting and 100 %.
    void toggleFitAndActualSize(QPointF point);
    void startFileDrag();
    // A 60 Hz animation timer with fast drawing while it runs.
    void startAnimationTimer(QVAnimationClock::TimerId& timer, std::function<void()> step);
    void stopAnimationTimer(QVAnimationClock::TimerId& timer);
    // The page move a finished swipe makes; the offset returns to 0.
    void movePageBySwipe();
    void performDelayed(const QString& name, double delay, std::function<void()> fn);
    void cancelDelayed(const QString& name);
    QVViewerMainWindow* mainWindow() const;
    // The visible panes in compare mode, else this one.
    QList<QVImageView*> receivingPanes() const;

    bool m_pressed = false;
    QVImageDragStatus m_dragStatus = QVImageDragNone;
    bool m_isDragged = false;
    bool m_allVisibleMouseEvent = false;
    QPointF m_downPt;
    QPointF m_downDrawAnchor;
    QPointF m_downImageAnchor;
    double m_downScale = 1.0;
    std::optional<QStringList> m_supportURLArray;
    qint64 m_scrollWheelStatus = 0;
    QVAnimationClock::TimerId m_swipeTimer = 0;
    double m_swipeStartTime = 0;
    double m_swipeStartPos = 0;
    double m_swipeStopPos = 0;
    QVAnimationClock::TimerId m_scrollTimer = 0;
    double m_scrollStartTime = 0;
    QPointF m_scrollStartPoint;
    QPointF m_scrollStopPoint;
    qint64 m_gestureStatus = 0;
    QHash<QString, QVAnimationClock::TimerId> m_delayedCalls;
    platform::WheelInput m_wheelInput;
    qint64 m_zoomDirection = 0;
    double m_zoomDestScale = 1.0;
    qint64 m_zoomAnimationRef = 0;
    QVAnimationClock::TimerId m_playTimer = 0;
    bool m_shouldUseScrollRect = false;
    bool m_useScrollRect = false;
    QRectF m_lastImageDrawRect;
    bool m_drewUndecodedNote = false;
    bool m_drewHeldUpNote = false;
    bool m_isFitIn = false;
    bool m_isRotating = false;
    bool m_interpolationNone = false;
    bool m_pinned = false;
    bool m_isZooming = false;
    double m_angle = 0;
    double m_scale = 1.0;
    double m_swapOffset = 0;
    quint64 m_indexOfImages = 0;
    QVImageFileItem::Ptr m_fixedImageFileItem;
    QPointF m_imageAnchor;
    QPointF m_drawAnchor;

    bool m_inLiveResize = false;
    QVAnimationClock::TimerId m_liveResizeTimer = 0;
    QTimer m_displayRetry;
    QVPropertyAnimator m_animator;

    QVProgressIndicatorView* m_progressIndicatorView;
    QWidget* m_dragTipView;
    QLabel* m_flagImageView;
    QLabel* m_starImageView;
    QToolButton* m_pinButton;
};
