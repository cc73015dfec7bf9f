#pragma once

#include <QWidget>

// The frame that marks the browser's pane as a drop target while an
// acceptable drag hovers over it: 3 points wide, inside its bounds, in the
// drag-tip colour. Hidden otherwise; it lets the pointer through.
class QVImageBrowserDragTipView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFrameWidth = 3;

    explicit QVImageBrowserDragTipView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
