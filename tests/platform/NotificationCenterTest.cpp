/*
 * Checks that a post reaches the observers of its name before it returns, that observers end with
 * their receiver or on removal, and that a post can be passed from a worker to the main thread.
 * Most tests give a center a recording block and compare what it stored. Only the main-thread form
 * needs the event loop to be pumped before its result shows.
 */
#include "platform/NotificationCenter.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using larkspin::test::waitUntil;
using platform::NotificationCenter;

namespace {

const QString kBuildThumb = QStringLiteral("QVNotiName_BuildThumb");
const QString kReverseGeo = QStringLiteral("ReverseGeoFinished");

// One delivery as the observer saw it, with the thread it ran on so that tests can tell where the
// block was called.
struct Received {
    QString name;
    QVariant object;
    QVariantMap userInfo;
    QThread* thread = nullptr;
};

// Records what an observer of `name` on `center` receives.
NotificationCenter::Block recordInto(std::vector<Received>& into)
{
    // The block keeps a reference to the vector and takes no lock, so the vector has to outlive
    // the last delivery, and deliveries have to come from one thread at a time.
    return [&into](const QString& name, const QVariant& object, const QVariantMap& userInfo) {
        into.push_back({name, object, userInfo, QThread::currentThread()});
    };
}

} // namespace

TEST(NotificationCenter, PostDeliversSynchronouslyToObserversOfTheName)
{
    NotificationCenter center;
    QObject thumbs;
    QObject places;
    std::vector<Received> thumbsGot;
    std::vector<Received> placesGot;
    center.addObserver(&thumbs, kBuildThumb, recordInto(thumbsGot));
    center.addObserver(&places, kReverseGeo, recordInto(placesGot));

    center.post(kBuildThumb, QVariant(qint64(42)), {{QStringLiteral("fileId"), 42}});
    ASSERT_EQ(thumbsGot.size(), 1u);
    EXPECT_EQ(thumbsGot[0].name, kBuildThumb);
    EXPECT_EQ(thumbsGot[0].object.toLongLong(), 42);
    EXPECT_EQ(thumbsGot[0].userInfo.value(QStringLiteral("fileId")).toInt(), 42);
    EXPECT_TRUE(placesGot.empty());

    center.post(kReverseGeo);
    // Still one: the second post has another name and must not reach the first observer.
    EXPECT_EQ(thumbsGot.size(), 1u);
    ASSERT_EQ(placesGot.size(), 1u);
    // A post without an object hands the observer an invalid QVariant, not a missing argument.
    EXPECT_FALSE(placesGot[0].object.isValid());
}

TEST(NotificationCenter, ObserverGoesAwayWithItsReceiverOrOnRemoval)
{
    NotificationCenter center;
    auto dying = std::make_unique<QObject>();
    QObject removed;
    QObject kept;
    std::vector<Received> dyingGot, removedGot, keptGot;
    center.addObserver(dying.get(), kBuildThumb, recordInto(dyingGot));
    center.addObserver(&removed, kBuildThumb, recordInto(removedGot));
    center.addObserver(&removed, kReverseGeo, recordInto(removedGot));
    center.addObserver(&kept, kBuildThumb, recordInto(keptGot));

    dying.reset();
    // One call takes away both registrations of this receiver. They share removedGot, so a
    // delivery under either name would show up there.
    center.removeObserver(&removed);
    center.post(kBuildThumb);
    center.post(kReverseGeo);
    EXPECT_TRUE(dyingGot.empty());
    EXPECT_TRUE(removedGot.empty());
    // The observer that was kept proves that the post was delivered, so the empty vectors above
    // mean something.
    EXPECT_EQ(keptGot.size(), 1u);
}

TEST(NotificationCenter, PostOnMainThreadFromAWorkerArrivesOnTheMainThreadLater)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    EXPECT_EQ(&center, &NotificationCenter::defaultCenter());
    QObject observer;
    std::vector<Received> got;
    // The default center outlives this test; the registration ends when the local observer is
    // destroyed.
    center.addObserver(&observer, kBuildThumb, recordInto(got));

    std::thread worker([&] { center.postOnMainThread(kBuildThumb, QVariant(7)); });
    worker.join();
    // The worker has finished posting but the main loop has not turned yet, so the delivery must
    // still be pending.
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(got[0].object.toInt(), 7);
}

TEST(NotificationCenter, ConcurrentPostsFromWorkersAllArrive)
{
    NotificationCenter center;
    QObject observer;
    std::atomic<int> count{0};
    // The block runs on the posting workers, possibly several at once, hence the atomic counter
    // instead of recordInto.
    center.addObserver(&observer, kBuildThumb, [&](const QString&, const QVariant&, const QVariantMap&) { ++count; });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                center.post(kBuildThumb, QVariant(i));
        });
    for (auto& w : workers)
        w.join();
    // Four workers with 200 posts each give 800. The count is read right after the joins without
    // pumping the loop, so every delivery has to happen inside its post call.
    EXPECT_EQ(count.load(), 800);
}
