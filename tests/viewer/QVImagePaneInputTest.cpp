// The image pane's pointer, wheel and gesture input on fake time: the
// Option-drag zoom, the double click between fit and 100 %, panning within
// the limits, the file drag, the context menu of main-menu items, drops
// from outside and from the strip, the wheel's pan, page moves and swipes,
// the Option-scroll zoom (also with Control) and the trackpad gestures, and
// the menu bar left alone after Alt was used for a zoom.
#include "CataloguedViewerTest.h"
#include "viewer/QVViewerMainWindow.h"

#include <QAction>
#include <QDrag>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace viewertest;
using larkspin::test::FakeClockScope;
using larkspin::test::sendMouse;
using larkspin::test::sendWheelAt;
using platform::WheelStep;

namespace {

void finish(FakeClockScope& clock) { clock->advance(1.0); }

void press(QVImageView& pane, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(pane, QEvent::MouseButtonPress, at.toPoint(), modifiers);
}
void move(QVImageView& pane, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(pane, QEvent::MouseMove, at.toPoint(), modifiers);
}
void release(QVImageView& pane, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(pane, QEvent::MouseButtonRelease, at.toPoint(), modifiers);
}
void doubleClick(QVImageView& pane, QPointF at)
{
    press(pane, at);
    release(pane, at);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, pane.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&pane, &event);
    release(pane, at);
}

// A classic wheel notch (dy = +1 away from the user) or a trackpad step.
WheelStep classic(double dy, double dx = 0, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    WheelStep step;
    step.deltaX = dx;
    step.deltaY = dy;
    step.position = QPointF(500, 400);
    step.modifiers = modifiers;
    return step;
}
WheelStep trackpad(int phase, double dx, int momentumPhase = WheelStep::None, double dy = 0)
{
    WheelStep step = classic(dy, dx);
    step.precise = true;
    step.phase = phase;
    step.momentumPhase = momentumPhase;
    return step;
}

void sendWheel(QVImageView& pane, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent event(QPointF(500, 400), pane.mapToGlobal(QPointF(500, 400)), QPoint(), angle, Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&pane, &event);
}

QList<QVImageFileItem::Ptr> photos(int count, QSizeF size = QSizeF(4000, 3200))
{
    QList<QVImageFileItem::Ptr> list;
    for (int i = 0; i < count; ++i)
        list.append(photo(size.width(), size.height()));
    return list;
}

struct Hooks {
    Hooks()
    {
        QVImageView::setDragStarter([this](QDrag* drag) {
            drags.append(drag->mimeData()->urls());
            dragImages.append(drag->pixmap().toImage());
        });
        QVImageView::setOpenHandler([this](const QStringList& paths) { opened.append(paths); });
    }
    ~Hooks()
    {
        QVImageView::setDragStarter({});
        QVImageView::setOpenHandler({});
        QVImageView::setMenuProviders({}, {});
        QVImageView::setContextMenuPresenter({});
    }
    QList<QList<QUrl>> drags;
    QList<QImage> dragImages;
    QList<QStringList> opened;
};

class RotatingWindow : public QVViewerMainWindow {
public:
    void validateVisibleToolbarItems() override { ++validations; }
    void rotateLeft() override { turns << QStringLiteral("left"); }
    void rotateRight() override { turns << QStringLiteral("right"); }
    QStringList turns;
    int validations = 0;
};

} // namespace

