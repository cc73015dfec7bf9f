// The signals that ask the program to end, in a process of their own (a
// death test): during the start, before the event loop runs, a step that
// asks cuts itself short and the event loop then takes the signal; one that
// does not ask is ended within the bound, as the signal would end it; a
// second signal ends it at once. Once the event loop has taken over, a
// busy main thread is not ended under a write it may be doing.
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace {

using platform::TerminationSignals;
using ::testing::HasSubstr;
using ::testing::Not;

class TerminationSignalsDeathTest : public ::testing::Test {
protected:
    // The child is a new run of this binary, made while no other thread of
    // the test runs.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // A step of the start that never asks: it would go on for a minute.
    [[noreturn]] static void longStepThatDoesNotAsk()
    {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        std::exit(0);
    }
};

TEST_F(TerminationSignalsDeathTest, AStartThatDoesNotAskIsEndedWithinTheBound)
{
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EXIT(
            {
                TerminationSignals termination;
                ::kill(::getpid(), signalNumber);
                longStepThatDoesNotAsk();
            },
            ::testing::KilledBySignal(signalNumber), HasSubstr("The start did not end within"));
        // The bound and a new run of this binary, not the step's minute.
        EXPECT_LT(clock.elapsed(), 30000);
    }
}

TEST_F(TerminationSignalsDeathTest, AStepThatAsksEndsEarlyAndTheEventLoopTakesTheSignal)
{
    EXPECT_EXIT(
        {
            TerminationSignals termination;
            QObject::connect(&termination, &TerminationSignals::terminationRequested,
                             [](int signalNumber) { QCoreApplication::exit(signalNumber == SIGTERM ? 3 : 4); });
            ::kill(::getpid(), SIGTERM);
            QElapsedTimer clock;
            clock.start();
            while (!TerminationSignals::requested() && clock.elapsed() < 60000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            termination.takeInEventLoop();
            std::exit(QCoreApplication::exec());
        },
        ::testing::ExitedWithCode(3), Not(HasSubstr("The start did not end within")));
}

TEST_F(TerminationSignalsDeathTest, ASecondSignalDuringTheStartEndsItAtOnce)
{
    EXPECT_EXIT(
        {
            TerminationSignals termination;
            ::kill(::getpid(), SIGTERM);
            ::kill(::getpid(), SIGTERM);
            longStepThatDoesNotAsk();
        },
        ::testing::KilledBySignal(SIGTERM), Not(HasSubstr("The start did not end within")));
}

// In the event loop a signal waits for the main thread however long it is
// busy (the old rule: a second one ends the program at once).
TEST_F(TerminationSignalsDeathTest, OnceTheEventLoopRunsABusyMainThreadIsNotEnded)
{
    EXPECT_EXIT(
        {
            TerminationSignals termination;
            QObject::connect(&termination, &TerminationSignals::terminationRequested,
                             [] { QCoreApplication::exit(5); });
            termination.takeInEventLoop();
            QTimer::singleShot(100, [] {
                ::kill(::getpid(), SIGTERM);
                std::this_thread::sleep_for(std::chrono::milliseconds(TerminationSignals::kStartBoundMs + 1500));
            });
            std::exit(QCoreApplication::exec());
        },
        ::testing::ExitedWithCode(5), Not(HasSubstr("The start did not end within")));
}

} // namespace
