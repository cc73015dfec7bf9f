/*
 * Paints a two-line separator centred vertically in its row, whatever the index holds.
 */
#include "controls/SeparatorCell.h"

#include <QPainter>

SeparatorCell::SeparatorCell(QObject* parent) : QStyledItemDelegate(parent) {}

void SeparatorCell::drawWithFrame(QPainter* painter, const QRectF& cellFrame) const
{
    // For a row at y 10 and height 20 this gives 19.5, so the lines fill 19 to 20 and 20 to 21. An
    // odd height puts the edges on half points, where antialiasing softens them.
    const double y = cellFrame.y() + (cellFrame.height() - 2) / 2 + 0.5;
    const double left = cellFrame.left(), right = cellFrame.left() + cellFrame.width();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // One-point lines centred on y and on y + 1.
    painter->fillRect(QRectF(left, y - 0.5, right - left, 1), QColor::fromRgbF(0.349f, 0.6f, 0.898f, 0.6f));
    painter->fillRect(QRectF(left, y + 0.5, right - left, 1), QColor::fromRgbF(0.976f, 1.0f, 1.0f, 1.0f));
    painter->restore();
}

void SeparatorCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    drawWithFrame(painter, option.rect);
}

QWidget* SeparatorCell::createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Without an editor the view has nothing to open for the row.
    return nullptr;
}
