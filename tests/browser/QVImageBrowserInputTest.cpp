// The browser's input: presses by modifier, the keyboard walks, the rubber
// band and its auto-scroll, double clicks, the in-place name field, and the
// scroll position kept and synced around them.

#include "QVBrowserTestSupport.h"

#include "browser/QVImageBrowserGroupHeadCell.h"
#include "browser/QVImageBrowserEnvironment.h"
#include "controls/ControlsTestSupport.h"
#include "model/QVGroupOutlineView.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVModelServices.h"

#include "support/TestSupport.h"

#include <QAction>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace browsertest;

namespace {

class ImageBrowserInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVModelServices::reset();
        QVImageBrowserEnvironment::setOverride(QVImageBrowserEnvironment());
        browser()->setMenuActionProvider([this](int top, int item) -> QAction* {
            QAction*& action = actions[{top, item}];
            if (!action) {
                action = new QAction(&pane.container);
                QObject::connect(action, &QAction::triggered, action, [this, top, item] { triggered.append({top, item}); });
            }
            return action;
        });
        browser()->setLargeViewEntryHandler(
            [this](const QVImageBrowserView::LargeViewEntry& entry) { entries.append(entry); });
    }
    void TearDown() override
    {
        QVImageBrowserEnvironment::setOverride(std::nullopt);
        QVModelServices::reset();
    }
    QVImageBrowserView* browser() const { return pane.browser(); }
    QVGroupItem::List groups(const QList<int>& counts)
    {
        QVGroupItem::List list;
        for (const int count : counts)
            list.append(leaf(QStringLiteral("g%1").arg(list.size()), photos(count)));
        return list;
    }
    qint64 columns() const { return qint64(browser()->cellColumn()); }
    QVImageFileItem::Ptr at(qint64 group, qint64 item) const { return browser()->imageFileAtIndex({group, item}); }
    // Widget points of a document point, of a cell's thumbnail and name line.
    QPointF onScreen(const QPointF& document) const { return document - QPointF(0, pane.top()); }
    QPointF thumbnailOf(const QVImageBrowserIndex& index) const
    {
        return onScreen(QVImageBrowserLayout::thumbnailRectWithCellRect(browser()->cellRectAtIndex(index),
                                                                        browser()->metrics())
                            .center());
    }
    QPointF nameOf(const QVImageBrowserIndex& index) const
    {
        return onScreen(
            QVImageBrowserLayout::fileNameRectWithCellRect(browser()->cellRectAtIndex(index), browser()->style())
                .center());
    }
    // Empty space: the gap left of the first column, level with a cell.
    QPointF gapBeside(const QVImageBrowserIndex& index) const
    {
        return QPointF(browser()->metrics().horizontalGap / 2, thumbnailOf(index).y());
    }
    void mouse(QEvent::Type type, const QPointF& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        sendMouse(browser(), type, point, modifiers);
    }
    void click(const QPointF& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, point, modifiers);
        mouse(QEvent::MouseButtonRelease, point, modifiers);
    }
    void doubleClick(const QPointF& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        click(point, modifiers);
        mouse(QEvent::MouseButtonDblClick, point, modifiers);
        mouse(QEvent::MouseButtonRelease, point, modifiers);
    }
    void drag(const QPointF& from, const QList<QPointF>& to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, from, modifiers);
        for (const QPointF& point : to)
            mouse(QEvent::MouseMove, point, modifiers);
    }
    // The selected photos' positions in browser order.
    QList<QVImageBrowserIndex> selected() const
    {
        QList<QVImageBrowserIndex> list;
        browser()->enumerateFileItemUsingBlock([&](const QVGroupItem::Ptr&, const QVImageFileItem::Ptr& photo, bool*) {
            if (photo->isSelected())
                list.append(browser()->indexForImageFile(photo));
        });
        return list;
    }

    Pane pane{QSize(1000, 600)};
    std::map<std::pair<int, int>, QAction*> actions;
    QList<std::pair<int, int>> triggered;
    QList<QVImageBrowserView::LargeViewEntry> entries;
};

