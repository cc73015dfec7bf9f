// The slideshow controller on fake time: the interval and transition read
// from the settings and held in range, the menus, the preload order and its
// requests, play, pause, steps and the loop, waiting for a decode, black
// slides for failures and for photos without a file, the control bar's
// fades and the pointer, the keys, and leaving back to the large view.
#include "ViewerTestSupport.h"

#include "model/QVImageFileItemTestSupport.h"
#include "viewer/QVSlideShowViewController.h"
#include "viewer/QVSlideshowContainerView.h"
#include "viewer/QVSlideshowImageView.h"
#include "viewer/QVSlideshowView.h"

#include "core/QVUtilities.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>

using namespace viewertest;
using larkspin::test::FakeClockScope;
namespace UD = platform::UserDefaults;

namespace {

const QString kInterval = QStringLiteral("SlideshowInterval");
const QString kTransition = QStringLiteral("SlideshowTransition");

double fitScale(const QVImageFileItem::Ptr& item) { return QVUtilities::fitInScaleForImageSize(item->imageSize(), false); }

// A photo that holds its fit-in slide already.
QVImageFileItem::Ptr decodedPhoto(QColor color = Qt::red)
{
    auto item = photo(400, 300);
    item->addImage(frames(true, color, QSize(40, 30)), fitScale(item));
    return item;
}

int checkedItem(QMenu* menu)
{
    const QList<QAction*> items = menu->actions();
    int checked = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i)->isChecked())
            checked = checked == -1 ? i : -2;
    return checked;
}

class SlideShowControllerTest : public modeltest::ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        UD::remove(kInterval);
        UD::remove(kTransition);
        UD::remove(QStringLiteral("ImageViewStyle"));
        environment = std::make_unique<EnvironmentScope>(db.get(), thumbDb.get());
        environment->environment.isSlideShowMode = true;
    }
    void TearDown() override
    {
        controller.reset();
        environment.reset();
        UD::remove(kInterval);
        UD::remove(kTransition);
        ModelFixture::TearDown();
    }
    // A controller on the photos, shown, at `index`, with 1 s per slide.
    QVSlideShowViewController& make(const QList<QVImageFileItem::Ptr>& photos, qint64 index = 0)
    {
        controller = std::make_unique<QVSlideShowViewController>();
        controller->view()->resize(320, 200);
        controller->view()->show();
        controller->setSlideshowInterval(1.0);
        controller->setFileItemArray(photos);
        controller->setFileIndex(index);
        controller->setLargeViewSource([this] { return largeView; });
        return *controller;
    }
    QVSlideshowView& stage() const { return *controller->slideshowView(); }
    QVSlideshowImageView* slide() const { return stage().currentImageView(); }
    // Through the transition and the slide's second.
    void nextSlide() { clock->advance(1.05 + 1.0); }

    FakeClockScope clock;
    std::unique_ptr<EnvironmentScope> environment;
    std::unique_ptr<QVSlideShowViewController> controller;
    QVImageViewController* largeView = nullptr;
};

} // namespace

TEST_F(SlideShowControllerTest, SettingsAreHeldInTheirRanges)
{
    struct Case {
        QVariant interval, transition;
        double expectedInterval;
        int intervalItem;
        qint32 expectedStyle;
    };
    const Case cases[] = {
        {QVariant(), QVariant(), 2.0, 1, 0},
        {0.5, -3, 1.0, 0, 0},
        {7, 40, 5.0, 4, 11},
        {3.0, 5, 3.0, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedInterval);
        c.interval.isValid() ? UD::setObject(kInterval, c.interval) : UD::remove(kInterval);
        c.transition.isValid() ? UD::setObject(kTransition, c.transition) : UD::remove(kTransition);
        QVSlideShowViewController show;
        EXPECT_EQ(show.slideshowInterval(), c.expectedInterval);
        EXPECT_EQ(checkedItem(show.intervalMenu()), c.intervalItem);
        EXPECT_EQ(show.slideshowView()->transitionStyle(), c.expectedStyle);
        EXPECT_EQ(checkedItem(show.transitionMenu()), c.expectedStyle);
        EXPECT_TRUE(show.isLoopPlay());
        EXPECT_EQ(show.fileIndex(), -1);
        EXPECT_EQ(show.intervalMenu()->actions().size(), 5);
        EXPECT_EQ(show.transitionMenu()->actions().size(), 12);
    }
}

