// What the photo strip prepares around the focus (strip area 400 x 40:
// pitch 42, the first thumbnail at 180): the decode window in both
// directions and after entering, the requests issued 0.15 s after the last
// page move, decodes stored and buffered (stale ones dropped, failures kept
// and asked again unless they ran into the time bound), the thumbnail preload bands and the build
// priorities, and finished builds.

#include "ThumbnailStripTestSupport.h"

#include "model/QVImageFileItemTestSupport.h"

#include "browser/QVPreloadThumbnailOperation.h"
#include "core/QVUtilities.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "scan/QVBuildThumbOperation.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPaintEvent>

using namespace viewertest;
using larkspin::test::waitUntil;
using Priority = platform::Operation::Priority;

namespace {

QList<qint64> indexesOf(const QList<QVThumbnailView::PreloadEntry>& window)
{
    QList<qint64> indexes;
    for (const auto& entry : window)
        indexes.append(entry.index);
    return indexes;
}

QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> indexes;
    for (qint64 i = from; i <= to; ++i)
        indexes.append(i);
    return indexes;
}

double fitScale(const QVImageFileItem::Ptr& item)
{
    return QVUtilities::fitInScaleForImageSize(item->imageSize(), false);
}

class PaintCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[watched];
        return false;
    }
    QHash<QObject*, int> counts;
};

// The large view shown, with queues of its own (suspended: nothing runs)
// and catalogued photos.
class ThumbnailSchedulerTest : public modeltest::ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        environment = std::make_unique<EnvironmentScope>(db.get(), thumbDb.get());
        environment->environment.isLargeViewMode = true;
        environment->environment.preloadThumbnailOperationQueue = preloads;
        environment->environment.buildThumbOperationQueue = builds;
        environment->environment.preloadThumbDb = std::shared_ptr<QVDatabase>(thumbDb.get(), [](QVDatabase*) {});
        preloads->setSuspended(true);
        builds->setSuspended(true);
    }
    void TearDown() override
    {
        environment.reset();
        ModelFixture::TearDown();
    }

    QList<QVImageFileItem::Ptr> catalogued(int count)
    {
        QList<QVImageFileItem::Ptr> list;
        for (int i = 0; i < count; ++i) {
            const auto item = addPhoto(rootFolderId, QStringLiteral("p%1.jpg").arg(i));
            item->setImageSize(QSizeF(4000, 3000));
            list.append(item);
        }
        return list;
    }
    QVLoadImageManager& manager() const { return environment->manager(); }
    QList<std::shared_ptr<QVLoadImageOperation>> requests() const
    {
        return manager().loadingArray() + manager().waitingArray();
    }
    // The photos each queued preload reads, in queue order.
    QList<QList<QVImageFileItem::Ptr>> preloadedPhotos() const
    {
        QList<QList<QVImageFileItem::Ptr>> all;
        for (const auto& operation : preloads->operations()) {
            const auto* preload = dynamic_cast<const QVPreloadThumbnailOperation*>(operation.get());
            QList<QVImageFileItem::Ptr> photos;
            const auto objects =
                preload->dictionary().value("PreloadThumbnailObjArray").value<QVPreloadThumbnailObjectArray>();
            for (const auto& object : objects)
                photos.append(object->imageFileItem());
            all.append(photos);
        }
        return all;
    }

    std::shared_ptr<platform::OperationQueue> preloads = platform::OperationQueue::create(1);
    std::shared_ptr<platform::OperationQueue> builds = platform::OperationQueue::create(1);
    std::unique_ptr<EnvironmentScope> environment;
};

} // namespace

