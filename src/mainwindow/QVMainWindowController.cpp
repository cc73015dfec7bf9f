/*
 * Builds the main window in code and then answers for its panes, status bar, toolbar, full screen,
 * title, info tabs and item validation. Loading has two stages: buildWindow makes the widgets and
 * binds the commands, windowDidLoad applies the stored settings, and many members rely on both
 * having run. Commands on photos, files and groups are passed on, some to helpers made once in
 * bindCommands, others to objects made for a single call. The split views call back here for
 * limits and layout, and pane positions, the info tab and the status bar's state are kept in the
 * user defaults.
 */
#include "mainwindow/QVMainWindowController.h"

#include "controls/QVAnimationGroup.h"
#include "controls/QVBackgroundBar.h"
#include "controls/QVColorView.h"
#include "controls/QVContentBaseView.h"
#include "controls/QVContentView.h"
#include "controls/QVNamedImage.h"
#include "controls/QVOutlineScrollView.h"
#include "controls/QVModalTextField.h"
#include "controls/QVOutlineView.h"
#include "controls/QVProgressIndicator.h"
#include "controls/QVSegmentedControl.h"
#include "controls/QVTabButton.h"
#include "controls/QVThemes.h"
#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserView.h"
#include "core/QVAppDelegate.h"
#include "browser/QVThumbnailBufferManager.h"
#include "mainwindow/QVGroupCommands.h"
#include "mainwindow/QVDisplayCommands.h"
#include "mainwindow/QVEditCommands.h"
#include "mainwindow/QVFileCommands.h"
#include "mainwindow/QVFilterCommands.h"
#include "mainwindow/QVLargeViewCommands.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainSplitView.h"
#include "mainwindow/QVMainWindowValidationState.h"
#include "mainwindow/QVMenuValidation.h"
#include "mainwindow/QVTrashCommands.h"
#include "mainwindow/QVSearchField.h"
#include "mainwindow/QVMetadataEditCommands.h"
#include "mainwindow/QVOpenWithCommands.h"
#include "mainwindow/QVExportCommands.h"
#include "mainwindow/QVShareCommands.h"
#include "mainwindow/QVSyncCommands.h"
#include "mainwindow/QVSourceListCommands.h"
#include "mainwindow/QVSourceOutlineView.h"
#include "mainwindow/QVSmartFilterPredicateWindowController.h"
#include "mainwindow/QVSourceView.h"
#include "mainwindow/QVStatusBarSelectionLabel.h"
#include "mainwindow/QVStatusBarView.h"
#include "model/QVGroupBackgroundBar.h"
#include "model/QVGroupOutlineView.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVGroupView.h"
#include "platform/DelayedCalls.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WindowFrameAutosave.h"
#include "viewer/QVGeneralInfoView.h"
#include "viewer/QVInfoBackgroundBar.h"
#include "viewer/QVInfoScrollView.h"
#include "viewer/QVMoreInfoContainerView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

#ifndef LARKSPIN_VERSION
// With an empty version aboutText leaves out its version line.
#define LARKSPIN_VERSION ""
#endif

namespace {

const QString kShowHideStatusBar = QStringLiteral("ShowHideStatusBar");
// The first two positions are measured from the start of their split view to the divider. The
// third is the width of the info pane itself, so that it holds good when the window gets wider.
const QString kSourceGroupSplitPos = QStringLiteral("SourceGroupSplitPos");
const QString kGroupSplitPos = QStringLiteral("GroupSplitPos");
const QString kInfoSplitPos = QStringLiteral("InfoSplitPos");
const QString kInfoTag = QStringLiteral("InfoTag");

// Running status-bar animations that suspended the content's layout.
quint64 g_statusBarAnimationCount = 0;

// Writes and synchronises in one go. It is called for settled values, such as the position of a
// pane about to be collapsed, and not from the steps of an animation.
void writeSetting(const QString& key, const QVariant& value)
{
    platform::UserDefaults::setObject(key, value);
    platform::UserDefaults::synchronize();
}

// The extent of pane `index` that `splitView` saved, within `low` and
// `high` unless it was collapsed; `fallback` when nothing is saved.
int restoredExtent(const QVSplitView* splitView, int index, int fallback, int low, int high)
{
    // A negative extent stands for nothing saved and 0 for a collapsed pane, so 0 is returned
    // before the clamp could raise it. With limits of 200 and 400, a saved 150 gives 200, 312.6
    // gives 313 and 0 stays 0.
    const double saved = splitView->savedPaneExtent(index);
    if (saved < 0)
        return fallback;
    if (saved == 0)
        return 0;
    return int(std::lround(std::clamp(saved, double(low), double(high))));
}

QRect interpolated(const QRect& from, const QRect& to, double t)
{
    // Each value is mixed and rounded by itself: from 100 to 200 at a t of 0.25 gives 125. At a t
    // of 1 the result is exactly `to`, so an animation needs no last correction to end on its
    // target.
    auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return {mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
            mix(from.height(), to.height())};
}

QLabel* barTitle(QWidget* bar, const char* key)
{
    auto* title = new QLabel(platform::localized(key), bar);
    QFont font = title->font();
    font.setPixelSize(11);
    font.setBold(true);
    title->setFont(font);
    title->setIndent(6);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, QColor(90, 90, 90));
    title->setPalette(palette);
    return title;
}

QToolButton* paneButton(QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    // A click on the button leaves the keyboard with the list or browser that had it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(16, 16));
    button->resize(22, 18);
    return button;
}

void setBackgroundColor(QWidget* view, const QColor& color)
{
    // A child widget paints the Window colour of its palette only when it fills its own
    // background, so the colour alone would not show.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
}

// A toolbar item whose view is `view`.
QWidgetAction* viewItem(QObject* parent, const QString& identifier, const char* label, QWidget* view)
{
    auto* item = new QWidgetAction(parent);
    // Later lookups such as toolbarItemWithIdentifier go by the identifier, because the visible
    // text changes with the language.
    QVToolbar::setItemIdentifier(item, identifier);
    item->setText(platform::localized(label));
    item->setToolTip(item->text());
    // The widget action takes ownership of the view, so callers can make it without a parent.
    item->setDefaultWidget(view);
    return item;
}

QAction* buttonItem(QObject* parent, const QString& identifier, const char* label, const QIcon& icon)
{
    auto* item = new QAction(icon, platform::localized(label), parent);
    QVToolbar::setItemIdentifier(item, identifier);
    item->setToolTip(item->text());
    return item;
}

QVSegmentedControl* segments(QVSegmentedControl::TrackingMode mode, const QList<QIcon>& icons)
{
    auto* control = new QVSegmentedControl;
    control->setSegmentCount(int(icons.size()));
    control->setTrackingMode(mode);
    for (int i = 0; i < icons.size(); ++i)
        control->setIcon(i, icons.at(i));
    return control;
}

QWidget* spacer(int minimumWidth)
{
    auto* view = new QWidget;
    view->setMinimumWidth(minimumWidth);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return view;
}

} // namespace

QVMainWindowController::QVMainWindowController() = default;

QVMainWindowController::~QVMainWindowController()
{
    if (m_groupTreeDataSource) {
        // No waiting publication may reach the browser once it is gone.
        m_groupTreeDataSource->cancelDelayedPublications();
        m_groupTreeDataSource->setBrowser(nullptr);
    }
    if (m_mainContentView)
        m_mainContentView->endTrackMouseMove();
    // The large view's views are its controller's.
    if (m_largeViewCommands)
        m_largeViewCommands->detach();
    // Commands that follow the focus go before the widgets they look at.
    delete m_exportCommands;
    m_exportCommands = nullptr;
    delete m_shareCommands;
    m_shareCommands = nullptr;
    // From here on validateMenuItems and the delayed return of the focus stop early. Deleting the
    // window can move the focus, and the slots connected to that would otherwise work on widgets
    // that are going away.
    m_tearingDown = true;
    delete m_window;
    // The data source was made without a parent, so it has to be deleted here. It goes after the
    // window, because the views in the window were given it.
    delete m_groupTreeDataSource;
}

quint64 QVMainWindowController::runningStatusBarAnimationCount() { return g_statusBarAnimationCount; }

// ---- Building the window ---------------------------------------------------------

void QVMainWindowController::loadWindow()
{
    // There is one window to a controller, so further calls do nothing and showWindow or the title
    // update may call this whenever they need the window.
    if (m_window)
        return;
    buildWindow();
    windowDidLoad();
}

// The order of the parts matters. The sidebar makes the data source that the browser is made with,
// the toolbar must exist before commands are bound to its items, and the split views get their
// controller once the panes and buttons it works on are in place.
void QVMainWindowController::buildWindow()
{
    m_window = new QMainWindow;
    m_window->setObjectName(QStringLiteral("MainWindow"));
    m_window->setWindowTitle(platform::localized("Larkspin"));
    m_window->resize(1200, 800);
    // The frame comes back as it was left.
    m_frameAutosave = new platform::WindowFrameAutosave(m_window, QStringLiteral("MainWindow"));
    m_frameAutosave->restore();
    m_window->installEventFilter(this);
    m_mainMenu = new QVMainMenu(m_window);

    // The content view as the window will give it its size: the content
    // above the status bar, the status bar along the bottom.
    m_mainContentView = new QVContentView;
    m_mainContentView->setObjectName(QStringLiteral("MainContentView"));
    m_mainContentView->setStatusBarHost(this);
    m_mainContentView->resize(1200, 740);
    // The sizes here are provisional, so that the split views have a length to divide before the
    // window is shown. Once the content view changes size, layoutMainContentView replaces them.
    connect(m_mainContentView, &QVContentView::frameSizeChanged, this, &QVMainWindowController::layoutMainContentView);
    m_contentBaseView = new QVContentBaseView(m_mainContentView);
    m_contentBaseView->setObjectName(QStringLiteral("ContentBaseView"));
    m_contentBaseView->setGeometry(0, 0, 1200, 740 - QVStatusBarView::kHeight);
    buildStatusBar();
    m_statusBarView->setGeometry(0, 740 - QVStatusBarView::kHeight, 1200, QVStatusBarView::kHeight);

    m_baseSplitView = new QVMainSplitView(Qt::Horizontal, m_contentBaseView);
    m_baseSplitView->setObjectName(QStringLiteral("BaseSplitView"));
    m_baseSplitView->setAutosaveName(QStringLiteral("SourceGroupSplit"));
    buildSidebar();
    buildBrowserRegion();
    m_baseSplitView->setStretchFactor(0, 0);
    m_baseSplitView->setStretchFactor(1, 1);
    m_baseSplitView->resize(m_contentBaseView->size());
    // The sidebar comes back between 200 and 400 wide, as 220 when nothing was saved, and as 0
    // when it was left collapsed.
    const int sidebar = restoredExtent(m_baseSplitView, 0, 220, 200, 400);
    // Pane widths and divider must add up to the whole: of 1200, a sidebar of 220 and a divider of
    // 1 leave 979 for the browser.
    m_baseSplitView->setSizes({sidebar, m_contentBaseView->width() - sidebar - m_baseSplitView->handleWidth()});

    buildToolbar();
    // With a controller set, each resize ends in updateStatusBarBtn, which looks at all three
    // split views. Setting it earlier would let a resize during the build reach split views that
    // do not exist yet.
    for (QVMainSplitView* split : {m_baseSplitView, m_groupSplitView, m_thumbnailSplitView}) {
        split->setController(this);
        connect(split, &QVSplitView::splitViewSavePosition, this, &QVMainWindowController::splitViewSavePosition);
    }
    bindCommands();
}