// Option-drag: the factor grows with the horizontal distance up to 8 at
// 300 points; right zooms in, left out, within the limits, about the press.
// Option-click zooms one step, with Shift one step out.
TEST(ImagePaneInput, OptionDragAndOptionClickZoom)
{
    struct Factor {
        double dx;
        double k;
    };
    for (const Factor& f : QList<Factor>{{0, 1}, {150, 4.5}, {-150, 4.5}, {300, 8}, {400, 8}, {-1000, 8}, {30, 1.7}})
        EXPECT_NEAR(QVImageView::zoomDragFactor(f.dx), f.k, 1e-12) << f.dx;

    FakeClockScope clock;
    EnvironmentScope environment;
    LargeView view({photo(4000, 3000)});
    QVImageView& pane = view.pane();
    pane.setScale(0.5);
    const QPointF at(500, 400);
    const QPointF under = pane.pointToImage(at);
    press(pane, at, Qt::AltModifier);
    EXPECT_EQ(pane.dragStatus(), QVImageDragZoom);
    struct Step {
        double x;
        double scale;
    };
    for (const Step& s : QList<Step>{{650, 2.25}, {900, 4.0}, {1000, 4.0}, {350, 0.5 / 4.5}, {500, 0.5}}) {
        move(pane, QPointF(s.x, 420), Qt::AltModifier);
        EXPECT_NEAR(pane.scale(), s.scale, 1e-9) << s.x;
        EXPECT_TRUE(pane.isZooming());
        if (s.scale < 0.5)
            continue; // smaller than the pane: centred
        const QPointF now = pane.pointToImage(at);
        EXPECT_NEAR(now.x(), under.x(), 1e-6);
        EXPECT_NEAR(now.y(), under.y(), 1e-6);
    }
    release(pane, at, Qt::AltModifier);
    EXPECT_FALSE(pane.isZooming());
    EXPECT_FALSE(pane.interpolationNone());
    EXPECT_EQ(pane.dragStatus(), QVImageDragNone);

    // Left of the press the minimum holds: a small photo's is 20 points.
    LargeView small({photo(100, 80)});
    QVImageView& smallPane = small.pane();
    press(smallPane, at, Qt::AltModifier);
    move(smallPane, QPointF(100, 400), Qt::AltModifier);
    EXPECT_DOUBLE_EQ(smallPane.scale(), smallPane.minScale());
    release(smallPane, at, Qt::AltModifier);

    press(pane, at, Qt::AltModifier);
    release(pane, at, Qt::AltModifier);
    finish(clock);
    EXPECT_DOUBLE_EQ(pane.scale(), 0.6667);
    press(pane, at, Qt::AltModifier | Qt::ShiftModifier);
    release(pane, at, Qt::AltModifier | Qt::ShiftModifier);
    finish(clock);
    EXPECT_DOUBLE_EQ(pane.scale(), 0.5);
}

// A double click zooms a fitted photo to 100 % about the click and back to
// the fit, which leaves the pane fitted; a photo that fits at 100 % does
// not react.
TEST(ImagePaneInput, DoubleClickTogglesFitAndActualSize)
{
    FakeClockScope clock;
    EnvironmentScope environment;
    LargeView view({photo(4000, 3200)});
    QVImageView& pane = view.pane();
    pane.fitInWithAnimation(false);
    ASSERT_DOUBLE_EQ(pane.scale(), 0.25);
    const QPointF at(200, 100);
    const QPointF under = pane.pointToImage(at);
    doubleClick(pane, at);
    EXPECT_TRUE(pane.isZooming());
    finish(clock);
    EXPECT_DOUBLE_EQ(pane.scale(), 1.0);
    EXPECT_FALSE(pane.isFitIn());
    EXPECT_FALSE(pane.isZooming());
    const QPointF now = pane.pointToImage(at);
    EXPECT_NEAR(now.x(), under.x(), 1.0);
    EXPECT_NEAR(now.y(), under.y(), 1.0);
    EXPECT_EQ(pane.dragStatus(), QVImageDragNone);
    doubleClick(pane, at);
    finish(clock);
    EXPECT_DOUBLE_EQ(pane.scale(), 0.25);
    EXPECT_TRUE(pane.isFitIn());

    LargeView small({photo(400, 300)});
    QVImageView& smallPane = small.pane();
    smallPane.fitInWithAnimation(false);
    doubleClick(smallPane, at);
    EXPECT_FALSE(smallPane.isZooming());
    EXPECT_DOUBLE_EQ(smallPane.scale(), 1.0);
}

