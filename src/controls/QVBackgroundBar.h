#pragma once

#include <QWidget>

// Edge lines of a background bar.
enum QVBarEdgeLines : quint32 {
    QVBarEdgeTop = 1,
    QVBarEdgeBottom = 2,
    QVBarEdgeRight = 4,
    QVBarEdgeLeft = 8,
};

// A themed bar: the bar gradient with separator lines on chosen edges. A line
// on the top or bottom edge takes one row off the gradient area.
class QVBackgroundBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(quint32 seperatorLineFlag READ seperatorLineFlag WRITE setSeperatorLineFlag)
public:
    explicit QVBackgroundBar(QWidget* parent = nullptr);

    quint32 seperatorLineFlag() const { return m_seperatorLineFlag; }
    // Stores the bits and redisplays when they changed.
    void setSeperatorLineFlag(quint32 flag);

    // The part of `bounds` the gradient fills for the given edge lines.
    static QRectF gradientRect(const QRectF& bounds, quint32 flag);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 m_seperatorLineFlag = QVBarEdgeTop | QVBarEdgeBottom;
};