// At most max(7, 3V) photos: from the focus on when moving forward, up to it
// when moving back (in list order), nearest first after entering; the rest
// from the other side when one end is near.
TEST(ThumbnailStripDecodeWindow, ByDirection)
{
    struct Case {
        qint32 grid;
        int count;
        qint64 focus;
        qint64 direction;
        QList<qint64> window;
    };
    const QList<Case> cases{
        {QVImageGridOne, 100, 20, 1, range(20, 26)},
        {QVImageGridOne, 100, 20, -1, range(14, 20)},
        {QVImageGridOne, 100, 20, 0, {20, 21, 19, 22, 18, 23, 17}},
        {QVImageGridOne, 100, 0, 0, range(0, 6)},
        {QVImageGridOne, 100, 2, 1, range(2, 8)},
        {QVImageGridOne, 100, 97, 1, range(93, 99)},
        {QVImageGridFour, 100, 2, -1, range(0, 11)},
        {QVImageGridFour, 100, 96, 1, range(88, 99)},
        {QVImageGridVTwo, 5, 3, 0, {3, 4, 2, 1, 0}},
        {QVImageGridOne, 0, -1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 photos, focus %2, direction %3")
                         .arg(c.count)
                         .arg(c.focus)
                         .arg(c.direction)
                         .toStdString());
        StripView view(photos(c.count), c.grid, c.focus);
        view.strip()->setLoadDirection(c.direction);
        const auto window = view.strip()->preloadImageFileItem();
        EXPECT_EQ(indexesOf(window), c.window);
        for (const auto& entry : window)
            EXPECT_EQ(entry.item, view.list.at(entry.index));
    }
}

// One pass: everything else is cancelled; each photo of the window without
// its screen-size image is asked for at the end of the queue, of the fit-in
// kind, with its list index and the strip as receiver; a photo already
// decoded is passed over, one already asked for gets the strip as a second
// receiver, one without a file is skipped.
TEST_F(ThumbnailSchedulerTest, OnePassOfDecodes)
{
    manager().setMaxConcurrentCount(0); // nothing starts
    QList<QVImageFileItem::Ptr> list = catalogued(20);
    list[3] = QVImageFileItem::imageFileItemWithId(9999, 9999, "nowhere.jpg", 1, 0); // no folder: no file
    list[3]->setImageSize(QSizeF(4000, 3000));
    const auto outside = list.at(15);
    manager().addLoadImageOperation(request(outside, fitScale(outside), "elsewhere"), true);
    list.at(1)->addImage(frames(true), fitScale(list.at(1)));
    Receiver pane;
    const auto asked = request(list.at(2), fitScale(list.at(2)), "asked", false, &pane);
    manager().addLoadImageOperation(asked, false);

    StripView view(list);
    view.strip()->_tryPreloadNextOrPrevImage();
    const auto waiting = manager().waitingArray();
    ASSERT_EQ(waiting.size(), 5);
    EXPECT_EQ(waiting.first(), asked);
    EXPECT_EQ(asked->delegateArray(), (QList<QVLoadImageDelegate*>{&pane, view.strip()}));
    const QList<qint64> expected{0, 4, 5, 6};
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const auto& operation = waiting.at(i + 1);
        const auto& item = list.at(expected.at(i));
        EXPECT_EQ(operation->contextObj(), item);
        EXPECT_EQ(operation->index(), expected.at(i));
        EXPECT_TRUE(operation->isFitIn());
        EXPECT_EQ(operation->scale(), fitScale(item));
        EXPECT_EQ(operation->filePath(), rootPath() + "/" + item->fileName());
        EXPECT_EQ(operation->delegateArray(), QList<QVLoadImageDelegate*>{view.strip()});
    }

    // A second pass asks for nothing twice; outside the large view nothing.
    view.strip()->_tryPreloadNextOrPrevImage();
    EXPECT_EQ(manager().waitingArray().size(), 5);
    environment->environment.isLargeViewMode = false;
    manager().cancelAllOperationExceptContextObjs({});
    view.strip()->_tryPreloadNextOrPrevImage();
    EXPECT_TRUE(manager().waitingArray().isEmpty());
}

