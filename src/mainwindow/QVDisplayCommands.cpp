/*
 * Carries out the View and Go menu commands of a main window, plus the status bar's thumbnail size
 * slider. The menu items reach their handlers through the closures set up in bindCommands, and
 * most handlers first ask shownLargeView which mode the window is in: the large view's panes take
 * the command when it is up, the thumbnail browser otherwise. Browser display changes are applied
 * to the view, stored in the user defaults and followed by a reload or redraw. Sliders and menu
 * are then brought back in line with the view, with slider signals blocked so that the update does
 * not come back as a new command. The refresh methods at the end push changed group data into the
 * browser, its tip and the large view's strip.
 */
#include "mainwindow/QVDisplayCommands.h"

#include "browser/QVBrowserServices.h"
#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserTipView.h"
#include "browser/QVImageBrowserView.h"
#include "browser/QVThumbnailBufferManager.h"
#include "controls/QVContentView.h"
#include "controls/QVToolbar.h"
#include "core/QVAppDelegate.h"
#include "core/QVDatabase.h"
#include "core/QVOpenFiles.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMainWindowLargeView.h"
#include "mainwindow/QVSlideShowCommands.h"
#include "mainwindow/QVSourceListCommands.h"
#include "mainwindow/QVSourceView.h"
#include "mainwindow/QVStatusBarView.h"
#include "model/QVGroupTreeDataSource.h"
#include "platform/DelayedCalls.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"

#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QSet>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QWidgetAction>

#include <cmath>

namespace UD = platform::UserDefaults;
using Pane = QVMainWindowLargeView::Pane;

namespace {

// The size that the middle of the slider stands for. It lies 96 above kMinSize and 96 below
// kMaxSize, which is where the literal 96 in the slider mappings comes from; changing one of these
// three constants means changing those formulas too.
constexpr double kDetentSize = 160;
constexpr double kMinSize = 64;
constexpr double kMaxSize = 256;
// Added or taken off by each zoom command in the browser, before the stop at kDetentSize and the
// limits are applied.
constexpr double kZoomStep = 9;

// Rounds to a whole number; under the default rounding mode a tie goes to the even neighbour, so
// 2.5 gives 2.
double rounded(double value) { return std::nearbyint(value); }

// For a single value. Commands that store several values call UD directly and synchronize once
// after the last one.
void writeSetting(const QString& key, const QVariant& value)
{
    UD::setObject(key, value);
    UD::synchronize();
}

// The Go menu's tags with their targets.
const std::pair<int, QVDisplayCommands::GoTo> kGoItems[] = {
    {3, QVDisplayCommands::GoTo::PreviousItem},   {4, QVDisplayCommands::GoTo::NextItem},
    {5, QVDisplayCommands::GoTo::FirstItem},      {6, QVDisplayCommands::GoTo::LastItem},
    {7, QVDisplayCommands::GoTo::PreviousGroup},  {8, QVDisplayCommands::GoTo::NextGroup},
    {9, QVDisplayCommands::GoTo::FirstGroupItem}, {10, QVDisplayCommands::GoTo::LastGroupItem},
};
// The sort items are the View menu's 40 + the sort tag.
constexpr int kSortItemBase = 40;
// Tags 1 to 6 and 8 pick a field, 10 and 11 only a direction. Tag 8, for example, is menu item 48.
// A tag added here also needs a case in arrangedSort, because doArrangeMenu drops the tags that it
// refuses.
const int kSortTags[] = {1, 2, 3, 4, 5, 6, 8, 10, 11};

} // namespace

// The window is the QObject parent, so this object is destroyed with it. The menu is not known
// yet: until bindCommands runs, updateMenuItems returns at once.
QVDisplayCommands::QVDisplayCommands(QVMainWindowController& controller) : QObject(controller.window()), m_controller(controller)
{
    // The size slider sits at the status bar's right end, left of the info
    // pane's button.
    QVStatusBarView* bar = controller.statusBarView();
    m_thumbnailSizeSlider = new QSlider(Qt::Horizontal, bar);
    m_thumbnailSizeSlider->setObjectName(QStringLiteral("ThumbnailSizeSlider"));
    // The mapping functions are written for exactly this range: 0 is the smallest thumbnail, 100
    // the largest.
    m_thumbnailSizeSlider->setRange(0, 100);
    m_thumbnailSizeSlider->setValue(50);
    m_thumbnailSizeSlider->setFocusPolicy(Qt::NoFocus);
    m_thumbnailSizeSlider->setToolTip(platform::localized("ThumbnailSizeSlider"));
    m_thumbnailSizeSlider->resize(100, 16);
    bar->setRightViews({controller.showHideInfoBtn(), m_thumbnailSizeSlider});
    // Connected after the initial setValue, which would otherwise run thumbnailSizeSlide and
    // overwrite the stored thumbnail size during construction.
    connect(m_thumbnailSizeSlider, &QSlider::valueChanged, this,
            [this] { thumbnailSizeSlide(m_thumbnailSizeSlider); });
}

