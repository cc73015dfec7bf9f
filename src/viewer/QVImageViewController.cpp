/*
 * Builds the large photo view and connects its parts: up to four image panes, the photo strip, an
 * information pane, the status bar and the toolbar items. Three nested splits divide the space,
 * and the split callbacks here set their limits and save their positions in the user defaults.
 * Keys reach the controller through an event filter on the view and go on to the strip, which
 * changes the photo, or to the panes, which zoom and pan. In compare mode zooming and panning go
 * to every visible pane, otherwise to the focus pane alone. Small state fields keep slider
 * updates, button fades and key releases from undoing one another.
 */
#include "viewer/QVImageViewController.h"

#include "core/QVDisplayName.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewSplitView.h"
#include "viewer/QVNavigationBackgroundView.h"
#include "viewer/QVProgressIndicatorView.h"
#include "viewer/QVThumbContainerView.h"
#include "viewer/QVThumbnailScrollView.h"
#include "viewer/QVThumbnailView.h"
#include "viewer/QVViewerEnvironment.h"
#include "viewer/QVViewerMainWindow.h"

#include "controls/QVAnimationGroup.h"
#include "controls/QVBackgroundBar.h"
#include "controls/QVButton.h"
#include "controls/QVContentBaseView.h"
#include "controls/QVContentView.h"
#include "controls/QVImagePaneInterpolation.h"
#include "controls/QVNamedImage.h"
#include "controls/QVSegmentedControl.h"
#include "controls/QVSliderCell.h"
#include "controls/QVStatusBarLabel.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace {

const QString kImageInfoSplitPos = QStringLiteral("ImageInfoSplitPos");
const QString kPhotoBinSplitPos = QStringLiteral("PhotoBinSplitPos");
const QString kImageViewStyle = QStringLiteral("ImageViewStyle");
// A prefix, not a whole key: doShowPrevNextButton appends the button's object name, so each of the
// two buttons has a fade of its own in the shared animator.
const QString kOpacityKey = QStringLiteral("opacity");
// The first layout's information pane width.
constexpr double kDefaultInfoWidth = 250;

// The controller whose panes the held controls reach.
QVImageViewController* g_interpolationController = nullptr;

// Synchronizes on each write, so call it when a value settles, not on every step of a drag or
// animation.
void writeSetting(const QString& key, const QVariant& value)
{
    platform::UserDefaults::setObject(key, value);
    platform::UserDefaults::synchronize();
}

// Without focus by click the button leaves the keyboard with the view, whose event filter is the
// only way keys reach this controller.
QToolButton* toggleButton(QWidget* parent, const char* name, const char* tip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(22, 18);
    button->setToolTip(platform::localized(tip));
    return button;
}

// Starts hidden and at opacity 0. The opacity effect installed here is the one opacityOf and
// setOpacity look up, so replacing it with another kind of effect would end the fades.
QVButton* overlayButton(QWidget* parent, const char* name, const char* image, const char* tip)
{
    auto* button = new QVButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(QVNamedImage::imageNamed(QLatin1String(image)));
    button->setIconSize(QSize(40, 40));
    button->setFixedSize(44, 44);
    button->setToolTip(platform::localized(tip));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* effect = new QGraphicsOpacityEffect(button);
    effect->setOpacity(0);
    button->setGraphicsEffect(effect);
    button->hide();
    return button;
}

// A widget without an opacity effect counts as fully opaque.
double opacityOf(const QWidget* button)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(button->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void setOpacity(QWidget* button, double opacity)
{
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect()))
        effect->setOpacity(opacity);
}

// A stored extent (a width or height counted with its divider) within the
// limits, or the default without one.
int storedExtent(const QString& key, double fallback, double low, double high, int divider)
{
    // Zero stands for "nothing stored", so a stored zero or negative extent also gives the
    // fallback.
    const double stored = platform::UserDefaults::doubleValue(key, 0);
    // The limits apply to the extent with its divider, and the divider comes off last. With
    // nothing stored, a fallback of 250 inside the limits and a divider of 1, the pane gets 249.
    return int(std::lround(std::clamp(stored > 0 ? stored : fallback, low, high))) - divider;
}

} // namespace

