/*
 * Shows one slide at a time as a child widget and runs the timed change to the next.
 * transitionToImage captures what is visible, prepares the new slide hidden, and starts a
 * repeating timer; while it runs, paintEvent draws the blend of the two snapshots. At full
 * progress, or on interruption, finishRun drops the run's state, reveals the slide and informs the
 * delegate. Without a positive duration the slide appears directly and completion comes from a
 * single-shot timer.
 */
#include "viewer/QVSlideshowView.h"

#include "viewer/QVSlideshowImageView.h"
#include "viewer/QVSlideshowTransition.h"
#include "viewer/QVSlideshowViewDelegate.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

QVSlideshowView::QVSlideshowView(QWidget* parent)
    : QWidget(parent)
{
    // Qt no longer erases the background, so paintEvent has to fill the area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events would arrive only while a button is held.
    setMouseTracking(true);
    updateSubviewsTransition();
}

QVSlideshowView::~QVSlideshowView()
{
    // Both timer callbacks capture this, so they must be stopped before the object goes.
    QVAnimationClock& clock = QVAnimationClock::shared();
    if (m_runTimer)
        clock.stopTimer(m_runTimer);
    if (m_endTimer)
        clock.stopTimer(m_endTimer);
}

void QVSlideshowView::setTransitionStyle(qint32 style)
{
    if (style == m_transitionStyle)
        return;
    m_transitionStyle = style;
    updateSubviewsTransition();
}

void QVSlideshowView::setTransitionDuration(double duration)
{
    if (duration == m_transitionDuration)
        return;
    m_transitionDuration = duration;
    updateSubviewsTransition();
}

void QVSlideshowView::updateSubviewsTransition()
{
    // A new object is built instead of changing the old one: a run in progress holds its own
    // reference and keeps its style and duration, and the next slide picks up this one.
    m_transition = std::make_shared<const QVSlideshowTransition>(m_transitionStyle, m_transitionDuration,
                                                                 QSizeF(size()), devicePixelRatioF());
    ++m_buildCount;
}

double QVSlideshowView::transitionProgress() const
{
    if (!m_runTimer || !m_runTransition)
        return 0;
    // The duration is the run's own, not m_transitionDuration, which may have changed since. With
    // a start of 10.0, a duration of 2.0 and a clock at 10.5, progress is 0.25.
    const double duration = m_runTransition->duration();
    if (duration <= 0)
        return 1;
    return std::clamp((QVAnimationClock::shared().now() - m_runStart) / duration, 0.0, 1.0);
}

QImage QVSlideshowView::currentFrame() const
{
    if (m_runTimer && m_runTransition)
        return m_runTransition->frame(m_fromImage, m_toImage, transitionProgress());
    if (m_currentImageView)
        return m_currentImageView->snapshot(size(), devicePixelRatioF());
    // At least one pixel each way, so a stage of zero size still yields a valid image.
    QImage black(QSize(std::max(1, int(width() * devicePixelRatioF())),
                       std::max(1, int(height() * devicePixelRatioF()))),
                 QImage::Format_RGB32);
    black.setDevicePixelRatio(devicePixelRatioF());
    black.fill(Qt::black);
    return black;
}

void QVSlideshowView::transitionToImage(const QImage& image, double angle, bool isVector, bool flagged, qint64 star,
                                        quint64 badgeStyle, const QString& undecodedName)
{
    // Must come before finishRun, which discards the snapshots. A run interrupted at 0.4 thus
    // hands its half-blended frame to the next one as the starting picture, without a jump.
    QImage from = currentFrame();
    if (m_runTimer)
        finishRun(false);
    // The previous slide was shown directly and its completion is still pending; it is cancelled
    // and reported as unfinished instead.
    if (m_endTimer) {
        QVAnimationClock::shared().stopTimer(m_endTimer);
        m_endTimer = 0;
        if (m_delegate)
            m_delegate->animationDidStop(false);
    }

    auto* slide = new QVSlideshowImageView(this);
    slide->setGeometry(rect());
    slide->setImage(image);
    slide->setAngle(angle);
    slide->setIsVector(isVector);
    slide->setFlagged(flagged);
    slide->setStar(star);
    slide->setBadgeStyle(badgeStyle);
    slide->setUndecodedName(undecodedName);
    // The previous slide goes; the new one waits hidden while the stage
    // draws the transition.
    delete m_currentImageView;
    m_currentImageView = slide;

    QVAnimationClock& clock = QVAnimationClock::shared();
    // There is no transition after clearTransition until a setter builds one again.
    if (!m_transition || m_transition->duration() <= 0) {
        slide->show();
        m_endTimer = clock.singleShot(0, [this] {
            // Cleared before the delegate is told, so a slide started from the callback does not
            // take this completion for a pending one.
            m_endTimer = 0;
            if (m_delegate)
                m_delegate->animationDidStop(true);
        });
        return;
    }
    // An explicit hide also keeps Qt from showing the child together with the stage, where it
    // would cover the drawn frames.
    slide->hide();
    m_runTransition = m_transition;
    m_fromImage = std::move(from);
    m_toImage = slide->snapshot(size(), devicePixelRatioF());
    m_runStart = clock.now();
    m_runTimer = clock.startTimer(kFrameInterval, true, [this] { step(); });
    update();
}

void QVSlideshowView::step()
{
    // Progress comes from the clock and not from counting ticks, so late ticks skip frames without
    // slowing the run.
    if (transitionProgress() >= 1)
        finishRun(true);
    else
        update();
}

void QVSlideshowView::finishRun(bool finished)
{
    if (m_runTimer) {
        QVAnimationClock::shared().stopTimer(m_runTimer);
        m_runTimer = 0;
    }
    m_runTransition.reset();
    m_fromImage = QImage();
    m_toImage = QImage();
    if (m_currentImageView)
        m_currentImageView->show();
    update();
    // Told last, when the run is cleared and the slide is visible, because the delegate may start
    // the next transition from here.
    if (m_delegate)
        m_delegate->animationDidStop(finished);
}

void QVSlideshowView::clearTransition()
{
    // Later slides appear directly until a positive duration is set again. A run in progress is
    // reported as unfinished, while a pending completion is dropped without a call.
    m_transitionDuration = 0;
    m_transition.reset();
    if (m_runTimer)
        finishRun(false);
    if (m_endTimer) {
        QVAnimationClock::shared().stopTimer(m_endTimer);
        m_endTimer = 0;
    }
    delete m_currentImageView;
    m_currentImageView = nullptr;
    update();
}

void QVSlideshowView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_runTimer && m_runTransition) {
        m_runTransition->render(painter, m_fromImage, m_toImage, transitionProgress());
        return;
    }
    // Outside a run the slide paints itself as a child on top; black remains where there is none.
    painter.fillRect(event->rect(), Qt::black);
}

void QVSlideshowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_currentImageView)
        m_currentImageView->setGeometry(rect());
    // Asks about the kind built, not the style requested, so an out-of-range style that became the
    // ripple is rebuilt too.
    if (m_transition && QVSlideshowTransition::dependsOnSize(m_transition->kind()))
        updateSubviewsTransition();
}

void QVSlideshowView::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    if (m_delegate)
        m_delegate->mouseMoved(event->globalPosition());
}
