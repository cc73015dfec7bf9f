#include "platform/WheelInput.h"

#include "support/TestSupport.h"

#include <QWheelEvent>
#include <gtest/gtest.h>

using larkspin::test::waitUntil;
using platform::WheelInput;
using platform::WheelStep;

namespace {

QWheelEvent wheel(QPoint angle, QPoint pixels = QPoint(), Qt::ScrollPhase phase = Qt::NoScrollPhase,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QWheelEvent(QPointF(10, 20), QPointF(10, 20), pixels, angle, Qt::NoButton, modifiers, phase, false);
}

struct Recorder {
    QList<WheelStep> steps;
    WheelInput input{[this](const WheelStep& step) { steps.append(step); }};
    // (phase, momentum phase) of each step.
    QList<std::pair<int, int>> phases() const
    {
        QList<std::pair<int, int>> out;
        for (const WheelStep& step : steps)
            out.append({step.phase, step.momentumPhase});
        return out;
    }
};

} // namespace

TEST(WheelInput, ClassicWheelIsNotchesWithoutPhases)
{
    struct Case {
        QPoint angle;
        QPoint pixels;
        bool classic;
        double dx;
        double dy;
    };
    const QList<Case> cases{
        {{0, -120}, {}, true, 0, -1},         // one notch towards the user
        {{0, 240}, {}, true, 0, 2},           // two notches at once
        {{120, 0}, {}, true, 1, 0},           // a tilted wheel
        {{0, -15}, {}, false, 0, -6},         // fine steps: a touchpad on X11, 48 points a notch
        {{0, -120}, {0, -7}, false, 0, -7},   // a pixel delta wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle.y());
        Recorder r;
        r.input.setTransposesAltWheel(false);
        r.input.wheelEvent(wheel(c.angle, c.pixels));
        ASSERT_EQ(r.steps.size(), 1);
        EXPECT_EQ(r.steps[0].isClassic(), c.classic);
        EXPECT_EQ(r.steps[0].precise, !c.classic);
        EXPECT_DOUBLE_EQ(r.steps[0].deltaX, c.dx);
        EXPECT_DOUBLE_EQ(r.steps[0].deltaY, c.dy);
        EXPECT_EQ(r.steps[0].position, QPointF(10, 20));
    }
    EXPECT_FALSE(WheelInput::isClassicWheel(wheel({0, -120}, {}, Qt::ScrollUpdate)));
}

// X11 gives touchpads no phases: began after idle, changed while moving,
// ended (no delta) after 100 ms of silence; a classic notch in between is
// left alone.
TEST(WheelInput, PhasesAreSynthesisedWithoutPlatformPhases)
{
    Recorder r;
    r.input.wheelEvent(wheel({0, -30}));
    r.input.wheelEvent(wheel({-30, 0}));
    r.input.wheelEvent(wheel({0, -120}));
    r.input.wheelEvent(wheel({-30, 0}));
    EXPECT_TRUE(r.input.isInSynthesizedGesture());
    r.input.endSynthesizedGesture();
    r.input.endSynthesizedGesture(); // nothing more
    EXPECT_EQ(r.phases(), (QList<std::pair<int, int>>{{1, 0}, {4, 0}, {0, 0}, {4, 0}, {8, 0}}));
    EXPECT_DOUBLE_EQ(r.steps.back().deltaX, 0);
    EXPECT_DOUBLE_EQ(r.steps[1].deltaX, -12);

    // The next movement begins again; the silence timer ends it by itself.
    r.steps.clear();
    r.input.wheelEvent(wheel({0, 30}));
    ASSERT_TRUE(waitUntil([&] { return r.steps.size() == 2; }, 2000));
    EXPECT_EQ(r.phases(), (QList<std::pair<int, int>>{{1, 0}, {8, 0}}));
    EXPECT_FALSE(r.input.isInSynthesizedGesture());
}

// Platform phases: the fingers' end comes before the first momentum step,
// and the end after momentum ends the momentum.
TEST(WheelInput, PlatformPhasesAndMomentum)
{
    Recorder r;
    r.input.wheelEvent(wheel({}, {0, 0}, Qt::ScrollBegin));
    r.input.wheelEvent(wheel({}, {-20, 0}, Qt::ScrollUpdate));
    r.input.wheelEvent(wheel({}, {-30, 0}, Qt::ScrollMomentum));
    r.input.wheelEvent(wheel({}, {-10, 0}, Qt::ScrollMomentum));
    r.input.wheelEvent(wheel({}, {}, Qt::ScrollEnd));
    EXPECT_EQ(r.phases(), (QList<std::pair<int, int>>{{1, 0}, {4, 0}, {8, 0}, {0, 1}, {0, 4}, {0, 8}}));
    EXPECT_DOUBLE_EQ(r.steps[1].deltaX, -20);
    EXPECT_DOUBLE_EQ(r.steps[2].deltaX, 0);
    EXPECT_DOUBLE_EQ(r.steps[3].deltaX, -30);

    // Without momentum the end is the fingers'.
    r.steps.clear();
    r.input.wheelEvent(wheel({}, {0, 0}, Qt::ScrollBegin));
    r.input.wheelEvent(wheel({}, {5, 0}, Qt::ScrollUpdate));
    r.input.wheelEvent(wheel({}, {}, Qt::ScrollEnd));
    EXPECT_EQ(r.phases(), (QList<std::pair<int, int>>{{1, 0}, {4, 0}, {8, 0}}));
    EXPECT_FALSE(r.input.isInSynthesizedGesture());
}

TEST(WheelInput, AltWheelIsTurnedBackWhereThePlatformTransposesIt)
{
    for (const bool transposes : {true, false}) {
        SCOPED_TRACE(transposes);
        Recorder r;
        r.input.setTransposesAltWheel(transposes);
        r.input.wheelEvent(wheel({120, 0}, {}, Qt::NoScrollPhase, Qt::AltModifier));
        r.input.wheelEvent(wheel({120, 0}));
        ASSERT_EQ(r.steps.size(), 2);
        EXPECT_DOUBLE_EQ(r.steps[0].deltaY, transposes ? 1 : 0);
        EXPECT_DOUBLE_EQ(r.steps[0].deltaX, transposes ? 0 : 1);
        EXPECT_TRUE(r.steps[0].modifiers & Qt::AltModifier);
        EXPECT_DOUBLE_EQ(r.steps[1].deltaX, 1); // without Alt as given
    }
}
