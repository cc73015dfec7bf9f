// The grouping commands on the started hub: the Group menu's presets
// ("FavoriteGroupArrayArray") chosen, saved and removed, the level edits of
// the group bar's path control, the refusal of place groups without the
// place table, the duplicates view; and, with the real scan passes, the
// search narrowing the shown photos and a level edit regrouping them.

#include "QVScanRoadTestSupport.h"
#include "support/TestSupport.h"

#include "browser/QVGroupMenuAction.h"
#include "browser/QVImageBrowserView.h"
#include "browser/QVPathComponentCell.h"
#include "browser/QVPathControl.h"
#include "controls/QVSheet.h"
#include "mainwindow/QVGroupCommands.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSearchField.h"
#include "model/QVGroupItem.h"
#include "model/QVGroupTreeDataSource.h"
#include "scan/QVGeoManager.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>

#include <memory>

namespace {

namespace UD = platform::UserDefaults;
using larkspin::test::waitUntil;

QString name(qint32 type) { return QVGroupItem::descriptionWithGroupType(type); }

// The action items of a menu and its submenus.
QList<QAction*> itemsOf(const QMenu* menu)
{
    QList<QAction*> items;
    for (QAction* item : menu->actions()) {
        if (const QMenu* submenu = item->menu<QMenu*>())
            items += itemsOf(submenu);
        else if (!item->isSeparator())
            items.append(item);
    }
    return items;
}

class GroupCommandsTest : public larkspin::test::ScanRoadFixture {
protected:
    QVAppDelegate& startWithFolder(QVAppDelegateServices services)
    {
        addStoredRoot(QStringLiteral("vol/A"));
        QVAppDelegate& d = start(withFixedSourceList(std::move(services)));
        fixedSourceList->select({path(QStringLiteral("vol/A"))});
        d.scan(false);
        controller = d.mainWindowController();
        return d;
    }
    QVPathControl* pathBar() const { return controller->groupPathControl(); }
    QMenu* groupMenu() const { return controller->mainMenu()->menu(QVMainMenu::Group); }
    QMenu* presetsMenu() const { return groupMenu()->findChild<QMenu*>(QStringLiteral("PresetsMenu")); }
    QMenu* removeMenu() const { return groupMenu()->findChild<QMenu*>(QStringLiteral("RemovePresetMenu")); }

    // The item of the Group menu with that action type and title.
    QAction* groupItem(const QString& type, const QString& title = QString()) const
    {
        for (QAction* item : itemsOf(groupMenu())) {
            const QVariantMap data = item->data().toMap();
            if (data.value("actionType") == type && (title.isEmpty() || item->text() == title))
                return item;
        }
        return nullptr;
    }
    QStringList titles(const QMenu* menu) const
    {
        QStringList list;
        for (QAction* item : menu->actions())
            if (!item->isSeparator())
                list.append(item->text());
        return list;
    }

    // Chooses, in the menu of path component `component`, the item carrying
    // `action`; false when the menu has none.
    bool chooseLevelItem(qsizetype component, const QVGroupMenuAction& action) const
    {
        const std::unique_ptr<QMenu> menu(pathBar()->pathComponentCells().at(component)->groupMenuOfView(pathBar()));
        for (QAction* item : itemsOf(menu.get()))
            if (QVGroupMenuAction::fromVariant(item->data()) == action) {
                item->trigger();
                return true;
            }
        return false;
    }
    QStringList pathTitles() const
    {
        QStringList list;
        for (const QVPathComponentCell* cell : pathBar()->pathComponentCells())
            list.append(cell->title());
        return list;
    }

