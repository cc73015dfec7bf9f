// The started hub with its window and the large view: Return opens the
// selected photo in the large view (toolbar, info pane, content and menus
// follow), the zoom keys act on its pane, Escape brings the browser back
// with the same photo selected at the same place; a regrouping gives the
// strip its group's new photos; the opened files become the strip.

#include "mainwindow/QVMainWindowTestSupport.h"

#include "QVAppDelegateTestSupport.h"
#include "app/QVAppComposition.h"
#include "controls/ControlsTestSupport.h"
#include "browser/QVImageBrowserView.h"
#include "controls/QVContentBaseView.h"
#include "controls/QVContentView.h"
#include "controls/QVToolbar.h"
#include "core/QVOpenFiles.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSourceView.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVThumbnailView.h"

#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindowtest;
using larkspin::test::FakeClockScope;
using larkspin::test::waitUntil;

namespace {

QStringList names(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    return list;
}

class LargeViewRoadTest : public larkspin::test::HubFixture {
protected:
    // The hub with its window shown and active, the browser showing
    // `count` photos of one folder in one group.
    QVMainWindowController& startWithPhotos(int count)
    {
        addStoredRoot(QStringLiteral("vol/A"));
        QVAppDelegateServices services = withFixedSourceList(recordingServices());
        services.openFilesEnterToLargeView = QVAppComposition::services().openFilesEnterToLargeView;
        QVAppDelegate& d = start(std::move(services));
        QVMainWindowController* controller = d.mainWindowController();
        controller->showWindow();
        controller->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        fixedSourceList->select({path(QStringLiteral("vol/A"))});
        d.scan(false);
        work = recorder.scanPasses.first().value("WorkGroupItemArray").value<QVWorkGroupItemArray>();
        push(*work, path(QStringLiteral("vol/A")), 2, names(count));
        QVGroupTreeBuilder::publishWorkGroupItemArray(work, kGrouping, {});
        QVImageBrowserView* browser = controller->imageBrowserView();
        EXPECT_TRUE(waitUntil([&] { return browser->imageFileCountOfLeafGroup(0) == count; }));
        return *controller;
    }

    static bool toolbarHas(QVMainWindowController& controller, const char* identifier)
    {
        return controller.mainToolbar()->itemWithIdentifier(QLatin1String(identifier)) != nullptr;
    }