// The order matters: the status bar and the content view must exist before the first layoutView,
// the panes before the sizes, and everything before awakeFromNib, which reads the settings into
// the finished widgets.
QVImageViewController::QVImageViewController(QObject* parent)
    : QObject(parent)
    , m_view(new QVContentView)
{
    m_view->setObjectName(QStringLiteral("ImageView"));
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->installEventFilter(this);
    // layoutView uses the status bar and the content view without testing them, so nothing may
    // resize the view until both exist, a few lines below.
    connect(m_view, &QVContentView::frameSizeChanged, this, &QVImageViewController::layoutView);
    m_contentBaseView = new QVContentBaseView(m_view);
    m_contentBaseView->setObjectName(QStringLiteral("ImageContentBaseView"));
    buildStatusBar();

    m_editSplitView = new QVImageViewSplitView(Qt::Horizontal, m_contentBaseView);
    m_editSplitView->setObjectName(QStringLiteral("EditSplitView"));
    m_editView = new QWidget;
    m_editView->setObjectName(QStringLiteral("EditView"));
    m_imageInfoSplitView = new QVImageViewSplitView(Qt::Horizontal);
    m_imageInfoSplitView->setObjectName(QStringLiteral("ImageInfoSplitView"));
    m_imageThumbSplitView = new QVImageViewSplitView(Qt::Vertical);
    m_imageThumbSplitView->setObjectName(QStringLiteral("ImageThumbSplitView"));
    // The strip reads its height back from these frames.
    m_imageInfoSplitView->setAutosaveName(QStringLiteral("ImageInfoSplit"));
    m_imageThumbSplitView->setAutosaveName(QStringLiteral("ImageThumbSplit"));
    m_imageContainerView = new QVImageContainerView(this);
    m_imageContainerView->setObjectName(QStringLiteral("ImageContainerView"));
    buildPhotoStrip();
    m_infoView = new QVContentBaseView;
    m_infoView->setObjectName(QStringLiteral("ImageInfoView"));
    m_imageThumbSplitView->addPane(m_imageContainerView);
    m_imageThumbSplitView->addPane(m_thumbContainerView);
    m_imageInfoSplitView->addPane(m_imageThumbSplitView);
    m_imageInfoSplitView->addPane(m_infoView);
    m_editSplitView->addPane(m_editView);
    m_editSplitView->addPane(m_imageInfoSplitView);
    // Before the first layout with an old size, resizes go to these too.
    m_imageThumbSplitView->setStretchFactor(0, 1);
    m_imageInfoSplitView->setStretchFactor(0, 1);
    m_editSplitView->setStretchFactor(1, 1);
    for (QVImageViewSplitView* split : {m_editSplitView, m_imageInfoSplitView, m_imageThumbSplitView})
        connect(split, &QVSplitView::splitViewSavePosition, this, &QVImageViewController::splitViewSavePosition);

    // Over the panes: the previous and next buttons and the navigator.
    m_prevImageBtn = overlayButton(m_imageContainerView, "PrevImageButton", "prevImage_n", "PreviousPhoto");
    m_nextImageBtn = overlayButton(m_imageContainerView, "NextImageButton", "nextImage_n", "NextPhoto");
    connect(m_prevImageBtn, &QAbstractButton::clicked, this, &QVImageViewController::prevImage);
    connect(m_nextImageBtn, &QAbstractButton::clicked, this, &QVImageViewController::nextImage);
    m_navigationView = new QVNavigationBackgroundView(m_imageContainerView);
    m_navigationView->hide();
    buildToolbarItems();

    // The first layout, as the window will size it.
    const int d = m_editSplitView->handleWidth();
    m_view->resize(1200, 740);
    // Called directly because Qt holds back the resize event of a widget that has not been shown,
    // and the sizes below are worked out from the content view's size.
    layoutView();
    const QSize base = m_contentBaseView->size();
    m_editSplitView->resize(base);
    // The divider of the edit split is taken off although its first pane will be collapsed. With a
    // content width of 1200, dividers of 1 and an information pane of 249, this side gets 1199 and
    // the images 1199 - 1 - 249 = 949.
    const int infoSide = base.width() - d;
    m_imageInfoSplitView->resize(infoSide, base.height());
    // The width the pane was last left at, else the one its toggle saved.
    const double savedInfo = m_imageInfoSplitView->savedPaneExtent(1);
    // The two sources count differently: the split's own saved extent is the pane alone and is
    // used as it is, while the value under the settings key includes the divider, which
    // storedExtent takes off.
    const int info = savedInfo > 0 ? int(std::lround(std::clamp(savedInfo, kInfoMinWidth, kInfoMaxWidth)))
                                   : storedExtent(kImageInfoSplitPos, kDefaultInfoWidth, kInfoMinWidth, kInfoMaxWidth, d);
    m_imageInfoSplitView->setSizes({std::max(0, infoSide - d - info), info});
    const int imageSide = std::max(0, infoSide - d - info);
    m_imageThumbSplitView->resize(imageSide, base.height());
    // The strip's height comes from its container's size hint, and the images get what is left
    // after the divider, never less than 0.
    const int strip = m_thumbContainerView->sizeHint().height();
    m_imageThumbSplitView->setSizes({std::max(0, base.height() - d - strip), strip});
    // The controller is attached only after the sizes are set, so the first layout is not routed
    // through the callbacks below.
    for (QVImageViewSplitView* split : {m_editSplitView, m_imageInfoSplitView, m_imageThumbSplitView})
        split->setController(this);

    // The held controls (zoom slider, previous and next buttons) reach the
    // panes through this.
    g_interpolationController = this;
    // The handler holds a bare pointer to this controller and must not outlive it.
    // g_interpolationController records whose handler is installed, and the destructor uses it to
    // decide whether to clear it.
    QVImagePaneInterpolation::setHandler(
        [this](bool none, bool redraw) { setImageViewInterpolationNone(none, redraw); });
    awakeFromNib();
}

QVImageViewController::~QVImageViewController()
{
    // The timer's callback captures this controller and would run on a destroyed object if the
    // timer were left going.
    if (m_buttonTimer)
        QVAnimationClock::shared().stopTimer(m_buttonTimer);
    // Only the controller that installed the handler last removes it. If a second controller has
    // been created since, its handler stays in place.
    if (g_interpolationController == this) {
        g_interpolationController = nullptr;
        QVImagePaneInterpolation::setHandler({});
    }
    // Nothing the view sends while it goes may reach this half-destroyed
    // controller.
    if (m_view) {
        m_view->removeEventFilter(this);
        disconnect(m_view, nullptr, this, nullptr);
    }
    // With a null m_view the steps above are skipped and this does nothing. Otherwise it also
    // destroys the widgets parented below the view, so no member pointing to one of them may be
    // used after it.
    delete m_view;
}

