/*
 * Brings the window into the large view and ties the viewer's toolbar items and the window's other
 * commands to it. Both ways in, from the browser and with opened files, run
 * makeImageViewController, then switchToLargeView if the window is not there yet, then fillStrip.
 * The adapter is made on the first success and stays, so its presence does not tell whether the
 * large view is on screen; isLargeViewMode does. Most toolbar clicks go through the main menu's
 * actions, so bindCommands has to run before the first entry for the toolbar to follow the menu's
 * enabled states.
 */
#include "mainwindow/QVLargeViewCommands.h"

#include "mainwindow/QVDisplayCommands.h"
#include "mainwindow/QVLargeViewAdapter.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMetadataEditCommands.h"
#include "mainwindow/QVSourceView.h"

#include "controls/QVBackgroundBar.h"
#include "controls/QVContentBaseView.h"
#include "controls/QVContentView.h"
#include "controls/QVNamedImage.h"
#include "controls/QVSegmentedControl.h"
#include "controls/QVToolbar.h"
#include "core/QVAppDelegate.h"
#include "core/QVOpenFiles.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVImageViewSplitView.h"
#include "viewer/QVNavigationBackgroundView.h"
#include "viewer/QVProgressIndicatorView.h"
#include "viewer/QVThumbnailView.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QResizeEvent>
#include <QWidgetAction>

namespace {

using M = QVMainMenu;

// The window's commands reach the large view of the one window that made
// it (the display commands through QVMainWindowLargeView::current()).
QVLargeViewCommands* g_current = nullptr;

// The toolbar inserts by identifier and not by action. Order and count are kept, and
// switchToLargeView relies on both for its indices.
QStringList identifiersOf(const QList<QAction*>& items)
{
    QStringList identifiers;
    for (const QAction* item : items)
        identifiers.append(QVToolbar::itemIdentifier(item));
    return identifiers;
}

// Both casts accept null, so a missing item, a plain action and a widget action with another kind
// of widget all give null, and the caller leaves that control unconnected.
QVSegmentedControl* segmentsOf(QAction* item)
{
    auto* view = qobject_cast<QWidgetAction*>(item);
    return view ? qobject_cast<QVSegmentedControl*>(view->defaultWidget()) : nullptr;
}

} // namespace

QVLargeViewCommands::QVLargeViewCommands(QVMainWindowController& controller)
    : QObject(&controller)
    , m_controller(controller)
{
    g_current = this;
    // The provider reads g_current at each call instead of capturing this, so it stays valid after
    // this object is gone and then gives null. It also gives null before the first entry, while
    // there is no adapter.
    QVMainWindowLargeView::setProvider(
        []() -> QVMainWindowLargeView* { return g_current ? g_current->adapter() : nullptr; });
}

QVLargeViewCommands::~QVLargeViewCommands()
{
    // Clears only its own registration, so that destroying an older instance does not take away a
    // newer one's.
    if (g_current == this)
        g_current = nullptr;
}

QVAppDelegate* QVLargeViewCommands::delegate() const { return QVAppDelegate::defaultAppDelegate(); }

QVImageBrowserView* QVLargeViewCommands::browser() const { return m_controller.imageBrowserView(); }

std::shared_ptr<QVImageViewController> QVLargeViewCommands::imageViewController() const
{
    return m_adapter ? m_adapter->sharedController() : nullptr;
}

// The adapter has to exist before the hooks are installed, since they take the controller from it.
// A failed attempt leaves m_adapter null, so the next entry tries again. After a success the
// connections are skipped, which keeps one toolbar click from running its command twice.
std::shared_ptr<QVImageViewController> QVLargeViewCommands::makeImageViewController()
{
    if (!m_adapter) {
        QVAppDelegate* hub = delegate();
        std::shared_ptr<QVImageViewController> largeView = hub ? hub->imageViewController() : nullptr;
        if (!largeView)
            return nullptr;
        m_adapter = std::make_unique<QVLargeViewAdapter>(largeView);
        connectToolbarItems(*largeView);
        installMetadataEditHooks();
    }
    return m_adapter->sharedController();
}