// A photo larger than the pane follows the pointer, held at its edges.
TEST(ImagePaneInput, PanFollowsThePointerWithinTheLimits)
{
    EnvironmentScope environment;
    LargeView view({photo(2000, 1600)});
    QVImageView& pane = view.pane();
    pane.setImageAnchor(QPointF(1000, 800));
    pane.setDrawAnchor(QPointF(500, 400));
    ASSERT_TRUE(pane.shouldShowNavigation());
    ASSERT_EQ(pane.imageDrawRect(pane.imageSize()).topLeft(), QPointF(-500, -400));
    press(pane, QPointF(500, 400));
    EXPECT_EQ(pane.dragStatus(), QVImageDragPan);
    struct Step {
        QPointF to;
        QPointF topLeft;
    };
    for (const Step& s : QList<Step>{{{600, 350}, {-400, -450}},
                                     {{5000, 5000}, {0, 0}},
                                     {{-5000, -5000}, {-1000, -800}},
                                     {{450, 420}, {-550, -380}}}) {
        move(pane, s.to);
        EXPECT_EQ(pane.imageDrawRect(pane.imageSize()).topLeft(), s.topLeft) << s.to.x();
        EXPECT_TRUE(pane.interpolationNone());
    }
    release(pane, QPointF(450, 420));
    EXPECT_FALSE(pane.interpolationNone());
    EXPECT_EQ(pane.dragStatus(), QVImageDragNone);
}

using ImagePaneFileTest = CataloguedViewerTest;

// A press on a fitted photo drags its file out once the pointer moved more
// than 3 points; the image is the thumbnail turned by the photo's rotation
// in a 140-point square. No file, no photo: no drag.
TEST_F(ImagePaneFileTest, FileDragAfterThreePoints)
{
    Hooks hooks;
    writeFile("a.jpg", QByteArray("x"));
    const auto item = addPhoto(rootFolderId, "a.jpg");
    item->setImageSize(QSizeF(1200, 800));
    item->setRotateAngle(90);
    item->applyPreloadThumbnail(picture(Qt::red, QSize(120, 80)), nullptr);
    // A photo of a folder the catalogue does not know has no path.
    const auto orphan = QVImageFileItem::imageFileItemWithId(987654, 987654, QStringLiteral("orphan.jpg"), 1000, 1.7e9);
    orphan->setImageSize(QSizeF(1200, 800));
    LargeView view({item, orphan}, QVImageGridVTwo, QSize(600, 400));
    QVImageView& pane = view.pane();
    pane.fitInWithAnimation(false);
    press(pane, QPointF(100, 100));
    EXPECT_EQ(pane.dragStatus(), QVImageDragFile);
    move(pane, QPointF(103, 97));
    EXPECT_TRUE(hooks.drags.isEmpty());
    move(pane, QPointF(100, 104));
    ASSERT_EQ(hooks.drags.size(), 1);
    EXPECT_EQ(hooks.drags[0], QList<QUrl>{QUrl::fromLocalFile(rootPath() + "/a.jpg")});
    const QImage image = hooks.dragImages[0];
    ASSERT_EQ(image.size(), QSize(140, 140));
    // Turned upright: 80 wide and 120 tall, centred, not enlarged.
    EXPECT_GT(qAlpha(image.pixel(70, 70)), 200);
    EXPECT_GT(qAlpha(image.pixel(35, 70)), 200);
    EXPECT_EQ(qAlpha(image.pixel(25, 70)), 0);
    EXPECT_EQ(qAlpha(image.pixel(70, 5)), 0);
    EXPECT_EQ(pane.dragStatus(), QVImageDragNone);
    release(pane, QPointF(100, 104));

    // The second photo has no file.
    QVImageView& other = view.pane(1);
    other.fitInWithAnimation(false);
    press(other, QPointF(100, 100));
    move(other, QPointF(150, 150));
    release(other, QPointF(150, 150));
    EXPECT_EQ(hooks.drags.size(), 1);
}