void QVImageViewController::buildStatusBar()
{
    m_statusBarView = new QVBackgroundBar(m_view);
    m_statusBarView->setObjectName(QStringLiteral("ImageStatusBarView"));
    m_statusBarView->setSeperatorLineFlag(QVBarEdgeTop);
    m_zoomSlider = new QVSliderCell(Qt::Horizontal, m_statusBarView);
    m_zoomSlider->setObjectName(QStringLiteral("ZoomSlider"));
    m_zoomSlider->setRange(0, 100);
    // Set before the connection below is made: zoomSlide needs the image container, which does not
    // exist yet. 50 is the middle of the 100 % zone.
    m_zoomSlider->setValue(50);
    m_zoomSlider->setFixedWidth(110);
    m_zoomSlider->setFocusPolicy(Qt::NoFocus);
    m_zoomSlider->setToolTip(platform::localized("ZoomSlider"));
    // Qt sends valueChanged for changes made in code as well as by the user. Code that moves the
    // slider to show a scale raises m_updatingSlider around setValue, so that the move is not
    // taken for a zoom.
    connect(m_zoomSlider, &QSlider::valueChanged, this, [this] {
        if (!m_updatingSlider)
            zoomSlide();
    });
    m_zoomLabel = new QVStatusBarLabel(m_statusBarView);
    m_zoomLabel->setObjectName(QStringLiteral("ZoomLabel"));
    m_zoomLabel->setFixedWidth(48);
    m_infoLabel = new QVStatusBarLabel(m_statusBarView);
    m_infoLabel->setObjectName(QStringLiteral("InfoLabel"));
    m_infoLabel->setAlignment(Qt::AlignCenter);
    m_showHidePhotoBinBtn = toggleButton(m_statusBarView, "ShowHidePhotoBinBtn", "MenuPhotoBin");
    m_showHideInfoBtn = toggleButton(m_statusBarView, "ShowHideImageInfoBtn", "MenuInfo");
    // The signal carries the checked state, while the action takes an object pointer. The lambda
    // drops the argument.
    connect(m_showHidePhotoBinBtn, &QToolButton::clicked, this, [this] { image_View_PhotoBin(); });
    connect(m_showHideInfoBtn, &QToolButton::clicked, this, [this] { image_View_Info(); });
    auto* layout = new QHBoxLayout(m_statusBarView);
    layout->setContentsMargins(8, 1, 6, 0);
    layout->setSpacing(4);
    layout->addWidget(m_zoomSlider);
    layout->addWidget(m_zoomLabel);
    // The stretch of 1 gives all spare width to this label, so the controls on either side keep
    // their places.
    layout->addWidget(m_infoLabel, 1);
    layout->addWidget(m_showHidePhotoBinBtn);
    layout->addWidget(m_showHideInfoBtn);
}

// The strip's container holds its scroll view and the strip.
void QVImageViewController::buildPhotoStrip()
{
    // The container creates the scroll view and the strip itself, and the controller only keeps
    // pointers to them.
    m_thumbContainerView = new QVThumbContainerView(this);
    m_thumbnailScrollView = m_thumbContainerView->thumbnailScrollView();
    m_thumbnailScrollView->setFocusPolicy(Qt::NoFocus);
    m_thumbnailView = m_thumbContainerView->thumbnailView();
}

void QVImageViewController::buildToolbarItems()
{
    using QVNamedImage::imageNamed;
    using QVNamedImage::themeImage;
    // Every item passes through here, so the list keeps the order of the calls below. The
    // identifier becomes the object name, by which imageViewToolbarItem finds the item.
    auto identify = [this](QAction* item, const QString& identifier, const char* label) {
        item->setObjectName(identifier);
        item->setText(platform::localized(label));
        item->setToolTip(item->text());
        m_imageViewToolbarItems.append(item);
    };
    auto viewItem = [this, &identify](const QString& identifier, const char* label, QWidget* view) {
        auto* item = new QWidgetAction(this);
        // The action takes ownership of the widget, which is why the segmented controls and the
        // spacer are created without a parent.
        item->setDefaultWidget(view);
        identify(item, identifier, label);
        return item;
    };
    auto buttonItem = [this, &identify](const QString& identifier, const char* label, const QIcon& icon) {
        auto* item = new QAction(icon, QString(), this);
        identify(item, identifier, label);
        return item;
    };
    auto segments = [](const QList<QPair<QIcon, const char*>>& entries) {
        auto* control = new QVSegmentedControl;
        control->setSegmentCount(int(entries.size()));
        control->setTrackingMode(QVSegmentedControl::TrackingMode::Momentary);
        for (int i = 0; i < entries.size(); ++i) {
            control->setIcon(i, entries.at(i).first);
            control->setToolTip(i, platform::localized(entries.at(i).second));
        }
        return control;
    };
    buttonItem(QStringLiteral("image_browser"), "ToolbarBrowser",
               themeImage(QStringLiteral("view-app-grid"), QStringLiteral("browser_n")));
    // The order of the segments must match the numbers of the grid types: updateGridSegmentControl
    // marks segment i when the container's grid type equals i.
    viewItem(QStringLiteral("image_grid"), "ToolbarGrid",
             segments({{imageNamed(QStringLiteral("grid_one_n")), "MenuGridOne"},
                       {imageNamed(QStringLiteral("grid_vtwo_n")), "MenuGridVTwo"},
                       {imageNamed(QStringLiteral("grid_htwo_n")), "MenuGridHTwo"},
                       {imageNamed(QStringLiteral("grid_four_n")), "MenuGridFour"}}));
    buttonItem(QStringLiteral("image_compare"), "ToolbarCompare", imageNamed(QStringLiteral("compare_n")));
    viewItem(QStringLiteral("image_zoom"), "ToolbarZoom",
             segments({{themeImage(QStringLiteral("zoom-out"), QStringLiteral("zoomOut_n")), "MenuZoomOut"},
                       {themeImage(QStringLiteral("zoom-in"), QStringLiteral("zoomIn_n")), "MenuZoomIn"},
                       {themeImage(QStringLiteral("zoom-original"), QStringLiteral("actualSize_n")), "MenuActualSize"},
                       {themeImage(QStringLiteral("zoom-fit-best"), QStringLiteral("fitIn_n")), "MenuFitIn"}}));
    viewItem(QStringLiteral("image_rotate"), "ToolbarRotate",
             segments({{themeImage(QStringLiteral("object-rotate-left"), QStringLiteral("rotateLeft_n")),
                        "MenuRotateLeft"},
                       {themeImage(QStringLiteral("object-rotate-right"), QStringLiteral("rotateRight_n")),
                        "MenuRotateRight"}}));
    auto* space = new QWidget;
    space->setMinimumWidth(8);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    viewItem(QStringLiteral("image_space"), "ToolbarSpace", space)->setEnabled(false);
    buttonItem(QStringLiteral("image_flag"), "ToolbarFlag", imageNamed(QStringLiteral("flag_16_n")));
    buttonItem(QStringLiteral("image_slideshow"), "ToolbarSlideshow",
               themeImage(QStringLiteral("media-playback-start"), QStringLiteral("slideshow_n")));
}

