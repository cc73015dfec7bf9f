/*
 * Computes where the browser's photo cells lie and answers questions about the result.
 * Metrics::make turns thumbnail size and view width into columns and gaps; layOut then walks the
 * leaf groups and stores the rows of all of them in two flat arrays, where a group finds its own
 * by firstRow and rowCount. Group tops count from the top of the content, row tops from the lower
 * edge of their group's header band. visibleRange and the rectangle methods read those arrays, and
 * the walks at the end step from photo to photo past folded and empty groups. A change of groups
 * or metrics needs a new layOut before further questions.
 */
#include "browser/QVImageBrowserLayout.h"

#include "browser/QVImageBrowserStyle.h"
#include "core/QVUtilities.h"
#include "platform/OperationQueue.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace {

// (t − min) / (max − min), 0 for bounds without a span.
double sizeFraction(double t, double minThumbnailSize, double maxThumbnailSize)
{
    // Not clamped: with bounds 64 and 256, size 160 gives 0.5, while 352 gives 1.5.
    return maxThumbnailSize > minThumbnailSize ? (t - minThumbnailSize) / (maxThumbnailSize - minThumbnailSize) : 0.0;
}

quint64 rowsOf(quint64 count, quint64 columns)
{
    // Rounds up, so 7 photos in 3 columns take 9 / 3 = 3 rows. Zero columns give no rows instead
    // of a division by zero.
    return columns == 0 ? 0 : (count + columns - 1) / columns;
}

// The largest fitted photo height of row `row`.
double largestImageHeight(quint64 row, const QVGroupItem::ImageList& imageFiles, quint64 imageCount,
                          quint64 colCount, const QVImageBrowserLayout::Metrics& metrics)
{
    const quint64 first = row * colCount;
    // Bounded by the stated count as well as the list's real length, so a short last row or a
    // shorter list is not read past its end.
    const quint64 last = std::min<quint64>({first + colCount, imageCount, quint64(imageFiles.size())});
    double largest = 0;
    for (quint64 i = first; i < last; ++i)
        largest = std::max(largest, QVImageBrowserLayout::imageHeight(imageFiles.at(qsizetype(i))->displaySize(),
                                                                      metrics.thumbnailSize, metrics.fitIn()));
    return largest;
}

// Drops photo lists laid out before on a background queue: when they hold
// the last references to a library's photos (after a regroup or a new
// folder), freeing them here would hold the window, a fifth of a second
// for 200,000 photos.
void releaseInBackground(std::vector<QVGroupItem::ImageList>&& lists)
{
    if (lists.empty())
        return;
    // The lists are moved into a shared block, so copying the closure copies one pointer and not
    // the lists.
    auto held = std::make_shared<std::vector<QVGroupItem::ImageList>>(std::move(lists));
    platform::OperationQueue::globalBackground()->addOperation([held]() mutable { held.reset(); });
}

} // namespace

// ---- Sizes ----------------------------------------------------------------------------

QVImageBrowserLayout::Metrics QVImageBrowserLayout::Metrics::make(double thumbnailSize, double minThumbnailSize,
                                                                  double maxThumbnailSize, double spaceScale,
                                                                  quint64 style, double viewWidth,
                                                                  bool hasVerticalScroller,
                                                                  double verticalScrollerWidth,
                                                                  std::optional<double> storedSelectSize)
{
    // The order matters: the cell width needs the select size, the column count needs cell width,
    // spacing and content width, and the gap needs the columns. Size 160 within 64 to 256 at scale
    // 1 gives select size 4, cell width 168 and spacing 15. A view 1000 wide with its scroller
    // shown then holds trunc(985 / 183) = 5 columns, with gaps of 160 / 6, about 26.7.
    Metrics m;
    m.thumbnailSize = thumbnailSize;
    // A stored size wins whenever it is present, even when it is 0.
    m.selectSize = storedSelectSize ? *storedSelectSize
                                    : QVImageBrowserLayout::selectSize(thumbnailSize, minThumbnailSize, maxThumbnailSize);
    m.cellSpace = QVImageBrowserLayout::cellSpace(thumbnailSize, minThumbnailSize, maxThumbnailSize, spaceScale);
    m.dashWidth = QVImageBrowserLayout::dashWidth(thumbnailSize, minThumbnailSize, maxThumbnailSize);
    m.cellWidth = thumbnailSize + 2 * m.selectSize;
    m.contentWidth = std::trunc(viewWidth);
    m.columns = cellColumn(m.contentWidth, hasVerticalScroller, verticalScrollerWidth, m.cellSpace, m.cellWidth);
    m.horizontalGap = QVImageBrowserLayout::horizontalGap(m.contentWidth, m.columns, m.cellWidth);
    m.style = style;
    return m;
}

