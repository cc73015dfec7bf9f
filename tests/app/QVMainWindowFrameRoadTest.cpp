// The started hub and the main window's frame: the folder history, the
// status line following reloads and selections, the search field and
// Quit.

#include "mainwindow/QVMainWindowTestSupport.h"

#include "QVAppDelegateTestSupport.h"
#include "app/QVAppComposition.h"
#include "mainwindow/QVMainMenu.h"
#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVPathHistory.h"
#include "mainwindow/QVSearchField.h"
#include "mainwindow/QVSourceTreeDataSource.h"
#include "controls/QVSegmentedControl.h"
#include "controls/QVToolbar.h"
#include "mainwindow/QVStatusBarSelectionLabel.h"

#include <QListWidget>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindowtest;
using larkspin::test::waitUntil;

namespace {

class HubFrameTest : public larkspin::test::HubFixture {};

TEST_F(HubFrameTest, StatusLineHistoryAndSearchFollowTheHub)
{
    addStoredRoot(QStringLiteral("vol/A"));
    QVAppDelegateServices services = withFixedSourceList(recordingServices());
    services.updateSearchField = QVAppComposition::services().updateSearchField;
    QVAppDelegate& d = start(std::move(services));
    QVMainWindowController* controller = d.mainWindowController();
    ASSERT_TRUE(controller);
    controller->showWindow();

    // The delegate titles the external-editor item (2.13) of this menu.
    EXPECT_EQ(controller->menuAction(QVMainMenu::File, 13)->text(), QVAppDelegate::openWithExternalEditorMenuTitle());

    // One folder history for the run.
    ASSERT_TRUE(d.pathHistory());
    EXPECT_TRUE(d.pathHistory()->needPush());
    EXPECT_EQ(d.pathHistory()->position(), -1);

    fixedSourceList->select({path(QStringLiteral("vol/A"))});
    d.scan(false);
    ASSERT_EQ(recorder.scanPasses.size(), 1);
    const auto work = recorder.scanPasses.first().value("WorkGroupItemArray").value<QVWorkGroupItemArray>();
    push(*work, path(QStringLiteral("vol/A")), 2, {"one.jpg", "two.jpg"});
    push(*work, path(QStringLiteral("vol/A")), 3, {"three.jpg"});
    QVGroupTreeBuilder::publishWorkGroupItemArray(work, kGrouping, {});
    QVStatusBarSelectionLabel* line = controller->itemCountLabel();
    ASSERT_TRUE(waitUntil([&] { return line->itemCount() == 3; }));
    EXPECT_TRUE(line->plainText().startsWith("3 photos (Subfolders: On"));

    // A selection in the browser reaches the line through the hub.
    QVImageBrowserView* browser = controller->imageBrowserView();
    ASSERT_TRUE(waitUntil([&] { return browser->imageFileAtIndex({0, 0}) != nullptr; }));
    browser->imageFileAtIndex({0, 0})->setIsSelected(true);
    browser->selectDidChange();
    EXPECT_EQ(line->selectedItemCount(), 1);
    EXPECT_TRUE(line->plainText().startsWith("1 of 3 photos selected"));

    // The search field's text becomes the search and rescans, forced.
    QVSearchField* field = controller->searchField();
    field->setText(QStringLiteral("one"));
    Q_EMIT field->returnPressed();
    EXPECT_EQ(d.searchString(), "one");
    ASSERT_EQ(recorder.scanPasses.size(), 2);
    EXPECT_EQ(recorder.scanPasses.last().value("SearchString").toString(), "one");
    // Showing a stored search starts no scan.
    d.setSearchString(QStringLiteral("two"));
    d.services().updateSearchField(d);
    EXPECT_EQ(field->text(), "two");
    EXPECT_EQ(recorder.scanPasses.size(), 2);
}

TEST_F(HubFrameTest, QuitClosesTheWindow)
{
    QVAppDelegate& d = start();
    QVMainWindowController* controller = d.mainWindowController();
    controller->showWindow();
    ASSERT_TRUE(controller->window()->isVisible());
    QAction* quit = controller->menuAction(QVMainMenu::File, 20);
    ASSERT_TRUE(quit && quit->isEnabled());
    quit->trigger();
    EXPECT_FALSE(controller->window()->isVisible());
}


// A folder chosen in the source list is pushed to the history, and Back on
// the toolbar is enabled at once, before any scan reports.
TEST_F(HubFrameTest, AHistoryPushRevalidatesBackAtOnce)
{
    addStoredRoot(QStringLiteral("vol/A"));
    addStoredRoot(QStringLiteral("vol/B"));
    QVAppDelegate& d = start();
    QVMainWindowController* controller = d.mainWindowController();
    ASSERT_TRUE(controller);
    controller->showWindow();
    auto* list = dynamic_cast<QVSourceTreeDataSource*>(d.sourceTreeDataSource());
    ASSERT_TRUE(list);
    auto* back = qobject_cast<QVSegmentedControl*>(
        controller->mainToolbar()->viewOfItem(controller->toolbarItemWithIdentifier(QStringLiteral("back"))));
    ASSERT_TRUE(back);
    const auto choose = [&](const QString& folder) {
        const QList<QVOutlineItem*> rows = list->visibleItems();
        for (int row = 0; row < rows.size(); ++row)
            if (rows.at(row)->tip() == path(folder)) {
                list->selectRowIndexes({row});
                return true;
            }
        return false;
    };
    ASSERT_TRUE(choose(QStringLiteral("vol/A")));
    ASSERT_TRUE(waitUntil([&] { return d.pathHistory()->position() == 0; }));
    EXPECT_FALSE(back->isEnabled(0));
    // At once: no turn of the event loop in between.
    ASSERT_TRUE(choose(QStringLiteral("vol/B")));
    ASSERT_EQ(d.pathHistory()->position(), 1);
    EXPECT_TRUE(back->isEnabled(0));
    EXPECT_FALSE(back->isEnabled(1));
}

} // namespace
