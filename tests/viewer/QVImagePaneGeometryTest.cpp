// The image pane's geometry: zoom steps, limits, the fit-in layout, pan
// limits, the animated zoom and rotation on fake time, compare mode's common
// size, the swipe offset and the navigator rule.
#include "ViewerTestSupport.h"

#include "controls/QVImagePaneInterpolation.h"
#include "viewer/QVPropertyAnimator.h"

#include <QLabel>

using namespace viewertest;
using larkspin::test::FakeClockScope;

namespace {

// Runs the pane's animations to their end.
void finish(FakeClockScope& clock) { clock->advance(1.0); }

} // namespace

TEST(ImagePaneGeometry, ZoomSteps)
{
    struct Case {
        double from;
        double in;
        double out;
    };
    const QList<Case> cases{
        {0.7, 1.0, 0.6667}, {1.0, 2.0, 0.6667}, {3.5, 4.0, 3.0},   {4.0, 4.0, 3.0},
        {0.3, 0.3333, 0.25}, {0.01, 0.015, 0.01}, {0.005, 0.01, 0.01}, {0.0833, 0.125, 0.0625},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(QVImageView::zoomInScale(c.from), c.in);
        EXPECT_EQ(QVImageView::zoomOutScale(c.from), c.out);
    }
    EXPECT_EQ(QVImageView::kZoomScales.size(), 18u);
    EXPECT_EQ(QVImageView::kZoomScales[11], 0.3333); // a decimal step, not a third
    EXPECT_EQ(QVImageView::maxScale(), 4.0);
}

