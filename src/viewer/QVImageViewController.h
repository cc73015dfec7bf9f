#pragma once

#include "controls/QVAnimationClock.h"
#include "controls/QVContentView.h"
#include "viewer/QVPropertyAnimator.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QToolButton;
class QVBackgroundBar;
class QVButton;
class QVContentBaseView;
class QVImageContainerView;
class QVImageView;
class QVImageViewSplitView;
class QVNavigationBackgroundView;
class QVSliderCell;
class QVSplitView;
class QVStatusBarLabel;
class QVThumbContainerView;
class QVThumbnailScrollView;
class QVThumbnailView;
class QVViewerMainWindow;

// The controller of the large view, the viewer that takes the browser's
// place in the main window. It owns the view tree:
//   view (the window's content while shown): contentBaseView above the
//   status bar (statusBarView: zoom slider, zoom label, position label,
//   strip and information toggles);
//   contentBaseView: editSplitView [ editView (collapsed) |
//     imageInfoSplitView [ imageThumbSplitView [ imageContainerView (the
//     four panes, the previous and next buttons, the navigator) above
//     thumbContainerView (the photo strip) ] | infoView ] ].
// It keeps the toolbar items the main window shows in the large view, the
// compare mode and the panes' badges, handles the keys while its view has
// the keyboard focus (the first responder), and maps pane scales to the
// zoom slider. The application delegate makes one on first use and keeps
// it for the whole run. While it lives the held controls (zoom slider,
// previous and next buttons) reach its panes through
// QVImagePaneInterpolation. Main thread only.
class QVImageViewController : public QObject {
    Q_OBJECT
public:
    // The split views' limits: the information pane keeps 200 to 400
    // points and the strip 48 to 96 while a divider is dragged.
    static constexpr double kInfoMinWidth = 200;
    static constexpr double kInfoMaxWidth = 400;
    static constexpr double kStripMinHeight = 48;
    static constexpr double kStripMaxHeight = 96;
    static constexpr double kEditMinPosition = 10;
    static constexpr double kEditMaxPosition = 20;
    // The previous and next buttons fade in this long.
    static constexpr double kButtonFadeDuration = 0.8;
    static constexpr int kStatusBarHeight = 22;

    explicit QVImageViewController(QObject* parent = nullptr);
    ~QVImageViewController() override;

    // ---- The view tree ------------------------------------------------------------
    // The large view's root view; it becomes the main window's content.
    QVContentView* view() const { return m_view; }
    QVContentBaseView* contentBaseView() const { return m_contentBaseView; }
    QVBackgroundBar* statusBarView() const { return m_statusBarView; }
    QVImageViewSplitView* editSplitView() const { return m_editSplitView; }
    QWidget* editView() const { return m_editView; }
    QVImageViewSplitView* imageInfoSplitView() const { return m_imageInfoSplitView; }
    QVImageViewSplitView* imageThumbSplitView() const { return m_imageThumbSplitView; }
    QVImageContainerView* imageContainerView() const { return m_imageContainerView; }
    // The area that takes the main window's information container.
    QVContentBaseView* infoView() const { return m_infoView; }
    QVThumbContainerView* thumbContainerView() const { return m_thumbContainerView; }
    QVThumbnailScrollView* thumbnailScrollView() const { return m_thumbnailScrollView; }
    QVThumbnailView* thumbnailView() const { return m_thumbnailView; }
    // The navigator panel; its label with the "tag" property 100 shows the
    // focus pane's zoom.
    QVNavigationBackgroundView* navigationView() const { return m_navigationView; }
    QVButton* nextImageBtn() const { return m_nextImageBtn; }
    QVButton* prevImageBtn() const { return m_prevImageBtn; }
    QToolButton* showHidePhotoBinBtn() const { return m_showHidePhotoBinBtn; }
    QToolButton* showHideInfoBtn() const { return m_showHideInfoBtn; }
    QVSliderCell* zoomSlider() const { return m_zoomSlider; }
    QVStatusBarLabel* zoomLabel() const { return m_zoomLabel; }
    QVStatusBarLabel* infoLabel() const { return m_infoLabel; }
    // The toolbar items the main window shows in the large view, by
    // identifier: "image_browser", "image_grid" (four segments), "image_compare",
    // "image_zoom" (zoom out, zoom in, actual size, fit), "image_rotate"
    // (left, right), "image_space", "image_flag", "image_slideshow". The
    // main window connects them to its commands.
    QList<QAction*> imageViewToolbarItems() const { return m_imageViewToolbarItems; }
    QAction* imageViewToolbarItem(const QString& identifier) const;

    // The controller takes the keyboard focus (becomes first responder).
    void becomeFirstResponder();
    bool isFirstResponder() const;

    // ---- Modes ----------------------------------------------------------------------
    // Bit 0: compare mode, in force while more than one pane is shown.
    quint64 compareMode() const { return m_compareMode; }
    void setCompareMode(quint64 mode) { m_compareMode = mode; }
    bool isCompareMode() const;
    // The panes' badges: 32 the flag badge, 64 the star badge. A change is
    // written to "ImageViewStyle" and lays out the visible panes' badges.
    quint64 style() const { return m_style; }
    void setStyle(quint64 style);

    // Every visible pane draws with or without interpolation; with
    // `update` they redraw.
    void setImageViewInterpolationNone(bool none, bool update);
    // The end of the last running scan: the spinners of the visible panes
    // stop once, when the strip still marks them as running.
    void scanFinished();

