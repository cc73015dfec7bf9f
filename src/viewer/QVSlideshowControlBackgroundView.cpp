/*
 * Paints the control bar's background and reports the pointer's entry and moves over it to the
 * delegate in global coordinates.
 */
#include "viewer/QVSlideshowControlBackgroundView.h"

#include "viewer/QVSlideshowViewDelegate.h"

#include "controls/QVThemes.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

QVSlideshowControlBackgroundView::QVSlideshowControlBackgroundView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends moves only while a mouse button is held.
    setMouseTracking(true);
}

void QVSlideshowControlBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(path, QVThemes::slideshowControlBarGradient(true));
}

void QVSlideshowControlBackgroundView::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    if (m_delegate)
        m_delegate->mouseMoved(event->globalPosition());
}

void QVSlideshowControlBackgroundView::enterEvent(QEnterEvent* event)
{
    // The entry counts as a move, so a pointer that comes in and then rests is still reported.
    QWidget::enterEvent(event);
    if (m_delegate)
        m_delegate->mouseMoved(event->globalPosition());
}
