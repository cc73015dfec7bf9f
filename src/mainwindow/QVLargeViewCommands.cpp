#include "mainwindow/QVLargeViewCommands.h"

#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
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
#include "viewer/QVImageBufferManager.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVImageViewSplitView.h"
#include "viewer/QVLoadImageManager.h"
#include "viewer/QVNavigationBackgroundView.h"
#include "viewer/QVProgressIndicatorView.h"
#include "viewer/QVThumbnailView.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QResizeEvent>
#include <QSet>
#include <QWidgetAction>

#include <algorithm>

namespace {

using M = QVMainMenu;

// The View items only the large view offers, and the browser's one.
constexpr int kLargeViewItems[] = {9, 10, 12, 22, 23, 25, 26, 27, 28, 29, 30, 31};
constexpr int kBrowserItem = 13;

QStringList identifiersOf(const QList<QAction*>& items)
{
    QStringList identifiers;
    for (const QAction* item : items)
        identifiers.append(QVToolbar::itemIdentifier(item));
    return identifiers;
}

QVSegmentedControl* segmentsOf(QAction* item)
{
    auto* view = qobject_cast<QWidgetAction*>(item);
    return view ? qobject_cast<QVSegmentedControl*>(view->defaultWidget()) : nullptr;
}

QVThumbnailView::FileItemArray listOf(const QVGroupItem::ImageList& photos)
{
    return std::make_shared<QList<QVImageFileItem::Ptr>>(photos);
}

} // namespace

QVLargeViewCommands::QVLargeViewCommands(QVMainWindowController& controller)
    : QObject(&controller)
    , m_controller(controller)
{
}

QVLargeViewCommands::~QVLargeViewCommands() = default;

QVAppDelegate* QVLargeViewCommands::delegate() const { return QVAppDelegate::defaultAppDelegate(); }

QVImageBrowserView* QVLargeViewCommands::browser() const { return m_controller.imageBrowserView(); }

std::shared_ptr<QVImageViewController> QVLargeViewCommands::makeImageViewController()
{
    std::shared_ptr<QVImageViewController> largeView = m_imageViewController.lock();
    if (!largeView) {
        QVAppDelegate* hub = delegate();
        largeView = hub ? hub->imageViewController() : nullptr;
        m_imageViewController = largeView;
        m_toolbarItemsConnected = false;
    }
    if (largeView && !m_toolbarItemsConnected)
        connectToolbarItems(*largeView);
    return largeView;
}

bool QVLargeViewCommands::isLargeViewMode() const
{
    const std::shared_ptr<QVImageViewController> largeView = imageViewController();
    const QMainWindow* window = m_controller.window();
    return largeView && window && window->centralWidget() == largeView->view();
}

QAction* QVLargeViewCommands::toolbarItemForItemIdentifier(const QString& identifier) const
{
    const std::shared_ptr<QVImageViewController> largeView = imageViewController();
    return largeView ? largeView->imageViewToolbarItem(identifier) : nullptr;
}

void QVLargeViewCommands::statusBarPair(QVContentBaseView** content, QWidget** bar) const
{
    if (!isLargeViewMode())
        return;
    const std::shared_ptr<QVImageViewController> largeView = imageViewController();
    *content = largeView->contentBaseView();
    *bar = largeView->statusBarView();
}

// ---- Menu and toolbar -----------------------------------------------------------------------------

void QVLargeViewCommands::bindCommands(QVMainMenu& menu)
{
    m_menu = &menu;
    auto bind = [&menu, this](int item, void (QVLargeViewCommands::*command)()) {
        menu.bind(M::View, item, [this, command] { (this->*command)(); });
    };
    bind(9, &QVLargeViewCommands::view_fitIn);
    bind(10, &QVLargeViewCommands::view_ActualSize);
    bind(12, &QVLargeViewCommands::view_ThumbnailView);
    bind(13, &QVLargeViewCommands::view_BrowserView);
    bind(22, &QVLargeViewCommands::view_zoomIn);
    bind(23, &QVLargeViewCommands::view_zoomOut);
    bind(25, &QVLargeViewCommands::view_PhotoBin);
    bind(26, &QVLargeViewCommands::view_Navigation);
    bind(27, &QVLargeViewCommands::image_compareClicked);
    for (int grid = 0; grid < 4; ++grid)
        menu.bind(M::View, 28 + grid, [this, grid] { view_Grid(grid); });
    connect(menu.menu(M::View), &QMenu::aboutToShow, this, &QVLargeViewCommands::updateMenuItems);
    updateMenuItems();
}