    QVWorkGroupItemArray work;
};

TEST_F(LargeViewRoadTest, ReturnAndEscapeKeepTheBrowsersSelectionAndPlace)
{
    FakeClockScope clock;
    QVMainWindowController& controller = startWithPhotos(60);
    QVAppDelegate& d = *delegate;
    QMainWindow* window = controller.window();
    QVImageBrowserView* browser = controller.imageBrowserView();

    // Photo 30 selected and in the middle of the browser.
    const QVImageFileItem::Ptr chosen = browser->imageFileAtIndex({0, 30});
    ASSERT_TRUE(chosen);
    chosen->setIsSelected(true);
    browser->selectDidChange();
    browser->setScrollCapture(browser->captureScrollWithMode(QVImageBrowserView::CaptureFirstSelected));
    browser->reloadData();
    const double place = browser->scrollPointY();
    ASSERT_GT(place, 0);
    EXPECT_FALSE(d.isLargeViewMode());
    EXPECT_TRUE(controller.menuAction(QVMainMenu::View, 13)->isEnabled());
    EXPECT_FALSE(controller.menuAction(QVMainMenu::View, 12)->isEnabled());

    // Return: the large view at the chosen photo, with the whole group in
    // the strip.
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(d.isLargeViewMode());
    const std::shared_ptr<QVImageViewController> large = d.imageViewController();
    EXPECT_EQ(window->centralWidget(), large->view());
    EXPECT_TRUE(large->isFirstResponder());
    EXPECT_TRUE(toolbarHas(controller, "image_grid"));
    EXPECT_TRUE(toolbarHas(controller, "image_zoom"));
    EXPECT_FALSE(toolbarHas(controller, "search"));
    EXPECT_EQ(controller.mainToolbar()->items().size(), large->imageViewToolbarItems().size());
    EXPECT_EQ(controller.infoContainView()->parentWidget(), large->infoView());
    QVThumbnailView* strip = large->thumbnailView();
    ASSERT_TRUE(strip->fileItemArray1());
    EXPECT_EQ(strip->fileItemArray1()->size(), 60);
    EXPECT_EQ(strip->groupItem(), browser->leafGroupItemArray().first());
    EXPECT_EQ(strip->focusImageFileItem(), chosen);
    EXPECT_EQ(large->imageContainerView()->focusIndex(), 0);
    // The strip marks its focus photo as the shared selection.
    EXPECT_TRUE(chosen->isSelected());
    EXPECT_TRUE(controller.menuAction(QVMainMenu::View, 12)->isEnabled());
    EXPECT_FALSE(controller.menuAction(QVMainMenu::View, 13)->isEnabled());
    EXPECT_TRUE(controller.menuAction(QVMainMenu::View, 28)->isChecked());

    // The zoom keys act on the focus pane: a step in, actual size, fit.
    QVImageView* pane = large->imageContainerView()->focusImageView();
    ASSERT_TRUE(pane);
    pane->setScale(1.0);
    pane->setIsFitIn(false);
    QTest::keyClick(window, Qt::Key_Plus, Qt::ControlModifier);
    clock->advance(1.0);
    EXPECT_DOUBLE_EQ(pane->scale(), 2.0);
    QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
    clock->advance(1.0);
    EXPECT_DOUBLE_EQ(pane->scale(), 1.0);
    QTest::keyClick(window, Qt::Key_F);
    clock->advance(1.0);
    EXPECT_TRUE(pane->isFitIn());
    QTest::keyClick(window, Qt::Key_1);
    clock->advance(1.0);
    EXPECT_DOUBLE_EQ(pane->scale(), 1.0);
    EXPECT_FALSE(pane->isFitIn());

    // Escape: the browser again, the chosen photo selected and centred
    // where it was.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(d.isLargeViewMode());
    EXPECT_EQ(window->centralWidget(), controller.mainContentView());
    EXPECT_TRUE(toolbarHas(controller, "search"));
    EXPECT_FALSE(toolbarHas(controller, "image_grid"));
    EXPECT_EQ(controller.mainToolbar()->items().size(), controller.mainToolbarItems().size());
    EXPECT_EQ(controller.infoContainView()->parentWidget(), controller.infoView());
    EXPECT_EQ(browser->selectedFileArray(true), QVGroupItem::ImageList{chosen});
    EXPECT_NEAR(browser->scrollPointY(), place, 1.0);
    EXPECT_FALSE(strip->fileItemArray1());
    EXPECT_TRUE(browser->hasFocus());
    EXPECT_FALSE(controller.menuAction(QVMainMenu::View, 12)->isEnabled());

    // A second visit starts from the browser again.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(d.isLargeViewMode());
    EXPECT_EQ(controller.mainToolbar()->items().size(), large->imageViewToolbarItems().size());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(d.isLargeViewMode());
}

// A regrouping while the large view shows a group gives the strip that
// group's photos as they are now; opened files shown in the large view
// become the strip.
TEST_F(LargeViewRoadTest, RegroupingAndOpenedFilesGiveTheStripItsList)
{
    QVMainWindowController& controller = startWithPhotos(5);
    QVAppDelegate& d = *delegate;
    QVImageBrowserView* browser = controller.imageBrowserView();
    browser->enterToLargeView({0, 2}, std::nullopt);
    ASSERT_TRUE(d.isLargeViewMode());
    QVThumbnailView* strip = d.imageViewController()->thumbnailView();
    ASSERT_EQ(strip->fileItemArray1()->size(), 5);

    push(*work, path(QStringLiteral("vol/A")), 2, {QStringLiteral("p99.jpg")});
    QVGroupTreeBuilder::publishWorkGroupItemArray(work, kGrouping, {});
    ASSERT_TRUE(waitUntil([&] { return strip->fileItemArray1() && strip->fileItemArray1()->size() == 6; }));
    EXPECT_EQ(strip->groupItem(), browser->leafGroupItemArray().first());

    // The opened files: those of the browser's photos they name, in the
    // browser's order.
    auto folder = std::make_shared<QVOpenFolderObject>(path(QStringLiteral("vol/A")), 1);
    folder->addFile(std::make_shared<QVOpenFileObject>(QStringLiteral("p03.jpg")));
    folder->addFile(std::make_shared<QVOpenFileObject>(QStringLiteral("p01.jpg")));
    d.setOpenFiles(std::make_shared<QVOpenFiles>(QVOpenFiles::FolderList{folder}));
    d.enterLargeView();
    ASSERT_TRUE(strip->fileItemArray1());
    QStringList shown;
    for (const auto& photo : *strip->fileItemArray1())
        shown << photo->fileName();
    EXPECT_EQ(shown, (QStringList{"p01.jpg", "p03.jpg"}));
    controller.view_ThumbnailView();
    EXPECT_FALSE(d.openFiles()) << "leaving ends the opened files";
    EXPECT_FALSE(d.isLargeViewMode());
}

} // namespace