// Goes by the window's central widget. Once the window has its browser content back the answer is
// false, even though the adapter is still there.
bool QVLargeViewCommands::isLargeViewMode() const
{
    const QMainWindow* window = m_controller.window();
    return m_adapter && window && window->centralWidget() == m_adapter->view();
}

QAction* QVLargeViewCommands::toolbarItemForItemIdentifier(const QString& identifier) const
{
    return m_adapter ? m_adapter->controller().imageViewToolbarItem(identifier) : nullptr;
}

void QVLargeViewCommands::statusBarPair(QVContentBaseView** content, QWidget** bar) const
{
    if (!isLargeViewMode())
        return;
    *content = m_adapter->controller().contentBaseView();
    *bar = m_adapter->controller().statusBarView();
}

// ---- Menu, toolbar and the commands' hooks ------------------------------------------------------

void QVLargeViewCommands::bindCommands(QVMainMenu& menu)
{
    m_menu = &menu;
    menu.bind(M::View, 27, [this] { image_compareClicked(); });
    // The connection belongs to the View menu in place at this moment, so a setTopMenu for View
    // would have to come earlier to be covered.
    connect(menu.menu(M::View), &QMenu::aboutToShow, this, &QVLargeViewCommands::updateMenuItems);
    updateMenuItems();
}

void QVLargeViewCommands::updateMenuItems()
{
    // The items follow the mode at once, not at their next turn; enabled
    // states, titles and check marks are the menu validation's.
    if (m_menu)
        if (QVDisplayCommands* display = m_controller.displayCommands())
            display->updateMenuItems();
}

// The large view's items reach the window's commands through the menu's
// items, and follow their enabled state.
void QVLargeViewCommands::connectToolbarItems(QVImageViewController& largeView)
{
    // Holds largeView by reference, so it may be used only while this method runs. The handlers
    // connected below do not capture it; they reach the menu through this.
    auto item = [&largeView](const char* identifier) { return largeView.imageViewToolbarItem(QLatin1String(identifier)); };
    auto menuItem = [this](int top, int tag) { return m_menu ? m_menu->action(top, tag) : nullptr; };
    // The menu action is looked up at the click, not now. A missing or disabled one is skipped,
    // and an enabled one runs as if chosen in the menu, including the validator check that
    // QVMainMenu::bind puts before the command.
    auto trigger = [menuItem](int top, int tag) {
        if (QAction* action = menuItem(top, tag); action && action->isEnabled())
            action->trigger();
    };
    auto follow = [](QAction* source, auto apply) {
        if (!source)
            return;
        // Applied once now, because changed only reports later changes. That signal also fires for
        // a new title or check mark, so apply can get the same value again and has to put up with
        // it.
        apply(source->isEnabled());
        connect(source, &QAction::changed, source, [source, apply] { apply(source->isEnabled()); });
    };
    if (QAction* back = item("image_browser"))
        connect(back, &QAction::triggered, this, [trigger] { trigger(M::View, 12); });
    if (QVSegmentedControl* grid = segmentsOf(item("image_grid")))
        connect(grid, &QVSegmentedControl::segmentClicked, this, [this](int segment) {
            // The segment number goes straight to the display commands, so no menu item's enabled
            // state is asked. The toolbar and menu are refreshed afterwards, even when there are
            // no display commands.
            if (QVDisplayCommands* display = m_controller.displayCommands())
                display->view_Grid_Clicked(segment);
            updateToolbarItems();
            updateMenuItems();
        });
    if (QAction* compare = item("image_compare"))
        connect(compare, &QAction::triggered, this, &QVLargeViewCommands::image_compareClicked);
    if (QVSegmentedControl* zoom = segmentsOf(item("image_zoom"))) {
        // Zoom out, zoom in, actual size, fit in.
        static constexpr int kZoomItems[] = {23, 22, 10, 9};
        connect(zoom, &QVSegmentedControl::segmentClicked, this, [trigger](int segment) {
            // The range check keeps a segment number from reading outside the four entries.
            // Segment 0 triggers View item 23, zoom out, and segment 3 triggers View item 9, fit
            // in.
            if (segment >= 0 && segment < 4)
                trigger(M::View, kZoomItems[segment]);
        });
    }
    if (QVSegmentedControl* rotate = segmentsOf(item("image_rotate"))) {
        connect(rotate, &QVSegmentedControl::segmentClicked, this, [trigger](int segment) {
            // The four segments match Photo items 2 to 5 in order: rotate left, rotate right,
            // automatic and reset. Segment 1 therefore triggers item 3. The menu's tags and the
            // segment order must stay in step.
            if (segment >= 0 && segment < 4)
                trigger(M::Photo, 2 + segment);
        });
        // Each segment follows its own menu action, so they can be enabled separately. One whose
        // tag has no action keeps its state, since follow returns on null.
        for (int segment = 0; segment < rotate->segmentCount(); ++segment)
            follow(menuItem(M::Photo, 2 + segment), [rotate, segment](bool on) { rotate->setEnabled(segment, on); });
    }
    if (QAction* flag = item("image_flag")) {
        connect(flag, &QAction::triggered, this, [trigger] { trigger(M::Photo, 1); });
        follow(menuItem(M::Photo, 1), [flag](bool on) { flag->setEnabled(on); });
    }
    if (QAction* slideshow = item("image_slideshow")) {
        connect(slideshow, &QAction::triggered, this, [trigger] { trigger(M::View, 14); });
        follow(menuItem(M::View, 14), [slideshow](bool on) { slideshow->setEnabled(on); });
    }
}

