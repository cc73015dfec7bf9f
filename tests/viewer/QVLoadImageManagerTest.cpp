// The image loading queue with scripted readers: lookups by photo and exact
// scale, the waiting list's bound, concurrency, the three cancels, delivery,
// and what a decode makes of stills, animations and failures (and whether
// its reader ran into the time bound).
#include "ViewerTestSupport.h"

#include <QDeadlineTimer>
#include <QThread>

using namespace viewertest;
using larkspin::test::waitUntil;

namespace {

class LoadImageManagerTest : public ::testing::Test {
protected:
    // A request that stays loading until the readers are released.
    std::shared_ptr<QVLoadImageOperation> gatedRequest(const QVImageFileItem::Ptr& item, double scale,
                                                       bool fitIn = false)
    {
        Script script;
        script.images = {picture(Qt::red)};
        script.gated = true;
        return request(item, scale, readers.file(script), fitIn, &receiver);
    }
    bool decodesWaiting(int count)
    {
        return waitUntil([&] { return readers.waitingDecodes() == count; });
    }
    bool allDelivered(const QVLoadImageManager& manager)
    {
        return waitUntil([&] { return manager.loadingArray().isEmpty() && manager.waitingArray().isEmpty(); });
    }

    ScriptedReaders readers;
    Receiver receiver;
};

} // namespace

TEST_F(LoadImageManagerTest, LookupsByPhotoAndExactScale)
{
    QVLoadImageManager manager;
    const auto item = photo(4000, 3000);
    const auto loading = gatedRequest(item, 0.5);
    const auto waiting = gatedRequest(item, 0.5);
    const auto slightly = gatedRequest(item, 0.9999);
    manager.addLoadImageOperation(loading, true);
    manager.addLoadImageOperation(waiting, true);
    manager.addLoadImageOperation(slightly, true);
    ASSERT_TRUE(decodesWaiting(1));
    bool isLoading = false;
    EXPECT_EQ(manager.loadImageOperationOfContextObj(item, 0.5, &isLoading), loading);
    EXPECT_TRUE(isLoading);
    EXPECT_EQ(manager.loadImageOperationOfContextObj(item, 0.9999, &isLoading), slightly);
    EXPECT_FALSE(isLoading);
    EXPECT_EQ(manager.loadImageOperationOfContextObj(item, 1.0), nullptr);
    isLoading = true;
    EXPECT_EQ(manager.loadImageOperationOfContextObj(photo(4000, 3000), 0.5, &isLoading), nullptr);
    EXPECT_TRUE(isLoading) << "left alone when none";

    // A cancelled loading request is passed over for the waiting one.
    loading->cancel();
    EXPECT_EQ(manager.loadImageOperationOfContextObj(item, 0.5, &isLoading), waiting);
    EXPECT_FALSE(isLoading);

    // Moving to the head: only a waiting request that is not there yet.
    manager.moveLoadImageOperaToHead(slightly);
    EXPECT_EQ(manager.waitingArray(), (QList{slightly, waiting}));
    manager.moveLoadImageOperaToHead(slightly);
    manager.moveLoadImageOperaToHead(loading);
    EXPECT_EQ(manager.waitingArray(), (QList{slightly, waiting}));
    EXPECT_EQ(manager.loadingArray(), QList{loading});

    readers.release();
    ASSERT_TRUE(allDelivered(manager));
    // The cancelled one delivered nothing; the others in the order they ran.
    ASSERT_EQ(receiver.deliveries.size(), 2);
    EXPECT_EQ(receiver.deliveries.at(0).scale, 0.9999);
    EXPECT_EQ(receiver.deliveries.at(1).scale, 0.5);
}

