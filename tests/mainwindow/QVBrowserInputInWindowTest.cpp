// The browser's input in the main window: a double click enters the
// large view's stand-in and leaves it with the photo selected.

#include "QVMainWindowTestSupport.h"

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserView.h"
#include "browser/QVLargeViewStandIn.h"
#include "mainwindow/QVMainWindowController.h"
#include "model/QVModelServices.h"

#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

class BrowserInputInWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        showMainWindow(controller);
        browser = controller.imageBrowserView();
        ASSERT_TRUE(publishFolder(controller, "/photos/a", {"a1.jpg", "a2.jpg", "a3.jpg"}));
        ASSERT_EQ(browser->itemCount(true), 3u);
    }
    void TearDown() override { QVModelServices::reset(); }

    QPointF onScreen(const QPointF& document) const { return document - QPointF(0, browser->scrollPointY()); }
    void mouse(QEvent::Type type, const QPointF& point)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, browser->mapToGlobal(point), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(browser, &event);
    }

    QVMainWindowController controller;
    QVImageBrowserView* browser = nullptr;
};

TEST_F(BrowserInputInWindowTest, DoubleClickEntersTheLargeViewStandIn)
{
    const QRectF cell = browser->cellRectAtIndex({0, 1});
    const QPointF point = onScreen(QVImageBrowserLayout::thumbnailRectWithCellRect(cell, browser->metrics()).center());
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease})
        mouse(type, point);
    QVLargeViewStandIn* standIn = QVLargeViewStandIn::shownOver(browser);
    ASSERT_TRUE(standIn);
    const QVImageFileItem::Ptr photo = browser->imageFileAtIndex({0, 1});
    EXPECT_EQ(standIn->imageFileItem(), photo);
    EXPECT_EQ(standIn->geometry(), QVImageBrowserContainerView::containerOf(browser)->rect());
    // The selection went with it; Escape brings the photo back selected.
    EXPECT_EQ(browser->selectCount(true), 0u);
    QTest::keyClick(standIn, Qt::Key_Escape);
    EXPECT_FALSE(standIn->isVisible());
    EXPECT_FALSE(QVLargeViewStandIn::shownOver(browser));
    EXPECT_EQ(browser->selectedFileArray(true), QVGroupItem::ImageList{photo});
}

} // namespace