QAction* QVImageViewController::imageViewToolbarItem(const QString& identifier) const
{
    // Compares object names one by one. An unknown identifier gives null.
    for (QAction* item : m_imageViewToolbarItems)
        if (item->objectName() == identifier)
            return item;
    return nullptr;
}

// Applies the stored settings to the finished widgets. A stored style is put straight into
// m_style, while a first run goes through setStyle with 96, which is 32 for the flag badge plus 64
// for the star badge, so that the default is written back if it differs from the present value.
void QVImageViewController::awakeFromNib()
{
    using platform::UserDefaults::integerValue;
    // 1. The edit pane starts collapsed.
    m_editSplitView->setSizes({0, std::max(0, m_editSplitView->length() - m_editSplitView->handleWidth())});
    // 3.
    m_thumbContainerView->setColor(QApplication::palette().color(QPalette::Button));
    // 4, 5.
    m_imageContainerView->setGridType(qint32(integerValue(QStringLiteral("ImageGridType"), 0)));
    // Only bit 0 is read, by isCompareMode. It is kept apart from the grid type, so both settings
    // are restored independently.
    m_compareMode = quint64(integerValue(QStringLiteral("ImageCompareMode"), 0));
    // 6.
    m_prevImageBtn->setAffectImageViewInterpolation(true);
    m_nextImageBtn->setAffectImageViewInterpolation(true);
    // 7.
    if (platform::UserDefaults::contains(kImageViewStyle))
        m_style = quint64(integerValue(kImageViewStyle, 96));
    else
        setStyle(96);
    // 9.
    splitViewDidResizeSubviews(m_editSplitView);
    updateStatusBarBtn();
    // Does nothing while the container has no focus pane. The slider then stays at 50.
    updateZoomSizeSlider();
}

void QVImageViewController::layoutView()
{
    const QRect bounds = m_view->rect();
    // The constant is only for a bar that has no height of its own.
    const int h = m_statusBarView->height() > 0 ? m_statusBarView->height() : kStatusBarHeight;
    // The bar stays where the main window put it: shown or moved out.
    const bool shown = !m_lastViewSize.isValid() || m_statusBarView->y() < m_lastViewSize.height();
    // Example with a bar of 22 points: in a view 740 high it sits at 718. When the view grows to
    // 800, 718 is less than the old 740, so the bar counts as shown and moves to 778. A bar moved
    // out to 740 is not less than 740, so it goes to 800 and the content gets the full height.
    const int top = shown ? bounds.height() - h : bounds.height();
    m_statusBarView->setGeometry(0, top, bounds.width(), h);
    m_contentBaseView->setGeometry(0, 0, bounds.width(), top);
    // Stored last, because the test above compares the bar's position with the height it was
    // placed for, not with the new one.
    m_lastViewSize = bounds.size();
}

// Key handling depends on this focus: the event filter sees key events only when they are sent to
// m_view itself.
void QVImageViewController::becomeFirstResponder() { m_view->setFocus(Qt::OtherFocusReason); }

bool QVImageViewController::isFirstResponder() const { return m_view->hasFocus(); }

QVViewerMainWindow* QVImageViewController::mainWindow() { return QVViewerEnvironment::current().mainWindow; }

// ---- Modes ------------------------------------------------------------------------------------

bool QVImageViewController::isCompareMode() const
{
    // With a single pane the flag is kept but has no effect, so compare mode comes back as soon as
    // the grid shows more panes.
    return (m_compareMode & 1) && m_imageContainerView->gridType() != QVImageGridOne;
}

// Saves and redraws the badges only on a real change. Panes that are not visible are not updated
// here.
void QVImageViewController::setStyle(quint64 style)
{
    if (style == m_style)
        return;
    m_style = style;
    writeSetting(kImageViewStyle, QVariant::fromValue<qulonglong>(style));
    for (QVImageView* pane : m_imageContainerView->visibleImageView())
        pane->updateInfoView();
}

