// Controls of the window frame: the content view's full-screen pointer
// tracking, the toolbar's saved visibility and display mode, and the clock
// driven animation group.

#include "ControlsTestSupport.h"

#include "controls/QVAnimationGroup.h"
#include "controls/QVContentView.h"
#include "controls/QVStatusBarHost.h"
#include "controls/QVToolbar.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace UD = platform::UserDefaults;

// Stands in for the window's host and records what the view asks of it. It starts in full screen
// with the bar not hidden by the user, the state in which pointer movements have an effect.
struct FakeHost : QVStatusBarHost {
    bool fullScreen = true;
    bool hidden = false;
    std::vector<bool> calls; // show (true) or hide, each animated with the layout suspended
    bool isFullScreen() const override { return fullScreen; }
    bool hideStatusBar() const override { return hidden; }
    // The two expectations run inside each call, so an unanimated request fails the test even
    // where the recorded show or hide is the right one.
    void doShowHideStatusBar(bool show, bool animation, bool ignoreContentLayout) override
    {
        EXPECT_TRUE(animation);
        EXPECT_TRUE(ignoreContentLayout);
        calls.push_back(show);
    }
};

TEST(ContentView, PointerNearTheBottomShowsTheStatusBarInFullScreen)
{
    QVContentView view;
    FakeHost host;
    view.setStatusBarHost(&host);
    view.resize(400, 300);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    // The band from 10 to 24 is neutral: 9.5 shows the bar, 30 hides it, and 10 and 24 leave it as
    // it is, so small movements near the edge don't make it flicker.
    const struct {
        double y;
        std::vector<bool> calls;
    } cases[] = {{9.5, {true}}, {10, {}}, {24, {}}, {30, {false}}};
    for (const auto& c : cases) {
        host.calls.clear();
        view.mouseMovedToHeightAboveBottom(c.y);
        EXPECT_EQ(host.calls, c.calls) << c.y;
    }
    // Out of full screen, or hidden by the user, the pointer changes nothing.
    for (auto setUp : {+[](FakeHost& h) { h.fullScreen = false; }, +[](FakeHost& h) { h.hidden = true; }}) {
        // This host lives for one pass of the loop only, so the view needs a longer lived one
        // before further pointer events arrive.
        FakeHost other;
        setUp(other);
        view.setStatusBarHost(&other);
        view.mouseMovedToHeightAboveBottom(2);
        view.mouseMovedToHeightAboveBottom(100);
        EXPECT_TRUE(other.calls.empty());
    }

    // Tracking sees movements over any child of the window.
    view.setStatusBarHost(&host);
    // The child covers the whole view, so the moves below are delivered to it and not to the view
    // itself.
    auto* child = new QWidget(&view);
    child->setGeometry(0, 0, 400, 300);
    child->show();
    host.calls.clear();
    view.beginTrackMouseMove();
    EXPECT_TRUE(view.isTrackingMouseMove());
    // In a height of 300, y 295 is 5 above the bottom, inside the range that shows the bar.
    larkspin::test::sendMouse(*child, QEvent::MouseMove, QPoint(50, 295));
    view.endTrackMouseMove();
    // This point is 290 above the bottom and would record a hide if tracking were still on, so a
    // single true proves that it ended.
    larkspin::test::sendMouse(*child, QEvent::MouseMove, QPoint(50, 10));
    EXPECT_EQ(host.calls, std::vector<bool>{true});
}