// Outside drags: folders and files a reader takes are accepted (text files
// left out); nothing acceptable is refused. Strip photos: never on the
// first pane, nor when a visible pane shows them; a pane's own drag is
// refused. Drops open the paths, or fix the strip photo on the pane.
TEST(ImagePaneInput, DropAcceptance)
{
    FakeClockScope clock;
    EnvironmentScope environment;
    ScriptedReaders readers;
    Hooks hooks;
    QTemporaryDir dir;
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString text = dir.filePath("notes.txt");
    {
        QFile out(text);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("plain words\n");
    }
    const QString jpeg = readers.file(Script{});
    const QList<QVImageFileItem::Ptr> list = photos(4);
    LargeView view(list, QVImageGridVTwo, QSize(600, 400));
    QVImageView& first = view.pane(0);
    QVImageView& second = view.pane(1);

    struct Case {
        QStringList paths;
        QStringList accepted;
    };
    const QList<Case> cases{
        {{folder, text}, {folder}},
        {{jpeg}, {jpeg}},
        {{text}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.join(' ').toStdString());
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : c.paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&first, &enter);
        EXPECT_EQ(enter.isAccepted(), !c.accepted.isEmpty());
        EXPECT_EQ(first.dragTipView()->isVisibleTo(&first), !c.accepted.isEmpty());
        EXPECT_EQ(first.supportURLArray().value_or(QStringList()), c.accepted);
        EXPECT_EQ(first.supportURLArray().has_value(), !c.accepted.isEmpty());
        if (c.accepted.isEmpty())
            continue;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&first, &drop);
        EXPECT_FALSE(first.dragTipView()->isVisibleTo(&first));
        EXPECT_FALSE(first.supportURLArray().has_value());
        QCoreApplication::processEvents();
        ASSERT_FALSE(hooks.opened.isEmpty());
        EXPECT_EQ(hooks.opened.takeLast(), c.accepted);
    }

    // From the strip: photo 3 is shown by no pane, photo 1 by the second.
    QVThumbnailView* strip = view.controller.thumbnailView();
    QMimeData data;
    strip->setDragedFileItem(list[3]);
    EXPECT_EQ(first.draggingEntered(&data, strip), Qt::IgnoreAction);
    EXPECT_EQ(second.draggingEntered(&data, strip), Qt::CopyAction);
    strip->setDragedFileItem(list[1]);
    EXPECT_EQ(second.draggingEntered(&data, strip), Qt::IgnoreAction);
    EXPECT_EQ(second.draggingEntered(&data, &first), Qt::IgnoreAction) << "a pane's own file";
    second.draggingExited();

    strip->setDragedFileItem(list[3]);
    second.prepareForDragOperation();
    EXPECT_TRUE(second.performDragOperation());
    EXPECT_EQ(second.fixedImageFileItem(), list[3]);
    EXPECT_EQ(second.imageFileItem(), list[3]);
    EXPECT_TRUE(second.isFitIn());
    EXPECT_EQ(first.imageFileItem(), list[0]);
    strip->setDragedFileItem(nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(hooks.opened.isEmpty());
}

// The context menu holds the main menu's items in their order, then the
// Photo menu's; a pane without a photo opens none and keeps the focus.
TEST(ImagePaneInput, ContextMenuOfMainMenuItems)
{
    EnvironmentScope environment;
    Hooks hooks;
    QHash<int, QMenu*> tops;
    std::vector<std::unique_ptr<QMenu>> owned;
    auto top = [&](int tag) {
        if (!tops.contains(tag)) {
            owned.push_back(std::make_unique<QMenu>());
            tops.insert(tag, owned.back().get());
        }
        return tops.value(tag);
    };
    auto add = [&](int topTag, int tag, const QString& title) {
        QAction* action = top(topTag)->addAction(title);
        action->setProperty("tag", tag);
        return action;
    };
    for (const int tag : {4, 5, 7, 8, 9, 10, 12, 13, 1})
        add(2, tag, QStringLiteral("f%1").arg(tag));
    QMenu* openWith = top(2)->addMenu(QStringLiteral("Open With"));
    openWith->menuAction()->setProperty("tag", 11);
    openWith->addAction(QStringLiteral("Viewer"));
    add(3, 4, QStringLiteral("e4"));
    add(4, 12, QStringLiteral("v12"));
    add(6, 1, QStringLiteral("p1"));
    top(6)->addSeparator();
    QMenu* share = top(6)->addMenu(QStringLiteral("Share"));
    share->menuAction()->setProperty("tag", 31);
    QVImageView::setMenuProviders(
        [&](int t, int item) -> QAction* {
            for (QAction* action : top(t)->actions())
                if (action->property("tag").toInt() == item)
                    return action;
            return nullptr;
        },
        [&](int t) { return top(t); });
    QStringList shown;
    QVImageView::setContextMenuPresenter([&](QMenu* menu, const QPoint&) {
        for (QAction* action : menu->actions())
            shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
    });

    LargeView view(photos(3), QVImageGridVTwo, QSize(600, 400));
    QVImageView& second = view.pane(1);
    second.rightMouseDown(QPointF(10, 10), QPoint());
    EXPECT_EQ(view.container().focusIndex(), 1);
    EXPECT_EQ(shown, (QStringList{"v12", "-", "f13", "f12", "Open With", "f4", "f5", "-", "e4", "-", "f7", "f8", "f9",
                                  "-", "f10", "-", "p1", "-", "Share"}));
    QMenu* openWithCopy = nullptr;
    QMenu* shareCopy = nullptr;
    const auto menu = second.contextMenu(&openWithCopy, &shareCopy);
    ASSERT_NE(openWithCopy, nullptr);
    ASSERT_NE(shareCopy, nullptr);
    EXPECT_NE(openWithCopy, openWith);
    EXPECT_EQ(openWithCopy->actions().size(), 1);
    EXPECT_EQ(shareCopy->title(), QStringLiteral("Share"));

    // Two photos in a four-pane grid: the fourth pane shows none.
    LargeView four(photos(2), QVImageGridFour, QSize(300, 200));
    shown.clear();
    four.pane(3).rightMouseDown(QPointF(10, 10), QPoint());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(four.container().focusIndex(), 0);
}

