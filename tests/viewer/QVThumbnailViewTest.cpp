// The photo strip: its geometry (rectangles, capped ranges, hits, rounding)
// for a strip area of 400 x 40 (pitch 42, first thumbnail at 180, at most 9
// photos a range), paging at both ends, finding the focus again, clicks and
// the end of a strip scroll, dropped photos, the window title, drawing with
// cropped and turned thumbnails, resizing and the saved strip height.

#include "ThumbnailStripTestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "controls/QVThemes.h"
#include "core/QVUtilities.h"
#include "platform/UserDefaults.h"

#include <QPainter>

using namespace viewertest;
using larkspin::test::FakeClockScope;
using larkspin::test::sendMouse;
using larkspin::test::sendWheelAt;

namespace {

// An image of `size` split into `colours` bands, left to right (or top to
// bottom).
QImage bands(QSize size, const QList<QColor>& colours, bool vertical = false)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const int count = int(colours.size());
    for (int i = 0; i < count; ++i) {
        if (vertical)
            painter.fillRect(0, size.height() * i / count, size.width(), size.height() / count, colours.at(i));
        else
            painter.fillRect(size.width() * i / count, 0, size.width() / count, size.height(), colours.at(i));
    }
    return image;
}

bool near(QColor a, QColor b, int tolerance = 16)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QPoint centreOf(const QVThumbnailView& strip, qint64 index) { return strip.rectOfIndex(index).center().toPoint(); }

} // namespace

// Rectangles, ranges capped at 9 photos (trimmed half from each end, the odd
// one from the end), hits where the first point of a gap hits nothing and
// the second belongs to the next photo, and rounding that never passes the
// first photo of the last page.
TEST(ThumbnailStripGeometry, RectanglesRangesHitsAndRounding)
{
    StripView view(photos(10));
    QVThumbnailView& strip = *view.strip();
    EXPECT_EQ(strip.itemSize(), 40);
    EXPECT_EQ(strip.scrollViewWidth(), 400);
    EXPECT_EQ(strip.contentOffset(), 180);
    EXPECT_EQ(strip.contentWidth(), 10 * 42 - 2 + 400 - 40);
    EXPECT_EQ(strip.width(), 778);
    EXPECT_EQ(strip.rectOfIndex(0), QRectF(180, 0, 40, 40));
    EXPECT_EQ(strip.rectOfIndex(3), QRectF(306, 0, 40, 40));

    struct Range {
        QRectF rect;
        qint64 first, last;
    };
    const QList<Range> ranges{
        {{0, 0, 400, 40}, 0, 5},      // scrolled to 0
        {{378, 0, 400, 40}, 4, 9},    // the last photo centred; last lowered to 9
        {{-300, 0, 100, 40}, 0, -1},  // before the first photo: empty
        {{0, 0, 2000, 40}, 0, 8},     // ten photos, one over the cap: taken from the end
    };
    for (const Range& r : ranges) {
        qint64 first = 0, last = 0;
        strip.calcVisibleForRect(r.rect, &first, &last);
        EXPECT_EQ(first, r.first) << r.rect.x();
        EXPECT_EQ(last, r.last) << r.rect.x();
    }
    StripView many(photos(100));
    qint64 first = 0, last = 0;
    many.strip()->calcVisibleForRect(QRectF(0, 0, 2000, 40), &first, &last);
    EXPECT_EQ(first, 17); // 44 photos: 17 off the front, 18 off the end
    EXPECT_EQ(last, 25);

    const QList<std::pair<double, qint64>> hits{
        {178, -1}, {179, 0}, {180, 0}, {219, 0}, {220, -1}, {221, 1}, {306, 3}, {597, 9}, {598, -1}, {599, -1},
    };
    for (const auto& [x, index] : hits)
        EXPECT_EQ(strip.indexForHit(QPointF(x, 20)), index) << x;

    const QList<std::pair<double, double>> rounding{{100, 84}, {104, 84}, {106, 126}, {-50, -42}, {1000, 378}};
    for (const auto& [x, rounded] : rounding)
        EXPECT_EQ(strip.roundPosition(x), rounded) << x;
    StripView four(photos(10), QVImageGridFour);
    EXPECT_EQ(four.strip()->roundPosition(1000), 252) << "photo 6 centred: the first of the last page";
}

