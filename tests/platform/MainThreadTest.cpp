/*
 * Checks that calls posted to the main thread run there later and in order, and that the
 * default-mode form also waits while a menu, modal dialog, mouse grab or nested event loop is
 * active. The test bodies run on the main thread and pump its loop through waitUntil or an exec,
 * so a posted call gets its turn inside one of those. The posted closures capture locals by
 * reference, which is why a test waits for the calls it expects before it returns.
 */
#include "platform/MainThread.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using larkspin::test::waitUntil;

namespace {

using PostFunction = void (*)(std::function<void()>, const QObject*);

// Pairs a posting function with the label that SCOPED_TRACE prints, so that the rules both forms
// share are checked by one test body and a failure still tells which form broke.
struct PostForm {
    const char* label;
    PostFunction post;
};

const std::vector<PostForm> kPostForms = {
    {"plain", &platform::performOnMainThread},
    {"default mode only", &platform::performOnMainThreadInDefaultMode},
};

// Pumps the main loop long enough for held calls to have been retried
// several times; answers whether `condition` came true meanwhile.
bool happensWithin(const std::function<bool()>& condition, int ms = 80)
{
    return waitUntil(condition, ms);
}

} // namespace

TEST(MainThread, PostsFromAWorkerRunLaterOnTheMainThreadInOrder)
{
    QThread* mainThread = QCoreApplication::instance()->thread();
    EXPECT_TRUE(platform::isMainThread());
    for (const PostForm& form : kPostForms) {
        SCOPED_TRACE(form.label);
        std::vector<int> order;
        bool allOnMain = true;
        bool workerIsMain = true;
        std::thread worker([&] {
            // Both answers have to be false on a worker; with the || a single wrong one is enough
            // to fail the check after the join.
            workerIsMain = platform::isMainThread() || platform::isInNestedEventLoop();
            for (int i = 0; i < 5; ++i)
                form.post(
                    [&, i] {
                        // No lock is needed for these two: the closures are expected on the main
                        // thread, which is also where the test reads them.
                        allOnMain = allOnMain && QThread::currentThread() == mainThread;
                        order.push_back(i);
                    },
                    nullptr);
        });
        // Joining before pumping means all five calls are queued before the first can run, and
        // that workerIsMain has its final value when it is read.
        worker.join();
        EXPECT_FALSE(workerIsMain);
        ASSERT_TRUE(waitUntil([&] { return order.size() == 5; }));
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_TRUE(allOnMain);
    }
}

TEST(MainThread, PostFromTheMainThreadRunsAtALaterTurn)
{
    for (const PostForm& form : kPostForms) {
        SCOPED_TRACE(form.label);
        bool ran = false;
        form.post([&] { ran = true; }, nullptr);
        // The loop has had no turn since the post, so a true here would mean that the closure was
        // called from within the post itself.
        EXPECT_FALSE(ran);
        EXPECT_TRUE(waitUntil([&] { return ran; }));
    }
}

TEST(MainThread, PostIsDroppedWhenItsContextIsDestroyed)
{
    for (const PostForm& form : kPostForms) {
        SCOPED_TRACE(form.label);
        auto context = std::make_unique<QObject>();
        QObject survivor;
        bool droppedRan = false;
        bool survivorRan = false;
        form.post([&] { droppedRan = true; }, context.get());
        // Posted after the doomed call. Calls run in order, so once this one has run the other has
        // had its turn, and its absence is shown without a fixed delay.
        form.post([&] { survivorRan = true; }, &survivor);
        context.reset();
        ASSERT_TRUE(waitUntil([&] { return survivorRan; }));
        EXPECT_FALSE(droppedRan);
    }
}

