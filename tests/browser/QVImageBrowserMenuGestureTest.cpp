// The browser's remaining input: the context menus made of the main menu's
// items, the pinch and rotation gestures, and its place in the key-view
// loop.

#include "QVBrowserTestSupport.h"

#include "browser/QVImageBrowserEnvironment.h"
#include "browser/QVThumbnailBufferManager.h"
#include "core/QVAppDelegate.h"
#include "model/QVModelServices.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace browsertest;
namespace UD = platform::UserDefaults;

namespace {

// A stand-in main menu: top-level menus of tagged actions titled "t.i",
// and a browser that records the menus it puts up and the actions it
// triggers.
class BrowserMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVModelServices::reset();
        QVImageBrowserEnvironment environment;
        environment.thumbnailBufferManager = buffer;
        QVImageBrowserEnvironment::setOverride(environment);
        UD::remove(QStringLiteral("ThumbnailSize"));
        // File: 13, 12, the Open With submenu 11 (one entry), 4, 5, 7, 8, 9, 10.
        for (int item : {13, 12, 11, 4, 5, 7, 8, 9, 10})
            add(2, item, item == 11);
        add(3, 4);
        for (int item : {6, 7, 8, 9})
            add(3, item);
        // View, in menu order, with items the empty-space menu leaves out.
        for (int item : {13, 12, 0, 22, 23, 9, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 0, 16, 17, 18, 19, 20, 21, 0, 24,
                         25, 26, -1, 14, 15})
            add(4, item, item == 11);
        // Photo: 1, a separator, 2, 3, the Share submenu 31.
        for (int item : {1, 0, 2, 3, 31})
            add(6, item, item == 31);
        browser()->setMenuActionProvider([this](int top, int item) -> QAction* {
            for (QAction* action : menus[top]->actions())
                if (action->property("tag").toInt() == item && !action->isSeparator())
                    return action;
            return nullptr;
        });
        browser()->setTopMenuProvider([this](int top) -> QMenu* { return menus.value(top); });
        browser()->setContextMenuPresenter([this](QMenu* menu, const QPoint&) {
            shown.append(describe(menu));
            // The submenus the delegate holds while the menu is up: in it,
            // and not the main menu's own.
            if (QVAppDelegate* d = QVAppDelegate::defaultAppDelegate())
                for (QMenu* copy : {d->contextOpenWithMenu(), d->contextShareMenu()})
                    registered << (copy && menu->actions().contains(copy->menuAction()) ? copy->title() : QString());
        });
    }
    void TearDown() override
    {
        qDeleteAll(menus);
        QVImageBrowserEnvironment::setOverride(std::nullopt);
        QVModelServices::reset();
        UD::remove(QStringLiteral("ThumbnailSize"));
    }
    void add(int top, int item, bool submenu = false)
    {
        QMenu*& menu = menus[top];
        if (!menu)
            menu = new QMenu;
        if (item == 0) {
            menu->addSeparator();
            return;
        }
        const QString title = QStringLiteral("%1.%2").arg(top).arg(item);
        QAction* action = nullptr;
        if (submenu) {
            QMenu* inner = menu->addMenu(title);
            inner->addAction(title + QStringLiteral(" entry"));
            action = inner->menuAction();
        } else {
            action = menu->addAction(title);
            QObject::connect(action, &QAction::triggered, action, [this, top, item] { triggered.append({top, item}); });
        }
        action->setProperty("tag", item);
    }
    // The menu's items as titles, "-" for a separator, "[...]" around the
    // items of a submenu.
    static QStringList describe(const QMenu* menu)
    {
        QStringList items;
        for (const QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                items << QStringLiteral("-");
            } else if (const QMenu* inner = action->menu<QMenu*>()) {
                items << action->text() + QStringLiteral(" [") + describe(inner).join(QLatin1Char(',')) + "]";
            } else {
                items << action->text();
            }
        }
        return items;
    }
    QVImageBrowserView* browser() const { return pane.browser(); }
    QPointF thumbnailOf(const QVImageBrowserIndex& index) const
    {
        return QVImageBrowserLayout::thumbnailRectWithCellRect(browser()->cellRectAtIndex(index), browser()->metrics())
            .center();
    }
    void rightClick(const QPointF& document)
    {
        const QPoint at = (document - QPointF(0, pane.top())).toPoint();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, browser()->mapToGlobal(at));
        QApplication::sendEvent(browser(), &event);
    }
    QList<QVImageFileItem::Ptr> selection() const { return browser()->selectedFileArray(true); }

    std::shared_ptr<QVThumbnailBufferManager> buffer = std::make_shared<QVThumbnailBufferManager>(200);
    QHash<int, QMenu*> menus;
    Pane pane;
    QList<QStringList> shown;
    QList<std::pair<int, int>> triggered;
    QStringList registered;
};

} // namespace

