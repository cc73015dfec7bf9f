// The image pane drawn offscreen: the stored thumbnail first and the
// decoded image once it is delivered, requests at the head with the strip as
// receiver at the two bitmap scales, failures marked and not asked again,
// the spinner rules, the placeholder, badges, the cursor, animated frames
// on fake time and the common frame of compare mode.
#include "CataloguedViewerTest.h"

#include "model/QVImageFileItemTestSupport.h"
#include "viewer/QVProgressIndicatorView.h"
#include "viewer/QVThumbnailScrollView.h"
#include "viewer/QVViewerImages.h"

#include "core/QVUtilities.h"

#include <QBuffer>
#include <QPaintEvent>
#include <QTest>
#include <QDirIterator>
#include <QImageWriter>
#include <QLabel>
#include <QToolButton>

using namespace viewertest;
using larkspin::test::FakeClockScope;
using larkspin::test::waitUntil;

namespace {

QByteArray jpegBytes(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return data;
}

class ImagePaneDrawingTest : public CataloguedViewerTest {
protected:

    // A catalogued photo whose file holds `image` as a JPEG (or `bytes`).
    QVImageFileItem::Ptr addPicture(const QString& name, const QImage& image, const QByteArray& bytes = QByteArray())
    {
        writeFile(name, bytes.isNull() ? jpegBytes(image) : bytes);
        const auto item = addPhoto(rootFolderId, name);
        item->setImageSize(QSizeF(image.size()));
        return item;
    }

