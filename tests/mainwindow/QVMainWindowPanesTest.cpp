// The main window's panes: the sidebar beside the browser pane and the info pane, whose
// browser follows the publications and the group list's selection and draws
// the photos' cached thumbnails.

#include "QVMainWindowTestSupport.h"

#include "controls/ControlsTestSupport.h"

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserGroupHeadCell.h"
#include "browser/QVImageBrowserTipView.h"
#include "browser/QVImageBrowserView.h"
#include "controls/QVOutlineScrollView.h"
#include "mainwindow/QVMainSplitView.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSourceOutlineView.h"
#include "mainwindow/QVSourceView.h"
#include "mainwindow/QVStatusBarView.h"
#include "controls/QVContentBaseView.h"
#include "controls/QVContentView.h"
#include "model/QVGroupOutlineView.h"
#include "model/QVGroupView.h"
#include "model/QVModelServices.h"

#include <QMainWindow>
#include <QSplitter>

#include <functional>

#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

// Drives a real main window controller and checks how its panes are placed, what its browser shows
// after a publication, and that the photos are laid out again when the pane's width changes. SetUp
// loads and shows the window and keeps pointers to the data source and the browser. The tests push
// photos into a working tree, publish it to the source and then read the result back from the
// browser. A publication has to be waited for before the browser is read, because it counts as
// done once the source signals that it was applied.
class MainWindowPanesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The helper resets the model's hooks before it loads the window, so the controller starts
        // without hooks left by an earlier test.
        showMainWindow(controller);
        source = controller.groupTreeDataSource();
        browser = controller.imageBrowserView();
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use both
        // pointers without checking them.
        ASSERT_TRUE(source && browser);
    }
    // Runs while the controller member still exists, since GoogleTest calls TearDown before it
    // destroys the fixture.
    void TearDown() override { QVModelServices::reset(); }

    // Flattens the browser's leaves in their order, and the photos in theirs, so comparing the
    // list checks grouping and order as well as names.
    QStringList shownNames() const
    {
        QStringList names;
        for (const QVGroupItem::Ptr& leaf : browser->leafGroupItemArray())
            for (const QVImageFileItem::Ptr& photo : *leaf->imageFiles())
                names << photo->fileName();
        return names;
    }

    QVMainWindowController controller;
    // Both pointers are borrowed through the controller and are not deleted here.
    QVGroupTreeDataSource* source = nullptr;
    QVImageBrowserView* browser = nullptr;
};