// What the flag, rotation and rating commands ask of the large view.
void QVLargeViewCommands::installMetadataEditHooks()
{
    // The hooks are handed away and can outlive this object, so they hold the controller weakly
    // and do not keep the viewer alive. Each one locks it anew at every call and falls back to
    // doing nothing or to a neutral value such as 0, null or false.
    const std::weak_ptr<QVImageViewController> weak = m_adapter->sharedController();
    // The strong hold ends when this returns, so the pane pointer is for immediate use and must
    // not be stored.
    auto focus = [weak]() -> QVImageView* {
        const auto largeView = weak.lock();
        return largeView ? largeView->imageContainerView()->focusImageView() : nullptr;
    };
    QVMetadataEditLargeView hooks;
    hooks.style = [weak] {
        const auto largeView = weak.lock();
        return largeView ? largeView->style() : quint64(0);
    };
    hooks.focusPane = [focus]() -> QWidget* { return focus(); };
    hooks.updateFocusPaneInfoView = [focus] {
        if (QVImageView* pane = focus())
            pane->updateInfoView();
    };
    hooks.isFocusPaneRotating = [focus] {
        const QVImageView* pane = focus();
        return pane && pane->isRotating();
    };
    hooks.focusPaneImageSize = [focus] {
        const QVImageView* pane = focus();
        // Without a focused pane this is a default QSizeF, which Qt counts as invalid (-1 by -1),
        // not as a size of zero.
        return pane ? pane->imageSize() : QSizeF();
    };
    hooks.tryCenterWithOldImageSize = [focus](const QSizeF& oldImageSize) {
        if (QVImageView* pane = focus())
            pane->tryCenterWithOldImageSize(oldImageSize);
    };
    hooks.turnFocusPane = [focus](qint64 kind) {
        QVImageView* pane = focus();
        if (!pane)
            return;
        // Kind 0 turns left and 1 turns right. Any other kind passes on the negated angle of the
        // pane's photo, so a photo at 90 gives -90; a pane without a photo is left as it is.
        if (kind == 0)
            pane->ccwRotate();
        else if (kind == 1)
            pane->cwRotate();
        else if (const QVImageFileItem::Ptr photo = pane->imageFileItem())
            pane->rotateToAngle(-photo->rotateAngle());
    };
    hooks.redisplayPhotoStrip = [weak] {
        if (const auto largeView = weak.lock())
            largeView->thumbnailView()->update();
    };
    hooks.makeFirstResponder = [weak] {
        if (const auto largeView = weak.lock())
            largeView->becomeFirstResponder();
    };
    QVMetadataEditCommands::setLargeView(std::move(hooks));
}

// The compare item works with more than one pane and shows compare mode
// (the toolbar validation's).
void QVLargeViewCommands::updateToolbarItems() { m_controller.validateVisibleToolbarItems(); }

// ---- Entering ------------------------------------------------------------------------------------------

