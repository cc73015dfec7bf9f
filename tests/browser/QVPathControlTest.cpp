// The path control: its rows of grouping levels, the measuring of its
// components (the width limit included), where their parts go, their group
// menus, and presses in each of its modes.

#include "browser/QVGroupMenuAction.h"
#include "browser/QVPathComponentCell.h"
#include "browser/QVPathControl.h"
#include "model/QVGroupItem.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

QString name(qint32 type) { return QVGroupItem::descriptionWithGroupType(type); }

// The items of a menu that carry a group action, with their titles.
struct Entry {
    QString title;
    QVGroupMenuAction action;
    bool checked = false;
};

QList<Entry> entries(const QMenu* menu)
{
    QList<Entry> list;
    for (QAction* item : menu->actions())
        if (const auto action = QVGroupMenuAction::fromVariant(item->data()))
            list.append({item->text(), *action, item->isChecked()});
    return list;
}

QMenu* submenu(const QMenu* menu, const QString& title)
{
    for (QAction* item : menu->actions())
        if (item->menu<QMenu*>() && item->text() == title)
            return item->menu<QMenu*>();
    return nullptr;
}

// The group types a menu offers (top list, then "EXIF", then "IPTC").
QList<qint32> offeredTypes(const QMenu* menu)
{
    QList<qint32> types;
    for (const QMenu* list : {menu, static_cast<const QMenu*>(submenu(menu, "EXIF")),
                              static_cast<const QMenu*>(submenu(menu, "IPTC"))}) {
        if (!list)
            continue;
        for (const Entry& entry : entries(list)) {
            if (entry.action.type() == QVGroupMenuAction::Add)
                types.append(entry.action.value().toInt());
            else if (entry.action.type() == QVGroupMenuAction::Replace)
                types.append(entry.action.value().toList().at(1).toInt());
        }
    }
    return types;
}

// What follows the type lists on a level's menu: the entries after them.
QList<Entry> levelEntries(const QMenu* menu)
{
    QList<Entry> list;
    for (const Entry& entry : entries(menu))
        if (entry.action.type() != QVGroupMenuAction::Replace && entry.action.type() != QVGroupMenuAction::Add)
            list.append(entry);
    return list;
}

std::unique_ptr<QMenu> menuOf(QVPathControl& control, qsizetype component)
{
    return std::unique_ptr<QMenu>(control.pathComponentCells().at(component)->groupMenuOfView(&control));
}

QList<qint32> without(QList<qint32> types, const QList<qint32>& levels)
{
    types.removeIf([&](qint32 type) { return levels.contains(type); });
    return types;
}

const QList<qint32> kAllOffered = [] {
    QList<qint32> types{1, 2, 5, 6, 7, 8, 9, 14, 11, 12, 13,
                        15, 16, 18, 3, 4, 20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 33, 34,
                        35, 36, 37, 38, 39, 64};
    for (qint32 type = 40; type <= 63; ++type)
        types.append(type);
    return types;
}();

TEST(PathControl, RowsFollowTheGroupingLevels)
{
    QVPathControl control;
    EXPECT_FALSE(control.hasGroupTypeArray());

    struct Case {
        QVariantList levels;
        QStringList titles; // "" is the add component
    };
    const QList<Case> cases = {
        {{3, 5}, {name(3), name(5), ""}},
        {{1, 2, 3}, {name(1), name(2), name(3)}},
        {{}, {""}},
        {{65}, {name(65)}},
        {{12}, {name(12), ""}},
    };
    for (const Case& c : cases) {
        control.setGroupTypeArray(c.levels);
        QStringList titles;
        for (const QVPathComponentCell* cell : control.pathComponentCells())
            titles.append(cell->title());
        EXPECT_EQ(titles, c.titles) << c.levels.size();
        EXPECT_EQ(control.isDuplicate(), c.levels == QVariantList{65});
        // Every level has its type's image, the add component "add_n".
        for (const QVPathComponentCell* cell : control.pathComponentCells())
            EXPECT_FALSE(cell->image().isNull());
    }

    // The very list held changes nothing; an equal but different one
    // rebuilds the row.
    const QVariantList levels{3, 5};
    control.setGroupTypeArray(levels);
    // A mark on the first cell tells a kept row from a rebuilt one (a new
    // cell may reuse the old one's address).
    control.pathComponentCells().first()->setTitle(QStringLiteral("kept"));
    control.setGroupTypeArray(levels);
    EXPECT_EQ(control.pathComponentCells().first()->title(), "kept");
    QVariantList equal{3};
    equal.append(5);
    control.setGroupTypeArray(equal);
    EXPECT_EQ(control.pathComponentCells().first()->title(), name(3));
    EXPECT_EQ(control.itemCount(), 3);
}