// The fit-in layout, the smallest scale and the pan limits, by photo, pane
// and angle.
TEST(ImagePaneGeometry, FitMinimumAndPanLimits)
{
    struct Case {
        QSizeF photo;
        QSize pane;
        double angle;
        double fit;
        double minimum;
        QRectF fitted; // where the fitted photo lies in the pane
    };
    const QList<Case> cases{
        {{400, 300}, {1000, 800}, 0, 1.0, 20.0 / 400, {300, 250, 400, 300}},  // small: not enlarged, centred
        {{100, 80}, {1000, 800}, 0, 1.0, 0.2, {450, 360, 100, 80}},
        {{10000, 5000}, {1000, 800}, 0, 0.1, 0.01, {0, 150, 1000, 500}},    // held at 0.01
        {{20, 10}, {1000, 800}, 0, 1.0, 1.0, {490, 395, 20, 10}},            // at most 1.0
        {{4000, 3000}, {1000, 800}, 90, 0.2, 0.005, {200, 0, 600, 800}}, // turned: fits by its height
        {{0, 0}, {1000, 800}, 0, 1.0, 1.0, {500, 400, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(c.photo.width()).arg(c.photo.height()).arg(c.angle).toStdString());
        LargeView view({photo(c.photo.width(), c.photo.height())}, QVImageGridOne, c.pane);
        QVImageView& pane = view.pane();
        pane.setAngle(c.angle);
        EXPECT_DOUBLE_EQ(pane.fitInScale(), c.fit);
        EXPECT_NEAR(pane.minScale(), std::max(0.01, std::min(1.0, c.minimum)), 1e-9);
        pane.fitInWithAnimation(false);
        EXPECT_TRUE(pane.isFitIn());
        EXPECT_DOUBLE_EQ(pane.scale(), c.fit);
        const QRectF drawn = pane.imageDrawRect(pane.imageSize());
        EXPECT_NEAR(drawn.x(), c.fitted.x(), 1.0);
        EXPECT_NEAR(drawn.y(), c.fitted.y(), 1.0);
        EXPECT_NEAR(drawn.width(), c.fitted.width(), 1e-6);
        EXPECT_NEAR(drawn.height(), c.fitted.height(), 1e-6);
    }

    // Panning a zoomed photo past its edges holds the edges at the pane's
    // edges; the stored anchor follows the request; a photo that fits stays
    // centred and in fit-in mode.
    LargeView view({photo(2000, 1600)}, QVImageGridOne, QSize(1000, 800));
    QVImageView& pane = view.pane();
    pane.fitInWithAnimation(false);
    pane.tryMoveDrawAnchorToPoint(QPointF(700.6, 400));
    EXPECT_TRUE(pane.isFitIn()) << "nothing new to show at the fit scale";
    pane.setIsFitIn(false);
    pane.setScale(1.0);
    pane.tryMoveDrawAnchorToPoint(QPointF(5000.7, -3000.2));
    EXPECT_EQ(pane.drawAnchor(), QPointF(5000, -3001));
    const QRectF drawn = pane.imageDrawRect(pane.imageSize());
    EXPECT_EQ(drawn.topLeft(), QPointF(0, -800));
    const auto corners = pane.visibleRectInImage();
    EXPECT_EQ(corners[0], QPointF(0, 800));
    EXPECT_EQ(corners[2], QPointF(1000, 1600));
    EXPECT_EQ(pane.pointFromImage(QPointF(0, 1600)), QPointF(0, 800));
}

// Zoom steps given faster than their animation step on from the pending
// target; the other direction starts from the momentary scale. Interpolation
// is off while any step runs and back on after the last.
TEST(ImagePaneGeometry, AnimatedZoom)
{
    FakeClockScope clock;
    LargeView view({photo(4000, 3000)});
    QVImageView& pane = view.pane();
    pane.setScale(1.0);
    pane.zoomInAtPoint();
    clock->advance(0.1);
    pane.zoomInAtPoint();
    EXPECT_TRUE(pane.interpolationNone());
    EXPECT_TRUE(pane.isZooming());
    EXPECT_EQ(pane.zoomAnimationRef(), 2);
    finish(clock);
    EXPECT_DOUBLE_EQ(pane.scale(), 3.0);
    EXPECT_FALSE(pane.isZooming());
    EXPECT_FALSE(pane.interpolationNone());
    EXPECT_EQ(pane.zoomAnimationRef(), 0);
    EXPECT_EQ(pane.zoomDirection(), 1) << "a finished step keeps its direction";

    // Halfway through a step from 1.0 to 2.0 the ease-out curve is past the
    // middle; a zoom out then targets the step below the momentary scale.
    pane.setZoomDirection(0);
    pane.setScale(1.0);
    pane.zoomInAtPoint();
    clock->advance(0.25);
    EXPECT_GT(pane.scale(), 1.5);
    EXPECT_LT(pane.scale(), 2.0);
    EXPECT_NEAR(QVPropertyAnimator::easeOut(0.5), 0.6846, 1e-3); // cubic Bézier 0, 0, 0.58, 1
    pane.zoomOutAtPoint();
    EXPECT_EQ(pane.zoomDestScale(), 1.0);
    finish(clock);
    EXPECT_DOUBLE_EQ(pane.scale(), 1.0);

    // A zoom about a point keeps the photo point under it.
    const QPointF at(200.4, 100.9);
    const QPointF before = pane.pointToImage(QPointF(200, 100));
    pane.zoomInAtPoint(&at);
    finish(clock);
    EXPECT_DOUBLE_EQ(pane.scale(), 2.0);
    const QPointF after = pane.pointToImage(QPointF(200, 100));
    EXPECT_NEAR(after.x(), before.x(), 1e-9);
    EXPECT_NEAR(after.y(), before.y(), 1e-9);

    // At the largest scale nothing more happens.
    pane.setScale(4.0);
    pane.setZoomDirection(0);
    EXPECT_FALSE(pane.canZoomIn());
    pane.zoomInAtPoint();
    EXPECT_FALSE(pane.isZooming());

    // Fit-in and actual size animate, then take their modes.
    pane.fitInWithAnimation(true);
    EXPECT_FALSE(pane.isFitIn());
    finish(clock);
    EXPECT_TRUE(pane.isFitIn());
    EXPECT_DOUBLE_EQ(pane.scale(), 0.25);
    EXPECT_EQ(pane.zoomDirection(), 0);
    pane.actualSize();
    EXPECT_FALSE(pane.isFitIn());
    finish(clock);
    EXPECT_DOUBLE_EQ(pane.scale(), 1.0);
    EXPECT_FALSE(pane.interpolationNone());
}

// Rotation takes the short way between the right angles and ends
// normalised; one turn at a time.
TEST(ImagePaneGeometry, RotationTheShortWay)
{
    FakeClockScope clock;
    LargeView view({photo(4000, 3000)});
    QVImageView& pane = view.pane();
    struct Case {
        double from;
        std::function<void(QVImageView&)> turn;
        double through; // an angle (normalised) seen halfway
        double end;
    };
    const QList<Case> cases{
        {180, [](QVImageView& p) { p.rotateToAngle(-90); }, 225, -90},
        {-90, [](QVImageView& p) { p.rotateToAngle(180); }, 225, 180},
        {-90, [](QVImageView& p) { p.rotateToAngle(90); }, 0, 90},
        {180, [](QVImageView& p) { p.cwRotate(); }, 225, -90},
        {0, [](QVImageView& p) { p.ccwRotate(); }, -45 + 360, -90},
        {90, [](QVImageView& p) { p.rotateToAngle(450); }, 90, 90}, // already there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        pane.setAngle(c.from);
        c.turn(pane);
        // The curve is at its middle well before half the time.
        double seen = pane.angle();
        for (int i = 0; i < 40 && std::abs(seen - c.through) > 12; ++i) {
            clock->advance(1.0 / 120);
            seen = pane.angle();
        }
        EXPECT_NEAR(seen, c.through, 12);
        finish(clock);
        EXPECT_EQ(pane.angle(), c.end);
        EXPECT_FALSE(pane.isRotating());
        EXPECT_FALSE(pane.interpolationNone());
    }
    pane.setAngle(0);
    pane.ccwRotate();
    EXPECT_TRUE(pane.isRotating());
    pane.ccwRotate();
    pane.rotateToAngle(180);
    finish(clock);
    EXPECT_EQ(pane.angle(), -90) << "requests during a turn are ignored";

    for (const auto& [set, stored] : QList<QPair<double, double>>{{450, 90}, {270, -90}, {360, 0}, {-180, 180}}) {
        pane.setAngle(set);
        EXPECT_EQ(pane.angle(), stored) << set;
    }
}

// Compare mode lays out one common size; the swipe offset moves every
// visible pane; the navigator shows once the photo does not fit.
TEST(ImagePaneGeometry, CompareModeSwipeAndNavigator)
{
    const auto wide = photo(4000, 3000);
    const auto turned = photo(3000, 4000, 90);
    const auto small = photo(2000, 1000);
    LargeView view({wide, turned, small, photo(10, 10)}, QVImageGridFour, QSize(500, 400));
    view.controller.setCompareMode(1);
    ASSERT_TRUE(view.controller.isCompareMode());
    EXPECT_EQ(view.container().displaySize(), QSizeF(4000, 3000));
    EXPECT_EQ(view.pane(0).imageSize(), QSizeF(4000, 3000));
    EXPECT_EQ(view.pane(1).imageSize(), QSizeF(3000, 4000)) << "turned back by its own rotation";
    EXPECT_EQ(view.pane(2).imageSize(), QSizeF(4000, 3000));
    view.pane(1).setAngle(-turned->rotateAngle());
    view.pane(1).fitInWithAnimation(false);
    EXPECT_EQ(view.pane(1).imageDrawRect(view.pane(1).imageSize()).size(), QSizeF(500, 375));
    view.container().setGridType(QVImageGridOne);
    EXPECT_FALSE(view.controller.isCompareMode());
    EXPECT_EQ(view.pane(0).imageSize(), QSizeF(4000, 3000));
    view.container().setGridType(QVImageGridFour);

    int redraws = 0;
    view.pane(2).setSwapOffset(30);
    for (QVImageView* pane : view.container().visibleImageView())
        redraws += pane->swapOffset() == 30;
    EXPECT_EQ(redraws, 4);
    EXPECT_EQ(view.pane(0).swapImageFileItem(), nullptr) << "no page forward with four photos";
    view.pane(2).setSwapOffset(0);

    // The navigator: a 400 x 300 photo in a 1000 x 800 pane fits up to 2.5
    // (enlarged to the pane); the focus pane's text cuts the scale.
    view.controller.setCompareMode(0);
    LargeView single({photo(400, 300)}, QVImageGridOne, QSize(1000, 800));
    QVImageView& pane = single.pane();
    QWidget* navigator = single.controller.navigationView();
    QLabel* label = navigator->findChild<QLabel*>();
    pane.setScale(1.0);
    EXPECT_FALSE(pane.shouldShowNavigation());
    pane.setScale(2.5);
    EXPECT_FALSE(pane.shouldShowNavigation());
    EXPECT_TRUE(navigator->isHidden());
    pane.setScale(2.6);
    EXPECT_TRUE(pane.shouldShowNavigation());
    EXPECT_FALSE(navigator->isHidden());
    EXPECT_EQ(label->text(), "260%");
    LargeView large({photo(20000, 16000)}, QVImageGridOne, QSize(1000, 800));
    QLabel* largeLabel = large.controller.navigationView()->findChild<QLabel*>();
    for (const auto& [scale, text] : QList<QPair<double, QString>>{{0.1667, "16%"}, {0.6667, "66%"}, {0.0833, "8%"}}) {
        large.pane().setScale(scale);
        EXPECT_EQ(largeLabel->text(), text);
    }
    pane.fitInWithAnimation(false);
    pane.setScale(pane.scale());
    EXPECT_TRUE(navigator->isHidden());
}

// The held controls (zoom slider, previous and next buttons) switch the
// visible panes of the large view to fast drawing, with or without a redraw.
TEST(ImagePaneGeometry, HeldControlsSwitchTheVisiblePanes)
{
    LargeView view({photo(400, 300), photo(400, 300)}, QVImageGridVTwo);
    QVImagePaneInterpolation::setInterpolationNoneWithoutUpdate(true);
    EXPECT_TRUE(view.pane(0).interpolationNone());
    EXPECT_TRUE(view.pane(1).interpolationNone());
    EXPECT_FALSE(view.pane(2).interpolationNone()) << "hidden panes are left alone";
    QVImagePaneInterpolation::setInterpolationNone(false);
    EXPECT_FALSE(view.pane(0).interpolationNone());
    EXPECT_FALSE(view.pane(1).interpolationNone());
}