// The result is checked for null at each use in these commands.
QVAppDelegate* QVDisplayCommands::delegate() const { return QVAppDelegate::defaultAppDelegate(); }

// ---- Mappings -------------------------------------------------------------------------------

double QVDisplayCommands::thumbSizeToSlider(double size)
{
    // The centre is a dead zone: slider values 45 to 55 all mean kDetentSize, so each side has 45
    // steps for its 96 units of size.
    if (size == kDetentSize)
        return 50;
    // Upper side, 55 to 100. Size 208 gives 48 / 96 * 45 + 55 = 77.5, rounded to 78; size 256
    // gives 100.
    if (size > kDetentSize)
        return rounded((size - kDetentSize) / 96 * 45 + 55);
    // Lower side, 0 to 45. Size 64 gives 0 and size 112 gives 22.5, which rounds to the even 22.
    return rounded((size - kMinSize) / 96 * 45);
}

// Inverse of thumbSizeToSlider, up to rounding. A slider step is worth a little over two units of
// size, so some sizes do not survive the round trip: 82 becomes 8, and 8 becomes 81.
double QVDisplayCommands::sliderToThumbSize(double value)
{
    if (value >= 45 && value <= 55)
        return kDetentSize;
    // 56 gives 162 and 100 gives 256.
    if (value > 55)
        return rounded((value - 55) * 96 / 45 + kDetentSize);
    // 44 gives 158 and 0 gives 64, so leaving the dead zone moves the size by only about two
    // units.
    return rounded(value * 96 / 45 + kMinSize);
}

// Two straight lines meeting at scale 1 in the middle: scales 0.2 to 1 fill the left half and 1 to
// 3 the right half, which is therefore coarser. Scale 0.6 gives 25 and scale 2 gives 75. The
// result is not rounded here; the caller does that.
double QVDisplayCommands::thumbSpaceScaleToSlider(double scale)
{
    if (scale == 1)
        return 50;
    if (scale < 1)
        return (scale - 0.2) / 0.8 * 50;
    return (scale - 1) * 0.5 * 50 + 50;
}

// Exact counterpart of thumbSpaceScaleToSlider: 0 gives 0.2, 25 gives 0.6, 50 gives 1, 75 gives 2
// and 100 gives 3. The lowest scale stays above zero.
double QVDisplayCommands::sliderToThumbSpaceScale(double value)
{
    if (value < 50)
        return value * 0.8 / 50 + 0.2;
    return ((value - 50) + (value - 50)) / 50 + 1;
}

// A step that would jump over kDetentSize stops on it: 154 goes to 160 rather than 163, and the
// next step to 169. Near the top, 250 goes to 256.
double QVDisplayCommands::zoomedInThumbnailSize(double size)
{
    double next = size + kZoomStep;
    if (size < kDetentSize && next > kDetentSize)
        next = kDetentSize;
    return std::min(next, kMaxSize);
}

// Mirror of zoomedInThumbnailSize: 165 stops at 160 instead of 156, the next step gives 151, and
// 70 ends at 64.
double QVDisplayCommands::zoomedOutThumbnailSize(double size)
{
    double next = size - kZoomStep;
    if (size > kDetentSize && next < kDetentSize)
        next = kDetentSize;
    return std::max(next, kMinSize);
}