// In compare mode a plain click on a fitted photo stays in its pane; an
// Option-drag zooms every visible pane by the same factor.
TEST(ImagePaneInput, CompareModeReplaysPresses)
{
    EnvironmentScope environment;
    LargeView view(photos(2), QVImageGridVTwo, QSize(600, 400));
    view.controller.setCompareMode(1);
    ASSERT_TRUE(view.controller.isCompareMode());
    QVImageView& first = view.pane(0);
    QVImageView& second = view.pane(1);
    for (QVImageView* pane : {&first, &second})
        pane->fitInWithAnimation(false);
    press(second, QPointF(100, 100));
    EXPECT_FALSE(second.allVisibleMouseEvent());
    EXPECT_EQ(second.dragStatus(), QVImageDragFile);
    EXPECT_EQ(first.dragStatus(), QVImageDragNone);
    release(second, QPointF(100, 100));

    const double scale = first.scale();
    press(second, QPointF(300, 200), Qt::AltModifier);
    EXPECT_TRUE(second.allVisibleMouseEvent());
    move(second, QPointF(450, 200), Qt::AltModifier);
    EXPECT_NEAR(first.scale(), scale * 4.5, 1e-9);
    EXPECT_NEAR(second.scale(), scale * 4.5, 1e-9);
    release(second, QPointF(450, 200), Qt::AltModifier);
    EXPECT_FALSE(second.allVisibleMouseEvent());
    EXPECT_EQ(first.dragStatus(), QVImageDragNone);

    // The replay of zoom and position: the same part of the picture lies
    // at each pane's centre; a fitted master leaves the other fitted.
    first.setIsFitIn(false);
    first.setScale(0.5);
    first.setImageAnchor(QPointF(1000, 700));
    first.setDrawAnchor(QPointF(250, 150));
    second.setScale(2.0);
    first.syncImageView(&second);
    EXPECT_DOUBLE_EQ(second.scale(), 0.5);
    EXPECT_FALSE(second.isFitIn());
    const QPointF centre(300, 200);
    EXPECT_EQ(second.pointToImage(centre), first.pointToImage(centre));
    first.fitInWithAnimation(false);
    first.syncImageView(&second);
    EXPECT_TRUE(second.isFitIn());
}

