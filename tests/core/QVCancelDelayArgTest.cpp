/*
 * Tests that a delayed call is replaced by a later one with the same target and name, and the two
 * small holders: one compares equal to anything, the other shares its number between copies of the
 * pointer.
 */
#include "core/QVCancelDelayArg.h"
#include "core/QVMutableNumber.h"
#include "platform/DelayedCalls.h"
#include "support/TestSupport.h"

#include <QObject>
#include <QString>
#include <gtest/gtest.h>

TEST(CancelDelayArg, LatestRequestWins)
{
    QObject target;
    QStringList ran;
    auto request = [&](const QString& argument) {
        QVCancelDelayArg holder;
        holder.setContextObj(argument);
        platform::DelayedCalls::perform(&target, QStringLiteral("publish"), 20,
                                        [&ran, holder] { ran.append(holder.contextObj().toString()); });
    };
    request(QStringLiteral("first"));
    request(QStringLiteral("second"));
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return !ran.isEmpty(); }));
    // The condition never holds, so this waits out its time, in which a first call that wasn't
    // replaced would show up.
    larkspin::test::waitUntil([] { return false; }, 60);
    EXPECT_EQ(ran, QStringList{QStringLiteral("second")});
}

TEST(CancelDelayArg, EqualsAnything)
{
    QVCancelDelayArg a;
    a.setContextObj(1);
    QVCancelDelayArg b;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == QString());
    EXPECT_TRUE(a == 42);
}

TEST(MutableNumber, SharedAndReplaced)
{
    const auto n = QVMutableNumber::mutableNumberWithNumber(0);
    const auto alias = n;
    alias->setNumber(7.5);
    EXPECT_DOUBLE_EQ(n->number().toDouble(), 7.5);
}
