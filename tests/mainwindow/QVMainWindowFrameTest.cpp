// The main window's frame: the settings its load applies, the split views'
// limits, collapsing and resizing, the animated pane toggles and the status
// bar's show and hide.

#include "controls/ControlsTestSupport.h"

#include "controls/QVContentBaseView.h"
#include "controls/QVContentView.h"
#include "controls/QVProgressIndicator.h"
#include "controls/QVTabButton.h"
#include "mainwindow/QVMainSplitView.h"
#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSourceView.h"
#include "mainwindow/QVStatusBarView.h"
#include "model/QVGroupView.h"
#include "model/QVModelServices.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitterHandle>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

namespace UD = platform::UserDefaults;
using larkspin::test::FakeClockScope;
using larkspin::test::dragDivider;
using larkspin::test::sendMouse;

// The stored settings that these tests write or depend on. They are removed before each test, so a
// setting that a new check relies on belongs here too, or a value left by an earlier test would
// decide the result.
const QStringList kFrameKeys = {"ShowHideStatusBar", "ShowHideToolbar", "ToolbarDisplayMode",
                                "ImageBrowserViewStyle", "ImageBrowserViewStyleVersion", "ThumbnailSize",
                                "ThumbSpaceScale", "InfoTag", "SourceGroupSplitPos", "GroupSplitPos",
                                "InfoSplitPos"};

// Builds real main windows from chosen user defaults. The controller is held by pointer so that
// one test can destroy its window and start another with what the first one stored.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& key : kFrameKeys)
            UD::remove(key);
        QVModelServices::reset();
    }
    void TearDown() override
    {
        // The window goes first, so that the model services are not reset under a living
        // controller.
        controller.reset();
        QVModelServices::reset();
    }

    // Starts a window 1200 by 800 with the given settings. The reference returned is good only
    // until the next load() or restart(), which replace the controller.
    QVMainWindowController& load(const QVariantMap& stored = {})
    {
        // Written before the controller exists, because the window reads its settings while it
        // loads.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            UD::setObject(it.key(), it.value());
        controller = std::make_unique<QVMainWindowController>();
        controller->loadWindow();
        controller->window()->resize(1200, 800);
        controller->showWindow();
        settle();
        return *controller;
    }
    // A new start of the window, with what the last one left.
    QVMainWindowController& restart()
    {
        // The old window is destroyed before the new one is built, so the two never overlap and
        // the new one reads the final stored state. There is no resize here either: the size used
        // by load() would hide whether the saved frame came back.
        controller.reset();
        controller = std::make_unique<QVMainWindowController>();
        controller->showWindow();
        settle();
        return *controller;
    }
    static void settle()
    {
        // Handling one event may post others, such as a layout after a resize, so one pass could
        // stop too early.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    bool statusBarShown() const
    {
        // Shown means two things at once: the bar ends at the content's bottom edge, and the
        // content base gives up exactly the bar's height.
        return controller->statusBarView()->geometry().bottom() == controller->mainContentView()->rect().bottom()
               && controller->contentBaseView()->height()
                      == controller->mainContentView()->height() - controller->statusBarView()->height();
    }
    bool statusBarHidden() const
    {
        // A hidden bar is not a hidden widget here: it sits just below the content, with its top
        // at the content's height, and the content base takes the whole area.
        return controller->statusBarView()->y() == controller->mainContentView()->height()
               && controller->contentBaseView()->geometry() == controller->mainContentView()->rect();
    }

    std::unique_ptr<QVMainWindowController> controller;
};

