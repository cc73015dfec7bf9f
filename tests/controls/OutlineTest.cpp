/*
 * Checks the parts of the outline list from single cells up to the list inside its scroll view.
 * The cell tests compare computed rectangles and drawn pixels, using plain coloured icons so that
 * a pixel tells which layer is on top. The fixture then puts 60 rows into a list that is laid out
 * at its full height, so that the enclosing scroll view does the scrolling. A recording window
 * around both shows which keys the list passes on and which it handles itself.
 */
#include "controls/ControlsTestSupport.h"

#include "controls/ImageAndTextCell.h"
#include "controls/QVOutlineItem.h"
#include "controls/QVOutlineScrollView.h"
#include "controls/QVOutlineView.h"
#include "controls/SeparatorCell.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace larkspin::test;

namespace {

// One flat colour makes any pixel of the icon enough to recognise it.
QIcon filled(const QColor& colour, int size = 16)
{
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// A transparent icon with a blue 4x4 corner, as a badge over a folder.
QIcon cornerBadge()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.fillRect(0, 0, 4, 4, Qt::blue);
    return QIcon(pixmap);
}

struct Rects {
    QRectF title, description, image, badge;
};

// Collects the four output rectangles, so that a case can compare them by value.
Rects split(const ImageAndTextCell& cell, const QRectF& frame)
{
    Rects r;
    cell.calcRectForCellRect(frame, &r.title, &r.description, &r.image, &r.badge);
    return r;
}

} // namespace

TEST(ImageAndTextCell, RectangleSplit)
{
    // With one icon the image starts at x 3, and the title at 3 + 16 + 2 = 21, leaving 200 - 21 =
    // 179. Without an icon the title starts at the offset alone. The image is centred and rounded
    // up: (21 - 16) / 2 = 2.5 gives y 3. With a description the title gets the larger half of an
    // odd height, so 35 splits into 18 and 17.
    const struct {
        const char* name;
        int icons; // -1: a list holding one null icon
        double imageSize, offset, height;
        bool description;
        QRectF title, descriptionRect, image;
    } cases[] = {
        {"no icons", 0, 16, 2, 20, false, {2, 2, 198, 20}, {}, {}},
        {"null first icon", -1, 16, 2, 20, false, {2, 2, 198, 20}, {}, {}},
        {"one icon", 1, 16, 2, 20, false, {21, 2, 179, 20}, {}, {3, 2, 16, 16}},
        {"odd gap centres downwards", 2, 16, 0, 21, false, {19, 2, 181, 21}, {}, {3, 3, 16, 16}},
        {"34-point row", 1, 32, 4, 34, true, {39, 2, 161, 17}, {39, 17, 161, 17}, {3, 1, 32, 32}},
        {"35-point row", 0, 16, 0, 35, true, {0, 2, 200, 18}, {0, 18, 200, 17}, {}},
    };
    for (const auto& c : cases) {
        ImageAndTextCell cell;
        QList<QIcon> icons;
        // A list whose first icon is null must be laid out like an empty list, with no room kept
        // for an image.
        if (c.icons < 0)
            icons.append(QIcon());
        for (int i = 0; i < c.icons; ++i)
            icons.append(filled(Qt::red));
        cell.setImages(icons);
        cell.setImageSize(c.imageSize);
        cell.setImageTextOffset(c.offset);
        if (c.description)
            cell.setDescription(QStringLiteral("12 photos"));
        const Rects r = split(cell, QRectF(0, 0, 200, c.height));
        EXPECT_EQ(r.title, c.title) << c.name;
        EXPECT_EQ(r.description, c.descriptionRect) << c.name;
        EXPECT_EQ(r.image, c.image) << c.name;
        EXPECT_EQ(r.badge, QRectF()) << c.name;
    }
}

TEST(ImageAndTextCell, BadgeWidthsAreClampedBetweenTwentyAndTwoHundred)
{
    // The width of this text depends on the installed font, so the expectation is measured here.
    // The other two cases are far enough beyond the limits to give 20 and 200 with any usual font.
    const QString medium = QStringLiteral("1234567");
    const double mediumText = QFontMetricsF(ImageAndTextCell::badgeFont()).size(Qt::TextSingleLine, medium).width();
    const struct {
        QVariant number;
        double width;
    } cases[] = {
        {7, 20},
        {QVariant(medium.toLongLong()), std::clamp(mediumText + 4, 20.0, 200.0)},
        {QVariant(QString(60, QLatin1Char('9'))), 200},
    };
    for (const auto& c : cases) {
        ImageAndTextCell cell;
        cell.setBadgeNumber(c.number);
        const QSizeF text = cell.sizeOfBadgeString();
        // The frame starts at (10, 40), so a result that forgets the frame's origin fails. For a
        // width of 20 the strip of 26 starts at 384 and the badge at 387.
        const Rects r = split(cell, QRectF(10, 40, 400, 20));
        EXPECT_DOUBLE_EQ(r.badge.width(), c.width) << c.number.toString().toStdString();
        // The strip of width + 6 comes off the right edge; the badge sits 3 in.
        EXPECT_DOUBLE_EQ(r.badge.x(), 410 - (c.width + 6) + 3);
        EXPECT_DOUBLE_EQ(r.badge.y(), 40 + std::ceil((20 - text.height()) / 2));
        EXPECT_DOUBLE_EQ(r.badge.height(), text.height());
        EXPECT_DOUBLE_EQ(r.title.width(), 400 - (c.width + 6));
    }
    ImageAndTextCell none;
    // A default QSizeF is the invalid size of -1 by -1, not a zero size.
    EXPECT_EQ(none.sizeOfBadgeString(), QSizeF());
}