TEST_F(SlideShowControllerTest, MenuChoicesAreStored)
{
    QVSlideShowViewController& show = make({decodedPhoto()});
    show.intervalMenu()->actions().at(3)->trigger();
    EXPECT_EQ(show.slideshowInterval(), 4.0);
    EXPECT_EQ(UD::doubleValue(kInterval, 0), 4.0);
    EXPECT_EQ(checkedItem(show.intervalMenu()), 3);
    show.transitionMenu()->actions().at(9)->trigger();
    EXPECT_EQ(stage().transitionStyle(), 9);
    EXPECT_EQ(UD::integerValue(kTransition, 0), 9);
    EXPECT_EQ(checkedItem(show.transitionMenu()), 9);
    // A choice restarts the bar's hide timer.
    EXPECT_TRUE(show.hasShowHideControllTimer());
}

TEST_F(SlideShowControllerTest, PreloadIndexes)
{
    struct Case {
        qsizetype count;
        qint64 index;
        bool backwards;
        bool includeCurrent;
        QList<qint64> expected;
    };
    const Case cases[] = {
        {10, 0, false, true, {3, 2, 1, 0}},   {10, 0, false, false, {4, 3, 2, 1}},
        {10, 8, false, true, {1, 0, 9, 8}},   {10, 0, true, true, {7, 8, 9, 0}},
        {10, 0, true, false, {6, 7, 8, 9}},   {2, 0, false, true, {1, 0, 1, 0}},
        {1, 0, false, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count * 100 + c.index);
        QList<QVImageFileItem::Ptr> photos;
        for (qsizetype i = 0; i < c.count; ++i)
            photos.append(decodedPhoto());
        QVSlideShowViewController& show = make(photos, c.index);
        if (c.backwards) {
            show.playOrPause(); // playing, then paused again to step back
            show.playOrPause();
            show.setFileIndex(c.index + 1 < c.count ? c.index + 1 : 0);
            show.prevImage();
            ASSERT_EQ(show.fileIndex(), c.index);
        }
        EXPECT_EQ(show.isPlayPrev(), c.backwards);
        EXPECT_EQ(show.preloadIndexes(c.includeCurrent), c.expected);
    }
}

// The four requests go to the head one after the other, so the current
// slide heads the list; photos that hold their slide, or have no file,
// are not asked for; an existing request takes the controller as a
// receiver and, for the current slide, moves to the head.
TEST_F(SlideShowControllerTest, PreloadRequests)
{
    QList<QVImageFileItem::Ptr> photos;
    for (int i = 0; i < 6; ++i) {
        photos.append(addPhoto(rootFolderId, QStringLiteral("p%1.jpg").arg(i)));
        photos.last()->setImageSize(QSizeF(1200, 800));
    }
    photos[2]->addImage(frames(true), fitScale(photos[2]));
    environment->manager().setMaxConcurrentCount(0);
    auto strip = request(photos[0], fitScale(photos[0]), QStringLiteral("/x"), true);
    Receiver stripReceiver;
    strip->addDelegate(&stripReceiver);
    environment->manager().addLoadImageOperation(request(photo(10, 10), 1.0), true);
    environment->manager().addLoadImageOperation(strip, true);
    environment->manager().addLoadImageOperation(request(photo(10, 10), 1.0), false);

    QVSlideShowViewController& show = make(photos, 0);
    show.tryPreloadImagesIncludeCurrent(true);
    const auto& waiting = environment->manager().waitingArray();
    ASSERT_GE(waiting.size(), 5);
    QList<QVImageFileItem::Ptr> heads;
    for (int i = 0; i < 3; ++i)
        heads.append(waiting.at(i)->contextObj());
    EXPECT_EQ(heads, (QList<QVImageFileItem::Ptr>{photos[0], photos[1], photos[3]}));
    EXPECT_EQ(waiting.at(0), strip);
    EXPECT_TRUE(strip->hasDelegate(&show));
    EXPECT_TRUE(strip->hasDelegate(&stripReceiver));
    const auto& mine = waiting.at(1);
    EXPECT_EQ(mine->delegateArray(), QList<QVLoadImageDelegate*>{&show});
    EXPECT_TRUE(mine->isFitIn());
    EXPECT_EQ(mine->index(), 1);
    EXPECT_EQ(mine->filePath(), rootPath() + "/p1.jpg");
    EXPECT_EQ(mine->scale(), fitScale(photos[1]));
    EXPECT_EQ(environment->manager().loadImageOperationOfContextObj(photos[2], fitScale(photos[2])), nullptr);

    // Past the current slide: the four after it, not asked twice.
    const auto before = waiting.size();
    show.tryPreloadImagesIncludeCurrent(false);
    EXPECT_EQ(waiting.size(), before + 1); // p4 is new
    EXPECT_EQ(waiting.at(0)->contextObj(), photos[4]);
    environment->manager().setMaxConcurrentCount(1);
    environment->manager().cancelAllOperationExceptContextObjs({});
}

