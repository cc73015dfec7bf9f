/*
 * Drives real /bin/sh children through pipes to check how an exchange ends: Done when the caller's
 * condition holds, Ended when the child exits, TimedOut when the deadline passes. An exchange
 * writes the input and gathers both output streams into the caller's byte arrays, and one child
 * can serve several in turn. Calling finish closes the input, which ends a reading loop, while
 * destroying the object kills the child's whole process group.
 */
#include "platform/PipedProcess.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <csignal>
#include <cerrno>

#include <unistd.h>

using platform::PipedProcess;

namespace {

std::unique_ptr<PipedProcess> shell(const char* script)
{
    return PipedProcess::start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(script)});
}

} // namespace

TEST(PipedProcessTest, ExchangesGoBothWaysAndTheChildStaysForTheNext)
{
    // Each line comes back on the output, and with an "e" on the error output.
    auto child = shell("while IFS= read -r l; do printf '%s\\n' \"$l\"; printf 'e%s\\n' \"$l\" >&2; done");
    ASSERT_TRUE(child);
    // The 70000-byte line is larger than the usual 64 KiB pipe buffer on Linux, so the child
    // blocks unless the exchange keeps draining its output.
    for (const QByteArray& line : {QByteArray("one"), QByteArray("two words; $HOME"), QByteArray(70000, 'x')}) {
        QByteArray output;
        QByteArray error;
        // Both streams have to be complete, since they are separate pipes and the error copy may
        // arrive later.
        const auto done = [&] { return output.endsWith(line + '\n') && error.endsWith('e' + line + '\n'); };
        EXPECT_EQ(child->exchange(line + '\n', output, error, done, QDeadlineTimer(10000)),
                  PipedProcess::Exchange::Done);
        EXPECT_EQ(output, line + '\n');
        EXPECT_EQ(error, 'e' + line + '\n');
    }
    EXPECT_TRUE(child->finish(5000)); // its input closed, the loop ends
}

TEST(PipedProcessTest, ItsEndAndItsSilenceAreTold)
{
    QByteArray output;
    QByteArray error;
    const auto never = [] { return false; };
    auto ended = shell("echo bye; exit 3");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->exchange("ignored\n", output, error, never, QDeadlineTimer(10000)), PipedProcess::Exchange::Ended);
    EXPECT_EQ(output, "bye\n");

    auto silent = shell("sleep 30");
    ASSERT_TRUE(silent);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(silent->exchange("", output, error, never, QDeadlineTimer(200)), PipedProcess::Exchange::TimedOut);
    // Well below the child's 30 seconds, so it was the 200 ms deadline that ended the wait.
    EXPECT_LT(clock.elapsed(), 5000);

    EXPECT_FALSE(PipedProcess::start(QStringLiteral("/nonexistent/tool"), {}));
}

TEST(PipedProcessTest, ItRunsInAGroupOfItsOwnThatItsEndKills)
{
    // A grandchild in the background keeps the group alive.
    auto child = shell("sleep 30 & echo started; wait");
    ASSERT_TRUE(child);
    QByteArray output;
    QByteArray error;
    ASSERT_EQ(child->exchange("", output, error, [&] { return output.contains("started"); }, QDeadlineTimer(10000)),
              PipedProcess::Exchange::Done);
    const pid_t group = child->pid();
    EXPECT_EQ(::getpgid(group), group);
    EXPECT_NE(::getpgid(group), ::getpgrp());
    child.reset();
    // Signal 0 sends nothing and tests whether the group still has a process; ESRCH means none is
    // left. Polling is needed because killed processes take a moment to vanish.
    EXPECT_TRUE(larkspin::test::waitUntil([group] { return ::kill(-group, 0) != 0 && errno == ESRCH; }, 5000));
}