    // ---- Status bar ----------------------------------------------------------------------
    // The slider and the "%d%%" label follow the focus pane's scale.
    void updateZoomSizeSlider();
    // "%ld/%lu   %@": the focus photo's place in the strip, the strip's
    // count and the file name; empty without a focus photo.
    void updateInfoLabel();
    // The toggles' images follow the strip and the information pane.
    void updateStatusBarBtn();
    // Slider value (0 to 100) and scale: 50 is 1.0, 45 to 55 snap to it;
    // below, the focus pane's minimum scale at 0; above, its maximum at 100.
    double scaleToSlider(double scale) const;
    double sliderToScale(double value) const;
    static double scaleToSlider(double scale, double minScale, double maxScale);
    static double sliderToScale(double value, double minScale, double maxScale);
    // The zoom slider's action.
    void zoomSlide();

    // ---- Grid control, previous and next buttons ----------------------------------------
    // The images of the main toolbar's grid control ("image_grid") follow
    // the grid type.
    void updateGridSegmentControl();
    void updatePrevNextButton();
    // Fades both buttons in or out after `delay` seconds; a request equal
    // to the last one does nothing, a pending one is replaced.
    void showPrevNextButton(bool show, double delay);
    void doShowPrevNextButton(bool show);
    // The last request: 0 none yet, 1 show, 2 hide.
    qint64 controllAnimationFlag() const { return m_controllAnimationFlag; }
    bool isPrevNextButtonRequestPending() const { return m_buttonTimer != 0; }
    void nextImage();
    void prevImage();

    // ---- Split views --------------------------------------------------------------------
    // Animated show and hide of the information pane and the photo strip;
    // ignored while one runs.
    void image_View_Info(QObject* sender = nullptr);
    void image_View_PhotoBin(QObject* sender = nullptr);
    bool splitViewShouldAdjustSizeOfSubview(const QVSplitView* splitView, const QWidget* subview) const;
    // Divider limits; "dragging" is the primary button alone held down.
    double splitViewConstrainMinCoordinate(const QVSplitView* splitView, double proposedMin, int dividerIndex,
                                           bool dragging) const;
    double splitViewConstrainMaxCoordinate(const QVSplitView* splitView, double proposedMax, int dividerIndex,
                                           bool dragging) const;
    bool splitViewCanCollapseSubview(const QVSplitView* splitView, const QWidget* subview) const;
    bool splitViewShouldHideDividerAtIndex(const QVImageViewSplitView* splitView, int dividerIndex) const;
    // Where a dragged divider proposed at `proposed` goes.
    int splitViewConstrainDragPosition(const QVImageViewSplitView* splitView, int proposed, int dividerIndex) const;
    void splitViewDidResizeSubviews(QVImageViewSplitView* splitView);
    // On a divider mouse-down: the information pane's width
    // ("ImageInfoSplitPos") or the strip's height ("PhotoBinSplitPos").
    void splitViewSavePosition(QVSplitView* splitView);
    static bool isDragging();

    // ---- Keys ------------------------------------------------------------------------------
    // What the last key press did to the panes: 0 nothing (or paging), 1
    // zoom, 2 scroll.
    qint64 keyActionFlag() const { return m_keyActionFlag; }
    // True when the key was taken (the base class gets the others).
    bool keyDown(QKeyEvent* event);
    void keyUp(QKeyEvent* event);
    // A modifier changed: the visible panes' cursors follow.
    void flagsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildStatusBar();
    void buildPhotoStrip();
    void buildToolbarItems();
    void awakeFromNib();
    void layoutView();
    void toggleSplit(QVImageViewSplitView* splitView, double position);
    void toggleCollapsiblePane(QVImageViewSplitView* splitView, const QString& key, double minimum);
    QList<QVImageView*> keyPanes() const;
    static QVViewerMainWindow* mainWindow();

    QPointer<QVContentView> m_view;
    QVContentBaseView* m_contentBaseView = nullptr;
    QVBackgroundBar* m_statusBarView = nullptr;
    QVImageViewSplitView* m_editSplitView = nullptr;
    QWidget* m_editView = nullptr;
    QVImageViewSplitView* m_imageInfoSplitView = nullptr;
    QVImageViewSplitView* m_imageThumbSplitView = nullptr;
    QVImageContainerView* m_imageContainerView = nullptr;
    QVContentBaseView* m_infoView = nullptr;
    QVThumbContainerView* m_thumbContainerView = nullptr;
    QVThumbnailScrollView* m_thumbnailScrollView = nullptr;
    QVThumbnailView* m_thumbnailView = nullptr;
    QVNavigationBackgroundView* m_navigationView = nullptr;
    QVButton* m_nextImageBtn = nullptr;
    QVButton* m_prevImageBtn = nullptr;
    QToolButton* m_showHidePhotoBinBtn = nullptr;
    QToolButton* m_showHideInfoBtn = nullptr;
    QVSliderCell* m_zoomSlider = nullptr;
    QVStatusBarLabel* m_zoomLabel = nullptr;
    QVStatusBarLabel* m_infoLabel = nullptr;
    QList<QAction*> m_imageViewToolbarItems;
    QSize m_lastViewSize;

    quint64 m_compareMode = 0;
    quint64 m_style = 0;
    qint64 m_controllAnimationFlag = 0;
    qint64 m_keyActionFlag = 0;
    bool m_updatingSlider = false;
    QVAnimationClock::TimerId m_buttonTimer = 0;
    QVPropertyAnimator m_buttonAnimator;
};