void QVMainWindowController::buildSidebar()
{
    m_groupSplitView = new QVMainSplitView(Qt::Vertical);
    m_groupSplitView->setObjectName(QStringLiteral("GroupSplitView"));
    m_groupSplitView->setAutosaveName(QStringLiteral("GroupSplit"));

    m_sourceContainerView = new QVSourceView;
    m_sourceContainerView->setObjectName(QStringLiteral("SourceContainerView"));
    m_sourceBar = new QVBackgroundBar(m_sourceContainerView);
    m_sourceBar->setObjectName(QStringLiteral("SourceBar"));
    auto* sourceBarLayout = new QHBoxLayout(m_sourceBar);
    sourceBarLayout->setContentsMargins(0, 0, 4, 0);
    sourceBarLayout->addWidget(barTitle(m_sourceBar, "SourceListTitle"), 1);
    QToolButton* recurse = paneButton(m_sourceBar, "RecurseSubFolderButton");
    recurse->setProperty("tag", 4);
    recurse->setToolTip(platform::localized("MenuRecurseSubFolder"));
    connect(recurse, &QToolButton::clicked, this, &QVMainWindowController::recurseSubFolder);
    sourceBarLayout->addWidget(recurse);
    m_sourceScrollView = new QVOutlineScrollView(m_sourceContainerView);
    m_sourceScrollView->setObjectName(QStringLiteral("SourceOutlineScrollView"));
    m_sourceOutlineView = new QVSourceOutlineView;
    m_sourceOutlineView->setObjectName(QStringLiteral("SourceOutlineView"));
    m_sourceOutlineView->header()->hide();
    m_sourceScrollView->setDocumentView(m_sourceOutlineView);

    m_groupContainerView = new QVGroupView;
    m_groupContainerView->setObjectName(QStringLiteral("GroupView"));
    m_groupBar = new QVGroupBackgroundBar(m_groupContainerView);
    m_groupBar->setObjectName(QStringLiteral("GroupBackgroundBar"));
    QVGroupCommands::buildGroupBar(*this, m_groupBar, &m_groupPathControl, &m_groupMenuButton);
    m_groupScrollView = new QVOutlineScrollView(m_groupContainerView);
    m_groupScrollView->setObjectName(QStringLiteral("GroupOutlineScrollView"));
    m_groupScrollView->setIsGroupOutlineScrollView(true);
    m_groupOutlineView = new QVGroupOutlineView;
    m_groupOutlineView->setObjectName(QStringLiteral("GroupOutlineView"));
    m_groupScrollView->setDocumentView(m_groupOutlineView);

    m_groupSplitView->addPane(m_sourceContainerView);
    m_groupSplitView->addPane(m_groupContainerView);
    m_groupSplitView->setStretchFactor(0, 0);
    m_groupSplitView->setStretchFactor(1, 1);
    m_groupSplitView->resize(220, m_contentBaseView->height());
    // This is what the two panes share once the divider is taken off. The folder pane's upper
    // limit leaves 150 to the group pane: of 700 it may take 550. The inner maximum keeps that
    // limit from dropping below the lower one, which a clamp requires.
    const int groupLength = m_contentBaseView->height() - m_groupSplitView->handleWidth();
    // A collapsed group pane leaves the folder pane the whole height.
    const int folder = m_groupSplitView->savedPaneExtent(1) == 0
                           ? groupLength
                           : restoredExtent(m_groupSplitView, 0, 200, 150, std::max(150, groupLength - 150));
    m_groupSplitView->setSizes({folder, groupLength - folder});
    m_baseSplitView->addPane(m_groupSplitView);

    // No parent is given, so the destructor has to delete it.
    m_groupTreeDataSource = new QVGroupTreeDataSource;
    m_groupTreeDataSource->setObjectName(QStringLiteral("GroupTreeDataSource"));
    m_groupTreeDataSource->setOutlineView(m_groupOutlineView, m_groupScrollView);
    QVGroupTreeDataSource::setMainDataSource(m_groupTreeDataSource);
}

void QVMainWindowController::buildBrowserRegion()
{
    m_thumbnailContainerView = new QVContentBaseView;
    m_thumbnailContainerView->setObjectName(QStringLiteral("ThumbnailContainerView"));
    m_thumbnailSplitView = new QVMainSplitView(Qt::Horizontal, m_thumbnailContainerView);
    m_thumbnailSplitView->setObjectName(QStringLiteral("ThumbnailSplitView"));
    m_thumbnailSplitView->setAutosaveName(QStringLiteral("InfoSplit"));

    m_thumbnailView = new QVContentBaseView;
    m_thumbnailView->setObjectName(QStringLiteral("ThumbnailView"));
    // The data source must exist by now, which is why the sidebar is built first.
    m_imageBrowserContainerView = QVImageBrowserContainerView::makeMainBrowser(m_groupTreeDataSource, m_thumbnailView);
    m_imageBrowserContainerView->setObjectName(QStringLiteral("ImageBrowserContainerView"));
    QVImageBrowserView* browser = imageBrowserView();
    connect(browser, &QVImageBrowserView::itemCountDidChange, this, &QVMainWindowController::setItemCount);
    connect(browser, &QVImageBrowserView::selectionDidChange, this, &QVMainWindowController::selectDidChange);
    connect(browser, &QVImageBrowserView::infoNeedsUpdate, this, &QVMainWindowController::updateInfo);
    connect(browser, &QVImageBrowserView::fileNameEditDidFinish, this, &QVMainWindowController::textFieldDidFinished);
    // The large view commands are made later, in bindCommands. The member is therefore read when
    // the handler runs, and a request that comes before that is dropped.
    browser->setLargeViewEntryHandler([this](const QVImageBrowserView::LargeViewEntry& entry) {
        if (m_largeViewCommands)
            m_largeViewCommands->enterToLargeView(entry);
    });
    // Whether a pane is collapsed changes while the window lives, so the views get a function to
    // ask and not the present value.
    m_groupOutlineView->setKeyViews(browser, m_sourceOutlineView,
                                    [this] { return m_groupSplitView->isSubviewCollapsed(0); });
    m_sourceOutlineView->setKeyViews(m_groupOutlineView, browser,
                                     [this] { return m_groupSplitView->isSubviewCollapsed(1); });
    // The browser's keys and double clicks reach the commands through the
    // menu (Space: Photo > Flag).
    browser->setMenuActionProvider([this](int top, int item) { return menuAction(top, item); });
    // Its context menus copy the main menu; its pinch moves the size slider;
    // Tab leads to the sidebar's lists.
    browser->setTopMenuProvider([this](int top) { return m_mainMenu ? m_mainMenu->menu(top) : nullptr; });
    connect(browser, &QVImageBrowserView::thumbnailSizeDidChange, this, &QVMainWindowController::updateThumbSizeSlider);
    browser->setKeyViewLoop({m_sourceOutlineView, m_groupOutlineView,
                             [this] { return m_baseSplitView->isSubviewCollapsed(0); },
                             [this] { return m_groupSplitView->isSubviewCollapsed(0); },
                             [this] { return m_groupSplitView->isSubviewCollapsed(1); }});

    buildInfoPane();
    m_thumbnailSplitView->addPane(m_thumbnailView);
    m_thumbnailSplitView->addPane(m_infoView);
    m_thumbnailSplitView->setStretchFactor(0, 1);
    m_thumbnailSplitView->setStretchFactor(1, 0);
    // Reckoned with the default sidebar of 220, whatever width was restored. Of a content width of
    // 1200, with a divider of 1, this leaves 979, and the info pane takes 260 of that when nothing
    // was saved.
    const int width = m_contentBaseView->width() - 220 - m_baseSplitView->handleWidth();
    m_thumbnailSplitView->resize(width, m_contentBaseView->height());
    const int info = restoredExtent(m_thumbnailSplitView, 1, 260, 200, 400);
    m_thumbnailSplitView->setSizes({width - info - m_thumbnailSplitView->handleWidth(), info});
    m_baseSplitView->addPane(m_thumbnailContainerView);
}

void QVMainWindowController::buildInfoPane()
{
    m_infoView = new QVSourceView;
    m_infoView->setObjectName(QStringLiteral("InfoView"));
    auto* infoBar = new QVInfoBackgroundBar(m_infoView);
    m_infoBackgroundBar = infoBar;
    m_infoBackgroundBar->setObjectName(QStringLiteral("InfoBackgroundBar"));
    m_generalInfoButton = new QVTabButton(m_infoBackgroundBar);
    m_generalInfoButton->setObjectName(QStringLiteral("GeneralInfoButton"));
    m_generalInfoButton->setToolTip(platform::localized("GeneralInfoTab"));
    m_moreInfoButton = new QVTabButton(m_infoBackgroundBar);
    m_moreInfoButton->setObjectName(QStringLiteral("MoreInfoButton"));
    m_moreInfoButton->setToolTip(platform::localized("MoreInfoTab"));
    // Both at the bar's middle height (23 points, its bottom line left out).
    for (QVTabButton* button : {m_generalInfoButton, m_moreInfoButton})
        button->setGeometry(0, (22 - button->sizeHint().height()) / 2, button->sizeHint().width(),
                            button->sizeHint().height());
    infoBar->setTabButtons(m_generalInfoButton, m_moreInfoButton);
    connect(m_generalInfoButton, &QAbstractButton::clicked, this, &QVMainWindowController::generalInfo);
    connect(m_moreInfoButton, &QAbstractButton::clicked, this, &QVMainWindowController::moreInfo);

    m_infoContainView = new QStackedWidget(m_infoView);
    m_infoContainView->setObjectName(QStringLiteral("InfoContainView"));
    // Each tab: a colour strip under the bar, its separator line, then the
    // panel: the general panel in its scroll view, the metadata panel with
    // its header and list.
    auto makeTab = [this](const QString& name, QVColorView** color, QVColorView** line, QWidget* content) {
        // The strip and the line go back through the two out parameters, so that windowDidLoad can
        // colour them by the window's active state.
        auto* tab = new QWidget;
        tab->setObjectName(name);
        auto* layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        *color = new QVColorView(tab);
        (*color)->setFixedHeight(6);
        *line = new QVColorView(tab);
        (*line)->setFixedHeight(1);
        layout->addWidget(*color);
        layout->addWidget(*line);
        layout->addWidget(content, 1);
        m_infoContainView->addWidget(tab);
        return tab;
    };
    auto* generalScrollView = new QVInfoScrollView;
    generalScrollView->setObjectName(QStringLiteral("GeneralInfoScrollView"));
    m_generalInfoView = new QVGeneralInfoView;
    m_generalInfoView->setObjectName(QStringLiteral("GeneralInfoView"));
    generalScrollView->setDocumentView(m_generalInfoView);
    m_generalInfoScrollView = generalScrollView;
    m_generalInfoContainView = makeTab(QStringLiteral("GeneralInfoContainView"), &m_generalColorView,
                                       &m_generalInfoSeperatorColorView, generalScrollView);
    m_moreInfoContainerView = new QVMoreInfoContainerView;
    m_moreInfoContainerView->setObjectName(QStringLiteral("MoreInfoContainerView"));
    m_moreInfoScrollView = m_moreInfoContainerView->infoScrollView();
    m_moreInfoContainView = makeTab(QStringLiteral("MoreInfoContainView"), &m_moreInfoColorView,
                                    &m_moreInfoSeperatorColorView, m_moreInfoContainerView);
}