// Maps View menu tags 1 to 7 to the style bit they toggle. 0 means that the tag has no bit, and
// doThumbnailAndInfoMenu then does nothing.
quint64 QVDisplayCommands::styleBitForTag(qint64 tag)
{
    switch (tag) {
    case 1:
        return QVImageBrowserStyleFileName;
    case 2:
        return QVImageBrowserStyleFileSize;
    case 3:
        return QVImageBrowserStyleImageSize;
    case 4:
        return QVImageBrowserStyleFlag;
    case 5:
        return QVImageBrowserStyleStar;
    case 6:
        return QVImageBrowserStyleShadow;
    case 7:
        return QVImageBrowserStyleFitIn;
    default:
        return 0;
    }
}

// Turns a sort tag into a field and a direction. Both outputs must hold the current values on
// entry, since some tags write only one of them and an unknown tag answers false and writes
// neither.
bool QVDisplayCommands::arrangedSort(qint64 tag, qint32* sortType, bool* descending)
{
    // A sort field comes with its natural direction: the dates newest first.
    switch (tag) {
    case 1:
    case 2:
    case 5:
    case 6:
        *sortType = qint32(tag);
        *descending = false;
        return true;
    case 3:
    case 4:
        *sortType = qint32(tag);
        *descending = true;
        return true;
    // The one field whose sort type differs from its tag: it is stored as 0.
    case 8:
        *sortType = 0;
        *descending = false;
        return true;
    // Direction only, 11 for descending and 10 for ascending; the field passed in stays as it was.
    case 10:
    case 11:
        *descending = tag == 11;
        return true;
    default:
        return false;
    }
}

// The order of the tests is the priority of the tips: a missing root hides a missing selection,
// and both are reported even when groups are shown. Scanning and NoPhoto come up only when there
// is a root and a selection but no group.
qint64 QVDisplayCommands::imageBrowserTipKind(bool hasFolderAliasItem, bool hasSelectedItem, bool showsGroups,
                                              qint64 isScanning)
{
    if (!hasFolderAliasItem)
        return QVImageBrowserTipView::NoRoot;
    if (!hasSelectedItem)
        return QVImageBrowserTipView::NoSelection;
    if (showsGroups)
        return QVImageBrowserTipView::None;
    return isScanning >= 1 ? QVImageBrowserTipView::Scanning : QVImageBrowserTipView::NoPhoto;
}

// The large view object can exist while the browser is on screen, so its existence proves nothing.
// It counts as shown only while its view is this window's central widget, and this comparison is
// how the commands tell the two modes apart.
QVMainWindowLargeView* QVDisplayCommands::shownLargeView(const QVMainWindowController& controller)
{
    QVMainWindowLargeView* largeView = QVMainWindowLargeView::current();
    QMainWindow* window = controller.window();
    if (!largeView || !window || !largeView->view())
        return nullptr;
    return window->centralWidget() == largeView->view() ? largeView : nullptr;
}

// ---- Binding ------------------------------------------------------------------------------------

void QVDisplayCommands::bindCommands(QVMainMenu& menu)
{
    // Set before anything else, since thumbSpaceSlider and updateMenuItems further down both give
    // up while it is null.
    m_menu = &menu;
    m_slideShowCommands = new QVSlideShowCommands(m_controller);
    using M = QVMainMenu;
    // The tag is captured by value, so each item keeps its own number after the loop has moved on.
    // The range has to match the cases of styleBitForTag.
    for (int tag = 1; tag <= 7; ++tag)
        menu.bind(M::View, tag, [this, tag] { doThumbnailAndInfoMenu(tag); });
    menu.bind(M::View, 9, [this] { view_fitIn(); });
    menu.bind(M::View, 10, [this] { view_ActualSize(); });
    menu.bind(M::View, 12, [this] { view_ThumbnailView(); });
    menu.bind(M::View, 13, [this] { view_BrowserView(); });
    menu.bind(M::View, 14, [this] { view_SlideshowView(); });
    menu.bind(M::View, 22, [this] { view_zoomIn(); });
    menu.bind(M::View, 23, [this] { view_zoomOut(); });
    // The menu action itself is passed on as the sender, looked up when the command runs.
    menu.bind(M::View, 25, [this] { view_PhotoBin(m_menu->action(QVMainMenu::View, 25)); });
    menu.bind(M::View, 26, [this] { view_Navigation(); });
    for (int grid = 0; grid < 4; ++grid)
        menu.bind(M::View, 28 + grid, [this, grid] { view_Grid(grid); });
    for (int tag : kSortTags)
        menu.bind(M::View, kSortItemBase + tag, [this, tag] { doArrangeMenu(tag); });
    for (const auto& [item, target] : kGoItems)
        menu.bind(M::Go, item, [this, target = target] { go(target); });
    // The spacing item acts through its slider.
    menu.bind(M::View, 8, [] {});
    if (QSlider* slider = thumbSpaceSlider())
        connect(slider, &QSlider::valueChanged, this, [this, slider] { view_ThumbSpaceSlide(slider); });

    // A second refresh path beside the event filter, so the items are also current for changes
    // that do not touch the window's children.
    connect(menu.menu(M::View), &QMenu::aboutToShow, this, &QVDisplayCommands::updateMenuItems);
    // The mode follows the window's content view: the items follow it at
    // the next turn once the window's children change.
    if (QMainWindow* window = m_controller.window())
        window->installEventFilter(this);
    updateMenuItems();
}

