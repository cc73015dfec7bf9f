// The slideshow's transitions and stage: the style map (out of range builds
// the ripple), the parameters each style takes from the stage, every
// style's first and last frames probed against the old and the new slide
// (and a middle frame that is neither), and the stage's rebuild rules,
// ends and interruptions on fake time.
#include "controls/ControlsTestSupport.h"

#include "viewer/QVSlideshowImageView.h"
#include "viewer/QVSlideshowTransition.h"
#include "viewer/QVSlideshowTransitionImages.h"
#include "viewer/QVSlideshowView.h"
#include "viewer/QVSlideshowViewDelegate.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using larkspin::test::FakeClockScope;

namespace {

QImage slide(QColor color, QSize size = QSize(320, 200))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A 7 x 5 grid of probes inside the frame.
QList<QPoint> probes(QSize size)
{
    QList<QPoint> points;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 7; ++i)
            points.append(QPoint((2 * i + 1) * size.width() / 14, (2 * j + 1) * size.height() / 10));
    return points;
}

int probesOf(const QImage& frame, QColor color)
{
    int count = 0;
    for (const QPoint& p : probes(frame.size()))
        count += frame.pixelColor(p) == color;
    return count;
}

struct Ends : QVSlideshowViewDelegate {
    void animationDidStop(bool finished) override { ends.append(finished); }
    void mouseMoved(QPointF) override { ++moves; }
    QList<bool> ends;
    int moves = 0;
};

} // namespace