void QVMainWindowController::buildStatusBar()
{
    m_statusBarView = new QVStatusBarView(m_mainContentView);
    m_statusBarView->setObjectName(QStringLiteral("StatusBarView"));
    m_progressIndicator = new QVProgressIndicator(m_statusBarView);
    m_progressIndicator->setObjectName(QStringLiteral("ProgressIndicatorInStatusBar"));
    m_progressIndicator->setGeometry(0, 3, 16, 16);
    m_itemCountLabel = new QVStatusBarSelectionLabel(m_statusBarView);
    m_itemCountLabel->setObjectName(QStringLiteral("ItemCountLabel"));
    m_itemCountLabel->setGeometry(0, 3, 100, 16);
    m_showHideSidebarBtn = paneButton(m_statusBarView, "ShowHideSidebarBtn");
    m_showHideSourceBtn = paneButton(m_statusBarView, "ShowHideSourceBtn");
    m_showHideGroupBtn = paneButton(m_statusBarView, "ShowHideGroupBtn");
    m_showHideInfoBtn = paneButton(m_statusBarView, "ShowHideInfoBtn");
    m_showHideSidebarBtn->setToolTip(platform::localized("MenuSidebar"));
    m_showHideSourceBtn->setToolTip(platform::localized("MenuFolders"));
    m_showHideGroupBtn->setToolTip(platform::localized("MenuGroups"));
    m_showHideInfoBtn->setToolTip(platform::localized("MenuInfo"));
    // The buttons call the same slots as items 16 to 19 of the View menu, so both ways store and
    // restore a pane alike.
    connect(m_showHideSidebarBtn, &QToolButton::clicked, this, &QVMainWindowController::view_SideBar);
    connect(m_showHideSourceBtn, &QToolButton::clicked, this, &QVMainWindowController::view_Folder);
    connect(m_showHideGroupBtn, &QToolButton::clicked, this, &QVMainWindowController::view_Group);
    connect(m_showHideInfoBtn, &QToolButton::clicked, this, &QVMainWindowController::view_Info);
    m_statusBarView->setProgressIndicator(m_progressIndicator);
    m_statusBarView->setItemCountLabel(m_itemCountLabel);
    m_statusBarView->setLeftViews({m_showHideSidebarBtn, m_showHideSourceBtn, m_showHideGroupBtn});
    m_statusBarView->setRightViews({m_showHideInfoBtn});
}

void QVMainWindowController::buildToolbar()
{
    using QVNamedImage::imageNamed;
    using QVNamedImage::themeImage;
    m_mainToolbar = new QVToolbar(QStringLiteral("MainToolbar"), m_window);
    m_mainToolbar->setWindowTitle(platform::localized("MenuToolbar"));
    m_mainToolbar->setIconSize(QSize(16, 16));

    auto* history = segments(QVSegmentedControl::TrackingMode::Momentary,
                             {themeImage(QStringLiteral("go-previous"), QStringLiteral("back_n")),
                              themeImage(QStringLiteral("go-next"), QStringLiteral("forward_n"))});
    // The signal carries the index of the segment, 0 for back and 1 for forward, the same numbers
    // the Go menu passes to back().
    connect(history, &QVSegmentedControl::segmentClicked, this, &QVMainWindowController::back);
    auto* filter = segments(QVSegmentedControl::TrackingMode::SelectAny,
                            {imageNamed(QStringLiteral("flag_16_n")), imageNamed(QStringLiteral("star_16_n")),
                             imageNamed(QStringLiteral("duplicate_16_n")), imageNamed(QStringLiteral("smart_16_n")),
                             imageNamed(QStringLiteral("menuArrow_n"))});
    auto* rating = new QToolButton;
    rating->setIcon(imageNamed(QStringLiteral("star_16_n")));
    rating->setPopupMode(QToolButton::InstantPopup);
    rating->setAutoRaise(true);
    // The menu is empty for now. bindMetadataEditCommands fills it with the rating items of the
    // Photo menu.
    rating->setMenu(new QMenu(rating));
    auto* rotate = segments(QVSegmentedControl::TrackingMode::Momentary,
                            {themeImage(QStringLiteral("object-rotate-left"), QStringLiteral("rotateLeft_n")),
                             themeImage(QStringLiteral("object-rotate-right"), QStringLiteral("rotateRight_n"))});
    m_searchField = new QVSearchField;
    m_searchField->setObjectName(QStringLiteral("SearchField"));
    m_searchField->setFixedWidth(200);
    m_searchField->addAction(themeImage(QStringLiteral("edit-find"), QStringLiteral("search_n")),
                             QLineEdit::LeadingPosition);
    // The views are asked for at the time of use, because panes collapse and open again: while the
    // folder pane is collapsed, the group list stands in for the folder list.
    m_searchField->setKeyViews([this]() -> QWidget* { return imageBrowserView(); },
                               [this]() -> QWidget* {
                                   if (m_groupSplitView->isSubviewCollapsed(0))
                                       return m_groupOutlineView;
                                   return m_sourceOutlineView;
                               });
    connect(m_searchField, &QVSearchField::search, this, &QVMainWindowController::search);

    // The items are added in this order, and splitViewDidResizeSubviews counts on it: item 0 is
    // the history control, whose width it subtracts, and item 1 is the spacer that it sizes to the
    // sidebar.
    const QList<QAction*> items = {
        viewItem(m_mainToolbar, QStringLiteral("back"), "ToolbarBack", history),
        viewItem(m_mainToolbar, QStringLiteral("QVAutoSpaceItem"), "ToolbarSpace", spacer(20)),
        viewItem(m_mainToolbar, QStringLiteral("filter"), "ToolbarFilter", filter),
        buttonItem(m_mainToolbar, QStringLiteral("flag"), "ToolbarFlag", imageNamed(QStringLiteral("flag_16_n"))),
        viewItem(m_mainToolbar, QStringLiteral("rating"), "ToolbarRating", rating),
        viewItem(m_mainToolbar, QStringLiteral("rotate"), "ToolbarRotate", rotate),
        buttonItem(m_mainToolbar, QStringLiteral("delete"), "ToolbarDelete",
                   themeImage(QStringLiteral("user-trash"), QStringLiteral("trash_n"))),
        buttonItem(m_mainToolbar, QStringLiteral("share"), "ToolbarShare",
                   themeImage(QStringLiteral("emblem-shared"), QStringLiteral("share_n"))),
        viewItem(m_mainToolbar, QStringLiteral("NSToolbarFlexibleSpaceItem"), "ToolbarSpace", spacer(8)),
        viewItem(m_mainToolbar, QStringLiteral("search"), "ToolbarSearch", m_searchField),
    };
    for (QAction* item : items) {
        // The test for "Space" catches both spacer identifiers. The other items apart from the
        // search field start disabled; flag, rating and rotate, for example, are enabled where
        // their commands are bound.
        const QString identifier = QVToolbar::itemIdentifier(item);
        // Their commands come with the commands on photos, the filters and
        // the source list.
        const bool ready = identifier == QLatin1String("search") || identifier.contains(QLatin1String("Space"));
        item->setEnabled(ready);
        m_mainToolbar->addAction(item);
    }
}

void QVMainWindowController::bindCommands()
{
    // Wraps a member function without arguments as a menu command. Commands that take one, such as
    // back(0) and back(1), need a lambda of their own.
    auto bind = [this](int top, int item, void (QVMainWindowController::*command)()) {
        m_mainMenu->bind(top, item, [this, command] { (this->*command)(); });
    };
    using M = QVMainMenu;
    bind(M::File, 1, &QVMainWindowController::addFolderAlias);
    bind(M::File, 2, &QVMainWindowController::removeFolderAlias);
    bind(M::File, 3, &QVMainWindowController::recurseSubFolder);
    m_mainMenu->bind(M::Go, 1, [this] { back(0); });
    m_mainMenu->bind(M::Go, 2, [this] { back(1); });
    bind(M::File, 20, &QVMainWindowController::terminate);
    bind(M::View, 15, &QVMainWindowController::toggleFullScreen);
    bind(M::View, 16, &QVMainWindowController::view_SideBar);
    bind(M::View, 17, &QVMainWindowController::view_Folder);
    bind(M::View, 18, &QVMainWindowController::view_Group);
    bind(M::View, 19, &QVMainWindowController::view_Info);
    bind(M::View, 20, &QVMainWindowController::view_toolbar);
    bind(M::View, 21, &QVMainWindowController::view_StatusBar);
    bind(M::Filter, 10, &QVMainWindowController::createSmartFilter);
    bind(M::Filter, 11, &QVMainWindowController::editSelectedSmartFilter);
    bind(M::Help, 1, &QVMainWindowController::showAboutPanel);
    // Looks up toolbar items by identifier as well as binding menu items, so the toolbar must have
    // been built.
    bindMetadataEditCommands();
    QVFileCommands::bindCommands(*this, *m_mainMenu);
    bindSyncCommands();
    bindEditCommands();
    // The helpers kept in members are made here, once. Members such as updateThumbSizeSlider and
    // updateFilterSegmentControl use them without a null test, and windowDidLoad calls those, so
    // this must run before it.
    m_displayCommands = new QVDisplayCommands(*this);
    m_displayCommands->bindCommands(*m_mainMenu);
    m_filterCommands = new QVFilterCommands(*this);
    m_filterCommands->bindCommands(*m_mainMenu);
    m_openWithCommands = new QVOpenWithCommands(*this);
    m_openWithCommands->bindCommands(*m_mainMenu);
    m_largeViewCommands = new QVLargeViewCommands(*this);
    m_exportCommands = new QVExportCommands(*this);
    m_exportCommands->bindCommands(*m_mainMenu);
    m_shareCommands = new QVShareCommands(*this);
    m_shareCommands->bindCommands(*m_mainMenu);

    // Full screen is the window's own state.
    connect(m_mainMenu->menu(M::View), &QMenu::aboutToShow, this,
            [this] { menuAction(QVMainMenu::View, 15)->setChecked(m_isFullScreen); });
    m_largeViewCommands->bindCommands(*m_mainMenu);
    // Comes last, because it walks over the menu's actions and connects the submenus that the
    // commands above may have given them.
    setUpValidation();
}

// Runs once, right after buildWindow. The finished parts are put into the window first, then the
// stored settings are applied to them, then the info pane is coloured for the window's active
// state, and one validation of menu and toolbar closes the work.
void QVMainWindowController::windowDidLoad()
{
    using platform::UserDefaults::boolValue;
    using platform::UserDefaults::doubleValue;
    using platform::UserDefaults::integerValue;
    // 2. The Group menu.
    m_mainMenu->setTopMenu(QVMainMenu::Group, groupMenu());
    // 3.
    m_window->setCentralWidget(m_mainContentView);
    m_window->addToolBar(Qt::TopToolBarArea, m_mainToolbar);
    m_mainToolbar->setDelegate(this);
    // This list is what toolbarItemForItemIdentifier searches. It is taken once while the toolbar
    // is complete, so an item that leaves the toolbar later can still be found by its identifier.
    m_mainToolbarItems = m_mainToolbar->items();
    // 4.
    for (QVBackgroundBar* bar : {static_cast<QVBackgroundBar*>(m_groupBar), m_sourceBar, m_infoBackgroundBar})
        bar->setSeperatorLineFlag(QVBarEdgeBottom);
    // 5.
    m_hideStatusBar = boolValue(kShowHideStatusBar, false);
    // Applied directly and not through setHideStatusBar, which would do nothing when the value
    // equals the present one and would otherwise write the setting back.
    updateStatusBarShowHide();
    // 6. The badges are added at each launch until a style command stores
    // version 1.
    quint64 style = platform::UserDefaults::contains(QStringLiteral("ImageBrowserViewStyle"))
                        ? quint64(integerValue(QStringLiteral("ImageBrowserViewStyle"), 15))
                        : 15;
    // A style of 15 becomes 15 | 32 | 64, which is 111. The result goes to the browser and is not
    // stored here, so the sum is made again at the next launch.
    if (integerValue(QStringLiteral("ImageBrowserViewStyleVersion"), 0) == 0)
        style |= 32 | 64;
    imageBrowserView()->setStyle(style);
    // 7.
    updateFilterSegmentControl();
    updateFilterSegmentControlSmartFilterText();
    updateGroupMenuButton();
    updateGroupPathControl();
    updateGroupOutlineView();
    updateSearchField();
    updateSourceBarBtn();
    updateStatusBarBtn();
    // 8.
    m_progressIndicator->qvstopAnimation();
    // 9.
    setupToolbarMenu();
    // 10.
    m_mainToolbar->setVisible(!boolValue(QStringLiteral("ShowHideToolbar"), false));
    m_mainToolbar->setDisplayMode(int(integerValue(QStringLiteral("ToolbarDisplayMode"), 0)));
    // 11. The stored size is applied as it is.
    imageBrowserView()->setMinThumbnailSize(64);
    imageBrowserView()->setMaxThumbnailSize(256);
    // The fallback 0 marks a size that was not stored and is replaced by 160. The spacing below is
    // read the same way, with 0 turning into a scale of 1.
    const double size = doubleValue(QStringLiteral("ThumbnailSize"), 0);
    imageBrowserView()->setThumbnailSize(size == 0 ? 160 : size);
    updateThumbSizeSlider();
    const double spacing = doubleValue(QStringLiteral("ThumbSpaceScale"), 0);
    imageBrowserView()->setThumbnailSpaceScale(spacing == 0 ? 1.0 : spacing);
    // 12. Scroll views here never bounce past their ends.
    // 13. Three pages of thumbnails stay decoded.
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        if (const auto buffer = delegate->thumbnailBufferManager())
            buffer->setBufferCount(quint64(3 * imageBrowserView()->pageItemCount()));
    // 14.
    const bool active = m_window->isActiveWindow();
    m_generalColorView->setColor(QVThemes::infoBarColor(active));
    m_moreInfoColorView->setColor(QVThemes::infoBarColor(active));
    m_generalInfoSeperatorColorView->setColor(QVThemes::infoBarSeperatorColor(active));
    m_moreInfoSeperatorColorView->setColor(QVThemes::infoBarSeperatorColor(active));
    setBackgroundColor(m_generalInfoScrollView->viewport(), QVThemes::infoViewBackgroundColor(active));
    setBackgroundColor(m_moreInfoScrollView->viewport(), QVThemes::infoViewBackgroundColor(active));
    // 15.
    selectInfo(int(integerValue(kInfoTag, 0)));
    // 16.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("ReverseGeoFinished"),
        [this](const QString&, const QVariant&, const QVariantMap&) { reverseGeoFinished(); });
    // 17.
    m_saveUti.clear();
    m_saveQuality = 0.8;
    m_removeMetadata = false;
    m_tiffCompression = 1;
    // 18. Sizes the toolbar's spacer.
    splitViewDidResizeSubviews(m_baseSplitView);
    // The Group menu is in the bar by now. Connecting earlier would have tied the focus handling
    // to the menu it replaced.
    keepFocusThroughMenus();
    validateMenuItems();
    m_mainToolbar->validateVisibleItems();
}