TEST_F(MainWindowPanesTest, GroupListBesideTheBrowserPane)
{
    // The content view holds the content above the status bar and the bar.
    ASSERT_EQ(controller.window()->centralWidget(), controller.mainContentView());
    EXPECT_EQ(controller.contentBaseView()->parentWidget(), controller.mainContentView());
    EXPECT_EQ(controller.statusBarView()->parentWidget(), controller.mainContentView());
    EXPECT_EQ(controller.statusBarView()->geometry().bottom(), controller.mainContentView()->rect().bottom());
    // QRect::bottom() is the last row inside the rect, y + height - 1. Content of height 500 at y
    // 0 ends at 499, and the status bar then starts at 500.
    EXPECT_EQ(controller.contentBaseView()->geometry().bottom() + 1, controller.statusBarView()->y());

    // Sidebar (folders above groups) | browser | info pane.
    QVMainSplitView* base = controller.baseSplitView();
    // There are two children, not three, because the info pane sits in the thumbnail split view
    // nested inside the second one.
    ASSERT_EQ(base->count(), 2);
    EXPECT_EQ(base->widget(0), controller.groupSplitView());
    EXPECT_EQ(base->widget(1), controller.thumbnailContainerView());
    EXPECT_EQ(controller.groupSplitView()->widget(0), controller.sourceContainerView());
    EXPECT_EQ(controller.groupSplitView()->widget(1), controller.groupView());
    EXPECT_EQ(controller.thumbnailSplitView()->widget(0), controller.thumbnailView());
    EXPECT_EQ(controller.thumbnailSplitView()->widget(1), controller.infoView());
    EXPECT_EQ(controller.imageBrowserContainerView()->parentWidget(), controller.thumbnailView());
    EXPECT_EQ(QVImageBrowserContainerView::containerOf(browser), controller.imageBrowserContainerView());
    // The panes have different parents, so their own geometries can't be compared; this maps each
    // to window coordinates first.
    const auto inWindow = [this](QWidget* w) { return QRect(w->mapTo(controller.window(), QPoint()), w->size()); };
    // right() and bottom() name the last pixel inside a rect, so panes that merely touch pass this
    // comparison.
    EXPECT_LE(inWindow(controller.groupView()).right(), inWindow(browser).left());
    EXPECT_LE(inWindow(controller.sourceContainerView()).bottom(), inWindow(controller.groupView()).top());
    EXPECT_LE(inWindow(browser).right(), inWindow(controller.infoView()).left());
    EXPECT_GT(browser->width(), controller.groupView()->width());
    EXPECT_GT(controller.infoView()->width(), 0);

    EXPECT_EQ(controller.groupScrollView()->documentView(), controller.groupOutlineView());
    EXPECT_EQ(controller.groupOutlineView()->model(), source);
    EXPECT_EQ(QVGroupTreeDataSource::mainDataSource(), source);
    EXPECT_EQ(source->browser(), browser);
    EXPECT_EQ(QVImageBrowserView::mainImageBrowserView(), browser);
    EXPECT_EQ(controller.groupOutlineView()->nextValidKeyView(), browser);
    EXPECT_EQ(controller.groupOutlineView()->previousValidKeyView(), static_cast<QWidget*>(controller.sourceOutlineView()));
    // The default size of a first launch.
    EXPECT_EQ(browser->thumbnailSize(), 160);
    EXPECT_EQ(browser->style(), 111u);
}

TEST_F(MainWindowPanesTest, BrowserShowsEveryLeafOfEachPublicationUnderItsHeader)
{
    // The same working tree serves both publications of this test: the later push adds to it
    // rather than starting a new scan.
    QVGroupTreeDataSource::WorkArray work = source->beginScanRequest(true);
    // Photos are grouped by folder and then by stars, so /photos/a gets two leaves, for 1 and 3
    // stars, and /photos/b gets one.
    push(*work, "/photos/a", 1, {"a1.jpg", "a2.jpg"});
    push(*work, "/photos/a", 3, {"a3.jpg"});
    push(*work, "/photos/b", 2, {"b1.jpg"});
    ASSERT_TRUE(publishAndWait(*source, work));

    const QVGroupItem::List tree = source->groupItemArray();
    // Fatal, because the lines below index the tree at 0 and 1.
    ASSERT_EQ(tree.size(), 2);
    EXPECT_EQ(rowTitles(*source), (QStringList{"a", "b"}));
    EXPECT_EQ(shownNames(), (QStringList{"a1.jpg", "a2.jpg", "a3.jpg", "b1.jpg"}));
    EXPECT_EQ(browser->leafGroupItemArray(), source->leafGroupItemArray());
    // The group at the browser's top is selected in the list, and its bar
    // sits at the top of the browser with the group's path.
    const QVGroupItem::Ptr a1 = tree.at(0)->childList()->at(0);
    EXPECT_EQ(source->selectedItem(), a1->data());
    ASSERT_FALSE(browser->visibleGroupHeadCells().isEmpty());
    QVImageBrowserGroupHeadCell* top = browser->visibleGroupHeadCells().first();
    EXPECT_EQ(top->groupItem(), a1);
    // Both corners are mapped to the window, so the check holds whatever widget the head cell is a
    // child of.
    EXPECT_EQ(top->mapTo(controller.window(), QPoint()), browser->mapTo(controller.window(), QPoint()));
    EXPECT_EQ(top->width(), int(browser->contentWidth()));

    // The next publication shows the new photo; the list still follows the
    // browser's top.
    source->selectAndVisibleWithGroupItem(tree.at(1)->firstLeafGroupItem());
    // The selection was just moved to b's leaf, so finding a1 selected afterwards shows that the
    // publication set it again. The new photo has 2 stars like b1.jpg and joins its leaf.
    push(*work, "/photos/b", 2, {"b2.jpg"});
    ASSERT_TRUE(publishAndWait(*source, work));
    EXPECT_EQ(source->selectedItem(), a1->data());
    EXPECT_EQ(shownNames(), (QStringList{"a1.jpg", "a2.jpg", "a3.jpg", "b1.jpg", "b2.jpg"}));
}