TEST_F(ImageBrowserInputTest, PressesSelectByTheirModifiers)
{
    const QVGroupItem::List leaves{leaf("a", photos(6)), leaf("b", photos(2), true), leaf("c", photos(4))};
    pane.show(leaves);
    QSignalSpy changes(browser(), &QVImageBrowserView::selectionDidChange);
    const struct {
        const char* name;
        QVImageBrowserIndex index; // no cell: empty space beside (0, 0)
        Qt::KeyboardModifiers modifiers;
        QList<QVImageBrowserIndex> result;
        QVImageBrowserIndex anchor;
    } cases[] = {
        {"Shift-click without an anchor ranges from the first photo", {0, 2}, Qt::ShiftModifier,
         {{0, 0}, {0, 1}, {0, 2}}, QVImageBrowserNoIndex},
        {"a plain click on a selected photo keeps the selection", {0, 1}, Qt::NoModifier, {{0, 0}, {0, 1}, {0, 2}},
         QVImageBrowserNoIndex},
        {"a plain click on another photo selects it alone", {0, 4}, Qt::NoModifier, {{0, 4}}, {0, 4}},
        {"Shift-click across groups skips the folded one and keeps the anchor", {2, 1}, Qt::ShiftModifier,
         {{0, 4}, {0, 5}, {2, 0}, {2, 1}}, {0, 4}},
        {"Ctrl-click on a selected photo deselects it, the anchor stays", {2, 0}, Qt::ControlModifier,
         {{0, 4}, {0, 5}, {2, 1}}, {0, 4}},
        {"Ctrl-click on an unselected photo selects it and anchors", {0, 0}, Qt::ControlModifier,
         {{0, 0}, {0, 4}, {0, 5}, {2, 1}}, {0, 0}},
        {"Ctrl with Shift toggles too", {0, 5}, Qt::ControlModifier | Qt::ShiftModifier, {{0, 0}, {0, 4}, {2, 1}},
         {0, 0}},
        {"Shift on empty space changes nothing", QVImageBrowserNoIndex, Qt::ShiftModifier,
         {{0, 0}, {0, 4}, {2, 1}}, {0, 0}},
        {"a plain click on empty space clears", QVImageBrowserNoIndex, Qt::NoModifier, {}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF point = c.index.isValid() ? thumbnailOf(c.index) : gapBeside({0, 0});
        mouse(QEvent::MouseButtonPress, point, c.modifiers);
        EXPECT_TRUE(browser()->isDragging());
        // A Ctrl toggle waits for the release.
        if (c.modifiers & Qt::ControlModifier) {
            EXPECT_EQ(at(c.index.group, c.index.item)->isSelected(), !c.result.contains(c.index));
        }
        mouse(QEvent::MouseButtonRelease, point, c.modifiers);
        EXPECT_FALSE(browser()->isDragging());
        EXPECT_EQ(selected(), c.result);
        EXPECT_EQ(browser()->indexForImageFile(browser()->shiftFileItem()), c.anchor);
        EXPECT_EQ(browser()->downImageFileItem(), c.index.isValid() ? at(c.index.group, c.index.item) : nullptr);
    }
    // Only the presses that changed something told the window.
    EXPECT_EQ(changes.count(), 7);
}

TEST_F(ImageBrowserInputTest, KeyboardWalksByTable)
{
    const qint64 c = columns();
    ASSERT_GE(c, 3);
    const QVGroupItem::List leaves{leaf("a", photos(int(c) + 2)), leaf("b", photos(3)), leaf("c", photos(2), true),
                                   leaf("d", photos(1))};
    pane.show(leaves);
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QList<QVImageBrowserIndex> result;
        QVImageBrowserIndex focus;
    } cases[] = {
        {"Right from nothing takes the first photo", Qt::Key_Right, {}, {{0, 0}}, {0, 0}},
        {"Left at the first photo does nothing", Qt::Key_Left, {}, {{0, 0}}, {0, 0}},
        {"Down a row", Qt::Key_Down, {}, {{0, c}}, {0, c}},
        {"Down from the last row goes to the next group", Qt::Key_Down, {}, {{1, 0}}, {1, 0}},
        {"Up goes to the last row above, same column", Qt::Key_Up, {}, {{0, c}}, {0, c}},
        {"Shift+Right extends from the anchor", Qt::Key_Right, Qt::ShiftModifier, {{0, c}, {0, c + 1}}, {0, c + 1}},
        {"Shift+Right past the group's end", Qt::Key_Right, Qt::ShiftModifier, {{0, c}, {0, c + 1}, {1, 0}}, {1, 0}},
        {"Shift+Left shrinks", Qt::Key_Left, Qt::ShiftModifier, {{0, c}, {0, c + 1}}, {0, c + 1}},
        {"Ctrl+Right is left to the default handling", Qt::Key_Right, Qt::ControlModifier, {{0, c}, {0, c + 1}},
         {0, c + 1}},
        {"Right moves alone again", Qt::Key_Right, {}, {{1, 0}}, {1, 0}},
        {"Up from a group's first row goes to the row above", Qt::Key_Up, {}, {{0, c}}, {0, c}},
        {"Right again", Qt::Key_Right, {}, {{0, c + 1}}, {0, c + 1}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QTest::keyClick(browser(), Qt::Key(k.key), k.modifiers);
        EXPECT_EQ(selected(), k.result);
        EXPECT_EQ(browser()->indexForImageFile(browser()->downImageFileItem()), k.focus);
    }
    // Past the folded group to the last photo, where Right does nothing more.
    browser()->gotoIndex({1, 2});
    QTest::keyClick(browser(), Qt::Key_Right);
    EXPECT_EQ(selected(), (QList<QVImageBrowserIndex>{{3, 0}}));
    QTest::keyClick(browser(), Qt::Key_Right);
    EXPECT_EQ(selected(), (QList<QVImageBrowserIndex>{{3, 0}}));

    // An anchor no longer shown: the target becomes anchor and only photo.
    browser()->gotoIndex({1, 1});
    const QVImageFileItem::Ptr gone = at(1, 1);
    QVGroupItem::ImageList rest = *leaves[1]->imageFiles();
    rest.removeAll(gone);
    leaves[1]->setImageFiles(rest);
    pane.show(leaves);
    browser()->setDownImageFileItem(at(1, 0));
    QTest::keyClick(browser(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (QList<QVImageBrowserIndex>{{1, 1}}));
    EXPECT_EQ(browser()->shiftFileItem(), at(1, 1));
}

TEST_F(ImageBrowserInputTest, SpaceFlagsOnceAndOtherKeysGoOn)
{
    pane.show(groups({40}));
    // A window shortcut for Space like the frame's: the browser's key wins.
    int shortcut = 0;
    auto* frameSpace = new QAction(&pane.container);
    frameSpace->setShortcut(QKeySequence(Qt::Key_Space));
    frameSpace->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    pane.container.addAction(frameSpace);
    QObject::connect(frameSpace, &QAction::triggered, frameSpace, [&shortcut] { ++shortcut; });
    pane.container.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane.container));
    browser()->setFocus();

    QTest::keyClick(browser(), Qt::Key_Space);
    EXPECT_EQ(triggered, (QList<std::pair<int, int>>{{6, 1}}));
    EXPECT_EQ(shortcut, 0);
    // Alt+Space is not the browser's; a disabled flag command is not run.
    QTest::keyClick(browser(), Qt::Key_Space, Qt::AltModifier);
    actions[{6, 1}]->setEnabled(false);
    QTest::keyClick(browser(), Qt::Key_Space);
    EXPECT_EQ(triggered.size(), 1);

    // Page and end keys scroll, the selection stays.
    browser()->gotoIndex({0, 0});
    QTest::keyClick(browser(), Qt::Key_PageDown);
    EXPECT_GT(pane.top(), 0);
    QTest::keyClick(browser(), Qt::Key_End);
    EXPECT_EQ(pane.top(), pane.container.scrollView()->maxScrollPoint().y());
    QTest::keyClick(browser(), Qt::Key_Home);
    EXPECT_EQ(pane.top(), 0);
    EXPECT_EQ(selected(), (QList<QVImageBrowserIndex>{{0, 0}}));
}

