/*
 * Schedules closures under a target object and a name, each with a delay, and waits until they
 * have set local flags or lists. The rules checked are that a pair holds one pending call, that a
 * newer request replaces it, and that cancelling or destroying the target drops it. Proving that
 * something did not run needs a later call as a clock, so tests wait for a second call with a
 * longer delay.
 */
#include "platform/DelayedCalls.h"

#include "support/TestSupport.h"

#include <QObject>
#include <gtest/gtest.h>

#include <memory>

using larkspin::test::waitUntil;
namespace DelayedCalls = platform::DelayedCalls;

namespace {

const QString kName = QStringLiteral("doShowPrevNextButton");

} // namespace

TEST(DelayedCalls, LatestRequestForAPairWins)
{
    QObject target;
    QStringList ran;
    DelayedCalls::perform(&target, kName, 20, [&] { ran << QStringLiteral("first"); });
    // With no delay this call would be due first, but it is replaced before the test starts
    // waiting.
    DelayedCalls::perform(&target, kName, 0, [&] { ran << QStringLiteral("second"); });
    DelayedCalls::perform(&target, kName, 30, [&] { ran << QStringLiteral("latest"); });
    // Another name, or the same name on another target, is a pair of its own.
    QObject other;
    DelayedCalls::perform(&target, QStringLiteral("other"), 10, [&] { ran << QStringLiteral("other name"); });
    DelayedCalls::perform(&other, kName, 10, [&] { ran << QStringLiteral("other target"); });
    EXPECT_TRUE(DelayedCalls::isPending(&target, kName));

    ASSERT_TRUE(waitUntil([&] { return ran.size() == 3; }));
    EXPECT_FALSE(DelayedCalls::isPending(&target, kName));
    ran.sort();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("latest"), QStringLiteral("other name"), QStringLiteral("other target")}));
    // The extra wait gives a replaced call that was still alive the time to show up as a fourth
    // entry.
    EXPECT_FALSE(waitUntil([&] { return ran.size() > 3; }, 60));
}

TEST(DelayedCalls, CancelDropsThePendingCall)
{
    QObject target;
    bool cancelledRan = false;
    bool laterRan = false;
    DelayedCalls::perform(&target, kName, 0, [&] { cancelledRan = true; });
    DelayedCalls::cancel(&target, kName);
    EXPECT_FALSE(DelayedCalls::isPending(&target, kName));
    DelayedCalls::cancel(&target, QStringLiteral("never scheduled"));
    // A call scheduled after it with a longer delay proves time passed.
    DelayedCalls::perform(&target, QStringLiteral("later"), 20, [&] { laterRan = true; });
    ASSERT_TRUE(waitUntil([&] { return laterRan; }));
    EXPECT_FALSE(cancelledRan);
}

TEST(DelayedCalls, CallMayRescheduleItsOwnPair)
{
    QObject target;
    int runs = 0;
    // The closure passes itself on by reference, so it has to outlive its calls. The third run
    // makes runs 3 and schedules nothing, which leaves the pair free.
    std::function<void()> again = [&] {
        if (++runs < 3)
            DelayedCalls::perform(&target, kName, 0, again);
    };
    DelayedCalls::perform(&target, kName, 0, again);
    ASSERT_TRUE(waitUntil([&] { return runs == 3; }));
    EXPECT_FALSE(DelayedCalls::isPending(&target, kName));
}

TEST(DelayedCalls, PendingCallDiesWithItsTarget)
{
    auto target = std::make_unique<QObject>();
    QObject witness;
    bool ran = false;
    bool witnessRan = false;
    DelayedCalls::perform(target.get(), kName, 0, [&] { ran = true; });
    // The witness is due later than the destroyed target's call, so once it has run, the other had
    // its chance.
    DelayedCalls::perform(&witness, kName, 10, [&] { witnessRan = true; });
    target.reset();
    ASSERT_TRUE(waitUntil([&] { return witnessRan; }));
    EXPECT_FALSE(ran);

    // A call may also delete its own target (and with it its timer).
    auto* owner = new QObject;
    bool deleted = false;
    QObject::connect(owner, &QObject::destroyed, [&] { deleted = true; });
    DelayedCalls::perform(owner, kName, 0, [owner] { delete owner; });
    EXPECT_TRUE(waitUntil([&] { return deleted; }));
}