// With `update` a pane redraws if its value changes. Without it the value is only stored, for a
// caller that is about to change the picture anyway.
void QVImageViewController::setImageViewInterpolationNone(bool none, bool update)
{
    for (QVImageView* pane : m_imageContainerView->visibleImageView()) {
        if (update)
            pane->setInterpolationNone(none);
        else
            pane->setInterpolationNone_NoneUpdate(none);
    }
}

// Acts once for each time the strip raises its stop flag: the flag is cleared first, so a repeated
// call returns at once. The redraw matters as much as stopping the spinner, since a pane asks for
// a sharper image after it has drawn.
void QVImageViewController::scanFinished()
{
    if (!m_thumbnailView->shouldStopAnimation())
        return;
    m_thumbnailView->setShouldStopAnimation(false);
    for (QVImageView* pane : m_imageContainerView->visibleImageView()) {
        pane->progressIndicatorView()->qvstopAnimation();
        pane->setNeedsDisplay(true);
    }
}

// ---- Status bar ---------------------------------------------------------------------------------

double QVImageViewController::scaleToSlider(double scale, double minScale, double maxScale)
{
    // The slider has three zones: 0 to 45 shrinks, 45 to 55 is 100 %, 55 to 100 enlarges. With a
    // minimum of 0.1 and a maximum of 4, a scale of 0.28 gives 45 x 0.18 / 0.9 = 9, and a scale of
    // 3 gives 55 + 45 x 2 / 3 = 85.
    if (scale == 1.0)
        return 50;
    // A small photo can have a minimum scale of 1.0. The test then avoids a division by zero and
    // puts any smaller scale at the left end.
    if (scale < 1.0)
        return minScale < 1.0 ? std::max(0.0, 45 * (scale - minScale) / (1 - minScale)) : 0;
    return maxScale > 1.0 ? std::min(100.0, 55 + 45 * (scale - 1) / (maxScale - 1)) : 100;
}

double QVImageViewController::sliderToScale(double value, double minScale, double maxScale)
{
    // The inverse of scaleToSlider, except that the whole middle zone gives exactly 1.0. With the
    // same limits of 0.1 and 4, a value of 9 gives 0.1 + 0.9 x 9 / 45 = 0.28, and 85 gives 1 + 30
    // x 3 / 45 = 3.
    if (value >= 45 && value <= 55)
        return 1.0;
    if (value < 45)
        return minScale + (1 - minScale) * value / 45;
    return 1 + (value - 55) * (maxScale - 1) / 45;
}

double QVImageViewController::scaleToSlider(double scale) const
{
    // The left end of the slider depends on the focus pane's photo, so one scale can have
    // different slider positions for different photos. Without a focus pane the smallest zoom
    // step, 0.01, stands in.
    QVImageView* focus = m_imageContainerView->focusImageView();
    return scaleToSlider(scale, focus ? focus->minScale() : QVImageView::kZoomScales.front(), QVImageView::maxScale());
}

double QVImageViewController::sliderToScale(double value) const
{
    QVImageView* focus = m_imageContainerView->focusImageView();
    return sliderToScale(value, focus ? focus->minScale() : QVImageView::kZoomScales.front(), QVImageView::maxScale());
}

void QVImageViewController::zoomSlide()
{
    int value = m_zoomSlider->value();
    // Snaps to the middle so that 100 % is easy to hit. The guard keeps this setValue from calling
    // zoomSlide again.
    if (value >= 45 && value <= 55) {
        value = 50;
        m_updatingSlider = true;
        m_zoomSlider->setValue(50);
        m_updatingSlider = false;
    }
    const double scale = sliderToScale(value);
    for (QVImageView* pane : keyPanes()) {
        // Fit-in has to go off before the scale is set, because a pane in fit-in mode overwrites
        // its scale from its own size when it is laid out. Direction and target are set too, so
        // the next zoom step does not start from an older pending target.
        pane->setIsFitIn(false);
        pane->setZoomDirection(0);
        pane->setZoomDestScale(scale);
        pane->setScale(scale);
    }
}

void QVImageViewController::updateZoomSizeSlider()
{
    const QVImageView* focus = m_imageContainerView->focusImageView();
    if (!focus)
        return;
    // The slider holds whole numbers only. Without the guard the rounded position would come back
    // through zoomSlide as a slightly different scale, and the pane would leave fit-in mode.
    m_updatingSlider = true;
    m_zoomSlider->setValue(int(std::lround(scaleToSlider(focus->scale()))));
    m_updatingSlider = false;
    // The percentage is cut off, not rounded: a scale of 0.6667 shows as 66%.
    m_zoomLabel->setText(QStringLiteral("%1%").arg(int(focus->scale() * 100)));
}

void QVImageViewController::updateInfoLabel()
{
    const QVImageFileItem::Ptr photo = m_imageContainerView->focusImageFileItem();
    if (!photo) {
        m_infoLabel->setText(QString());
        return;
    }
    const QVThumbnailView::FileItemArray list = m_thumbnailView->fileItemArray1();
    qint64 position = -1;
    // The strip already knows the index of its own focus photo. Any other photo, such as one
    // dropped on a pane, has to be looked up in the list by identity.
    if (photo == m_thumbnailView->focusImageFileItem()) {
        position = m_thumbnailView->focusIndex();
    } else if (list) {
        const auto it = std::find_if(list->cbegin(), list->cend(),
                                     [&photo](const auto& item) { return item.get() == photo.get(); });
        position = it == list->cend() ? -1 : qint64(it - list->cbegin());
    }
    // The position is shown counting from 1, so a photo that is not in the list, at -1, shows as
    // 0.
    const qint64 count = list ? qint64(list->size()) : 0;
    m_infoLabel->setText(QStringLiteral("%1/%2   %3").arg(position + 1).arg(count).arg(QVDisplayName::of(photo->fileName())));
}