void QVMainWindowController::showWindow()
{
    loadWindow();
    m_window->show();
    m_window->raise();
}

QWidget* QVMainWindowController::infoContainView() const { return m_infoContainView; }

QAction* QVMainWindowController::menuAction(int topTag, int itemTag) const
{
    // The result is null before the menu exists and also for a pair of tags it does not hold, so
    // callers must test it unless they know the item.
    return m_mainMenu ? m_mainMenu->action(topTag, itemTag) : nullptr;
}

QVImageBrowserView* QVMainWindowController::imageBrowserView() const
{
    // Null until the browser region is built. Slots that can run before that, such as
    // setItemCount, test the result.
    return m_imageBrowserContainerView ? m_imageBrowserContainerView->imageBrowserView() : nullptr;
}

// ---- Status bar ---------------------------------------------------------------------

void QVMainWindowController::setHideStatusBar(bool hide)
{
    if (hide == m_hideStatusBar)
        return;
    // Full screen hides the bar without passing through here, so this flag and the stored setting
    // keep the user's own choice.
    m_hideStatusBar = hide;
    updateStatusBarShowHide();
    writeSetting(kShowHideStatusBar, hide);
}

void QVMainWindowController::view_StatusBar() { setHideStatusBar(!m_hideStatusBar); }

void QVMainWindowController::updateStatusBarShowHide()
{
    // The bar shows only when neither the setting nor full screen hides it. Because both are
    // looked at here, leaving full screen brings back the state the user chose, hidden or shown.
    doShowHideStatusBar(!m_hideStatusBar && !m_isFullScreen, false, false);
}

bool QVMainWindowController::isStatusBarAnimating() const
{
    return m_statusBarAnimation && m_statusBarAnimation->isRunning();
}

// Moves the bar and the content above it as a pair, at once or animated. Shown, the bar ends at
// the lower edge and the content stops at its top; hidden, the bar lies just below the edge and
// the content fills the view. In a view 740 high with a bar of 22, the bar's top and the content's
// height both change between 718 and 740. With `ignoreContentLayout` an animated move suspends the
// content's own layout until it has finished.
void QVMainWindowController::doShowHideStatusBar(bool show, bool animation, bool ignoreContentLayout)
{
    // The large view brings its own pair when it is shown.
    QVContentBaseView* content = m_contentBaseView;
    QWidget* bar = m_statusBarView;
    if (m_largeViewCommands)
        m_largeViewCommands->statusBarPair(&content, &bar);
    QWidget* contentView = content ? content->parentWidget() : nullptr;
    if (!content || !bar || !contentView)
        return;
    if (!ignoreContentLayout) {
        // A call that wants the layout live ends every suspension still in force. The count
        // restarts at 0 with it, and the test in the finish handler keeps an older animation from
        // taking it below 0.
        g_statusBarAnimationCount = 0;
        content->setIgnoreLayoutSubView(false);
    }
    // Only the browser's pair is remembered, since layoutMainContentView places that pair from
    // this flag. What happens to the large view's pair must not change it.
    if (content == m_contentBaseView)
        m_statusBarShown = show;
    const QRect bounds = contentView->rect();
    const QRect frame = bar->geometry();
    const int h = frame.height();
    const QRect barTarget(frame.x(), show ? bounds.height() - h : bounds.height(), frame.width(), h);
    const QRect contentTarget = show ? QRect(bounds.x(), bounds.y(), bounds.width(), bounds.height() - h) : bounds;

    if (isStatusBarAnimating()) {
        // Already on its way there: it goes on. Else it stops where it is.
        if (animation && m_statusBarAnimationTarget == barTarget)
            return;
        // The widgets stay at the step they had reached. Their geometry is read again further
        // down, so a new animation sets out from there without a jump.
        m_statusBarAnimation->stop();
    }
    // Both are in place already, so no animation starts and the content's layout is not suspended
    // for nothing.
    if (bar->geometry() == barTarget && content->geometry() == contentTarget)
        return;
    if (!animation) {
        bar->setGeometry(barTarget);
        content->setGeometry(contentTarget);
        return;
    }
    if (ignoreContentLayout) {
        content->setIgnoreLayoutSubView(true);
        // Animations are counted because a new one may begin before an older one has reported its
        // end. The layout comes back when the count returns to 0.
        ++g_statusBarAnimationCount;
    }
    const QRect barFrom = bar->geometry();
    const QRect contentFrom = content->geometry();
    // The pair can be deleted while the animation still runs, for instance with the view it
    // belongs to, so the steps and the finish handler test guarded pointers.
    const QPointer<QWidget> barGuard(bar);
    const QPointer<QVContentBaseView> contentGuard(content);
    m_statusBarAnimationTarget = barTarget;
    m_statusBarAnimation = QVAnimationGroup::begin(
        this, QVAnimationGroup::kDefaultDuration,
        [=](double t) {
            if (barGuard)
                barGuard->setGeometry(interpolated(barFrom, barTarget, t));
            if (contentGuard)
                contentGuard->setGeometry(interpolated(contentFrom, contentTarget, t));
        },
        [ignoreContentLayout, contentGuard] {
            if (!ignoreContentLayout)
                return;
            if (g_statusBarAnimationCount > 0)
                --g_statusBarAnimationCount;
            if (g_statusBarAnimationCount == 0 && contentGuard) {
                contentGuard->setIgnoreLayoutSubView(false);
                // Makes up for the layouts skipped during the animation, now that the content has
                // its final size.
                contentGuard->layoutSubView();
            }
        });
}

// Runs when the content view changes size. An animation under way aims at positions worked out for
// the old size, so it is stopped and the pair is put straight to its place for the state in
// m_statusBarShown.
void QVMainWindowController::layoutMainContentView()
{
    if (isStatusBarAnimating())
        m_statusBarAnimation->stop();
    const QRect bounds = m_mainContentView->rect();
    const int h = m_statusBarView->height();
    // This one number serves as the bar's top edge and as the height of the content. For a hidden
    // bar it is the full height, which puts the bar just outside the view.
    const int top = m_statusBarShown ? bounds.height() - h : bounds.height();
    m_statusBarView->setGeometry(0, top, bounds.width(), h);
    m_contentBaseView->setGeometry(0, 0, bounds.width(), top);
}

// While work is running, a label of its own takes the place of the item count, and an empty text
// ends that. The progress indicator is started with this label when the label is made and stopped
// with the same one, so further texts only change the words and do not start it again.
void QVMainWindowController::setStartWorkText(const QString& text)
{
    if (!m_statusBarView || !m_itemCountLabel || !m_progressIndicator)
        return;
    if (!m_startWorkLabel && text.isEmpty())
        return;
    if (!m_startWorkLabel) {
        m_startWorkLabel = new QVStatusBarLabel(m_statusBarView);
        m_startWorkLabel->setObjectName(QStringLiteral("StartWorkLabel"));
        m_startWorkLabel->setGeometry(m_itemCountLabel->geometry());
        m_progressIndicator->qvstartAnimation(m_startWorkLabel);
    }
    if (text.isEmpty()) {
        m_progressIndicator->qvstopAnimation(m_startWorkLabel);
        // The status bar gets the count label back before the work label is given up for deletion,
        // so its next layout does not refer to a label that is gone.
        m_statusBarView->setItemCountLabel(m_itemCountLabel);
        m_itemCountLabel->show();
        m_startWorkLabel->deleteLater();
        m_startWorkLabel = nullptr;
    } else {
        m_startWorkLabel->setText(text);
        m_statusBarView->setItemCountLabel(m_startWorkLabel);
        m_itemCountLabel->hide();
        m_startWorkLabel->show();
    }
    m_statusBarView->adjustSubViewFrame();
}

void QVMainWindowController::setItemCount(qint64 itemCount)
{
    if (!m_itemCountLabel)
        return;
    m_itemCountLabel->setItemCount(itemCount);
    // Selected photos that left without a selection notice (those the
    // existence check took out) leave the selected count too.
    if (imageBrowserView())
        m_itemCountLabel->setSelectedItemCount(imageBrowserView()->selectCount(true));
}

// ---- Panes ----------------------------------------------------------------------------

void QVMainWindowController::togglePane(QVMainSplitView* splitView, double position)
{
    // The View commands return at once while this flag is set. A second click during the move is
    // ignored, and no position from halfway is stored as the one to come back to.
    splitView->setIsAnimationRunning(true);
    // The divider moves in proportion to t: on the way from 220 to 0 it stands at 110 when t is
    // 0.5. Starting from the present position lets one function serve for opening and for
    // collapsing.
    const double from = splitView->splitPosition();
    const QPointer<QVMainSplitView> guard(splitView);
    QVAnimationGroup::begin(
        splitView, QVAnimationGroup::kDefaultDuration,
        [guard, from, position](double t) {
            if (guard)
                guard->setSplitPosition(from + (position - from) * t);
        },
        [this, guard] {
            if (guard) {
                guard->setIsAnimationRunning(false);
                // Saved once at the end and not at each step, so what is kept is the position the
                // panes have settled at.
                guard->saveSubviewFrames();
            }
            updateStatusBarBtn();
        });
}

void QVMainWindowController::view_SideBar()
{
    if (m_baseSplitView->isAnimationRunning())
        return;
    // Position 0 collapses the sidebar. If it is collapsed already, the stored width is used,
    // raised to 200 at least, which also covers a width that was never stored and reads as 0.
    // Before collapsing, the present width is stored, since it could not be read afterwards.
    double position = 0;
    if (m_baseSplitView->isSubviewCollapsed(0))
        position = std::max(platform::UserDefaults::doubleValue(kSourceGroupSplitPos, 0), 200.0);
    else
        writeSetting(kSourceGroupSplitPos, m_baseSplitView->splitPosition());
    togglePane(m_baseSplitView, position);
}