TEST_F(MainWindowPanesTest, CachedThumbnailIsDrawnInItsCell)
{
    QVGroupTreeDataSource::WorkArray work = source->beginScanRequest(true);
    push(*work, "/photos/c", 0, {"c1.jpg", "c2.jpg"});
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QVImageFileItem::Ptr first = work->first()->firstLeafGroupItem()->imageFiles()->first();
    first->setImageSize(QSizeF(64, 48));
    // The thumbnail is put on the photo before the tree is published, so it is already there when
    // the cell is drawn.
    ASSERT_TRUE(first->applyPreloadThumbnail(red, nullptr));
    ASSERT_TRUE(publishAndWait(*source, work));
    const QRectF cell = browser->cellRectAtIndex({0, 0});
    const QImage shot = browser->grab().toImage();
    // The centre of the thumbnail's rect is sampled because it lies away from edges, where scaling
    // or a frame could change the colour.
    const QPointF centre = QVImageBrowserLayout::thumbnailRectWithCellRect(cell, browser->metrics()).center();
    EXPECT_EQ(shot.pixelColor(centre.toPoint()), QColor(Qt::red));

    // Runs only when the variable names a file: it adds a folder with a 5 star and a 4 star leaf
    // and saves a picture of the whole window there.
    if (const QByteArray path = qgetenv("LARKSPIN_MAIN_WINDOW_PNG"); !path.isEmpty()) {
        push(*work, "/photos/d", 5, {"d1.jpg", "d2.jpg", "d3.jpg"});
        push(*work, "/photos/d", 4, {"d4.jpg"});
        ASSERT_TRUE(publishAndWait(*source, work));
        controller.window()->grab().save(QString::fromLocal8Bit(path));
    }
}


// Whatever changes the browser pane's width (its divider dragged, the info
// pane toggled, the window resized), the browser lays its photos out again
// for the new width at once: none sits under the info pane.
TEST_F(MainWindowPanesTest, BrowserLaysOutAgainWheneverItsPaneChangesWidth)
{
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("p%1.jpg").arg(i);
    // publishFolder gives all forty photos 0 stars, so they land in one leaf and fill consecutive
    // rows.
    ASSERT_TRUE(publishFolder(controller, "/photos/many", names));
    QCoreApplication::processEvents();
    // Compares a strip one pixel high, as wide as the browser's content, with the pane in window
    // coordinates, so the height of the content plays no part.
    const auto fitsThePane = [this] {
        const QRect pane(controller.thumbnailView()->mapTo(controller.window(), QPoint()),
                         controller.thumbnailView()->size());
        const QRect shown(browser->mapTo(controller.window(), QPoint()), QSize(int(browser->contentWidth()), 1));
        return pane.contains(shown) && browser->contentWidth() <= controller.thumbnailView()->width();
    };
    ASSERT_TRUE(fitsThePane());
    const quint64 columns = browser->cellColumn();
    QVMainSplitView* split = controller.thumbnailSplitView();
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // Each lambda reads the split position when its step runs, so the second drag starts where the
    // first one ended. The steps build on each other and must keep their order.
    const QList<Step> steps{
        {"divider dragged left", [&] { larkspin::test::dragDivider(split, int(split->splitPosition()) - 150); }},
        {"divider dragged back", [&] { larkspin::test::dragDivider(split, int(split->splitPosition()) + 150); }},
        {"window narrowed", [&] { controller.window()->resize(760, 600); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Lets pending events, such as posted layout requests, be handled before the geometry is
        // read.
        QCoreApplication::processEvents();
        EXPECT_TRUE(fitsThePane());
    }
    // The divider is back near its start by now, so the lost columns come from the window,
    // narrowed from 900 to 760.
    EXPECT_LT(browser->cellColumn(), columns);
}

} // namespace