// Five page moves within 0.15 s make one set of requests, 0.15 s after the
// last one, for the window around where the moves stopped.
TEST_F(ThumbnailSchedulerTest, PagingQuicklyAsksOnceWhereItStops)
{
    manager().setMaxConcurrentCount(0);
    StripView view(catalogued(30));
    manager().cancelAllOperationExceptContextObjs({}); // entering asks too
    for (int i = 0; i < 5; ++i)
        view.strip()->navigateToNextImage();
    EXPECT_TRUE(manager().waitingArray().isEmpty());
    // The pane's own request for photo 5 may come first.
    ASSERT_TRUE(waitUntil([&] { return manager().waitingArray().size() >= 7; }, 2000));
    QList<qint64> indexes;
    for (const auto& operation : manager().waitingArray())
        indexes.append(operation->index());
    EXPECT_EQ(indexes, range(5, 11));
}

// Fit-in results (the window's) are stored and buffered whether or not a
// pane shows their photo, failures as the marker; a pane's bitmap is kept
// only while a pane still shows its photo. Nothing is kept outside the
// large view or for a cancelled request.
TEST_F(ThumbnailSchedulerTest, DecodesStoredAndStaleOnesDropped)
{
    const QList<QVImageFileItem::Ptr> list = catalogued(10);
    StripView view(list, QVImageGridVTwo);
    QVThumbnailView& strip = *view.strip();
    QVImageBufferManager& fitIn = *environment->environment.fitInImageBufferManager;
    QVImageBufferManager& actual = *environment->environment.actualSizeImageBufferManager;
    auto deliver = [&strip](const QVImageFileItem::Ptr& item, const QVLoadImageResult& images, double scale,
                            qint64 index) {
        const auto operation = request(item, scale);
        strip.loadImageFinished(*operation, images, scale, item, index);
    };
    bool matched = false, failed = false;

    deliver(list.at(4), frames(true), 0.5, 4);
    list.at(4)->appropriateImageForScale(0.5, &matched);
    EXPECT_TRUE(matched);
    ASSERT_EQ(fitIn.imageFileArray().size(), 1);
    EXPECT_EQ(fitIn.imageFileArray().first().index, 4);

    deliver(list.at(6), QVImageFileItem::Images(), 0.5, 6);
    list.at(6)->appropriateImageForScale(0.5, &matched, &failed);
    EXPECT_FALSE(matched);
    EXPECT_TRUE(failed);
    EXPECT_EQ(fitIn.imageFileArray().size(), 2);

    deliver(list.at(1), frames(false), 1.0, 1); // pane 1 shows it
    list.at(1)->appropriateImageForScale(1.0, &matched);
    EXPECT_TRUE(matched);
    ASSERT_EQ(actual.imageFileArray().size(), 1);
    EXPECT_EQ(actual.imageFileArray().first().item, list.at(1));

    strip.navigateToNextImage(); // the panes now show 2 and 3
    deliver(list.at(0), frames(false), 1.0, 0);
    EXPECT_EQ(list.at(0)->appropriateImageForScale(1.0), nullptr) << "stale: the pane moved on";
    EXPECT_EQ(actual.imageFileArray().first().item, list.at(1));

    deliver(list.at(7), std::nullopt, 0.5, 7);
    environment->environment.isLargeViewMode = false;
    deliver(list.at(8), frames(true), 0.5, 8);
    EXPECT_EQ(list.at(7)->appropriateImageForScale(0.5), nullptr);
    EXPECT_EQ(list.at(8)->appropriateImageForScale(0.5), nullptr);
    EXPECT_EQ(fitIn.imageFileArray().size(), 2);
}

// A full fit-in buffer lets go of the photo farthest from the new one that
// is neither visible in the strip nor shown in a pane.
TEST_F(ThumbnailSchedulerTest, TheBufferSparesVisiblePhotos)
{
    environment->environment.fitInImageBufferManager = std::make_shared<QVImageBufferManager>(true, 2);
    const QList<QVImageFileItem::Ptr> list = catalogued(80);
    StripView view(list); // photos 0 to 5 visible, 2 and 3 kept by a buffer of 2
    for (qint64 i : {2, 50, 60}) {
        const auto operation = request(list.at(i), 0.5);
        view.strip()->loadImageFinished(*operation, frames(true), 0.5, list.at(i), i);
    }
    EXPECT_NE(list.at(2)->appropriateImageForScale(0.5), nullptr) << "visible, though farthest from 60";
    EXPECT_EQ(list.at(50)->appropriateImageForScale(0.5), nullptr);
    EXPECT_NE(list.at(60)->appropriateImageForScale(0.5), nullptr);
}

