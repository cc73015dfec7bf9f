/*
 * Scrolls a document view by way of the scroll bars, whose values are the scroll point: setting
 * them leads to scrollContentsBy(), which moves the document view. Animated moves enter through
 * scrollToPoint(), which records start and destination; scrollTimerMethod() then derives each
 * position from the clock, so late ticks do not slow the motion. Wheel events either scroll
 * natively, bracketed by the magic-scroll hooks, or become animated moves. When the viewport's
 * size changes, the document is laid out first, then the bar ranges are set, then the document is
 * placed.
 */
#include "controls/QVScrollView.h"

#include "controls/QVScroller.h"

#include <QEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {

// Slack for timer jitter when a jog step checks that a timer interval has
// passed since the previous one.
constexpr double kJogSlack = 0.001;

std::function<void(bool)>& buildQueueSuspendHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

} // namespace

void QVScrollView::setBuildQueueSuspendHook(std::function<void(bool suspend)> hook)
{
    buildQueueSuspendHook() = std::move(hook);
}

void QVScrollView::setBuildQueueSuspended(bool suspend)
{
    // Calling an empty std::function would throw.
    if (buildQueueSuspendHook())
        buildQueueSuspendHook()(suspend);
}

QVScrollView::QVScrollView(QWidget* parent) : QAbstractScrollArea(parent)
{
    viewport()->setAutoFillBackground(false);
}

// Both timers call back into this object. They are stopped directly, not through
// stopScrollTimer(), so scrollTimeDidEnd() is not called; from here it would reach only the base
// version anyway. A subclass with work to undo does it in its own destructor.
QVScrollView::~QVScrollView()
{
    QVAnimationClock& clock = QVAnimationClock::shared();
    if (m_scrollTimer)
        clock.stopTimer(m_scrollTimer);
    if (m_magicEndTimer)
        clock.stopTimer(m_magicEndTimer);
}

void QVScrollView::setDocumentView(QWidget* view)
{
    if (view == m_documentView)
        return;
    if (m_documentView) {
        m_documentView->removeEventFilter(this);
        // Deletion is deferred, so the old view may still be handling an event when it is
        // replaced.
        m_documentView->deleteLater();
    }
    m_documentView = view;
    if (view) {
        view->setParent(viewport());
        view->installEventFilter(this);
        // setParent() hides a widget, so it has to be shown again.
        view->show();
    }
    // The order matters: the ranges come from the document's new size, and the placement from bar
    // values already limited to those ranges.
    layoutDocumentView();
    reflectScrolledClipView();
    placeDocumentView();
}

QSize QVScrollView::documentSize() const
{
    return m_documentView ? m_documentView->size() : viewport()->size();
}

QPointF QVScrollView::qvScrollPoint() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPointF QVScrollView::maxScrollPoint() const
{
    const QSize doc = documentSize(), port = viewport()->size();
    // Negative where the document is smaller than the viewport; the scroll bars, whose ranges
    // start at 0, limit what is set from it.
    return QPointF(doc.width() - port.width(), doc.height() - port.height());
}

void QVScrollView::setQvScrollPoint(const QPointF& point)
{
    horizontalScrollBar()->setValue(int(std::lround(point.x())));
    verticalScrollBar()->setValue(int(std::lround(point.y())));
}

double QVScrollView::axisPosition() const
{
    const QPointF p = qvScrollPoint();
    return m_horizontalScroll ? p.x() : p.y();
}

QPointF QVScrollView::pointWithAxis(double position) const
{
    QPointF p = qvScrollPoint();
    if (m_horizontalScroll)
        p.setX(position);
    else
        p.setY(position);
    return p;
}