TEST_F(ImageBrowserInputTest, RubberBandSelectsTheCellsItTouches)
{
    const qint64 c = columns();
    ASSERT_GE(c, 3);
    pane.show(groups({int(c) * 3}));
    const QRectF cell20 = browser()->cellRectAtIndex({0, 2 * c});
    const QPointF start = gapBeside({0, 0});

    // Three points in both axes is no drag; a little more starts the band.
    mouse(QEvent::MouseButtonPress, start);
    browser()->mouseDragged(start + QPointF(3, pane.top() + 3));
    EXPECT_FALSE(browser()->selectView());
    browser()->mouseDragged(start + QPointF(3.5, pane.top()));
    ASSERT_TRUE(browser()->selectView());
    EXPECT_EQ(browser()->selectView()->parentWidget(), &pane.container);

    // To the middle of the cell at row 1, column 1: rows 0-1, columns 0-1.
    const QPointF corner = thumbnailOf({0, c + 1});
    mouse(QEvent::MouseMove, corner);
    EXPECT_EQ(selected(), (QList<QVImageBrowserIndex>{{0, 0}, {0, 1}, {0, c}, {0, c + 1}}));
    EXPECT_EQ(browser()->selectView()->geometry(), QRectF(start, corner).normalized().toRect());
    // Into the spacing above row 2 its cells stay out; one point into them
    // and they are in.
    mouse(QEvent::MouseMove, QPointF(corner.x(), onScreen(cell20.topLeft()).y() - 2));
    EXPECT_EQ(selected().size(), 4);
    mouse(QEvent::MouseMove, QPointF(corner.x(), onScreen(cell20.topLeft()).y() + 1));
    EXPECT_EQ(selected(), (QList<QVImageBrowserIndex>{{0, 0}, {0, 1}, {0, c}, {0, c + 1}, {0, 2 * c}, {0, 2 * c + 1}}));
    // Back to a band that touches no cell: all as before.
    mouse(QEvent::MouseMove, start);
    EXPECT_TRUE(selected().isEmpty());
    mouse(QEvent::MouseMove, corner);
    mouse(QEvent::MouseButtonRelease, corner);
    EXPECT_FALSE(browser()->selectView());
    EXPECT_FALSE(browser()->isDragging());
    EXPECT_EQ(selected().size(), 4);

    // A Shift band adds to the selection and gives back the earlier state.
    browser()->selectAll(false, true);
    at(0, 0)->setIsSelected(true);
    at(0, 3 * c - 1)->setIsSelected(true);
    drag(start, {corner}, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (QList<QVImageBrowserIndex>{{0, 0}, {0, 1}, {0, c}, {0, c + 1}, {0, 3 * c - 1}}));
    mouse(QEvent::MouseMove, start + QPointF(4, 0), Qt::ShiftModifier);
    EXPECT_EQ(selected(), (QList<QVImageBrowserIndex>{{0, 0}, {0, 3 * c - 1}}));
    mouse(QEvent::MouseButtonRelease, start, Qt::ShiftModifier);

    // A Ctrl band inverts against the stored flags, which it keeps.
    drag(start, {corner}, Qt::ControlModifier);
    EXPECT_EQ(selected(), (QList<QVImageBrowserIndex>{{0, 1}, {0, c}, {0, c + 1}, {0, 3 * c - 1}}));
    EXPECT_TRUE(at(0, 0)->storedSelect());
    EXPECT_FALSE(at(0, 1)->storedSelect());
    mouse(QEvent::MouseButtonRelease, corner, Qt::ControlModifier);
    EXPECT_EQ(selected(), (QList<QVImageBrowserIndex>{{0, 1}, {0, c}, {0, c + 1}, {0, 3 * c - 1}}));
}