TEST(Toolbar, VisibilityAndDisplayModeAreWrittenOnChangeOnly)
{
    // Saved defaults can outlast a test, and the checks below depend on the keys being absent.
    UD::remove("ShowHideToolbar");
    UD::remove("ToolbarDisplayMode");
    QWidget window;
    auto* toolbar = new QVToolbar("Main", &window);
    window.show();
    // The toolbar became visible with its window, so this is no change and must not write the key.
    toolbar->setVisible(true);
    EXPECT_FALSE(UD::contains("ShowHideToolbar"));
    toolbar->setVisible(false);
    // The stored value is true when the toolbar is hidden. The fallback given is the opposite of
    // the expected value, so a missing key can't pass.
    EXPECT_TRUE(UD::boolValue("ShowHideToolbar", false));
    UD::remove("ShowHideToolbar");
    toolbar->setVisible(false);
    EXPECT_FALSE(UD::contains("ShowHideToolbar"));
    toolbar->setVisible(true);
    EXPECT_FALSE(UD::boolValue("ShowHideToolbar", true));

    toolbar->setDisplayMode(0);
    EXPECT_FALSE(UD::contains("ToolbarDisplayMode"));
    toolbar->setDisplayMode(QVToolbar::DisplayModeLabelOnly);
    EXPECT_EQ(UD::integerValue("ToolbarDisplayMode", -1), 3);
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextOnly);
    // The context menu's entries change the mode and hide.
    const QList<QAction*> entries = toolbar->contextMenu()->actions();
    // The entries are reached by position below, so adding or reordering one changes what indexes
    // 1 and 3 trigger.
    ASSERT_EQ(entries.size(), 5);
    entries.at(1)->trigger();
    EXPECT_EQ(toolbar->displayMode(), QVToolbar::DisplayModeIconOnly);
    entries.at(3)->trigger();
    EXPECT_FALSE(toolbar->isToolbarVisible());
    UD::remove("ShowHideToolbar");
    UD::remove("ToolbarDisplayMode");
}

TEST(Toolbar, ItemsComeFromTheDelegateByIdentifier)
{
    // Answers null for an unknown identifier, which the toolbar must take as nothing to insert.
    struct Delegate : QVToolbarDelegate {
        QList<QAction*> items;
        QAction* toolbarItemForItemIdentifier(QVToolbar*, const QString& identifier) override
        {
            for (QAction* item : items)
                if (QVToolbar::itemIdentifier(item) == identifier)
                    return item;
            return nullptr;
        }
    } delegate;
    QVToolbar toolbar("Main");
    for (const char* name : {"a", "b", "c"}) {
        auto* item = new QAction(QString::fromLatin1(name), &toolbar);
        QVToolbar::setItemIdentifier(item, QString::fromLatin1(name));
        delegate.items << item;
    }
    toolbar.setDelegate(&delegate);
    // The order grows as c, then a c, then a c b, since index 9 lies past the end and appends. The
    // unknown name and the repeated a change nothing.
    toolbar.insertItemWithItemIdentifier("c", 0);
    toolbar.insertItemWithItemIdentifier("a", 0);
    toolbar.insertItemWithItemIdentifier("b", 9);
    toolbar.insertItemWithItemIdentifier("none", 0);
    toolbar.insertItemWithItemIdentifier("a", 2); // already shown
    QStringList order;
    for (QAction* item : toolbar.items())
        order << QVToolbar::itemIdentifier(item);
    EXPECT_EQ(order, (QStringList{"a", "c", "b"}));
    EXPECT_EQ(toolbar.itemWithIdentifier("c"), delegate.items.at(2));
    toolbar.removeItemAtIndex(0);
    toolbar.removeItemAtIndex(7);
    EXPECT_EQ(toolbar.items().size(), 2);
}

TEST(AnimationGroup, RunsOnTheClockAndCompletesOnceAlsoWhenStopped)
{
    larkspin::test::FakeClockScope clock;
    QObject owner;
    std::vector<double> steps;
    int completions = 0;
    QVAnimationGroup::begin(&owner, 0.25, [&](double t) { steps.push_back(t); }, [&] { ++completions; });
    clock->advance(0.1);
    ASSERT_FALSE(steps.empty());
    EXPECT_GT(steps.back(), 0.0);
    EXPECT_LT(steps.back(), 1.0);
    // Time is now 0.6 s, well past the 0.25 s duration, and the last step must still be exactly
    // 1.0, not a value beyond it.
    clock->advance(0.5);
    EXPECT_EQ(steps.back(), 1.0);
    EXPECT_EQ(completions, 1);

    steps.clear();
    QVAnimationGroup* group = QVAnimationGroup::begin(&owner, 0.25, [&](double t) { steps.push_back(t); },
                                                      [&] { ++completions; });
    clock->advance(0.05);
    const std::size_t before = steps.size();
    // Stopping counts as completing, so the count goes from 1 to 2. The second call must not raise
    // it to 3.
    group->stop();
    group->stop();
    clock->advance(1);
    EXPECT_EQ(steps.size(), before); // no step after the stop
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(clock->timerCount(), 0);
}

} // namespace
