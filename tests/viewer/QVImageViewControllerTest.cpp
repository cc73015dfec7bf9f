// The large-view controller: the zoom slider's mapping and snap, the labels,
// the split views' limits, saved sizes and animated toggles, the badge
// setting at wake, the previous and next buttons' fades, and the key table
// driven by key clicks.
#include "ViewerTestSupport.h"

#include "controls/QVButton.h"
#include "controls/QVSliderCell.h"
#include "controls/QVStatusBarLabel.h"
#include "platform/UserDefaults.h"
#include "viewer/QVImageViewSplitView.h"
#include "viewer/QVThumbContainerView.h"
#include "viewer/QVViewerMainWindow.h"

#include <QKeyEvent>
#include <QTest>

using namespace viewertest;
using larkspin::test::FakeClockScope;

namespace {

namespace UD = platform::UserDefaults;

const QStringList kControllerKeys = {"ImageViewStyle", "PhotoBinSplitPos", "ImageInfoSplitPos", "ImageGridType",
                                     "ImageCompareMode"};

void clearSettings()
{
    for (const QString& key : kControllerKeys)
        UD::remove(key);
}

// The main window as the large view sees it: it counts what it is asked.
class FakeMainWindow : public QVViewerMainWindow {
public:
    void validateVisibleToolbarItems() override { ++validations; }
    QAction* toolbarItemWithIdentifier(const QString& identifier) const override { return items.value(identifier); }
    void view_ThumbnailView() override { ++leaves; }
    void flagClicked() override { ++flags; }

    int validations = 0;
    int leaves = 0;
    int flags = 0;
    QHash<QString, QAction*> items;
};

// A parent that receives the keys the large view passes on.
class KeyRecorder : public QWidget {
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
            keys.append(key);
    }

public:
    QList<int> keys;
};

} // namespace

TEST(ImageViewSlider, MappingAndSnap)
{
    struct Case {
        double scale;
        double slider;
    };
    // min 0.1, max 4.0.
    const QList<Case> toSlider{{1.0, 50}, {0.1, 0}, {0.55, 22.5}, {4.0, 100}, {2.5, 77.5}};
    for (const Case& c : toSlider) {
        SCOPED_TRACE(c.scale);
        EXPECT_NEAR(QVImageViewController::scaleToSlider(c.scale, 0.1, 4.0), c.slider, 1e-9);
    }
    EXPECT_NEAR(QVImageViewController::scaleToSlider(0.9999, 0.1, 4.0), 45, 0.01) << "just below 1.0: near 45";
    EXPECT_NEAR(QVImageViewController::scaleToSlider(1.0001, 0.1, 4.0), 55, 0.01) << "just above: near 55";
    const QList<Case> toScale{{1.0, 45}, {1.0, 50}, {1.0, 55}, {0.1, 0}, {0.55, 22.5}, {4.0, 100}, {2.5, 77.5},
                              {0.1 + 0.9 * 44 / 45, 44}, {1 + 3.0 / 45, 56}};
    for (const Case& c : toScale) {
        SCOPED_TRACE(c.slider);
        EXPECT_NEAR(QVImageViewController::sliderToScale(c.slider, 0.1, 4.0), c.scale, 1e-9);
    }

    // Moving the slider: 45 to 55 snap to 50 and scale 1.0; the ends are
    // the focus pane's minimum and maximum; the pane leaves fit-in mode.
    EnvironmentScope environment;
    LargeView view({photo(4000, 3000)}, QVImageGridOne, QSize(1000, 800));
    QVImageView& pane = view.pane();
    pane.fitInWithAnimation(false);
    QVSliderCell* slider = view.controller.zoomSlider();
    slider->setValue(47);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_DOUBLE_EQ(pane.scale(), 1.0);
    EXPECT_FALSE(pane.isFitIn());
    EXPECT_EQ(view.controller.zoomLabel()->text(), "100%");
    slider->setValue(0);
    EXPECT_DOUBLE_EQ(pane.scale(), pane.minScale());
    slider->setValue(100);
    EXPECT_DOUBLE_EQ(pane.scale(), 4.0);
    EXPECT_EQ(pane.zoomDestScale(), 4.0);
    EXPECT_EQ(pane.zoomDirection(), 0);

    // The label cuts the scale toward zero; the slider follows the pane.
    pane.setScale(0.6667);
    EXPECT_EQ(view.controller.zoomLabel()->text(), "66%");
    EXPECT_EQ(slider->value(), int(std::lround(view.controller.scaleToSlider(0.6667))));
}