TEST_F(ImageBrowserInputTest, BandScrollsWhileThePointerIsOutside)
{
    larkspin::test::FakeClockScope clock;
    pane.show(groups({200}));
    const QPointF start = gapBeside({0, 0});
    const double h = browser()->height();
    drag(start, {QPointF(400, h + 20)});
    ASSERT_TRUE(browser()->selectView());
    EXPECT_TRUE(browser()->isSelectTimerRunning());
    EXPECT_EQ(browser()->selectTimerScrollStep(), 30);
    const qint64 before = qint64(selected().size());
    clock->advance(1.0 / 60.0);
    EXPECT_EQ(pane.top(), 30);
    for (int tick = 1; tick < 10; ++tick)
        clock->advance(1.0 / 60.0);
    EXPECT_EQ(pane.top(), 300);
    // The band follows the content: it reaches further down now.
    EXPECT_GT(qint64(selected().size()), before);
    // Back inside, the scrolling stops; above the top it runs upwards.
    mouse(QEvent::MouseMove, QPointF(400, h - 10));
    EXPECT_FALSE(browser()->isSelectTimerRunning());
    clock->advance(1.0 / 60.0);
    EXPECT_EQ(pane.top(), 300);
    mouse(QEvent::MouseMove, QPointF(400, -10));
    EXPECT_EQ(browser()->selectTimerScrollStep(), -15);
    clock->advance(1.0 / 60.0);
    EXPECT_EQ(pane.top(), 285);
    mouse(QEvent::MouseButtonRelease, QPointF(400, -10));
    EXPECT_FALSE(browser()->isSelectTimerRunning());
    EXPECT_FALSE(browser()->selectView());
}

