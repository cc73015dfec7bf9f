// The pane of the group list: the bar on top, the bar's tagged controls and
// the title offset of the group cell.

#include "model/GroupImageAndTextCell.h"
#include "model/QVGroupBackgroundBar.h"
#include "model/QVGroupOutlineView.h"
#include "model/QVGroupView.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace {

TEST(GroupTreePaneTest, PaneAndBarLayout)
{
    // The pane places its children itself once it is resized and shown. The bar takes the full
    // width at height 23, and the list gets the remaining 300 - 23 = 277. Inside the bar, the
    // "tag" property tells the title (1) from the button (2): the button ends 2 short of the right
    // edge (182 + 16 = 198) and the title ends 2 before the button.
    QVGroupView pane;
    auto* bar = new QVGroupBackgroundBar(&pane);
    auto* list = new QWidget(&pane);
    auto* title = new QWidget(bar);
    title->setProperty("tag", 1);
    auto* button = new QWidget(bar);
    button->setProperty("tag", 2);
    pane.resize(200, 300);
    pane.show();
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 200, 23));
    EXPECT_EQ(list->geometry(), QRect(0, 23, 200, 277));
    EXPECT_EQ(button->geometry(), QRect(182, 4, 16, 16));
    EXPECT_EQ(title->geometry(), QRect(0, 1, 180, 20));
}

TEST(GroupTreePaneTest, TitleMovesDownForTallRows)
{
    // Up to height 20 the offset stays 1. Above that, half the extra height is added and rounded
    // up: 21 gives 1.5, so 2, and 36 gives 1 + 8 = 9.
    const struct {
        double height, offset;
    } cases[] = {{16, 1}, {20, 1}, {21, 2}, {36, 9}, {37, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(GroupImageAndTextCell::titleOffsetForHeight(c.height), c.offset) << c.height;
}

TEST(GroupTreePaneTest, KeyLoopRunsSourceListGroupListBrowser)
{
    QWidget window;
    auto* source = new QWidget(&window);
    auto* browser = new QWidget(&window);
    auto* list = new QVGroupOutlineView(&window);
    // The second round calls setKeyViews again on the same list, so the new callback must replace
    // the old one. When it reports collapsed, the source list is skipped and the loop wraps back
    // to the browser.
    for (bool collapsed : {false, true}) {
        list->setKeyViews(browser, source, [collapsed] { return collapsed; });
        EXPECT_EQ(list->nextValidKeyView(), browser);
        EXPECT_EQ(list->previousValidKeyView(), collapsed ? browser : source);
    }
}

} // namespace