// Only watches: the event goes on to the base class whatever it is. The refresh waits for the next
// turn because these events arrive in the middle of a change of children, when the central widget
// that shownLargeView looks at may not be in place yet.
bool QVDisplayCommands::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_controller.window()
        && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved))
        platform::DelayedCalls::perform(this, QStringLiteral("updateMenuItems"), 0, [this] { updateMenuItems(); });
    return QObject::eventFilter(watched, event);
}

// Finds the slider inside the widget of View item 8, recognised by its "tag" property being 1.
// Null when there is no menu yet, the item is not a widget action, or no slider has that tag;
// callers must allow for it.
QSlider* QVDisplayCommands::thumbSpaceSlider() const
{
    auto* item = m_menu ? qobject_cast<QWidgetAction*>(m_menu->action(QVMainMenu::View, 8)) : nullptr;
    QWidget* view = item ? item->defaultWidget() : nullptr;
    if (!view)
        return nullptr;
    for (QSlider* slider : view->findChildren<QSlider*>())
        if (slider->property("tag").toInt() == 1)
            return slider;
    return nullptr;
}

void QVDisplayCommands::updateMenuItems()
{
    if (!m_menu)
        return;
    // Enabled states, check marks and titles are the validation's.
    m_controller.validateMenuItems();
    updateThumbSpaceScaleSlider(thumbSpaceSlider());
}

// ---- Browser display -----------------------------------------------------------------------

void QVDisplayCommands::doThumbnailAndInfoMenu(qint64 tag)
{
    // Each command flips its bit with an exclusive or, so choosing the same item twice restores
    // the earlier style.
    const quint64 bit = styleBitForTag(tag);
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    if (!bit || !browser)
        return;
    QVMainWindowLargeView* largeView = shownLargeView(m_controller);
    if (largeView && (tag == 4 || tag == 5)) {
        // The large view keeps its own badges.
        largeView->setStyle(largeView->style() ^ bit);
    } else {
        // Only the browser's style is stored; a flip of tag 4 or 5 in the large view leaves the
        // defaults untouched.
        browser->setStyle(browser->style() ^ bit);
        UD::setObject(QStringLiteral("ImageBrowserViewStyle"), qulonglong(browser->style()));
        UD::setObject(QStringLiteral("ImageBrowserViewStyleVersion"), qulonglong(1));
        UD::synchronize();
    }
    // The shadow bit gets by with a redraw, while the other bits reload the browser.
    if (tag == 6)
        browser->setNeedsDisplay(true);
    else
        browser->reloadData();
    updateMenuItems();
}

// Shared tail of the slider and zoom commands. The browser must exist and already have its new
// size; the callers check the one and do the other first.
void QVDisplayCommands::thumbnailSizeDidChange()
{
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    // Reads the size back from the browser, so the stored value is the one the view really holds.
    writeSetting(QStringLiteral("ThumbnailSize"), browser->thumbnailSize());
    browser->reloadData();
    // Room for three pages of thumbnails: with 20 items on a page the count becomes 60. It is set
    // again here because the number of items on a page depends on their size.
    if (QVAppDelegate* d = delegate())
        if (const auto buffer = d->thumbnailBufferManager())
            buffer->setBufferCount(quint64(3 * browser->pageItemCount()));
}

