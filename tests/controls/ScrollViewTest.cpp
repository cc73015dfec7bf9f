/*
 * Checks how scroll views turn wheel, trackpad and jog scroller input into movement. A classic
 * wheel sets a destination that a timed animation runs to, phased trackpad events scroll directly
 * between their own begin and end hooks, and a held jog scroller pushes the destination on
 * repeatedly. A probe subclass sets line size and rounding and counts the hooks. Most tests
 * replace the clock first, so an animation moves only when they advance it. The build queue hook
 * is global, so tests that set it must clear it again.
 */
#include "controls/ControlsTestSupport.h"

#include "controls/QVImageBrowserScrollView.h"
#include "controls/QVOutlineScrollView.h"
#include "controls/QVScrollView.h"
#include "controls/QVScroller.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vector>

using larkspin::test::FakeClockScope;
using larkspin::test::sendMouse;

namespace {

// A scroll view with a line size of its own that records its hooks.
class ProbeScrollView : public QVScrollView {
public:
    // A line of 16 is the step behind most expected figures: one click from 100 gives 116.
    double line = 16;
    double grid = 0; // destinations rounded to multiples of it (0: none)
    bool magic = true;
    int willBegin = 0, magicWillBegin = 0, magicDidEnd = 0;
    std::vector<qint64> didEnd;