    // Every request the manager holds.
    QList<std::shared_ptr<QVLoadImageOperation>> requests() const
    {
        return manager().loadingArray() + manager().waitingArray();
    }
    QVLoadImageManager& manager() const { return environment->manager(); }
    bool delivered(const Receiver& receiver, qsizetype count = 1)
    {
        return waitUntil([&] { return receiver.deliveries.size() >= count; }, 20000);
    }
};

QColor centre(QWidget& pane)
{
    const QImage image = pane.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of the middle band that are nearly white (the placeholder's text).
int whitePixelsInTheMiddle(QWidget& pane)
{
    const QImage image = pane.grab().toImage();
    int white = 0;
    for (int y = image.height() / 2 - 20; y < image.height() / 2 + 10; ++y)
        for (int x = 0; x < image.width(); ++x)
            white += qGray(image.pixel(x, y)) > 230;
    return white;
}

} // namespace

// The pane shows the stored thumbnail until the decoded image is delivered,
// then the image; its request goes in at the head, priority 8, for the
// screen-size scale, with the strip as receiver. Zoomed beyond that scale
// it asks for full size; back at fit the full image still serves.
TEST_F(ImagePaneDrawingTest, ThumbnailFirstThenTheDecodedImage)
{
    const auto item = addPicture("red.jpg", picture(QColor(220, 30, 30), QSize(1200, 800)));
    item->applyPreloadThumbnail(picture(QColor(30, 200, 30), QSize(120, 80)), nullptr);
    LargeView view({item}, QVImageGridOne, QSize(600, 400));
    QVImageView& pane = view.pane();
    pane.fitInWithAnimation(false);
    manager().addLoadImageOperation(request(photo(10, 10), 1.0), true); // one waiting before it

    EXPECT_TRUE(near(centre(pane), QColor(30, 200, 30)));
    const double fit = QVUtilities::fitInScaleForImageSize(QSizeF(1200, 800), false);
    auto operation = manager().loadImageOperationOfContextObj(item, fit);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->queuePriority(), platform::Operation::Priority::VeryHigh);
    EXPECT_EQ(operation->delegateArray(), QList<QVLoadImageDelegate*>{view.controller.thumbnailView()});
    EXPECT_EQ(operation->filePath(), rootPath() + "/red.jpg");
    EXPECT_EQ(operation->imageSize(), QSizeF(1200, 800));
    EXPECT_EQ(operation->index(), 0);
    EXPECT_FALSE(operation->isFitIn());
    EXPECT_FALSE(operation->isVector());
    const bool atTheHead = manager().loadingArray().contains(operation) || manager().waitingArray().first() == operation;
    EXPECT_TRUE(atTheHead);

    // A second redraw finds the request and adds nothing.
    const auto before = requests().size();
    centre(pane);
    EXPECT_EQ(requests().size(), before);

    Receiver receiver;
    receiver.store = true;
    receiver.panes = {&pane};
    operation->addDelegate(&receiver);
    ASSERT_TRUE(delivered(receiver));
    ASSERT_TRUE(receiver.deliveries.first().images.has_value());
    ASSERT_NE(*receiver.deliveries.first().images, nullptr);
    EXPECT_TRUE(near(centre(pane), QColor(220, 30, 30)));
    EXPECT_TRUE(pane.progressIndicatorView()->isHidden());
    for (const auto& left : requests())
        EXPECT_NE(left->contextObj(), item) << "nothing more is asked for the photo";

    // Zoomed beyond the screen-size scale: full size, and the photo's other
    // bitmap requests are cut.
    pane.setIsFitIn(false);
    pane.setScale(std::min(4.0, fit * 3));
    centre(pane);
    operation = manager().loadImageOperationOfContextObj(item, 1.0);
    ASSERT_NE(operation, nullptr);
    operation->addDelegate(&receiver);
    ASSERT_TRUE(delivered(receiver, 2));
    EXPECT_EQ(item->appropriateImageForScale(1.0)->firstImage().size(), QSize(1200, 800));
    pane.fitInWithAnimation(false);
    centre(pane);
    EXPECT_EQ(manager().loadImageOperationOfContextObj(item, fit), nullptr) << "the full image serves at fit";
}

// A file that does not decode gives the failure marker: the spinner stops,
// nothing is asked again. Hostile GIF files decode or fail, all delivered.
TEST_F(ImagePaneDrawingTest, CorruptFilesGiveTheFailureMarker)
{
    const QByteArray jpeg = jpegBytes(picture(Qt::blue, QSize(6000, 4000)));
    const auto item = addPicture("cut.jpg", QImage(QSize(6000, 4000), QImage::Format_RGB32), jpeg.left(600));
    LargeView view({item}, QVImageGridOne, QSize(600, 400));
    QVImageView& pane = view.pane();
    pane.fitInWithAnimation(false);
    centre(pane);
    EXPECT_FALSE(pane.progressIndicatorView()->isHidden()) << "24 megapixels show the spinner";
    ASSERT_EQ(requests().size(), 1);
    Receiver receiver;
    receiver.store = true;
    receiver.panes = {&pane};
    requests().first()->addDelegate(&receiver);
    ASSERT_TRUE(delivered(receiver));
    ASSERT_TRUE(receiver.deliveries.first().images.has_value());
    EXPECT_EQ(*receiver.deliveries.first().images, nullptr);
    centre(pane);
    bool hasNull = false;
    item->appropriateImageForScale(1.0, nullptr, &hasNull);
    EXPECT_TRUE(hasNull);
    EXPECT_TRUE(pane.progressIndicatorView()->isHidden());
    EXPECT_TRUE(requests().isEmpty());

    Receiver all;
    manager().setMaxConcurrentCount(4);
    QDirIterator it(larkspin::test::corpusPath("hostile/imagetestsuite/gif"), {"*.gif"}, QDir::Files);
    int count = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        manager().addLoadImageOperation(request(photo(64, 64), 0.5, path, true, &all), true);
        ++count;
    }
    ASSERT_TRUE(waitUntil([&] { return all.deliveries.size() == count; }, 120000)) << all.deliveries.size();
}