TEST_F(BrowserMenuTest, APhotosMenuHoldsTheMainMenusItemsInOrder)
{
    const QVGroupItem::ImageList list = photos(4);
    pane.show({leaf("a", list)});
    QVAppDelegate delegate;
    list[1]->setIsSelected(true);
    list[2]->setIsSelected(true);

    // Inside the selection: it stays.
    rightClick(thumbnailOf({0, 2}));
    EXPECT_EQ(selection(), (QVGroupItem::ImageList{list[1], list[2]}));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], (QStringList{"4.13", "-", "2.13", "2.12", "2.11 [2.11 entry]", "2.4", "2.5", "-", "3.4", "3.6",
                                     "3.7", "3.8", "3.9", "-", "2.7", "2.8", "2.9", "-", "2.10", "-", "6.1", "-",
                                     "6.2", "6.3", "6.31 [6.31 entry]"}));
    // The copied submenus were the delegate's while the menu was up.
    EXPECT_EQ(registered, (QStringList{"2.11", "6.31"}));
    EXPECT_FALSE(delegate.contextOpenWithMenu());
    EXPECT_FALSE(delegate.contextShareMenu());

    // Outside it: that photo alone.
    rightClick(thumbnailOf({0, 0}));
    EXPECT_EQ(selection(), QVGroupItem::ImageList{list[0]});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], shown[0]);
    // The items are the main menu's own actions.
    const std::unique_ptr<QMenu> menu = browser()->contextMenu(true);
    menu->actions().at(0)->trigger();
    EXPECT_EQ(triggered, (QList<std::pair<int, int>>{{4, 13}}));
}

TEST_F(BrowserMenuTest, EmptySpaceEmptiesTheSelectionAndShowsTheViewItems)
{
    const QVGroupItem::ImageList list = photos(2);
    pane.show({leaf("a", list)});
    list[0]->setIsSelected(true);
    QSignalSpy changed(browser(), &QVImageBrowserView::selectionDidChange);
    rightClick(QPointF(browser()->metrics().horizontalGap / 2, thumbnailOf({0, 0}).y()));
    EXPECT_TRUE(selection().isEmpty());
    EXPECT_EQ(changed.size(), 1);
    ASSERT_EQ(shown.size(), 1);
    // Tags 1 to 8, 11, 16 to 19 and 22 to 24 in menu order; no separators.
    EXPECT_EQ(shown[0], (QStringList{"4.22", "4.23", "4.1", "4.2", "4.3", "4.4", "4.5", "4.6", "4.7", "4.8",
                                     "4.11 [4.11 entry]", "4.16", "4.17", "4.18", "4.19", "4.24"}));
    // Again with nothing selected: no change to report.
    rightClick(QPointF(browser()->metrics().horizontalGap / 2, thumbnailOf({0, 0}).y()));
    EXPECT_EQ(changed.size(), 1);
}