void QVScrollView::scrollToPoint(const QPointF& point, bool animation)
{
    const double axis = m_horizontalScroll ? point.x() : point.y();
    if (!animation) {
        QPointF p = point;
        if (m_horizontalScroll)
            p.setX(roundPosition(axis));
        else
            p.setY(roundPosition(axis));
        setQvScrollPoint(p);
        stopScrollTimer();
        return;
    }
    // Brings a running animation up to the present moment, so that the new one starts where the
    // content should be now, not where the last tick left it.
    if (m_scrollTimer)
        scrollTimerMethod();
    m_scrollStartTime = QVAnimationClock::shared().now();
    m_scrollStartPos = axisPosition();
    m_scrollAimPos = axis;
    m_scrollStopPos = roundPosition(axis);
    // Does nothing while the timer runs: a changed destination keeps the same timer, and
    // scrollTimeWillBegin() is not called again.
    startScrollTimer();
}

void QVScrollView::scrollToPosition(double position, bool animation)
{
    scrollToPoint(pointWithAxis(position), animation);
}

void QVScrollView::startScrollTimer()
{
    if (m_scrollTimer)
        return;
    m_scrollTimer = QVAnimationClock::shared().startTimer(kTimerInterval, true, [this] { scrollTimerMethod(); });
    scrollTimeWillBegin();
}

void QVScrollView::scrollTimerMethod()
{
    // Zero in any of the three settings selects the default given here.
    const double duration = m_scrollAnimationDuration != 0 ? m_scrollAnimationDuration : 0.6;
    const double k = m_scrollCurveDuration != 0 ? m_scrollCurveDuration : 2.0;
    const double b = m_scrollCurveFactor != 0 ? m_scrollCurveFactor : 3.0;
    const double t = QVAnimationClock::shared().now() - m_scrollStartTime;
    if (t >= duration) {
        // Lands exactly on the stop position, however late this tick is.
        setQvScrollPoint(pointWithAxis(m_scrollStopPos));
        stopScrollTimer();
        return;
    }
    // Eases out from 0 at the start to 1 at the full duration. With the defaults, half the time
    // gives (1 - 1/3) / (1 - 1/9) = 0.75, so a move from 0 to 100 is at 75 after 0.3 seconds.
    const double p = (1.0 - std::pow(b, -k * t / duration)) / (1.0 - std::pow(b, -k));
    setQvScrollPoint(pointWithAxis(m_scrollStartPos + (m_scrollStopPos - m_scrollStartPos) * p));
}

void QVScrollView::stopScrollTimer()
{
    if (m_scrollTimer) {
        QVAnimationClock::shared().stopTimer(m_scrollTimer);
        // Cleared before the hook, which thus sees isAnimating() false, while the direction is
        // reset only after being passed to it.
        m_scrollTimer = 0;
        scrollTimeDidEnd(m_scrollPosFlag);
    }
    // Reset even without a running timer, so the next wheel step starts with no direction to add
    // to or oppose.
    m_scrollPosFlag = 0;
    m_amtScrollFlag = 0;
}

void QVScrollView::updateScrollAmtByOffset(double offset)
{
    if (!m_scrollTimer)
        return;
    // Shifting all three by the same amount keeps the remaining distance and the timing; the
    // visible position follows at the next tick.
    m_scrollStartPos += offset;
    m_scrollStopPos += offset;
    m_scrollAimPos += offset;
}

// Says where a step should lead and remembers its direction. With an animation at 20 heading for
// 48, a step of 16 gives 64, while a step of -16 starts from the visible position and gives 4.
double QVScrollView::animationScrollDestinationPositionWithDelta(double delta)
{
    double destination;
    if (isScrolling() && ((m_scrollPosFlag == 1 && delta > 0) || (m_scrollPosFlag == -1 && delta < 0)))
        // Onto the position asked for, not the rounded one: steps smaller
        // than the rounding add up instead of rounding back one by one.
        destination = m_scrollAimPos + delta;
    else
        destination = axisPosition() + delta;
    m_scrollPosFlag = delta > 0 ? 1 : (delta < 0 ? -1 : 0);
    return destination;
}