bool QVImageBrowserLayout::Metrics::fitIn() const { return style & QVImageBrowserStyleFitIn; }

double QVImageBrowserLayout::selectSize(double t, double minThumbnailSize, double maxThumbnailSize)
{
    // The slope is 0, so the result is 4 at every thumbnail size.
    return std::nearbyint(0.0 * sizeFraction(t, minThumbnailSize, maxThumbnailSize) + 4.0);
}

double QVImageBrowserLayout::cellSpace(double t, double minThumbnailSize, double maxThumbnailSize, double spaceScale)
{
    // Runs from 10 to 20 times the scale between the two bounds; at scale 1 the middle size gives
    // 15.
    return std::nearbyint(sizeFraction(t, minThumbnailSize, maxThumbnailSize) * (20 * spaceScale - 10 * spaceScale)
                          + 10 * spaceScale);
}

double QVImageBrowserLayout::dashWidth(double t, double minThumbnailSize, double maxThumbnailSize)
{
    // Gives 2 at the smallest size, 3 in the middle and 4 at the largest.
    return std::nearbyint(2 * sizeFraction(t, minThumbnailSize, maxThumbnailSize) + 2);
}

quint64 QVImageBrowserLayout::cellColumn(double contentWidth, bool hasVerticalScroller, double verticalScrollerWidth,
                                         double cellSpace, double cellWidth)
{
    double width = contentWidth;
    // While no scroller is shown its width is set aside, so the column count need not change when
    // one appears and narrows the view.
    if (!hasVerticalScroller)
        width -= verticalScrollerWidth;
    // A row of n cells has n + 1 gaps. Taking one gap off first leaves n equal steps of a cell and
    // a gap.
    const double columns = std::trunc((width - cellSpace) / (cellWidth + cellSpace));
    // A view too narrow for one cell still gets a column, so rows can be formed.
    return columns >= 1 ? quint64(columns) : 1;
}

double QVImageBrowserLayout::horizontalGap(double contentWidth, quint64 columns, double cellWidth)
{
    // Shares the space left by the cells among the gaps, both outer ones included. If the one
    // forced column is wider than the view, the gap is negative and the cell overhangs equally on
    // both sides.
    return (contentWidth - double(columns) * cellWidth) / double(columns + 1);
}

int QVImageBrowserLayout::textLineCount(quint64 style)
{
    int lines = 0;
    for (quint64 bit : {QVImageBrowserStyleFileName, QVImageBrowserStyleTitle, QVImageBrowserStyleImageSize,
                        QVImageBrowserStyleFileSize})
        lines += (style & bit) ? 1 : 0;
    return lines;
}

double QVImageBrowserLayout::imageHeight(QSizeF displaySize, double t, bool fitIn)
{
    // A photo without a known size counts as 0 high; rowHeight then raises the row to its minimum.
    if (displaySize.width() <= 0 || displaySize.height() <= 0)
        return 0;
    QRectF square(0, 0, t, t);
    // The square is fitted in place, and the height it is left with is the answer.
    QVUtilities::fitInRect(square, displaySize.width(), displaySize.height(), fitIn);
    return std::nearbyint(square.height());
}

double QVImageBrowserLayout::rowHeight(double largestImageHeight, const Metrics& metrics)
{
    // A fitted photo 120 high with select size 4 and two text lines makes 128 plus two line
    // pitches, as long as 120 is not below the minimum.
    return std::max(largestImageHeight, kMinImageHeight) + 2 * metrics.selectSize
        + kTextLinePitch * textLineCount(metrics.style);
}

// ---- One group's rows ------------------------------------------------------------------

double QVImageBrowserLayout::heightAtRow(quint64 row, const ImageList& imageFiles, quint64 imageCount,
                                         quint64 colCount, const Metrics& metrics)
{
    return rowHeight(largestImageHeight(row, imageFiles, imageCount, colCount, metrics), metrics);
}