void QVLargeViewCommands::switchToLargeView(QVImageViewController& largeView)
{
    // 1. The toolbar takes the large view's items in front, then drops the
    // browser's, now behind them.
    if (QVToolbar* toolbar = m_controller.mainToolbar()) {
        // Taken before the inserts, because it is the number of old items to remove afterwards.
        const qsizetype before = toolbar->items().size();
        const QStringList identifiers = identifiersOf(largeView.imageViewToolbarItems());
        for (qsizetype i = 0; i < identifiers.size(); ++i)
            toolbar->insertItemWithItemIdentifier(identifiers.at(i), int(i));
        // The new items now fill the front, so the old ones start right behind them, and each
        // removal moves the next old one to the same index. With 3 new and 5 old items, index 3 is
        // removed 5 times. This counts on every insert having added exactly one item.
        for (qsizetype i = 0; i < before; ++i)
            toolbar->removeItemAtIndex(int(identifiers.size()));
    }
    // Comes after the exchange, so that the validation that follows works on the large view's
    // items and no longer on the browser's.
    largeView.updateGridSegmentControl();
    updateToolbarItems();
    // 2. The information container moves into the large view.
    if (QWidget* info = m_controller.infoContainView()) {
        // Qt hides a widget when its parent changes, hence the show below. The geometry is set by
        // hand so that the container fills its new parent at once.
        info->setParent(largeView.infoView());
        info->setGeometry(largeView.infoView()->rect());
        info->show();
    }
    // 3. The large view becomes the window's content.
    if (QMainWindow* window = m_controller.window()) {
        // The browser's content is taken out first, because setCentralWidget deletes the widget it
        // replaces. detach puts the same content back later, so it has to survive.
        window->takeCentralWidget();
        window->setCentralWidget(largeView.view());
        largeView.view()->show();
    }
    largeView.view()->setStatusBarHost(&m_controller);
    // Has to come after the central widget was exchanged: until then isLargeViewMode is false and
    // statusBarPair would leave the browser's pair in place.
    m_controller.updateStatusBarShowHide();
}

// Focus and group may both be null, as they are for opened files. The photo list goes in last,
// when load direction, focus, spinners and group are already set, so the strip finds them in place
// when it receives the photos. It gets a list object of its own and not the caller's.
void QVLargeViewCommands::fillStrip(QVImageViewController& largeView, const QVImageFileItem::Ptr& focus,
                                    const QVGroupItem::Ptr& group, const QVGroupItem::ImageList& photos)
{
    QVThumbnailView* strip = largeView.thumbnailView();
    QVImageContainerView* container = largeView.imageContainerView();
    strip->setLoadDirection(0);
    strip->setFocusImageFileItem(focus);
    for (QVImageView* pane : container->visibleImageView())
        pane->progressIndicatorView()->qvstartAnimation();
    strip->setShouldStopAnimation(true);
    container->setFocusIndex(0);
    strip->setGroupItem(group);
    strip->setFileItemArray1(std::make_shared<QList<QVImageFileItem::Ptr>>(photos));
}

void QVLargeViewCommands::enterToLargeView(const QVImageBrowserView::LargeViewEntry& entry)
{
    const std::shared_ptr<QVImageViewController> largeView = makeImageViewController();
    if (!largeView)
        return;
    // When the large view is already on screen the toolbar and the content stay as they are, and
    // only the strip is filled again.
    if (!isLargeViewMode())
        switchToLargeView(*largeView);
    fillStrip(*largeView, entry.focusFileItem, entry.stripGroupItem, entry.stripFileItems);
    largeView->becomeFirstResponder();
    // Shows the buttons with no delay and then asks for them to be hidden with a delay of 1.0, so
    // they are seen briefly on entering.
    largeView->showPrevNextButton(true, 0);
    largeView->showPrevNextButton(false, 1.0);
    updateMenuItems();
}