void QVImageViewController::updateStatusBarBtn()
{
    using QVNamedImage::imageNamed;
    // The "_s" picture marks a pane that is showing, the "_n" picture a collapsed one.
    m_showHidePhotoBinBtn->setIcon(imageNamed(m_imageThumbSplitView->isSubviewCollapsed(1)
                                                  ? QStringLiteral("split_bottom_n")
                                                  : QStringLiteral("split_bottom_s")));
    m_showHideInfoBtn->setIcon(imageNamed(m_imageInfoSplitView->isSubviewCollapsed(1) ? QStringLiteral("split_right_n")
                                                                                      : QStringLiteral("split_right_s")));
}

// ---- Grid control, previous and next buttons ------------------------------------------------------

void QVImageViewController::updateGridSegmentControl()
{
    // The control is looked up in the window's toolbar each time. Without a window, the item or
    // the segmented control there is nothing to mark.
    QVViewerMainWindow* window = mainWindow();
    auto* item = qobject_cast<QWidgetAction*>(window ? window->toolbarItemWithIdentifier(QStringLiteral("image_grid"))
                                                     : nullptr);
    auto* control = item ? qobject_cast<QVSegmentedControl*>(item->defaultWidget()) : nullptr;
    if (!control)
        return;
    static const char* const kNames[] = {"grid_one", "grid_vtwo", "grid_htwo", "grid_four"};
    const qint32 type = m_imageContainerView->gridType();
    for (int i = 0; i < 4 && i < control->segmentCount(); ++i)
        control->setIcon(i, QVNamedImage::imageNamed(QLatin1String(kNames[i]) + (type == i ? "_s" : "_n")));
}

void QVImageViewController::updatePrevNextButton()
{
    m_nextImageBtn->setEnabled(m_thumbnailView->canNext());
    m_prevImageBtn->setEnabled(m_thumbnailView->canPrev());
}

void QVImageViewController::showPrevNextButton(bool show, double delay)
{
    // 1 means shown and 2 hidden. The flag records the last request, not what is on screen: it
    // changes at once even if the fade is delayed, so repeating a request does not restart its
    // delay.
    const qint64 flag = show ? 1 : 2;
    if (flag == m_controllAnimationFlag)
        return;
    m_controllAnimationFlag = flag;
    QVAnimationClock& clock = QVAnimationClock::shared();
    // A new request replaces one still waiting. If a hide with a delay is followed by a show
    // before it runs, the hide is dropped.
    if (m_buttonTimer)
        clock.stopTimer(m_buttonTimer);
    m_buttonTimer = 0;
    if (delay <= 0) {
        doShowPrevNextButton(show);
        return;
    }
    m_buttonTimer = clock.singleShot(delay, [this, show] {
        m_buttonTimer = 0;
        doShowPrevNextButton(show);
    });
}

void QVImageViewController::doShowPrevNextButton(bool show)
{
    const double target = show ? 1.0 : 0.0;
    for (QVButton* button : {m_prevImageBtn, m_nextImageBtn}) {
        // Shown for a fade out as well, because the button is hidden only when the fade ends. The
        // fade starts from the present opacity, so one reversed halfway goes on from there without
        // a jump.
        button->show();
        button->raise();
        const QPointer<QVButton> guard(button);
        m_buttonAnimator.animate(
            kOpacityKey + button->objectName(), opacityOf(button), target, kButtonFadeDuration,
            [guard](double value) {
                if (guard)
                    setOpacity(guard, value);
            },
            [this, guard, show] {
                // Hides only if hiding is still the last request. A show that came in during the
                // fade must not end with a hidden button.
                if (!show && guard && m_controllAnimationFlag == 2)
                    guard->hide();
            });
    }
}

// Both buttons only move the strip. The panes take their photos from the strip's position.
void QVImageViewController::nextImage() { m_thumbnailView->navigateToNextImage(); }

void QVImageViewController::prevImage() { m_thumbnailView->navigateToPreviousImage(); }

// ---- Split views -------------------------------------------------------------------------------------

bool QVImageViewController::isDragging() { return QGuiApplication::mouseButtons() == Qt::LeftButton; }

// Names the one pane in each split that takes up a change of size. Followed through the nested
// splits, the change ends at the image container, while the edit pane, the information pane and
// the strip keep their extents.
bool QVImageViewController::splitViewShouldAdjustSizeOfSubview(const QVSplitView* splitView,
                                                               const QWidget* subview) const
{
    if (splitView == m_editSplitView)
        return subview == m_imageInfoSplitView;
    if (splitView == m_imageInfoSplitView)
        return subview == m_imageThumbSplitView;
    if (splitView == m_imageThumbSplitView)
        return subview == m_imageContainerView;
    return true;
}

double QVImageViewController::splitViewConstrainMinCoordinate(const QVSplitView* splitView, double proposedMin,
                                                              int, bool) const
{
    if (splitView == m_editSplitView)
        return kEditMinPosition;
    // Positions count from the left or top, so the largest extent of the second pane sets the
    // smallest divider position. If the maximum were 400 in a split 1200 wide, the divider could
    // not go below 800.
    if (splitView == m_imageInfoSplitView)
        return splitView->width() - kInfoMaxWidth;
    if (splitView == m_imageThumbSplitView)
        return splitView->height() - kStripMaxHeight;
    return proposedMin;
}

