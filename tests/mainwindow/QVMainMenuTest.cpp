// The main menu: one registry of actions by (top-level tag, item tag), the
// commands of later work present but disabled, the fixed key table, and
// the About panel's credits.

#include "controls/QVContentView.h"
#include "mainwindow/QVMainMenu.h"
#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSearchField.h"
#include "model/QVGroupOutlineView.h"
#include "model/QVModelServices.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using M = QVMainMenu;

class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVModelServices::reset();
        controller.loadWindow();
        controller.window()->resize(1000, 700);
        controller.showWindow();
        controller.window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    }
    void TearDown() override { QVModelServices::reset(); }

    QVMainWindowController controller;
};

TEST_F(MainMenuTest, EveryItemIsOneTaggedActionInItsMenu)
{
    QVMainMenu* menu = controller.mainMenu();
    QSet<QString> commands;
    for (const M::Item& item : M::items()) {
        if (item.item == 0)
            continue;
        QAction* action = menu->action(item.top, item.item);
        ASSERT_TRUE(action) << item.command;
        EXPECT_EQ(action->property("tag").toInt(), item.item);
        EXPECT_EQ(action->objectName(), QString::fromLatin1(item.command));
        EXPECT_FALSE(commands.contains(action->objectName())) << item.command;
        commands.insert(action->objectName());
        // It sits in the menu of its top-level item (or of its submenu).
        QMenu* holder = item.parent ? menu->action(item.top, item.parent)->menu<QMenu*>() : menu->menu(item.top);
        ASSERT_TRUE(holder) << item.command;
        EXPECT_TRUE(holder->actions().contains(action)) << item.command;
    }
    // The top-level items carry their tags, in menu bar order.
    QList<int> tags;
    for (QAction* top : controller.window()->menuBar()->actions())
        tags << top->property("tag").toInt();
    EXPECT_EQ(tags, M::topTags());
    EXPECT_EQ(tags, (QList<int>{2, 3, 4, 7, 6, 8, 5, 9}));

    // The items the context menus copy are there.
    for (const auto& [top, item] : std::initializer_list<std::pair<int, int>>{
             {4, 13}, {2, 13}, {2, 12}, {2, 11}, {2, 4}, {2, 5}, {3, 4}, {3, 6}, {3, 7}, {3, 8}, {3, 9},
             {2, 7}, {2, 8}, {2, 9}, {2, 10}, {4, 1}, {4, 8}, {4, 11}, {4, 16}, {4, 19}, {4, 22}, {4, 23}})
        EXPECT_TRUE(menu->action(top, item)) << top << "." << item;
    EXPECT_TRUE(menu->action(2, 11)->menu<QMenu*>());
    EXPECT_TRUE(menu->action(6, 31)->menu<QMenu*>());
    // The Group menu is the group menu set at load.
    EXPECT_EQ(menu->menu(M::Group)->objectName(), "GroupMenu");
    EXPECT_EQ(menu->topItem(M::Group)->property("tag").toInt(), 5);
}

