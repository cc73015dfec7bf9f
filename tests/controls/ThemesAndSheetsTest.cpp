/*
 * Checks the fixed colours and gradients of QVThemes, then how QVSheet runs dialogs as
 * window-modal sheets. A sheet test begins one or two dialogs on the window of SheetFixture, ends
 * them through QVSheet, the dialog's own slots or a button click, and looks at what is left on the
 * window. A window has one current sheet, and a further one waits until that is hidden. Callbacks
 * that record something write into locals captured by reference, so a sheet has to end while these
 * are in scope.
 */
#include "controls/QVSheet.h"
#include "controls/QVThemes.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Reduces a colour to its packed 8-bit ARGB value. QColor's own comparison also looks at the
// colour spec and the 16-bit channels, so two colours that paint alike could differ there.
QRgb rgb(const QColor& c) { return c.rgba(); }

} // namespace

// In the rows named active or inactive the flag picks the variant: the selection colour is (23,
// 145, 224) for true and (150, 162, 192) for false.
TEST(Themes, ColoursOfTheTable)
{
    const struct {
        const char* name;
        QColor colour;
        QColor expected;
    } cases[] = {
        {"bar top", QVThemes::backgroundBarTopColor(true), QColor(239, 239, 239)},
        {"bar separator", QVThemes::backgroundBarSeperatorColor(false), QColor(180, 180, 180)},
        {"info separator", QVThemes::infoBarSeperatorColor(true), QColor(180, 180, 180)},
        {"select active", QVThemes::imageBrowserSelectColor(true), QColor(23, 145, 224)},
        {"select inactive", QVThemes::imageBrowserSelectColor(false), QColor(150, 162, 192)},
        {"drag tip active", QVThemes::imageBrowserDragTipColor(true), QColor(178, 214, 255)},
        {"drag tip inactive", QVThemes::imageBrowserDragTipColor(false), QColor(150, 162, 192)},
        {"browser background", QVThemes::imageBrowserBackgroundColor(true), QColor(230, 230, 230)},
        {"shadow", QVThemes::imageBrowserShadowColor(false), QColor(102, 102, 102)},
        {"large view", QVThemes::imageViewBackgroundColor(true), QColor(80, 80, 80)},
        {"strip outer", QVThemes::photoBinThumbOuterBorderColor(true), QColor(130, 130, 130)},
        {"strip inner", QVThemes::photoBinThumbInnerBorderColor(true), QColor(255, 255, 255)},
        {"slideshow separator", QVThemes::slideshowBarSeperatorColor(true), QColor(150, 150, 150)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rgb(c.colour), rgb(c.expected)) << c.name;

    EXPECT_NE(rgb(QVThemes::imageBrowserSelectColor(true)), rgb(QVThemes::imageBrowserSelectColor(false)));
    EXPECT_EQ(rgb(QVThemes::infoBarColor(true)), rgb(QVThemes::infoBarColor(false)));

    const QGradientStops slideshow = QVThemes::slideshowControlBarGradient(true).stops();
    // The sizes are asserted, not just expected, because the lines after them index into the
    // stops.
    ASSERT_EQ(slideshow.size(), 2);
    EXPECT_NEAR(slideshow.first().second.alphaF(), 0.8, 0.01);
    const QGradientStops left = QVThemes::backgroundBarSeperatorLeftGradient(true).stops();
    ASSERT_EQ(left.size(), 3);
    EXPECT_EQ(left.at(1).first, 0.5);
    EXPECT_EQ(left.at(1).second.red(), 132);
}

namespace {

// googletest builds a new fixture for each test, so each starts on a window of its own. The
// QWidget member needs a QApplication that exists before the tests run.
struct SheetFixture : ::testing::Test {
    QWidget window;
    void SetUp() override
    {
        window.resize(400, 300);
        window.show();
    }
};

} // namespace

TEST_F(SheetFixture, CancelOfALateSheetCallsBackBeforeItIsHidden)
{
    const struct {
        bool orderOutLater;
        qint64 code;
        // True for one pair alone: a late order-out together with the cancel code. In the other
        // rows the sheet is hidden first and the callback runs after that.
        bool shownDuringCallback;
    } cases[] = {
        {true, QVSheet::ReturnCancel, true},
        {true, QVSheet::ReturnOK, false},
        {true, QVSheet::ReturnPlainEnd, false},
        {false, QVSheet::ReturnCancel, false},
        {false, QVSheet::ReturnOK, false},
    };
    for (const auto& c : cases) {
        QDialog sheet;
        std::vector<std::pair<qint64, bool>> calls;
        // Visibility is recorded inside the callback because the sheet is hidden in every row by
        // the time qvEndSheet returns, and the two orders would then look the same.
        QVSheet::qvBeginSheet(
            &window, &sheet, [&](qint64 code) { calls.emplace_back(code, sheet.isVisible()); }, c.orderOutLater);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
        EXPECT_EQ(QVSheet::currentSheet(&window), &sheet);
        // No event loop runs between here and the checks, so the callback, the hiding and the
        // release of the window are all done when this call returns.
        QVSheet::qvEndSheet(&sheet, c.code);
        ASSERT_EQ(calls.size(), 1u) << c.code;
        EXPECT_EQ(calls[0].first, c.code);
        EXPECT_EQ(calls[0].second, c.shownDuringCallback) << c.orderOutLater << " " << c.code;
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(QVSheet::currentSheet(&window), nullptr);
        // A second end does not call back again.
        QVSheet::qvEndSheet(&sheet, c.code);
        EXPECT_EQ(calls.size(), 1u);
    }
}

// QDialog's own slots finish a dialog with 1 or 0, yet the callback gets sheet codes: -1002 for
// accept() and -1001 for reject(). Ending through qvEndSheet without a code gives -1000.
TEST_F(SheetFixture, PlainEndAndTheDialogsOwnEnds)
{
    const struct {
        std::function<void(QDialog&)> end;
        qint64 expected;
    } cases[] = {
        {[](QDialog& d) { QVSheet::qvEndSheet(&d); }, -1000},
        {[](QDialog& d) { d.accept(); }, -1002},
        {[](QDialog& d) { d.reject(); }, -1001},
    };
    for (const auto& c : cases) {
        QDialog sheet;
        std::vector<qint64> codes;
        QVSheet::qvBeginSheet(&window, &sheet, [&](qint64 code) { codes.push_back(code); });
        c.end(sheet);
        EXPECT_EQ(codes, std::vector<qint64>{c.expected});
        EXPECT_FALSE(sheet.isVisible());
    }
}

TEST_F(SheetFixture, ACallbackMayBeginTheNextSheetOnTheSameWindow)
{
    const struct {
        bool orderOutLater;
        qint64 code;
        bool secondShownAtOnce;
    } cases[] = {
        {false, -1001, true},
        {true, -1002, true},
        {true, -1000, true},
        // The first sheet is still up: the second waits until it is hidden.
        {true, -1001, false},
    };
    for (const auto& c : cases) {
        QDialog first, second;
        bool shownInCallback = false;
        std::vector<qint64> secondCodes;
        QVSheet::qvBeginSheet(
            &window, &first,
            [&](qint64) {
                QVSheet::qvBeginSheet(&window, &second, [&](qint64 code) { secondCodes.push_back(code); });
                shownInCallback = second.isVisible();
            },
            c.orderOutLater);
        // With {true, -1001} the callback runs while the first is up, so the second is queued and
        // shownInCallback stays false; the first is then hidden and the second shown before this
        // call returns.
        QVSheet::qvEndSheet(&first, c.code);
        EXPECT_EQ(shownInCallback, c.secondShownAtOnce) << c.orderOutLater << " " << c.code;
        EXPECT_TRUE(second.isVisible());
        EXPECT_FALSE(first.isVisible());
        EXPECT_EQ(QVSheet::currentSheet(&window), &second);
        // Frees the window, which the next row uses again for its first sheet.
        QVSheet::qvEndSheet(&second, QVSheet::ReturnOK);
        EXPECT_EQ(secondCodes, std::vector<qint64>{-1002});
    }
}

// The code is 1000 plus the place in the order of addButton, whatever the role: a click on the
// third button, index 2, gives 1002.
TEST_F(SheetFixture, AlertButtonsAnswerFromOneThousandInTheOrderAdded)
{
    for (int clicked = 0; clicked < 3; ++clicked) {
        auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Title"), QStringLiteral("Text"));
        // Roles that the button box lays out in another order than added.
        QPushButton* buttons[] = {
            alert->addButton(QStringLiteral("Second role"), QMessageBox::RejectRole),
            alert->addButton(QStringLiteral("Accept"), QMessageBox::AcceptRole),
            alert->addButton(QStringLiteral("Action"), QMessageBox::ActionRole),
        };
        std::vector<std::pair<qint64, bool>> calls;
        QVSheet::qvBeginSheetModalForWindow(alert, &window,
                                            [&](qint64 code) { calls.emplace_back(code, alert->isVisible()); });
        EXPECT_TRUE(alert->isVisible());
        buttons[clicked]->click();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, 1000 + clicked);
        // The button at index 0 has the reject role, and even then the alert is hidden first,
        // unlike a sheet begun with a late order-out and ended with cancel.
        EXPECT_FALSE(calls[0].second) << "the alert is hidden before its callback";
        delete alert;
    }
}