QVGroupItem::ImageList QVLargeViewCommands::openedFilePhotos() const
{
    QVGroupItem::ImageList photos;
    QVAppDelegate* hub = delegate();
    const std::shared_ptr<QVOpenFiles> opened = hub ? hub->openFiles() : nullptr;
    const QVImageBrowserView* view = browser();
    if (!opened || !view)
        return photos;
    QVDatabase* db = hub->mainFileDb().get();
    const bool recurse = hub->recurseSubFolderForOpenFiles();
    // One cache serves the whole walk, so that folderPath can reuse what it found for photos of
    // the same folder.
    QVImageFileItem::FolderCache folders;
    // The flag pointer is left unnamed and unused, so this block does not ask for an early end.
    // Matching photos are appended as they are met, which keeps the order of the walk.
    view->enumerateFileItemUsingBlock([&](const QVGroupItem::Ptr&, const QVImageFileItem::Ptr& photo, bool*) {
        if (opened->matchFileInFolder(photo->folderId(), photo->folderPath(db, folders), photo->fileId(),
                                      photo->fileName(), recurse))
            photos.append(photo);
    });
    return photos;
}

void QVLargeViewCommands::openFilesEnterToLargeView()
{
    QVAppDelegate* hub = delegate();
    if (!hub || !hub->openFiles())
        return;
    const std::shared_ptr<QVImageViewController> largeView = makeImageViewController();
    if (!largeView)
        return;
    // Remembered before the switch, since isLargeViewMode is true after it. Further below it
    // decides whether the large view takes the keyboard focus, which is left alone if the view was
    // already shown.
    const bool switched = !isLargeViewMode();
    if (switched)
        switchToLargeView(*largeView);
    // There is no focus photo and no group here, only the list. An empty list is handed over too,
    // so opened files that match nothing leave the strip empty.
    fillStrip(*largeView, nullptr, nullptr, openedFilePhotos());
    largeView->showPrevNextButton(true, 0);
    largeView->showPrevNextButton(false, 1.0);
    if (switched)
        largeView->becomeFirstResponder();
    updateMenuItems();
}

void QVLargeViewCommands::detach()
{
    QMainWindow* window = m_controller.window();
    QWidget* info = m_controller.infoContainView();
    // Skipped when the container already sits in its own pane, as it does if the large view was
    // never entered.
    if (QWidget* pane = m_controller.infoView(); info && pane && info->parentWidget() != pane) {
        info->setParent(pane);
        // The pane's own size has not changed, so Qt would send it no resize event. This one, with
        // equal old and new size, gives the pane the chance to fit the returned container.
        QResizeEvent resize(pane->size(), pane->size());
        QApplication::sendEvent(pane, &resize);
    }
    // As on entering, the shown widget is taken out before the other is set, so that the main
    // window does not delete the large view's widget.
    if (window && m_controller.mainContentView() && window->centralWidget() != m_controller.mainContentView()) {
        window->takeCentralWidget();
        window->setCentralWidget(m_controller.mainContentView());
    }
}

// ---- Large-view commands -----------------------------------------------------------------------------------

void QVLargeViewCommands::image_compareClicked()
{
    if (!isLargeViewMode())
        return;
    QVImageViewController& largeView = m_adapter->controller();
    const QList<QVImageView*> panes = largeView.imageContainerView()->visibleImageView();
    QList<QSizeF> sizes;
    // The image sizes are collected before the mode changes, because the re-centring further down
    // compares against the old ones. Panes and sizes share an index.
    for (QVImageView* pane : panes) {
        pane->centerAnchor();
        sizes.append(pane->imageSize());
        pane->setNeedsDisplay(true);
    }
    // Flips the lowest bit and keeps the others: 0 becomes 1 and 1 becomes 0.
    largeView.setCompareMode(largeView.compareMode() ^ 1);
    // Stores the mode read back from the controller and not the value passed to it, so the setting
    // matches what is in force.
    platform::UserDefaults::setObject(QStringLiteral("ImageCompareMode"), qint64(largeView.compareMode()));
    platform::UserDefaults::synchronize();
    for (qsizetype i = 0; i < panes.size(); ++i)
        panes.at(i)->tryCenterWithOldImageSize(sizes.at(i));
    // Runs only when compare mode is now on, and after the re-centring, so that syncing starts
    // from the places the panes were just given.
    if (largeView.compareMode() != 0)
        largeView.imageContainerView()->syncImageView(false);
    updateToolbarItems();
    updateMenuItems();
}

// Does nothing outside the large view, so the browser's info pane has to be handled by the caller.
void QVLargeViewCommands::view_Info()
{
    if (isLargeViewMode())
        m_adapter->controller().image_View_Info();
}
