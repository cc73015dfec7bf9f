#pragma once

#include "controls/QVAnimationClock.h"

#include <QPushButton>

// A button that, when `affectImageViewInterpolation` is set, switches the
// large view's visible panes to fast drawing while it is pressed and gives
// them interpolation back 0.3 s after the last release. Its cursor is the
// arrow, and it swallows wheel events.
class QVButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool affectImageViewInterpolation READ affectImageViewInterpolation WRITE setAffectImageViewInterpolation)
public:
    static constexpr double kRestoreDelay = 0.3;

    explicit QVButton(QWidget* parent = nullptr);
    explicit QVButton(const QString& text, QWidget* parent = nullptr);
    ~QVButton() override;

    bool affectImageViewInterpolation() const { return m_affectImageViewInterpolation; }
    void setAffectImageViewInterpolation(bool affect) { m_affectImageViewInterpolation = affect; }

    // YES: fast drawing on every visible pane at once, without a redraw;
    // NO: replaces a pending restore by one 0.3 s from now.
    void setImageViewInterpolationNone(bool none);
    bool isRestorePending() const { return m_restoreTimer != 0; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void delaySetImageViewInterpolationNone();

    bool m_affectImageViewInterpolation = false;
    QVAnimationClock::TimerId m_restoreTimer = 0;
};