TEST(ImageAndTextCell, DrawsBadgeIconsAndRing)
{
    ImageAndTextCell cell;
    // The order matters: later icons are painted over earlier ones in the same square.
    cell.setImages({filled(Qt::red), cornerBadge()});
    cell.setImageSize(16);
    cell.setTitle(QStringLiteral("Pictures"));
    cell.setBadgeNumber(7);

    QImage image(200, 20, QImage::Format_ARGB32);
    const auto draw = [&] {
        image.fill(Qt::white);
        QPainter p(&image);
        cell.drawWithFrame(&p, QRectF(0, 0, 200, 20), nullptr);
    };
    draw();
    QRectF badge, icon;
    // Rectangles that aren't wanted can be passed as null.
    cell.calcRectForCellRect(QRectF(0, 0, 200, 20), nullptr, nullptr, &icon, &badge);
    // Both icons in one square: the overlay's corner over the folder.
    EXPECT_EQ(image.pixel(int(icon.x()) + 1, int(icon.y()) + 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(int(icon.center().x()), int(icon.center().y())), qRgb(255, 0, 0));
    // The pill left of the number, in the badge colour.
    const QPoint pill(int(badge.x() + badge.height() / 2), int(badge.center().y()));
    EXPECT_EQ(image.pixel(pill), qRgb(152, 168, 202));

    // Highlighting turns the pill white at the very point that was blue before, so the same pixel
    // is read again.
    cell.setHighlighted(true);
    draw();
    EXPECT_EQ(image.pixel(pill), qRgb(255, 255, 255));

    // The ring spans the view's width.
    cell.setHighlighted(false);
    cell.setIsContextMenuShowing(true);
    QWidget view;
    view.resize(200, 20);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&image);
        cell.drawContextMenuShowing(&p, QRectF(0, 0, 200, 20), &view);
    }
    const QRgb ring = image.pixel(1, 10);
    // The tolerances leave room for the ring's edge blending with the white background. The centre
    // must stay untouched, since only an outline is drawn.
    EXPECT_NEAR(qRed(ring), 93, 30);
    EXPECT_NEAR(qBlue(ring), 219, 20);
    EXPECT_EQ(image.pixel(100, 10), qRgb(255, 255, 255));
}

TEST(ImageAndTextCell, CopyCellSizeAndTitleRect)
{
    ImageAndTextCell cell;
    const QList<QIcon> icons{filled(Qt::red, 24)};
    cell.setImages(icons);
    cell.setDescription(QStringLiteral("on Disk"));
    cell.setBadgeNumber(3);
    cell.setImageSize(20);
    cell.setImageTextOffset(2);
    cell.setTitle(QStringLiteral("Folder"));
    const auto copy = cell.copy();
    // The copy shares the list's data with the original instead of duplicating the icons. The
    // local list is const, so reading it can't detach it.
    EXPECT_TRUE(copy->images().isSharedWith(icons));
    EXPECT_EQ(copy->description(), QStringLiteral("on Disk"));
    EXPECT_EQ(copy->badgeNumber(), QVariant(3));
    EXPECT_EQ(copy->imageSize(), 20);
    EXPECT_EQ(copy->imageTextOffset(), 2);

    ImageAndTextCell bare;
    bare.setTitle(QStringLiteral("Folder"));
    EXPECT_DOUBLE_EQ(cell.cellSize().width(), bare.cellSize().width() + 24 + 3);
    // Only the width is replaced, by one that no title fills; position and height stay.
    EXPECT_EQ(ImageAndTextCell::titleRectForBounds(QRectF(4, 5, 60, 18)), QRectF(4, 5, 100000, 18));
}

TEST(SeparatorCell, TwoLinesAcrossTheRow)
{
    SeparatorCell cell;
    QImage image(50, 20, QImage::Format_ARGB32);
    // A transparent ground keeps the alpha of the blue line readable; on an opaque one it would be
    // 255 everywhere.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        cell.drawWithFrame(&p, QRectF(0, 0, 50, 20));
    }
    // y + (h - 2) / 2 + 0.5 is the centre of row 9; the light line is row 10.
    const QRgb blue = image.pixel(25, 9);
    EXPECT_NEAR(qAlpha(blue), 153, 2);
    EXPECT_EQ(image.pixel(25, 10), qRgba(249, 255, 255, 255));
    // Empty rows on both sides show that each line fills exactly one pixel row and isn't smeared
    // over two.
    EXPECT_EQ(qAlpha(image.pixel(25, 8)), 0);
    EXPECT_EQ(qAlpha(image.pixel(25, 11)), 0);
    QWidget parent;
    // A null editor means that a separator row can't be edited.
    EXPECT_EQ(cell.createEditor(&parent, QStyleOptionViewItem(), QModelIndex()), nullptr);
}