    double scrollLine() const override { return line; }
    bool useMagicScroll() const override { return magic; }
    // With a grid of 40, 416 / 40 = 10.4 rounds to 10 and gives 400, while 432 / 40 = 10.8 gives
    // 440.
    double roundPosition(double position) const override
    {
        return grid > 0 ? std::nearbyint(position / grid) * grid : position;
    }
    void scrollTimeWillBegin() override { ++willBegin; }
    void scrollTimeDidEnd(qint64 direction) override { didEnd.push_back(direction); }
    void magicScrollWillBegin() override { ++magicWillBegin; }
    void magicScrollDidEnd() override { ++magicDidEnd; }
};

// The document is narrower than the view and by default very tall, so only vertical scrolling is
// possible and destinations stay clear of the end. Processing events at the end lets the layout
// settle before a test reads or sets positions.
template <typename View>
void setUpView(View& view, int documentHeight = 100000)
{
    auto* doc = new QWidget;
    doc->resize(180, documentHeight);
    view.setDocumentView(doc);
    view.resize(200, 200);
    view.show();
    QCoreApplication::processEvents();
}

// One click of a classic wheel: +1 scrolls up (towards smaller positions).
void wheelClick(QVScrollView& view, int clicks)
{
    // An empty pixel delta and no phase are what mark the event as coming from a classic wheel.
    QWheelEvent event(QPointF(10, 10), view.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, 120 * clicks), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

// The phase decides how the view treats the event. Negative pixels scroll down, towards larger
// positions.
void trackpad(QVScrollView& view, Qt::ScrollPhase phase, int pixels)
{
    QWheelEvent event(QPointF(10, 10), view.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(0, pixels),
                      QPoint(0, pixels), Qt::NoButton, Qt::NoModifier, phase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

double y(const QVScrollView& view) { return view.qvScrollPoint().y(); }

} // namespace

TEST(ScrollView, WheelClicksInOneDirectionAccumulateOntoTheRunningDestination)
{
    FakeClockScope clock;
    ProbeScrollView view;
    setUpView(view);
    view.setQvScrollPoint(QPointF(0, 100));

    wheelClick(view, -1);
    EXPECT_EQ(view.scrollStopPos(), 116);
    clock->advance(0.1);
    const double reached = y(view);
    EXPECT_GT(reached, 100);
    // Strictly between start and destination, so the next click arrives while the animation is
    // still running.
    EXPECT_LT(reached, 116);
    wheelClick(view, -1);
    clock->advance(0.05);
    wheelClick(view, -1);
    // Three lines from where the first click started, not from where the
    // animation had got to.
    EXPECT_EQ(view.scrollStopPos(), 148);

    clock->advance(1.0);
    EXPECT_EQ(y(view), 148);
    EXPECT_FALSE(view.isScrolling());
    // The three clicks form one scroll: one begin, and one end with direction 1 for downwards.
    EXPECT_EQ(view.willBegin, 1);
    ASSERT_EQ(view.didEnd.size(), 1u);
    EXPECT_EQ(view.didEnd[0], 1);
    EXPECT_EQ(view.amtScrollFlag(), 0);
}

// With destinations rounded, steps smaller than the rounding add up onto
// the position asked for: two 16-point lines on a 40-point grid reach 40,
// where each alone rounds back to the start.
TEST(ScrollView, StepsBelowTheRoundingAddUp)
{
    FakeClockScope clock;
    ProbeScrollView view;
    view.grid = 40;
    setUpView(view);
    view.setQvScrollPoint(QPointF(0, 400));
    // The rounded destination is 400, where the view already stands, but the 416 asked for must be
    // remembered for the next click to build on.
    wheelClick(view, -1);
    EXPECT_EQ(view.scrollStopPos(), 400);
    clock->advance(0.05);
    wheelClick(view, -1);
    EXPECT_EQ(view.scrollStopPos(), 440);
    clock->advance(1.0);
    EXPECT_EQ(y(view), 440);
}

TEST(ScrollView, AReversalAfterTwoClicksIsSwallowedTwice)
{
    FakeClockScope clock;
    ProbeScrollView view;
    setUpView(view);
    view.setQvScrollPoint(QPointF(0, 500));

    wheelClick(view, -1);
    wheelClick(view, -1);
    EXPECT_EQ(view.scrollStopPos(), 532);
    // The flag counts the clicks of one direction, negative for downwards. Each opposite click
    // takes it one step back towards 0 without touching the destination, and at 0 the next click
    // scrolls again.
    EXPECT_EQ(view.amtScrollFlag(), -2);
    clock->advance(0.05);

    wheelClick(view, +1);
    EXPECT_EQ(view.scrollStopPos(), 532);
    wheelClick(view, +1);
    EXPECT_EQ(view.scrollStopPos(), 532);
    EXPECT_EQ(view.amtScrollFlag(), 0);

    // The third scrolls back, from the current position.
    const double here = y(view);
    // The clock isn't advanced between reading the position and this click, so the new destination
    // is exactly one line above it and not above 532.
    wheelClick(view, +1);
    EXPECT_EQ(view.scrollStopPos(), here - 16);
    EXPECT_EQ(view.scrollPosFlag(), -1);
}

TEST(ScrollView, APlainScrollViewIgnoresAClassicWheel)
{
    FakeClockScope clock;
    // The base class is used without the probe's overrides, and even three clicks must start no
    // timer.
    QVScrollView view;
    setUpView(view);
    wheelClick(view, -3);
    clock->advance(1.0);
    EXPECT_EQ(y(view), 0);
    EXPECT_FALSE(view.isScrolling());
    EXPECT_EQ(clock->timerCount(), 0);
}

TEST(ScrollView, AnimationFollowsTheEaseOutCurveAndEndsExactlyAtItsDestination)
{
    FakeClockScope clock;
    ProbeScrollView view;
    setUpView(view);
    view.scrollToPoint(QPointF(0, 200), true);
    EXPECT_TRUE(view.isAnimating());
    EXPECT_EQ(view.willBegin, 1);

    // (seconds from start, position): 48 %, 75 % and 91 % of the way.
    const std::vector<std::pair<double, double>> curve{{0.15, 95}, {0.30, 150}, {0.45, 182}};
    double elapsed = 0;
    // Each checkpoint includes the timer step due at it.
    for (const auto& [at, expected] : curve) {
        // The clock moves by differences, so the time already spent is subtracted. The steps are
        // 0.151 s and then 0.150 s each, which keeps every checkpoint a millisecond past its timer
        // step.
        clock->advance(at + 0.001 - elapsed);
        elapsed = at + 0.001;
        EXPECT_EQ(y(view), expected) << "at " << at << " s";
    }
    // Brings the total to 0.601 s, just past the 0.6 s that the animation takes.
    clock->advance(0.601 - elapsed);
    EXPECT_EQ(y(view), 200);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(clock->timerCount(), 0);
    ASSERT_EQ(view.didEnd.size(), 1u);
    // A further second shows that the end is reported once and not again by a leftover timer.
    clock->advance(1.0);
    EXPECT_EQ(view.didEnd.size(), 1u);
}

TEST(ScrollView, ScrollingAtOnceStopsARunningAnimation)
{
    FakeClockScope clock;
    ProbeScrollView view;
    setUpView(view);
    view.scrollToPoint(QPointF(0, 300), true);
    clock->advance(0.1);
    // The jump ends the running animation and reports that end. The later advance must not pull
    // the view on towards 300.
    view.scrollToPoint(QPointF(0, 40), false);
    EXPECT_EQ(y(view), 40);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.didEnd.size(), 1u);
    clock->advance(1.0);
    EXPECT_EQ(y(view), 40);
}

TEST(ScrollView, UpdateScrollAmtByOffsetMovesARunningAnimationOnly)
{
    FakeClockScope clock;
    ProbeScrollView view;
    setUpView(view);
    // With nothing running there is no destination to shift, so the offset is dropped.
    view.updateScrollAmtByOffset(50);
    EXPECT_EQ(view.scrollStopPos(), 0);
    view.scrollToPoint(QPointF(0, 100), true);
    view.updateScrollAmtByOffset(50);
    // Start and destination move together, from 0 and 100 to 50 and 150, so the distance left to
    // animate stays the same.
    EXPECT_EQ(view.scrollStartPos(), 50);
    EXPECT_EQ(view.scrollStopPos(), 150);
    clock->advance(1.0);
    EXPECT_EQ(y(view), 150);
}

TEST(ScrollView, ScrollPointsAreRoundedToWholePointsAndKeptWithinTheContent)
{
    ProbeScrollView view;
    setUpView(view, 1000);
    // The table is filled after the view is set up, since its last row reads the limit from the
    // finished layout.
    const struct {
        QPointF set;
        QPointF expected;
    } cases[] = {
        {{0, 10.4}, {0, 10}},
        {{0, 10.6}, {0, 11}},
        {{0, -5}, {0, 0}},
        {{0, 5000}, {0, view.maxScrollPoint().y()}},
    };
    for (const auto& c : cases) {
        view.setQvScrollPoint(c.set);
        EXPECT_EQ(view.qvScrollPoint(), c.expected) << c.set.y();
    }
    EXPECT_EQ(view.maxScrollPoint().y(), 1000 - view.viewport()->height());
    // The document view follows the scroll point.
    view.setQvScrollPoint(QPointF(0, 123));
    // The document is moved the opposite way, so scrolling down by 123 puts its top at -123.
    EXPECT_EQ(view.documentView()->pos(), QPoint(0, -123));
}

TEST(ScrollView, ATrackpadFlickBracketsItsMomentumWithOneBeginAndOneEnd)
{
    FakeClockScope clock;
    ProbeScrollView view;
    setUpView(view);
    view.setQvScrollPoint(QPointF(0, 1000));

    trackpad(view, Qt::ScrollBegin, 0);
    trackpad(view, Qt::ScrollUpdate, -30);
    // Lifting the fingers only schedules the end, because momentum events may follow. Here they
    // come after 0.05 s, within the tenth of a second.
    trackpad(view, Qt::ScrollEnd, 0);
    clock->advance(0.05);
    trackpad(view, Qt::ScrollMomentum, -20);
    trackpad(view, Qt::ScrollMomentum, -10);
    clock->advance(0.2); // the delayed end was cancelled by the momentum
    EXPECT_TRUE(view.isMagicScrolling());
    EXPECT_EQ(view.magicDidEnd, 0);
    // After momentum the end takes effect at once: the clock isn't advanced before the checks.
    trackpad(view, Qt::ScrollEnd, 0);

    EXPECT_EQ(view.magicWillBegin, 1);
    EXPECT_EQ(view.magicDidEnd, 1);
    EXPECT_FALSE(view.isScrolling());
    EXPECT_GT(y(view), 1000); // scrolled natively, no animation of its own
    // The two pairs of hooks are separate; a native scroll must not report the begin of an
    // animated one.
    EXPECT_EQ(view.willBegin, 0);
}

TEST(ScrollView, ATrackpadScrollWithoutMomentumEndsATenthOfASecondLater)
{
    FakeClockScope clock;
    ProbeScrollView view;
    setUpView(view);
    trackpad(view, Qt::ScrollBegin, 0);
    trackpad(view, Qt::ScrollUpdate, -30);
    trackpad(view, Qt::ScrollEnd, 0);
    // At 0.09 s the scroll still counts as running and at 0.11 s it is over, which places the end
    // between the two.
    clock->advance(0.09);
    EXPECT_TRUE(view.isScrolling());
    clock->advance(0.02);
    EXPECT_FALSE(view.isScrolling());
    EXPECT_EQ(view.magicDidEnd, 1);

    // resetAllScrollStatus ends a native scroll in progress too.
    trackpad(view, Qt::ScrollBegin, 0);
    // Only a begin was sent, so without the reset the view would wait for an end that never comes.
    view.resetAllScrollStatus();
    EXPECT_EQ(view.magicDidEnd, 2);
    EXPECT_FALSE(view.isScrolling());
}

TEST(ScrollView, WithoutMagicScrollPhasedEventsAnimateAndMomentumIsIgnored)
{
    FakeClockScope clock;
    ProbeScrollView view;
    view.magic = false;
    setUpView(view);
    // Momentum comes first, while the view is at rest, so an animation started by it would show up
    // here.
    trackpad(view, Qt::ScrollMomentum, -40);
    EXPECT_FALSE(view.isScrolling());
    trackpad(view, Qt::ScrollUpdate, -40);
    EXPECT_TRUE(view.isAnimating());
    // The destination uses the 40 pixels of the event and not the line size of 16.
    EXPECT_EQ(view.scrollStopPos(), 40);
    EXPECT_EQ(view.magicWillBegin, 0);
}

TEST(ScrollView, HorizontalScrollMovesAlongX)
{
    FakeClockScope clock;
    ProbeScrollView view;
    view.setHorizontalScroll(true);
    auto* doc = new QWidget;
    // The document overflows only in width, yet the wheel event carries a vertical delta, which
    // must be turned into movement along x.
    doc->resize(5000, 150);
    view.setDocumentView(doc);
    view.resize(200, 200);
    view.show();
    QCoreApplication::processEvents();
    wheelClick(view, -1);
    clock->advance(1.0);
    EXPECT_EQ(view.qvScrollPoint(), QPointF(16, 0));
}

namespace {

// Asks the style where it draws the knob, because a press starts tracking only if it hits it. The
// option must mirror the scroller's range, value and orientation, or the style computes another
// place.
QPoint knobCentre(QVScroller& scroller)
{
    QStyleOptionSlider option;
    option.initFrom(&scroller);
    option.orientation = scroller.orientation();
    option.minimum = scroller.minimum();
    option.maximum = scroller.maximum();
    option.sliderPosition = scroller.sliderPosition();
    option.sliderValue = scroller.value();
    option.pageStep = scroller.pageStep();
    option.singleStep = scroller.singleStep();
    option.upsideDown = false;
    if (scroller.orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return scroller.style()
        ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &scroller)
        .center();
}


} // namespace

TEST(ScrollView, AJogScrollerHeldAtItsEndMovesTheDestinationSixtyPointsSixtyTimesASecond)
{
    FakeClockScope clock;
    ProbeScrollView view;
    setUpView(view);
    QVScroller scroller(Qt::Vertical);
    scroller.setSlideMode(true);
    scroller.resize(15, 300);
    scroller.show();
    int actions = 0, jogs = 0;
    // The three callbacks connect scroller and view as a window would: start, repeated action
    // while held, and stop.
    scroller.setStartTrackSel([&](QVScroller* s) { view.slideStarted(s); });
    scroller.setAction([&](QVScroller* s) {
        ++actions;
        // The action may be sent more often than the view accepts a step, so only calls that
        // change the destination count as jogs.
        const double before = view.scrollStopPos();
        view.slideScrollerDragged(s);
        if (view.scrollStopPos() != before)
            ++jogs;
    });
    scroller.setStopTrackSel([&](QVScroller* s) { view.slideStoped(s); });
    // In slide mode the knob rests in the middle, and its distance from there gives direction and
    // speed.
    EXPECT_FLOAT_EQ(scroller.floatValue(), 0.5f);

    const QPoint centre = knobCentre(scroller);
    sendMouse(scroller, QEvent::MouseButtonPress, centre);
    EXPECT_TRUE(scroller.isTrackingKnob());
    // At rest in the middle the jog does not move.
    EXPECT_EQ(view.scrollStopPos(), 0);
    clock->advance(0.05);
    EXPECT_EQ(view.scrollStopPos(), 0);
    EXPECT_EQ(jogs, 0);
    // The last pixel of the 300 high scroller, as far down as the knob can go.
    sendMouse(scroller, QEvent::MouseMove, QPoint(centre.x(), 299));
    EXPECT_FLOAT_EQ(scroller.floatValue(), 1.0f);

    // The loop keeps sending while the knob is held still; every step that
    // a 1/60 s gap allows moves the destination by 60 points.
    clock->advance(1.0);
    // One second should give 60 steps. One either way is allowed, since the timer needn't line up
    // with the 1/60 s gap.
    EXPECT_GE(jogs, 59);
    EXPECT_LE(jogs, 61);
    EXPECT_GE(actions, jogs);
    // Steps may vary in number but not in size, so 60 jogs must give exactly 3600.
    EXPECT_EQ(view.scrollStopPos(), 60.0 * jogs);
    EXPECT_GT(y(view), 0);

    sendMouse(scroller, QEvent::MouseButtonRelease, QPoint(centre.x(), 299));
    EXPECT_FALSE(scroller.isTrackingKnob());
    // On release the knob springs back to the middle without being dragged there.
    EXPECT_FLOAT_EQ(scroller.floatValue(), 0.5f);
    // The animation may still be behind when the knob is let go. It runs on to this destination,
    // while no further actions are sent.
    const double last = view.scrollStopPos();
    const int afterRelease = actions;
    clock->advance(1.0);
    EXPECT_EQ(actions, afterRelease);
    EXPECT_EQ(y(view), last);
    EXPECT_FALSE(view.isScrolling());
}

TEST(ScrollView, JogValuesFollowTheSlotAndAltSlowsTheKnob)
{
    QVScroller scroller(Qt::Vertical);
    scroller.setSlideMode(true);
    scroller.resize(15, 300);
    scroller.show();
    // The knob is pressed under the fake clock, so sends that repeat while it is held can't add
    // values in between.
    FakeClockScope clock;
    std::vector<float> values;
    scroller.setAction([&](QVScroller* s) { values.push_back(s->floatValue()); });
    const QPoint centre = knobCentre(scroller);
    sendMouse(scroller, QEvent::MouseButtonPress, centre);
    // The same pointer distance is used with and without Alt, so the two values differ only by the
    // slowing.
    sendMouse(scroller, QEvent::MouseMove, centre + QPoint(0, 40), Qt::AltModifier);
    const float slowed = values.back();
    sendMouse(scroller, QEvent::MouseMove, centre + QPoint(0, 40));
    sendMouse(scroller, QEvent::MouseMove, centre + QPoint(0, 40));
    const float followed = values.back();
    EXPECT_GT(slowed, 0.5f);
    // Both are measured from the rest position of 0.5: with Alt the knob goes less than half as
    // far.
    EXPECT_LT(slowed - 0.5f, (followed - 0.5f) / 2);
    // Points beyond either end are clamped, so the value never leaves the range from 0 to 1.
    EXPECT_EQ(scroller.myfloatValueForMousePoint(-100), 0.0f);
    EXPECT_EQ(scroller.myfloatValueForMousePoint(1000), 1.0f);
    sendMouse(scroller, QEvent::MouseButtonRelease, centre);
}

TEST(ScrollView, OutlineScrollViewLinesAndBuildQueueSuspension)
{
    FakeClockScope clock;
    std::vector<bool> suspensions;
    // The hook refers to the local vector and belongs to the class, not to a view. It must be
    // cleared before the vector goes out of scope.
    QVScrollView::setBuildQueueSuspendHook([&](bool s) { suspensions.push_back(s); });
    {
        QVOutlineScrollView view;
        setUpView(view);
        EXPECT_EQ(view.scrollLine(), 16);
        bool duplicatesView = true;
        QVOutlineScrollView::setDuplicatesViewHook([&] { return duplicatesView; });
        EXPECT_EQ(view.scrollLine(), 16);
        // The larger line needs both conditions: the hook alone left it at 16, and with the group
        // flag it is 24 until the hook answers false.
        view.setIsGroupOutlineScrollView(true);
        EXPECT_EQ(view.scrollLine(), 24);
        duplicatesView = false;
        EXPECT_EQ(view.scrollLine(), 16);
        // Cleared inside the block because the hook refers to a variable that is destroyed before
        // the view.
        QVOutlineScrollView::setDuplicatesViewHook({});

        wheelClick(view, -1);
        EXPECT_EQ(suspensions, std::vector<bool>{true});
        clock->advance(1.0);
        EXPECT_EQ(suspensions, (std::vector<bool>{true, false}));
        // Trackpad scrolling does not suspend the queue.
        trackpad(view, Qt::ScrollBegin, 0);
        trackpad(view, Qt::ScrollUpdate, -10);
        trackpad(view, Qt::ScrollEnd, 0);
        clock->advance(0.2);
        // Still the two entries of the wheel scroll, so the trackpad added none.
        EXPECT_EQ(suspensions.size(), 2u);
        // A view that goes away mid-animation resumes the queue.
        wheelClick(view, -1);
    }
    // Each suspension needs its matching resume, or the queue would stay stopped after the view is
    // gone. The last false comes from the view's destruction.
    EXPECT_EQ(suspensions, (std::vector<bool>{true, false, true, false}));
    QVScrollView::setBuildQueueSuspendHook(nullptr);
}

TEST(ScrollView, BrowserScrollViewUsesAThirdOfTheThumbnailSizeAndClearsTheBrowserFlag)
{
    FakeClockScope clock;
    std::vector<bool> suspensions;
    QVScrollView::setBuildQueueSuspendHook([&](bool s) { suspensions.push_back(s); });
    QVImageBrowserScrollView view;
    setUpView(view);
    // The view reads the size from a property of its document, and 150 / 3 gives a line of 50.
    view.documentView()->setProperty("thumbnailSize", 150);
    view.documentView()->setProperty("ignoreScrollGroupOutlineView", true);
    EXPECT_EQ(view.scrollLine(), 50);
    wheelClick(view, -1);
    EXPECT_EQ(view.scrollStopPos(), 50);
    EXPECT_TRUE(view.documentView()->property("ignoreScrollGroupOutlineView").toBool());
    // The flag survives the start of the scroll and is cleared only when the animation has ended.
    clock->advance(1.0);
    EXPECT_FALSE(view.documentView()->property("ignoreScrollGroupOutlineView").toBool());
    EXPECT_EQ(suspensions, (std::vector<bool>{true, false}));
    // Paging keeps a quarter of the height visible.
    EXPECT_EQ(view.verticalScrollBar()->pageStep(), view.viewport()->height() - view.height() / 4);
    QVScrollView::setBuildQueueSuspendHook(nullptr);
}