// An empty list keeps its computed range and hits nothing; a strip area
// narrower than 40 points makes every range empty: nothing hit, no cell drawn.
TEST(ThumbnailStripGeometry, EmptyListAndNoRoom)
{
    StripView empty({});
    qint64 first = 0, last = 0;
    empty.strip()->calcVisibleForRect(QRectF(0, 0, 400, 40), &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(empty.strip()->indexForHit(QPointF(200, 20)), -1);
    EXPECT_EQ(empty.strip()->contentWidth(), 358);

    StripView narrow(photos(3), QVImageGridOne, -1, QSize(36, 40));
    QVThumbnailView& strip = *narrow.strip();
    for (double x = 0; x < strip.width(); x += 1)
        ASSERT_EQ(strip.indexForHit(QPointF(x, 20)), -1) << x;
    const QImage image = narrow.thumbContainer()->grab().toImage();
    const QColor outer = QVThemes::photoBinThumbOuterBorderColor(true);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_FALSE(near(image.pixelColor(x, y), outer, 8)) << x << "," << y;
}

// n = 10 with four panes: from photo 3 a page back goes to 0, forward to 6
// (the last page), and the panes then show 6 to 9 with the title at 7 of 10;
// at either end the moves answer NO and do nothing. n = 3 with four panes
// cannot page at all; the fourth pane shows nothing.
TEST(ThumbnailStripPages, BothEnds)
{
    StripView view(photos(10), QVImageGridFour, 3);
    QVThumbnailView& strip = *view.strip();
    EXPECT_EQ(strip.focusIndex(), 3);
    qint64 t = -5;
    EXPECT_TRUE(strip.canPrev(&t));
    EXPECT_EQ(t, 0);
    EXPECT_TRUE(strip.canNext(&t));
    EXPECT_EQ(t, 6);
    EXPECT_TRUE(strip.canLast(&t));
    EXPECT_EQ(t, 6);
    EXPECT_TRUE(strip.canFirst(&t));
    EXPECT_EQ(t, 0);

    strip.navigateToNextImage();
    EXPECT_EQ(strip.focusIndex(), 6);
    EXPECT_EQ(strip.loadDirection(), 1);
    EXPECT_EQ(view.shown(), (QList<qint64>{6, 7, 8, 9}));
    EXPECT_EQ(strip.focusImageFileItem(), view.list.at(6));
    EXPECT_EQ(view.view()->windowTitle(), QStringLiteral("7/10   ") + view.list.at(6)->fileName());
    EXPECT_EQ(view.scrollX(), 6 * 42) << "photo 6 centred";
    EXPECT_TRUE(view.list.at(6)->isSelected());
    EXPECT_FALSE(view.list.at(3)->isSelected());
    EXPECT_FALSE(strip.canNext(&t));
    EXPECT_FALSE(strip.canLast(&t));
    strip.navigateToNextImage();
    strip.navigateToLastImage();
    EXPECT_EQ(strip.focusIndex(), 6);

    strip.navigateToPreviousImage();
    EXPECT_EQ(strip.focusIndex(), 2);
    EXPECT_EQ(strip.loadDirection(), -1);
    strip.navigateToLastImage();
    EXPECT_EQ(strip.focusIndex(), 6);
    strip.navigateToFirstImage();
    EXPECT_EQ(strip.focusIndex(), 0);
    EXPECT_EQ(strip.loadDirection(), -1);
    EXPECT_EQ(view.shown(), (QList<qint64>{0, 1, 2, 3}));
    EXPECT_FALSE(strip.canPrev(&t));
    EXPECT_FALSE(strip.canFirst(&t));
    strip.navigateToPreviousImage();
    strip.navigateToFirstImage();
    EXPECT_EQ(strip.focusIndex(), 0);

    StripView three(photos(3), QVImageGridFour);
    t = 5;
    EXPECT_FALSE(three.strip()->canNext(&t));
    EXPECT_FALSE(three.strip()->canLast(&t));
    EXPECT_EQ(t, -1);
    EXPECT_FALSE(three.strip()->canPrev());
    EXPECT_FALSE(three.strip()->canFirst());
    EXPECT_EQ(three.shown(), (QList<qint64>{0, 1, 2, -1}));

    StripView empty({});
    EXPECT_FALSE(empty.strip()->canPrev() || empty.strip()->canNext() || empty.strip()->canFirst()
                 || empty.strip()->canLast());
    EXPECT_EQ(empty.strip()->focusIndex(), 0);
    EXPECT_EQ(empty.strip()->focusImageFileItem(), nullptr);
    EXPECT_TRUE(empty.view()->windowTitle().isEmpty());
    EXPECT_TRUE(empty.view()->windowFilePath().isEmpty());
}

// The focus photo is found again in a new list: lowered to the last page,
// the first photo without one, kept by position (not by page) when it went,
// none for an empty list. The same list object again changes nothing; an
// equal copy reloads.
TEST(ThumbnailStripFocus, FoundAgainInANewList)
{
    const QList<QVImageFileItem::Ptr> all = photos(10);
    StripView view(all, QVImageGridFour, 8);
    QVThumbnailView& strip = *view.strip();
    EXPECT_EQ(strip.focusIndex(), 6);
    EXPECT_EQ(strip.focusImageFileItem(), all.at(6));

    strip.navigateToPreviousImage(); // focus 2
    strip.navigateToNextImage();     // focus 6
    ASSERT_EQ(strip.focusIndex(), 6);
    strip.setFocusImageFileItem(photo(10, 10)); // not in any list
    view.setList(all.mid(0, 5));
    EXPECT_EQ(strip.focusIndex(), 4) << "kept, lowered to the last photo, not to the last page";
    EXPECT_EQ(strip.focusImageFileItem(), all.at(4));
    EXPECT_EQ(view.shown(), (QList<qint64>{1, 2, 3, 4}));

    strip.setFocusImageFileItem(nullptr);
    view.setList(all);
    EXPECT_EQ(strip.focusIndex(), 0);
    EXPECT_EQ(strip.focusImageFileItem(), all.at(0));

    strip.setFocusImageFileItem(all.at(5));
    strip.setFileItemArray1(strip.fileItemArray1());
    EXPECT_EQ(strip.focusIndex(), 0) << "the same list object does nothing";
    strip.setFileItemArray1(std::make_shared<QList<QVImageFileItem::Ptr>>(*strip.fileItemArray1()));
    EXPECT_EQ(strip.focusIndex(), 5);

    view.setList({});
    EXPECT_EQ(strip.focusIndex(), 0);
    EXPECT_EQ(strip.focusImageFileItem(), nullptr);
}

// A photo dropped on a pane stays there through a reload, and leaves it
// once the strip shows it in a pane of its own or the list is empty; a page
// move takes it from every pane that is not pinned.
TEST(ThumbnailStripFocus, DroppedPhotos)
{
    const QList<QVImageFileItem::Ptr> all = photos(6);
    const auto dropped = photo(100, 100);
    StripView view(all, QVImageGridVTwo);
    QVImageView& first = *view.container().imageViewAtIndex(0);
    QVImageView& second = *view.container().imageViewAtIndex(1);
    first.setFixedImageFileItem(dropped);
    view.strip()->reloadData();
    EXPECT_EQ(first.imageFileItem(), dropped);
    view.setList(QList<QVImageFileItem::Ptr>{all.at(0), dropped, all.at(1)});
    EXPECT_EQ(first.fixedImageFileItem(), nullptr) << "pane 1 shows it from the strip";
    EXPECT_EQ(second.imageFileItem(), dropped);

    first.setFixedImageFileItem(all.at(5));
    second.setFixedImageFileItem(all.at(4));
    second.setPinned(true);
    view.strip()->navigateToNextImage();
    EXPECT_EQ(first.fixedImageFileItem(), nullptr);
    EXPECT_EQ(second.fixedImageFileItem(), all.at(4)) << "pinned";
    view.setList({});
    EXPECT_EQ(second.fixedImageFileItem(), nullptr);
}

// A click moves the focus to the photo clicked (lowered to the last page),
// the direction by the side it lies on, and slides the strip there; a click
// in a gap or one that moved 4 points before the release does nothing.
TEST(ThumbnailStripMouse, ClicksMoveTheFocus)
{
    FakeClockScope clock;
    StripView view(photos(10), QVImageGridFour);
    QVThumbnailView& strip = *view.strip();
    sendMouse(strip, QEvent::MouseButtonPress, centreOf(strip, 8));
    sendMouse(strip, QEvent::MouseButtonRelease, centreOf(strip, 8));
    EXPECT_EQ(strip.focusIndex(), 6) << "the last page";
    EXPECT_EQ(strip.loadDirection(), 1);
    EXPECT_EQ(view.shown(), (QList<qint64>{6, 7, 8, 9}));
    EXPECT_TRUE(view.scrollView()->isAnimating());
    QVImageBrowserView browser;
    EXPECT_TRUE(browser.isStripScrolling()) << "publications wait";
    for (QVImageView* pane : view.container().visibleImageView())
        EXPECT_TRUE(pane->interpolationNone());
    clock->advance(1.0);
    EXPECT_FALSE(browser.isStripScrolling());
    EXPECT_EQ(view.scrollX(), 6 * 42);
    EXPECT_EQ(strip.focusIndex(), 6);
    for (QVImageView* pane : view.container().visibleImageView())
        EXPECT_FALSE(pane->interpolationNone());

    sendMouse(strip, QEvent::MouseButtonPress, centreOf(strip, 2));
    sendMouse(strip, QEvent::MouseButtonRelease, centreOf(strip, 2));
    EXPECT_EQ(strip.focusIndex(), 2);
    EXPECT_EQ(strip.loadDirection(), -1);
    clock->advance(1.0);

    const QPoint gap = strip.rectOfIndex(4).topRight().toPoint() + QPoint(0, 10); // first point after it
    ASSERT_EQ(strip.indexForHit(gap), -1);
    sendMouse(strip, QEvent::MouseButtonPress, gap);
    sendMouse(strip, QEvent::MouseButtonRelease, gap);
    EXPECT_EQ(strip.focusIndex(), 2);

    const QPoint down = centreOf(strip, 4);
    for (const QPoint& move : {QPoint(4, 0), QPoint(0, -4)}) {
        sendMouse(strip, QEvent::MouseButtonPress, down);
        sendMouse(strip, QEvent::MouseMove, down + move);
        sendMouse(strip, QEvent::MouseButtonRelease, down);
        EXPECT_EQ(strip.focusIndex(), 2) << "a drag (the photos have no file to drag out)";
    }
    sendMouse(strip, QEvent::MouseButtonPress, down);
    sendMouse(strip, QEvent::MouseMove, down + QPoint(3, 3));
    sendMouse(strip, QEvent::MouseButtonRelease, down + QPoint(3, 3));
    EXPECT_EQ(strip.focusIndex(), 4);
}

// At the end of a strip scroll the photo in the middle becomes the focus,
// with the scroll's direction; a position beyond the last page comes back
// to the first photo of the last page.
TEST(ThumbnailStripMouse, EndOfAScroll)
{
    FakeClockScope clock;
    StripView view(photos(10));
    QVThumbnailView& strip = *view.strip();
    view.scrollView()->scrollToPoint(QPointF(4 * 42 + 15, 0), true);
    clock->advance(1.0);
    EXPECT_EQ(view.scrollX(), 4 * 42) << "rounded to a photo in the middle";
    EXPECT_EQ(strip.focusIndex(), 4);
    EXPECT_EQ(view.shown(), QList<qint64>{4});

    view.scrollView()->setQvScrollPoint(QPointF(3 * 42 + 10, 0));
    strip.scrollTimeDidEnd(-1);
    EXPECT_EQ(strip.focusIndex(), 3);
    EXPECT_EQ(strip.loadDirection(), -1);
    EXPECT_EQ(view.scrollX(), 3 * 42 + 10) << "the middle lies on photo 3: no recentring";

    StripView four(photos(10), QVImageGridFour);
    four.scrollView()->setQvScrollPoint(QPointF(9 * 42, 0));
    four.strip()->scrollTimeDidEnd(1);
    EXPECT_EQ(four.strip()->focusIndex(), 6);
    EXPECT_EQ(four.strip()->loadDirection(), 1);
    EXPECT_EQ(four.scrollX(), 6 * 42);
}

// Each cell: a grey outer and a white inner border, then the thumbnail
// cropped to a centred square (no bands at the sides) and turned as the
// browser turns it; the focus frame sits in the middle of the visible area
// whatever photo lies there. A photo without a thumbnail shows its borders.
TEST(ThumbnailStripDrawing, CroppedTurnedThumbnailsAndTheFocusFrame)
{
    QList<QVImageFileItem::Ptr> list = photos(4);
    list.at(1)->applyPreloadThumbnail(bands(QSize(90, 30), {Qt::red, Qt::green, Qt::blue}), nullptr);
    const QImage halves = bands(QSize(30, 30), {Qt::red, Qt::blue}, true);
    list.at(2)->applyPreloadThumbnail(halves, nullptr);
    list.at(2)->setRotateAngle(90);
    StripView view(list);
    // Container coordinates: the strip starts 2 points in.
    QImage image = view.thumbContainer()->grab().toImage();
    auto at = [&image](double x, double y) { return image.pixelColor(int(x) + 2, int(y) + 2); };
    const QRectF cell1 = view.strip()->rectOfIndex(1);
    EXPECT_TRUE(near(at(cell1.x() + 1, 20), QVThemes::photoBinThumbOuterBorderColor(true)));
    EXPECT_TRUE(near(at(cell1.x() + 2, 20), QVThemes::photoBinThumbInnerBorderColor(true)));
    for (double x : {cell1.x() + 4, cell1.x() + 20, cell1.right() - 5})
        EXPECT_TRUE(near(at(x, 20), Qt::green)) << x;

    const QRectF area = view.strip()->rectOfIndex(2).adjusted(3, 3, -3, -3);
    QImage expected(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&expected);
        QVUtilities::flipDrawCGImageInRect(&painter, QRectF(expected.rect()), halves, 90);
    }
    for (const QPoint& p : {QPoint(8, 8), QPoint(26, 8), QPoint(8, 26), QPoint(26, 26)})
        EXPECT_TRUE(near(at(area.x() + p.x(), area.y() + p.y()), expected.pixelColor(p))) << p.x() << "," << p.y();

    const QRectF cell3 = view.strip()->rectOfIndex(3);
    EXPECT_TRUE(near(at(cell3.x() + 1, 20), QVThemes::photoBinThumbOuterBorderColor(true)));
    EXPECT_TRUE(near(at(cell3.x() + 10, 20), QVThemes::photoBinBackgroundColor(true))) << "no thumbnail";

    const QColor select = QVThemes::imageBrowserSelectColor(true);
    EXPECT_TRUE(near(at(180, 20), select)) << "focus frame on photo 0";
    EXPECT_TRUE(near(at(219, 20), select));
    view.scrollView()->setQvScrollPoint(QPointF(50, 0)); // between photos 1 and 2
    QApplication::processEvents();
    image = view.thumbContainer()->grab().toImage();
    EXPECT_TRUE(near(image.pixelColor(180 + 2, 22), select)) << "the frame stays in the middle";
}