// A classic wheel over a fitted photo moves a page 0.08 s after the last
// notch of a burst; notches of both ways each move. Over a larger photo it
// pans by 50 points a notch over 0.6 s, a second notch going on from where
// the first has got to; a trackpad pans at once by whole points.
TEST(ImagePaneInput, WheelPagesAndPans)
{
    FakeClockScope clock;
    EnvironmentScope environment;
    LargeView view(photos(3));
    QVImageView& pane = view.pane();
    QVThumbnailView* strip = view.controller.thumbnailView();
    pane.fitInWithAnimation(false);
    for (int i = 0; i < 3; ++i) {
        sendWheel(pane, QPoint(0, -120));
        clock->advance(0.03);
    }
    EXPECT_EQ(strip->focusIndex(), 0);
    clock->advance(0.06);
    EXPECT_EQ(strip->focusIndex(), 1);
    pane.fitInWithAnimation(false);
    pane.scrollWheel(classic(1));
    pane.scrollWheel(classic(-1));
    EXPECT_TRUE(pane.isDelayedCallPending("delayDoSwipeScroll-1"));
    EXPECT_TRUE(pane.isDelayedCallPending("delayDoSwipeScroll+1"));
    clock->advance(0.1);
    EXPECT_EQ(strip->focusIndex(), 1);
    EXPECT_FALSE(pane.isDelayedCallPending("delayDoSwipeScroll+1"));
    // At the last page a notch forward asks for nothing.
    strip->navigateToLastImage();
    pane.fitInWithAnimation(false);
    pane.scrollWheel(classic(-1));
    EXPECT_FALSE(pane.isDelayedCallPending("delayDoSwipeScroll+1"));

    pane._reset();
    pane.setImageAnchor(QPointF(2000, 1600));
    pane.setDrawAnchor(QPointF(500, 400));
    ASSERT_TRUE(pane.shouldShowNavigation());
    const QPointF start = pane.imageDrawRect(pane.imageSize()).topLeft();
    sendWheel(pane, QPoint(0, 120));
    EXPECT_TRUE(pane.isScrollTimerRunning());
    EXPECT_TRUE(pane.interpolationNone());
    clock->advance(0.3);
    const double halfway = pane.imageDrawRect(pane.imageSize()).y() - start.y();
    EXPECT_GT(halfway, 25); // eased out: past the middle at half the time
    EXPECT_LT(halfway, 50);
    pane.scrollWheel(classic(1));
    finish(clock);
    EXPECT_FALSE(pane.isScrollTimerRunning());
    EXPECT_FALSE(pane.interpolationNone());
    // The second notch goes on from the curve's point at 0.3 s: 0.8 of 50.
    EXPECT_NEAR(pane.imageDrawRect(pane.imageSize()).y() - start.y(), 40 + 50, 1.0);
    EXPECT_EQ(strip->focusIndex(), 2) << "a pan moves no page";

    const QPointF before = pane.imageDrawRect(pane.imageSize()).topLeft();
    pane.scrollWheel(trackpad(WheelStep::Began, -10.4, WheelStep::None, 5.6));
    EXPECT_EQ(pane.imageDrawRect(pane.imageSize()).topLeft(), before + QPointF(-10, 6));
    EXPECT_TRUE(pane.shouldUseScrollRect());
    pane.scrollWheel(trackpad(WheelStep::Ended, 0));
    clock->advance(0.02);
    EXPECT_FALSE(pane.shouldUseScrollRect());
}