TEST(OutlineItem, TheBaseAnswersNothing)
{
    QVOutlineItem item;
    // Starts away from 0, so the check sees that the call writes the angle.
    double angle = 5;
    EXPECT_TRUE(item.displayIcons(&angle).isEmpty());
    EXPECT_EQ(angle, 0);
    EXPECT_TRUE(item.displayName().isNull());
    EXPECT_TRUE(item.description().isNull());
    EXPECT_TRUE(item.tip().isNull());
    EXPECT_TRUE(item.children().isEmpty());
}

namespace {

// Receives the keys that its child widgets ignore, because Qt passes an unaccepted key event on to
// the parent.
class KeyRecorder : public QWidget {
public:
    std::vector<QKeyCombination> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // A simulated click with a modifier also sends the modifier key itself, which would add a
        // second entry per case.
        if (event->key() != Qt::Key_Alt && event->key() != Qt::Key_Control)
            keys.push_back(event->keyCombination());
    }
};

struct OutlineFixture : ::testing::Test {
    KeyRecorder window;
    QStandardItemModel model;
    QVOutlineScrollView* scroll = new QVOutlineScrollView(&window);
    QVOutlineView* list = new QVOutlineView;

    // Uniform heights let a test multiply the first row's height by the number of rows. The events
    // are processed before focus and current row are set, so that the list is already laid out.
    void SetUp() override
    {
        for (int i = 0; i < 60; ++i)
            model.appendRow(new QStandardItem(QStringLiteral("Row %1").arg(i)));
        list->setModel(&model);
        list->setHeaderHidden(true);
        list->setUniformRowHeights(true);
        list->setItemDelegate(new ImageAndTextCell(list));
        scroll->setDocumentView(list);
        window.resize(220, 200);
        scroll->setGeometry(0, 0, 220, 200);
        window.show();
        QCoreApplication::processEvents();
        list->setFocus();
        list->setCurrentIndex(model.index(0, 0));
    }
};

} // namespace

TEST_F(OutlineFixture, AltKeysAndEditCommandsGoToTheWindow)
{
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } passed[] = {
        {Qt::Key_Down, Qt::AltModifier},
        {Qt::Key_Up, Qt::AltModifier},
        {Qt::Key_A, Qt::ControlModifier},
        {Qt::Key_C, Qt::ControlModifier},
        {Qt::Key_V, Qt::ControlModifier},
    };
    // Row 0 staying current and alone selected shows that the list didn't act on the key as well:
    // Alt+Down moves nothing and Ctrl+A doesn't select all.
    for (const auto& c : passed) {
        window.keys.clear();
        QTest::keyClick(list, c.key, c.modifiers);
        ASSERT_EQ(window.keys.size(), 1u) << c.key;
        EXPECT_EQ(window.keys[0], QKeyCombination(c.modifiers, c.key));
        EXPECT_EQ(list->currentIndex().row(), 0);
        EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    }
    EXPECT_EQ(scroll->qvScrollPoint(), QPointF(0, 0));
    window.keys.clear();
    // The counterpart: a plain arrow key is used by the list and never reaches the window.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_TRUE(window.keys.empty());
}

TEST_F(OutlineFixture, TheListShowsItsFullHeightInsideTheScrollView)
{
    const int rowHeight = list->visualRect(model.index(0, 0)).height();
    ASSERT_GT(rowHeight, 0);
    EXPECT_GE(list->height(), 60 * rowHeight);
    EXPECT_EQ(list->width(), scroll->viewport()->width());

    model.appendRow(new QStandardItem(QStringLiteral("One more")));
    // The new height is applied from the event loop, and the second round handles what the first
    // one posted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_GE(list->height(), 61 * rowHeight);

    // Moving to the last row scrolls the enclosing view to it.
    list->setCurrentIndex(model.index(60, 0));
    EXPECT_EQ(scroll->qvScrollPoint().y(), scroll->maxScrollPoint().y());
    // Without this the comparison above would also hold if nothing could scroll, with both sides
    // 0.
    EXPECT_GT(scroll->qvScrollPoint().y(), 0);
}

TEST_F(OutlineFixture, AWheelOverTheListScrollsTheEnclosingView)
{
    FakeClockScope clock;
    QWheelEvent wheel(QPointF(20, 20), list->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Only wheel events from the window system travel up to the parents.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    // Calls notify directly because sendEvent would clear the spontaneous mark set above.
    qApp->notify(list->viewport(), &wheel);
    // The destination is one line of 16 at once; the position follows only when the clock moves.
    EXPECT_EQ(scroll->scrollStopPos(), 16);
    clock->advance(1.0);
    EXPECT_EQ(scroll->qvScrollPoint().y(), 16);
}