// A photo whose decode failed keeps the failure marker, which is no match:
// the next pass asks for it again, while a decoded one is not asked twice.
// A decode whose reader ran into its time bound is not asked again in the
// run, even after a later plain failure.
TEST_F(ThumbnailSchedulerTest, AFailedDecodeIsAskedAgainUnlessItTimedOut)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    writeFile("good.jpg", jpeg);
    writeFile("cut.jpg", jpeg.left(200));
    const auto good = addPhoto(rootFolderId, "good.jpg");
    const auto cut = addPhoto(rootFolderId, "cut.jpg");
    good->setImageSize(QSizeF(64, 48));
    cut->setImageSize(QSizeF(64, 48));

    StripView view({good, cut});
    view.strip()->_tryPreloadNextOrPrevImage();
    EXPECT_EQ(requests().size(), 2);
    bool goodMatched = false, cutFailed = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            good->appropriateImageForScale(fitScale(good), &goodMatched);
            cut->appropriateImageForScale(fitScale(cut), nullptr, &cutFailed);
            return goodMatched && cutFailed && requests().isEmpty();
        },
        20000));
    manager().setMaxConcurrentCount(0); // nothing starts from here on
    view.strip()->_tryPreloadNextOrPrevImage();
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(requests().first()->contextObj(), cut);
    manager().cancelAllOperationExceptContextObjs({});

    // Failures as the strip receives them, one photo each, in order.
    struct Case {
        const char* name;
        QList<bool> timedOut; // one failed decode each
        bool askedAgain;
    };
    const QList<Case> cases{
        {"failed once", {false}, true},
        {"failed twice", {false, false}, true},
        {"timed out", {true}, false},
        {"timed out, then failed", {true, false}, false},
    };
    const QList<QVImageFileItem::Ptr> list = catalogued(int(cases.size()));
    StripView failures(list);
    manager().cancelAllOperationExceptContextObjs({});
    for (qsizetype i = 0; i < cases.size(); ++i) {
        for (const bool timedOut : cases[i].timedOut) {
            const auto operation = request(list[i], fitScale(list[i]));
            operation->setTimedOut(timedOut);
            failures.strip()->loadImageFinished(*operation, QVImageFileItem::Images(), fitScale(list[i]), list[i], i);
        }
    }
    failures.strip()->_tryPreloadNextOrPrevImage();
    const auto asked = requests();
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(std::any_of(asked.cbegin(), asked.cend(),
                              [&](const auto& operation) { return operation->contextObj() == list[i]; }),
                  cases[i].askedAgain);
        EXPECT_EQ(failures.strip()->decodeTimedOut(list[i]), !cases[i].askedAgain);
    }
}

// The stored thumbnails of the half widths beyond both ends: at the start
// only the band after (nothing lies before the first photo); moving back,
// the band before first; photos with a thumbnail are left out, and each
// pass replaces the last one's preloads.
TEST_F(ThumbnailSchedulerTest, ThumbnailPreloadBands)
{
    const QList<QVImageFileItem::Ptr> list = catalogued(30);
    list.at(7)->applyPreloadThumbnail(QImage(8, 8, QImage::Format_RGB32), nullptr);
    StripView view(list);
    view.strip()->preloadThumbnail();
    EXPECT_EQ(preloadedPhotos(), (QList<QList<QVImageFileItem::Ptr>>{{list.at(5), list.at(6), list.at(8), list.at(9),
                                                                      list.at(10)}}));

    view.strip()->setLoadDirection(-1);
    view.strip()->scrollIndexToCenter(10, false); // the scroll preloads
    EXPECT_EQ(preloadedPhotos(), (QList<QList<QVImageFileItem::Ptr>>{list.mid(1, 5), list.mid(15, 6)}));

    preloads->cancelAllOperations();
    environment->environment.isLargeViewMode = false;
    view.strip()->preloadThumbnail();
    EXPECT_TRUE(preloads->operations().isEmpty());
}