void QVMainWindowController::view_Folder()
{
    if (m_groupSplitView->isAnimationRunning())
        return;
    double position = 0;
    if (m_groupSplitView->isSubviewCollapsed(0)) {
        position = std::max(platform::UserDefaults::doubleValue(kGroupSplitPos, 0), 150.0);
        // Leaves the group pane its 150: at a height of 700 with a divider of 1, the folder pane
        // comes back at 549 at most, even if more was stored in a taller window.
        position = std::min(position, double(m_baseSplitView->height() - 150 - m_baseSplitView->handleWidth()));
    } else if (!m_groupSplitView->isSubviewCollapsed(1)) {
        // Stored only while both panes are open. With the group pane collapsed the folder pane has
        // the whole height, and storing that would lose the division to come back to.
        writeSetting(kGroupSplitPos, m_groupSplitView->splitPosition());
    }
    togglePane(m_groupSplitView, position);
}

void QVMainWindowController::view_Group()
{
    if (m_groupSplitView->isAnimationRunning())
        return;
    // This moves the same divider as view_Folder, but to the other end: at the full length nothing
    // is left for the group pane. Both commands read and write one stored position, so the
    // division is the same whichever pane comes back.
    double position = m_groupSplitView->length();
    if (m_groupSplitView->isSubviewCollapsed(1)) {
        position = std::max(platform::UserDefaults::doubleValue(kGroupSplitPos, 0), 150.0);
        position = std::min(position, double(m_baseSplitView->height() - 150 - m_baseSplitView->handleWidth()));
    } else if (!m_groupSplitView->isSubviewCollapsed(0)) {
        // Not stored while the folder pane is collapsed, since the divider then stands at the
        // start and says nothing about how the two were divided.
        writeSetting(kGroupSplitPos, m_groupSplitView->splitPosition());
    }
    togglePane(m_groupSplitView, position);
}

void QVMainWindowController::view_Info()
{
    // The large view handles this command itself while it is shown, so the browser's split view
    // and its stored width stay untouched.
    if (m_largeViewCommands && m_largeViewCommands->isLargeViewMode()) {
        m_largeViewCommands->view_Info();
        return;
    }
    if (m_thumbnailSplitView->isAnimationRunning())
        return;
    // Widths are the info pane's own, the divider left of it not counted.
    const double length = m_thumbnailSplitView->length();
    const double divider = m_thumbnailSplitView->handleWidth();
    // The full length collapses the pane, as it lies after the divider. To open it, a length of
    // 979 less a divider of 1 and a stored width of 260 puts the divider at 718. A stored width
    // under 200 counts as 200.
    double position = length;
    if (m_thumbnailSplitView->isSubviewCollapsed(1))
        position = length - divider - std::max(platform::UserDefaults::doubleValue(kInfoSplitPos, 0), 200.0);
    else
        writeSetting(kInfoSplitPos, length - divider - m_thumbnailSplitView->splitPosition());
    togglePane(m_thumbnailSplitView, position);
}

void QVMainWindowController::updateStatusBarBtn()
{
    // The ending of the icon's name carries the state: "_s" for a pane that is open, "_n" for one
    // that is collapsed.
    auto apply = [](QToolButton* button, const QString& name, bool visible) {
        if (button)
            button->setIcon(QVNamedImage::imageNamed(name + (visible ? QLatin1String("_s") : QLatin1String("_n"))));
    };
    apply(m_showHideSidebarBtn, QStringLiteral("split_left"), !m_baseSplitView->isSubviewCollapsed(0));
    apply(m_showHideInfoBtn, QStringLiteral("split_right"), !m_thumbnailSplitView->isSubviewCollapsed(1));
    apply(m_showHideSourceBtn, QStringLiteral("split_top"), !m_groupSplitView->isSubviewCollapsed(0));
    apply(m_showHideGroupBtn, QStringLiteral("split_bottom"), !m_groupSplitView->isSubviewCollapsed(1));
}

// ---- Split views ------------------------------------------------------------------------

QVMainWindowController::SplitRole QVMainWindowController::splitRole(const QVSplitView* splitView) const
{
    // The pointer is tested first, because a null argument would equal a split view member that is
    // still null and so be taken for a known one.
    if (splitView && splitView == m_baseSplitView)
        return SplitRole::Base;
    if (splitView && splitView == m_groupSplitView)
        return SplitRole::Group;
    if (splitView && splitView == m_thumbnailSplitView)
        return SplitRole::Thumbnail;
    return SplitRole::Other;
}

// True means that the pane takes up a change in the split view's size. In each of the three known
// splits one pane does so and the other keeps its extent, the same division that
// splitViewResizeSubviewsWithOldSize carries out. The two have to be changed together.
bool QVMainWindowController::splitViewShouldAdjustSizeOfSubview(const QVSplitView* splitView,
                                                                const QWidget* subview) const
{
    switch (splitRole(splitView)) {
    case SplitRole::Base:
        return subview == m_thumbnailContainerView;
    case SplitRole::Group:
        return subview == m_groupContainerView;
    case SplitRole::Thumbnail:
        return subview == m_thumbnailView;
    case SplitRole::Other:
        break;
    }
    return true;
}

// The comparison is exact: the left button has to be the one button held. With a second button
// down as well the answer is false and the limits for no drag apply.
bool QVMainWindowController::isDragging() { return QGuiApplication::mouseButtons() == Qt::LeftButton; }

// This form lets the mouse decide which limits hold. The form with the explicit flag is for
// callers that know whether a drag is going on.
double QVMainWindowController::splitViewConstrainMinCoordinate(const QVSplitView* splitView, double proposedMin,
                                                               int dividerIndex) const
{
    return splitViewConstrainMinCoordinate(splitView, proposedMin, dividerIndex, isDragging());
}

double QVMainWindowController::splitViewConstrainMaxCoordinate(const QVSplitView* splitView, double proposedMax,
                                                               int dividerIndex) const
{
    return splitViewConstrainMaxCoordinate(splitView, proposedMax, dividerIndex, isDragging());
}

// Gives the lowest position of the divider. During a drag this is the least extent of the pane
// before it, 200 for the sidebar and 150 for the folder pane; without a drag only 2 are kept. An
// unknown split view gets its own proposal back.
double QVMainWindowController::splitViewConstrainMinCoordinate(const QVSplitView* splitView, double proposedMin,
                                                               int, bool dragging) const
{
    switch (splitRole(splitView)) {
    case SplitRole::Base:
        return dragging ? 200 : 2;
    case SplitRole::Group:
        return dragging ? 150 : 2;
    case SplitRole::Thumbnail:
        // The info pane lies after the divider, so its greatest width of 400 becomes a lowest
        // position: at a width of 979 the divider goes no further left than 579. This holds with
        // and without a drag.
        return splitView->width() - 400;
    case SplitRole::Other:
        break;
    }
    return proposedMin;
}

// Gives the highest position of the divider. For the group and info splits the least extent of the
// pane after the divider is taken off the proposal: 699 in the group split becomes 549 during a
// drag, which leaves 150. The sidebar has a plain upper limit of 400.
double QVMainWindowController::splitViewConstrainMaxCoordinate(const QVSplitView* splitView, double proposedMax,
                                                               int, bool dragging) const
{
    switch (splitRole(splitView)) {
    case SplitRole::Base:
        return 400;
    case SplitRole::Group:
        return dragging ? proposedMax - 150 : proposedMax - 2;
    case SplitRole::Thumbnail:
        return dragging ? proposedMax - 200 : proposedMax - 2;
    case SplitRole::Other:
        break;
    }
    return proposedMax;
}

int QVMainWindowController::splitViewConstrainDragPosition(QVMainSplitView* splitView, int proposed,
                                                           int dividerIndex) const
{
    // The drag flag is passed as true, so the result does not hang on the state of the mouse
    // buttons. The limits start from 0 and the length without the divider and are narrowed for
    // each split. The panes on both sides are asked whether they may collapse: in the base split
    // that holds for the sidebar alone, in the group split for both panes.
    const double full = splitView->length() - splitView->handleWidth();
    return QVSplitView::constrainedDragPosition(
        proposed, full, splitViewConstrainMinCoordinate(splitView, 0, dividerIndex, true),
        splitViewConstrainMaxCoordinate(splitView, full, dividerIndex, true),
        splitViewCanCollapseSubview(splitView, splitView->pane(dividerIndex)),
        splitViewCanCollapseSubview(splitView, splitView->pane(dividerIndex + 1)));
}

// The photo side of the base split and of the info split is not in the list, so a drag cannot make
// the browser disappear. A missing pane counts as one that cannot collapse.
bool QVMainWindowController::splitViewCanCollapseSubview(const QVSplitView*, const QWidget* subview) const
{
    return subview && (subview == m_groupSplitView || subview == m_sourceContainerView
                       || subview == m_groupContainerView || subview == m_infoView);
}

bool QVMainWindowController::splitViewShouldHideDividerAtIndex(const QVMainSplitView* splitView,
                                                               int dividerIndex) const
{
    // Divider i lies between panes i and i + 1, and with either of them collapsed it has nothing
    // to divide.
    return splitView->isSubviewCollapsed(dividerIndex) || splitView->isSubviewCollapsed(dividerIndex + 1);
}

// Called after each layout and each move of a divider. It brings what depends on the panes into
// line: the toolbar's spacer for the base split, the visibility of the divider, and the pane
// buttons in the status bar.
void QVMainWindowController::splitViewDidResizeSubviews(QVMainSplitView* splitView)
{
    if (!splitView)
        return;
    if (splitView == m_baseSplitView && m_mainToolbar) {
        // The spacer lets the items after it start near the sidebar's edge.
        const QList<QAction*> items = m_mainToolbar->items();
        const auto spaced = std::find_if(items.cbegin(), items.cend(), [](QAction* item) {
            return QVToolbar::itemIdentifier(item) == QLatin1String("QVAutoSpaceItem");
        });
        if (spaced != items.cend() && items.size() >= 2) {
            // The spacer may grow until the items after it start near the sidebar's edge: with a
            // sidebar of 260 and a history control of 60 the limit is 260 - 24 - 60, which is 176.
            // A narrow or collapsed sidebar counts as 200, and the limit does not go below 20, the
            // spacer's least width.
            const int sidebar = std::max(m_groupSplitView->width(), 200);
            QWidget* first = m_mainToolbar->viewOfItem(items.at(0));
            QWidget* second = m_mainToolbar->viewOfItem(items.at(1));
            // Before the toolbar is first shown the view has no laid-out width yet, so its size
            // hint is used. windowDidLoad calls this at such a time.
            const int firstWidth = first ? (first->isVisible() ? first->width() : first->sizeHint().width()) : 0;
            if (second) {
                second->setMinimumWidth(20);
                second->setMaximumWidth(std::max(20, sidebar - 24 - firstWidth));
            }
        }
    }
    // QSplitter counts its handles by the widget that follows them, and handle 0 stays hidden. The
    // divider with index 0 in this class is therefore handle 1, which exists only with two panes
    // or more.
    if (QSplitterHandle* handle = splitView->count() > 1 ? splitView->handle(1) : nullptr) {
        const bool hide = splitViewShouldHideDividerAtIndex(splitView, 0);
        // The handle is touched only on a change, since showing or hiding it can set off another
        // layout of the splitter.
        if (handle->isHidden() != hide)
            handle->setHidden(hide);
    }
    updateStatusBarBtn();
}