void QVLargeViewCommands::updateMenuItems()
{
    if (!m_menu)
        return;
    const bool large = isLargeViewMode();
    for (const int item : kLargeViewItems)
        if (QAction* action = m_menu->action(M::View, item); action && m_menu->isBound(M::View, item))
            action->setEnabled(large);
    if (QAction* open = m_menu->action(M::View, kBrowserItem); open && m_menu->isBound(M::View, kBrowserItem))
        open->setEnabled(!large);
    const std::shared_ptr<QVImageViewController> largeView = imageViewController();
    if (!largeView)
        return;
    auto title = [this](int item, bool first, const char* firstKey, const char* secondKey) {
        if (QAction* action = m_menu->action(M::View, item))
            action->setText(platform::localized(first ? firstKey : secondKey));
    };
    title(25, !largeView->imageThumbSplitView()->isSubviewCollapsed(1), "HidePhotoBin", "ShowPhotoBin");
    title(26, largeView->navigationView()->isHidden(), "ShowNavigation", "HideNavigation");
    if (large)
        title(19, !largeView->imageInfoSplitView()->isSubviewCollapsed(1), "HideInfo", "ShowInfo");
    if (QAction* compare = m_menu->action(M::View, 27))
        compare->setChecked(largeView->compareMode() & 1);
    for (int grid = 0; grid < 4; ++grid)
        if (QAction* action = m_menu->action(M::View, 28 + grid))
            action->setChecked(largeView->imageContainerView()->gridType() == grid);
}