TEST(ImageViewLabels, PositionLabel)
{
    EnvironmentScope environment;
    const auto a = photo(400, 300);
    const auto b = photo(400, 300);
    LargeView view({a, b, photo(400, 300)}, QVImageGridVTwo, QSize(300, 200));
    view.container().setFocusIndex(1);
    view.controller.updateInfoLabel();
    EXPECT_EQ(view.controller.infoLabel()->text(), QStringLiteral("2/3   %1").arg(b->fileName()));
    view.container().setFocusIndex(0);
    view.controller.updateInfoLabel();
    EXPECT_EQ(view.controller.infoLabel()->text(), QStringLiteral("1/3   %1").arg(a->fileName()));
    view.controller.thumbnailView()->setFileItemArray1(std::make_shared<QList<QVImageFileItem::Ptr>>());
    view.controller.updateInfoLabel();
    EXPECT_EQ(view.controller.infoLabel()->text(), "");
}

// While a divider is dragged the information pane keeps 200 to 400 points
// and the strip 48 to 96; dragged past half its limit a pane collapses.
TEST(ImageViewSplits, DragLimits)
{
    EnvironmentScope environment;
    clearSettings();
    QVImageViewController controller;
    QVImageViewSplitView* info = controller.imageInfoSplitView();
    QVImageViewSplitView* strip = controller.imageThumbSplitView();
    info->resize(1000, 700);
    strip->resize(700, 700);
    const int d = info->handleWidth();
    auto infoWidth = [&](int draggedTo) {
        return 1000 - controller.splitViewConstrainDragPosition(info, 1000 - draggedTo, 0);
    };
    auto stripHeight = [&](int draggedTo) {
        return 700 - controller.splitViewConstrainDragPosition(strip, 700 - draggedTo, 0);
    };
    EXPECT_EQ(infoWidth(500), 400);
    EXPECT_EQ(infoWidth(300), 300);
    EXPECT_EQ(infoWidth(150), 200 + d);
    EXPECT_EQ(infoWidth(50), d) << "collapsed";
    EXPECT_EQ(stripHeight(30), 48 + d);
    EXPECT_EQ(stripHeight(150), 96);
    EXPECT_EQ(stripHeight(70), 70);
    EXPECT_EQ(stripHeight(10), d) << "collapsed";
    // Not dragging (toggles, window resizes), the limits reach the edge.
    EXPECT_EQ(controller.splitViewConstrainMaxCoordinate(strip, 699, 0, false), 697);
    EXPECT_EQ(controller.splitViewConstrainMaxCoordinate(strip, 699, 0, true), 651);
    // The edit pane starts collapsed, its divider hidden.
    EXPECT_TRUE(controller.editSplitView()->isSubviewCollapsed(0));
    EXPECT_TRUE(controller.editSplitView()->isDividerHidden(0));

    // A mouse-down on a divider saves the size before the drag.
    controller.splitViewSavePosition(strip);
    EXPECT_EQ(UD::doubleValue(QStringLiteral("PhotoBinSplitPos"), 0), strip->height() - strip->splitPosition());
    controller.splitViewSavePosition(info);
    EXPECT_EQ(UD::doubleValue(QStringLiteral("ImageInfoSplitPos"), 0), info->width() - info->splitPosition());
}

// A window resize goes to the panes; the strip and the information pane
// keep their extents.
TEST(ImageViewSplits, ResizesGoToThePanes)
{
    EnvironmentScope environment;
    clearSettings();
    QVImageViewController controller;
    QWidget* window = controller.view();
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QVImageViewSplitView* strip = controller.imageThumbSplitView();
    QVImageViewSplitView* info = controller.imageInfoSplitView();
    const int stripBefore = strip->paneExtent(1);
    const int infoBefore = info->paneExtent(1);
    const int imageBefore = controller.imageContainerView()->width();
    EXPECT_GE(stripBefore, 47);
    EXPECT_LE(stripBefore, 96);
    window->resize(1400, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->paneExtent(1), stripBefore);
    EXPECT_EQ(info->paneExtent(1), infoBefore);
    EXPECT_EQ(controller.imageContainerView()->width(), imageBefore + 200);
    window->hide();
}