// Resizing the container lays the strip out again: thumbnails take the new
// height and the focus photo is centred again.
TEST(ThumbnailStripLayout, ResizeAndSavedHeight)
{
    StripView view(photos(10), QVImageGridOne, 5);
    EXPECT_EQ(view.scrollX(), 5 * 42);
    view.thumbContainer()->setFixedHeight(64);
    QApplication::processEvents();
    EXPECT_EQ(view.strip()->height(), 60);
    EXPECT_EQ(view.strip()->itemSize(), 60);
    EXPECT_EQ(view.scrollX(), 5 * 62);
    EXPECT_EQ(view.strip()->focusIndex(), 5);

    // The split view's saved frames: the fourth field of the second one.
    const QString key = QString::fromLatin1(QVThumbContainerView::kSplitFramesKey);
    const QList<std::pair<QVariant, double>> cases{
        {QVariant(), 80},
        {QVariantList{"0.000000, 0.000000, 800.000000, 500.000000, NO, NO",
                      "0.000000, 501.000000, 800.000000, 90.000000, NO, NO"},
         90},
        {QVariantList{"0, 0, 800, 560", "0, 561, 800, 30"}, 48},
        {QVariantList{"0, 0, 800, 560"}, 80},
        {QVariantList{"0, 0, 800, 560", "0, 561, 800"}, 80},
        {QVariantList{"0, 0, 800, 560", "0, 561, 800, tall"}, 48},
    };
    for (const auto& [frames, height] : cases) {
        if (frames.isValid())
            platform::UserDefaults::setObject(key, frames);
        else
            platform::UserDefaults::remove(key);
        EXPECT_EQ(QVThumbContainerView::savedHeight(80), height);
        EXPECT_EQ(QVThumbContainerView().sizeHint().height(), int(height));
    }
    platform::UserDefaults::remove(key);
}