TEST_F(LoadImageManagerTest, WaitingBoundAndConcurrency)
{
    QVLoadImageManager manager;
    const auto blocker = gatedRequest(photo(10, 10), 1.0);
    manager.addLoadImageOperation(blocker, true);
    ASSERT_TRUE(decodesWaiting(1));
    QList<std::shared_ptr<QVLoadImageOperation>> queued;
    for (qsizetype i = 0; i < QVLoadImageManager::kMaxWaitingCount; ++i) {
        queued << request(photo(10, 10), 1.0);
        manager.addLoadImageOperation(queued.last(), true);
    }
    EXPECT_EQ(manager.waitingArray().size(), QVLoadImageManager::kMaxWaitingCount);
    const auto head = request(photo(10, 10), 1.0);
    manager.addLoadImageOperation(head, false);
    EXPECT_EQ(manager.waitingArray().size(), QVLoadImageManager::kMaxWaitingCount);
    EXPECT_EQ(manager.waitingArray().first(), head) << "the previous head was dropped";
    EXPECT_EQ(manager.waitingArray().at(1), queued.at(1));
    // Raising the count starts nothing by itself.
    manager.setMaxConcurrentCount(4);
    EXPECT_EQ(manager.loadingArray().size(), 1);
    manager.cancelAllOperationExceptContextObjs({});
    EXPECT_TRUE(manager.waitingArray().isEmpty());
    EXPECT_EQ(manager.loadingArray().size(), 1) << "the cancelled decode stays until its delivery";
    ASSERT_TRUE(allDelivered(manager));
    EXPECT_TRUE(receiver.deliveries.isEmpty());

    // With four at a time and one loading, a new request starts at once.
    readers.hold();
    manager.addLoadImageOperation(gatedRequest(photo(10, 10), 1.0), true);
    manager.addLoadImageOperation(gatedRequest(photo(10, 10), 1.0), true);
    EXPECT_EQ(manager.loadingArray().size(), 2);
    ASSERT_TRUE(decodesWaiting(2));
    readers.release();
    ASSERT_TRUE(allDelivered(manager));
    EXPECT_EQ(receiver.deliveries.size(), 2);
}

