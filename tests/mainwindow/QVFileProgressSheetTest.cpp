// The progress sheet: Cancel ends it once, the completion of a metadata
// run comes before the sheet goes, and the layout without an image.

#include "controls/QVProgressBar.h"
#include "controls/QVSheet.h"
#include "mainwindow/QVFileProgressWindowController.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Four attempts to cancel must give one return code. The completion also samples the sheet's
// visibility when it is called, because afterwards there would be no telling whether the sheet was
// still on screen at that moment.
TEST(FileProgressSheet, CancelEndsTheSheetOnceAfterItsCompletionRan)
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    QVFileProgressWindowController progress;
    std::vector<qint64> codes;
    bool shownDuringCompletion = false;
    QVSheet::qvBeginSheet(
        &window, progress.window(),
        [&](qint64 code) {
            codes.push_back(code);
            shownDuringCompletion = progress.window()->isVisible();
        },
        true);
    ASSERT_TRUE(progress.window()->isVisible());

    // The first click disables the button, so Qt itself drops the second click(). cancel() and
    // reject() do not go through the button, so they test that the sheet has already ended by
    // another route.
    progress.cancelBtn()->click();
    EXPECT_FALSE(progress.cancelBtn()->isEnabled());
    progress.cancelBtn()->click();
    progress.cancel();
    progress.window()->reject(); // Escape cancels as the button does
    EXPECT_EQ(codes, std::vector<qint64>{QVSheet::ReturnCancel});
    EXPECT_TRUE(shownDuringCompletion);
    EXPECT_FALSE(progress.window()->isVisible());
    EXPECT_EQ(QVSheet::currentSheet(&window), nullptr);
}

TEST(FileProgressSheet, WithoutTheImageTheLinesAndBarEndBeforeCancel)
{
    QVFileProgressWindowController progress;
    QDialog* sheet = progress.window();
    EXPECT_EQ(progress.progressIndicator()->maxValue(), 100);
    // These are measured while the image still shows, since hideImageView() changes the layout
    // they are compared with.
    const int height = sheet->height();
    const int imageLeft = progress.imageView()->x();
    const int barFromBottom = height - progress.progressIndicator()->y();
    progress.hideImageView();
    EXPECT_TRUE(progress.imageView()->isHidden());
    EXPECT_EQ(sheet->height(), height - 20);
    EXPECT_EQ(sheet->width(), QVFileProgressWindowController::kWidth);
    const int end = progress.cancelBtn()->x() - 5;
    for (QWidget* view : {static_cast<QWidget*>(progress.progressIndicator()),
                          static_cast<QWidget*>(progress.progressLabel()),
                          static_cast<QWidget*>(progress.filePathLabel())}) {
        // Each view moves left to where the image began and ends 5 pixels before Cancel.
        EXPECT_EQ(view->x(), imageLeft);
        EXPECT_EQ(view->x() + view->width(), end);
        EXPECT_GE(view->y(), 0);
        EXPECT_LE(view->y() + view->height(), sheet->height());
    }
    // Bottom-anchored: the bar keeps its distance from the bottom edge.
    EXPECT_EQ(sheet->height() - progress.progressIndicator()->y(), barFromBottom);

    // A metadata run's bar from 0 to 1.
    progress.progressIndicator()->setMinValue(0);
    progress.progressIndicator()->setMaxValue(1);
    // The double is kept as given, while value() and maximum() use the bar's own scale: 0.25 of a
    // 0 to 1 range must stand at a quarter of that maximum.
    progress.progressIndicator()->setDoubleValue(0.25);
    EXPECT_DOUBLE_EQ(progress.progressIndicator()->doubleValue(), 0.25);
    EXPECT_EQ(progress.progressIndicator()->value(), progress.progressIndicator()->maximum() / 4);
}

} // namespace
