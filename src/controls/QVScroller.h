#pragma once

#include "controls/QVAnimationClock.h"

#include <QScrollBar>

#include <functional>

// A scroll bar that can run as a spring-loaded jog control (slide mode):
// its value rests at 0.5, dragging the knob towards an end sends the action
// on every pass of its tracking loop (60 times a second while the button is
// held, and on every mouse move), and on release the knob springs back.
// Holding Alt makes the knob follow a quarter of the mouse movement.
class QVScroller : public QScrollBar {
    Q_OBJECT
    Q_PROPERTY(bool slideMode READ isSlideMode WRITE setSlideMode)
public:
    using Action = std::function<void(QVScroller* sender)>;
    static constexpr int kSlideRange = 10000;
    static constexpr double kTrackInterval = 1.0 / 60.0;

    explicit QVScroller(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);
    ~QVScroller() override;

    // Sent when knob tracking starts and when it ends (none by default).
    void setStartTrackSel(Action action) { m_StartTrackSel = std::move(action); }
    void setStopTrackSel(Action action) { m_StopTrackSel = std::move(action); }
    // Sent on every pass of the slide-mode tracking loop.
    void setAction(Action action) { m_action = std::move(action); }
    bool isSlideMode() const { return m_IsSlideMode; }
    void setSlideMode(bool slideMode);

    // The knob position, 0 at the start of the slot and 1 at its end.
    float floatValue() const;
    void setFloatValue(double value);
    bool isTrackingKnob() const { return m_trackingKnob; }

    // The value for a mouse position along the slot.
    float myfloatValueForMousePoint(double position) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect knobRect() const;
    QRect slotRect() const;
    double along(const QPointF& p) const;
    void trackPass();
    void endTracking();

    Action m_StartTrackSel;
    Action m_StopTrackSel;
    Action m_action;
    bool m_IsSlideMode = false;
    bool m_trackingKnob = false;
    bool m_slideLoop = false;
    double m_offset = 0;
    double m_startOffset = 0;
    double m_mouse = 0;
    double m_lastMouse = 0;
    bool m_alt = false;
    QVAnimationClock::TimerId m_loopTimer = 0;
};
