// The browser in the main window: its context menus show the main menu's
// own actions in their order with their shortcuts, the spacing slider goes
// back to the View menu after, a pinch moves the size slider, and Tab
// leads to the sidebar's lists.

#include "QVMainWindowTestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainSplitView.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSourceOutlineView.h"
#include "model/QVGroupOutlineView.h"
#include "model/QVModelServices.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

// Puts a folder of three photos into the main window and checks how the browser and the rest of
// the window work together. A presenter set on the browser receives the context menu and copies
// what the tests need into the fixture's fields. The tests send a right click at a document
// position and then compare those records with the main menu's actions. The size setting is
// removed before the window opens and again afterwards, because the pinch test leaves a saved
// value behind.
class BrowserContextMenuInWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UserDefaults::remove(QStringLiteral("ThumbnailSize"));
        showMainWindow(controller);
        browser = controller.imageBrowserView();
        ASSERT_TRUE(publishFolder(controller, "/photos/a", {"a1.jpg", "a2.jpg", "a3.jpg"}));
        browser->setContextMenuPresenter([this](QMenu* menu, const QPoint&) {
            // (The submenus are the menu's own: only their places are kept.)
            shown.clear();
            submenus.clear();
            for (QAction* action : menu->actions()) {
                shown.append(action);
                // The action was appended just above, so its place is the new size minus one: the
                // fifth entry is recorded as 4.
                if (action->menu<QMenu*>())
                    submenus.append(shown.size() - 1);
            }
            items.clear();
            // An action without a shortcut keeps the trailing space, as in "openWith ", and the
            // expected lists must spell it that way. Portable text keeps the key names the same on
            // each platform.
            for (QAction* action : menu->actions())
                items << (action->isSeparator() ? QStringLiteral("-")
                                                : action->objectName() + QLatin1Char(' ')
                                 + action->shortcut().toString(QKeySequence::PortableText));
            // The parent of the slider's widget has to be read here, while the menu is up, since
            // by the time the test body looks the widget is back under the View menu.
            if (auto* slider = qobject_cast<QWidgetAction*>(controller.mainMenu()->action(QVMainMenu::View, 8)))
                sliderShownHere = slider->defaultWidget() && menu->isAncestorOf(slider->defaultWidget());
        });
    }
    void TearDown() override
    {
        // The controller is a member of the fixture, so it is still alive here and is destroyed
        // only after this reset.
        QVModelServices::reset();
        platform::UserDefaults::remove(QStringLiteral("ThumbnailSize"));
    }
    void rightClick(const QPointF& document)
    {
        // Turns a document position into a widget one: at a scroll offset of 200, a document y of
        // 500 becomes 300. Only the vertical axis scrolls here.
        const QPoint at = (document - QPointF(0, browser->scrollPointY())).toPoint();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, browser->mapToGlobal(at));
        QApplication::sendEvent(browser, &event);
    }
    QPointF thumbnailOf(const QVImageBrowserIndex& index) const
    {
        return QVImageBrowserLayout::thumbnailRectWithCellRect(browser->cellRectAtIndex(index), browser->metrics())
            .center();
    }

    QVMainWindowController controller;
    QVImageBrowserView* browser = nullptr;
    // Kept for comparing addresses only; entries that belonged to the context menu itself must not
    // be dereferenced later.
    QList<QAction*> shown;
    QList<qsizetype> submenus;
    QStringList items;
    bool sliderShownHere = false;
};

} // namespace