TEST_F(FrameTest, LoadAppliesEachSettingOrItsDefault)
{
    using Check = std::function<void(QVMainWindowController&)>;
    // Makes a check of the browser's style alone, for the cases that store nothing but a style and
    // its version.
    const auto style = [](quint64 expected) {
        return Check([expected](QVMainWindowController& c) { EXPECT_EQ(c.imageBrowserView()->style(), expected); });
    };
    const struct Case {
        const char* name;
        QVariantMap stored;
        Check check;
    } cases[] = {
        {"first launch", {}, [this](QVMainWindowController& c) {
             // The `this` captured is for statusBarShown(), which reads the fixture's controller;
             // load() has set it by the time a check runs.
             EXPECT_FALSE(c.hideStatusBar());
             EXPECT_TRUE(statusBarShown());
             EXPECT_TRUE(c.mainToolbar()->isToolbarVisible());
             EXPECT_EQ(c.mainToolbar()->displayMode(), 0);
             // 15 + 32 + 64 = 111. The 32 and 64 are also what a style stored without a version
             // gains: in the "badges added before" case 0 becomes 96, while with version 1 stored,
             // 0 stays 0.
             EXPECT_EQ(c.imageBrowserView()->style(), 15u + 32 + 64);
             EXPECT_EQ(c.imageBrowserView()->thumbnailSize(), 160);
             EXPECT_EQ(c.imageBrowserView()->minThumbnailSize(), 64);
             EXPECT_EQ(c.imageBrowserView()->maxThumbnailSize(), 256);
             EXPECT_EQ(c.imageBrowserView()->thumbnailSpaceScale(), 1.0);
             EXPECT_FALSE(c.generalInfoContainView()->isHidden());
             EXPECT_TRUE(c.moreInfoContainView()->isHidden());
             EXPECT_EQ(c.saveQuality(), 0.8);
             EXPECT_FALSE(c.removeMetadata());
             EXPECT_EQ(c.tiffCompression(), 1);
             EXPECT_FALSE(c.progressIndicatorInStatusBar()->isVisible());
             // Loading writes nothing.
             for (const QString& key : kFrameKeys)
                 EXPECT_FALSE(UD::contains(key)) << key.toStdString();
         }},
        {"status bar hidden", {{"ShowHideStatusBar", true}}, [this](QVMainWindowController& c) {
             EXPECT_TRUE(c.hideStatusBar());
             EXPECT_TRUE(statusBarHidden());
         }},
        {"toolbar hidden", {{"ShowHideToolbar", true}},
         [](QVMainWindowController& c) { EXPECT_FALSE(c.mainToolbar()->isToolbarVisible()); }},
        {"display mode", {{"ToolbarDisplayMode", 2}}, [](QVMainWindowController& c) {
             EXPECT_EQ(c.mainToolbar()->displayMode(), 2);
             EXPECT_EQ(c.mainToolbar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
         }},
        {"style kept once written", {{"ImageBrowserViewStyle", 0}, {"ImageBrowserViewStyleVersion", 1}}, style(0)},
        {"badges added before", {{"ImageBrowserViewStyle", 0}}, style(96)},
        {"style 6 of version 1", {{"ImageBrowserViewStyle", 6}, {"ImageBrowserViewStyleVersion", 1}}, style(6)},
        {"size applied unclamped", {{"ThumbnailSize", 300.0}},
         [](QVMainWindowController& c) { EXPECT_EQ(c.imageBrowserView()->thumbnailSize(), 300); }},
        {"size 0 is the default", {{"ThumbnailSize", 0.0}},
         [](QVMainWindowController& c) { EXPECT_EQ(c.imageBrowserView()->thumbnailSize(), 160); }},
        {"spacing", {{"ThumbSpaceScale", 2.5}},
         [](QVMainWindowController& c) { EXPECT_EQ(c.imageBrowserView()->thumbnailSpaceScale(), 2.5); }},
        {"metadata tab", {{"InfoTag", 1}}, [](QVMainWindowController& c) {
             EXPECT_TRUE(c.generalInfoContainView()->isHidden());
             EXPECT_FALSE(c.moreInfoContainView()->isHidden());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp() runs once for the whole table, so each case has to clear what the one before it
        // stored.
        for (const QString& key : kFrameKeys)
            UD::remove(key);
        c.check(load(c.stored));
    }
}

TEST_F(FrameTest, TabButtonsSwitchTheInfoTabAndStoreIt)
{
    QVMainWindowController& c = load();
    // The press alone switches the tab; no release is sent.
    sendMouse(*c.moreInfoButton(), QEvent::MouseButtonPress, QPoint(4, 4));
    EXPECT_FALSE(c.moreInfoContainView()->isHidden());
    EXPECT_TRUE(c.generalInfoContainView()->isHidden());
    // The fallback of -1 cannot be mistaken for a stored tab, so a missing key fails here, and
    // also for tab 0 below.
    EXPECT_EQ(UD::integerValue("InfoTag", -1), 1);
    c.generalInfo();
    EXPECT_FALSE(c.generalInfoContainView()->isHidden());
    EXPECT_EQ(UD::integerValue("InfoTag", -1), 0);
}

// Calls the limit functions directly, with 7 as the proposed minimum and 1000 as the proposed
// maximum. Positions are measured from the split view's left or top edge, so a limit on the second
// pane appears as a subtraction: the info pane is at most 400 wide at thumbWidth - 400, and at
// least 200 wide at 1000 - 200. When no drag is going on the limits loosen to 2 in most places,
// which leaves room for a collapsed pane.
TEST_F(FrameTest, DividerLimitsWhileDraggingAndNot)
{
    QVMainWindowController& c = load();
    // A split view that is not one of the window's gets the proposed values back unchanged.
    QVSplitView other(Qt::Horizontal);
    const double thumbWidth = c.thumbnailSplitView()->width();
    const struct Case {
        const QVSplitView* split;
        bool dragging;
        double min;
        double max;
    } cases[] = {
        {c.baseSplitView(), true, 200, 400},
        {c.baseSplitView(), false, 2, 400},
        {c.groupSplitView(), true, 150, 1000 - 150},
        {c.groupSplitView(), false, 2, 1000 - 2},
        {c.thumbnailSplitView(), true, thumbWidth - 400, 1000 - 200},
        {c.thumbnailSplitView(), false, thumbWidth - 400, 1000 - 2},
        {&other, true, 7, 1000},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.splitViewConstrainMinCoordinate(k.split, 7, 0, k.dragging), k.min) << k.split->objectName().toStdString();
        EXPECT_EQ(c.splitViewConstrainMaxCoordinate(k.split, 1000, 0, k.dragging), k.max) << k.split->objectName().toStdString();
    }
    // What the platform resizes, and what may collapse.
    EXPECT_TRUE(c.splitViewShouldAdjustSizeOfSubview(c.baseSplitView(), c.thumbnailContainerView()));
    // The sidebar and the info pane are not resized along with the window; the thumbnails take up
    // the difference.
    EXPECT_FALSE(c.splitViewShouldAdjustSizeOfSubview(c.baseSplitView(), c.groupSplitView()));
    EXPECT_TRUE(c.splitViewShouldAdjustSizeOfSubview(c.groupSplitView(), c.groupContainerView()));
    EXPECT_FALSE(c.splitViewShouldAdjustSizeOfSubview(c.thumbnailSplitView(), c.infoView()));
    EXPECT_TRUE(c.splitViewShouldAdjustSizeOfSubview(&other, c.infoView()));
    for (QWidget* pane : {static_cast<QWidget*>(c.groupSplitView()), static_cast<QWidget*>(c.sourceContainerView()),
                          static_cast<QWidget*>(c.groupContainerView()), static_cast<QWidget*>(c.infoView())})
        EXPECT_TRUE(c.splitViewCanCollapseSubview(c.baseSplitView(), pane));
    EXPECT_FALSE(c.splitViewCanCollapseSubview(c.thumbnailSplitView(), c.thumbnailView()));
}

TEST_F(FrameTest, DraggingTheSidebarDividerStaysWithinItsLimitsOrCollapses)
{
    QVMainWindowController& c = load();
    QVMainSplitView* base = c.baseSplitView();
    ASSERT_EQ(base->splitPosition(), 220);
    auto drag = [base](int to) {
        QSplitterHandle* handle = base->handle(1);
        // Mouse positions are relative to the handle, so the divider's position is turned into a
        // point on it.
        const QPoint grab(int(base->splitPosition()) - handle->x(), 100);
        sendMouse(*handle, QEvent::MouseButtonPress, grab);
        sendMouse(*handle, QEvent::MouseMove, grab + QPoint(to - int(base->splitPosition()), 0));
        // The handle has moved under the pointer by now, so the offset is worked out again from
        // the new position. For drag(600) from 220 the move is 380 to the right; the divider stops
        // at 400, and the release is then 200 to the right, which is the same point on screen.
        sendMouse(*handle, QEvent::MouseButtonRelease, grab + QPoint(to - int(base->splitPosition()), 0));
    };
    drag(600);
    EXPECT_EQ(base->splitPosition(), 400);
    // The position saved is the one before the drag.
    EXPECT_EQ(UD::doubleValue("SourceGroupSplitPos", 0), 220);
    // 150 is below the minimum of 200 but above half of it, so the divider stops at 200. The 60
    // further down is below 100 and collapses the pane.
    drag(150);
    EXPECT_EQ(base->splitPosition(), 200);
    EXPECT_EQ(UD::doubleValue("SourceGroupSplitPos", 0), 400);
    // Past half the minimum the sidebar collapses and its divider goes.
    drag(60);
    EXPECT_TRUE(base->isSubviewCollapsed(0));
    EXPECT_TRUE(base->handle(1)->isHidden());
}

TEST_F(FrameTest, ResizingKeepsTheSidebarInfoAndFolderPaneSizes)
{
    QVMainWindowController& c = load();
    const int sidebar = c.groupSplitView()->width();
    const int info = c.infoView()->width();
    const int folder = c.sourceContainerView()->height();
    c.window()->resize(1500, 900);
    settle();
    EXPECT_EQ(c.groupSplitView()->width(), sidebar);
    EXPECT_EQ(c.infoView()->width(), info);
    EXPECT_EQ(c.sourceContainerView()->height(), folder);
    // The thumbnails get all the width that the two fixed panes leave, with 10 allowed for the
    // dividers.
    EXPECT_GT(c.thumbnailView()->width(), 1500 - sidebar - info - 10);

    // Too low for both: the folder pane gives way so that the group pane
    // keeps 150.
    c.window()->resize(1000, 330);
    settle();
    const int d = c.groupSplitView()->handleWidth();
    EXPECT_EQ(c.groupContainerView()->height(), 150);
    // What remains of the height after the group pane's 150 and the divider.
    EXPECT_EQ(c.sourceContainerView()->height(), c.groupSplitView()->height() - 150 - d);
    EXPECT_EQ(c.groupSplitView()->width(), sidebar);
}

// Adds a fake clock, so that the pane animations move only when a test advances it. A toggle is
// thus still running right after the call, and finish() moves past its end.
class ToggleTest : public FrameTest {
protected:
    FakeClockScope clock;
    void finish() { clock->advance(0.5); }
};

TEST_F(ToggleTest, InfoPaneOpensAtItsSavedWidthOr200)
{
    QVMainWindowController& c = load();
    const int width = c.infoView()->width();
    c.view_Info();
    EXPECT_TRUE(c.thumbnailSplitView()->isAnimationRunning());
    finish();
    EXPECT_FALSE(c.thumbnailSplitView()->isAnimationRunning());
    EXPECT_TRUE(c.thumbnailSplitView()->isSubviewCollapsed(1));
    EXPECT_EQ(UD::doubleValue("InfoSplitPos", 0), width); // its width when it closed
    c.view_Info();
    finish();
    EXPECT_EQ(c.infoView()->width(), width);

    c.view_Info();
    finish();
    // Removed while the pane is closed, so the next opening finds no saved width and has to use
    // 200.
    UD::remove("InfoSplitPos");
    c.view_Info();
    finish();
    EXPECT_EQ(c.infoView()->width(), 200);
}

TEST_F(ToggleTest, FolderAndGroupPanesSaveThePositionOnlyWhileTheOtherShows)
{
    QVMainWindowController& c = load();
    QVMainSplitView* group = c.groupSplitView();
    c.view_Group();
    finish();
    EXPECT_TRUE(group->isSubviewCollapsed(1));
    EXPECT_EQ(UD::doubleValue("GroupSplitPos", 0), 200);
    // A value that no pane stands at, so that any write by the next toggle would show.
    UD::setObject("GroupSplitPos", 123.0);
    // With the group pane collapsed, hiding the folder pane keeps the value.
    c.view_Folder();
    finish();
    EXPECT_EQ(UD::doubleValue("GroupSplitPos", 0), 123);
    EXPECT_TRUE(group->isSubviewCollapsed(0));
    // Showing it again: at least 150.
    c.view_Folder();
    finish();
    // The stored 123 is raised to the minimum of 150.
    EXPECT_EQ(c.sourceContainerView()->height(), 150);
}

TEST_F(ToggleTest, ASecondToggleWhileTheFirstRunsIsIgnored)
{
    QVMainWindowController& c = load();
    c.view_SideBar();
    // Not long enough to end the first animation, so the second call arrives in the middle of it.
    // Were it obeyed, the sidebar would be open again at the end, or a position on the way would
    // be saved in place of 220.
    clock->advance(0.1);
    c.view_SideBar();
    finish();
    EXPECT_TRUE(c.baseSplitView()->isSubviewCollapsed(0));
    EXPECT_EQ(UD::doubleValue("SourceGroupSplitPos", 0), 220);
    EXPECT_TRUE(c.baseSplitView()->handle(1)->isHidden());
    // Back at the saved width (200 at least).
    c.view_SideBar();
    finish();
    EXPECT_EQ(c.baseSplitView()->splitPosition(), 220);
    EXPECT_FALSE(c.baseSplitView()->handle(1)->isHidden());
}

TEST_F(ToggleTest, StatusBarMovesOnlyWhenItIsNotWhereItShouldBe)
{
    QVMainWindowController& c = load();
    ASSERT_TRUE(statusBarShown());
    // The bar already shows, so nothing starts even though an animation is asked for.
    c.doShowHideStatusBar(true, true, true);
    EXPECT_FALSE(c.isStatusBarAnimating());
    EXPECT_EQ(QVMainWindowController::runningStatusBarAnimationCount(), 0u);

    // The menu command takes effect at once: the clock is not advanced before the check.
    c.view_StatusBar();
    EXPECT_TRUE(statusBarHidden());
    // The fallback is the opposite of the expected value, here and below, so a setting that was
    // never written fails.
    EXPECT_TRUE(UD::boolValue("ShowHideStatusBar", false));
    c.view_StatusBar();
    EXPECT_TRUE(statusBarShown());
    EXPECT_FALSE(UD::boolValue("ShowHideStatusBar", true));

    // A pointer-driven hide suspends the content's layout until it ends.
    c.doShowHideStatusBar(false, true, true);
    EXPECT_TRUE(c.isStatusBarAnimating());
    EXPECT_TRUE(c.contentBaseView()->ignoreLayoutSubView());
    EXPECT_EQ(QVMainWindowController::runningStatusBarAnimationCount(), 1u);
    // Leaving full screen meanwhile resets the count and the layout...
    c.windowWillExitFullScreen();
    EXPECT_EQ(QVMainWindowController::runningStatusBarAnimationCount(), 0u);
    EXPECT_FALSE(c.contentBaseView()->ignoreLayoutSubView());
    EXPECT_TRUE(statusBarShown());
    // ... and a later suspended animation still resumes the layout.
    c.doShowHideStatusBar(false, true, true);
    // The count has to come back to 0 and not below it, although windowWillExitFullScreen() reset
    // it while the first animation was under way.
    finish();
    EXPECT_TRUE(statusBarHidden());
    EXPECT_EQ(QVMainWindowController::runningStatusBarAnimationCount(), 0u);
    EXPECT_FALSE(c.contentBaseView()->ignoreLayoutSubView());
    // The layout that was held back has been done: the panes fill the enlarged area.
    EXPECT_EQ(c.baseSplitView()->geometry(), c.contentBaseView()->rect());
}

// The window's frame and every pane come back at the next start as the
// user left them: resized, dividers dragged, a pane toggled away; each
// within its limits.
TEST_F(ToggleTest, FrameAndPanesComeBackAsTheyWereLeft)
{
    QVMainWindowController& c = load();
    // As large as the screen lets a window be without being cut down.
    const QSize left = c.window()->screen()->availableGeometry().size() - QSize(40, 30);
    c.window()->resize(left);
    settle();
    dragDivider(c.baseSplitView(), 300);
    dragDivider(c.groupSplitView(), 260);
    // The width shared by the two panes, without the divider. Placing the divider 330 before its
    // end leaves 330 for the info pane.
    const int split = c.thumbnailSplitView()->width() - c.thumbnailSplitView()->handleWidth();
    dragDivider(c.thumbnailSplitView(), split - 330);
    ASSERT_EQ(c.groupSplitView()->width(), 300);
    ASSERT_EQ(c.infoView()->width(), 330);
    // A pane toggled away stays away.
    c.view_Group();
    finish();
    // Closed as a user would close it, before restart() destroys the controller.
    c.window()->close();

    QVMainWindowController& next = restart();
    EXPECT_EQ(next.window()->size(), left);
    EXPECT_EQ(next.groupSplitView()->width(), 300);
    EXPECT_TRUE(next.groupSplitView()->isSubviewCollapsed(1));
    EXPECT_EQ(next.infoView()->width(), 330);
    // A start with the group pane shown again and the frame maximised.
    next.view_Group();
    finish();
    // The folder pane's 260 was kept through a start in which the group pane was collapsed and the
    // folder pane had all the height.
    EXPECT_EQ(next.sourceContainerView()->height(), 260);
    next.window()->showMaximized();
    settle();
    // Read before closing, to compare with the size after the next start.
    const QSize maximized = next.window()->size();
    next.window()->close();
    QVMainWindowController& third = restart();
    EXPECT_TRUE(third.window()->isMaximized());
    EXPECT_EQ(third.window()->size(), maximized);
    EXPECT_EQ(third.sourceContainerView()->height(), 260);
    // Leaving the maximised state must give the earlier size, so the normal frame has to be stored
    // beside the maximised one.
    third.window()->showNormal();
    settle();
    EXPECT_EQ(third.window()->size(), left) << "back to the frame it had before";

    // Sizes saved beyond the limits come back within them.
    UD::setObject(QVSplitView::subviewFramesKey("SourceGroupSplit"), QVariantList{"0, 0, 900, 700, NO", "901, 0, 300, 700, NO"});
    UD::setObject(QVSplitView::subviewFramesKey("InfoSplit"), QVariantList{"0, 0, 900, 700, NO", "901, 0, 20, 700, NO"});
    QVMainWindowController& fourth = restart();
    // The saved sidebar width of 900 is cut to 400, and the saved info width of 20 is raised to
    // 200.
    EXPECT_EQ(fourth.groupSplitView()->width(), 400);
    EXPECT_EQ(fourth.infoView()->width(), 200);
}

TEST_F(FrameTest, FullScreenHidesTheStatusBarAndTracksThePointer)
{
    QVMainWindowController& c = load();
    // Called directly, without a real change of the window's state, and checked with no event
    // processing in between: the bar moves and tracking starts within the call.
    c.windowWillEnterFullScreen();
    EXPECT_TRUE(c.isFullScreen());
    EXPECT_TRUE(c.mainContentView()->isTrackingMouseMove());
    EXPECT_TRUE(statusBarHidden());
    c.windowWillExitFullScreen();
    EXPECT_FALSE(c.isFullScreen());
    EXPECT_FALSE(c.mainContentView()->isTrackingMouseMove());
    EXPECT_TRUE(statusBarShown());
}

// Full screen hides the menu bar and the toolbar; they come back while the
// pointer is at the top edge and go when it moves down; leaving full screen
// restores them as the user had them, the toolbar's setting untouched.
TEST_F(FrameTest, FullScreenHidesTheBarsUntilThePointerReachesTheTop)
{
    for (const bool toolbarShown : {true, false}) {
        SCOPED_TRACE(toolbarShown ? "toolbar shown" : "toolbar hidden by the user");
        // The stored setting says hidden, hence the negation.
        QVMainWindowController& c = load({{"ShowHideToolbar", !toolbarShown}});
        QWidget* menuBar = c.window()->menuBar();
        QWidget* pointed = c.imageBrowserView();
        const auto pointAt = [&](int yInWindow) {
            // The event goes to the browser, as it would with the pointer over it, but the height
            // is given in window coordinates. A point above the browser simply becomes a negative
            // y there.
            const QPoint at = pointed->mapFrom(c.window(), QPoint(300, yInWindow));
            sendMouse(*pointed, QEvent::MouseMove, at);
        };
        // With the toolbar hidden by the user, only the menu bar may come back, and a toolbar that
        // appears counts as a failure.
        const auto barsShown = [&] { return menuBar->isVisible() && c.mainToolbar()->isVisible() == toolbarShown; };
        c.toggleFullScreen();
        settle();
        ASSERT_TRUE(c.isFullScreen());
        EXPECT_FALSE(menuBar->isVisible());
        EXPECT_FALSE(c.mainToolbar()->isVisible());
        pointAt(300);
        EXPECT_FALSE(menuBar->isVisible());
        pointAt(0);
        EXPECT_TRUE(menuBar->isVisible());
        EXPECT_TRUE(barsShown()) << "at the top edge";
        // The content's top is asked for now, while the bars are out, so the point is 5 pixels
        // below them wherever they end.
        pointAt(c.mainContentView()->mapTo(c.window(), QPoint()).y() + 5);
        EXPECT_TRUE(barsShown()) << "just below them: they stay";
        pointAt(400);
        EXPECT_FALSE(menuBar->isVisible()) << "further down: they go";
        // isToolbarVisible() answers for the user's setting, while isVisible() above tells whether
        // the widget is on screen. Full screen may change only the second.
        EXPECT_EQ(c.mainToolbar()->isToolbarVisible(), toolbarShown) << "the user's choice stays";
        c.toggleFullScreen();
        settle();
        EXPECT_FALSE(c.isFullScreen());
        EXPECT_TRUE(barsShown());
        EXPECT_EQ(UD::boolValue("ShowHideToolbar", false), !toolbarShown);
        pointAt(400);
        EXPECT_TRUE(barsShown()) << "out of full screen the pointer changes nothing";
        // Destroyed here because load() builds the new controller before its assignment releases
        // the old one; the next round should start with no window left.
        controller.reset();
    }
}

TEST_F(FrameTest, SourcePaneHasItsBarAlongTheTop)
{
    QVSourceView pane;
    // Both children are plain widgets without names, so the order in which they are created is
    // what makes the first the bar and the second the list.
    auto* bar = new QWidget(&pane);
    auto* list = new QWidget(&pane);
    pane.resize(180, 200);
    pane.show();
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 180, 23));
    // The list takes the rest of the height: 200 - 23 = 177.
    EXPECT_EQ(list->geometry(), QRect(0, 23, 180, 177));
}

} // namespace
