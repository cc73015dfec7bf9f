#pragma once

#include <QStyledItemDelegate>

// A separator row: a blue line with a light line below it across the row.
// It is never edited.
class SeparatorCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SeparatorCell(QObject* parent = nullptr);

    void drawWithFrame(QPainter* painter, const QRectF& cellFrame) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
};
