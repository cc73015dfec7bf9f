// The browser's input in the main window: a double click asks for the
// large view at the photo.

#include "QVMainWindowTestSupport.h"

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainWindowController.h"
#include "model/QVModelServices.h"

#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

// Opens the main window on one folder of three photos and feeds the browser hand-made mouse
// events. Positions start in document coordinates, are shifted by the vertical scroll offset and
// are then sent synchronously, so results can be checked right after the last event. The test
// installs its entry handler before clicking and collects each request for the large view there.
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
        // In Qt a release event no longer counts its own button as held, while a press or double
        // click does.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, browser->mapToGlobal(point), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(browser, &event);
    }

    QVMainWindowController controller;
    QVImageBrowserView* browser = nullptr;
};

TEST_F(BrowserInputInWindowTest, DoubleClickEntersTheLargeViewAtThePhoto)
{
    QList<QVImageBrowserView::LargeViewEntry> entries;
    browser->setLargeViewEntryHandler(
        [&entries](const QVImageBrowserView::LargeViewEntry& entry) { entries.append(entry); });
    const QRectF cell = browser->cellRectAtIndex({0, 1});
    const QPointF point = onScreen(QVImageBrowserLayout::thumbnailRectWithCellRect(cell, browser->metrics()).center());
    // Qt delivers the second press of a double click as MouseButtonDblClick, so the sequence has
    // one plain press and two releases.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease})
        mouse(type, point);
    // Exactly one entry shows that the single click at the start asks for nothing; it also guards
    // the calls to first() below.
    ASSERT_EQ(entries.size(), 1);
    const QVImageFileItem::Ptr photo = browser->imageFileAtIndex({0, 1});
    EXPECT_EQ(entries.first().focusFileItem, photo);
    // The strip gets all three photos of the folder, with the clicked one only as its focus.
    EXPECT_EQ(entries.first().stripFileItems.size(), 3);
    // The selection went with it (the large view's strip marks its own).
    EXPECT_EQ(browser->selectCount(true), 0u);
}

} // namespace
