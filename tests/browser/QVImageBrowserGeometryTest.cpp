// The browser's geometry: sizes from the thumbnail size and spacing scale,
// columns and gaps, row heights, visible ranges and hit tests over headers,
// margins, gaps, folded and empty groups, the walks and the go-to queries.

#include "QVBrowserTestSupport.h"

#include "browser/QVImageBrowserLayout.h"
#include "browser/QVImageBrowserStyle.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace browsertest;
using Metrics = QVImageBrowserLayout::Metrics;

namespace {

// Each row feeds one thumbnail size, spacing scale and width to Metrics::make and checks what
// comes out. The cell is the thumbnail size plus 8, and the width the cells leave free is shared
// equally between columns + 1 gaps, because both edges get one too. At size 160 and width 1000,
// five cells take 840 and the other 160 makes six gaps of 26.67.
TEST(ImageBrowserGeometry, SizesColumnsAndGapsByTable)
{
    // The column count leaves room for the minimum spacing at both edges as well: at spacing scale
    // 2 a fifth column would need 5 * 168 + 6 * 30 = 1020 points, so 1000 holds four. A pane
    // narrower than a cell still gets one column, and its gap turns negative: (100 - 168) / 2 =
    // -34.
    const struct {
        const char* name;
        double t, s, width;
        bool scroller;
        double selectSize, cellSpace, dashWidth, cellWidth;
        quint64 columns;
        double gap;
        QList<double> cellX; // of the first row
    } cases[] = {
        {"default size, scroller shown", 160, 1, 1000.5, true, 4, 15, 3, 168, 5, 160.0 / 6, {27, 221, 416, 611, 805}},
        {"scroller hidden keeps its width free", 160, 1, 1015, false, 4, 15, 3, 168, 5, (1015 - 840) / 6.0, {}},
        {"smallest size", 64, 1, 1000, true, 4, 10, 2, 72, 12, (1000 - 12 * 72) / 13.0, {}},
        {"largest size", 256, 1, 1000, true, 4, 20, 4, 264, 3, (1000 - 3 * 264) / 4.0, {}},
        {"spacing scale 2", 160, 2, 1000, true, 4, 30, 3, 168, 4, (1000 - 4 * 168) / 5.0, {}},
        {"narrower than a cell overhangs both edges", 160, 1, 100, true, 4, 15, 3, 168, 1, -34, {-34}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Metrics m = Metrics::make(c.t, 64, 256, c.s, 15, c.width, c.scroller, 15);
        EXPECT_EQ(m.selectSize, c.selectSize);
        EXPECT_EQ(m.cellSpace, c.cellSpace);
        EXPECT_EQ(m.dashWidth, c.dashWidth);
        EXPECT_EQ(m.cellWidth, c.cellWidth);
        // A fractional width is cut to whole points before the gaps are shared out: 1000.5 counts
        // as 1000.
        EXPECT_EQ(m.contentWidth, std::trunc(c.width));
        EXPECT_EQ(m.columns, c.columns);
        EXPECT_NEAR(m.horizontalGap, c.gap, 1e-9);
        // Cells start at whole points although the gap is fractional. The second one lies at 2 *
        // 26.67 + 168 = 221.33, hence 221, and the fourth at 610.67, hence 611. Rows with an empty
        // cellX check no positions.
        for (qsizetype i = 0; i < c.cellX.size(); ++i)
            EXPECT_EQ(QVImageBrowserLayout::cellRect(0, 10, i, m.cellWidth, m.columns, m.horizontalGap).x(),
                      c.cellX.at(i));
    }
    // Halves round to even, as the platform's rint does.
    EXPECT_EQ(QVImageBrowserLayout::cellSpace(64, 64, 256, 1.25), 12); // 12.5
    // At the smallest size the unscaled space is 10, so 1.25 and 1.75 both land on a half. 12.5
    // goes down to 12 and 17.5 up to 18; rounding halves away from zero would give 13 for the
    // first.
    EXPECT_EQ(QVImageBrowserLayout::cellSpace(64, 64, 256, 1.75), 18); // 17.5
}

// A row's height is the fitted picture's height, plus 8, plus the text lines. A 400 x 300 photo in
// 160 points is 120 high, and style 15 adds 45 for text, which makes 173.
TEST(ImageBrowserGeometry, RowHeightsByTable)
{
    // A quarter turn swaps the sides before fitting, so a turned landscape photo is as tall as a
    // portrait one. Without the fit-in flag a 20 x 10 photo is not enlarged and falls under the
    // 30-point minimum, as does a photo of unknown pixel size; with the flag it grows to 160 x 80.
    const struct {
        const char* name;
        QSizeF size;
        double rotation;
        quint64 style;
        double height;
    } cases[] = {
        {"landscape", {400, 300}, 0, 15, 120 + 8 + 45},
        {"portrait", {300, 400}, 0, 15, 160 + 8 + 45},
        {"turned a quarter", {400, 300}, 90, 15, 160 + 8 + 45},
        {"tiny keeps the 30-point minimum", {20, 10}, 0, 15, 30 + 8 + 45},
        {"tiny enlarged to fit", {20, 10}, 0, 15 | QVImageBrowserStyleFitIn, 80 + 8 + 45},
        {"no pixel size", {0, 0}, 0, 15, 30 + 8 + 45},
        {"every text line", {400, 300}, 0, 2 | 4 | 8 | 128, 120 + 8 + 60},
        {"no text line", {400, 300}, 0, 0, 120 + 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Metrics m = Metrics::make(160, 64, 256, 1, c.style, 1000, true, 15);
        const QVGroupItem::ImageList row{photo(c.size.width(), c.size.height(), c.rotation)};
        // The height is asked for twice, from the static function and from a full layout, since
        // both must agree. The group's block then adds one cell space above the row and one below.
        EXPECT_EQ(QVImageBrowserLayout::heightAtRow(0, row, 1, m.columns, m), c.height);
        QVImageBrowserLayout layout;
        layout.layOut({leaf("g", row)}, m);
        EXPECT_EQ(layout.rowHeight(0, 0), c.height);
        EXPECT_EQ(layout.groupHeight(0), m.cellSpace + c.height + m.cellSpace);
    }
}

// A new tree of the same photos keeps the rows of the groups whose photo
// lists are the very lists laid out before, and lays out every other group
// (a list changed in place after the layout, a new list, new metrics) as a
// fresh layout would.
TEST(ImageBrowserGeometry, ANewTreeLaysOutOnlyTheGroupsThatChanged)
{
    // The `true` passed to layOut below lets it keep rows from the layout before; calls without it
    // build the reference to compare with.
    const Metrics m = Metrics::make(160, 64, 256, 1, 15, 1000, true, 15);
    // Compares everything a layout answers about vertical positions. The group and row counts are
    // compared before they are used as bounds, so neither layout is asked for a group or row it
    // does not have.
    const auto same = [](const QVImageBrowserLayout& a, const QVImageBrowserLayout& b) {
        if (a.groupCount() != b.groupCount() || a.contentHeight() != b.contentHeight())
            return false;
        for (qint64 g = 0; g < a.groupCount(); ++g) {
            if (a.groupTop(g) != b.groupTop(g) || a.groupHeight(g) != b.groupHeight(g)
                || a.rowCount(g) != b.rowCount(g))
                return false;
            for (quint64 r = 0; r < a.rowCount(g); ++r)
                if (a.rowTop(g, r) != b.rowTop(g, r) || a.rowHeight(g, r) != b.rowHeight(g, r))
                    return false;
        }
        return true;
    };
    // At five columns these lists make two, two and one rows. The portrait photos matter: one
    // raises its row from 173 to 213 points, so rows kept by mistake show up as a wrong height
    // even where the photo count is unchanged.
    QVGroupItem::ImageList kept = photos(7), working = photos(6), added = photos(3, 300, 400);
    QVImageBrowserLayout layout;
    layout.layOut({leaf("kept", kept), leaf("working", working)}, m, true);
    // The scan side changes its list after the tree was laid out: a
    // portrait photo in place of a landscape one, at the same count.
    working[0] = photo(300, 400);
    // The trees cover a list changed in place, a new group in front that moves the kept ones to
    // other positions, and a longer list under a name seen before. Rows may therefore be matched
    // neither by group position, nor by name, nor by photo count.
    const QList<QVGroupItem::List> trees = {
        {leaf("kept", kept), leaf("working", working)},
        {leaf("added", added), leaf("kept", kept), leaf("working", working)},
        {leaf("kept", kept + photos(1, 300, 400))},
    };
    // The same layout object goes through all the trees, so each pass starts from the rows of the
    // pass before, while `fresh` has nothing to reuse.
    for (const QVGroupItem::List& tree : trees) {
        layout.layOut(tree, m, true);
        QVImageBrowserLayout fresh;
        fresh.layOut(tree, m);
        EXPECT_TRUE(same(layout, fresh));
    }
    // The tree stays the same and only the thumbnail size changes from 160 to 200, so rows kept on
    // the strength of equal photo lists alone would have the old heights.
    const Metrics wider = Metrics::make(200, 64, 256, 1, 15, 1000, true, 15);
    layout.layOut(trees.last(), wider, true);
    QVImageBrowserLayout fresh;
    fresh.layOut(trees.last(), wider);
    EXPECT_TRUE(same(layout, fresh));
}

// Groups: 0 with six landscape photos (two rows: five and one), 1 empty,
// 2 folded with three photos, 3 with a tiny photo and a landscape one.
class GeometryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        leaves = {leaf("a", photos(6)), leaf("empty", {}), leaf("folded", photos(3), true),
                  leaf("b", {photo(20, 10), photo(400, 300)})};
        pane.show(leaves);
        // The indexes expected in the tests below assume five columns: photos 0 to 4 of group 0 in
        // its first row and photo 5 alone in the second. With another count their tables would
        // fail in misleading ways, so setup stops here.
        ASSERT_EQ(browser()->cellColumn(), 5u);
    }
    QVImageBrowserView* browser() const { return pane.browser(); }
    // The rectangle is in content coordinates. The tests of this fixture do not scroll, so its
    // points can be used as points of the browser unchanged.
    QRectF cell(qint64 g, qint64 i) const { return browser()->cellRectAtIndex({g, i}); }
    QRectF thumbnailArea(qint64 g, qint64 i) const
    {
        return QVImageBrowserLayout::thumbnailRectWithCellRect(cell(g, i), browser()->metrics());
    }

    Pane pane{QSize(1000, 600)};
    // Kept so that tests can name photos and groups by the very objects the browser shows.
    QVGroupItem::List leaves;
};

TEST_F(GeometryFixture, GroupTopsHeightsAndVisibleRanges)
{
    const QVImageBrowserLayout& l = browser()->layout();
    // With these numbers a row is 173 high and block0 is 15 + 2 * 188 = 391. The 23 added per
    // group is its header band, so the group tops are 0, 414, 437 and 460, and the content ends at
    // 686.
    const double row = 120 + 8 + 45, space = 15;
    const double block0 = space + 2 * (row + space);
    EXPECT_EQ(l.groupTop(0), 0);
    EXPECT_EQ(l.groupHeight(0), block0);
    EXPECT_EQ(l.groupTop(1), 23 + block0);
    EXPECT_EQ(l.groupHeight(1), 0);                        // no photos, no block
    EXPECT_EQ(l.groupTop(2), 23 + block0 + 23);            // the empty group's band only
    EXPECT_EQ(l.groupTop(3), 23 + block0 + 23 + 23);       // the folded group's band only
    EXPECT_EQ(browser()->contentHeight(), l.groupTop(3) + 23 + space + row + space);
    EXPECT_EQ(browser()->groupItemPosition(leaves.at(0)), 0);
    // A group that is not shown gives -1, because 0 is a real answer: the first group has it.
    EXPECT_EQ(browser()->groupItemPosition(leaf("not shown", {})), -1);

    // Both ends of a range are inclusive. Item -1 stands for the header, and -2 for a margin with
    // no photo on the side asked about. Between two rows the begin is the next photo and the end
    // the previous one, so {0, 5} to {0, 4} means that no photo is visible; callers must expect an
    // end before the begin. A bottom beyond the content stops at the last photo.
    const struct {
        const char* name;
        double top, bottom;
        QVImageBrowserIndex begin, end;
    } cases[] = {
        {"a header", 5, 5, {0, -1}, {0, -1}},
        {"the top margin", 23 + 5, 23 + 5, {0, 0}, {0, -2}},
        {"the first row", 23 + 20, 23 + 20, {0, 0}, {0, 4}},
        {"between the rows", 23 + space + row + 5, 23 + space + row + 5, {0, 5}, {0, 4}},
        {"the bottom margin", 23 + block0 - 5, 23 + block0 - 5, {0, -2}, {0, 5}},
        {"the empty and folded groups' bands", l.groupTop(1) + 1, l.groupTop(3) - 1, {1, -1}, {2, -1}},
        {"from a row to the end", 23 + 20, 100000, {0, 0}, {3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = browser()->visibleRange(c.top, c.bottom);
        EXPECT_EQ(range.begin, c.begin);
        EXPECT_EQ(range.end, c.end);
    }
    // groupPos is the top of the group where the range begins, not the position asked for: 490
    // gives 460.
    EXPECT_EQ(browser()->visibleRange(l.groupTop(3) + 30, l.groupTop(3) + 30).groupPos, l.groupTop(3));
}

TEST_F(GeometryFixture, HitTestsByTable)
{
    const QRectF c00 = cell(0, 0), c01 = cell(0, 1), c05 = cell(0, 5);
    // The empty QImage stands for a thumbnail not loaded yet, so the rectangle comes from the
    // photo's pixel size. The assertion after it matters because the 14 and 16 point offsets in
    // the table rely on a 20 x 10 picture.
    const QRectF tiny = QVImageBrowserCellPainter::imageRect(thumbnailArea(3, 0), QImage(), *leaves[3]->imageFiles()->at(0), false);
    ASSERT_EQ(tiny.size(), QSizeF(20, 10));
    // The pixel size line is hit over the width of this fixed text, not of the photo's own "400 x
    // 300", so the table measures its points from half this width: 1 point inside and 3 points
    // outside.
    const double imageSizeWidth = browser()->cellPainter().textWidth(QStringLiteral("1000 x 1000"));
    const QRectF sizeLine = QVImageBrowserLayout::imageSizeRectWithCellRect(c00, browser()->style());
    const QRectF nameLine = QVImageBrowserLayout::fileNameRectWithCellRect(c00, browser()->style());
    // Most misses probe places where plain column and row arithmetic would still name a photo.
    // Right of photo 5 it would give index 6, which group 0 does not have. Around the tiny photo
    // the target is 30 x 30, reaching 15 points from the centre: 14 hits although it is outside
    // the picture, and 16 misses.
    const struct {
        const char* name;
        QPointF point;
        QVImageBrowserIndex index;
        qint32 part;
    } cases[] = {
        {"the photo", thumbnailArea(0, 1).center(), {0, 1}, QVImageBrowserHitThumbnail},
        {"the name", nameLine.center(), {0, 0}, QVImageBrowserHitFileName},
        {"the pixel size, at the width of 1000 x 1000",
         QPointF(sizeLine.center().x() + imageSizeWidth / 2 - 1, sizeLine.center().y()), {0, 0},
         QVImageBrowserHitImageSize},
        {"beside the pixel size text", QPointF(sizeLine.center().x() + imageSizeWidth / 2 + 3, sizeLine.center().y()),
         QVImageBrowserNoIndex, QVImageBrowserHitNone},
        {"a header band", QPointF(c00.center().x(), 10), QVImageBrowserNoIndex, QVImageBrowserHitNone},
        {"the group's top margin", QPointF(c00.center().x(), 23 + 7), QVImageBrowserNoIndex, QVImageBrowserHitNone},
        {"between two rows", QPointF(c00.center().x(), c00.bottom() + 7), QVImageBrowserNoIndex,
         QVImageBrowserHitNone},
        {"the gap between two columns", QPointF((c00.right() + c01.left()) / 2, c00.center().y()),
         QVImageBrowserNoIndex, QVImageBrowserHitNone},
        {"right of the last photo of a short row", QPointF(cell(0, 1).center().x(), c05.center().y()),
         QVImageBrowserNoIndex, QVImageBrowserHitNone},
        {"inside a cell but outside its parts", QPointF(c00.left() + 1, c00.top() + 1), QVImageBrowserNoIndex,
         QVImageBrowserHitNone},
        {"a folded group's band", QPointF(c00.center().x(), browser()->layout().groupTop(2) + 10),
         QVImageBrowserNoIndex, QVImageBrowserHitNone},
        {"next to a tiny photo, within 30 points", QPointF(tiny.center().x() + 14, tiny.center().y() - 14), {3, 0},
         QVImageBrowserHitThumbnail},
        {"beyond the 30 points", QPointF(tiny.center().x() + 16, tiny.center().y()), QVImageBrowserNoIndex,
         QVImageBrowserHitNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qint32 part = -1;
        QRectF partRect;
        EXPECT_EQ(browser()->itemIndexByPoint(c.point, &part, &partRect), c.index);
        EXPECT_EQ(part, c.part);
        // A hit must come with a part rectangle that is not empty, and a miss with an empty one.
        EXPECT_EQ(partRect.isEmpty(), c.part == QVImageBrowserHitNone);
    }
}

TEST_F(GeometryFixture, WalksAndGoToQueriesByTable)
{
    const QVImageBrowserIndex none = QVImageBrowserNoIndex;
    // The member pointer type selects the overloads that take a start index. Vertical steps keep
    // the column and fall back to the last photo where the row is too short: down from {0, 3}
    // would be item 8, so it ends on {0, 5}. From the last row the step goes to the next group
    // with visible photos, as {0, 5} in column 0 leads to {3, 0}.
    const struct {
        const char* name;
        QVImageBrowserIndex (QVImageBrowserView::*walk)(const QVImageBrowserIndex&) const;
        QVImageBrowserIndex from, to;
    } walks[] = {
        {"next within a group", &QVImageBrowserView::nextIndex, {0, 2}, {0, 3}},
        {"next skips empty and folded groups", &QVImageBrowserView::nextIndex, {0, 5}, {3, 0}},
        {"next past the end", &QVImageBrowserView::nextIndex, {3, 1}, none},
        {"next from nothing", &QVImageBrowserView::nextIndex, none, {0, 0}},
        {"previous back over folded groups", &QVImageBrowserView::prevIndex, {3, 0}, {0, 5}},
        {"previous from nothing", &QVImageBrowserView::prevIndex, none, {3, 1}},
        {"down into a short row", &QVImageBrowserView::colNextIndex, {0, 3}, {0, 5}},
        {"down from the last row keeps the column", &QVImageBrowserView::colNextIndex, {0, 5}, {3, 0}},
        {"down into a shorter first row", &QVImageBrowserView::colNextIndex, {0, 4}, {0, 5}},
        {"up within a group", &QVImageBrowserView::colPrevIndex, {0, 5}, {0, 0}},
        {"up into the last row of the group before", &QVImageBrowserView::colPrevIndex, {3, 1}, {0, 5}},
        {"a group beyond the groups", &QVImageBrowserView::nextIndex, {9, 0}, none},
    };
    for (const auto& w : walks) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ((browser()->*w.walk)(w.from), w.to);
    }

    // These overloads start from the focused photo, and answer no index when the focus is already
    // where they would lead. Unlike the walks, the group queries do not skip empty or folded
    // groups: nextGroup from group 0 gives {1, 0}, where there is no photo, so the result must be
    // checked before a photo is taken from it.
    const struct {
        const char* name;
        QVImageFileItem::Ptr focus;
        QVImageBrowserIndex prev, next, first, last, previousGroup, nextGroup, firstInGroup, lastInGroup;
    } queries[] = {
        {"without focus or anchor", nullptr, {3, 1}, {0, 0}, {0, 0}, {3, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 5}},
        {"on the first photo", leaves[0]->imageFiles()->at(0), none, {0, 1}, none, {3, 1}, none, {1, 0}, none,
         {0, 5}},
        {"on the last photo", leaves[3]->imageFiles()->at(1), {3, 0}, none, {0, 0}, none, {2, 0}, none, {3, 0},
         none},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.name);
        // The focus persists in the browser, so each row sets its own; null leaves the queries
        // without a starting photo.
        browser()->setDownImageFileItem(q.focus);
        EXPECT_EQ(browser()->prevIndex(), q.prev);
        EXPECT_EQ(browser()->nextIndex(), q.next);
        EXPECT_EQ(browser()->firstIndex(), q.first);
        EXPECT_EQ(browser()->lastIndex(), q.last);
        EXPECT_EQ(browser()->previousGroup(), q.previousGroup);
        EXPECT_EQ(browser()->nextGroup(), q.nextGroup);
        EXPECT_EQ(browser()->firstIndexInGroup(), q.firstInGroup);
        EXPECT_EQ(browser()->lastIndexInGroup(), q.lastInGroup);
    }
    // The sign is the reverse of the usual comparison: 1 means that the second index comes later.
    // Groups are compared before items, so {1, 5} precedes {2, 0}.
    EXPECT_EQ(QVImageBrowserView::compareIndex({1, 5}, {2, 0}), 1);
    EXPECT_EQ(QVImageBrowserView::compareIndex({2, 0}, {1, 5}), -1);
    EXPECT_EQ(QVImageBrowserView::compareIndex({2, 0}, {2, 0}), 0);
    // A header index and the index just past the last photo both give a null photo instead of
    // reading outside the list.
    EXPECT_FALSE(browser()->imageFileAtIndex({0, -1}));
    EXPECT_FALSE(browser()->imageFileAtIndex({0, 6}));
    EXPECT_EQ(browser()->imageFileAtIndex({3, 1}), leaves[3]->imageFiles()->at(1));
    // Lookup by photo also finds those in folded groups, which the walks pass over.
    EXPECT_EQ(browser()->indexForImageFile(leaves[2]->imageFiles()->at(1)), (QVImageBrowserIndex{2, 1}));
    EXPECT_EQ(browser()->indexForImageFile(photo(1, 1)), none);
}

// With no groups, every query must give its "nothing" value without touching a first or last
// group.
TEST(ImageBrowserGeometryEmpty, AnEmptyBrowserAnswersNothing)
{
    Pane pane;
    pane.show({});
    QVImageBrowserView* browser = pane.browser();
    EXPECT_EQ(browser->contentHeight(), 0);
    EXPECT_EQ(browser->visibleRange(0, 600).begin, QVImageBrowserNoIndex);
    EXPECT_EQ(browser->itemIndexByPoint(QPointF(50, 50)), QVImageBrowserNoIndex);
    // The list works only because these queries have one signature and no overloads; nextIndex and
    // prevIndex also take a start index, so their type could not be deduced here.
    for (auto query : {&QVImageBrowserView::firstIndex, &QVImageBrowserView::lastIndex,
                       &QVImageBrowserView::nextGroup, &QVImageBrowserView::lastIndexInGroup})
        EXPECT_EQ((browser->*query)(), QVImageBrowserNoIndex);
    EXPECT_TRUE(browser->visibleGroupHeadCells().isEmpty());
    EXPECT_EQ(browser->lastFirstGroupIndex(), -1);
}

} // namespace