TEST_F(MainMenuTest, EveryCommandIsBoundAndAnyOtherItemStaysDisabled)
{
    const QSet<QString> built = {"addFolderAlias", "terminate", "toggleFullScreen", "view_SideBar", "view_Folder",
                                 "view_Group", "view_Info", "view_toolbar", "view_StatusBar", "createSmartFilter",
                                 "editSelectedSmartFilter", "showAboutPanel", "removeFolderAlias", "recurseSubFolder",
                                 "goBack", "goForward",
                                 // The display and filter commands, the large view's among them.
                                 "view_ThumbnailView", "view_SlideshowView", "view_fitIn", "view_ActualSize",
                                 "view_PhotoBin", "view_Navigation", "view_Grid_One", "view_Grid_VTwo",
                                 "view_Grid_HTwo", "view_Grid_Four", "image_compareClicked", "view_BrowserView",
                                 // Open with and reveal.
                                 "openWithExternalEditor", "openWithDefaultApp", "revealInFinder", "view_zoomIn", "view_zoomOut", "view_FileName",
                                 "view_FileSize", "view_ImageSize", "view_Flag", "view_Rating", "view_Shadow",
                                 "view_EnlargeSmallPhoto", "view_ThumbSpaceSlide", "arrange_None",
                                 "arrange_FileName", "arrange_FileSize", "arrange_DateModified", "arrange_DateTaken",
                                 "arrange_Kind", "arrange_ImageSize", "arrange_Ascending", "arrange_Dscending",
                                 "go_PreviousItem", "go_NextItem", "go_FirstItem", "go_LastItem", "go_PreviousGroup",
                                 "go_NextGroup", "go_FirstGroupItem", "go_LastGroupItem", "filter_Flag",
                                 "filter_Star", "filter_Duplicate", "filter_SmartFilter",
                                 // The open commands and reveal wait for a selection.
                                 "showPreferencesWindow"};
    // The metadata edits.
    const QSet<QString> edits = {"flagClicked", "rotateLeft", "rotateRight", "automaticRotate", "resetRotate",
                                 "rating0", "rating1", "rating2", "rating3", "rating4", "rating5",
                                 // The synchronisations with the files and their tags.
                                 "syncToIPTC", "syncFromIPTC", "syncTagsToFinderTags", "syncTagsFromFinderTags",
                                 // Rename, copy, the Select All commands and Find.
                                 "rename", "copy", "selectAll", "selectAllInSameFolder", "selectAllInSameGroup",
                                 "selectAllInSameGroupAndFolder", "find"};
    // The file operations, export and the desktop picture.
    const QSet<QString> files = {"copyTo", "moveTo", "duplicate", "deleteClicked", "paste", "exportImage", "setDesktop"};
    for (const M::Item& item : M::items()) {
        if (item.item == 0)
            continue;
        QAction* action = controller.menuAction(item.top, item.item);
        const bool expected = item.submenu || built.contains(QString::fromLatin1(item.command))
            || edits.contains(QString::fromLatin1(item.command)) || files.contains(QString::fromLatin1(item.command));
        // Bound items follow their validation; the others stay disabled.
        EXPECT_EQ(controller.mainMenu()->isCommandBound(QString::fromLatin1(item.command)), expected) << item.command;
        if (!expected) {
            EXPECT_FALSE(action->isEnabled()) << item.command;
        }
    }
    // The large view's own items are bound, and wait for it to be shown.
    for (const int item : {9, 10, 12, 14, 25, 26, 27, 28, 29, 30, 31}) {
        EXPECT_TRUE(controller.mainMenu()->isBound(M::View, item)) << item;
        EXPECT_FALSE(controller.menuAction(M::View, item)->isEnabled()) << item;
    }
}

// A menu opened from the menu bar and closed with Escape gives the
// keyboard back to the view that had it: the browser keeps its active
// selection colour and the items that follow the focus are valid at once.
// (The View menu holds a slider, which must not keep the keyboard either.)
TEST_F(MainMenuTest, EscapeFromAMenuGivesTheKeyboardBack)
{
    QWidget* browser = controller.imageBrowserView();
    browser->setFocus();
    ASSERT_TRUE(browser->hasFocus());
    QMenuBar* bar = controller.window()->menuBar();
    for (const int top : {M::File, M::View}) {
        SCOPED_TRACE(top);
        QMenu* menu = controller.mainMenu()->menu(top);
        bar->setActiveAction(menu->menuAction());
        ASSERT_TRUE(larkspin::test::waitUntil([&] { return QApplication::activePopupWidget() == menu; }));
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_TRUE(larkspin::test::waitUntil([&] { return controller.window()->focusWidget() == browser; }));
        EXPECT_FALSE(bar->hasFocus());
    }
}