void QVDisplayCommands::thumbnailSizeSlide(QSlider* slider)
{
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    if (!slider || !browser)
        return;
    int value = slider->value();
    if (value >= 45 && value <= 55) {
        // The slider snaps to its centre.
        const QSignalBlocker blocker(slider);
        // Signals are blocked because this runs inside valueChanged; moving the slider from 47 to
        // 50 would otherwise call this method again from within itself.
        slider->setValue(50);
        value = 50;
    }
    browser->setThumbnailSize(sliderToThumbSize(value));
    thumbnailSizeDidChange();
}

namespace {

// The panes a zoom command goes to: every visible one in compare mode,
// else the focus pane.
QList<Pane*> zoomPanes(QVMainWindowLargeView& largeView)
{
    // An empty list, when no pane has the focus, makes the zoom commands do nothing.
    if (largeView.isCompareMode())
        return largeView.visibleImageView();
    Pane* focus = largeView.focusImageView();
    return focus ? QList<Pane*>{focus} : QList<Pane*>();
}

} // namespace

void QVDisplayCommands::view_zoomIn()
{
    // While the large view is up the command ends here, leaving the thumbnail size and its stored
    // setting as they are.
    if (QVMainWindowLargeView* largeView = shownLargeView(m_controller)) {
        for (Pane* pane : zoomPanes(*largeView))
            pane->zoomInAtPoint(std::nullopt);
        return;
    }
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    if (!browser)
        return;
    // The size is computed directly rather than through the slider, whose steps are too coarse for
    // it; the slider is then moved to match.
    browser->setThumbnailSize(zoomedInThumbnailSize(browser->thumbnailSize()));
    updateThumbSizeSlider();
    thumbnailSizeDidChange();
}

void QVDisplayCommands::view_zoomOut()
{
    if (QVMainWindowLargeView* largeView = shownLargeView(m_controller)) {
        for (Pane* pane : zoomPanes(*largeView))
            pane->zoomOutAtPoint(std::nullopt);
        return;
    }
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    if (!browser)
        return;
    browser->setThumbnailSize(zoomedOutThumbnailSize(browser->thumbnailSize()));
    updateThumbSizeSlider();
    thumbnailSizeDidChange();
}

// Like view_ActualSize, this has an effect only in the large view; in the browser it does nothing.
void QVDisplayCommands::view_fitIn()
{
    if (QVMainWindowLargeView* largeView = shownLargeView(m_controller))
        for (Pane* pane : zoomPanes(*largeView))
            pane->fitInWithAnimation(true);
}

void QVDisplayCommands::view_ActualSize()
{
    if (QVMainWindowLargeView* largeView = shownLargeView(m_controller))
        for (Pane* pane : zoomPanes(*largeView))
            pane->actualSize();
}

void QVDisplayCommands::view_ThumbSpaceSlide(QSlider* slider)
{
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    if (!slider || !browser)
        return;
    // The scale is set first and then read back for storing, so the defaults hold what the browser
    // accepted.
    browser->setThumbnailSpaceScale(sliderToThumbSpaceScale(slider->value()));
    writeSetting(QStringLiteral("ThumbSpaceScale"), browser->thumbnailSpaceScale());
    browser->reloadData();
}

void QVDisplayCommands::updateThumbSizeSlider()
{
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    if (!m_thumbnailSizeSlider || !browser)
        return;
    // With signals on, the move would run thumbnailSizeSlide and replace the exact size with the
    // slider's rounded one: a zoom to 82 shows as 8 and would come back as 81.
    const QSignalBlocker blocker(m_thumbnailSizeSlider);
    m_thumbnailSizeSlider->setValue(int(thumbSizeToSlider(browser->thumbnailSize())));
}

void QVDisplayCommands::updateThumbSpaceScaleSlider(QSlider* slider)
{
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    if (!slider || !browser)
        return;
    // This runs whenever the menu is refreshed, so with signals on merely opening the View menu
    // could store a new scale and reload the browser.
    const QSignalBlocker blocker(slider);
    slider->setValue(int(rounded(thumbSpaceScaleToSlider(browser->thumbnailSpaceScale()))));
}