// Sizes the panes of a known split view and returns true; false leaves the layout to the base
// class. The old size is only tested: in a widget's first resize event it is invalid, and that
// first layout is left to the base class. With both panes collapsed there is none to give the
// length to, so that case is declined too.
bool QVMainWindowController::splitViewResizeSubviewsWithOldSize(QVMainSplitView* splitView, const QSize& oldSize)
{
    const SplitRole role = splitRole(splitView);
    if (role == SplitRole::Other || !oldSize.isValid() || splitView->count() < 2)
        return false;
    const int d = splitView->handleWidth();
    const QRect bounds = splitView->rect();
    if (splitView->isSubviewCollapsed(0) || splitView->isSubviewCollapsed(1)) {
        // A collapsed pane stays collapsed; the other takes the whole length.
        if (splitView->isSubviewCollapsed(0) && splitView->isSubviewCollapsed(1))
            return false;
        // A hidden divider takes no room, so its width is subtracted only while it shows.
        const int full = std::max(0, splitView->length() - (splitView->isDividerHidden(0) ? 0 : d));
        splitView->setSizes(splitView->isSubviewCollapsed(0) ? QList<int>{0, full} : QList<int>{full, 0});
        return true;
    }
    switch (role) {
    case SplitRole::Base: {
        // The sidebar keeps its width and the browser takes the difference. When the window grows
        // from 1200 to 1400 with a sidebar of 220 and a divider of 1, the browser goes from 979 to
        // 1179.
        const int sidebar = splitView->paneExtent(0);
        splitView->setSizes({sidebar, std::max(0, bounds.width() - sidebar - d)});
        break;
    }
    case SplitRole::Group: {
        // The folder pane keeps its height until the group pane would get less than 150, and then
        // gives way. At a height of 400 with a folder pane of 300 and a divider of 1, only 99
        // would be left, so the folder pane shrinks to 249.
        int folder = splitView->paneExtent(0);
        if (bounds.height() - folder - d < 150)
            folder = std::max(0, bounds.height() - 150 - d);
        splitView->setSizes({folder, std::max(0, bounds.height() - folder - d)});
        break;
    }
    case SplitRole::Thumbnail: {
        // Here the pane after the divider keeps its width and the photos take the change, the
        // reverse of the base split.
        const int info = splitView->paneExtent(1);
        splitView->setSizes({std::max(0, bounds.width() - info - d), info});
        break;
    }
    case SplitRole::Other:
        break;
    }
    return true;
}

// Stores a position in the measure the View commands read it in: from the start to the divider for
// the first two splits, the info pane's own width for the third. At a width of 979 with a divider
// of 1, a divider at 718 is stored as 260. An unknown split view stores nothing.
void QVMainWindowController::splitViewSavePosition(QVSplitView* splitView)
{
    switch (splitRole(splitView)) {
    case SplitRole::Base:
        writeSetting(kSourceGroupSplitPos, splitView->splitPosition());
        break;
    case SplitRole::Group:
        writeSetting(kGroupSplitPos, splitView->splitPosition());
        break;
    case SplitRole::Thumbnail:
        writeSetting(kInfoSplitPos, splitView->width() - splitView->handleWidth() - splitView->splitPosition());
        break;
    case SplitRole::Other:
        break;
    }
}

// ---- Info pane ----------------------------------------------------------------------------

void QVMainWindowController::selectInfo(int tab)
{
    using QVNamedImage::imageNamed;
    m_generalInfoButton->setIcon(imageNamed(tab == 0 ? QStringLiteral("generalInfo_s") : QStringLiteral("generalInfo_n")));
    m_moreInfoButton->setIcon(imageNamed(tab == 1 ? QStringLiteral("moreInfo_s") : QStringLiteral("moreInfo_n")));
    m_infoContainView->setCurrentWidget(tab == 1 ? m_moreInfoContainView : m_generalInfoContainView);
    // A stored number other than 0 and 1 has led to the general page above. Hiding that page
    // leaves the pane empty, and updateInfo then finds no page to fill.
    if (tab != 0 && tab != 1)
        m_infoContainView->currentWidget()->hide();
    // Must follow the change of page, because updateInfo decides by which page is hidden.
    updateInfo();
}

void QVMainWindowController::generalInfo()
{
    selectInfo(0);
    // The tab is stored here and not in selectInfo, so that windowDidLoad can apply the stored tab
    // without writing it back.
    writeSetting(kInfoTag, 0);
}

void QVMainWindowController::moreInfo()
{
    selectInfo(1);
    writeSetting(kInfoTag, 1);
}

void QVMainWindowController::updateInfo()
{
    // isHidden tells whether the page itself was hidden, not whether it can be seen on the screen.
    // The current page is therefore filled even before the window is shown, while the other page
    // costs nothing until it is chosen.
    if (m_generalInfoContainView && !m_generalInfoContainView->isHidden())
        updateGeneralInfoView();
    if (m_moreInfoContainView && !m_moreInfoContainView->isHidden())
        updateMoreInfoContainerView();
}

void QVMainWindowController::updateGeneralInfoView() { m_generalInfoView->updateInfos(); }

void QVMainWindowController::updateMoreInfoContainerView() { m_moreInfoContainerView->updateInfos(); }

// ---- Toolbar ------------------------------------------------------------------------------------

QAction* QVMainWindowController::toolbarItemForItemIdentifier(QVToolbar*, const QString& identifier)
{
    // The browser's items; the large view's join them when it exists.
    for (QAction* item : std::as_const(m_mainToolbarItems))
        if (QVToolbar::itemIdentifier(item) == identifier)
            return item;
    return m_largeViewCommands ? m_largeViewCommands->toolbarItemForItemIdentifier(identifier) : nullptr;
}

QAction* QVMainWindowController::toolbarItemWithIdentifier(const QString& identifier) const
{
    return m_mainToolbar ? m_mainToolbar->itemWithIdentifier(identifier) : nullptr;
}

void QVMainWindowController::validateVisibleToolbarItems()
{
    if (m_mainToolbar)
        m_mainToolbar->validateVisibleItems();
}

void QVMainWindowController::view_toolbar() { m_mainToolbar->setVisible(!m_mainToolbar->isToolbarVisible()); }

QMenu* QVMainWindowController::toolbarMenuInWindow(QMainWindow* window) const
{
    auto* toolbar = window ? window->findChild<QVToolbar*>() : nullptr;
    return toolbar ? toolbar->contextMenu() : nullptr;
}

void QVMainWindowController::setupToolbarMenu()
{
    QMenu* menu = toolbarMenuInWindow(m_window);
    if (!menu)
        return;
    // The entries are picked by position: 0, 1 and 3 stay visible and the others are hidden. A
    // change in the order of the toolbar's context menu would need new numbers here.
    const QList<QAction*> entries = menu->actions();
    for (qsizetype i = 0; i < entries.size(); ++i)
        entries.at(i)->setVisible(i == 0 || i == 1 || i == 3);
}

// ---- Full screen and the window's state -------------------------------------------------------

void QVMainWindowController::toggleFullScreen()
{
    // The handler runs before the window changes and already sets m_isFullScreen. The state change
    // event that follows finds flag and window in agreement, so eventFilter does not run the
    // handler a second time.
    if (m_window->isFullScreen()) {
        windowWillExitFullScreen();
        m_window->showNormal();
    } else {
        windowWillEnterFullScreen();
        m_window->showFullScreen();
    }
}

void QVMainWindowController::windowWillEnterFullScreen()
{
    m_isFullScreen = true;
    // The large view's content view tracks instead while it is shown.
    if (auto* current = qobject_cast<QVContentView*>(m_window->centralWidget())) {
        current->beginTrackMouseMove();
        // The connection is kept so that leaving full screen can end exactly this one. Left in
        // place, it would add up with the one made at the next entry.
        m_fullScreenPointer = connect(current, &QVContentView::pointerMovedInWindow, this,
                                      [this](const QPointF& at) { fullScreenPointerMoved(at.y()); });
    }
    // Called directly with false, so that the bar goes whatever the setting says and the setting
    // itself stays as it was.
    doShowHideStatusBar(false, false, false);
    setFullScreenBarsShown(false);
}

void QVMainWindowController::windowWillExitFullScreen()
{
    // Cleared first, because updateStatusBarShowHide below looks at this flag to decide whether
    // the bar may show.
    m_isFullScreen = false;
    disconnect(m_fullScreenPointer);
    // The central widget may have been exchanged since full screen began. Tracking is therefore
    // ended on the main content view and also on the content view that is central now.
    m_mainContentView->endTrackMouseMove();
    if (auto* current = qobject_cast<QVContentView*>(m_window->centralWidget()))
        current->endTrackMouseMove();
    updateStatusBarShowHide();
    setFullScreenBarsShown(true);
}

void QVMainWindowController::setFullScreenBarsShown(bool shown)
{
    m_fullScreenBarsShown = shown;
    if (QMenuBar* bar = m_window->menuBar())
        bar->setVisible(shown);
    // setVisible is left alone, because view_toolbar and windowDidLoad use it for the user's own
    // choice, which has to survive full screen.
    m_mainToolbar->setTemporarilyHidden(!shown);
}

void QVMainWindowController::fullScreenPointerMoved(double y)
{
    if (!m_isFullScreen)
        return;
    // The bars come while the pointer touches the top edge and go once it
    // has moved a little below them.
    if (!m_fullScreenBarsShown && y <= kFullScreenBarsEdge) {
        setFullScreenBarsShown(true);
    } else if (m_fullScreenBarsShown) {
        // The top of the content in window coordinates is the lower edge of the bars, so a hidden
        // toolbar is taken into account by itself. With bars 60 high they go once y is past 60
        // plus the margin. As they come only at the top edge, small movements in between do not
        // make them flicker.
        const QWidget* content = m_window->centralWidget();
        const int barsBottom = content ? content->mapTo(m_window, QPoint()).y() : 0;
        if (y > barsBottom + kFullScreenBarsMargin)
            setFullScreenBarsShown(false);
    }
}

void QVMainWindowController::windowDidChangeActive()
{
    for (QWidget* bar : {static_cast<QWidget*>(m_sourceBar), static_cast<QWidget*>(m_groupBar),
                         static_cast<QWidget*>(m_infoBackgroundBar)})
        if (bar)
            bar->update();
    if (QVImageBrowserView* browser = imageBrowserView())
        browser->setNeedsDisplayGroupCell(true);
}

// Installed on the window by buildWindow. Events are watched and passed on after any reaction
// here; the one event held back is the Escape that leaves full screen.
bool QVMainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            windowDidChangeActive();
            break;
        case QEvent::WindowStateChange:
            // The window manager may change full screen itself.
            if (m_window->isFullScreen() != m_isFullScreen) {
                if (m_window->isFullScreen()) {
                    windowWillEnterFullScreen();
                    windowDidEnterFullScreen();
                } else {
                    windowWillExitFullScreen();
                    windowDidExitFullScreen();
                }
            }
            break;
        case QEvent::KeyPress:
            // An Escape nothing else took leaves full screen.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_window->isFullScreen()) {
                toggleFullScreen();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- Title -------------------------------------------------------------------------

void QVMainWindowController::updateWindowTitleWithFolderPaths(const QStringList& folderPaths)
{
    // A title may be set before the window is first shown, so the window is built here if need be.
    loadWindow();
    QString title;
    QString filePath;
    if (folderPaths.size() == 1) {
        // For "/data/Pictures" the title is "Pictures". For "/" the file name is empty, and the
        // path itself becomes the title.
        filePath = folderPaths.first();
        title = QFileInfo(filePath).fileName();
        if (title.isEmpty())
            title = filePath; // the file system's root
    } else if (folderPaths.size() > 1) {
        title = platform::localizedFormat(QStringLiteral("Multiple Folders"),
                                          static_cast<qulonglong>(folderPaths.size()));
    }
    if (title.isEmpty())
        title = platform::localized("Larkspin");
    // With no folder or with several the path is empty, which clears the one set for an earlier
    // single folder.
    m_window->setWindowFilePath(filePath);
    m_window->setWindowTitle(title);
}


// ---- Commands of the frame ----------------------------------------------------------------------------

void QVMainWindowController::addFolderAlias()
{
    // The helper object is made around the delegate for this one call, and without a delegate the
    // command does nothing. The other source list commands below, back() among them, work the same
    // way.
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        QVSourceListCommands(*delegate, QVSourceListCommands::sourceListOf(*delegate), m_sourceBar).addFolderAlias();
}

void QVMainWindowController::removeFolderAlias()
{
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        QVSourceListCommands(*delegate, QVSourceListCommands::sourceListOf(*delegate), m_sourceBar).removeFolderAlias();
}

void QVMainWindowController::recurseSubFolder()
{
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        QVSourceListCommands(*delegate, QVSourceListCommands::sourceListOf(*delegate), m_sourceBar).recurseSubFolder();
}