// The trackpad swipe: commit beyond 300 points at release, or beyond 50
// with momentum; spring back otherwise (after 0.1 s without momentum, at
// once towards a missing page); the offset held within 16000 points.
TEST(ImagePaneInput, TrackpadSwipeCommitsOrSpringsBack)
{
    struct Case {
        const char* name;
        qint64 startIndex;
        double offset;    // the fingers' travel towards the next page
        bool momentum;    // a flick: momentum begins at once
        double stop;      // where the offset animates to
        qint64 endIndex;
    };
    const QList<Case> cases{
        {"long lift", 0, 320, false, 1000, 1},
        {"flick", 0, 200, true, 1000, 1},
        {"slow lift", 0, 200, false, 0, 0},
        {"short flick", 0, 40, true, 0, 0},
        {"back", 2, -320, false, -1000, 1},
        {"past the end", 2, 320, false, 0, 2},
        {"far", 0, 50000, false, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClockScope clock;
        EnvironmentScope environment;
        LargeView view(photos(3));
        QVImageView& pane = view.pane();
        QVThumbnailView* strip = view.controller.thumbnailView();
        if (c.startIndex == 2)
            strip->navigateToLastImage();
        ASSERT_EQ(strip->focusIndex(), c.startIndex);
        pane.fitInWithAnimation(false);
        pane.scrollWheel(trackpad(WheelStep::Changed, -100)); // idle: ignored
        EXPECT_EQ(pane.swapOffset(), 0);
        pane.scrollWheel(trackpad(WheelStep::Began, -c.offset / 2));
        EXPECT_EQ(pane.scrollWheelStatus(), 1);
        pane.scrollWheel(trackpad(WheelStep::Changed, -c.offset / 2));
        EXPECT_EQ(pane.swapOffset(), std::clamp(c.offset, -16000.0, 16000.0));
        pane.scrollWheel(trackpad(WheelStep::Ended, 0));
        if (c.momentum) {
            EXPECT_TRUE(pane.isDelayedCallPending("doSwap"));
            pane.scrollWheel(trackpad(WheelStep::None, -30, WheelStep::Began));
            EXPECT_FALSE(pane.isDelayedCallPending("doSwap"));
            EXPECT_EQ(pane.swapOffset(), c.offset) << "momentum does not move the photos";
        } else if (c.stop == 0 && c.startIndex == 0) {
            EXPECT_FALSE(pane.isSwipeTimerRunning());
            clock->advance(0.1);
        }
        EXPECT_EQ(pane.scrollWheelStatus(), 0);
        ASSERT_TRUE(pane.isSwipeTimerRunning());
        EXPECT_EQ(pane.swipeStopPos(), c.stop);
        clock->advance(0.3);
        EXPECT_EQ(strip->focusIndex(), c.startIndex);
        clock->advance(0.1);
        EXPECT_FALSE(pane.isSwipeTimerRunning());
        EXPECT_EQ(pane.swapOffset(), 0);
        EXPECT_EQ(strip->focusIndex(), c.endIndex);
    }
}

// Option-scroll zooms a step about the pointer: 1.33 a notch, 1.03 a
// trackpad step, from the pending request while one runs the same way.
TEST(ImagePaneInput, OptionScrollZoomSteps)
{
    FakeClockScope clock;
    RotatingWindow window;
    EnvironmentScope environment;
    environment.environment.mainWindow = &window;
    LargeView view({photo(4000, 3000)});
    QVImageView& pane = view.pane();
    struct Case {
        bool trackpad;
        QList<double> deltas;
        double requested;
        double shown;
    };
    const QList<Case> cases{
        {false, {1}, 1.33, 2.0},
        {false, {-1}, 1 / 1.33, 0.6667},
        {true, {1}, 1.03, 2.0},
        {false, {1, 1}, 1.33 * 1.33, 2.0},
        {false, {1, 1, 1}, 1.33 * 1.33 * 1.33, 3.0},
        {false, {1, -1}, 2.0 / 1.33, 1.0}, // the other way starts from the scale shown
        {false, {0}, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deltas.size());
        pane.setScale(1.0);
        pane.setZoomDirection(0);
        pane.setZoomDestScale(1.0);
        window.validations = 0;
        for (const double delta : c.deltas) {
            WheelStep step = c.trackpad ? trackpad(WheelStep::Changed, 0, WheelStep::None, delta)
                                        : classic(delta);
            step.modifiers = Qt::AltModifier;
            pane.scrollWheel(step);
            if (c.deltas.size() > 1 && c.deltas[1] < 0)
                clock->advance(1.0); // the first step is done before the second
        }
        EXPECT_NEAR(pane.zoomDestScale(), c.requested, 1e-9);
        finish(clock);
        EXPECT_DOUBLE_EQ(pane.scale(), c.shown);
        EXPECT_EQ(pane.zoomDirection(), 0);
        EXPECT_EQ(pane.zoomAnimationRef(), 0);
        EXPECT_FALSE(pane.interpolationNone());
        if (c.shown != 1.0) {
            EXPECT_GE(window.validations, 1);
        }
    }
    // Momentum is ignored; an Alt notch through the adapter zooms.
    pane.setScale(1.0);
    pane.scrollWheel([] {
        WheelStep step = trackpad(WheelStep::None, 0, WheelStep::Changed, 5);
        step.modifiers = Qt::AltModifier;
        return step;
    }());
    EXPECT_FALSE(pane.isZooming());
    sendWheel(pane, QPoint(0, 120), Qt::AltModifier);
    finish(clock);
    EXPECT_DOUBLE_EQ(pane.scale(), 2.0);
}

// A pinch zooms at once about the pointer within the limits; a rotation
// sends the window's rotate commands; whichever comes first holds for the
// gesture.
TEST(ImagePaneInput, PinchAndRotateGestures)
{
    RotatingWindow window;
    EnvironmentScope environment;
    environment.environment.mainWindow = &window;
    LargeView view({photo(4000, 3000)});
    QVImageView& pane = view.pane();
    pane.setScale(1.0);
    const QPointF at(300.7, 200.2);
    const QPointF under = pane.pointToImage(QPointF(300, 200));
    pane.beginGesture();
    EXPECT_TRUE(pane.interpolationNone());
    pane.magnify(0.5, at);
    EXPECT_DOUBLE_EQ(pane.scale(), 1.5);
    EXPECT_FALSE(pane.isZooming());
    const QPointF now = pane.pointToImage(QPointF(300, 200));
    EXPECT_NEAR(now.x(), under.x(), 1e-6);
    EXPECT_NEAR(now.y(), under.y(), 1e-6);
    pane.magnify(10, at);
    EXPECT_DOUBLE_EQ(pane.scale(), 4.0);
    pane.rotate(30);
    EXPECT_TRUE(window.turns.isEmpty());
    pane.endGesture();
    EXPECT_FALSE(pane.interpolationNone());

    // Through the platform's events: Qt counts rotations clockwise.
    const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
    auto send = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, device, 2, QPointF(300, 200), pane.mapToGlobal(QPointF(300, 200)),
                                  pane.mapToGlobal(QPointF(300, 200)), value, QPointF());
        QApplication::sendEvent(&pane, &event);
    };
    send(Qt::BeginNativeGesture, 0);
    send(Qt::RotateNativeGesture, 0);
    send(Qt::RotateNativeGesture, -20);
    send(Qt::ZoomNativeGesture, -0.5);
    send(Qt::RotateNativeGesture, 20);
    send(Qt::EndNativeGesture, 0);
    EXPECT_EQ(window.turns, (QStringList{"left", "right"}));
    EXPECT_DOUBLE_EQ(pane.scale(), 4.0) << "no pinch within a rotation";
}