void QVDisplayCommands::doArrangeMenu(qint64 tag)
{
    QVAppDelegate* d = delegate();
    if (!d)
        return;
    // Starts from the current field and direction, because tags 10 and 11 replace only the
    // direction.
    qint32 sortType = d->sortType();
    bool descending = d->descendingSort();
    if (!arrangedSort(tag, &sortType, &descending))
        return;
    // Direction and field are both set before the scan is started, so it never begins with one new
    // and one old value.
    d->setDescendingSort(descending);
    d->setSortType(sortType);
    d->scan(true);
    UD::setObject(QStringLiteral("SortType"), qint64(d->sortType()));
    UD::setObject(QStringLiteral("DescendingSort"), d->descendingSort());
    UD::synchronize();
    updateMenuItems();
}

// ---- Mode switches -------------------------------------------------------------------------------

void QVDisplayCommands::view_BrowserView()
{
    // Opens the first selected photo in the large view. Nothing happens when the large view is
    // already up or no valid photo is selected.
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    if (!browser || shownLargeView(m_controller))
        return;
    const QVImageBrowserIndex index = browser->firstSelectItem(false);
    if (QVImageBrowserView::isValidIndex(index))
        browser->enterToLargeView(index, std::nullopt);
}

// Leaves the large view for the browser. The large view object lives on, so its photos, buffers
// and pins are released by hand, and the opened files are forgotten so that they no longer limit
// the strip in updateLargeViewData. The swap of the central widget is the turning point: from
// there on shownLargeView answers null and the refreshes that follow see browser mode.
void QVDisplayCommands::view_ThumbnailView()
{
    QVMainWindowLargeView* largeView = shownLargeView(m_controller);
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    QMainWindow* window = m_controller.window();
    if (!largeView || !browser || !window)
        return;
    QVAppDelegate* d = delegate();
    largeView->view()->setFocus(Qt::OtherFocusReason);
    if (d)
        d->setOpenFiles(nullptr);

    // The large view lets go of its photos.
    largeView->cancelAllImageLoading();
    largeView->clearImageBuffers();
    largeView->clearFileItemArray();
    largeView->clearAllImageViewFixedFileItem(true);
    largeView->clearAllImageViewPin();
    for (Pane* pane : largeView->allImageView())
        pane->stopProgressIndicator();

    // The browser's toolbar items come back in front of the large view's,
    // which are then taken out.
    if (QVToolbar* toolbar = m_controller.mainToolbar()) {
        // With 5 browser items and 3 large view items, the browser's go in at 0 to 4 and push the
        // others to 5, 6 and 7. Each removal at index 5 moves the next one down, so the same index
        // is removed three times.
        const QList<QAction*>& items = m_controller.mainToolbarItems();
        for (int i = 0; i < items.size(); ++i)
            toolbar->insertItemWithItemIdentifier(QVToolbar::itemIdentifier(items.at(i)), i);
        const qsizetype largeViewItems = largeView->imageViewToolbarItems().size();
        for (qsizetype i = 0; i < largeViewItems; ++i)
            toolbar->removeItemAtIndex(int(items.size()));
    }

    // The info pane's container goes home, below the pane's bar.
    if (QWidget* info = m_controller.infoContainView(); info && m_controller.infoView()) {
        QWidget* pane = m_controller.infoView();
        info->setParent(pane);
        // Capped at the pane's height so that the container's height cannot turn negative: a pane
        // 10 high gives a bar of 10 and a container of 0.
        const int bar = std::min(23, pane->height());
        info->setGeometry(0, bar, pane->width(), pane->height() - bar);
        info->show();
    }

    // The browser's content view takes the window again; the large view
    // keeps its own.
    window->takeCentralWidget();
    window->setCentralWidget(m_controller.mainContentView());
    m_controller.updateStatusBarShowHide();

    if (const auto capture = browser->captureScrollWithMode(QVImageBrowserView::CaptureFirstSelected))
        browser->setScrollCapture(capture);
    browser->reloadData();
    // Once the pane has its size again, the selected photo is brought clear
    // of the pinned group bar.
    const QPointer<QVImageBrowserView> shown(browser);
    // The guarded pointer covers the case that the browser is destroyed before the delayed call
    // runs.
    platform::DelayedCalls::perform(browser, QStringLiteral("scrollSelectionIntoView"), 0, [shown] {
        if (!shown)
            return;
        if (const QVImageBrowserIndex first = shown->firstSelectItem(false); first.isValid())
            shown->scrollIndexToVisible(first);
    });

    updateImageBrowserTipView();
    largeView->showPrevNextButton(false, 0);
    browser->setFocus(Qt::OtherFocusReason);
    // Without a delegate the title is updated with an empty folder list.
    m_controller.updateWindowTitleWithFolderPaths(d ? d->selectedFolderPathArray() : QStringList());
    updateMenuItems();
}