// With the build queue suspended: the first build of each visible photo 8,
// the first other build of each photo of the width ahead 4, everything else
// -8; the queue stays suspended as it was.
TEST_F(ThumbnailSchedulerTest, BuildPriorities)
{
    const QList<QVImageFileItem::Ptr> list = catalogued(30);
    StripView view(list); // visible 0 to 5; ahead (one width on) 5 to 13
    auto build = [this](const QVImageFileItem::Ptr& item) {
        auto operation = std::make_shared<QVBuildThumbOperation>();
        operation->setFileId(item->fileId());
        builds->addOperation(operation);
        return operation;
    };
    const auto visible = build(list.at(0));
    const auto visibleAgain = build(list.at(0));
    const auto edge = build(list.at(5));
    const auto edgeAgain = build(list.at(5));
    const auto ahead = build(list.at(9));
    const auto behind = build(list.at(20));
    const auto other = builds->addOperation([] {});
    view.strip()->adjustBuildThumb();
    EXPECT_EQ(visible->queuePriority(), Priority::VeryHigh);
    EXPECT_EQ(visibleAgain->queuePriority(), Priority::VeryLow);
    EXPECT_EQ(edge->queuePriority(), Priority::VeryHigh);
    EXPECT_EQ(edgeAgain->queuePriority(), Priority::High);
    EXPECT_EQ(ahead->queuePriority(), Priority::High);
    EXPECT_EQ(behind->queuePriority(), Priority::VeryLow);
    EXPECT_EQ(other->queuePriority(), Priority::VeryLow);
    EXPECT_TRUE(builds->isSuspended());

    // Moving back from photo 10 (visible 6 to 14), the width ahead is 0 to 5.
    view.strip()->setLoadDirection(-1);
    view.scrollView()->setQvScrollPoint(QPointF(420, 0));
    EXPECT_EQ(visible->queuePriority(), Priority::High);
    EXPECT_EQ(ahead->queuePriority(), Priority::VeryHigh);
    EXPECT_EQ(behind->queuePriority(), Priority::VeryLow);
}

// A finished build redraws the strip when its photo is visible there and
// the pane that shows it; for any other photo nothing is redrawn.
TEST_F(ThumbnailSchedulerTest, FinishedBuilds)
{
    manager().setMaxConcurrentCount(0); // the panes' requests wait
    const QList<QVImageFileItem::Ptr> list = catalogued(30);
    StripView view(list);
    QVImageView& pane = *view.container().imageViewAtIndex(0);
    PaintCounter counter;
    view.strip()->installEventFilter(&counter);
    pane.installEventFilter(&counter);
    auto finish = [&](const QVImageFileItem::Ptr& item) {
        QApplication::processEvents();
        counter.counts.clear();
        auto operation = std::make_shared<QVBuildThumbOperation>();
        operation->setFileId(item->fileId());
        platform::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(QVBuildThumbOperation::notificationName), QVariant::fromValue(operation));
        QApplication::processEvents();
    };
    finish(list.at(20));
    EXPECT_EQ(counter.counts.value(view.strip()), 0);
    EXPECT_EQ(counter.counts.value(&pane), 0);
    finish(list.at(3));
    EXPECT_GT(counter.counts.value(view.strip()), 0);
    EXPECT_EQ(counter.counts.value(&pane), 0);
    finish(list.at(0));
    EXPECT_GT(counter.counts.value(&pane), 0);
    view.strip()->removeEventFilter(&counter);
    pane.removeEventFilter(&counter);
}
