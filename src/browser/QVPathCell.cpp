/*
 * Keeps an ordered row of component cells and divides a frame's width among them. Drawing, hit
 * testing and the lookup of one cell's frame all go through componentRects(), which stores
 * nothing, so they agree as long as they are given the same frame and the cells are unchanged.
 */
#include "browser/QVPathCell.h"

#include "browser/QVPathComponentCell.h"

#include <QPainter>

#include <algorithm>

QVPathCell::QVPathCell() = default;
// Defined here because the header only forward-declares QVPathComponentCell, and destroying the
// unique_ptrs needs the full type.
QVPathCell::~QVPathCell() = default;

void QVPathCell::removeAllPathComponentCells() { m_cells.clear(); }

QList<QVPathComponentCell*> QVPathCell::pathComponentCells() const
{
    // The row keeps ownership; these pointers dangle once the cells are removed.
    QList<QVPathComponentCell*> cells;
    cells.reserve(qsizetype(m_cells.size()));
    for (const auto& cell : m_cells)
        cells.append(cell.get());
    return cells;
}

void QVPathCell::insertPathComponentCell(std::unique_ptr<QVPathComponentCell> cell, qsizetype index)
{
    if (!cell)
        return;
    // Index -1 becomes 0, and 9 in a row of three becomes 3, which appends.
    index = std::clamp<qsizetype>(index, 0, count());
    m_cells.insert(m_cells.begin() + index, std::move(cell));
}

QList<QRectF> QVPathCell::componentRects(const QRectF& frame) const
{
    QList<double> widths;
    QList<double> least;
    double total = 0;
    for (const auto& cell : m_cells) {
        // What is left without the title: the margins, image and arrow.
        const double bare = cell->unlimitedWidth() - cell->titleSize().width();
        // A limited cell can measure less than its bare parts; this floor keeps every title share
        // at zero or more.
        const double width = std::max(cell->cellSize().width(), bare);
        widths.append(width);
        least.append(bare);
        total += width;
    }
    // The widest titles give up width first, down to a common width.
    while (total > frame.width() + 0.01) {
        qsizetype widest = -1;
        double widestTitle = 0, nextTitle = 0;
        for (qsizetype i = 0; i < widths.size(); ++i) {
            const double title = widths.at(i) - least.at(i);
            if (title > widestTitle) {
                nextTitle = widestTitle;
                widestTitle = title;
                widest = i;
            } else if (title > nextTitle) {
                nextTitle = title;
            }
        }
        // No title has width left to give, so the row stays wider than the frame.
        if (widest < 0)
            break;
        // Down to the next widest, or by all that is too much when equals share it.
        const double cut = std::min(total - frame.width(), std::max(widestTitle - nextTitle, 1.0));
        // With a frame of 100 and widths 80 and 60, both 10 bare, the titles are 70 and 50. The
        // first pass takes 20, leaving 60 and 60; passes of 1 then alternate down to 50 and 50.
        // The minimum of 1 keeps equal titles from stalling the loop.
        const double taken = std::min(cut, widestTitle);
        widths[widest] -= taken;
        total -= taken;
    }
    QList<QRectF> rects;
    double x = frame.x();
    for (double width : std::as_const(widths)) {
        rects.append(QRectF(x, frame.y(), width, frame.height()));
        x += width;
    }
    return rects;
}

QRectF QVPathCell::rectOfPathComponentCell(const QVPathComponentCell* cell, const QRectF& frame) const
{
    const auto it = std::find_if(m_cells.begin(), m_cells.end(), [cell](const auto& each) { return each.get() == cell; });
    if (it == m_cells.end())
        return {};
    return componentRects(frame).at(qsizetype(it - m_cells.begin()));
}

QVPathComponentCell* QVPathCell::pathComponentCellAtPoint(const QPointF& point, const QRectF& frame) const
{
    const QList<QRectF> rects = componentRects(frame);
    // QRectF::contains() includes the edges, so a point on a shared border goes to the left
    // component.
    for (qsizetype i = 0; i < rects.size(); ++i)
        if (rects.at(i).contains(point))
            return m_cells.at(size_t(i)).get();
    return nullptr;
}

void QVPathCell::drawWithFrame(const QRectF& frame, QPainter& painter) const
{
    const QList<QRectF> rects = componentRects(frame);
    for (qsizetype i = 0; i < rects.size(); ++i)
        if (rects.at(i).left() < frame.right())
            m_cells.at(size_t(i))->drawWithFrame(rects.at(i), painter);
}