TEST(MainThread, DefaultModeCallIsHeldWhileAModalDialogExecs)
{
    bool inExec = false;
    bool execReturned = false;
    bool gatedRan = false;
    bool gatedRanDuringExec = false;
    bool plainRanDuringExec = false;
    bool nestedDuringExec = false;
    // The dialog is opened from a timer so that its exec nests inside the loop that waitUntil
    // pumps below, as it would inside a running application.
    QTimer::singleShot(0, [&] {
        QDialog dialog;
        // Posted ahead of the plain call, which nevertheless has to overtake it while the dialog
        // is up.
        platform::performOnMainThreadInDefaultMode([&] {
            gatedRan = true;
            gatedRanDuringExec = inExec;
        });
        platform::performOnMainThread([&] {
            // Runs inside the dialog's loop; keep the dialog up for a while
            // so that the held call is retried there several times.
            plainRanDuringExec = inExec;
            nestedDuringExec = platform::isInNestedEventLoop();
            QTimer::singleShot(80, &dialog, &QDialog::accept);
        });
        // The dialog's end, not exec's return, ends the modal state: a call may
        // run in the last turn of the dialog's loop after it has been closed.
        QObject::connect(&dialog, &QDialog::finished, [&] { inExec = false; });
        // Has to be set before exec, because the posted closures sample it from inside the
        // dialog's loop.
        inExec = true;
        dialog.exec();
        inExec = false;
        execReturned = true;
    });
    ASSERT_TRUE(waitUntil([&] { return execReturned; }));
    EXPECT_TRUE(plainRanDuringExec);
    EXPECT_TRUE(nestedDuringExec);
    // The held call may come only after exec has returned, so it needs a wait of its own.
    EXPECT_TRUE(waitUntil([&] { return gatedRan; }));
    EXPECT_FALSE(gatedRanDuringExec);
    EXPECT_FALSE(platform::isInNestedEventLoop());
}

TEST(MainThread, DefaultModeCallsAreHeldWhileAPopupModalOrGrabIsActive)
{
    // One way of making default-mode calls wait. The closure returned by begin owns the widget
    // through a raw pointer, so it has to be called exactly once for each case.
    struct Case {
        const char* label;
        // Starts the condition and returns what ends it.
        std::function<std::function<void()>()> begin;
    };
    const std::vector<Case> cases = {
        {"popup menu",
         [] {
             auto* menu = new QMenu;
             menu->addAction(QStringLiteral("Item"));
             menu->popup(QPoint(10, 10));
             return std::function<void()>([menu] { delete menu; });
         }},
        {"modal dialog shown without a loop of its own",
         [] {
             auto* dialog = new QDialog;
             dialog->setModal(true);
             dialog->show();
             return std::function<void()>([dialog] { delete dialog; });
         }},
        {"mouse grab",
         [] {
             auto* widget = new QWidget;
             widget->show();
             widget->grabMouse();
             return std::function<void()>([widget] {
                 widget->releaseMouse();
                 delete widget;
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::function<void()> end = c.begin();
        // None of the cases calls exec, yet isInNestedEventLoop has to turn true for them: it
        // reports the interaction as well as a real inner loop.
        ASSERT_TRUE(waitUntil([] { return platform::isInNestedEventLoop(); }));
        std::vector<int> order;
        bool plainRan = false;
        for (int i = 0; i < 3; ++i)
            platform::performOnMainThreadInDefaultMode([&order, i] { order.push_back(i); });
        // Posted last but awaited first. Its arrival shows that the loop is turning, so the empty
        // order afterwards means the three calls are held and not merely late.
        platform::performOnMainThread([&] { plainRan = true; });
        EXPECT_TRUE(waitUntil([&] { return plainRan; }));
        EXPECT_FALSE(happensWithin([&] { return !order.empty(); }));

        end();
        EXPECT_TRUE(waitUntil([&] { return order.size() == 3; }));
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
        EXPECT_FALSE(platform::isInNestedEventLoop());
    }
}

TEST(MainThread, NestedEventLoopInsideTheMainLoopHoldsDefaultModeCalls)
{
    // `outer` stands in for the application's main loop.
    QEventLoop outer;
    // Each flag starts at the value that fails its check, so a closure that does not run cannot
    // pass unnoticed.
    bool outerNested = true;
    bool innerNested = false;
    bool innerRunning = false;
    bool gatedRan = false;
    bool gatedRanInside = true;
    QTimer::singleShot(0, [&] {
        outerNested = platform::isInNestedEventLoop();
        QEventLoop inner;
        platform::performOnMainThreadInDefaultMode([&] {
            gatedRan = true;
            gatedRanInside = innerRunning;
            // Ends outer.exec from the held call itself, so the test goes on as soon as that call
            // arrives.
            outer.quit();
        });
        platform::performOnMainThread([&] {
            innerNested = platform::isInNestedEventLoop();
            // Keeps the inner loop going for 80 ms, time enough for the held call to slip in if it
            // were not held.
            QTimer::singleShot(80, &inner, &QEventLoop::quit);
        });
        innerRunning = true;
        inner.exec();
        innerRunning = false;
    });
    // Fallback against a hang: if the held call does not come, outer ends after ten seconds and
    // the gatedRan check fails.
    QTimer::singleShot(10000, &outer, &QEventLoop::quit);
    outer.exec();

    EXPECT_FALSE(outerNested);
    EXPECT_TRUE(innerNested);
    EXPECT_TRUE(gatedRan);
    EXPECT_FALSE(gatedRanInside);
}