TEST_F(ImageBrowserInputTest, DoubleClicksByModifier)
{
    pane.show(groups({5, 3}));
    doubleClick(thumbnailOf({1, 1}));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].index, (QVImageBrowserIndex{1, 1}));
    EXPECT_EQ(entries[0].focusFileItem, at(1, 1));
    // One photo selected: the strip shows its whole group; the browser's
    // selection is handed over.
    EXPECT_EQ(entries[0].stripFileItems.size(), 3);
    EXPECT_TRUE(selected().isEmpty());

    doubleClick(thumbnailOf({0, 2}), Qt::AltModifier);
    doubleClick(thumbnailOf({0, 2}), Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(triggered, (QList<std::pair<int, int>>{{2, 13}, {2, 12}}));
    doubleClick(thumbnailOf({0, 3}), Qt::ControlModifier);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].focusFileItem, at(0, 3));
    // Empty space opens nothing.
    doubleClick(gapBeside({0, 0}));
    EXPECT_EQ(entries.size(), 2);
}

TEST_F(ImageBrowserInputTest, NameFieldOpensOnTheNameAndEndsByTable)
{
    pane.show(groups({6}));
    QSignalSpy finished(browser(), &QVImageBrowserView::fileNameEditDidFinish);
    const struct {
        const char* name;
        std::function<void(QVModalTextField*)> end;
        bool committed;
    } cases[] = {
        {"Return commits", [](QVModalTextField* field) { QTest::keyClick(field, Qt::Key_Return); }, true},
        {"Escape cancels", [](QVModalTextField* field) { QTest::keyClick(field, Qt::Key_Escape); }, false},
        {"a click outside commits", [this](QVModalTextField*) { click(thumbnailOf({0, 4})); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        finished.clear();
        browser()->selectAll(false, true);
        // A plain click on an unselected photo's name selects it and opens
        // the field at once, without tracking the press.
        const QVImageFileItem::Ptr photo = at(0, 1);
        mouse(QEvent::MouseButtonPress, nameOf({0, 1}));
        EXPECT_FALSE(browser()->isDragging());
        mouse(QEvent::MouseButtonRelease, nameOf({0, 1}));
        QVModalTextField* field = browser()->editFileNameTextField();
        ASSERT_TRUE(field);
        EXPECT_EQ(selected(), (QList<QVImageBrowserIndex>{{0, 1}}));
        EXPECT_EQ(browser()->editingNameFileItem(), photo);
        EXPECT_EQ(field->text(), photo->fileName());
        EXPECT_EQ(field->selectedText(), photo->fileName().chopped(4)); // without ".jpg"
        EXPECT_EQ(field->contextObj().value<QVImageFileItem::Ptr>(), photo);
        EXPECT_TRUE(field->geometry().contains(nameOf({0, 1}).toPoint()));
        // While it is open, every capture anchors on that photo.
        for (const qint32 mode : {0, 1, 2})
            EXPECT_EQ(browser()->captureScrollWithMode(mode)->imageFileItem(), photo);
        QTest::keyClicks(field, QStringLiteral("renamed"));
        EXPECT_EQ(field->text(), QStringLiteral("renamed.jpg"));

        c.end(field);
        EXPECT_FALSE(browser()->editFileNameTextField());
        EXPECT_FALSE(browser()->editingNameFileItem());
        ASSERT_EQ(finished.count(), c.committed ? 1 : 0);
        if (c.committed) {
            EXPECT_EQ(finished.at(0).at(1).toULongLong(), QVImageBrowserView::kFileNameFieldTag);
            EXPECT_EQ(finished.at(0).at(2).toString(), QStringLiteral("renamed.jpg"));
        }
        QApplication::processEvents();
    }
    // The click outside went on to the browser and selected that photo.
    EXPECT_EQ(selected(), (QList<QVImageBrowserIndex>{{0, 4}}));
    // The same click on the selected photo's name opens it again.
    click(nameOf({0, 4}));
    EXPECT_TRUE(browser()->editFileNameTextField());
}

TEST_F(ImageBrowserInputTest, PublicationsWaitForTheReleaseAndTheListFollowsTheBrowser)
{
    QVGroupOutlineView outline;
    QVGroupTreeDataSource source;
    source.setOutlineView(&outline);
    outline.resize(200, 400);
    outline.show();
    browser()->setGroupTreeDataSource(&source);
    const QVGroupTreeDataSource::WorkArray work = source.beginScanRequest(true);
    const QVGroupItem::List first = groups({30, 30, 30});
    source.groupItemArrayDidFinish({work, first, {}, {}});
    ASSERT_EQ(browser()->leafGroupItemArray(), first);

    // A press holds the next publication until its release.
    mouse(QEvent::MouseButtonPress, thumbnailOf({0, 0}));
    const QVGroupItem::List second = groups({30, 30, 30, 30});
    source.groupItemArrayDidFinish({work, second, {}, {}});
    QApplication::processEvents();
    EXPECT_EQ(browser()->leafGroupItemArray(), first);
    mouse(QEvent::MouseButtonRelease, thumbnailOf({0, 0}));
    EXPECT_TRUE(larkspin::test::waitUntil([&] { return browser()->leafGroupItemArray() == second; }));

    // Scrolling the browser selects the group at its top in the list.
    pane.scrollTo(browser()->groupItemPosition(second.at(2)) + 40);
    EXPECT_EQ(source.selectedItem(), second.at(2)->data());
    // Picking a far group in the list jumps the browser to its header.
    outline.selectionModel()->select(source.indexForData(second.at(0)->data().get()),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(larkspin::test::waitUntil([&] { return pane.top() == 0; }));
    EXPECT_EQ(source.selectedItem(), second.at(0)->data());
    browser()->setGroupTreeDataSource(nullptr);
}

// A photo partly under the pinned group bar, or just above the view, is
// scrolled down until its whole cell sits below the bar.
TEST_F(ImageBrowserInputTest, ScrollingIntoViewPlacesThePhotoBelowThePinnedBar)
{
    larkspin::test::FakeClockScope clock;
    pane.show(groups({400}));
    const qint64 c = columns();
    const QVImageBrowserIndex photo{0, 20 * c};
    const QRectF cell = browser()->cellRectAtIndex(photo);
    for (const double under : {5.0, 22.0, 23.0 + 40.0}) {
        SCOPED_TRACE(under);
        pane.scrollTo(cell.top() + under - 23); // the pinned bar covers `under` points of it
        browser()->scrollIndexToVisible(photo);
        clock->advance(2);
        ASSERT_FALSE(browser()->visibleGroupHeadCells().isEmpty());
        const QVImageBrowserGroupHeadCell* bar = browser()->visibleGroupHeadCells().first();
        const double barBottom = pane.top() + bar->geometry().bottom() + 1;
        EXPECT_EQ(barBottom, pane.top() + 23) << "the bar is pinned at the top";
        EXPECT_EQ(browser()->cellRectAtIndex(photo).top(), barBottom) << "right below it";
    }
}

TEST_F(ImageBrowserInputTest, ScrollingACellIntoViewAndKeepingThePlace)
{
    larkspin::test::FakeClockScope clock;
    pane.show(groups({400}));
    const qint64 c = columns();
    pane.scrollTo(2000);
    // Fully visible with room for the header bar above and below: no scroll.
    qint64 inside = 0;
    while (browser()->cellRectAtIndex({0, inside}).top() < pane.top() + 23)
        inside += c;
    ASSERT_LE(browser()->cellRectAtIndex({0, inside}).bottom(), pane.top() + browser()->height() - 23);
    browser()->scrollIndexToVisible({0, inside});
    EXPECT_EQ(pane.top(), 2000);
    EXPECT_FALSE(pane.container.scrollView()->isAnimating());
    // Ten rows away the scroll is animated and ends with the cell and the
    // room below it at the bottom.
    const QVImageBrowserIndex near{0, inside + 10 * c};
    browser()->scrollIndexToVisible(near);
    EXPECT_TRUE(pane.container.scrollView()->isAnimating());
    clock->advance(2);
    EXPECT_EQ(pane.top() + browser()->height(), browser()->cellRectAtIndex(near).bottom() + 23);
    // More than fifty thumbnail sizes away it is a jump.
    pane.scrollTo(pane.container.scrollView()->maxScrollPoint().y());
    ASSERT_GT(pane.top(), 50 * browser()->thumbnailSize());
    browser()->scrollIndexToVisible({0, 0});
    EXPECT_FALSE(pane.container.scrollView()->isAnimating());
    EXPECT_EQ(pane.top(), browser()->cellRectAtIndex({0, 0}).top() - 23);

    // Nothing selected: the photo nearest the centre keeps its place when a
    // publication puts photos above it.
    pane.scrollTo(1500);
    const QVImageFileItem::Ptr anchor = browser()->scrollCapture()->imageFileItem();
    ASSERT_TRUE(anchor);
    const double before = browser()->cellRectAtIndex(browser()->indexForImageFile(anchor)).top() - pane.top();
    QVGroupItem::ImageList grown = photos(int(c) * 4 + 1, 300, 400);
    grown.append(*browser()->leafGroupItemArray().at(0)->imageFiles());
    const QVGroupItem::Ptr republished = leaf("g0", grown);
    republished->setData(browser()->leafGroupItemArray().at(0)->data());
    pane.show({republished});
    EXPECT_EQ(browser()->cellRectAtIndex(browser()->indexForImageFile(anchor)).top() - pane.top(), before);
}

} // namespace