void QVScrollView::cancelMagicScrollEnd()
{
    if (m_magicEndTimer) {
        QVAnimationClock::shared().stopTimer(m_magicEndTimer);
        m_magicEndTimer = 0;
    }
}

void QVScrollView::delaySetMagicScrolling()
{
    if (!m_isMagicScrolling)
        return;
    m_isMagicScrolling = false;
    magicScrollDidEnd();
}

void QVScrollView::resetAllScrollStatus()
{
    stopScrollTimer();
    cancelMagicScrollEnd();
    m_inMomentum = false;
    if (m_isMagicScrolling) {
        m_isMagicScrolling = false;
        magicScrollDidEnd();
    }
}

void QVScrollView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const Qt::ScrollPhase phase = event->phase();
    if (phase != Qt::NoScrollPhase) {
        // Qt reports momentum as ScrollMomentum events closed by a ScrollEnd;
        // the first of them begins the momentum, that ScrollEnd ends it.
        bool began = false, ended = false, momentumBegan = false, momentumEnded = false;
        // Worked out before m_inMomentum changes below, since the closing ScrollEnd clears it.
        const bool momentum = phase == Qt::ScrollMomentum || (phase == Qt::ScrollEnd && m_inMomentum);
        if (phase == Qt::ScrollMomentum) {
            momentumBegan = !m_inMomentum;
            m_inMomentum = true;
        } else if (phase == Qt::ScrollEnd && m_inMomentum) {
            momentumEnded = true;
            m_inMomentum = false;
        } else if (phase == Qt::ScrollBegin) {
            began = true;
            m_inMomentum = false;
        } else if (phase == Qt::ScrollEnd) {
            ended = true;
        }
        if (useMagicScroll()) {
            if (began || momentumBegan) {
                cancelMagicScrollEnd();
                if (!m_isMagicScrolling) {
                    m_isMagicScrolling = true;
                    magicScrollWillBegin();
                }
            }
            if (ended) {
                cancelMagicScrollEnd();
                // Momentum may follow when the fingers lift. If it begins within the delay, this
                // timer is cancelled and the hooks see one continuous scroll; otherwise the scroll
                // ends here.
                m_magicEndTimer = QVAnimationClock::shared().singleShot(kMagicScrollEndDelay, [this] {
                    m_magicEndTimer = 0;
                    delaySetMagicScrolling();
                });
            }
            if (momentumEnded && m_isMagicScrolling) {
                m_isMagicScrolling = false;
                magicScrollDidEnd();
            }
            QAbstractScrollArea::wheelEvent(event);
            // The base hands the event to a scroll bar, which can leave it unaccepted; accepting
            // it again keeps it from the parent.
            event->accept();
            setQvScrollPoint(qvScrollPoint());
            return;
        }
        // Without native scrolling only the finger's own movement drives the animation; momentum
        // on top of it is dropped.
        if (momentum)
            return;
    }

    // Pixel deltas are precise; a classic wheel reports angle steps of 120
    // per line, scaled by the points of a line.
    QPointF delta;
    if (!event->pixelDelta().isNull())
        delta = event->pixelDelta();
    else
        delta = QPointF(event->angleDelta()) / 120.0 * scrollLine();
    // The larger component wins, whichever axis it is on, and moves the view along its scroll
    // axis.
    const double d = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if (d == 0)
        return;
    // The counter runs from -2 to 2. After two steps up it is 2: the first step down is skipped
    // and leaves 1, the second is skipped and leaves 0, the third scrolls. After a single step up
    // only one is skipped. The end of the animation clears it.
    const bool skip = (m_amtScrollFlag > 0 && d < 0) || (m_amtScrollFlag < 0 && d > 0);
    // A positive wheel delta means towards the start of the document, hence the minus sign.
    if (!skip)
        scrollToPoint(pointWithAxis(animationScrollDestinationPositionWithDelta(-d)), true);
    m_amtScrollFlag = d > 0 ? std::min<qint64>(m_amtScrollFlag + 1, 2) : std::max<qint64>(m_amtScrollFlag - 1, -2);
}

