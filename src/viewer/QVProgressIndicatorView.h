#pragma once

#include <QWidget>

class QVProgressIndicator;

// The spinner box of an image pane: a white rounded box (radius 5, alpha
// 0.7) around a spinner, shown while the pane waits for a decode. Hidden
// until started. Main thread only.
class QVProgressIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit QVProgressIndicatorView(QWidget* parent = nullptr);

    QVProgressIndicator* progressIndicator() const { return m_indicator; }
    // Starts the spinner and shows the box when hidden; stops and hides it
    // when shown. Neither does anything otherwise.
    void qvstartAnimation();
    void qvstopAnimation();
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVProgressIndicator* m_indicator;
};