TEST_F(SlideShowControllerTest, PlayLoopsPausesAndSteps)
{
    QVSlideShowViewController& show = make({decodedPhoto(Qt::red), decodedPhoto(Qt::green), decodedPhoto(Qt::blue)});
    show.play();
    EXPECT_FALSE(show.isPause());
    EXPECT_EQ(stage().transitionDuration(), 1.0);
    EXPECT_TRUE(stage().isTransitionRunning());
    ASSERT_NE(slide(), nullptr);
    EXPECT_EQ(slide()->image().pixelColor(0, 0), QColor(Qt::red));
    clock->advance(1.05);
    EXPECT_TRUE(show.hasSlideshowTimer());
    clock->advance(1.0);
    EXPECT_EQ(show.fileIndex(), 1);
    EXPECT_EQ(slide()->image().pixelColor(0, 0), QColor(Qt::green));
    clock->advance(1.05);
    clock->advance(1.0);
    EXPECT_EQ(show.fileIndex(), 2);
    nextSlide();
    EXPECT_EQ(show.fileIndex(), 0); // round again

    // Steps do nothing while playing; the keys answer all the same.
    EXPECT_TRUE(show.doKeyDown(Qt::Key_Right));
    EXPECT_EQ(show.fileIndex(), 0);
    EXPECT_FALSE(show.slideshowNextBtn()->isEnabled());

    // Paused: no timer, nothing moves.
    clock->advance(1.05);
    EXPECT_TRUE(show.doKeyDown(Qt::Key_Space));
    EXPECT_TRUE(show.isPause());
    EXPECT_FALSE(show.hasSlideshowTimer());
    EXPECT_TRUE(show.slideshowNextBtn()->isEnabled());
    EXPECT_EQ(show.slideshowPlayOrPauseBtn()->property("imageName").toString(), "slideshow_play_n");
    clock->advance(10);
    EXPECT_EQ(show.fileIndex(), 0);

    // Steps of 0.5 s, round both ends.
    EXPECT_TRUE(show.doKeyDown(Qt::Key_Left));
    EXPECT_EQ(show.fileIndex(), 2);
    EXPECT_EQ(stage().transitionDuration(), 0.5);
    EXPECT_TRUE(stage().isTransitionRunning());
    clock->advance(0.6);
    EXPECT_FALSE(show.hasSlideshowTimer());
    show.nextImage();
    EXPECT_EQ(show.fileIndex(), 0);
    EXPECT_FALSE(show.doKeyDown(Qt::Key_A));

    // Resuming moves on at once with a 1 s transition.
    show.playOrPause();
    EXPECT_FALSE(show.isPause());
    EXPECT_EQ(show.fileIndex(), 1);
    EXPECT_EQ(stage().transitionDuration(), 1.0);
    EXPECT_TRUE(stage().isTransitionRunning());
    EXPECT_EQ(show.slideshowPlayOrPauseBtn()->property("imageName").toString(), "slideshow_pause_n");
}

TEST_F(SlideShowControllerTest, OneSlideComesAgainAfterEachInterval)
{
    QVSlideShowViewController& show = make({decodedPhoto()});
    show.play();
    clock->advance(1.05);
    QVSlideshowImageView* first = slide();
    clock->advance(1.0);
    EXPECT_EQ(show.fileIndex(), 0);
    EXPECT_TRUE(stage().isTransitionRunning());
    EXPECT_NE(slide(), first);
}