void QVMainWindowController::updateSourceBarBtn()
{
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        QVSourceListCommands(*delegate, QVSourceListCommands::sourceListOf(*delegate), m_sourceBar).updateSourceBarBtn();
}

void QVMainWindowController::back(int segment)
{
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        QVSourceListCommands(*delegate, QVSourceListCommands::sourceListOf(*delegate), m_sourceBar).back(segment);
}

void QVMainWindowController::terminate()
{
    // Closing the window is the road out: the application then ends and
    // takes everything down in order.
    m_window->close();
    QCoreApplication::quit();
}

QString QVMainWindowController::aboutText()
{
    const QString version = QStringLiteral(LARKSPIN_VERSION);
    // Translated texts are escaped before they go into the markup, so a "<" or "&" in a
    // translation is shown as written and does not break the HTML.
    QString text = QStringLiteral("<h3>%1</h3>").arg(platform::localized("Larkspin").toHtmlEscaped());
    if (!version.isEmpty())
        text += QStringLiteral("<p>%1</p>")
                    .arg(platform::localizedFormat(QStringLiteral("AboutVersion"), version).toHtmlEscaped());
    text += QStringLiteral("<p>%1</p>").arg(platform::localized("AboutDescription").toHtmlEscaped());
    text += QStringLiteral("<p>%1<br><a href=\"https://www.geonames.org\">https://www.geonames.org</a>, "
                           "<a href=\"https://creativecommons.org/licenses/by/4.0/\">"
                           "https://creativecommons.org/licenses/by/4.0/</a></p>")
                .arg(platform::localized("AboutPlaceNames").toHtmlEscaped());
    text += QStringLiteral("<p>%1</p>").arg(platform::localized("AboutCountryNames").toHtmlEscaped());
    return text;
}

void QVMainWindowController::showAboutPanel()
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, platform::localized("MenuAbout"), aboutText(),
                                QMessageBox::Ok, m_window);
    box->setObjectName(QStringLiteral("AboutPanel"));
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->setTextFormat(Qt::RichText);
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The label is found by the object name Qt gives the text of a message box. If it is not found
    // the panel still opens, so the lookup is tested.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setOpenExternalLinks(true);
    // The panel is shown without waiting for it, so nothing here could delete it later; it does
    // that itself when closed. Each call makes a new one.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void QVMainWindowController::createSmartFilter() { m_filterCommands->createSmartFilter(); }

void QVMainWindowController::editSelectedSmartFilter()
{
    // The selected filter arrives as a variant that holds a map, and its "name" entry tells the
    // filter commands which one to edit. An invalid variant stands for no selection, and the
    // command then does nothing.
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    const QVariant selected = delegate ? delegate->selectedSmartFilter() : QVariant();
    if (selected.isValid())
        m_filterCommands->editSmartFilter(selected.toMap().value(QStringLiteral("name")).toString());
}

// ---- View modes, display, filter and smart-filter commands ------------------------------------

void QVMainWindowController::updateFilterSegmentControl() { m_filterCommands->updateFilterSegmentControl(); }

void QVMainWindowController::updateFilterSegmentControlSmartFilterText()
{
    m_filterCommands->updateFilterSegmentControlSmartFilterText();
}

void QVMainWindowController::updateSmartFilter() { m_filterCommands->updateSmartFilter(); }

void QVMainWindowController::smartFilterMenuClicked(QAction* item) { m_filterCommands->smartFilterMenuClicked(item); }

void QVMainWindowController::updateThumbSizeSlider() { m_displayCommands->updateThumbSizeSlider(); }

void QVMainWindowController::view_ThumbnailView() { m_displayCommands->view_ThumbnailView(); }

void QVMainWindowController::updateImageBrowserViewData() { m_displayCommands->updateImageBrowserViewData(); }

void QVMainWindowController::updateImageBrowserTipView() { m_displayCommands->updateImageBrowserTipView(); }

void QVMainWindowController::updateLargeViewData() { m_displayCommands->updateLargeViewData(); }

void QVMainWindowController::search()
{
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    // updateSearchField sets the flag while it fills the field, so that a text put in by the
    // program does not start a scan as one typed by the user does.
    if (m_ignoreSearchAction || !delegate)
        return;
    delegate->setSearchString(m_searchField->text());
    delegate->scan(true);
}

void QVMainWindowController::updateSearchField()
{
    // The field is looked up through the toolbar and not taken from m_searchField, so nothing
    // happens while the toolbar has no search item.
    QAction* item = toolbarItemWithIdentifier(QStringLiteral("search"));
    auto* field = item ? qobject_cast<QVSearchField*>(m_mainToolbar->viewOfItem(item)) : nullptr;
    if (!field)
        return;
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    m_ignoreSearchAction = true;
    field->setText(delegate ? delegate->searchString() : QString());
    m_ignoreSearchAction = false;
}

void QVMainWindowController::selectDidChange()
{
    // One selection for the toolbar's and the menu's validation.
    const QVMainWindowValidationState::Pass pass(m_validationState.get());
    if (m_itemCountLabel && m_validationState)
        m_itemCountLabel->setSelectedItemCount(m_validationState->selectCount(true));
    updateInfo();
    if (m_mainToolbar)
        m_mainToolbar->validateVisibleItems();
    // Shortcuts of items the selection enables fire at once.
    validateMenuItems();
}

// ---- The large view ------------------------------------------------------------------------------------

void QVMainWindowController::openFilesEnterToLargeView() { m_largeViewCommands->openFilesEnterToLargeView(); }

// ---- Grouping ------------------------------------------------------------------------------------

QMenu* QVMainWindowController::groupMenu() { return QVGroupCommands(*this).groupMenu(m_window->menuBar()); }

// QVGroupCommands is made anew for each call, here and in the other group commands. What has to
// last from one call to the next must be kept outside that object, for instance in this
// controller.
void QVMainWindowController::groupMenuBtnClicked(QWidget* sender) { QVGroupCommands(*this).groupMenuBtnClicked(sender); }

void QVMainWindowController::groupContextMenuClicked(QAction* sender)
{
    QVGroupCommands(*this).groupContextMenuClicked(sender);
}

void QVMainWindowController::groupMenuClicked(QAction* sender) { QVGroupCommands(*this).groupMenuClicked(sender); }

void QVMainWindowController::updateGroupMenuButton() { QVGroupCommands(*this).updateGroupMenuButton(); }

void QVMainWindowController::updateGroupPathControl() { QVGroupCommands(*this).updateGroupPathControl(); }

// ---- Open with, reveal and the dynamic menus -------------------------------------------------

void QVMainWindowController::openWith(QAction* item) { m_openWithCommands->openWith(item); }

// The helper is made in bindCommands and used without a null test, so the open and reveal commands
// need a loaded window.
void QVMainWindowController::openWithDefaultApp() { m_openWithCommands->openWithDefaultApp(); }

void QVMainWindowController::openWithExternalEditor() { m_openWithCommands->openWithExternalEditor(); }

void QVMainWindowController::revealInFinder() { m_openWithCommands->revealInFinder(); }

// ---- Export, desktop picture and share --------------------------------------------------------

void QVMainWindowController::exportImage() { m_exportCommands->exportImage(); }

// m_exportCommands is null before bindCommands and again once the destructor has begun, so this
// must be called only in between. The same holds for the share commands.
void QVMainWindowController::setDesktop() { m_exportCommands->setDesktop(); }

void QVMainWindowController::shareClicked(QWidget* sender) { m_shareCommands->shareClicked(sender); }

void QVMainWindowController::shareService(QAction* item) { m_shareCommands->shareService(item); }

void QVMainWindowController::deleteShareItems(const QStringList& items) { QVShareCommands::deleteShareItems(items); }

// ---- Metadata edits ---------------------------------------------------------------------------

void QVMainWindowController::bindMetadataEditCommands()
{
    using M = QVMainMenu;
    m_mainMenu->bind(M::Photo, 1, [this] { flagClicked(); });
    m_mainMenu->bind(M::Photo, 2, [this] { rotateLeft(); });
    m_mainMenu->bind(M::Photo, 3, [this] { rotateRight(); });
    m_mainMenu->bind(M::Photo, 4, [this] { automaticRotate(); });
    m_mainMenu->bind(M::Photo, 5, [this] { resetRotate(); });
    // Item tags 10 to 15 stand for 0 to 5 stars, so three stars is item 13. The toolbar's rating
    // menu below uses the same sum.
    for (int stars = 0; stars <= 5; ++stars)
        m_mainMenu->bind(M::Photo, 10 + stars, [this, stars] { ratingWithStar(stars); });

    // The toolbar's flag button, rating menu and rotate segments.
    if (QAction* flag = toolbarItemWithIdentifier(QStringLiteral("flag"))) {
        // buildToolbar leaves this item disabled, and it is enabled here along with getting its
        // command. The rating and rotate items follow the same rule.
        flag->setEnabled(true);
        connect(flag, &QAction::triggered, this, &QVMainWindowController::flagClicked);
    }
    if (QAction* rating = toolbarItemWithIdentifier(QStringLiteral("rating"))) {
        rating->setEnabled(true);
        if (auto* button = qobject_cast<QToolButton*>(m_mainToolbar->viewOfItem(rating)); button && button->menu()) {
            // The button's menu gets the Photo menu's own actions and not copies, so texts, check
            // marks and enabled state agree in both places and the commands are bound once.
            for (int stars = 0; stars <= 5; ++stars)
                button->menu()->addAction(menuAction(M::Photo, 10 + stars));
            connect(button, &QToolButton::clicked, this, &QVMainWindowController::ratingMenuClicked);
        }
    }
    if (QAction* rotateItem = toolbarItemWithIdentifier(QStringLiteral("rotate"))) {
        rotateItem->setEnabled(true);
        if (auto* control = qobject_cast<QVSegmentedControl*>(m_mainToolbar->viewOfItem(rotateItem)))
            connect(control, &QVSegmentedControl::segmentClicked, this, &QVMainWindowController::rotate);
    }
}

namespace {

// Runs `command` on a new run of the metadata edit commands.
template <typename Command>
auto withMetadataEditCommands(QVMainWindowController& controller, Command command)
{
    using Result = decltype(command(std::declval<QVMetadataEditCommands&>()));
    // Without a delegate the command is not run and a default result comes back, which makes
    // doRotate and image_doRotate return false. The expression is valid for a command without a
    // result too.
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (!delegate)
        return Result();
    // The object lives on the stack and is gone when the command returns, so a command must not
    // keep a reference to it for later.
    QVMetadataEditCommands commands(*delegate, controller);
    return command(commands);
}

} // namespace

void QVMainWindowController::flagClicked()
{
    withMetadataEditCommands(*this, [](QVMetadataEditCommands& c) { c.flagClicked(); });
}

void QVMainWindowController::rotateLeft()
{
    // The four rotate commands differ only in this number: 0 turns left, 1 turns right, 2 rotates
    // automatically and 3 resets.
    withMetadataEditCommands(*this, [](QVMetadataEditCommands& c) { return c.rotateWithKind(0); });
}

void QVMainWindowController::rotateRight()
{
    withMetadataEditCommands(*this, [](QVMetadataEditCommands& c) { return c.rotateWithKind(1); });
}

void QVMainWindowController::automaticRotate()
{
    withMetadataEditCommands(*this, [](QVMetadataEditCommands& c) { return c.rotateWithKind(2); });
}

void QVMainWindowController::resetRotate()
{
    withMetadataEditCommands(*this, [](QVMetadataEditCommands& c) { return c.rotateWithKind(3); });
}

// The index of the toolbar's segment is used directly as the kind, 0 for the left arrow and 1 for
// the right one. The order of the icons in buildToolbar must therefore stay in step with the
// kinds.
void QVMainWindowController::rotate(int segment) { doRotate(segment); }

bool QVMainWindowController::doRotate(qint64 kind)
{
    return withMetadataEditCommands(*this, [kind](QVMetadataEditCommands& c) { return c.doRotate(kind); });
}