double QVImageBrowserLayout::topAtRow(quint64 row, const ImageList& imageFiles, quint64 imageCount, quint64 colCount,
                                      double cellVSpace, const Metrics& metrics)
{
    double top = 0;
    // Adds up the rows above, so row 0 is at 0 and the space before the first row is not counted.
    // Every row is fitted afresh here; the stored rows answer the same kind of question without
    // this walk.
    for (quint64 r = 0; r < row; ++r)
        top += heightAtRow(r, imageFiles, imageCount, colCount, metrics) + cellVSpace;
    return top;
}

double QVImageBrowserLayout::groupHeight(const ImageList& imageFiles, quint64 imageCount, quint64 cellCol,
                                         double cellSpace, const Metrics& metrics)
{
    if (imageCount == 0 || cellCol == 0)
        return 0;
    // The sum includes a space after the last row, and one more goes on top. Two rows of 100 with
    // space 10 give 10 + 2 × 110 = 230, the same height layOut stores.
    return cellSpace + topAtRow(rowsOf(imageCount, cellCol), imageFiles, imageCount, cellCol, cellSpace, metrics);
}

qint64 QVImageBrowserLayout::cellBeginRowByLine(double line, const ImageList& imageFiles, quint64 imageCount,
                                                quint64 cellCol, double cellVSpace, const Metrics& metrics)
{
    if (line < 0)
        return 0;
    double bottom = 0;
    const quint64 rows = rowsOf(imageCount, cellCol);
    for (quint64 r = 0; r < rows; ++r) {
        bottom += heightAtRow(r, imageFiles, imageCount, cellCol, metrics) + cellVSpace;
        if (bottom > line)
            return qint64(r);
    }
    return -1;
}

qint64 QVImageBrowserLayout::cellEndRowByLine(double line, const ImageList& imageFiles, quint64 imageCount,
                                              quint64 cellCol, double cellVSpace, const Metrics& metrics)
{
    if (line - cellVSpace < 0)
        return -1;
    double bottom = 0;
    const quint64 rows = rowsOf(imageCount, cellCol);
    for (quint64 r = 0; r < rows; ++r) {
        bottom += heightAtRow(r, imageFiles, imageCount, cellCol, metrics) + cellVSpace;
        if (bottom > line - cellVSpace)
            return qint64(r);
    }
    // A line below the rows ends at the last one; a group without rows gives -1.
    return qint64(rows) - 1;
}

// ---- Rectangles ------------------------------------------------------------------------

QRectF QVImageBrowserLayout::cellRect(double y, double cellHeight, qint64 cellIndex, double cellWidth,
                                      quint64 cellCol, double cellHSpace)
{
    // The index is the photo's position in its group, and the remainder is its column: photo 13 of
    // 5 columns is in column 3. The lower limit of 1 avoids a remainder by zero.
    const auto column = double(quint64(cellIndex) % std::max<quint64>(cellCol, 1));
    return QRectF(std::nearbyint(column * (cellWidth + cellHSpace) + cellHSpace), y, cellWidth, cellHeight);
}