double QVImageViewController::splitViewConstrainMaxCoordinate(const QVSplitView* splitView, double proposedMax,
                                                              int, bool dragging) const
{
    if (splitView == m_editSplitView)
        return kEditMaxPosition;
    // A drag has to leave the pane its minimum width. Outside a drag the divider may go to within
    // 2 points of the proposed maximum, which lets positions through that a drag may not stop at.
    if (splitView == m_imageInfoSplitView)
        return dragging ? proposedMax - kInfoMinWidth : proposedMax - 2;
    if (splitView == m_imageThumbSplitView)
        return dragging ? proposedMax - kStripMinHeight : proposedMax - 2;
    return proposedMax;
}

bool QVImageViewController::splitViewCanCollapseSubview(const QVSplitView*, const QWidget* subview) const
{
    // The side that holds the images cannot be collapsed in any of the three splits.
    return subview && (subview == m_editView || subview == m_infoView || subview == m_thumbContainerView);
}

bool QVImageViewController::splitViewShouldHideDividerAtIndex(const QVImageViewSplitView* splitView,
                                                              int dividerIndex) const
{
    // Divider i lies between panes i and i + 1 and is hidden when either of them is collapsed.
    return splitView->isSubviewCollapsed(dividerIndex) || splitView->isSubviewCollapsed(dividerIndex + 1);
}

int QVImageViewController::splitViewConstrainDragPosition(const QVImageViewSplitView* splitView, int proposed,
                                                          int dividerIndex) const
{
    // The divider's own thickness is not part of its travel. A split 1000 long with a divider of 1
    // has positions from 0 to 999, and these ends are the proposals for the two limits.
    const double full = splitView->length() - splitView->handleWidth();
    return QVSplitView::constrainedDragPosition(
        proposed, full, splitViewConstrainMinCoordinate(splitView, 0, dividerIndex, true),
        splitViewConstrainMaxCoordinate(splitView, full, dividerIndex, true),
        splitViewCanCollapseSubview(splitView, splitView->pane(dividerIndex)),
        splitViewCanCollapseSubview(splitView, splitView->pane(dividerIndex + 1)));
}

void QVImageViewController::splitViewDidResizeSubviews(QVImageViewSplitView* splitView)
{
    if (!splitView)
        return;
    // A split with fewer than two panes has no divider to show or hide.
    if (splitView->count() > 1)
        splitView->setDividerHidden(0, splitViewShouldHideDividerAtIndex(splitView, 0));
    if (m_showHidePhotoBinBtn)
        updateStatusBarBtn();
}

void QVImageViewController::splitViewSavePosition(QVSplitView* splitView)
{
    // Stores the second pane's extent with its divider, the same measure toggleCollapsiblePane
    // writes and storedExtent expects. Change all three together. The edit split's position is not
    // stored.
    if (splitView == m_imageInfoSplitView)
        writeSetting(kImageInfoSplitPos, splitView->width() - splitView->splitPosition());
    else if (splitView == m_imageThumbSplitView)
        writeSetting(kPhotoBinSplitPos, splitView->height() - splitView->splitPosition());
}

void QVImageViewController::toggleSplit(QVImageViewSplitView* splitView, double position)
{
    // The list is kept for the end of the animation, so the panes that lost interpolation get it
    // back even if the grid shows others by then.
    const QList<QVImageView*> panes = m_imageContainerView->visibleImageView();
    for (QVImageView* pane : panes)
        pane->setInterpolationNone(true);
    // Stays set until the animation ends, and toggleCollapsiblePane refuses to start while it is.
    splitView->setIsAnimationRunning(true);
    const double from = splitView->splitPosition();
    const QPointer<QVImageViewSplitView> guard(splitView);
    QVAnimationGroup::begin(
        splitView, QVAnimationGroup::kDefaultDuration,
        [guard, from, position](double t) {
            // t runs the divider evenly from its start to its target: from 750 to 1000, t = 0.5
            // gives 875.
            if (guard)
                guard->setSplitPosition(from + (position - from) * t);
        },
        [this, guard, panes] {
            if (guard) {
                guard->setIsAnimationRunning(false);
                guard->saveSubviewFrames();
            }
            for (QVImageView* pane : panes)
                pane->setInterpolationNone(false);
            updateStatusBarBtn();
        });
}

void QVImageViewController::image_View_PhotoBin(QObject*)
{
    toggleCollapsiblePane(m_imageThumbSplitView, kPhotoBinSplitPos, kStripMinHeight);
}

void QVImageViewController::image_View_Info(QObject*)
{
    toggleCollapsiblePane(m_imageInfoSplitView, kImageInfoSplitPos, kInfoMinWidth);
}

// The second pane: shown again at its saved extent (at least `minimum`),
// or collapsed with its extent saved.
void QVImageViewController::toggleCollapsiblePane(QVImageViewSplitView* split, const QString& key, double minimum)
{
    // A toggle in mid-animation would save the divider's passing position as the pane's extent.
    if (split->isAnimationRunning())
        return;
    const QRect bounds = split->rect();
    const bool horizontal = split->orientation() == Qt::Horizontal;
    // Starts at the far edge, the target for collapsing. In a split 1200 wide with the divider at
    // 950, collapsing saves 250 and moves to 1200, and opening again moves to 1200 - 250 = 950.
    // The minimum takes over when nothing, or too small an extent, is stored.
    double position = horizontal ? bounds.x() + bounds.width() : bounds.y() + bounds.height();
    if (split->isSubviewCollapsed(1))
        position -= std::max(minimum, platform::UserDefaults::doubleValue(key, 0));
    else
        writeSetting(key, split->length() - split->splitPosition());
    toggleSplit(split, position);
}