// The strip and the information pane come back in a new large view at the
// sizes their dividers were dragged to, the strip through the frames its
// split view keeps.
TEST(ImageViewSplits, DraggedSizesComeBackInTheNextLargeView)
{
    EnvironmentScope environment;
    clearSettings();
    int strip = 0;
    int info = 0;
    {
        QVImageViewController controller;
        controller.view()->resize(1200, 800);
        controller.view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.view()));
        QVImageViewSplitView* thumbSplit = controller.imageThumbSplitView();
        larkspin::test::dragDivider(thumbSplit, thumbSplit->height() - 1 - 90);
        QVImageViewSplitView* infoSplit = controller.imageInfoSplitView();
        larkspin::test::dragDivider(infoSplit, infoSplit->width() - 1 - 310);
        strip = thumbSplit->paneExtent(1);
        info = infoSplit->paneExtent(1);
        EXPECT_EQ(strip, 90);
        EXPECT_EQ(info, 310);
    }
    EXPECT_EQ(QVThumbContainerView::savedHeight(80), 90);
    QVImageViewController controller;
    controller.view()->resize(1200, 800);
    controller.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.view()));
    EXPECT_EQ(controller.imageThumbSplitView()->paneExtent(1), strip);
    EXPECT_EQ(controller.imageInfoSplitView()->paneExtent(1), info);
}

// The toggles animate the divider to the edge and back to the saved size
// (at least 48 and 200 points); a toggle while one runs is ignored.
TEST(ImageViewSplits, AnimatedToggles)
{
    FakeClockScope clock;
    EnvironmentScope environment;
    clearSettings();
    QVImageViewController controller;
    controller.view()->grab();
    QVImageViewSplitView* strip = controller.imageThumbSplitView();
    QVImageViewSplitView* info = controller.imageInfoSplitView();
    const int shownStrip = strip->height() - int(strip->splitPosition());

    controller.image_View_PhotoBin();
    EXPECT_TRUE(strip->isAnimationRunning());
    EXPECT_TRUE(controller.imageContainerView()->firstImageView()->interpolationNone());
    controller.image_View_PhotoBin(); // ignored
    clock->advance(1.0);
    EXPECT_FALSE(strip->isAnimationRunning());
    EXPECT_TRUE(strip->isSubviewCollapsed(1));
    EXPECT_FALSE(controller.imageContainerView()->firstImageView()->interpolationNone());
    EXPECT_EQ(UD::doubleValue(QStringLiteral("PhotoBinSplitPos"), 0), shownStrip);
    // The collapsed strip's divider is hidden and gives its room to the panes.
    EXPECT_TRUE(strip->isDividerHidden(0));
    EXPECT_EQ(controller.imageContainerView()->height(), strip->height());

    // Shown again below the minimum, it comes back 48 points tall.
    UD::setObject(QStringLiteral("PhotoBinSplitPos"), 30.0);
    controller.image_View_PhotoBin();
    clock->advance(1.0);
    EXPECT_EQ(strip->splitPosition(), strip->height() - 48);
    EXPECT_FALSE(strip->isDividerHidden(0));

    // The information pane with no saved width comes back 200 wide.
    controller.image_View_Info();
    clock->advance(1.0);
    EXPECT_TRUE(info->isSubviewCollapsed(1));
    UD::remove(QStringLiteral("ImageInfoSplitPos"));
    controller.image_View_Info();
    clock->advance(1.0);
    EXPECT_EQ(info->splitPosition(), info->width() - 200);
}