// The spinner shows only for requests of large bitmaps, long animations and
// vector photos; "No Photo" shows in a pane without a photo unless the
// spinner runs or a swipe is under way.
TEST_F(ImagePaneDrawingTest, SpinnerAndPlaceholder)
{
    const auto large = addPhoto(rootFolderId, "large.jpg");
    large->setImageSize(QSizeF(6000, 4000));
    const auto medium = addPhoto(rootFolderId, "medium.jpg");
    medium->setImageSize(QSizeF(4000, 3000));
    const auto animated = addPhoto(rootFolderId, "long.gif");
    animated->setImageSize(QSizeF(400, 300));
    LargeView view({large, medium, animated}, QVImageGridFour, QSize(300, 200));
    for (QVImageView* pane : view.container().allImageView())
        pane->fitInWithAnimation(false);
    centre(view.pane(0));
    centre(view.pane(1));
    EXPECT_FALSE(view.pane(0).progressIndicatorView()->isHidden());
    EXPECT_TRUE(view.pane(1).progressIndicatorView()->isHidden());
    // The image arrives: the next redraw stops the spinner.
    large->addImage(frames(false), QVUtilities::fitInScaleForImageSize(QSizeF(6000, 4000), false));
    centre(view.pane(0));
    EXPECT_TRUE(view.pane(0).progressIndicatorView()->isHidden());
    // 40 decoded frames zoomed beyond their scale: the full-size request
    // shows the spinner.
    animated->addImage(frames(true, Qt::red, QSize(4, 3), 40), 0.01);
    view.pane(2).setIsFitIn(false);
    view.pane(2).setScale(2.0);
    centre(view.pane(2));
    EXPECT_FALSE(view.pane(2).progressIndicatorView()->isHidden());
    EXPECT_NE(manager().loadImageOperationOfContextObj(animated, 1.0), nullptr);

    // Pane 3 has no photo while the strip holds three: no spinner, the text.
    view.pane(3).progressIndicatorView()->qvstartAnimation();
    EXPECT_GT(whitePixelsInTheMiddle(view.pane(3)), 0) << "the spinner stops first, then the text shows";
    EXPECT_TRUE(view.pane(3).progressIndicatorView()->isHidden());
    view.pane(3).setSwapOffset_NoCompare(20);
    EXPECT_EQ(whitePixelsInTheMiddle(view.pane(3)), 0);
    view.controller.thumbnailView()->setFileItemArray1(std::make_shared<QList<QVImageFileItem::Ptr>>());
    view.pane(3).setSwapOffset_NoCompare(0);
    view.pane(3).progressIndicatorView()->qvstartAnimation();
    EXPECT_EQ(whitePixelsInTheMiddle(view.pane(3)), 0) << "an empty list leaves the spinner";
}