void QVDisplayCommands::view_SlideshowView()
{
    if (m_slideShowCommands)
        m_slideShowCommands->view_SlideshowView();
}

// ---- Large view commands ------------------------------------------------------------------------

void QVDisplayCommands::view_Grid(int gridType)
{
    // Accepts grid types 0 to 3, the four that bindCommands attaches to View items 28 to 31, and
    // only while the large view is shown.
    QVMainWindowLargeView* largeView = shownLargeView(m_controller);
    if (!largeView || gridType < 0 || gridType > 3)
        return;
    largeView->view()->setFocus(Qt::OtherFocusReason);
    largeView->setGridType(gridType);
    updateGridSegmentControl();
}

void QVDisplayCommands::view_Grid_Clicked(int segment)
{
    if (segment >= 0 && segment <= 3)
        view_Grid(segment);
}

void QVDisplayCommands::updateGridSegmentControl()
{
    // Goes by the existing large view, shown or not, so the control can be brought up to date
    // before the view is on screen.
    if (QVMainWindowLargeView* largeView = QVMainWindowLargeView::current())
        largeView->updateGridSegmentControl();
}

void QVDisplayCommands::view_Navigation()
{
    if (QVMainWindowLargeView* largeView = shownLargeView(m_controller))
        largeView->setNavigationViewHidden(!largeView->isNavigationViewHidden());
}

void QVDisplayCommands::view_PhotoBin(QObject* sender)
{
    if (QVMainWindowLargeView* largeView = shownLargeView(m_controller))
        largeView->image_View_PhotoBin(sender);
}

// ---- Go-to commands --------------------------------------------------------------------------------

namespace {

// Each go-to command: the browser's target query and the strip's move
// (none for the group commands).
struct GoToCommand {
    QVImageBrowserIndex (QVImageBrowserView::*browserTarget)() const;
    // Null for the four group commands, which go then ignores while the large view is up.
    void (QVMainWindowLargeView::*stripMove)();
};

GoToCommand goToCommand(QVDisplayCommands::GoTo target)
{
    using G = QVDisplayCommands::GoTo;
    using V = QVImageBrowserView;
    using L = QVMainWindowLargeView;
    switch (target) {
    case G::PreviousItem:
        // The cast names the signature without arguments, which selects that overload of
        // prevIndex; nextIndex below needs the same.
        return {static_cast<QVImageBrowserIndex (V::*)() const>(&V::prevIndex), &L::navigateToPreviousImage};
    case G::NextItem:
        return {static_cast<QVImageBrowserIndex (V::*)() const>(&V::nextIndex), &L::navigateToNextImage};
    case G::FirstItem:
        return {&V::firstIndex, &L::navigateToFirstImage};
    case G::LastItem:
        return {&V::lastIndex, &L::navigateToLastImage};
    case G::PreviousGroup:
        return {&V::previousGroup, nullptr};
    case G::NextGroup:
        return {&V::nextGroup, nullptr};
    case G::FirstGroupItem:
        return {&V::firstIndexInGroup, nullptr};
    // Leaves the switch for the return at the end, so every path of the function returns a
    // command.
    case G::LastGroupItem:
        break;
    }
    return {&V::lastIndexInGroup, nullptr};
}

} // namespace

// In the browser the move has two steps: a query for the target index, then the jump. An invalid
// index, where there is nowhere to go, leaves the browser as it is.
void QVDisplayCommands::go(GoTo target)
{
    const GoToCommand command = goToCommand(target);
    if (QVMainWindowLargeView* largeView = shownLargeView(m_controller)) {
        // The strip moves its focus; groups are the browser's.
        if (command.stripMove)
            (largeView->*command.stripMove)();
        return;
    }
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    if (!browser)
        return;
    const QVImageBrowserIndex index = (browser->*command.browserTarget)();
    if (QVImageBrowserView::isValidIndex(index))
        browser->gotoIndex(index);
}

