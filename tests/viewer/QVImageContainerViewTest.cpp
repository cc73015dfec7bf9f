// The grid container: the pane layout at odd and even sizes for each grid
// type with its separators, fills and frames; grid switching (the setting,
// the loading width, the focus clamped and walked down, the selection marks
// moved only with the focus photo); focus moves; the previous and next
// buttons' hot zones, also for the pointer passing over shown panes; the
// drop frame and the pin button of a pane.
#include "ThumbnailStripTestSupport.h"

#include "controls/QVButton.h"
#include "controls/QVThemes.h"
#include "platform/UserDefaults.h"

#include <QMimeData>
#include <QToolButton>

using namespace viewertest;
using larkspin::test::click;
using larkspin::test::FakeClockScope;
using larkspin::test::sendHoverAt;

namespace {

// The container alone (no panes) drawn into an image.
QImage drawnContainer(QVImageContainerView& container)
{
    QImage image(container.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    container.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

const QColor kGrey = QColor::fromRgbF(0.3, 0.3, 0.3);

bool same(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
        && std::abs(a.blue() - b.blue()) <= 2 && a.alpha() == 255;
}

QList<QRect> frames(const QVImageContainerView& container)
{
    QList<QRect> list;
    for (const QVImageView* pane : container.visibleImageView())
        list.append(pane->geometry());
    return list;
}

} // namespace

TEST(ImageContainerLayout, OddAndEvenSizesForEveryGrid)
{
    struct Case {
        qint32 grid;
        QSize size;
        QList<QRect> frames;
        int separatorColumn; // -1: none
        int separatorRow;
        bool filledLeft;
        bool filledTop;
    };
    const QList<Case> cases{
        {QVImageGridOne, {101, 81}, {{0, 0, 101, 81}}, -1, -1, false, false},
        {QVImageGridOne, {100, 80}, {{0, 0, 100, 80}}, -1, -1, false, false},
        {QVImageGridVTwo, {101, 81}, {{1, 1, 48, 79}, {52, 1, 48, 79}}, 50, -1, false, false},
        {QVImageGridVTwo, {100, 80}, {{2, 1, 47, 78}, {52, 1, 47, 78}}, 50, -1, true, false},
        {QVImageGridHTwo, {101, 81}, {{1, 1, 99, 38}, {1, 42, 99, 38}}, -1, 40, false, false},
        {QVImageGridHTwo, {100, 80}, {{1, 2, 98, 37}, {1, 42, 98, 37}}, -1, 40, false, true},
        {QVImageGridFour, {101, 81}, {{1, 1, 48, 38}, {52, 1, 48, 38}, {1, 42, 48, 38}, {52, 42, 48, 38}}, 50, 40,
         false, false},
        {QVImageGridFour, {100, 80}, {{2, 2, 47, 37}, {52, 2, 47, 37}, {2, 42, 47, 37}, {52, 42, 47, 37}}, 50, 40,
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("grid %1 at %2 x %3").arg(c.grid).arg(c.size.width()).arg(c.size.height()).toStdString());
        EnvironmentScope environment;
        LargeView view({photo(40, 30), photo(40, 30), photo(40, 30), photo(40, 30)}, c.grid);
        QVImageContainerView& container = view.container();
        container.setFocusIndex(0);
        EXPECT_EQ(QVImageContainerView::paneFrames(c.grid, c.size), c.frames);
        container.resize(c.size);
        container.resizeSubviewsWithOldSize(QSize());
        EXPECT_EQ(frames(container), c.frames);

        const QImage drawn = drawnContainer(container);
        const QColor separator = QVThemes::backgroundBarSeperatorColor(true);
        if (c.separatorColumn >= 0) {
            EXPECT_TRUE(same(drawn.pixelColor(c.separatorColumn, c.size.height() / 3), separator));
        }
        if (c.separatorRow >= 0) {
            EXPECT_TRUE(same(drawn.pixelColor(c.size.width() / 3, c.separatorRow), separator));
        }
        // The odd point at the left (top) edge is filled only when the
        // cells leave it over; otherwise the focus pane's ring (its photo
        // shown: the selection colour) lies on the edge.
        if (c.grid != QVImageGridOne) {
            const QColor ring = QVThemes::imageBrowserSelectColor(true);
            const QColor left = drawn.pixelColor(0, c.size.height() / 3);
            const QColor top = drawn.pixelColor(c.size.width() / 3, 0);
            EXPECT_TRUE(same(left, c.filledLeft ? kGrey : ring));
            EXPECT_TRUE(same(top, c.filledTop ? kGrey : ring));
            const QRect second = c.frames.at(1);
            EXPECT_TRUE(same(drawn.pixelColor(second.left() - 1, second.center().y()), kGrey)) << "not the focus";
        } else {
            // The single pane: no frame, no separator, no fill.
            EXPECT_EQ(drawn.pixelColor(0, 40).alpha(), 0);
            EXPECT_EQ(drawn.pixelColor(50, 0).alpha(), 0);
            EXPECT_EQ(drawn.pixelColor(50, 40).alpha(), 0);
        }
    }
}

// The previous and next buttons keep their size 20 points in from the
// sides, centred; the navigator sits in the bottom-right corner; the
// focus pane's frame takes the selection colour while it shows a photo.
TEST(ImageContainerLayout, ButtonsNavigatorAndTheFocusFrame)
{
    EnvironmentScope environment;
    LargeView view({photo(400, 300), photo(400, 300)}, QVImageGridVTwo);
    QVImageContainerView& container = view.container();
    container.resize(601, 401);
    container.resizeSubviewsWithOldSize(QSize());
    const QWidget* prev = view.controller.prevImageBtn();
    const QWidget* next = view.controller.nextImageBtn();
    const QWidget* navigator = view.controller.navigationView();
    EXPECT_EQ(prev->pos(), QPoint(20, int(std::rint((401 - prev->height()) / 2.0))));
    EXPECT_EQ(next->pos(), QPoint(601 - next->width() - 20, int(std::rint((401 - next->height()) / 2.0))));
    EXPECT_EQ(navigator->geometry().bottomRight(), QPoint(600, 400));

    container.setFocusIndex(1);
    const QImage drawn = drawnContainer(container);
    const QRect second = container.imageViewAtIndex(1)->geometry();
    const QRect first = container.imageViewAtIndex(0)->geometry();
    EXPECT_TRUE(same(drawn.pixelColor(second.left() - 1, 200), QVThemes::imageBrowserSelectColor(true)));
    EXPECT_TRUE(same(drawn.pixelColor(first.left() - 1, 200), kGrey));
}

// Switching from four panes with the focus on the last: the focus is
// clamped to the new count, then walks down past panes without a photo;
// the selection marks move only when the focus photo changes. The grid is
// stored, and the loading width and the full-size buffer follow the count.
TEST(ImageContainerGrid, SwitchingClampsAndWalksTheFocus)
{
    namespace UD = platform::UserDefaults;
    EnvironmentScope environment;
    const auto a = photo(400, 300);
    const auto b = photo(400, 300);
    const auto c = photo(400, 300);
    const auto d = photo(400, 300);
    LargeView view({a, b, c, d}, QVImageGridFour, QSize(200, 150));
    QVImageContainerView& container = view.container();
    EXPECT_EQ(UD::integerValue(QStringLiteral("ImageGridType"), -1), QVImageGridFour);
    EXPECT_EQ(environment.manager().maxConcurrentCount(), 4);
    EXPECT_EQ(environment.environment.actualSizeImageBufferManager->getBufferCount(), 4);

    container.setFocusIndex(3);
    d->setIsSelected(true);
    container.setGridType(QVImageGridVTwo);
    EXPECT_EQ(container.focusIndex(), 1);
    EXPECT_EQ(container.focusImageFileItem(), b);
    EXPECT_FALSE(d->isSelected());
    EXPECT_TRUE(b->isSelected());
    EXPECT_EQ(UD::integerValue(QStringLiteral("ImageGridType"), -1), QVImageGridVTwo);
    EXPECT_EQ(environment.manager().maxConcurrentCount(), 2);
    EXPECT_EQ(environment.environment.actualSizeImageBufferManager->getBufferCount(), 2);
    // Every visible pane is fitted again.
    EXPECT_TRUE(container.imageViewAtIndex(0)->isFitIn());
    EXPECT_TRUE(container.imageViewAtIndex(1)->isFitIn());

    // The same focus photo after a switch: no marks change.
    container.setFocusIndex(0);
    b->setIsSelected(false);
    a->setIsSelected(true);
    container.setGridType(QVImageGridHTwo);
    EXPECT_TRUE(a->isSelected());
    EXPECT_EQ(container.focusIndex(), 0);

    // With one photo in the strip, a focus on pane 1 walks down to 0.
    LargeView single({a}, QVImageGridFour, QSize(200, 150));
    single.container().setFocusIndex(3);
    single.container().setGridType(QVImageGridVTwo);
    EXPECT_EQ(single.container().focusIndex(), 0);
}

TEST(ImageContainerGrid, FocusQueriesAndMoves)
{
    EnvironmentScope environment;
    const auto a = photo(4000, 3000);
    const auto b = photo(2000, 5000);
    LargeView view({a, b}, QVImageGridVTwo, QSize(200, 150));
    QVImageContainerView& container = view.container();
    EXPECT_EQ(container.displaySize(), QSizeF(4000, 5000));
    EXPECT_EQ(container.visibleImageViewCount(), 2);
    EXPECT_EQ(container.indexOfImageView(container.imageViewAtIndex(1)), 1);
    EXPECT_EQ(container.indexOfImageView(view.controller.navigationView()), -1);

    // Outside the grid's range there is no focus pane.
    container.setFocusIndex(2);
    EXPECT_EQ(container.focusImageView(), nullptr);
    EXPECT_EQ(container.focusImageFileItem(), nullptr);
    container.setFocusIndex(-1);
    EXPECT_EQ(container.focusImageView(), nullptr);

    // A move marks the new focus photo and clears the old one; a move to
    // the current index does nothing.
    container.setFocusIndex(0);
    a->setIsSelected(true);
    container.changeFocusIndex(1);
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    b->setIsSelected(false);
    container.changeFocusIndex(1);
    EXPECT_FALSE(b->isSelected());

    LargeView empty({}, QVImageGridOne);
    EXPECT_EQ(empty.container().displaySize(), QSizeF(0, 0));

    // Dropped-in photos: pinned panes keep theirs unless asked.
    container.imageViewAtIndex(0)->setFixedImageFileItem(b);
    container.imageViewAtIndex(1)->setFixedImageFileItem(a);
    container.imageViewAtIndex(1)->setPinned(true);
    container.clearAllImageViewFixedFileItem(false);
    EXPECT_EQ(container.imageViewAtIndex(0)->fixedImageFileItem(), nullptr);
    EXPECT_EQ(container.imageViewAtIndex(1)->fixedImageFileItem(), a);
    container.clearAllImageViewFixedFileItem(true);
    EXPECT_EQ(container.imageViewAtIndex(1)->fixedImageFileItem(), nullptr);
    container.clearAllImageViewPin();
    EXPECT_FALSE(container.imageViewAtIndex(1)->pinned());
}

// The buttons show near themselves (40 points beside, 100 above and below
// their frames) and fade out a second after the pointer leaves; over the
// visible navigator the next button's zone hides them.
TEST(ImageContainerHotZones, PreviousAndNextButtons)
{
    FakeClockScope clock;
    EnvironmentScope environment;
    LargeView view({photo(400, 300)}, QVImageGridOne, QSize(1000, 800));
    QVImageContainerView& container = view.container();
    QVImageViewController& controller = view.controller;
    const QRect prev = controller.prevImageBtn()->geometry();
    const QRect next = controller.nextImageBtn()->geometry();
    EXPECT_EQ(QVImageContainerView::hotZone(prev), prev.adjusted(-40, -100, 40, 100));

    struct Case {
        QPointF point;
        qint64 flag;
        bool pending;
    };
    const QList<Case> cases{
        {QPointF(prev.left() - 39, prev.top() - 99), 1, false},
        {QPointF(500, 400), 2, true},
        {QPointF(prev.right() + 40, prev.center().y()), 1, false},
        {QPointF(prev.right() + 42, prev.center().y()), 2, true},
        {QPointF(next.center().x(), next.bottom() + 99), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(c.point.x()).arg(c.point.y()).toStdString());
        container.mouseMoved(c.point);
        EXPECT_EQ(controller.controllAnimationFlag(), c.flag);
        EXPECT_EQ(controller.isPrevNextButtonRequestPending(), c.pending);
    }

    // The navigator over the next button's zone: inside it, a hide after a
    // second; with the navigator hidden the same point shows them.
    QWidget* navigator = controller.navigationView();
    navigator->setGeometry(next.left() - 30, next.top() - 20, 100, 100);
    navigator->show();
    const QPointF overBoth(next.left() - 10, next.center().y());
    container.mouseMoved(overBoth);
    EXPECT_EQ(controller.controllAnimationFlag(), 2);
    EXPECT_TRUE(controller.isPrevNextButtonRequestPending());
    navigator->hide();
    container.mouseMoved(overBoth);
    EXPECT_EQ(controller.controllAnimationFlag(), 1);
    EXPECT_FALSE(controller.isPrevNextButtonRequestPending());
    container.mouseExited();
    EXPECT_EQ(controller.controllAnimationFlag(), 2);
    EXPECT_TRUE(controller.isPrevNextButtonRequestPending());
}

// The pointer passing over the panes of a shown window, no button held:
// near a button's zone both buttons show, elsewhere they fade out a second
// later, in one pane and in the four-pane grid.
TEST(ImageContainerHotZones, PointerMovesOverShownPanes)
{
    for (const qint32 grid : {QVImageGridOne, QVImageGridFour}) {
        SCOPED_TRACE(grid);
        FakeClockScope clock;
        StripView view(photos(20), grid, 0, QSize(800, 40));
        QWidget& window = *view.view();
        window.resize(804, 700);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QVImageContainerView& container = view.container();
        QVImageViewController& controller = view.controller;
        clock->advance(3.0); // the buttons shown on entering have gone
        const QRect prev = controller.prevImageBtn()->geometry();
        const QRect next = controller.nextImageBtn()->geometry();
        const QPoint nearPrev = container.mapTo(&window, QPoint(prev.right() + 30, prev.center().y() + 10));
        const QPoint nearNext = container.mapTo(&window, QPoint(next.left() - 30, next.center().y() + 10));
        const QPoint middle = container.mapTo(&window, container.rect().center() + QPoint(0, 5));
        for (const QPoint& at : {nearPrev, nearNext}) {
            ASSERT_TRUE(qobject_cast<QVImageView*>(window.childAt(at))) << "over a pane";
            sendHoverAt(window, at);
            EXPECT_EQ(controller.controllAnimationFlag(), 1);
            clock->advance(1.0);
            EXPECT_TRUE(controller.prevImageBtn()->isVisible());
            EXPECT_TRUE(controller.nextImageBtn()->isVisible());

            sendHoverAt(window, middle);
            EXPECT_EQ(controller.controllAnimationFlag(), 2);
            clock->advance(0.9);
            EXPECT_TRUE(controller.nextImageBtn()->isVisible()) << "a second before the fade starts";
            clock->advance(1.0);
            EXPECT_FALSE(controller.prevImageBtn()->isVisible());
            EXPECT_FALSE(controller.nextImageBtn()->isVisible());
        }
    }
}

// On a shown two-pane grid: an acceptable drag over a pane draws the drop
// frame on it until the drag leaves; a photo dropped from the strip brings
// the pin button, a click on it keeps the photo there when the strip moves
// on, a second click lets it go with the next move, and the button with it.
TEST(ImageContainerDrops, DropTipAndPinButton)
{
    FakeClockScope clock;
    const QList<QVImageFileItem::Ptr> list = photos(20);
    StripView view(list, QVImageGridVTwo, 0, QSize(800, 40));
    QWidget& window = *view.view();
    window.resize(804, 600);
    QApplication::processEvents();
    QVImageView& second = *view.container().imageViewAtIndex(1);
    const QColor tip = QVThemes::imageBrowserDragTipColor(true);
    auto edge = [&second] { return second.grab().toImage().pixelColor(1, second.height() / 2); };

    QTemporaryDir dir;
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(dir.path())});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&second, &enter);
    EXPECT_TRUE(same(edge(), tip));
    QDragLeaveEvent leave;
    QApplication::sendEvent(&second, &leave);
    EXPECT_FALSE(same(edge(), tip));

    QToolButton* pin = second.pinButton();
    EXPECT_FALSE(pin->isVisible());
    // A drag from the strip (a real one needs the window system's drag).
    view.strip()->setDragedFileItem(list[7]);
    QMimeData none;
    ASSERT_EQ(second.draggingEntered(&none, view.strip()), Qt::CopyAction);
    second.prepareForDragOperation();
    second.performDragOperation();
    view.strip()->setDragedFileItem(nullptr);
    ASSERT_EQ(second.fixedImageFileItem(), list[7]);
    ASSERT_TRUE(pin->isVisible());
    const QPoint onPin = pin->mapTo(&window, pin->rect().center());
    ASSERT_EQ(window.childAt(onPin), pin);
    click(*pin, pin->rect().center());
    EXPECT_TRUE(second.pinned());
    view.strip()->navigateToNextImage();
    EXPECT_EQ(view.shown(), (QList<qint64>{2, 7}));
    EXPECT_TRUE(pin->isVisible());

    click(*pin, pin->rect().center());
    EXPECT_FALSE(second.pinned());
    view.strip()->navigateToNextImage();
    EXPECT_EQ(view.shown(), (QList<qint64>{4, 5}));
    EXPECT_FALSE(pin->isVisible());
}
