#pragma once

#include <QWidget>

class QPainter;

// The star rating control of the general information panel: five 16 x 16
// stars side by side from its left edge, the first `intValue` lit
// ("star_16_s"), the others not ("star_16_n"). A press or a drag sets the
// value by the star under the pointer (left of the first star: 0); the
// release sends the value (`action`). Main thread only.
class QVStarRatingCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStarSize = 16;

    explicit QVStarRatingCell(QWidget* parent = nullptr);

    int intValue() const { return m_value; }
    // Held within the minimum and maximum; redraws when it changed.
    void setIntValue(int value);
    int minValue() const { return m_minValue; }
    int maxValue() const { return m_maxValue; }
    void setMinValue(int value) { m_minValue = value; }
    void setMaxValue(int value) { m_maxValue = value; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    // Always YES: the stars are drawn as for a selected row.
    bool isHighlighted() const { return true; }

    // Draws the five stars in `frame`, vertically centred in it.
    void drawWithFrame(QPainter& painter, const QRectF& frame) const;
    // The value a pointer at `x` (in the control) gives.
    int valueAtX(double x) const;

    QSize sizeHint() const override { return QSize(5 * kStarSize, kStarSize); }

Q_SIGNALS:
    // The value set by the user, at the end of a press.
    void action(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_value = 0;
    int m_minValue = 0;
    int m_maxValue = 5;
    bool m_editable = true;
    bool m_tracking = false;
};
