#pragma once

#include <QWidget>

class QVSlideShowViewController;

// The slideshow's full-screen root: the stage fills it and the control bar
// (its second child) keeps its size and its distance from the bottom and is
// centred across. It takes the keys: the controller's doKeyDown() first,
// Escape, or closing the window, leaves the show. Draws nothing of its own.
class QVSlideshowContainerView : public QWidget {
    Q_OBJECT
public:
    // The bar's distance from the bottom edge.
    static constexpr int kBarBottomMargin = 48;

    explicit QVSlideshowContainerView(QVSlideShowViewController* controller, QWidget* parent = nullptr);

    void setStageView(QWidget* stage) { m_stage = stage; }
    void setControlBar(QWidget* bar) { m_bar = bar; }
    void resizeSubviewsWithOldSize(QSize oldSize);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Closing the window (by the window manager) leaves the show.
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QVSlideShowViewController* m_controller;
    QWidget* m_stage = nullptr;
    QWidget* m_bar = nullptr;
};