    QVMainWindowController* controller = nullptr;
};

TEST_F(GroupCommandsTest, PresetsAreChosenSavedAndRemovedThroughTheSettings)
{
    QVAppDelegate& d = startWithFolder(recordingServices());
    ASSERT_EQ(recorder.scanPasses.size(), 1);

    // The built-in presets of a first start, the place preset second when
    // the place table is there.
    const bool places = QVGeoManager::canUseGeocoder();
    QStringList builtIn{name(3) + " > " + name(5)};
    if (places)
        builtIn.append(name(3) + " > " + name(14));
    builtIn << name(3) + " > " + name(16) << name(3) + " > " + name(18) << name(3) + " > " + name(21)
            << name(3) + " > " + name(26) << name(16) + " > " + name(18);
    EXPECT_EQ(titles(presetsMenu()), builtIn);
    EXPECT_EQ(titles(removeMenu()), builtIn + QStringList{"Remove All"});
    EXPECT_EQ(titles(groupMenu()), QStringList({"Presets", "Save as Preset", "Remove Preset", "Copy Groups to Folders…",
                                                "Move Groups to Folders…"}));

    // Choosing the current grouping does nothing; another one is stored,
    // shown in the path bar and scanned.
    groupItem("selectGroupType", name(3) + " > " + name(5))->trigger();
    EXPECT_EQ(recorder.scanPasses.size(), 1);
    groupItem("selectGroupType", name(16) + " > " + name(18))->trigger();
    EXPECT_EQ(UD::object("GroupTypeArray").toList(), QVariantList({16, 18}));
    EXPECT_EQ(*d.groupTypeArray(), QVariantList({16, 18}));
    ASSERT_EQ(recorder.scanPasses.size(), 2);
    EXPECT_EQ(recorder.scanPasses.last().value("GroupTypeArray").toList(), QVariantList({16, 18}));
    EXPECT_EQ(pathTitles(), QStringList({name(16), name(18), ""}));

    // Saving a grouping that is a preset changes nothing; an empty grouping
    // is saved once, titled "All", and the menu shows it at once.
    const QVariantList stored = UD::arrayValue("FavoriteGroupArrayArray");
    groupItem("saveGroupType")->trigger();
    EXPECT_EQ(UD::arrayValue("FavoriteGroupArrayArray"), stored);
    d.setGroupTypeArray(QVariantList{});
    groupItem("saveGroupType")->trigger();
    groupItem("saveGroupType")->trigger();
    EXPECT_EQ(UD::arrayValue("FavoriteGroupArrayArray"), stored + QVariantList{QVariant(QVariantList{})});
    EXPECT_EQ(titles(presetsMenu()).last(), "All");
    EXPECT_EQ(recorder.scanPasses.size(), 2);

    // Removing one preset; removing it again finds nothing.
    QAction* removeYearFolder = groupItem("removeGroupType", name(3) + " > " + name(5));
    const QVariantMap removeData = removeYearFolder->data().toMap();
    removeYearFolder->trigger();
    EXPECT_FALSE(presetsMenu()->actions().isEmpty());
    EXPECT_FALSE(titles(presetsMenu()).contains(name(3) + " > " + name(5)));
    const QVariantList afterRemove = UD::arrayValue("FavoriteGroupArrayArray");
    EXPECT_EQ(afterRemove.size(), stored.size());
    QAction stale;
    stale.setData(removeData);
    controller->groupContextMenuClicked(&stale);
    EXPECT_EQ(UD::arrayValue("FavoriteGroupArrayArray"), afterRemove);

    // Remove All: one disabled "No Preset", "Remove All" disabled, and the
    // built-in presets do not come back at the next start.
    groupItem("removeGroupType", "Remove All")->trigger();
    EXPECT_TRUE(UD::isArray("FavoriteGroupArrayArray"));
    EXPECT_TRUE(UD::arrayValue("FavoriteGroupArrayArray").isEmpty());
    ASSERT_EQ(presetsMenu()->actions().size(), 1);
    EXPECT_EQ(presetsMenu()->actions().first()->text(), "No Preset");
    EXPECT_FALSE(presetsMenu()->actions().first()->isEnabled());
    Q_EMIT groupMenu()->aboutToShow();
    EXPECT_FALSE(groupItem("removeGroupType", "Remove All")->isEnabled());
    EXPECT_TRUE(groupItem("saveGroupType")->isEnabled());
    // Copying and moving by groups want shown groups.
    EXPECT_FALSE(groupItem("copytoGroupType")->isEnabled());
    EXPECT_FALSE(groupItem("movetoGroupType")->isEnabled());

    delegate.reset();
    QVAppDelegate& again = start(withFixedSourceList(recordingServices()));
    EXPECT_TRUE(UD::arrayValue("FavoriteGroupArrayArray").isEmpty());
    EXPECT_EQ(titles(again.mainWindowController()->mainMenu()->menu(QVMainMenu::Group)
                         ->findChild<QMenu*>(QStringLiteral("PresetsMenu"))),
              QStringList{"No Preset"});
}

TEST_F(GroupCommandsTest, EachLevelEditStoresTheGroupingAndRegroups)
{
    QVAppDelegate& d = startWithFolder(recordingServices());
    EXPECT_EQ(pathTitles(), QStringList({name(3), name(5), ""}));

    using A = QVGroupMenuAction;
    struct Step {
        qsizetype component;
        QVGroupMenuAction action;
        QVariantList levels;
        QStringList path;
    };
    const QList<Step> steps = {
        {2, A(A::Add, 16), {3, 5, 16}, {name(3), name(5), name(16)}}, // three levels: no add component
        {2, A(A::Remove, 2), {3, 5}, {name(3), name(5), ""}},
        {0, A(A::Replace, QVariantList{0, 1}), {1, 5}, {name(1), name(5), ""}},
        {1, A(A::Swap, QVariantList{0, 1}), {5, 1}, {name(5), name(1), ""}},
        {0, A(A::Remove, 0), {1}, {name(1), ""}},
        {0, A(A::Remove, 0), {}, {""}},
        {0, A(A::Add, 3), {3}, {name(3), ""}},
    };
    for (const Step& step : steps) {
        const qsizetype scans = recorder.scanPasses.size();
        ASSERT_TRUE(chooseLevelItem(step.component, step.action)) << step.levels.size();
        EXPECT_EQ(UD::object("GroupTypeArray").toList(), step.levels);
        EXPECT_EQ(*d.groupTypeArray(), step.levels);
        ASSERT_EQ(recorder.scanPasses.size(), scans + 1);
        EXPECT_EQ(recorder.scanPasses.last().value("GroupTypeArray").toList(), step.levels);
        EXPECT_EQ(pathTitles(), step.path);
    }

    // Descending on a capture year without a stored order is its default:
    // nothing happens. Ascending stores YES for type 3, writes the grouping
    // again and rescans.
    const qsizetype scans = recorder.scanPasses.size();
    UD::remove("GroupTypeArray");
    ASSERT_TRUE(chooseLevelItem(0, A(A::Order, QVariantList{3, false})));
    EXPECT_EQ(recorder.scanPasses.size(), scans);
    EXPECT_FALSE(UD::contains("groupOrder"));
    ASSERT_TRUE(chooseLevelItem(0, A(A::Order, QVariantList{3, true})));
    EXPECT_EQ(UD::dictionaryValue("groupOrder"), QVariantMap({{"3", true}}));
    EXPECT_EQ(d.groupOrderDict().value("3"), true);
    EXPECT_EQ(UD::object("GroupTypeArray").toList(), QVariantList{3});
    ASSERT_EQ(recorder.scanPasses.size(), scans + 1);
    EXPECT_EQ(recorder.scanPasses.last().value("GroupOrderDict").toMap(), QVariantMap({{"3", true}}));
    // The menu now checks Ascending.
    const std::unique_ptr<QMenu> menu(pathBar()->pathComponentCells().at(0)->groupMenuOfView(pathBar()));
    for (QAction* item : itemsOf(menu.get())) {
        if (QVGroupMenuAction::fromVariant(item->data()) == A(A::Order, QVariantList{3, true})) {
            EXPECT_TRUE(item->isChecked());
        }
    }

    // An item without an action, or naming no level, changes nothing.
    QAction plain;
    controller->groupMenuClicked(&plain);
    plain.setData(QVariant::fromValue(A(A::Remove, 7)));
    controller->groupMenuClicked(&plain);
    EXPECT_EQ(*d.groupTypeArray(), QVariantList{3});
    EXPECT_EQ(recorder.scanPasses.size(), scans + 1);
}

TEST_F(GroupCommandsTest, PlaceGroupsNeedThePlaceTable)
{
    QVAppDelegate& d = startWithFolder(recordingServices());
    controller->showWindow();
    const qsizetype scans = recorder.scanPasses.size();

    const QByteArray saved = qgetenv("LARKSPIN_GEODATA");
    const bool wasSet = qEnvironmentVariableIsSet("LARKSPIN_GEODATA");
    qputenv("LARKSPIN_GEODATA", QFile::encodeName(path(QStringLiteral("no-places.bin"))));
    ASSERT_FALSE(QVGeoManager::canUseGeocoder());
    for (const QVGroupMenuAction& action : {QVGroupMenuAction(QVGroupMenuAction::Add, 14),
                                            QVGroupMenuAction(QVGroupMenuAction::Replace, QVariantList{1, 14})}) {
        ASSERT_TRUE(chooseLevelItem(action.type() == QVGroupMenuAction::Add ? 2 : 1, action));
        QWidget* sheet = QVSheet::currentSheet(controller->window());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->objectName(), "AlertLocationRequireSystem");
        QVSheet::qvEndSheet(sheet, QVSheet::ReturnFirstAlertButton);
        EXPECT_EQ(*d.groupTypeArray(), QVariantList({3, 5}));
        EXPECT_EQ(recorder.scanPasses.size(), scans);
    }
    if (wasSet)
        qputenv("LARKSPIN_GEODATA", saved);
    else
        qunsetenv("LARKSPIN_GEODATA");