TEST_F(MainMenuTest, EveryKeyOfTheTableTriggersItsAction)
{
    struct Key {
        const char* keys;
        int top;
        int item;
    };
    // The key equivalents users and tests rely on.
    const Key table[] = {
        {"Return", 4, 13}, {"Esc", 4, 12}, {"F5", 4, 14}, {"F11", 4, 15}, {"Del", 2, 10}, {"F2", 3, 9},
        {"Ctrl+0", 6, 10}, {"Ctrl+1", 6, 11}, {"Ctrl+2", 6, 12}, {"Ctrl+3", 6, 13}, {"Ctrl+4", 6, 14},
        {"Ctrl+5", 6, 15}, {"Ctrl+G", 6, 1}, {"Ctrl+L", 6, 2}, {"Ctrl+R", 6, 3}, {"Ctrl++", 4, 22},
        {"Ctrl+=", 4, 22}, {"Ctrl+-", 4, 23}, {"F", 4, 9}, {"1", 4, 10}, {"Ctrl+A", 3, 1}, {"Ctrl+C", 3, 4},
        {"Ctrl+V", 3, 5}, {"Ctrl+F", 3, 10}, {"Ctrl+O", 2, 1}, {"Ctrl+Shift+E", 2, 5}, {"Ctrl+D", 2, 9},
        {"Alt+Left", 7, 1}, {"Alt+Right", 7, 2}, {"Ctrl+Up", 7, 7}, {"Ctrl+Down", 7, 8}, {"Ctrl+I", 4, 19},
        {"F9", 4, 16}, {"Ctrl+,", 3, 20}, {"Ctrl+Q", 2, 20},
    };
    // The commands themselves stay out of it: each action only counts, and
    // the items' validation with its state leaves them as set here, once the
    // focus (which some items follow) is where the keys go.
    controller.mainMenu()->setValidator({});
    QWidget* list = controller.groupOutlineView();
    list->setFocus();
    QHash<QAction*, int> triggered;
    for (const Key& key : table) {
        QAction* action = controller.menuAction(key.top, key.item);
        ASSERT_TRUE(action) << key.keys;
        if (!triggered.contains(action)) {
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            QObject::connect(action, &QAction::triggered, action, [&triggered, action] { ++triggered[action]; });
            triggered.insert(action, 0);
        }
        action->setEnabled(true);
    }
    for (const Key& key : table) {
        QAction* action = controller.menuAction(key.top, key.item);
        const int before = triggered.value(action);
        QTest::keySequence(list, QKeySequence(QString::fromLatin1(key.keys), QKeySequence::PortableText));
        EXPECT_EQ(triggered.value(action), before + 1) << key.keys;
    }

    // Space flags while the browser has the focus, and only there.
    QAction* flag = controller.menuAction(6, 1);
    QWidget* browser = controller.imageBrowserView();
    browser->setFocus();
    int before = triggered.value(flag);
    QTest::keyClick(browser, Qt::Key_Space);
    EXPECT_EQ(triggered.value(flag), before + 1);
    list->setFocus();
    before = triggered.value(flag);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(triggered.value(flag), before);

    // The search field keeps Return and Escape for itself.
    QWidget* search = controller.searchField();
    search->setFocus();
    QAction* open = controller.menuAction(4, 13);
    before = triggered.value(open);
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(triggered.value(open), before);
}

TEST_F(MainMenuTest, FullScreenByF11AndBackByEscape)
{
    QWidget* list = controller.groupOutlineView();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F11);
    EXPECT_TRUE(controller.window()->isFullScreen());
    EXPECT_TRUE(controller.isFullScreen());
    EXPECT_TRUE(controller.mainContentView()->isTrackingMouseMove());
    // Back to the browser is not there in the browser: Escape leaves full
    // screen instead.
    ASSERT_FALSE(controller.menuAction(M::View, 12)->isEnabled());
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(controller.window()->isFullScreen());
    EXPECT_FALSE(controller.isFullScreen());
    EXPECT_FALSE(controller.mainContentView()->isTrackingMouseMove());
}

TEST_F(MainMenuTest, AboutCreditsThePlaceAndCountryNames)
{
    const QString text = QVMainWindowController::aboutText();
    EXPECT_TRUE(text.contains("Larkspin"));
    EXPECT_TRUE(text.contains("Version 0.1"));
    EXPECT_TRUE(text.contains("Place names from GeoNames, CC BY 4.0"));
    EXPECT_TRUE(text.contains("https://www.geonames.org"));
    EXPECT_TRUE(text.contains("https://creativecommons.org/licenses/by/4.0/"));
    EXPECT_TRUE(text.contains("ISO 3166-1"));
    EXPECT_TRUE(text.contains("iso-codes"));

    controller.menuAction(M::Help, 1)->trigger();
    auto* about = controller.window()->findChild<QWidget*>("AboutPanel");
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    about->close();
}

} // namespace