// ---- Refreshes ---------------------------------------------------------------------------------------

void QVDisplayCommands::updateImageBrowserViewData()
{
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    if (!browser)
        return;
    // Without a data source the browser is given an empty list, which clears its groups.
    const QVGroupTreeDataSource* source = m_controller.groupTreeDataSource();
    browser->updateImageBrowserViewData(source ? source->leafGroupItemArray() : QVGroupItem::List());
}

void QVDisplayCommands::updateImageBrowserTipView()
{
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    QVImageBrowserContainerView* container = QVImageBrowserContainerView::containerOf(browser);
    QVAppDelegate* d = delegate();
    if (!container || !d)
        return;
    const bool showsGroups = !browser->leafGroupItemArray().isEmpty();
    // The source list of this window decides; another one (tests) goes by
    // the root folders instead.
    QVSourceTreeDataSource* sourceList = QVSourceListCommands::sourceListOf(*d);
    const qint64 kind = sourceList ? imageBrowserTipKind(sourceList->hasFolderAliasItem(),
                                                         !sourceList->selectedItemArray().isEmpty(), showsGroups,
                                                         d->isScanning())
                                   : QVBrowserServices::imageBrowserTipKind(*d, showsGroups);
    container->tipView()->setTipKind(kind);
}

// Brings the strip in line with the browser's current groups. The cases are tried in order: opened
// files first, then a plain selection, then a group; each ends the method, so only one decides the
// strip's content.
void QVDisplayCommands::updateLargeViewData()
{
    QVMainWindowLargeView* strip = shownLargeView(m_controller);
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    QVAppDelegate* d = delegate();
    if (!strip || !browser)
        return;
    const QVGroupItem::List& leaves = browser->leafGroupItemArray();
    auto eachPhoto = [&leaves](const std::function<void(const QVImageFileItem::Ptr&)>& fn) {
        for (const QVGroupItem::Ptr& leaf : leaves)
            if (leaf && leaf->imageFiles())
                for (const QVImageFileItem::Ptr& photo : *leaf->imageFiles())
                    fn(photo);
    };

    if (const auto openFiles = d ? d->openFiles() : nullptr) {
        // The opened files still shown, in browser order.
        QVGroupItem::ImageList kept;
        // Shared by all the photos of this pass, so that folder lookups can be reused from one
        // photo to the next.
        QVImageFileItem::FolderCache folders;
        QVDatabase* db = d->mainFileDb().get();
        const bool recurse = d->recurseSubFolderForOpenFiles();
        eachPhoto([&](const QVImageFileItem::Ptr& photo) {
            if (openFiles->matchFileInFolder(photo->folderId(), photo->folderPath(db, folders), photo->fileId(),
                                             photo->fileName(), recurse))
                kept.append(photo);
        });
        strip->setFileItemArray1(kept);
        return;
    }

    const QVGroupItem::Ptr group = strip->groupItem();
    if (!group) {
        // A selection: the photos of it still shown, in browser order.
        const QVGroupItem::ImageList list = strip->fileItemArray1();
        if (list.isEmpty())
            return;
        // Photos are matched by object, not by name or id: a photo that came back as a new object
        // counts as gone.
        QSet<const QVImageFileItem*> inList;
        for (const QVImageFileItem::Ptr& photo : list)
            inList.insert(photo.get());
        QVGroupItem::ImageList kept;
        eachPhoto([&](const QVImageFileItem::Ptr& photo) {
            if (inList.contains(photo.get()))
                kept.append(photo);
        });
        // The strip is touched only when the count changed. If one of five photos has gone, the
        // four left are set; with all five still there, the strip keeps its list.
        if (kept.size() != list.size())
            strip->setFileItemArray1(kept);
        return;
    }

    // A group: the shown group with the same group data takes its place.
    for (const QVGroupItem::Ptr& leaf : leaves) {
        // Compared by group data, since a rebuilt tree may hold a new group object for the same
        // group.
        if (leaf && leaf->data() == group->data()) {
            strip->setGroupItem(leaf);
            // A group without an image list gives the strip an empty one.
            strip->setFileItemArray1(leaf->imageFiles().value_or(QVGroupItem::ImageList()));
            return;
        }
    }
    // No shown group matches any more, so the strip is emptied.
    strip->setFileItemArray1({});
}