// ---- Keys --------------------------------------------------------------------------------------------------

QList<QVImageView*> QVImageViewController::keyPanes() const
{
    // The panes that zoom and pan commands act on, shared by the keys and the zoom slider. The
    // list is empty when there is no focus pane, so callers can loop over it without a test.
    if (isCompareMode())
        return m_imageContainerView->visibleImageView();
    QVImageView* focus = m_imageContainerView->focusImageView();
    return focus ? QList<QVImageView*>{focus} : QList<QVImageView*>{};
}

bool QVImageViewController::keyDown(QKeyEvent* event)
{
    // Tells keyUp what the last key did: 0 for paging or nothing, 1 for a zoom, 2 for a pan. A
    // return value of true means the key has been used up.
    m_keyActionFlag = 0;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool option = modifiers & Qt::AltModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool command = modifiers & Qt::ControlModifier;
    QVThumbnailView* strip = m_thumbnailView;
    auto page = [this, strip](bool can, void (QVThumbnailView::*move)()) {
        // At the end of the list the key is not used up, and the view's ordinary handling gets it.
        if (!can)
            return false;
        // Comes before the move, so that photos passing by while a key is held are drawn fast from
        // the first one. keyUp turns interpolation on again and redraws.
        setImageViewInterpolationNone(true, false);
        (strip->*move)();
        updatePrevNextButton();
        showPrevNextButton(false, 0);
        return true;
    };
    auto scroll = [this](double dx, double dy) {
        for (QVImageView* pane : keyPanes())
            pane->scrollByDeltaX(dx, dy, true);
        m_keyActionFlag = 2;
        return true;
    };
    switch (event->key()) {
    case Qt::Key_Up:
    // Alt zooms and goes before Shift, which pans. Without either the key does nothing but is
    // still used up.
    case Qt::Key_Down: {
        const bool up = event->key() == Qt::Key_Up;
        if (option) {
            for (QVImageView* pane : keyPanes()) {
                if (up)
                    pane->zoomInAtPoint(nullptr);
                else
                    pane->zoomOutAtPoint(nullptr);
            }
            m_keyActionFlag = 1;
        } else if (shift) {
            scroll(0, up ? 100 : -100);
        }
        return true;
    }
    case Qt::Key_Left:
        // Control goes before Shift: with Control the strip jumps to its first photo, with Shift
        // the photo pans, and otherwise the strip goes back by one.
        if (command)
            return page(strip->canFirst(), &QVThumbnailView::navigateToFirstImage);
        if (shift)
            return scroll(100, 0);
        return page(strip->canPrev(), &QVThumbnailView::navigateToPreviousImage);
    case Qt::Key_Right:
        if (command)
            return page(strip->canLast(), &QVThumbnailView::navigateToLastImage);
        if (shift)
            return scroll(-100, 0);
        return page(strip->canNext(), &QVThumbnailView::navigateToNextImage);
    case Qt::Key_Space:
        // Space and Escape are used up even when there is no main window to act.
        if (QVViewerMainWindow* window = mainWindow())
            window->flagClicked();
        return true;
    case Qt::Key_Escape:
        if (QVViewerMainWindow* window = mainWindow())
            window->view_ThumbnailView();
        return true;
    default:
        return false;
    }
}

void QVImageViewController::keyUp(QKeyEvent* event)
{
    // A held key can send a release before each repeated press. Only the real release counts, so
    // interpolation stays off for as long as the key is down.
    if (event->isAutoRepeat())
        return;
    // After a zoom or a pan nothing is restored here, because those animations can still be
    // running and manage fast drawing themselves.
    if (m_keyActionFlag == 0)
        setImageViewInterpolationNone(false, true);
}

void QVImageViewController::flagsChanged()
{
    // Goes to every visible pane, not just the key panes, since each one sets its own cursor from
    // the modifiers.
    for (QVImageView* pane : m_imageContainerView->visibleImageView())
        pane->flagsChanged();
}

bool QVImageViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Only key events are the view's own, and only those are read against
    // the view: while it is being destroyed (as by the window that holds it),
    // events still reach this filter from ~QWidget, when the object is no
    // longer a QVContentView and m_view must not be read.
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        || watched != m_view)
        return QObject::eventFilter(watched, event);
    switch (type) {
    case QEvent::ShortcutOverride: {
        // The arrows and Space are the large view's own while it has the
        // keyboard, whatever the menus bind to them.
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Accepting the override makes Qt send the key as an ordinary press, which comes back
        // through this filter to keyDown, instead of triggering a shortcut. This holds with any
        // modifiers. Escape is not in the list, so a shortcut bound to it goes first.
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right
            || key == Qt::Key_Space)
            event->accept();
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Modifier keys only refresh the cursors and are passed on. They must not reach keyDown or
        // keyUp: pressing one would reset m_keyActionFlag, and releasing one could turn
        // interpolation on again while an arrow key is still held.
        const bool modifier = key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control
                              || key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta;
        if (modifier) {
            flagsChanged();
            return false;
        }
        // The result decides whether the event stops here: true ends it, false lets the view
        // handle the key. Releases are always passed on.
        if (event->type() == QEvent::KeyPress)
            return keyDown(key);
        keyUp(key);
        return false;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