bool QVMainWindowController::image_doRotate(qint64 kind)
{
    return withMetadataEditCommands(*this, [kind](QVMetadataEditCommands& c) { return c.image_doRotate(kind); });
}

void QVMainWindowController::ratingWithStar(qint64 rating)
{
    withMetadataEditCommands(*this, [rating](QVMetadataEditCommands& c) { c.ratingWithStar(rating); });
}

void QVMainWindowController::tagChanged(const QStringList& tokens)
{
    // Capturing by reference is enough, because the command runs before this call returns.
    withMetadataEditCommands(*this, [&tokens](QVMetadataEditCommands& c) { c.tagChanged(tokens); });
}

// ---- Synchronisation with the files and their tags ------------------------------------------

void QVMainWindowController::bindSyncCommands()
{
    using M = QVMainMenu;
    m_mainMenu->bind(M::Photo, 20, [this] { syncToIPTC(); });
    m_mainMenu->bind(M::Photo, 21, [this] { syncFromIPTC(); });
    m_mainMenu->bind(M::Photo, 22, [this] { syncTagsToFinderTags(); });
    m_mainMenu->bind(M::Photo, 23, [this] { syncTagsFromFinderTags(); });
}

namespace {

// Runs `command` on a new run of the synchronisation commands.
template <typename Command>
void withSyncCommands(QVMainWindowController& controller, Command command)
{
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate()) {
        QVSyncCommands commands(*delegate, controller);
        command(commands);
    }
}

} // namespace

void QVMainWindowController::syncToIPTC()
{
    // This and syncFromIPTC go through static functions, while doSyncToIPTC and doSyncFromIPTC,
    // which take the types to sync, run on an object made for the call.
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        QVSyncCommands::syncToIPTC(*delegate, *this);
}

void QVMainWindowController::syncFromIPTC()
{
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        QVSyncCommands::syncFromIPTC(*delegate, *this);
}

void QVMainWindowController::doSyncToIPTC(quint64 types)
{
    withSyncCommands(*this, [types](QVSyncCommands& c) { c.doSyncToIPTC(types); });
}

void QVMainWindowController::doSyncFromIPTC(quint64 types)
{
    withSyncCommands(*this, [types](QVSyncCommands& c) { c.doSyncFromIPTC(types); });
}

void QVMainWindowController::syncTagsToFinderTags()
{
    withSyncCommands(*this, [](QVSyncCommands& c) { c.syncTagsToFinderTags(); });
}

void QVMainWindowController::syncTagsFromFinderTags()
{
    withSyncCommands(*this, [](QVSyncCommands& c) { c.syncTagsFromFinderTags(); });
}


// ---- Rename, clipboard, selection and place names (bodies in QVEditCommands) -------------

void QVMainWindowController::bindEditCommands()
{
    using M = QVMainMenu;
    m_mainMenu->bind(M::Edit, 4, [this] { copy(); });
    m_mainMenu->bind(M::Edit, 9, [this] { rename(); });
    m_mainMenu->bind(M::Edit, 1, [this] { selectAll(); });
    m_mainMenu->bind(M::Edit, 6, [this] { selectAllInSameFolder(); });
    m_mainMenu->bind(M::Edit, 7, [this] { selectAllInSameGroup(); });
    m_mainMenu->bind(M::Edit, 8, [this] { selectAllInSameGroupAndFolder(); });
    m_mainMenu->bind(M::Edit, 10, [this] { find(); });
}

namespace {

// Runs `command` on a new run of the edit commands.
template <typename Command>
auto withEditCommands(QVMainWindowController& controller, Command command)
{
    using Result = decltype(command(std::declval<QVEditCommands&>()));
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (!delegate)
        return Result();
    QVEditCommands commands(*delegate, controller);
    return command(commands);
}

} // namespace

void QVMainWindowController::textFieldDidFinished(QVModalTextField* field, quint64 modalTag, const QString& text)
{
    Q_UNUSED(modalTag);
    // The field carries the edited photo as its context object. It is read before the focus moves,
    // and a missing field gives an invalid variant, which is passed on with the text.
    const QVariant photo = field ? field->contextObj() : QVariant();
    // The browser's own field gives the keyboard back to it.
    if (QVImageBrowserView* browser = imageBrowserView(); field && browser && field->parentWidget() == browser)
        browser->setFocus(Qt::OtherFocusReason);
    withEditCommands(*this, [&](QVEditCommands& c) { c.textFieldDidFinished(photo, text); });
}

void QVMainWindowController::rename()
{
    withEditCommands(*this, [](QVEditCommands& c) { c.rename(); });
}

void QVMainWindowController::copy()
{
    withEditCommands(*this, [](QVEditCommands& c) { c.copy(); });
}

void QVMainWindowController::selectAll()
{
    withEditCommands(*this, [](QVEditCommands& c) { c.selectAll(); });
}

void QVMainWindowController::selectAllInSameGroup()
{
    withEditCommands(*this, [](QVEditCommands& c) { c.selectAllInSameGroup(); });
}

void QVMainWindowController::selectAllInSameFolder()
{
    withEditCommands(*this, [](QVEditCommands& c) { c.selectAllInSameFolder(); });
}

void QVMainWindowController::selectAllInSameGroupAndFolder()
{
    withEditCommands(*this, [](QVEditCommands& c) { c.selectAllInSameGroupAndFolder(); });
}

void QVMainWindowController::find()
{
    withEditCommands(*this, [](QVEditCommands& c) { c.find(); });
}

// Reached through the "ReverseGeoFinished" notification that windowDidLoad subscribes to, and not
// through a menu item.
void QVMainWindowController::reverseGeoFinished()
{
    withEditCommands(*this, [](QVEditCommands& c) { c.reverseGeoFinished(); });
}

// ---- Menu and toolbar validation --------------------------------------------------------------

void QVMainWindowController::keepFocusThroughMenus()
{
    QMenuBar* bar = m_window->menuBar();
    for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        if (!menu)
            continue;
        connect(menu, &QMenu::aboutToShow, this, [this, bar] {
            QWidget* focus = QApplication::focusWidget();
            // The menu bar itself and widgets of other windows are not remembered. Moving along
            // the bar from one menu to the next therefore keeps the view that had the keyboard
            // before the first menu opened.
            if (focus && focus != bar && focus->window() == m_window)
                m_focusBeforeMenu = focus;
        });
        // A menu closed with Escape leaves the keyboard with the menu bar:
        // it goes back to the view that had it, unless a command moved it
        // or the next menu of the bar opened meanwhile.
        connect(menu, &QMenu::aboutToHide, this, [this, bar] {
            // The check waits for the next turn of the event loop. By then the bar's next menu has
            // opened or the chosen command has moved the focus, and the tests inside can tell
            // these cases from a menu that was simply closed.
            QTimer::singleShot(0, this, [this, bar] {
                if (QApplication::activePopupWidget() || !m_focusBeforeMenu || m_tearingDown)
                    return;
                // The window's own focus child, whether or not the window
                // is active again yet; a control inside the menu counts as
                // none.
                QWidget* focus = m_window->focusWidget();
                if (!focus || focus == bar || focus == m_window || !focus->isVisible())
                    m_focusBeforeMenu->setFocus(Qt::PopupFocusReason);
            });
        });
    }
}

void QVMainWindowController::setUpValidation()
{
    // The state is made first because the validation is given a reference to it.
    m_validationState = std::make_unique<QVMainWindowValidationState>(*this);
    m_validation = std::make_unique<QVMenuValidation>(*m_validationState);
    // A shortcut fires without asking the menu: the items are validated
    // before each key press is matched, and each command asks its row
    // again before it runs.
    m_mainMenu->setValidator([this](QAction* action) { return validateMenuItem(action); });
    // A menu is validated again each time it is about to open, so it shows the state of that
    // moment even if no signal announced the change.
    for (const int top : QVMainMenu::topTags())
        if (QMenu* menu = m_mainMenu->menu(top))
            connect(menu, &QMenu::aboutToShow, this, &QVMainWindowController::validateMenuItems);
    // Submenus announce their own opening and are connected apart from the top menus. A triggered
    // action also asks for a validation, since its command may change what the other items can do;
    // that one is put off until the command has run.
    for (const auto& key : m_mainMenu->keys()) {
        QAction* action = m_mainMenu->action(key.first, key.second);
        if (QMenu* submenu = action->menu())
            connect(submenu, &QMenu::aboutToShow, this, &QVMainWindowController::validateMenuItems);
        connect(action, &QAction::triggered, this, &QVMainWindowController::setNeedsValidateMenuItems);
    }
    // Photos, focus and clipboard also change from outside the menu. Without these connections an
    // item's state would be out of date until a menu opened or a key was pressed.
    connect(imageBrowserView(), &QVImageBrowserView::itemCountDidChange, this,
            &QVMainWindowController::setNeedsValidateMenuItems);
    connect(qApp, &QApplication::focusChanged, this, &QVMainWindowController::setNeedsValidateMenuItems);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &QVMainWindowController::setNeedsValidateMenuItems);
}

bool QVMainWindowController::validateMenuItem(QAction* item) const
{
    // Until setUpValidation has made the validation the answer is false, and an item then counts
    // as not available.
    return m_validation && m_validation->validateMenuItem(item);
}

void QVMainWindowController::validateMenuItems()
{
    if (m_mainMenu && !m_tearingDown) {
        // One pass spans the whole menu, so that the items are judged by the same selection; it
        // ends with this block.
        const QVMainWindowValidationState::Pass pass(m_validationState.get());
        m_mainMenu->validateItems();
    }
}

void QVMainWindowController::setNeedsValidateMenuItems()
{
    // The delay of 0 lets the present event finish first. Focus, clipboard or selection may still
    // be changing when the request is made, and the items should be judged by the state they end
    // in.
    platform::DelayedCalls::perform(this, QStringLiteral("validateMenuItems"), 0, [this] {
        validateMenuItems();
        if (m_mainToolbar)
            m_mainToolbar->validateVisibleItems();
    });
}

int QVMainWindowController::toolbarItemSelectStatus(QAction* item)
{
    return m_validation ? m_validation->toolbarItemSelectStatus(item) : 0;
}

// A toolbar validation begins here, goes through validateToolbarItem for its items and finishes in
// endValidateToolbarItem. The pass of the state opens before the validation begins and closes
// after it has ended, so begin and end must be called in pairs.
void QVMainWindowController::beginValidateToolbarItem(QVToolbar*, int selectionStatus)
{
    if (m_validationState)
        m_validationState->beginPass();
    if (m_validation)
        m_validation->beginValidateToolbarItem(selectionStatus);
}

bool QVMainWindowController::validateToolbarItem(QAction* item)
{
    // Before the validation exists an item keeps the state it has. The view is passed along
    // because an item such as rating or rotate shows its state in a control of its own.
    return m_validation ? m_validation->validateToolbarItem(item, m_mainToolbar->viewOfItem(item)) : item->isEnabled();
}

void QVMainWindowController::endValidateToolbarItem(QVToolbar*)
{
    if (m_validation)
        m_validation->endValidateToolbarItem();
    if (m_validationState)
        m_validationState->endPass();
}

// ---- File operations ----------------------------------------------------------------------------

void QVMainWindowController::doCopyMoveTo(bool move) { QVFileCommands(*this).doCopyMoveTo(move); }

// The file and trash commands also run on an object made for the single call.
void QVMainWindowController::doGroupCopyMoveTo(bool move) { QVFileCommands(*this).doGroupCopyMoveTo(move); }

void QVMainWindowController::doDuplicate() { QVFileCommands(*this).doDuplicate(); }

void QVMainWindowController::doPaste() { QVFileCommands(*this).doPaste(); }

void QVMainWindowController::deleteClicked() { QVTrashCommands(*this).deleteClicked(); }

void QVMainWindowController::doDelete(const QList<std::shared_ptr<QVImageFileItem>>& photos)
{
    QVTrashCommands(*this).doDelete(photos);
}
