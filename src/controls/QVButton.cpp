/*
 * Turns image interpolation off on a left press and schedules its return on release, by way of
 * QVImagePaneInterpolation. The pending restore is a single shot on the shared animation clock,
 * and its id doubles as the pending flag.
 */
#include "controls/QVButton.h"

#include "controls/QVImagePaneInterpolation.h"

#include <QMouseEvent>
#include <QWheelEvent>

QVButton::QVButton(QWidget* parent) : QVButton(QString(), parent) {}

QVButton::QVButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setCursor(Qt::ArrowCursor);
}

QVButton::~QVButton()
{
    if (m_restoreTimer)
        QVAnimationClock::shared().stopTimer(m_restoreTimer);
}

void QVButton::setImageViewInterpolationNone(bool none)
{
    if (none) {
        QVImagePaneInterpolation::setInterpolationNoneWithoutUpdate(true);
        return;
    }
    QVAnimationClock& clock = QVAnimationClock::shared();
    // Restarting the wait merges quick clicks: releases at 0 and 0.2 s give one restore at 0.5 s.
    if (m_restoreTimer)
        clock.stopTimer(m_restoreTimer);
    m_restoreTimer = clock.singleShot(kRestoreDelay, [this] { delaySetImageViewInterpolationNone(); });
}

void QVButton::delaySetImageViewInterpolationNone()
{
    m_restoreTimer = 0;
    QVImagePaneInterpolation::setInterpolationNone(false);
}

void QVButton::mousePressEvent(QMouseEvent* event)
{
    // Done before the base class handles the press, so slots on pressed() already find fast
    // drawing on.
    if (m_affectImageViewInterpolation && event->button() == Qt::LeftButton)
        setImageViewInterpolationNone(true);
    QPushButton::mousePressEvent(event);
}

void QVButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class emits clicked() in here, so the delay starts after its directly connected
    // slots have run.
    QPushButton::mouseReleaseEvent(event);
    if (m_affectImageViewInterpolation && event->button() == Qt::LeftButton)
        setImageViewInterpolationNone(false);
}

void QVButton::wheelEvent(QWheelEvent* event) { event->accept(); }