TEST_F(ImagePaneDrawingTest, BadgesAndCursor)
{
    const auto item = photo(4000, 3000);
    item->setFlagged(true);
    item->setStar(3);
    LargeView view({item}, QVImageGridOne, QSize(600, 400));
    QVImageView& pane = view.pane();
    pane.updateInfoView();
    EXPECT_FALSE(pane.flagImageView()->isHidden());
    EXPECT_EQ(pane.flagImageView()->pos(), QPoint(5, 5));
    EXPECT_FALSE(pane.starImageView()->isHidden());
    EXPECT_EQ(pane.starImageView()->pos(), QPoint(5 + pane.flagImageView()->width() + 2, 5));
    EXPECT_EQ(pane.starImageView()->size(), QVViewerImages::size("star_16_3"));
    EXPECT_EQ(QVViewerImages::size("star_16_3"), QSize(38, 16));
    view.controller.setStyle(64);
    EXPECT_TRUE(pane.flagImageView()->isHidden());
    EXPECT_EQ(pane.starImageView()->pos(), QPoint(5, 5));
    item->setStar(0);
    pane.updateInfoView();
    EXPECT_TRUE(pane.starImageView()->isHidden());

    pane.fitInWithAnimation(false);
    pane.resetCursorRects();
    EXPECT_EQ(pane.cursor().shape(), Qt::ArrowCursor);
    pane.setIsFitIn(false);
    pane.setScale(1.0);
    EXPECT_EQ(pane.cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(QVViewerImages::zoomCursor().hotSpot(), QPoint(10, 10));
    EXPECT_FALSE(QVViewerImages::zoomCursor().pixmap().isNull());

    // The spinner box keeps itself centred (halves rounded to even), the
    // pin button 2 points from the bottom left corner.
    pane.resize(301, 201);
    pane.resizeSubviewsWithOldSize(QSize());
    EXPECT_EQ(pane.progressIndicatorView()->geometry(), QRect(134, 84, 32, 32));
    EXPECT_EQ(pane.pinButton()->geometry().bottomLeft(), QPoint(2, 201 - 2 - 1));
}

// An animated image steps by each frame's delay (0 counts as 0.01 s) and
// wraps; a new photo starts again at frame 0.
TEST_F(ImagePaneDrawingTest, AnimatedFrames)
{
    FakeClockScope clock;
    const auto item = photo(40, 30);
    const auto images = frames(false, Qt::red, QSize(40, 30), 3);
    images->qvImages()[1]->setDelayTime(0.5);
    item->addImage(images, 1.0);
    LargeView view({item}, QVImageGridOne, QSize(400, 300));
    QVImageView& pane = view.pane();
    pane.reset();
    ASSERT_TRUE(pane.isPlayTimerPending());
    clock->advance(0.011);
    EXPECT_EQ(pane.indexOfImages(), 1u);
    clock->advance(0.49);
    EXPECT_EQ(pane.indexOfImages(), 1u);
    clock->advance(0.011);
    EXPECT_EQ(pane.indexOfImages(), 2u);
    clock->advance(0.011);
    EXPECT_EQ(pane.indexOfImages(), 0u) << "wraps after the last frame";
    pane.reset();
    EXPECT_EQ(pane.indexOfImages(), 0u);
    pane.stopPlayTimer();
    EXPECT_FALSE(pane.isPlayTimerPending());
    clock->advance(1.0);
    EXPECT_EQ(pane.indexOfImages(), 0u);
}

// In compare mode a 2000 x 1000 photo beside a 4000 x 3000 one is drawn at
// its own pixel scale in the middle of the common frame, the pattern around.
TEST_F(ImagePaneDrawingTest, CompareModeCommonFrame)
{
    const auto wide = photo(4000, 3000);
    wide->addImage(frames(false, Qt::blue, QSize(400, 300)), 1.0);
    const auto small = photo(2000, 1000);
    small->addImage(frames(false, QColor(250, 200, 0), QSize(200, 100)), 1.0);
    LargeView view({wide, small}, QVImageGridVTwo, QSize(400, 300));
    view.controller.setCompareMode(1);
    QVImageView& pane = view.pane(1);
    pane.fitInWithAnimation(false);
    const QImage shot = pane.grab().toImage();
    // The common frame fills the pane at 0.1; the photo takes 200 x 100 in
    // its middle.
    EXPECT_TRUE(near(shot.pixelColor(200, 150), QColor(250, 200, 0)));
    EXPECT_TRUE(near(shot.pixelColor(200, 60), QColor(0x5c, 0x5c, 0x5c), 20)) << "pattern above the photo";
    EXPECT_TRUE(near(shot.pixelColor(20, 150), QColor(0x5c, 0x5c, 0x5c), 20)) << "pattern beside it";

    // A swipe of half the pane to the next photo: the current photo slides
    // left and the next lies under a veil at half strength.
    view.controller.setCompareMode(0);
    LargeView strip({small, wide}, QVImageGridOne, QSize(400, 300));
    strip.pane().fitInWithAnimation(false);
    strip.pane().setSwapOffset(200);
    EXPECT_EQ(strip.pane().swapImageFileItem(), wide);
    const QImage swiped = strip.pane().grab().toImage();
    const QColor veiled = swiped.pixelColor(350, 150);
    EXPECT_TRUE(near(veiled, QColor(38, 38, 166), 30)) << veiled.name().toStdString();
}

namespace {

// Records the rectangles the pane is asked to paint.
class PaintRecorder : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            rects.append(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
    QList<QRect> rects;
};

} // namespace

// Moving the draw anchor by whole points on the shifting path moves the
// pixels drawn (the platform then paints only the uncovered strip where its
// backing store can scroll); a move of less than a point is a full redraw.
TEST(ImagePaneShiftedRedraw, WholePointMovesShiftTheLastFrame)
{
    EnvironmentScope environment;
    const auto item = photo(4000, 3000);
    item->addImage(frames(false, Qt::darkGreen, QSize(4000, 3000)), 1.0);
    LargeView view({item}, QVImageGridOne, QSize(400, 300));
    QWidget* window = view.controller.view();
    window->resize(1000, 800); // the grid's cell holds the whole pane
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QVImageView& pane = view.pane();
    pane.setGeometry(0, 0, 400, 300);
    pane.setScale(1.0);
    pane.setImageAnchor(QPointF(2000, 1500)); // the photo's middle, far from its edges
    pane.setDrawAnchor(QPointF(200, 150));
    PaintRecorder recorder;
    pane.installEventFilter(&recorder);
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return !recorder.rects.isEmpty(); }));
    QTest::qWait(50); // every pending redraw done
    EXPECT_EQ(pane.lastImageDrawRect().topLeft(), QPointF(-1800, -1350));
    pane.setShouldUseScrollRect(true);

    pane.setDrawAnchor(pane.drawAnchor() + QPointF(10, 0));
    EXPECT_TRUE(pane.useScrollRect());
    EXPECT_EQ(pane.lastImageDrawRect().topLeft(), QPointF(-1790, -1350)) << "the frame drawn was moved";
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return !pane.useScrollRect(); }));

    recorder.rects.clear();
    pane.setDrawAnchor(pane.drawAnchor() + QPointF(0.00005, 0.00005));
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return !recorder.rects.isEmpty(); }));
    EXPECT_EQ(recorder.rects.last(), pane.rect());
    EXPECT_EQ(pane.lastImageDrawRect().topLeft(), QPointF(-1790, -1350));
    pane.removeEventFilter(&recorder);
    window->hide();
}