TEST(SlideshowTransitionTest, StyleMapAndSizeDependence)
{
    struct Case {
        qint32 style;
        QVTransitionStyle kind;
        bool sized;
    };
    const Case cases[] = {
        {0, QVTransitionFade, false},         {1, QVTransitionMoveIn, false},   {2, QVTransitionPush, false},
        {3, QVTransitionReveal, false},       {4, QVTransitionCopyMachine, true}, {5, QVTransitionDisintegrate, true},
        {6, QVTransitionDissolve, false},     {7, QVTransitionFlash, true},     {8, QVTransitionMod, true},
        {9, QVTransitionPageCurl, true},      {10, QVTransitionRipple, true},   {11, QVTransitionSwipe, false},
        {-1, QVTransitionRipple, true},       {12, QVTransitionRipple, true},   {40, QVTransitionRipple, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const QVSlideshowTransition transition(c.style, 1.0, QSizeF(160, 100));
        EXPECT_EQ(transition.style(), c.style);
        EXPECT_EQ(transition.kind(), c.kind);
        EXPECT_EQ(QVSlideshowTransition::dependsOnSize(transition.kind()), c.sized);
    }
}

TEST(SlideshowTransitionTest, ParametersFollowTheBounds)
{
    const QSizeF bounds(1600, 1000);
    const QVSlideshowTransition copy(QVTransitionCopyMachine, 1.0, bounds);
    EXPECT_EQ(copy.parameters().extent, QRectF(0, 0, 1600, 1000));
    const QVSlideshowTransition flash(QVTransitionFlash, 1.0, bounds);
    EXPECT_EQ(flash.parameters().center, QPointF(800, 500));
    EXPECT_EQ(flash.parameters().extent, QRectF(0, 0, 1600, 1000));
    const QVSlideshowTransition curl(QVTransitionPageCurl, 1.0, bounds);
    EXPECT_FLOAT_EQ(curl.parameters().angle, -0.7853982f);
    const QVSlideshowTransition ripple(QVTransitionRipple, 1.0, bounds);
    EXPECT_EQ(ripple.parameters().center, QPointF(800, 500));

    // The mask is stretched to the stage: scale h / mh and aspect
    // (w / mw) / (h / mh).
    const QVSlideshowTransition mask(QVTransitionDisintegrate, 1.0, bounds);
    const double side = QVSlideshowTransitionImages::kMaskSize;
    EXPECT_FLOAT_EQ(mask.parameters().maskScale, float(1000 / side));
    EXPECT_FLOAT_EQ(mask.parameters().maskAspectRatio, float(1600 / side) / float(1000 / side));
    EXPECT_EQ(mask.inputMaskImage().size(), QSize(1600, 1000));
    // Twice the pixels on a doubled screen.
    EXPECT_EQ(QVSlideshowTransition(QVTransitionDisintegrate, 1.0, QSizeF(160, 100), 2.0).inputMaskImage().size(),
              QSize(320, 200));
}

TEST(SlideshowTransitionTest, MadePicturesAreStableAndVaried)
{
    const QImage& mask = QVSlideshowTransitionImages::transitionMask();
    ASSERT_EQ(mask.size(), QSize(512, 512));
    int low = 255, high = 0;
    for (int y = 0; y < mask.height(); y += 7)
        for (int x = 0; x < mask.width(); x += 7) {
            low = std::min(low, qGray(mask.pixel(x, y)));
            high = std::max(high, qGray(mask.pixel(x, y)));
        }
    EXPECT_LT(low, 40);
    EXPECT_GT(high, 215);
    const QImage& shine = QVSlideshowTransitionImages::restrictedShine();
    EXPECT_EQ(shine.size(), QSize(256, 256));
    EXPECT_NE(qAlpha(shine.pixel(40, 40)), qAlpha(shine.pixel(108, 108)));
}

// Every style, and a value out of range: t = 0 is the old slide, t = 1 the
// new one, half way something of both or of neither.
TEST(SlideshowTransitionTest, FirstFrameOldLastFrameNew)
{
    const QColor red(230, 20, 20), blue(20, 40, 230);
    const QImage from = slide(red);
    const QImage to = slide(blue);
    const int all = int(probes(from.size()).size());
    for (qint32 style = 0; style <= kTransitionStyleCount; ++style) {
        SCOPED_TRACE(style);
        const QVSlideshowTransition transition(style, 1.0, QSizeF(from.size()));
        EXPECT_EQ(probesOf(transition.frame(from, to, 0.0), red), all);
        EXPECT_EQ(probesOf(transition.frame(from, to, 1.0), blue), all);
        // Beyond the ends the frames hold.
        EXPECT_EQ(probesOf(transition.frame(from, to, -0.5), red), all);
        EXPECT_EQ(probesOf(transition.frame(from, to, 1.5), blue), all);
        const QImage middle = transition.frame(from, to, 0.5);
        EXPECT_LT(probesOf(middle, red), all);
        EXPECT_LT(probesOf(middle, blue), all);
    }
}

// The moving styles put each slide where it belongs half way, also when the
// stage has grown since they were built (they are not built again).
TEST(SlideshowTransitionTest, MovingStylesHalfWay)
{
    const QColor red(230, 20, 20), blue(20, 40, 230);
    const QImage from = slide(red), to = slide(blue);
    struct Case {
        QVTransitionStyle style;
        QColor left, right;
    };
    const Case cases[] = {
        {QVTransitionMoveIn, blue, red},
        {QVTransitionPush, blue, red},
        {QVTransitionReveal, blue, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        const QImage frame = QVSlideshowTransition(c.style, 1.0, QSizeF(100, 50)).frame(from, to, 0.5);
        EXPECT_EQ(frame.pixelColor(40, 100), c.left);
        EXPECT_EQ(frame.pixelColor(280, 100), c.right);
    }
    // The copy machine and the swipe sweep from the left.
    for (QVTransitionStyle style : {QVTransitionCopyMachine, QVTransitionSwipe}) {
        const QImage frame = QVSlideshowTransition(style, 1.0, QSize(1600, 200)).frame(slide(red, QSize(1600, 200)),
                                                                                      slide(blue, QSize(1600, 200)), 0.5);
        EXPECT_EQ(frame.pixelColor(20, 100), blue);
        EXPECT_EQ(frame.pixelColor(1580, 100), red);
    }
}

// ---- The stage -------------------------------------------------------------------------------

class SlideshowStageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage.resize(320, 200);
        stage.show();
        stage.setDelegate(&ends);
    }
    void show(QColor color) { stage.transitionToImage(slide(color, QSize(64, 40)), 0, false, false, 0, 96); }

    FakeClockScope clock;
    Ends ends;
    QVSlideshowView stage;
};

TEST_F(SlideshowStageTest, RebuildRules)
{
    int builds = stage.transitionBuildCount();
    stage.setTransitionStyle(QVTransitionPageCurl);
    EXPECT_EQ(stage.transitionBuildCount(), ++builds);
    stage.setTransitionStyle(QVTransitionPageCurl);
    stage.setTransitionDuration(1.0);
    EXPECT_EQ(stage.transitionBuildCount(), builds);
    stage.setTransitionDuration(0.5);
    EXPECT_EQ(stage.transitionBuildCount(), ++builds);
    EXPECT_EQ(stage.transition()->duration(), 0.5);

    // A size change rebuilds the page curl with the new extent...
    stage.resize(640, 400);
    EXPECT_EQ(stage.transitionBuildCount(), ++builds);
    EXPECT_EQ(stage.transition()->parameters().extent, QRectF(0, 0, 640, 400));
    // ... and leaves the dissolve alone.
    stage.setTransitionStyle(QVTransitionDissolve);
    ++builds;
    stage.resize(500, 300);
    EXPECT_EQ(stage.transitionBuildCount(), builds);

    // Clearing drops the duration: setting 0.5 again builds anew.
    stage.clearTransition();
    EXPECT_EQ(stage.transitionDuration(), 0);
    EXPECT_EQ(stage.transition(), nullptr);
    stage.setTransitionDuration(0.5);
    EXPECT_EQ(stage.transitionBuildCount(), ++builds);
    ASSERT_NE(stage.transition(), nullptr);
}