// The wheel over a shown strip moves it sideways, whichever way the wheel
// turns: a classic notch moves one photo (down and right go forwards), a
// trackpad's small steps add up, and when the strip comes to rest the photo
// in the middle is the focus.
TEST(ThumbnailStripWheel, EveryWheelScrollsTheStripAndMovesTheFocus)
{
    struct Case {
        const char* name;
        QList<QPoint> angles;
        Qt::KeyboardModifiers modifiers;
        bool trackpad;
        qint64 focus;
    };
    const QList<Case> cases{
        {"one notch down", {QPoint(0, -120)}, Qt::NoModifier, false, 6},
        {"three notches down", {QPoint(0, -120), QPoint(0, -120), QPoint(0, -120)}, Qt::NoModifier, false, 8},
        {"one notch up", {QPoint(0, 120)}, Qt::NoModifier, false, 4},
        {"horizontal wheel right", {QPoint(-120, 0)}, Qt::NoModifier, false, 6},
        {"horizontal wheel left", {QPoint(120, 0), QPoint(120, 0)}, Qt::NoModifier, false, 3},
        {"Shift and wheel down", {QPoint(0, -120)}, Qt::ShiftModifier, false, 6},
        {"trackpad, twelve small steps", QList<QPoint>(12, QPoint(-10, 0)), Qt::NoModifier, true, 6},
        {"trackpad, two small steps", QList<QPoint>(2, QPoint(-10, 0)), Qt::NoModifier, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClockScope clock;
        StripView view(photos(20), QVImageGridOne, 5);
        ASSERT_EQ(view.scrollX(), 5 * 42);
        QWidget& window = *view.view();
        const QPoint at = view.strip()->mapTo(&window, centreOf(*view.strip(), 5));
        for (const QPoint& angle : c.angles) {
            if (c.trackpad)
                sendWheelAt(window, at, angle, c.modifiers, angle / 4, Qt::ScrollUpdate);
            else
                sendWheelAt(window, at, angle, c.modifiers);
            clock->advance(0.05);
        }
        clock->advance(1.0);
        EXPECT_EQ(view.scrollX(), c.focus * 42);
        EXPECT_EQ(view.strip()->focusIndex(), c.focus);
        EXPECT_EQ(view.shown(), QList<qint64>{c.focus});
    }
}