TEST_F(SheetFixture, ASecondAlertWaitsUntilTheFirstEnds)
{
    QMessageBox first(QMessageBox::Information, QStringLiteral("One"), QStringLiteral("First"));
    QMessageBox second(QMessageBox::Information, QStringLiteral("Two"), QStringLiteral("Second"));
    QPushButton* ok1 = first.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* ok2 = second.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    std::vector<QString> order;
    QVSheet::qvBeginSheetModalForWindow(&first, &window, [&](qint64) { order.push_back(QStringLiteral("one")); });
    QVSheet::qvBeginSheetModalForWindow(&second, &window, [&](qint64) { order.push_back(QStringLiteral("two")); });
    EXPECT_FALSE(second.isVisible());
    // The count leaves out the alert on show: two were begun, one waits.
    EXPECT_EQ(QVSheet::waitingSheetCount(&window), 1);
    ok1->click();
    EXPECT_TRUE(second.isVisible());
    EXPECT_EQ(QVSheet::currentSheet(&window), &second);
    ok2->click();
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(QVSheet::currentSheet(&window), nullptr);
}

// When a sheet ends and nothing has the keyboard, the window it was on gets
// it back, whichever way the sheet ended.
TEST_F(SheetFixture, TheWindowGetsTheKeyboardBackWhenASheetEnds)
{
    const std::function<void(QDialog&)> ends[] = {
        [](QDialog& d) { QVSheet::qvEndSheet(&d); },
        [](QDialog& d) { d.reject(); },
    };
    for (const auto& end : ends) {
        QDialog sheet;
        QVSheet::qvBeginSheet(&window, &sheet, [](qint64) {});
        QApplication::setActiveWindow(&sheet);
        end(sheet);
        // What a desktop that hands the keyboard back to nobody leaves.
        if (QApplication::activeWindow() == &sheet)
            QApplication::setActiveWindow(nullptr);
        // Where the active window was just cleared, the window can get it back only in this round
        // of events; checked earlier, nothing would be active.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &window);
    }
}