QRectF QVImageBrowserLayout::integral(const QRectF& rect)
{
    // Grows outward to whole points so the original stays covered: top 10.4 with height 100.2
    // becomes 10 to 111.
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

QRectF QVImageBrowserLayout::thumbnailRectWithCellRect(const QRectF& cell, const Metrics& metrics)
{
    const double s = metrics.selectSize;
    // Takes off just what rowHeight adds around the photo, so up to rounding the row's photo
    // height remains.
    return QRectF(cell.x() + s, cell.y() + s, cell.width() - 2 * s,
                  cell.height() - kTextLinePitch * textLineCount(metrics.style) - 2 * s);
}

QRectF QVImageBrowserLayout::fileSizeRectWithCellRect(const QRectF& cell, quint64)
{
    // The text lines stack upward from the cell's bottom, and this is the lowest, so its place
    // does not depend on the style. The three methods below start from the line beneath them and
    // move up one pitch if that line is shown; a hidden line therefore leaves no hole.
    return QRectF(cell.x(), cell.y() + cell.height() - kTextLineHeight, cell.width(), kTextLineHeight);
}

QRectF QVImageBrowserLayout::imageSizeRectWithCellRect(const QRectF& cell, quint64 style)
{
    return fileSizeRectWithCellRect(cell, style)
        .translated(0, (style & QVImageBrowserStyleFileSize) ? -kTextLinePitch : 0);
}

QRectF QVImageBrowserLayout::titleRectWithCellRect(const QRectF& cell, quint64 style)
{
    return imageSizeRectWithCellRect(cell, style)
        .translated(0, (style & QVImageBrowserStyleImageSize) ? -kTextLinePitch : 0);
}

QRectF QVImageBrowserLayout::fileNameRectWithCellRect(const QRectF& cell, quint64 style)
{
    return titleRectWithCellRect(cell, style).translated(0, (style & QVImageBrowserStyleTitle) ? -kTextLinePitch : 0);
}

QRectF QVImageBrowserLayout::placeholderImageRect(const QRectF& thumbnailArea, QSizeF displaySize, bool fitIn)
{
    // Without a known size there is no proportion to fit, so the placeholder takes the whole area.
    if (displaySize.width() <= 0 || displaySize.height() <= 0)
        return thumbnailArea;
    QRectF rect = thumbnailArea;
    QVUtilities::fitInRect(rect, displaySize.width(), displaySize.height(), fitIn);
    return integral(rect);
}

std::pair<qint64, qint64> QVImageBrowserLayout::visibleColumns(double left, double right, const Metrics& metrics)
{
    qint64 first = -1, last = -1;
    const double hs = metrics.horizontalGap;
    for (quint64 c = 0; c < metrics.columns; ++c) {
        const double x = double(c) * (metrics.cellWidth + hs) + hs;
        // Cells that merely touch the span count too. With cells of 100 and gaps of 20 the columns
        // start at 20, 140 and 260, so a span from 125 to 200 gives {1, 1}. A span between two
        // columns gives {-1, -1}.
        if (x <= right && x + metrics.cellWidth >= left) {
            if (first < 0)
                first = qint64(c);
            last = qint64(c);
        }
    }
    return {first, last};
}

// Clips the visible range to one group. For a range from {2, 6} to {4, 3}, group 2 runs from photo
// 6 to its last, group 3 is taken whole and group 4 stops at photo 3. The group must lie between
// the two ends, because one outside them is not detected and comes back whole.
bool QVImageBrowserLayout::groupSpan(qint64 group, quint64 imageCount, const QVImageBrowserIndex& begin,
                                     const QVImageBrowserIndex& end, qint64* minItem, qint64* maxItem)
{
    bool inside = true;
    qint64 first = 0;
    if (group == begin.group) {
        // A begin in the margin under the last row leaves no photo of this group; a begin in the
        // header band, item -1, starts at photo 0.
        if (begin.item == -2 || begin.item == -3)
            inside = false;
        else
            first = std::max<qint64>(begin.item, 0);
    }
    qint64 last = qint64(imageCount) - 1;
    if (group == end.group) {
        last = end.item;
        if (end.item < 0)
            inside = false;
    }
    // Written whatever the result, so the two values count only when the method returns true. An
    // empty group can return true with a last item of -1, which makes an empty span.
    if (minItem)
        *minItem = first;
    if (maxItem)
        *maxItem = last;
    return inside;
}

// ---- The laid-out groups ---------------------------------------------------------------

void QVImageBrowserLayout::clear()
{
    m_groups.clear();
    // The exchange leaves a definitely empty list behind, while the old ones are freed on the
    // background queue.
    releaseInBackground(std::exchange(m_lists, {}));
    m_rowTop.clear();
    m_rowHeight.clear();
    m_contentHeight = 0;
}

void QVImageBrowserLayout::layOut(const QVGroupItem::List& leaves, const Metrics& metrics, bool reuseUnchangedGroups)
{
    // The groups laid out before, found by their photo lists.
    std::vector<Group> oldGroups;
    std::vector<ImageList> oldLists;
    std::vector<double> oldTop, oldHeight;
    QHash<const void*, size_t> oldByList;
    // Stored heights depend on thumbnail size, columns and style, so they carry over only under
    // equal metrics.
    if (reuseUnchangedGroups && metrics == m_metrics) {
        // Swapped out before clear(), which would otherwise wipe the rows and send the lists away.
        // Holding the old lists also keeps their storage alive, so its address cannot pass to a
        // different list while it serves as a key.
        oldGroups.swap(m_groups);
        oldLists.swap(m_lists);
        oldTop.swap(m_rowTop);
        oldHeight.swap(m_rowHeight);
        oldByList.reserve(qsizetype(oldLists.size()));
        for (size_t g = 0; g < oldLists.size(); ++g)
            if (!oldLists[g].isEmpty())
                oldByList.insert(oldLists[g].constData(), g);
    }
    clear();
    m_metrics = metrics;
    const quint64 columns = std::max<quint64>(metrics.columns, 1);
    m_groups.resize(size_t(leaves.size()));
    m_lists.resize(size_t(leaves.size()));
    // Counts the rows first so that the two arrays are allocated once and do not grow while they
    // are filled.
    size_t rows = 0;
    for (const QVGroupItem::Ptr& leaf : leaves) {
        const auto& files = leaf->imageFiles();
        rows += size_t(rowsOf(files ? quint64(files->size()) : 0, columns));
    }
    m_rowTop.reserve(rows);
    m_rowHeight.reserve(rows);

    const bool fitIn = metrics.fitIn();
    const double space = metrics.cellSpace;
    double top = 0;
    for (qsizetype g = 0; g < leaves.size(); ++g) {
        const QVGroupItem::Ptr& leaf = leaves.at(g);
        Group& group = m_groups[size_t(g)];
        const auto& files = leaf->imageFiles();
        // An implicitly shared copy: a later change to the group's list detaches to new storage,
        // so the next layOut finds another address and measures the group again.
        if (files)
            m_lists[size_t(g)] = *files;
        group.top = top;
        group.count = files ? quint64(files->size()) : 0;
        group.folded = leaf->data() && leaf->data()->isCollapsedForBrowser();
        // Taken before this group's rows are appended. Both branches below must append exactly
        // rowCount entries to each array, or the groups after this one would read the wrong rows.
        group.firstRow = quint64(m_rowTop.size());
        group.rowCount = rowsOf(group.count, columns);
        const auto old = files && !files->isEmpty() ? oldByList.constFind(files->constData()) : oldByList.constEnd();
        if (old != oldByList.constEnd() && oldLists[*old].isSharedWith(*files)) {
            const Group& was = oldGroups[*old];
            // Row tops are relative to their own group, so they can be copied unchanged even when
            // groups above have grown, folded or gone.
            m_rowTop.insert(m_rowTop.end(), oldTop.begin() + qsizetype(was.firstRow),
                            oldTop.begin() + qsizetype(was.firstRow + was.rowCount));
            m_rowHeight.insert(m_rowHeight.end(), oldHeight.begin() + qsizetype(was.firstRow),
                               oldHeight.begin() + qsizetype(was.firstRow + was.rowCount));
            group.height = was.height;
        } else {
            // With space 10 and two rows of 100 the tops are 10 and 120, and rowTop ends at 230,
            // the group's height.
            double rowTop = space;
            for (quint64 r = 0; r < group.rowCount; ++r) {
                double largest = 0;
                const quint64 last = std::min(group.count, (r + 1) * columns);
                for (quint64 i = r * columns; i < last; ++i)
                    largest = std::max(
                        largest, imageHeight((*files)[qsizetype(i)]->displaySize(), metrics.thumbnailSize, fitIn));
                const double height = rowHeight(largest, metrics);
                m_rowTop.push_back(rowTop);
                m_rowHeight.push_back(height);
                rowTop += height + space;
            }
            group.height = group.count > 0 ? rowTop : 0;
        }
        // A folded group adds its header band alone. Its rows are stored all the same, so
        // unfolding can reuse them.
        top += kHeaderHeight + (group.folded ? 0 : group.height);
    }
    m_contentHeight = top;
    releaseInBackground(std::move(oldLists));
}

double QVImageBrowserLayout::groupBottom(qint64 group) const
{
    const Group& g = m_groups[size_t(group)];
    return g.top + kHeaderHeight + (g.folded ? 0 : g.height);
}

double QVImageBrowserLayout::rowTop(qint64 group, quint64 row) const
{
    // Neither index is checked: the group must be below groupCount() and the row below the group's
    // rowCount. The same holds for rowHeight.
    return m_rowTop[size_t(m_groups[size_t(group)].firstRow + row)];
}

double QVImageBrowserLayout::rowHeight(qint64 group, quint64 row) const
{
    return m_rowHeight[size_t(m_groups[size_t(group)].firstRow + row)];
}

qint64 QVImageBrowserLayout::firstRowBelow(qint64 group, double line) const
{
    const Group& g = m_groups[size_t(group)];
    const size_t first = size_t(g.firstRow);
    const size_t end = first + size_t(g.rowCount);
    size_t lo = first, hi = end;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (m_rowTop[mid] + m_rowHeight[mid] > line)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo == end ? -1 : qint64(lo - first);
}

qint64 QVImageBrowserLayout::cellBeginRow(qint64 group, double line) const
{
    // Answers like cellBeginRowByLine, but from the stored rows; the line counts from the lower
    // edge of the header band.
    return line < 0 ? 0 : firstRowBelow(group, line);
}

qint64 QVImageBrowserLayout::cellEndRow(qint64 group, double line) const
{
    const double space = m_metrics.cellSpace;
    // The same shift by one space as in cellEndRowByLine, which keeps out a row that starts below
    // the line.
    if (line - space < 0)
        return -1;
    const qint64 row = firstRowBelow(group, line - space);
    return row < 0 ? qint64(rowCount(group)) - 1 : row;
}

QVImageBrowserLayout::Range QVImageBrowserLayout::visibleRange(double topLine, double bottomLine) const
{
    Range range;
    const qint64 n = groupCount();
    if (n == 0)
        return range;
    const quint64 columns = std::max<quint64>(m_metrics.columns, 1);
    // Group bottoms never decrease: the first group reaching past a line is
    // found by bisection.
    auto firstGroup = [&](auto reaches) {
        qint64 lo = 0, hi = n;
        while (lo < hi) {
            const qint64 mid = lo + (hi - lo) / 2;
            if (reaches(groupBottom(mid)))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };

    // Strictly past the line: a group that ends exactly at the top line shows nothing and is
    // skipped.
    const qint64 b = firstGroup([&](double bottom) { return bottom > topLine; });
    if (b < n) {
        range.groupPos = groupTop(b);
        const double blockTop = groupTop(b) + kHeaderHeight;
        // A folded or empty group ends with its header band, so one found here takes this branch
        // and does not reach the row search. The same holds at the bottom line.
        if (blockTop > topLine) {
            range.begin = {b, -1};
        } else {
            const qint64 row = cellBeginRow(b, topLine - blockTop);
            // The range starts at the first photo of the row, so row 3 of 5 columns gives item 15.
            // The value -2 marks a top line in the margin under the last row.
            range.begin = {b, row < 0 ? -2 : row * qint64(columns)};
        }
    } else {
        range.groupPos = groupTop(n - 1);
    }

    const qint64 e = firstGroup([&](double bottom) { return bottom >= bottomLine; });
    if (e < n) {
        const double blockTop = groupTop(e) + kHeaderHeight;
        if (blockTop >= bottomLine) {
            range.end = {e, -1};
        } else {
            const qint64 row = cellEndRow(e, bottomLine - blockTop);
            // Ends at the last photo of the row, limited to the group: row 3 of 5 columns gives
            // item 19, or 17 in a group of 18 photos.
            range.end = {e, row < 0 ? -2 : std::min((row + 1) * qint64(columns) - 1, qint64(imageCount(e)) - 1)};
        }
    }
    // The content ends above the bottom line, so the range runs to the last photo of the last
    // group; if that group is empty its item is -1.
    if (range.begin.group >= 0 && range.end.group < 0)
        range.end = {n - 1, qint64(imageCount(n - 1)) - 1};
    return range;
}

QRectF QVImageBrowserLayout::cellRectInGroup(double groupTop, qint64 group, quint64 row, qint64 item) const
{
    // The group's top is passed in, so a caller can place the cell relative to another origin. The
    // row sets top and height, and the item sets the column.
    return integral(cellRect(groupTop + kHeaderHeight + rowTop(group, row), rowHeight(group, row), item,
                             m_metrics.cellWidth, m_metrics.columns, m_metrics.horizontalGap));
}

QRectF QVImageBrowserLayout::cellRectAtIndex(const QVImageBrowserIndex& index) const
{
    // Header and margin positions have negative items and get an empty rectangle too, as do photos
    // of a folded group, whose rows exist but are not shown.
    if (!index.isValid() || index.group >= groupCount() || isFolded(index.group)
        || quint64(index.item) >= imageCount(index.group))
        return {};
    const quint64 row = quint64(index.item) / std::max<quint64>(m_metrics.columns, 1);
    return cellRectInGroup(groupTop(index.group), index.group, row, index.item);
}

// ---- Walks -------------------------------------------------------------------------------

bool QVImageBrowserLayout::hasPhotos(qint64 group) const
{
    return group >= 0 && group < groupCount() && !isFolded(group) && imageCount(group) > 0;
}

qint64 QVImageBrowserLayout::nextGroupWithPhotos(qint64 group) const
{
    // Starting from -1 searches from the first group.
    for (qint64 k = std::max<qint64>(group + 1, 0); k < groupCount(); ++k)
        if (hasPhotos(k))
            return k;
    return -1;
}

qint64 QVImageBrowserLayout::previousGroupWithPhotos(qint64 group) const
{
    // Starting from groupCount() searches from the last group; larger values are treated the same.
    for (qint64 k = std::min(group, groupCount()) - 1; k >= 0; --k)
        if (hasPhotos(k))
            return k;
    return -1;
}

QVImageBrowserIndex QVImageBrowserLayout::nextIndex(const QVImageBrowserIndex& index) const
{
    if (index.group >= groupCount())
        return QVImageBrowserNoIndex;
    if (index.isValid() && !isFolded(index.group) && quint64(index.item + 1) < imageCount(index.group))
        return {index.group, index.item + 1};
    // A position that is not a photo, a header band included, restarts at the first photo of the
    // whole list.
    const qint64 k = nextGroupWithPhotos(index.isValid() ? index.group : -1);
    return k < 0 ? QVImageBrowserNoIndex : QVImageBrowserIndex{k, 0};
}

QVImageBrowserIndex QVImageBrowserLayout::prevIndex(const QVImageBrowserIndex& index) const
{
    if (index.group >= groupCount())
        return QVImageBrowserNoIndex;
    if (index.isValid() && !isFolded(index.group) && index.item >= 1)
        return {index.group, index.item - 1};
    // The mirror of nextIndex: a position that is not a photo leads to the very last photo.
    const qint64 k = previousGroupWithPhotos(index.isValid() ? index.group : groupCount());
    return k < 0 ? QVImageBrowserNoIndex : QVImageBrowserIndex{k, qint64(imageCount(k)) - 1};
}

QVImageBrowserIndex QVImageBrowserLayout::colNextIndex(const QVImageBrowserIndex& index) const
{
    if (index.group >= groupCount())
        return QVImageBrowserNoIndex;
    if (!index.isValid())
        return nextIndex(index);
    const auto columns = qint64(std::max<quint64>(m_metrics.columns, 1));
    const auto count = qint64(imageCount(index.group));
    // Compares rows, not items, so a shorter last row can still be entered. With 5 columns and 12
    // photos, item 8 would go to 13 and is limited to 11.
    if (!isFolded(index.group) && index.item / columns < (count - 1) / columns)
        return {index.group, std::min(index.item + columns, count - 1)};
    const qint64 k = nextGroupWithPhotos(index.group);
    if (k < 0)
        return QVImageBrowserNoIndex;
    // Keeps the column across groups: from item 11 of 5 columns the next group is entered at item
    // 1, or at 0 if it has a single photo.
    return {k, std::min(index.item % columns, qint64(imageCount(k)) - 1)};
}

QVImageBrowserIndex QVImageBrowserLayout::colPrevIndex(const QVImageBrowserIndex& index) const
{
    if (index.group >= groupCount())
        return QVImageBrowserNoIndex;
    if (!index.isValid())
        return prevIndex(index);
    const auto columns = qint64(std::max<quint64>(m_metrics.columns, 1));
    if (!isFolded(index.group) && index.item / columns >= 1)
        return {index.group, std::max<qint64>(index.item - columns, 0)};
    const qint64 k = previousGroupWithPhotos(index.group);
    if (k < 0)
        return QVImageBrowserNoIndex;
    const auto last = qint64(imageCount(k)) - 1;
    // last - last % columns is the first photo of the last row, and the old column is added to it.
    // With 12 photos in 5 columns that row starts at 10, so column 0 lands on 10, while column 3
    // would be 13 and is limited to 11.
    return {k, std::min(last - last % columns + index.item % columns, last)};
}