TEST(PathControl, ComponentWidthsAndTheWidthLimit)
{
    QVPathControl control;
    control.resize(1000, 20);
    control.setGroupTypeArray(QVariantList{3, 5});
    const QList<QVPathComponentCell*> cells = control.pathComponentCells();
    const QFontMetricsF metrics(QVPathComponentCell::defaultFont());
    EXPECT_EQ(cells.first()->font(), QVPathComponentCell::defaultFont());

    // Title + 1, + 2, + 19 for the image, + 8 for the arrow unless last.
    const double yearTitle = metrics.horizontalAdvance(name(3)) + 1;
    EXPECT_DOUBLE_EQ(cells.at(0)->titleSize().width(), yearTitle);
    EXPECT_DOUBLE_EQ(cells.at(0)->cellSize().width(), yearTitle + 2 + 19 + 8);
    EXPECT_FALSE(cells.at(0)->isLastItem());
    EXPECT_TRUE(cells.at(2)->isLastItem());
    EXPECT_DOUBLE_EQ(cells.at(2)->titleSize().width(), 0);
    EXPECT_DOUBLE_EQ(cells.at(2)->cellSize().width(), 2 + 19);

    // A breadcrumb with its folder limited: within a wide control the folder
    // keeps its width; in a narrow one it takes what the others leave of the
    // width less 2 (the others counted in whole points).
    QVPathControl crumb;
    crumb.insertItemWithTitle(QStringLiteral("/a/very/long/folder/path/of/photos/from/the/summer"), QIcon(), 0, true);
    crumb.insertItemWithTitle(QStringLiteral("2024"), cells.at(0)->image(), 0, false);
    crumb.addItemWithTitle(QStringLiteral("Nikon"), cells.at(0)->image(), false);
    const QList<QVPathComponentCell*> parts = crumb.pathComponentCells();
    QVPathComponentCell* folder = parts.at(1);
    ASSERT_TRUE(folder->limitWidth());
    crumb.resize(2000, 20);
    EXPECT_DOUBLE_EQ(folder->cellSize().width(), folder->unlimitedWidth());
    crumb.resize(220, 20);
    const double others = std::trunc(std::trunc(parts.at(0)->cellSize().width()) + parts.at(2)->cellSize().width());
    EXPECT_DOUBLE_EQ(folder->cellSize().width(), 220 - 2 - others);
    const QList<QRectF> rects = crumb.cell().componentRects(crumb.rect());
    EXPECT_LE(rects.last().right(), 220);
    EXPECT_DOUBLE_EQ(rects.at(1).left(), rects.at(0).right());

    // A row of unlimited components wider than the control: the widest
    // titles give way first, toward one width, and the row fits.
    QVPathControl levels;
    levels.setGroupTypeArray(QVariantList{16, 18});
    levels.resize(150, 20);
    const QList<QRectF> squeezed = levels.cell().componentRects(levels.rect());
    EXPECT_NEAR(squeezed.last().right(), 150, 0.5);
    EXPECT_DOUBLE_EQ(squeezed.last().width(), 21); // the add component keeps its image
    const auto titleWidth = [&](int i) { return levels.pathComponentCells().at(i)->titleRect(squeezed.at(i)).width(); };
    EXPECT_NEAR(titleWidth(0), titleWidth(1), 1.0);
}