void QVScrollView::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::AltModifier) {
        event->ignore();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void QVScrollView::scrollStarted(QObject*) { m_ignoreReflectScroller = true; }

// Only lifts the block; the bars catch up at the next call of reflectScrolledClipView().
void QVScrollView::scrollStoped(QObject*) { m_ignoreReflectScroller = false; }

void QVScrollView::verticalScrollerAction(QVScroller* sender)
{
    if (!sender)
        return;
    if (m_scrollTimer)
        scrollTimerMethod();
    // A value of 0.5 with a document of 1000 and a viewport of 400 leads to 300.
    const double y = sender->floatValue() * maxScrollPoint().y();
    scrollToPoint(QPointF(qvScrollPoint().x(), y), true);
}

void QVScrollView::slideStarted(QVScroller*)
{
    stopScrollTimer();
    // Zero lets the first jog step through without waiting for an interval.
    m_dragScrollTime = 0;
}

void QVScrollView::slideStoped(QVScroller*) { m_dragScrollTime = 0; }

void QVScrollView::slideScrollerDragged(QVScroller* sender)
{
    if (!sender)
        return;
    const double now = QVAnimationClock::shared().now();
    // Limits jogging to about one step per timer interval, however often the scroller reports.
    if (m_dragScrollTime != 0 && now - m_dragScrollTime < kTimerInterval - kJogSlack)
        return;
    const float v = sender->floatValue() - 0.5f;
    // The middle, 0.5, is rest and the distance from it is the speed: 0.75 gives 30 points a step,
    // 0.25 gives -30. Truncation leaves a small dead zone around the middle.
    const int d = int(2.0f * v * 60.0f);
    if (m_scrollTimer)
        scrollTimerMethod();
    const double destination = animationScrollDestinationPositionWithDelta(d);
    scrollToPoint(QPointF(qvScrollPoint().x(), destination), true);
    m_dragScrollTime = now;
}

void QVScrollView::reflectScrolledClipView()
{
    if (m_ignoreReflectScroller)
        return;
    const QSize doc = documentSize(), port = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // A document smaller than the viewport gets an empty range, which pulls the value back to 0.
    h->setRange(0, std::max(0, doc.width() - port.width()));
    h->setPageStep(std::max(1, port.width()));
    v->setRange(0, std::max(0, doc.height() - port.height()));
    // With a viewport of 400 and an overlap of 20 a page is 380.
    v->setPageStep(std::max(1, port.height() - m_verticalPageScroll));
    // scrollLine() may be 0, but the bars' arrows and keys still need a step of at least 1.
    const int line = std::max(1, int(std::lround(scrollLine())));
    h->setSingleStep(line);
    v->setSingleStep(line);
}

void QVScrollView::setVerticalPageScroll(int overlap)
{
    m_verticalPageScroll = overlap;
    reflectScrolledClipView();
}

void QVScrollView::placeDocumentView()
{
    if (m_documentView)
        m_documentView->move(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

// The deltas are not needed: placing from the bars' absolute values cannot accumulate errors.
void QVScrollView::scrollContentsBy(int, int) { placeDocumentView(); }

void QVScrollView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutDocumentView();
    reflectScrolledClipView();
    placeDocumentView();
}

bool QVScrollView::eventFilter(QObject* watched, QEvent* event)
{
    // The document view changed its own size. layoutDocumentView() is not called here, as it may
    // resize that view and lead straight back.
    if (watched == m_documentView && event->type() == QEvent::Resize) {
        reflectScrolledClipView();
        placeDocumentView();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool QVScrollView::viewportEvent(QEvent* event)
{
    // Reaches the viewport when a child's size hint changes, so the document can grow or shrink
    // with its content.
    if (event->type() == QEvent::LayoutRequest) {
        layoutDocumentView();
        reflectScrolledClipView();
        placeDocumentView();
    }
    return QAbstractScrollArea::viewportEvent(event);
}