    if (!QVGeoManager::canUseGeocoder())
        GTEST_SKIP() << "the place table is not installed (scripts/setup builds it)";
    ASSERT_TRUE(chooseLevelItem(2, QVGroupMenuAction(QVGroupMenuAction::Add, 14)));
    EXPECT_FALSE(QVSheet::currentSheet(controller->window()));
    EXPECT_EQ(*d.groupTypeArray(), QVariantList({3, 5, 14}));
    EXPECT_EQ(recorder.scanPasses.size(), scans + 1);
}

TEST_F(GroupCommandsTest, MenuButtonAndTheDuplicatesView)
{
    QVAppDelegate& d = startWithFolder(recordingServices());
    controller->showWindow();
    QToolButton* button = controller->groupMenuButton();
    ASSERT_TRUE(button && pathBar());
    EXPECT_FALSE(button->isHidden());

    // The button pops the Group menu up 8 points below itself.
    button->click();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == groupMenu(); }));
    const QRect frame = button->geometry();
    EXPECT_EQ(groupMenu()->pos(), button->parentWidget()->mapToGlobal(QPoint(frame.x(), frame.bottom() + 1 + 8)));
    groupMenu()->close();

    // The duplicates view: no button, the one level "Duplicate" without a
    // menu, and the Group menu's commands disabled.
    d.setFilter(4);
    controller->updateGroupMenuButton();
    controller->updateGroupPathControl();
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(pathTitles(), QStringList{name(65)});
    EXPECT_TRUE(pathBar()->isDuplicate());
    Q_EMIT groupMenu()->aboutToShow();
    for (const char* type : {"selectGroupType", "saveGroupType", "removeGroupType"})
        EXPECT_FALSE(groupItem(type)->isEnabled()) << type;

    d.setFilter(0);
    controller->updateGroupMenuButton();
    controller->updateGroupPathControl();
    Q_EMIT groupMenu()->aboutToShow();
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(pathTitles(), QStringList({name(3), name(5), ""}));
    EXPECT_TRUE(groupItem("selectGroupType")->isEnabled());
}

