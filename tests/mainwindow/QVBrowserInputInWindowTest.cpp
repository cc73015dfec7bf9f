// The browser's input in the main window: a double click asks for the
// large view at the photo, and a name committed in the browser's name
// field is refused with an alert.

#include "QVMainWindowTestSupport.h"

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserView.h"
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

TEST_F(BrowserInputInWindowTest, DoubleClickEntersTheLargeViewAtThePhoto)
{
    QList<QVImageBrowserView::LargeViewEntry> entries;
    browser->setLargeViewEntryHandler(
        [&entries](const QVImageBrowserView::LargeViewEntry& entry) { entries.append(entry); });
    const QRectF cell = browser->cellRectAtIndex({0, 1});
    const QPointF point = onScreen(QVImageBrowserLayout::thumbnailRectWithCellRect(cell, browser->metrics()).center());
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease})
        mouse(type, point);
    ASSERT_EQ(entries.size(), 1);
    const QVImageFileItem::Ptr photo = browser->imageFileAtIndex({0, 1});
    EXPECT_EQ(entries.first().focusFileItem, photo);
    EXPECT_EQ(entries.first().stripFileItems.size(), 3);
    // The selection went with it (the large view's strip marks its own).
    EXPECT_EQ(browser->selectCount(true), 0u);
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