TEST(PathControl, PartsOfAComponent)
{
    QVPathControl control;
    control.resize(400, 20);
    control.setGroupTypeArray(QVariantList{3});
    const QVPathComponentCell* level = control.pathComponentCells().at(0);
    const QRectF frame(10, 0, level->cellSize().width(), 20);
    EXPECT_EQ(level->imageRect(frame), QRectF(13, 2, 16, 16));
    EXPECT_EQ(level->arrowRect(frame), QRectF(frame.right() - 8 + 2, 3, 6, 14));
    const QRectF title = level->titleRect(frame);
    EXPECT_DOUBLE_EQ(title.left(), 10 + 19 + 2);
    EXPECT_DOUBLE_EQ(title.width(), level->titleSize().width());
    EXPECT_DOUBLE_EQ(title.top(), std::ceil((20 - level->titleSize().height()) / 2));
    // The last component has no arrow; its title runs to its right edge.
    const QVPathComponentCell* add = control.pathComponentCells().at(1);
    EXPECT_TRUE(add->arrowRect(frame).isNull());
}

TEST(PathControl, GroupMenuOfALevelAmongTwo)
{
    QVPathControl control;
    control.setGroupTypeArray(QVariantList{3, 5});
    const std::unique_ptr<QMenu> menu = menuOf(control, 1);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "group");
    EXPECT_EQ(offeredTypes(menu.get()), without(kAllOffered, {3, 5}));
    for (const Entry& entry : entries(menu.get()))
        if (entry.action.type() == QVGroupMenuAction::Replace) {
            EXPECT_EQ(entry.action.value().toList().at(0).toInt(), 1);
            EXPECT_EQ(entry.title, name(entry.action.value().toList().at(1).toInt()));
        }

    // One swap naming the outer level first, the directions of type 5
    // (ascending by default), the removal of level 1.
    const QList<Entry> level = levelEntries(menu.get());
    ASSERT_EQ(level.size(), 4);
    EXPECT_EQ(level.at(0).title, name(3) + " <--> " + name(5));
    EXPECT_EQ(level.at(0).action, QVGroupMenuAction(QVGroupMenuAction::Swap, QVariantList{0, 1}));
    EXPECT_EQ(level.at(1).action, QVGroupMenuAction(QVGroupMenuAction::Order, QVariantList{5, true}));
    EXPECT_TRUE(level.at(1).checked);
    EXPECT_EQ(level.at(2).action, QVGroupMenuAction(QVGroupMenuAction::Order, QVariantList{5, false}));
    EXPECT_FALSE(level.at(2).checked);
    EXPECT_EQ(level.at(3).action, QVGroupMenuAction(QVGroupMenuAction::Remove, 1));

    // The capture year's swap item names it first too; its default order is
    // descending.
    const QList<Entry> year = levelEntries(menuOf(control, 0).get());
    EXPECT_EQ(year.at(0).title, level.at(0).title);
    EXPECT_EQ(year.at(0).action, level.at(0).action);
    EXPECT_FALSE(year.at(1).checked);
    EXPECT_TRUE(year.at(2).checked);

    // Separators: after the top list, then before the swaps, after them and
    // before Remove.
    QStringList shape;
    for (QAction* item : menu->actions())
        if (item->isSeparator() || item->menu<QMenu*>())
            shape.append(item->isSeparator() ? "-" : item->text());
    EXPECT_EQ(shape, QStringList({"-", "EXIF", "IPTC", "-", "-", "-"}));
}