// On a shown window with a menu bar: Control and the wheel zoom as Alt and
// the wheel do, by the same steps. Alt used for a wheel zoom or a zoom drag
// leaves the menu bar alone when it is let go; a lone tap of Alt still puts
// the menu bar into keyboard mode.
TEST(ImagePaneInput, ControlOrAltWheelZoomsAndAltStaysOffTheMenuBar)
{
    FakeClockScope clock;
    EnvironmentScope environment;
    LargeView view({photo(4000, 3000)});
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Open"));
    window.setCentralWidget(view.controller.view());
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QVImageView& pane = view.pane();
    pane.fitInWithAnimation(false);
    const double fitted = pane.scale();
    const QPoint middle = pane.mapTo(&window, pane.rect().center());
    QMenuBar* bar = window.menuBar();
    auto keyboard = [] { return QApplication::focusWidget(); };
    auto tapAlt = [&](const std::function<void()>& between) {
        QTest::keyPress(keyboard(), Qt::Key_Alt, Qt::AltModifier);
        between();
        QTest::keyRelease(keyboard(), Qt::Key_Alt);
        const bool menuMode = bar->activeAction() != nullptr;
        if (menuMode)
            QTest::keyClick(keyboard(), Qt::Key_Escape); // back out of the menu bar
        return menuMode;
    };

    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool drag;
    };
    for (const Case& c : {Case{"Alt and wheel", Qt::AltModifier, false}, Case{"Control and wheel", Qt::ControlModifier, false},
                          Case{"Alt and drag", Qt::AltModifier, true}}) {
        SCOPED_TRACE(c.name);
        pane.fitInWithAnimation(false);
        auto zoom = [&] {
            if (c.drag) {
                sendMouse(pane, QEvent::MouseButtonPress, pane.rect().center(), c.modifiers);
                sendMouse(pane, QEvent::MouseMove, pane.rect().center() + QPoint(150, 0), c.modifiers);
                sendMouse(pane, QEvent::MouseButtonRelease, pane.rect().center() + QPoint(150, 0), c.modifiers);
            } else {
                sendWheelAt(window, middle, QPoint(0, 120), c.modifiers);
            }
            finish(clock);
        };
        if (c.modifiers & Qt::AltModifier) {
            EXPECT_FALSE(tapAlt(zoom)) << "the menu bar stays out of it";
        } else {
            zoom();
        }
        EXPECT_GT(pane.scale(), fitted);
        if (!c.drag) {
            EXPECT_DOUBLE_EQ(pane.scale(), pane.zoomInScale(fitted * 1.33));
        }
    }
    EXPECT_TRUE(tapAlt([] {})) << "Alt alone";
}