// From the keyboard the menu is the selection's, without changing it.
TEST_F(BrowserMenuTest, TheMenuKeyShowsTheSelectionsMenu)
{
    const QVGroupItem::ImageList list = photos(3);
    pane.show({leaf("a", list)});
    list[2]->setIsSelected(true);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2), browser()->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(browser(), &event);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].first(), QStringLiteral("4.13"));
    EXPECT_EQ(selection(), QVGroupItem::ImageList{list[2]});
}

// The pinch works on the size reached so far, within 64 and 256, and
// writes the setting once, when its gesture ends; a gesture that rotated
// does not zoom, one that zoomed does not rotate.
TEST_F(BrowserMenuTest, APinchClampsAndSavesOncePerGesture)
{
    pane.show({leaf("a", photos(30))});
    QSignalSpy sized(browser(), &QVImageBrowserView::thumbnailSizeDidChange);
    browser()->beginGesture();
    browser()->magnify(0.1);
    EXPECT_EQ(browser()->thumbnailSize(), 176);
    browser()->magnify(0.5);
    EXPECT_EQ(browser()->thumbnailSize(), 256); // rint(264) past the bound
    browser()->magnify(0.2);
    EXPECT_EQ(browser()->thumbnailSize(), 256);
    EXPECT_EQ(sized.size(), 2);
    EXPECT_EQ(buffer->bufferCount(), browser()->pageItemCount() * 3);
    EXPECT_FALSE(UD::contains(QStringLiteral("ThumbnailSize")));
    // The pinch does not rotate.
    browser()->rotate(20);
    EXPECT_TRUE(triggered.isEmpty());
    browser()->endGesture();
    EXPECT_EQ(UD::doubleValue(QStringLiteral("ThumbnailSize"), 0), 256);

    // After the end nothing acts; at the bound an outward pinch writes nothing.
    UD::remove(QStringLiteral("ThumbnailSize"));
    browser()->magnify(-0.5);
    EXPECT_EQ(browser()->thumbnailSize(), 256);
    browser()->beginGesture();
    browser()->magnify(0.3);
    browser()->endGesture();
    EXPECT_FALSE(UD::contains(QStringLiteral("ThumbnailSize")));

    // Down to the lower bound, through the platform's events.
    auto send = [this](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(10, 10),
                                  QPointF(10, 10), QPointF(10, 10), value, QPointF());
        QApplication::sendEvent(browser(), &event);
    };
    send(Qt::BeginNativeGesture, 0);
    send(Qt::ZoomNativeGesture, -0.5);
    EXPECT_EQ(browser()->thumbnailSize(), 128);
    send(Qt::ZoomNativeGesture, -0.9);
    EXPECT_EQ(browser()->thumbnailSize(), 64);
    send(Qt::EndNativeGesture, 0);
    EXPECT_EQ(UD::doubleValue(QStringLiteral("ThumbnailSize"), 0), 64);
    EXPECT_EQ(browser()->gestureStatus(), QVImageBrowserView::GestureEnded);
}

TEST_F(BrowserMenuTest, ARotationTurnsTheSelectionOncePerGesture)
{
    pane.show({leaf("a", photos(3))});
    const struct {
        const char* name;
        QList<double> rotations;
        QList<std::pair<int, int>> sent;
    } cases[] = {
        {"counter-clockwise turns left, once", {4, 40, -40}, {{6, 2}}},
        {"clockwise turns right", {-2}, {{6, 3}}},
        {"a first step of 0 uses the gesture up", {0, 30}, {}},
    };
    for (const auto& c : cases) {
        triggered.clear();
        browser()->beginGesture();
        for (const double rotation : c.rotations)
            browser()->rotate(rotation);
        // A gesture that rotated does not zoom.
        browser()->magnify(0.5);
        browser()->endGesture();
        EXPECT_EQ(triggered, c.sent) << c.name;
        EXPECT_EQ(browser()->thumbnailSize(), 160) << c.name;
    }
    // The platform's rotation is clockwise positive.
    triggered.clear();
    QNativeGestureEvent begin(Qt::BeginNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(),
                              QPointF(), QPointF(), 0, QPointF());
    QApplication::sendEvent(browser(), &begin);
    QNativeGestureEvent turn(Qt::RotateNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(),
                             QPointF(), QPointF(), 15, QPointF());
    QApplication::sendEvent(browser(), &turn);
    EXPECT_EQ(triggered, (QList<std::pair<int, int>>{{6, 3}}));
    // Once ended, a rotation does nothing until the next gesture.
    browser()->endGesture();
    browser()->rotate(10);
    EXPECT_EQ(triggered.size(), 1);
}

