// The info panels follow the browser's selection when the photos shown
// change under it: a selected photo that moves away or is filtered out
// leaves the panels with the browser, and the status line and the menu
// follow as well.

#include "QVMainWindowTestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVStatusBarSelectionLabel.h"
#include "model/QVModelServices.h"
#include "viewer/QVGeneralInfoView.h"
#include "viewer/QVMoreInfoContainerView.h"
#include "viewer/QVMoreInfoView.h"
#include "viewer/QVViewerEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

// Runs a whole main window on one published folder of three photos. Selection is made with real
// mouse events and changes to the photos go through a scan request, so the panels, the status line
// and the menu are reached by the same signals as in use.
class InfoPanelFollowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        showMainWindow(controller);
        browser = controller.imageBrowserView();
        // The panels read the selection of this window's browser.
        QVViewerEnvironment::setSource([this] {
            QVViewerEnvironment environment;
            environment.mainWindow = &controller;
            return environment;
        });
        ASSERT_TRUE(publishFolder(controller, "/photos/a", {"a1.jpg", "a2.jpg", "a3.jpg"}));
    }
    void TearDown() override
    {
        // The source's lambda holds this fixture, so it is cleared before the fixture and its
        // controller are destroyed.
        QVViewerEnvironment::setSource({});
        QVModelServices::reset();
    }

    void click(const QVImageBrowserIndex& index)
    {
        // The cell rectangle is in the coordinates of the scrolled content, so the scroll offset
        // is taken off to get a point in the widget. The middle of the thumbnail is used, not of
        // the cell, so that the click lands on the photo.
        const QRectF cell = browser->cellRectAtIndex(index);
        const QPointF point =
            QVImageBrowserLayout::thumbnailRectWithCellRect(cell, browser->metrics()).center()
            - QPointF(0, browser->scrollPointY());
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // Qt leaves the button being released out of the held buttons of a release event.
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, point, browser->mapToGlobal(point), Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(browser, &event);
        }
    }
    // Publishes the photos shown now, but for `left` (the same photo items,
    // as a filter publishes them), and `added` new ones in another folder.
    bool publishWithout(const QVImageFileItem::Ptr& left, const QStringList& added = {})
    {
        QVGroupTreeDataSource* source = controller.groupTreeDataSource();
        const QVGroupTreeDataSource::WorkArray work = source->beginScanRequest(true);
        // Each index has 0 as its first part, so this relies on the browser showing a single
        // group, as it does right after publishFolder().
        for (qint64 i = 0; i < qint64(browser->itemCount(true)); ++i) {
            const QVImageFileItem::Ptr photo = browser->imageFileAtIndex({0, i});
            // Compared by pointer: the very same item is left out, whatever its name.
            if (photo == left)
                continue;
            QVGroupTreeDataSource::PushArgs args;
            args.imageFileItem = photo;
            args.workGroupItemArray = work.get();
            args.groupTypeArray = kGrouping;
            args.groupDataArray = {QStringLiteral("/photos/a"), qint64(0)};
            args.groupOrderDict = {{"5", true}, {"12", true}};
            QVGroupTreeDataSource::pushImageFileItemToWorkGroupItemArray(args);
        }
        push(*work, QStringLiteral("/photos/b"), 0, added);
        return publishAndWait(*source, work);
    }

    QAction* exportItem() const { return controller.mainMenu()->action(QVMainMenu::File, 5); }

    // Owns the browser that the pointer below refers to.
    QVMainWindowController controller;
    QVImageBrowserView* browser = nullptr;
};

TEST_F(InfoPanelFollowTest, PanelsLeaveAPhotoThatMovedAwayOrWasFilteredOut)
{
    struct Case {
        const char* what;
        QStringList added; // where the photo went, shown as a new photo
    };
    const Case cases[] = {
        {"filtered out", {}},
        {"moved to another folder shown", {"a2.jpg"}},
    };
    // The shown panel's selection count.
    auto shown = [this](int tab) {
        return tab == 0 ? quint64(controller.generalInfoView()->selectedCount())
                        : controller.moreInfoContainerView()->infoView()->selectCount();
    };
    for (const Case& c : cases) {
        for (const int tab : {0, 1}) {
            // Published afresh in each of the four rounds, since the round before took a2.jpg out
            // of the folder.
            ASSERT_TRUE(publishFolder(controller, "/photos/a", {"a1.jpg", "a2.jpg", "a3.jpg"})) << c.what;
            tab == 0 ? controller.generalInfo() : controller.moreInfo();
            click({0, 1});
            ASSERT_EQ(browser->selectCount(true), 1u) << c.what;
            EXPECT_EQ(shown(tab), 1u) << c.what << ", tab " << tab;
            if (tab == 0) {
                EXPECT_EQ(controller.generalInfoView()->infoDict().value("FileName").toString(), "a2.jpg");
            }
            EXPECT_EQ(controller.itemCountLabel()->selectedItemCount(), 1) << c.what;
            EXPECT_TRUE(exportItem()->isEnabled()) << c.what; // one photo selected

            // The photo is looked up while it is still shown. In the second case an a2.jpg is on
            // screen again afterwards, but as a new item in /photos/b, so a selection carried over
            // by file name would fail the checks below.
            ASSERT_TRUE(publishWithout(browser->imageFileAtIndex({0, 1}), c.added)) << c.what;
            EXPECT_EQ(browser->selectCount(false), 0u) << c.what;
            EXPECT_EQ(shown(tab), 0u) << c.what << ", tab " << tab;
            if (tab == 0) {
                EXPECT_TRUE(controller.generalInfoView()->infoDict().isEmpty()) << c.what;
            }
            EXPECT_EQ(controller.itemCountLabel()->selectedItemCount(), 0) << c.what;
            EXPECT_FALSE(exportItem()->isEnabled()) << c.what;
        }
    }
    // The last round ends on tab 1, and the chosen tab is stored in the user defaults, so the
    // general tab is put back for later tests.
    controller.generalInfo();
}

} // namespace
