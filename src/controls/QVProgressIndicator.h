#pragma once

#include "controls/QVAnimationClock.h"

#include <QWidget>

// A spinner that only the program starts and stops: startAnimation() and
// stopAnimation() do nothing unless called through qvstartAnimation() or
// qvstopAnimation(), which also show and hide it.
class QVProgressIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpokes = 12;
    static constexpr double kStepInterval = 1.0 / 12.0;

    explicit QVProgressIndicator(QWidget* parent = nullptr);
    ~QVProgressIndicator() override;

    void startAnimation(QObject* sender = nullptr);
    void stopAnimation(QObject* sender = nullptr);
    // Shows the spinner and starts it; stops it and hides it.
    void qvstartAnimation(QObject* sender = nullptr);
    void qvstopAnimation(QObject* sender = nullptr);

    bool isAnimating() const { return m_timer != 0; }
    int phase() const { return m_phase; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_doStartStop = false;
    QVAnimationClock::TimerId m_timer = 0;
    int m_phase = 0;
};