TEST_F(SlideshowStageTest, FirstSlideIsAddedAndReportsItsEnd)
{
    stage.setTransitionDuration(1.0);
    stage.clearTransition();
    stage.setTransitionDuration(1.0);
    EXPECT_EQ(stage.currentImageView(), nullptr);
    show(Qt::red);
    ASSERT_NE(stage.currentImageView(), nullptr);
    EXPECT_TRUE(stage.isTransitionRunning());
    clock->advance(0.5);
    EXPECT_NEAR(stage.transitionProgress(), 0.5, 0.02);
    EXPECT_TRUE(ends.ends.isEmpty());
    clock->advance(0.6);
    EXPECT_FALSE(stage.isTransitionRunning());
    EXPECT_EQ(ends.ends, QList<bool>{true});
    EXPECT_TRUE(stage.currentImageView()->isVisibleTo(&stage));
}

TEST_F(SlideshowStageTest, ANewSlideEndsTheRunningTransitionUnfinished)
{
    show(Qt::red);
    clock->advance(0.3);
    QVSlideshowImageView* first = stage.currentImageView();
    show(Qt::blue);
    EXPECT_EQ(ends.ends, QList<bool>{false});
    EXPECT_NE(stage.currentImageView(), first);
    EXPECT_EQ(stage.findChildren<QVSlideshowImageView*>().size(), 1);
    EXPECT_TRUE(stage.isTransitionRunning());
    clock->advance(1.1);
    EXPECT_EQ(ends.ends, (QList<bool>{false, true}));
}

TEST_F(SlideshowStageTest, StyleChangedDuringAShowAppliesToTheNextSlide)
{
    stage.setTransitionStyle(QVTransitionFade);
    show(Qt::red);
    clock->advance(0.2);
    stage.setTransitionStyle(QVTransitionRipple);
    // The running fade goes on to its end.
    clock->advance(1.0);
    EXPECT_EQ(ends.ends, QList<bool>{true});
    show(Qt::blue);
    EXPECT_EQ(stage.transition()->kind(), QVTransitionRipple);
    clock->advance(1.1);
    EXPECT_EQ(ends.ends, (QList<bool>{true, true}));
}

TEST_F(SlideshowStageTest, PointerMovesReachTheDelegate)
{
    larkspin::test::sendMouse(stage, QEvent::MouseMove, QPoint(10, 10));
    EXPECT_EQ(ends.moves, 1);
}

// A slide keeps small photos at their size, fits big ones, turns them and
// draws the badges the large view's style asks for.
TEST(SlideshowImageViewTest, FitTurnAndBadges)
{
    QVSlideshowImageView view;
    view.resize(200, 100);
    view.setImage(slide(Qt::green, QSize(40, 20)));
    EXPECT_EQ(view.drawTransform().mapRect(QRectF(0, 0, 40, 20)), QRectF(80, 40, 40, 20));
    view.setImage(slide(Qt::green, QSize(400, 100)));
    EXPECT_EQ(view.drawTransform().mapRect(QRectF(0, 0, 400, 100)), QRectF(0, 25, 200, 50));
    view.setAngle(-90);
    EXPECT_EQ(view.drawTransform().mapRect(QRectF(0, 0, 400, 100)).size(), QSizeF(25, 100));

    view.setAngle(0);
    view.setImage(QImage());
    view.setFlagged(true);
    view.setStar(3);
    auto badgePixels = [&view](QRect area) {
        const QImage shot = view.snapshot(view.size(), 1.0);
        int lit = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                lit += shot.pixelColor(x, y) != QColor(Qt::black);
        return lit;
    };
    const QRect flag(5, 5, 16, 16), star(23, 5, 40, 16);
    view.setBadgeStyle(96);
    EXPECT_GT(badgePixels(flag), 10);
    EXPECT_GT(badgePixels(star), 10);
    // Without the star badge a rated slide shows no star; without the flag
    // badge the stars move to the corner.
    view.setBadgeStyle(32);
    EXPECT_GT(badgePixels(flag), 10);
    EXPECT_EQ(badgePixels(star), 0);
    view.setBadgeStyle(64);
    EXPECT_GT(badgePixels(QRect(5, 5, 16, 16)), 10);
    view.setBadgeStyle(0);
    EXPECT_EQ(badgePixels(QRect(0, 0, 80, 30)), 0);
}