TEST(BrowserKeyViewLoopTest, TheLoopLeadsToTheSidebarsVisibleLists)
{
    Pane pane;
    QWidget source, group;
    bool sidebar = false, folders = false, groups = false;
    pane.browser()->setKeyViewLoop({&source, &group, [&] { return sidebar; }, [&] { return folders; },
                                    [&] { return groups; }});
    const struct {
        const char* name;
        bool sidebar, folders, groups;
        QWidget* next;
        QWidget* previous;
    } cases[] = {
        {"all shown", false, false, false, &source, &group},
        {"sidebar collapsed", true, false, false, nullptr, nullptr},
        {"folder pane collapsed", false, true, false, &group, &group},
        {"group pane collapsed", false, false, true, &source, &source},
    };
    for (const auto& c : cases) {
        sidebar = c.sidebar;
        folders = c.folders;
        groups = c.groups;
        EXPECT_EQ(pane.browser()->nextValidKeyView(), c.next) << c.name;
        EXPECT_EQ(pane.browser()->previousValidKeyView(), c.previous) << c.name;
    }
}

// Entering the large view: one selected photo shows its whole group in the
// strip, several show just themselves; the browser's selection is handed
// over. A position or a first photo that is not shown enters nothing.
TEST(BrowserLargeViewEntryTest, TheStripHoldsTheGroupOrTheSelection)
{
    Pane pane;
    QList<QVImageBrowserView::LargeViewEntry> entries;
    QVImageBrowserView* browser = pane.browser();
    browser->setLargeViewEntryHandler(
        [&entries](const QVImageBrowserView::LargeViewEntry& entry) { entries.append(entry); });
    const QVGroupItem::ImageList a = photos(4), b = photos(5);
    const QVGroupItem::List leaves{leaf("a", a), leaf("b", b)};
    pane.show(leaves);

    b[3]->setIsSelected(true);
    browser->enterToLargeView({1, 3}, std::nullopt);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].focusFileItem, b[3]);
    EXPECT_EQ(entries[0].groupItem, leaves[1]);
    EXPECT_EQ(entries[0].stripGroupItem, leaves[1]);
    EXPECT_EQ(entries[0].stripFileItems, b);
    EXPECT_TRUE(browser->selectedFileArray(true).isEmpty());

    for (const auto& photo : {a[1], b[0], b[2]})
        photo->setIsSelected(true);
    browser->enterToLargeView({1, 2}, std::nullopt);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].focusFileItem, b[2]);
    EXPECT_EQ(entries[1].groupFileItems, b);
    EXPECT_FALSE(entries[1].stripGroupItem);
    EXPECT_EQ(entries[1].stripFileItems, (QVGroupItem::ImageList{a[1], b[0], b[2]}));
    EXPECT_TRUE(browser->selectedFileArray(true).isEmpty());

    // A list of the caller's own, entered at its first photo.
    browser->enterToLargeViewWithSelectedFileItem({a[2], b[4]});
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[2].index, (QVImageBrowserIndex{0, 2}));
    EXPECT_EQ(entries[2].stripFileItems, (QVGroupItem::ImageList{a[2], b[4]}));

    browser->enterToLargeView({2, 0}, std::nullopt);
    browser->enterToLargeView({0, 4}, std::nullopt);
    browser->enterToLargeViewWithSelectedFileItem({});
    browser->enterToLargeViewWithSelectedFileItem({photo(400, 300), a[0]});
    EXPECT_EQ(entries.size(), 3);
}