// With the real scan passes.
class GroupAndSearchRoadTest : public GroupCommandsTest {};

TEST_F(GroupAndSearchRoadTest, SearchNarrowsTheShownPhotosAndALevelEditRegroupsThem)
{
    writeJpeg(QStringLiteral("vol/A/Cat on the roof.jpg"));
    writeJpeg(QStringLiteral("vol/A/Sub/dog.jpg"));
    writeJpeg(QStringLiteral("vol/A/bird.jpg"));
    UD::setObject(QStringLiteral("GroupTypeArray"), QVariantList{5});
    startWithFolder(QVAppComposition::services());
    const QStringList all{"Cat on the roof.jpg", "bird.jpg", "dog.jpg"};
    ASSERT_TRUE(waitUntil([&] { return idle() && listedPhotos() == all; }, 20000));
    EXPECT_EQ(controller->imageBrowserView()->leafGroupItemArray().size(), 2);

    // Either word, in any case, in the file name.
    QVSearchField* field = controller->searchField();
    field->setText(QStringLiteral("cAT,DOG"));
    Q_EMIT field->returnPressed();
    ASSERT_TRUE(waitUntil([&] { return idle() && listedPhotos() == QStringList({"Cat on the roof.jpg", "dog.jpg"}); },
                          20000));
    // Clearing the field rescans without a search.
    field->clear();
    EXPECT_TRUE(delegate->searchString().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return idle() && listedPhotos() == all; }, 20000));

    // Removing the folder level leaves one group of every photo.
    ASSERT_TRUE(chooseLevelItem(0, QVGroupMenuAction(QVGroupMenuAction::Remove, 0)));
    ASSERT_TRUE(waitUntil([&] { return idle() && controller->imageBrowserView()->leafGroupItemArray().size() == 1; },
                          20000));
    EXPECT_EQ(listedPhotos(), all);
    EXPECT_EQ(controller->groupTreeDataSource()->rowCount(), 1);
}

} // namespace
