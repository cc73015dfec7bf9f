#pragma once

#include <QAbstractButton>

// A tab button of a pane's bar: it shows its icon and sends `clicked` as
// soon as the mouse goes down on it, without tracking the mouse.
class QVTabButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit QVTabButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
