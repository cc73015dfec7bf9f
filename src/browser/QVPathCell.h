#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <vector>

class QPainter;
class QVPathComponentCell;

// The row of a path control: its component cells in display order, laid
// out from the left edge of the frame, each as wide as it measures. When
// the row is still wider than the frame (a limited component has given up
// what it can), the widest titles shrink first, toward a common width,
// at most down to the components' images and arrows. Main thread only.
class QVPathCell {
public:
    QVPathCell();
    ~QVPathCell();
    QVPathCell(const QVPathCell&) = delete;
    QVPathCell& operator=(const QVPathCell&) = delete;

    QList<QVPathComponentCell*> pathComponentCells() const;
    qsizetype count() const { return qsizetype(m_cells.size()); }
    // Takes the cell in at `index` (held within the row).
    void insertPathComponentCell(std::unique_ptr<QVPathComponentCell> cell, qsizetype index);
    void removeAllPathComponentCells();

    // The frames of the components inside `frame`, in order.
    QList<QRectF> componentRects(const QRectF& frame) const;
    QRectF rectOfPathComponentCell(const QVPathComponentCell* cell, const QRectF& frame) const;
    // The component under `point`, or none.
    QVPathComponentCell* pathComponentCellAtPoint(const QPointF& point, const QRectF& frame) const;
    void drawWithFrame(const QRectF& frame, QPainter& painter) const;

private:
    std::vector<std::unique_ptr<QVPathComponentCell>> m_cells;
};