// Without its slide the show waits for the decode through its interval,
// and the decode comes in with its transition; decodes that are not fit-in,
// or that come while no show is on screen, are dropped.
TEST_F(SlideShowControllerTest, TheShowWaitsForTheDecode)
{
    const QVImageFileItem::Ptr first = decodedPhoto();
    const QVImageFileItem::Ptr waiting = addPhoto(rootFolderId, QStringLiteral("late.jpg"));
    waiting->setImageSize(QSizeF(400, 300));
    environment->manager().setMaxConcurrentCount(0);
    QVSlideShowViewController& show = make({first, waiting});
    show.play();
    nextSlide();
    EXPECT_EQ(show.fileIndex(), 1);
    QVSlideshowImageView* shown = slide();
    clock->advance(0.9);
    EXPECT_EQ(slide(), shown);
    EXPECT_EQ(show.fileIndex(), 1);

    const double scale = fitScale(waiting);
    auto operation = environment->manager().loadImageOperationOfContextObj(waiting, scale);
    ASSERT_NE(operation, nullptr);
    show.loadImageFinished(*operation, QVLoadImageResult(frames(false, Qt::blue)), scale, waiting, 1);
    EXPECT_EQ(slide(), shown);
    show.view()->hide();
    show.loadImageFinished(*operation, QVLoadImageResult(frames(true, Qt::blue)), scale, waiting, 1);
    EXPECT_EQ(slide(), shown);
    show.view()->show();
    environment->environment.isSlideShowMode = false;
    show.loadImageFinished(*operation, QVLoadImageResult(frames(true, Qt::blue)), scale, waiting, 1);
    EXPECT_EQ(slide(), shown);
    environment->environment.isSlideShowMode = true;

    show.loadImageFinished(*operation, QVLoadImageResult(frames(true, Qt::blue)), scale, waiting, 1);
    ASSERT_NE(slide(), shown);
    EXPECT_EQ(slide()->image().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(stage().isTransitionRunning());
    bool matched = false;
    waiting->appropriateImageForScale(scale, &matched);
    EXPECT_TRUE(matched);
    const auto& buffer = environment->environment.fitInImageBufferManager->imageFileArray();
    ASSERT_EQ(buffer.size(), 1);
    EXPECT_EQ(buffer.first().item, waiting);
    environment->manager().setMaxConcurrentCount(1);
    environment->manager().cancelAllOperationExceptContextObjs({});
}

// A photo that failed to decode, or that has no file, shows black with its
// badges, and the show goes on from it.
TEST_F(SlideShowControllerTest, BlackSlidesAndTheShowGoesOn)
{
    const QVImageFileItem::Ptr failed = photo(400, 300);
    failed->addImage(nullptr, fitScale(failed));
    failed->setFlagged(true);
    // In no catalogued folder: no file to decode.
    const QVImageFileItem::Ptr noFile = QVImageFileItem::imageFileItemWithId(9999, 999, "gone.jpg", 1, 1);
    noFile->setImageSize(QSizeF(400, 300));
    QVSlideShowViewController& show = make({decodedPhoto(), failed, noFile, decodedPhoto(Qt::green)});
    show.play();
    nextSlide();
    ASSERT_EQ(show.fileIndex(), 1);
    ASSERT_NE(slide(), nullptr);
    EXPECT_TRUE(slide()->image().isNull());
    EXPECT_TRUE(slide()->flagged());
    QVSlideshowImageView* black = slide();
    nextSlide();
    ASSERT_EQ(show.fileIndex(), 2);
    EXPECT_NE(slide(), black);
    EXPECT_TRUE(slide()->image().isNull());
    EXPECT_FALSE(slide()->flagged());
    nextSlide();
    EXPECT_EQ(show.fileIndex(), 3);
    EXPECT_EQ(slide()->image().pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(SlideShowControllerTest, ControlBarFadesWithThePointer)
{
    QVSlideShowViewController& show = make({decodedPhoto()});
    show.play();
    EXPECT_EQ(show.controlBarOpacity(), 1.0);
    EXPECT_TRUE(show.hasShowHideControllTimer());
    clock->advance(3.0);
    EXPECT_EQ(show.controllAnimationFlag(), 2);
    EXPECT_TRUE(show.isPointerHidden());
    clock->advance(0.55);
    EXPECT_EQ(show.controlBarOpacity(), 0.0);
    EXPECT_EQ(show.controllAnimationFlag(), 0);

    // A move outside the bar shows it and the pointer, and hides them again
    // 3 s later.
    show.mouseMoved(show.view()->mapToGlobal(QPointF(5, 5)));
    EXPECT_EQ(show.controllAnimationFlag(), 1);
    EXPECT_FALSE(show.isPointerHidden());
    clock->advance(0.55);
    EXPECT_EQ(show.controlBarOpacity(), 1.0);
    EXPECT_TRUE(show.hasShowHideControllTimer());

    // Resting on the bar keeps it.
    QWidget* bar = show.slideshowControllView();
    show.mouseMoved(bar->mapToGlobal(QPointF(bar->width() / 2.0, bar->height() / 2.0)));
    EXPECT_FALSE(show.hasShowHideControllTimer());
    clock->advance(10);
    EXPECT_EQ(show.controlBarOpacity(), 1.0);

    // The bar sits centred, its bottom 48 points above the view's.
    EXPECT_EQ(bar->x(), (320 - bar->width()) / 2);
    EXPECT_EQ(bar->geometry().bottom() + 1, 200 - QVSlideshowContainerView::kBarBottomMargin);
    show.view()->resize(501, 300);
    EXPECT_EQ(bar->x(), (501 - bar->width()) / 2);
}

// Escape on a slide other than the large view's focus photo: the strip and
// the panes take that photo, then the show stops and the window is told.
TEST_F(SlideShowControllerTest, LeavingReturnsToTheLargeViewAtTheLastSlide)
{
    QList<QVImageFileItem::Ptr> photos;
    for (int i = 0; i < 5; ++i)
        photos.append(decodedPhoto());
    LargeView view(photos);
    largeView = &view.controller;
    QVThumbnailView& strip = *view.controller.thumbnailView();
    ASSERT_EQ(strip.focusImageFileItem(), photos[0]);
    photos[0]->setIsSelected(true);

    // The slides wear the large view's badges.
    view.controller.setStyle(32);
    QVSlideShowViewController& show = make(photos, 0);
    QList<QVImageFileItem::Ptr> told;
    show.setExitHandler([&told](const QVImageFileItem::Ptr& last) { told.append(last); });
    show.play();
    nextSlide();
    nextSlide();
    nextSlide();
    ASSERT_EQ(show.fileIndex(), 3);
    EXPECT_EQ(slide()->badgeStyle(), 32u);
    QTest::keyClick(show.view(), Qt::Key_Escape);
    EXPECT_EQ(strip.focusImageFileItem(), photos[3]);
    EXPECT_EQ(strip.focusIndex(), 3);
    EXPECT_EQ(view.container().focusImageFileItem(), photos[3]);
    EXPECT_TRUE(photos[3]->isSelected());
    EXPECT_FALSE(photos[0]->isSelected());
    EXPECT_TRUE(told.isEmpty());

    QCoreApplication::processEvents();
    EXPECT_EQ(told, QList<QVImageFileItem::Ptr>{photos[3]});
    EXPECT_EQ(show.fileIndex(), -1);
    EXPECT_TRUE(show.isPause());
    EXPECT_TRUE(show.fileItemArray().isEmpty());
    EXPECT_FALSE(show.view()->isVisible());
    EXPECT_FALSE(show.hasSlideshowTimer());
    EXPECT_EQ(slide(), nullptr);
    EXPECT_EQ(stage().transitionDuration(), 0);
}

// The keys reach the controller through the full-screen view.
TEST_F(SlideShowControllerTest, KeysThroughTheView)
{
    QVSlideShowViewController& show = make({decodedPhoto(), decodedPhoto()});
    show.play();
    QTest::keyClick(show.view(), Qt::Key_Space);
    EXPECT_TRUE(show.isPause());
    QTest::keyClick(show.view(), Qt::Key_Right);
    EXPECT_EQ(show.fileIndex(), 1);
    QTest::keyClick(show.view(), Qt::Key_Left);
    EXPECT_EQ(show.fileIndex(), 0);
    QTest::keyClick(show.view(), Qt::Key_Space);
    EXPECT_FALSE(show.isPause());
    EXPECT_EQ(show.fileIndex(), 1);

    // Closing the window leaves the show as Escape does.
    bool told = false;
    show.setExitHandler([&told](const QVImageFileItem::Ptr&) { told = true; });
    show.view()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(told);
    EXPECT_EQ(show.fileIndex(), -1);
}
