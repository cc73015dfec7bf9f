/*
 * Draws a ring of spokes whose darkest one advances with a repeating timer on the shared animation
 * clock. m_timer doubles as the running state: zero means stopped, and then nothing is painted.
 * The public start and stop calls take effect only while m_doStartStop is set, which the qv
 * variants do around their own call.
 */
#include "controls/QVProgressIndicator.h"

#include <QPainter>

#include <cmath>

QVProgressIndicator::QVProgressIndicator(QWidget* parent) : QWidget(parent) {}

QVProgressIndicator::~QVProgressIndicator()
{
    // The timer's callback captures this, so it must not outlive the widget.
    if (m_timer)
        QVAnimationClock::shared().stopTimer(m_timer);
}

void QVProgressIndicator::startAnimation(QObject*)
{
    if (!m_doStartStop || m_timer)
        return;
    m_timer = QVAnimationClock::shared().startTimer(kStepInterval, true, [this] {
        // Twelve steps of a twelfth of a second make one turn a second.
        m_phase = (m_phase + 1) % kSpokes;
        update();
    });
    update();
}

void QVProgressIndicator::stopAnimation(QObject*)
{
    if (!m_doStartStop || !m_timer)
        return;
    QVAnimationClock::shared().stopTimer(m_timer);
    m_timer = 0;
    update();
}

void QVProgressIndicator::qvstartAnimation(QObject* sender)
{
    show();
    m_doStartStop = true;
    startAnimation(sender);
    m_doStartStop = false;
}

void QVProgressIndicator::qvstopAnimation(QObject* sender)
{
    m_doStartStop = true;
    stopAnimation(sender);
    m_doStartStop = false;
    hide();
}

void QVProgressIndicator::paintEvent(QPaintEvent*)
{
    if (!m_timer)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    const double outer = side / 2.0, inner = outer * 0.45;
    QPen pen;
    pen.setWidthF(std::max(1.5, side / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current phase is darkest; the others fade behind it.
        const int age = (m_phase - i + kSpokes) % kSpokes;
        QColor c(0, 0, 0);
        // Opacity falls from 1 at age 0 to 0.25 at age 11: at phase 3, spoke 3 is opaque and spoke
        // 4, the oldest, is faintest.
        c.setAlphaF(float(1.0 - 0.75 * age / (kSpokes - 1)));
        pen.setColor(c);
        p.setPen(pen);
        // Angles run clockwise from the top, so spoke 3 points right.
        const double a = 2 * M_PI * i / kSpokes;
        // The outer end stops half a pen width short, so that the round cap stays within the
        // square.
        p.drawLine(QPointF(std::sin(a) * inner, -std::cos(a) * inner),
                   QPointF(std::sin(a) * (outer - pen.widthF() / 2), -std::cos(a) * (outer - pen.widthF() / 2)));
    }
}