// Cancelling leaves loading requests in the list until their delivery,
// which hands nothing on, and drops waiting ones unrun.
TEST_F(LoadImageManagerTest, Cancels)
{
    struct Case {
        const char* name;
        std::function<void(QVLoadImageManager&, const QVImageFileItem::Ptr& a, const QVImageFileItem::Ptr& b)> cancel;
        QList<double> delivered; // the scales that still arrive
    };
    // Requests: a at 0.5 (fit-in), a at 1.0, b at 0.5, b at 1.0 (fit-in).
    const QList<Case> cases{
        {"all but b", [](auto& m, auto&, auto& b) { m.cancelAllOperationExceptContextObjs({b}); }, {0.5, 1.0}},
        {"all", [](auto& m, auto&, auto&) { m.cancelAllOperationExceptContextObjs({}); }, {}},
        {"bitmap requests but a's",
         [](auto& m, auto& a, auto&) { m.cancelAllUnFitInOperationExceptContextObjs({a}); }, {0.5, 1.0, 1.0}},
        {"bitmap requests", [](auto& m, auto&, auto&) { m.cancelAllUnFitInOperationExceptContextObjs({}); }, {0.5, 1.0}},
        {"a's other bitmap scales", [](auto& m, auto& a, auto&) { m.cancelUnFitInOperationOfContextObj(a, 0.5); },
         {0.5, 0.5, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver.deliveries.clear();
        readers.hold();
        QVLoadImageManager manager;
        manager.setMaxConcurrentCount(2);
        const auto a = photo(100, 100);
        const auto b = photo(100, 100);
        manager.addLoadImageOperation(gatedRequest(a, 0.5, true), true);
        manager.addLoadImageOperation(gatedRequest(a, 1.0), true);
        manager.addLoadImageOperation(gatedRequest(b, 0.5), true);
        manager.addLoadImageOperation(gatedRequest(b, 1.0, true), true);
        ASSERT_TRUE(decodesWaiting(2));
        c.cancel(manager, a, b);
        readers.release();
        ASSERT_TRUE(allDelivered(manager));
        QList<double> scales;
        for (const auto& delivery : receiver.deliveries)
            scales << delivery.scale;
        std::sort(scales.begin(), scales.end());
        EXPECT_EQ(scales, c.delivered);
    }
}

// A decode that has finished but not yet been delivered when it is
// cancelled delivers nothing either.
TEST_F(LoadImageManagerTest, CancelledAfterTheDecode)
{
    QVLoadImageManager manager;
    Script script;
    script.images = {picture(Qt::blue)};
    const auto operation = request(photo(40, 30), 1.0, readers.file(script), false, &receiver);
    manager.addLoadImageOperation(operation, true);
    // Waits without running the event loop, so that the delivery the decode
    // posted is still waiting when the cancel comes.
    QDeadlineTimer deadline(10000);
    while (!operation->isFinished() && !deadline.hasExpired())
        QThread::msleep(1);
    ASSERT_TRUE(operation->isFinished());
    manager.cancelAllOperationExceptContextObjs({});
    EXPECT_EQ(manager.loadingArray().size(), 1);
    ASSERT_TRUE(allDelivered(manager));
    EXPECT_TRUE(receiver.deliveries.isEmpty());
}

// What a decode makes of the file: stills redrawn once, animations only
// for GIF files with every frame and its delay, the first page of other
// multi-image files, the pixel limit of the scale, and failures as the
// failure marker.
TEST_F(LoadImageManagerTest, Decodes)
{
    struct Case {
        const char* name;
        Script script;
        double scale;
        bool fails;
        quint64 frames;
        bool animates;
        QList<double> delays;
    };
    const auto script = [](QString type, QList<QImage> images, QList<double> delays = {}) {
        Script s;
        s.type = type;
        s.images = images;
        s.delays = delays;
        return s;
    };
    const QString gif = QStringLiteral("com.compuserve.gif");
    const QString tiff = QStringLiteral("public.tiff");
    const QImage red = picture(Qt::red);
    const QList<Case> cases{
        {"still", script("public.jpeg", {red}), 0.25, false, 1, false, {0}},
        {"one-image GIF", script(gif, {red}, {0.5}), 1.0, false, 1, false, {0}},
        {"animated GIF", script(gif, {red, red, red}, {0.1, 0.0, 0.25}), 1.0, false, 3, true, {0.1, 0.0, 0.25}},
        {"multi-page TIFF", script(tiff, {red, QImage(), red}), 1.0, false, 1, false, {0}},
        {"broken frame", script(gif, {red, QImage(), red}, {0.1, 0.1, 0.1}), 1.0, true, 0, false, {}},
        {"no image", script("public.jpeg", {}), 1.0, true, 0, false, {}},
        {"unreadable", script("public.jpeg", {QImage()}), 0.5, true, 0, false, {}},
        {"over the time bound", [&] {
             Script s = script("public.jpeg", {red});
             s.timesOut = true;
             return s;
         }(), 0.5, true, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver.deliveries.clear();
        QVLoadImageManager manager;
        const auto item = photo(4000, 3000);
        const auto operation = request(item, c.scale, readers.file(c.script), false, &receiver);
        operation->setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        manager.addLoadImageOperation(operation, true);
        ASSERT_TRUE(allDelivered(manager));
        ASSERT_EQ(receiver.deliveries.size(), 1);
        const Receiver::Delivery& delivery = receiver.deliveries.first();
        EXPECT_EQ(delivery.item, item);
        EXPECT_EQ(operation->timedOut(), c.script.timesOut);
        ASSERT_TRUE(delivery.images.has_value());
        const QVImageFileItem::Images images = *delivery.images;
        if (c.fails) {
            EXPECT_EQ(images, nullptr);
            continue;
        }
        ASSERT_NE(images, nullptr);
        EXPECT_EQ(images->imageCount(), c.frames);
        EXPECT_EQ(images->canAnimation(), c.animates);
        for (quint64 i = 0; i < images->imageCount(); ++i) {
            EXPECT_DOUBLE_EQ(images->delayTimeAtIndex(i), c.delays.value(qsizetype(i)));
            // Stills are redrawn into the window's colour space; frames of an
            // animation stay as read.
            const QImage frame = images->imageAtIndex(i);
            EXPECT_EQ(frame.format() == QImage::Format_ARGB32_Premultiplied, !c.animates);
            EXPECT_EQ(frame.colorSpace() == QColorSpace(QColorSpace::DisplayP3), !c.animates);
        }
    }
    // A still already premultiplied in the window's colour space is kept as
    // read, not copied again.
    {
        receiver.deliveries.clear();
        QImage ready(40, 30, QImage::Format_ARGB32_Premultiplied);
        ready.fill(Qt::green);
        ready.setColorSpace(QColorSpace(QColorSpace::SRgb));
        QVLoadImageManager manager;
        const auto operation = request(photo(40, 30), 1.0, readers.file(script("public.jpeg", {ready})), false, &receiver);
        operation->setColorSpace(QColorSpace(QColorSpace::SRgb));
        manager.addLoadImageOperation(operation, true);
        ASSERT_TRUE(allDelivered(manager));
        ASSERT_EQ(receiver.deliveries.size(), 1);
        EXPECT_EQ((*receiver.deliveries.first().images)->firstImage().constBits(), ready.constBits());
    }
    // The limits asked: 4000 x 0.25 for the reduced still, full size from 1.0.
    EXPECT_EQ(readers.limits().first(), 1000u);
    EXPECT_EQ(readers.limits().at(1), 0u);
    EXPECT_EQ(QVLoadImageOperation::pixelLimit(QSizeF(4000, 3000), 0.2667), 1066u);
    EXPECT_EQ(QVLoadImageOperation::pixelLimit(QSizeF(4000, 3000), 2.0), 0u);
}