TEST(PathControl, GroupMenusOfThreeLevelsOneLevelAndNone)
{
    QVPathControl control;
    control.setGroupTypeArray(QVariantList{1, 2, 3});
    const std::unique_ptr<QMenu> middle = menuOf(control, 1);
    EXPECT_EQ(offeredTypes(middle.get()), without(kAllOffered, {1, 2, 3}));
    const QList<Entry> swaps = levelEntries(middle.get()).mid(0, 2);
    EXPECT_EQ(swaps.at(0).title, name(1) + " <--> " + name(2));
    EXPECT_EQ(swaps.at(0).action.value(), QVariant(QVariantList{0, 1}));
    EXPECT_EQ(swaps.at(1).title, name(2) + " <--> " + name(3));
    EXPECT_EQ(swaps.at(1).action.value(), QVariant(QVariantList{1, 2}));

    // One level: no swaps and no separator for them; directions and removal.
    control.setGroupTypeArray(QVariantList{12});
    const std::unique_ptr<QMenu> single = menuOf(control, 0);
    const QList<Entry> level = levelEntries(single.get());
    ASSERT_EQ(level.size(), 3);
    EXPECT_EQ(level.at(0).action.type(), QVGroupMenuAction::Order);
    EXPECT_EQ(level.at(2).action, QVGroupMenuAction(QVGroupMenuAction::Remove, 0));
    const QList<QAction*> items = single->actions();
    EXPECT_EQ(std::count_if(items.cbegin(), items.cend(), [](QAction* a) { return a->isSeparator(); }), 3);

    // The add component of a row without levels: only the type lists, as adds.
    control.setGroupTypeArray(QVariantList{});
    const std::unique_ptr<QMenu> add = menuOf(control, 0);
    EXPECT_EQ(offeredTypes(add.get()), kAllOffered);
    EXPECT_TRUE(levelEntries(add.get()).isEmpty());
    for (const Entry& entry : entries(add.get()))
        EXPECT_EQ(entry.action.type(), QVGroupMenuAction::Add);
    EXPECT_EQ(add->actions().last()->text(), "IPTC");

    // A breadcrumb, or a component of another control, has no menu.
    QVPathControl crumb;
    crumb.addItemWithTitle(QStringLiteral("2024"), QIcon(), false);
    EXPECT_FALSE(crumb.pathComponentCells().first()->groupMenuOfView(&crumb));
    EXPECT_FALSE(crumb.pathComponentCells().first()->groupMenuOfView(&control));
}

// A parent that counts the presses reaching it.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(PathControl, PressesOpenTheMenuBelowTheComponentOrGoOn)
{
    PressCounter parent;
    parent.resize(400, 40);
    auto* control = new QVPathControl(&parent);
    control->setGeometry(0, 10, 400, 20);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    // Grouping levels: a press on the folder component pops its menu up
    // below it; the chosen item is announced with its action.
    control->setGroupTypeArray(QVariantList{3, 5});
    const QRectF folder = control->cell().rectOfPathComponentCell(control->pathComponentCells().at(1), control->rect());
    QSignalSpy clicked(control, &QVPathControl::groupMenuClicked);
    QTest::mousePress(control, Qt::LeftButton, {}, folder.center().toPoint());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->pos(), control->mapToGlobal(QPoint(int(folder.x()), 20 + 6)));
    QAction* remove = menu->actions().last();
    remove->trigger();
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(QVGroupMenuAction::fromVariant(clicked.first().first().value<QAction*>()->data()),
              QVGroupMenuAction(QVGroupMenuAction::Remove, 1));
    menu->close();
    QTest::mouseRelease(control, Qt::LeftButton, {}, folder.center().toPoint());
    EXPECT_EQ(parent.presses, 0);
    // Past the last component nothing opens.
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(395, 10));
    EXPECT_FALSE(QApplication::activePopupWidget());

    // The duplicates: the press goes on to the parent, no menu opens.
    control->setGroupTypeArray(QVariantList{65});
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_EQ(parent.presses, 1);

    // A breadcrumb takes no clicks at all.
    control->setGroupTypeArray(std::nullopt);
    control->addItemWithTitle(QStringLiteral("2024"), QIcon(), false);
    EXPECT_TRUE(control->testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