// "ImageViewStyle" absent at wake: 96 is written; present: it is read and
// not written again. A change lays out the panes' badges.
TEST(ImageViewStyle, WakeReadsOrWritesTheBadges)
{
    EnvironmentScope environment;
    clearSettings();
    {
        QVImageViewController controller;
        EXPECT_EQ(controller.style(), 96u);
        EXPECT_EQ(UD::integerValue(QStringLiteral("ImageViewStyle"), 0), 96);
    }
    UD::setObject(QStringLiteral("ImageViewStyle"), 32);
    UD::setObject(QStringLiteral("ImageGridType"), 3);
    UD::setObject(QStringLiteral("ImageCompareMode"), 1);
    QVImageViewController controller;
    EXPECT_EQ(controller.style(), 32u);
    EXPECT_EQ(controller.imageContainerView()->gridType(), QVImageGridFour);
    EXPECT_TRUE(controller.isCompareMode());
    controller.setStyle(64);
    EXPECT_EQ(UD::integerValue(QStringLiteral("ImageViewStyle"), 0), 64);
    clearSettings();
}

// The buttons fade in at once or after a delay; a request equal to the
// last does nothing; a new one replaces a pending one; at the end of a
// fade-out they are hidden.
TEST(ImageViewButtons, FadesAndRepeats)
{
    FakeClockScope clock;
    EnvironmentScope environment;
    LargeView view({photo(400, 300), photo(400, 300)});
    QVImageViewController& controller = view.controller;
    QVButton* next = controller.nextImageBtn();
    controller.showPrevNextButton(true, 0);
    EXPECT_FALSE(next->isHidden());
    clock->advance(0.4);
    controller.showPrevNextButton(false, 1.0);
    EXPECT_TRUE(controller.isPrevNextButtonRequestPending());
    controller.showPrevNextButton(false, 1.0); // the same request: nothing
    controller.showPrevNextButton(true, 0);    // cancels the pending hide
    EXPECT_FALSE(controller.isPrevNextButtonRequestPending());
    clock->advance(2.0);
    EXPECT_FALSE(next->isHidden());
    controller.showPrevNextButton(false, 1.0);
    clock->advance(1.0);
    EXPECT_FALSE(next->isHidden()) << "fading";
    clock->advance(1.0);
    EXPECT_TRUE(next->isHidden());
    EXPECT_TRUE(controller.prevImageBtn()->isHidden());

    // They are enabled where the strip can page.
    controller.updatePrevNextButton();
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(controller.prevImageBtn()->isEnabled());
}