// The large view's items reach the window's commands; the flag, rotate and
// slideshow items follow their menu items' enabled state.
void QVLargeViewCommands::connectToolbarItems(QVImageViewController& largeView)
{
    m_toolbarItemsConnected = true;
    auto item = [&largeView](const char* identifier) { return largeView.imageViewToolbarItem(QLatin1String(identifier)); };
    auto menuItem = [this](int top, int tag) { return m_menu ? m_menu->action(top, tag) : nullptr; };
    auto trigger = [menuItem](int top, int tag) {
        if (QAction* action = menuItem(top, tag); action && action->isEnabled())
            action->trigger();
    };
    auto follow = [](QAction* source, auto apply) {
        if (!source)
            return;
        apply(source->isEnabled());
        connect(source, &QAction::changed, source, [source, apply] { apply(source->isEnabled()); });
    };
    if (QAction* browserItem = item("image_browser"))
        connect(browserItem, &QAction::triggered, this, &QVLargeViewCommands::view_ThumbnailView);
    if (QVSegmentedControl* grid = segmentsOf(item("image_grid")))
        connect(grid, &QVSegmentedControl::segmentClicked, this, &QVLargeViewCommands::view_Grid_Clicked);
    if (QAction* compare = item("image_compare"))
        connect(compare, &QAction::triggered, this, &QVLargeViewCommands::image_compareClicked);
    if (QVSegmentedControl* zoom = segmentsOf(item("image_zoom")))
        connect(zoom, &QVSegmentedControl::segmentClicked, this, &QVLargeViewCommands::image_zoomClicked);
    if (QVSegmentedControl* rotate = segmentsOf(item("image_rotate"))) {
        connect(rotate, &QVSegmentedControl::segmentClicked, this, &QVLargeViewCommands::image_rotateClicked);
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

// The compare item works with more than one pane and shows compare mode.
void QVLargeViewCommands::updateToolbarItems()
{
    const std::shared_ptr<QVImageViewController> largeView = imageViewController();
    if (!largeView)
        return;
    if (QAction* compare = largeView->imageViewToolbarItem(QStringLiteral("image_compare"))) {
        compare->setEnabled(largeView->imageContainerView()->gridType() != QVImageGridOne);
        compare->setIcon(QVNamedImage::imageNamed((largeView->compareMode() & 1) ? QStringLiteral("compare_s")
                                                                                 : QStringLiteral("compare_n")));
    }
}

void QVLargeViewCommands::swapToolbarItems(const QStringList& identifiers, qsizetype removeCount)
{
    QVToolbar* toolbar = m_controller.mainToolbar();
    if (!toolbar)
        return;
    for (qsizetype i = 0; i < identifiers.size(); ++i)
        toolbar->insertItemWithItemIdentifier(identifiers.at(i), int(i));
    for (qsizetype i = 0; i < removeCount; ++i)
        toolbar->removeItemAtIndex(int(identifiers.size()));
}

// ---- Switching the window's content ----------------------------------------------------------------

void QVLargeViewCommands::switchToLargeView(QVImageViewController& largeView)
{
    // 1. The toolbar takes the large view's items.
    const qsizetype before = m_controller.mainToolbar() ? m_controller.mainToolbar()->items().size() : 0;
    swapToolbarItems(identifiersOf(largeView.imageViewToolbarItems()), before);
    largeView.updateGridSegmentControl();
    updateToolbarItems();
    // 2. The information container moves into the large view.
    if (QWidget* info = m_controller.infoContainView()) {
        info->setParent(largeView.infoView());
        info->setGeometry(largeView.infoView()->rect());
        info->show();
    }
    // 3. The large view becomes the window's content.
    if (QMainWindow* window = m_controller.window()) {
        window->takeCentralWidget();
        window->setCentralWidget(largeView.view());
        largeView.view()->show();
    }
    largeView.view()->setStatusBarHost(&m_controller);
    m_controller.updateStatusBarShowHide();
}

void QVLargeViewCommands::switchToBrowser(QVImageViewController& largeView)
{
    // 4. The browser's toolbar items come back.
    swapToolbarItems(identifiersOf(m_controller.mainToolbarItems()), largeView.imageViewToolbarItems().size());
    // 5, 6.
    moveInfoContainerBack();
    if (QMainWindow* window = m_controller.window(); window && window->centralWidget() != m_controller.mainContentView()) {
        window->takeCentralWidget();
        window->setCentralWidget(m_controller.mainContentView());
        m_controller.mainContentView()->show();
    }
    m_controller.updateStatusBarShowHide();
}

void QVLargeViewCommands::moveInfoContainerBack()
{
    QWidget* info = m_controller.infoContainView();
    QWidget* pane = m_controller.infoView();
    if (!info || !pane || info->parentWidget() == pane)
        return;
    info->setParent(pane);
    info->show();
    // The pane lays out its bar and the container below it.
    QResizeEvent resize(pane->size(), pane->size());
    QApplication::sendEvent(pane, &resize);
}

void QVLargeViewCommands::detach()
{
    moveInfoContainerBack();
    QMainWindow* window = m_controller.window();
    if (window && m_controller.mainContentView() && window->centralWidget() != m_controller.mainContentView()) {
        window->takeCentralWidget();
        window->setCentralWidget(m_controller.mainContentView());
    }
}

// ---- Entering and leaving ---------------------------------------------------------------------------

void QVLargeViewCommands::enterToLargeView(const QVImageBrowserView::LargeViewEntry& entry)
{
    const std::shared_ptr<QVImageViewController> largeView = makeImageViewController();
    if (!largeView)
        return;
    if (!isLargeViewMode())
        switchToLargeView(*largeView);
    QVThumbnailView* strip = largeView->thumbnailView();
    QVImageContainerView* container = largeView->imageContainerView();
    strip->setLoadDirection(0);
    strip->setFocusImageFileItem(entry.focusFileItem);
    for (QVImageView* pane : container->visibleImageView())
        pane->progressIndicatorView()->qvstartAnimation();
    strip->setShouldStopAnimation(true);
    container->setFocusIndex(0);
    strip->setGroupItem(entry.stripGroupItem);
    strip->setFileItemArray1(listOf(entry.stripFileItems));
    largeView->becomeFirstResponder();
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
    QVImageFileItem::FolderCache folders;
    for (const QVGroupItem::Ptr& group : view->leafGroupItemArray())
        if (group && group->imageFiles())
            for (const QVImageFileItem::Ptr& photo : *group->imageFiles())
                if (opened->matchFileInFolder(photo->folderId(), photo->folderPath(db, folders), photo->fileId(),
                                              photo->fileName(), recurse))
                    photos.append(photo);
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
    const bool switched = !isLargeViewMode();
    if (switched)
        switchToLargeView(*largeView);
    QVThumbnailView* strip = largeView->thumbnailView();
    QVImageContainerView* container = largeView->imageContainerView();
    strip->setLoadDirection(0);
    strip->setFocusImageFileItem(nullptr);
    const QVGroupItem::ImageList photos = openedFilePhotos();
    for (QVImageView* pane : container->visibleImageView())
        pane->progressIndicatorView()->qvstartAnimation();
    strip->setShouldStopAnimation(true);
    container->setFocusIndex(0);
    strip->setFileItemArray1(listOf(photos));
    largeView->showPrevNextButton(true, 0);
    largeView->showPrevNextButton(false, 1.0);
    if (switched)
        largeView->becomeFirstResponder();
    updateMenuItems();
}

void QVLargeViewCommands::view_BrowserView()
{
    QVImageBrowserView* view = browser();
    if (!view || isLargeViewMode())
        return;
    const QVImageBrowserIndex index = view->firstSelectItem(false);
    if (index.isValid())
        view->enterToLargeView(index, std::nullopt);
}

void QVLargeViewCommands::view_ThumbnailView()
{
    const std::shared_ptr<QVImageViewController> largeView = imageViewController();
    if (!largeView || !isLargeViewMode())
        return;
    QVAppDelegate* hub = delegate();
    // 1, 2.
    largeView->becomeFirstResponder();
    if (hub)
        hub->setOpenFiles(nullptr);
    // 3. No decode is waited for any more; the strip and the panes let go.
    if (hub && hub->loadImageManager())
        hub->loadImageManager()->cancelAllOperationExceptContextObjs({});
    if (hub && hub->fitInImageBufferManager())
        hub->fitInImageBufferManager()->clearBuffer();
    if (hub && hub->actualSizeImageBufferManager())
        hub->actualSizeImageBufferManager()->clearBuffer();
    QVImageContainerView* container = largeView->imageContainerView();
    largeView->thumbnailView()->clearFileItemArray();
    container->clearAllImageViewFixedFileItem(true);
    container->clearAllImageViewPin();
    for (QVImageView* pane : container->allImageView())
        pane->progressIndicatorView()->qvstopAnimation();
    // 4 to 6.
    switchToBrowser(*largeView);
    // 7. The browser centres the photo the large view showed last.
    QVImageBrowserView* view = browser();
    if (view) {
        if (const QVImageBrowserViewScrollCapture::Ptr capture =
                view->captureScrollWithMode(QVImageBrowserView::CaptureFirstSelected))
            view->setScrollCapture(capture);
        view->reloadData();
        // 8.
        view->updateImageBrowserTipView();
    }
    largeView->showPrevNextButton(false, 0);
    // 9, 10.
    if (view)
        view->setFocus(Qt::OtherFocusReason);
    if (hub)
        m_controller.updateWindowTitleWithFolderPaths(hub->selectedFolderPathArray());
    updateMenuItems();
}

// ---- Large-view commands -----------------------------------------------------------------------------------

QList<QVImageView*> QVLargeViewCommands::commandPanes() const
{
    const std::shared_ptr<QVImageViewController> largeView = imageViewController();
    if (!largeView || !isLargeViewMode())
        return {};
    QVImageContainerView* container = largeView->imageContainerView();
    if (largeView->isCompareMode())
        return container->visibleImageView();
    QVImageView* focus = container->focusImageView();
    return focus ? QList<QVImageView*>{focus} : QList<QVImageView*>{};
}

void QVLargeViewCommands::view_zoomIn()
{
    for (QVImageView* pane : commandPanes())
        pane->zoomInAtPoint(nullptr);
}

void QVLargeViewCommands::view_zoomOut()
{
    for (QVImageView* pane : commandPanes())
        pane->zoomOutAtPoint(nullptr);
}

void QVLargeViewCommands::view_fitIn()
{
    for (QVImageView* pane : commandPanes())
        pane->fitInWithAnimation(true);
}

void QVLargeViewCommands::view_ActualSize()
{
    for (QVImageView* pane : commandPanes())
        pane->actualSize();
}

void QVLargeViewCommands::image_zoomClicked(int segment)
{
    switch (segment) {
    case 0: view_zoomOut(); break;
    case 1: view_zoomIn(); break;
    case 2: view_ActualSize(); break;
    case 3: view_fitIn(); break;
    default: break;
    }
}

void QVLargeViewCommands::image_rotateClicked(int segment)
{
    QAction* rotate = segment >= 0 && segment < 4 && m_menu ? m_menu->action(M::Photo, 2 + segment) : nullptr;
    if (rotate && rotate->isEnabled())
        rotate->trigger();
}

void QVLargeViewCommands::image_compareClicked()
{
    const std::shared_ptr<QVImageViewController> largeView = imageViewController();
    if (!largeView || !isLargeViewMode())
        return;
    const QList<QVImageView*> panes = largeView->imageContainerView()->visibleImageView();
    QList<QSizeF> sizes;
    for (QVImageView* pane : panes) {
        pane->centerAnchor();
        sizes.append(pane->imageSize());
        pane->setNeedsDisplay(true);
    }
    largeView->setCompareMode(largeView->compareMode() ^ 1);
    platform::UserDefaults::setObject(QStringLiteral("ImageCompareMode"), qint64(largeView->compareMode()));
    platform::UserDefaults::synchronize();
    for (qsizetype i = 0; i < panes.size(); ++i)
        panes.at(i)->tryCenterWithOldImageSize(sizes.at(i));
    if (largeView->compareMode() != 0)
        largeView->imageContainerView()->syncImageView(false);
    updateToolbarItems();
    updateMenuItems();
}

void QVLargeViewCommands::view_Grid(int gridType)
{
    const std::shared_ptr<QVImageViewController> largeView = imageViewController();
    if (!largeView || !isLargeViewMode())
        return;
    largeView->becomeFirstResponder();
    largeView->imageContainerView()->setGridType(gridType);
    largeView->updateGridSegmentControl();
    updateToolbarItems();
    updateMenuItems();
}

void QVLargeViewCommands::view_Grid_Clicked(int segment)
{
    if (segment >= QVImageGridOne && segment <= QVImageGridFour)
        view_Grid(segment);
}

void QVLargeViewCommands::view_Navigation()
{
    const std::shared_ptr<QVImageViewController> largeView = imageViewController();
    if (!largeView || !isLargeViewMode())
        return;
    QWidget* navigator = largeView->navigationView();
    navigator->setHidden(!navigator->isHidden());
    updateMenuItems();
}

void QVLargeViewCommands::view_PhotoBin()
{
    if (const std::shared_ptr<QVImageViewController> largeView = imageViewController(); largeView && isLargeViewMode())
        largeView->image_View_PhotoBin();
}

void QVLargeViewCommands::view_Info()
{
    if (const std::shared_ptr<QVImageViewController> largeView = imageViewController(); largeView && isLargeViewMode())
        largeView->image_View_Info();
}

// ---- The strip after a regrouping ---------------------------------------------------------------------------------

void QVLargeViewCommands::updateLargeViewData()
{
    const std::shared_ptr<QVImageViewController> largeView = imageViewController();
    QVImageBrowserView* view = browser();
    if (!largeView || !view || !isLargeViewMode())
        return;
    QVThumbnailView* strip = largeView->thumbnailView();
    QVAppDelegate* hub = delegate();
    if (hub && hub->openFiles()) {
        strip->setFileItemArray1(listOf(openedFilePhotos()));
        return;
    }
    const QVGroupItem::List& leaves = view->leafGroupItemArray();
    if (!strip->groupItem()) {
        const QVThumbnailView::FileItemArray list = strip->fileItemArray1();
        if (!list || list->isEmpty())
            return;
        QSet<const QVImageFileItem*> shown;
        for (const QVImageFileItem::Ptr& photo : *list)
            shown.insert(photo.get());
        QVGroupItem::ImageList kept;
        for (const QVGroupItem::Ptr& group : leaves)
            if (group && group->imageFiles())
                for (const QVImageFileItem::Ptr& photo : *group->imageFiles())
                    if (shown.contains(photo.get()))
                        kept.append(photo);
        if (kept.size() != list->size())
            strip->setFileItemArray1(listOf(kept));
        return;
    }
    const auto data = strip->groupItem()->data();
    const auto same = std::find_if(leaves.cbegin(), leaves.cend(),
                                   [&data](const QVGroupItem::Ptr& group) { return group && group->data() == data; });
    if (same == leaves.cend()) {
        strip->setFileItemArray1(nullptr);
        return;
    }
    strip->setGroupItem(*same);
    strip->setFileItemArray1((*same)->imageFiles() ? listOf(*(*same)->imageFiles()) : nullptr);
}
