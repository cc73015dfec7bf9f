// The browser's input in the main window: a double click enters the
// large view's stand-in and leaves it with the photo selected, and a name
// committed in the browser's name field is refused with an alert.

#include "QVMainWindowTestSupport.h"

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserView.h"
#include "browser/QVLargeViewStandIn.h"
#include "controls/QVModalTextField.h"
#include "controls/QVSheet.h"
#include "mainwindow/QVMainWindowController.h"
#include "model/QVModelServices.h"

#include <QMainWindow>
#include <QMessageBox>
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
    QString alertText() const
    {
        const auto* alert = qobject_cast<QMessageBox*>(QVSheet::currentSheet(controller.window()));
        return alert ? alert->text() : QString();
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

TEST_F(BrowserInputInWindowTest, CommittedNamesAreRefusedForNow)
{
    const QVImageFileItem::Ptr photo = browser->imageFileAtIndex({0, 0});
    const QRectF line = QVImageBrowserLayout::fileNameRectWithCellRect(browser->cellRectAtIndex({0, 0}),
                                                                        browser->style());
    const struct {
        const char* name;
        QString text;
        bool alert;
    } cases[] = {
        {"the same name, in other letters", QStringLiteral("A1.JPG"), false},
        {"an empty name", QString(), false},
        {"a new name", QStringLiteral("b1.jpg"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mouse(QEvent::MouseButtonPress, onScreen(line.center()));
        mouse(QEvent::MouseButtonRelease, onScreen(line.center()));
        QVModalTextField* field = browser->editFileNameTextField();
        ASSERT_TRUE(field);
        field->setText(c.text);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(!alertText().isEmpty(), c.alert);
    }
    EXPECT_TRUE(alertText().contains(QLatin1String("a1.jpg")));
    EXPECT_TRUE(alertText().contains(QLatin1String("b1.jpg")));
    EXPECT_EQ(photo->fileName(), QStringLiteral("a1.jpg"));
    QVSheet::qvEndSheet(QVSheet::currentSheet(controller.window()));
}

} // namespace