TEST_F(BrowserContextMenuInWindowTest, APhotosMenuShowsTheMainMenusActionsWithTheirShortcuts)
{
    rightClick(thumbnailOf({0, 1}));
    EXPECT_EQ(browser->selectedFileArray(true), QVGroupItem::ImageList{browser->imageFileAtIndex({0, 1})});
    EXPECT_EQ(items, (QStringList{
                         "view_BrowserView Return", "-",
                         "openWithExternalEditor ", "openWithDefaultApp ", "openWith ", "revealInFinder ",
                         "exportImage Ctrl+Shift+E", "-",
                         "copy Ctrl+C", "selectAllInSameFolder ", "selectAllInSameGroup ",
                         "selectAllInSameGroupAndFolder ", "rename F2", "-",
                         "copyTo ", "moveTo ", "duplicate Ctrl+D", "-",
                         "deleteClicked Del", "-",
                         "flagClicked Ctrl+G", "-",
                         "rating0 Ctrl+0", "rating1 Ctrl+1", "rating2 Ctrl+2", "rating3 Ctrl+3", "rating4 Ctrl+4",
                         "rating5 Ctrl+5", "-",
                         "rotateLeft Ctrl+L", "rotateRight Ctrl+R", "automaticRotate ", "resetRotate ", "-",
                         "syncToIPTC ", "syncFromIPTC ", "syncTagsToFinderTags ", "syncTagsFromFinderTags ", "-",
                         "setDesktop ", "shareService ",
                     }));
    // The commands are the main menu's own; the two submenus are copies.
    QVMainMenu* menu = controller.mainMenu();
    ASSERT_EQ(shown.size(), items.size());
    EXPECT_EQ(shown[0], menu->action(QVMainMenu::View, 13));
    EXPECT_EQ(shown[8], menu->action(QVMainMenu::Edit, 4));
    EXPECT_EQ(shown[20], menu->action(QVMainMenu::Photo, 1));
    // Counting from 0 with separators included, "openWith" is at 4 and "shareService" is last.
    EXPECT_EQ(submenus, (QList<qsizetype>{4, shown.size() - 1}));
    // Because the submenus are copies, these two actions of the main menu must not turn up in the
    // context menu.
    EXPECT_FALSE(shown.contains(menu->action(QVMainMenu::File, 11)));
    EXPECT_FALSE(shown.contains(menu->action(QVMainMenu::Photo, 31)));
}

// The empty-space menu borrows the spacing slider and gives it back to the
// View menu, at its place.
TEST_F(BrowserContextMenuInWindowTest, TheSpacingSliderComesBackToTheViewMenu)
{
    QMenu* view = controller.mainMenu()->menu(QVMainMenu::View);
    // Taken before the click, so the later comparison covers the order of the actions as well as
    // their presence.
    const QList<QAction*> before = view->actions();
    auto* spacing = qobject_cast<QWidgetAction*>(controller.mainMenu()->action(QVMainMenu::View, 8));
    ASSERT_TRUE(spacing && spacing->defaultWidget());
    // Half a gap from the left edge, at the height of the first thumbnail's centre, is beside the
    // photo and not on it. With a gap of 20, x would be 10.
    rightClick(QPointF(browser->metrics().horizontalGap / 2, thumbnailOf({0, 0}).y()));
    EXPECT_TRUE(shown.contains(spacing));
    EXPECT_TRUE(sliderShownHere);
    EXPECT_FALSE(items.contains(QStringLiteral("-")));
    EXPECT_EQ(view->actions(), before);
    ASSERT_TRUE(spacing->defaultWidget());
    // The unchanged action list says nothing about the widget, which has one parent at a time, so
    // its return is checked separately.
    EXPECT_TRUE(view->isAncestorOf(spacing->defaultWidget()));
}

TEST_F(BrowserContextMenuInWindowTest, APinchMovesTheSizeSlider)
{
    auto* slider = controller.window()->findChild<QSlider*>(QStringLiteral("ThumbnailSizeSlider"));
    ASSERT_TRUE(slider);
    const int start = slider->value();
    browser->beginGesture();
    browser->magnify(0.4);
    // Read before the gesture ends: the slider has to follow during the pinch, not just at its
    // end.
    EXPECT_GT(slider->value(), start);
    browser->endGesture();
    // The fallback of 0 makes a missing setting fail the comparison.
    EXPECT_EQ(platform::UserDefaults::doubleValue(QStringLiteral("ThumbnailSize"), 0), browser->thumbnailSize());
}

TEST_F(BrowserContextMenuInWindowTest, TabLeadsToTheSidebarsLists)
{
    QWidget* folders = controller.sourceOutlineView();
    QWidget* groups = controller.groupTreeDataSource()->outlineView();
    // The key order is a ring around the browser: groups, browser, folders.
    EXPECT_EQ(browser->nextValidKeyView(), folders);
    EXPECT_EQ(browser->previousValidKeyView(), groups);
    browser->setFocus();
    QTest::keyClick(browser, Qt::Key_Tab);
    EXPECT_TRUE(folders->hasFocus());
    QVMainSplitView* base = controller.baseSplitView();
    // A width of 0 collapses the sidebar, and its lists then stop being valid key views, so the
    // browser has no neighbour either way.
    base->setSizes({0, base->width()});
    ASSERT_TRUE(base->isSubviewCollapsed(0));
    EXPECT_EQ(browser->nextValidKeyView(), nullptr);
    EXPECT_EQ(browser->previousValidKeyView(), nullptr);
}
