#pragma once

#include <QSlider>

// A slider that switches the large view's visible panes to fast drawing
// while its knob is tracked with the mouse, and back when tracking stops.
class QVSliderCell : public QSlider {
    Q_OBJECT
public:
    explicit QVSliderCell(QWidget* parent = nullptr);
    explicit QVSliderCell(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_tracking = false;
};