// The key table: Option with Up or Down zooms, Shift with an arrow
// scrolls, plain Up and Down are taken and do nothing, Left and Right page
// while the strip can (else they go on), Space flags, Escape leaves.
TEST(ImageViewKeys, TheKeyTable)
{
    FakeClockScope clock;
    EnvironmentScope environment;
    FakeMainWindow window;
    environment.environment.mainWindow = &window;
    LargeView view({photo(4000, 3000), photo(4000, 3000)});
    QVImageViewController& controller = view.controller;
    QVImageView& pane = view.pane();
    KeyRecorder parent;
    QWidget* large = controller.view();
    large->setParent(&parent);

    // Zoom: one step in about the centre, then out again.
    pane.setScale(1.0);
    QTest::keyClick(large, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(controller.keyActionFlag(), 1);
    clock->advance(1.0);
    EXPECT_DOUBLE_EQ(pane.scale(), 2.0);
    QTest::keyClick(large, Qt::Key_Down, Qt::AltModifier);
    clock->advance(1.0);
    EXPECT_DOUBLE_EQ(pane.scale(), 1.0);

    // Shift scrolls (the panes' own animations restore interpolation).
    QTest::keyClick(large, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(controller.keyActionFlag(), 2);
    QTest::keyClick(large, Qt::Key_Up);
    EXPECT_EQ(controller.keyActionFlag(), 0);
    QTest::keyClick(large, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_TRUE(parent.keys.isEmpty()) << "plain and other Up and Down are taken";

    // Right with a page ahead: the panes draw fast until the key is up,
    // the buttons hide at once.
    controller.showPrevNextButton(true, 0);
    QTest::keyPress(large, Qt::Key_Right);
    EXPECT_TRUE(pane.interpolationNone());
    EXPECT_EQ(controller.controllAnimationFlag(), 2);
    QTest::keyRelease(large, Qt::Key_Right);
    EXPECT_FALSE(pane.interpolationNone());
    EXPECT_EQ(controller.thumbnailView()->focusIndex(), 1);
    // Left pages back; with nothing before the focus it goes on to the window.
    QTest::keyClick(large, Qt::Key_Left);
    EXPECT_EQ(controller.thumbnailView()->focusIndex(), 0);
    EXPECT_TRUE(parent.keys.isEmpty());
    QTest::keyClick(large, Qt::Key_Left);
    QTest::keyClick(large, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(parent.keys, (QList<int>{Qt::Key_Left, Qt::Key_Left}));

    // In compare mode the zoom keys act on every visible pane.
    view.container().setGridType(QVImageGridVTwo);
    controller.setCompareMode(1);
    view.pane(0).setScale(1.0);
    view.pane(1).setScale(1.0);
    QTest::keyClick(large, Qt::Key_Up, Qt::AltModifier);
    clock->advance(1.0);
    EXPECT_DOUBLE_EQ(view.pane(0).scale(), 2.0);
    EXPECT_DOUBLE_EQ(view.pane(1).scale(), 2.0);
    controller.setCompareMode(0);
    view.container().setGridType(QVImageGridOne);

    // Space and Escape reach the main window; other keys go on.
    QTest::keyClick(large, Qt::Key_Space);
    EXPECT_EQ(window.flags, 1);
    QTest::keyClick(large, Qt::Key_Escape);
    EXPECT_EQ(window.leaves, 1);
    parent.keys.clear();
    // (These last keys carry no modifier, so none stays held for later tests.)
    QTest::keyClick(large, Qt::Key_Return);
    QTest::keyClick(large, Qt::Key_A);
    EXPECT_EQ(parent.keys, (QList<int>{Qt::Key_Return, Qt::Key_A}));

    large->setParent(nullptr);
}

// The window that holds the large view may go before the controller does:
// the view's events while it is destroyed leave the controller alone, and
// the controller then has no view to delete.
TEST(ImageViewLifetime, TheWindowGoesFirst)
{
    EnvironmentScope environment;
    FakeMainWindow window;
    environment.environment.mainWindow = &window;
    auto controller = std::make_unique<QVImageViewController>();
    auto* holder = new QWidget;
    controller->view()->setParent(holder);
    holder->resize(800, 600);
    holder->show();
    controller->view()->setFocus();
    delete holder;
    EXPECT_EQ(controller->view(), nullptr);
    controller.reset();
}

// A resize of the shown window: a fitted photo is fitted to the new pane
// at once, larger or smaller, and the zoom label tells the new scale; a
// photo zoomed by hand keeps its scale.
TEST(ImageViewSplits, AResizeRefitsAFittedPhoto)
{
    FakeClockScope clock;
    EnvironmentScope environment;
    clearSettings();
    QVImageViewController controller;
    QWidget* window = controller.view();
    window->resize(1200, 800);
    const QList<QVImageFileItem::Ptr> list{photo(4000, 3000)};
    controller.thumbnailView()->setFileItemArray1(std::make_shared<QList<QVImageFileItem::Ptr>>(list));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QVImageView& pane = *controller.imageContainerView()->focusImageView();
    pane.fitInWithAnimation(false);
    auto label = [&controller] { return controller.zoomLabel()->text(); };
    auto percent = [](double scale) { return QStringLiteral("%1%").arg(int(scale * 100)); };
    for (const QSize size : {QSize(700, 500), QSize(1500, 1000)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        QCoreApplication::processEvents();
        clock->advance(1.0);
        EXPECT_TRUE(pane.isFitIn());
        EXPECT_DOUBLE_EQ(pane.scale(), pane.fitInScale());
        EXPECT_EQ(label(), percent(pane.fitInScale()));
    }
    pane.setIsFitIn(false);
    pane.setScale(0.5);
    window->resize(900, 600);
    QCoreApplication::processEvents();
    clock->advance(1.0);
    EXPECT_DOUBLE_EQ(pane.scale(), 0.5);
    EXPECT_EQ(label(), percent(0.5));
    window->hide();
}
