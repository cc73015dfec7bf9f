#pragma once

#include <QWidget>

class QVSlideshowViewDelegate;

// The background of the slideshow's control bar: a rounded rectangle
// (radii 5) in the theme's control-bar gradient. The pointer resting on the
// bar keeps it shown: its moves reach the delegate like the stage's.
class QVSlideshowControlBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit QVSlideshowControlBackgroundView(QWidget* parent = nullptr);

    void setDelegate(QVSlideshowViewDelegate* delegate) { m_delegate = delegate; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    QVSlideshowViewDelegate* m_delegate = nullptr;
};
