#pragma once

#include "controls/QVAnimationClock.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>

class QVScroller;

// The scroll view of every long list. A classic wheel step sets a new
// destination and a 60 Hz timer eases the visible area there; further steps
// in the same direction accumulate onto the running destination, and the
// first two steps against it are swallowed. Phased and momentum wheel
// events (touchpads) scroll natively and are only bracketed by hooks.
//
// The content is a document view: a child of the viewport moved to minus
// the scroll point; its size is the document size. Subclasses tune the
// behaviour through the hook operations.
class QVScrollView : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(bool horizontalScroll READ horizontalScroll WRITE setHorizontalScroll)
    Q_PROPERTY(double scrollCurveDuration READ scrollCurveDuration WRITE setScrollCurveDuration)
    Q_PROPERTY(double scrollCurveFactor READ scrollCurveFactor WRITE setScrollCurveFactor)
    Q_PROPERTY(double scrollAnimationDuration READ scrollAnimationDuration WRITE setScrollAnimationDuration)
public:
    static constexpr double kTimerInterval = 1.0 / 60.0;
    static constexpr double kMagicScrollEndDelay = 0.1;

    explicit QVScrollView(QWidget* parent = nullptr);
    ~QVScrollView() override;

    // The content; owned by the viewport from now on.
    void setDocumentView(QWidget* view);
    QWidget* documentView() const { return m_documentView; }
    // The size of the content (the document view's size, the viewport's
    // size without one).
    virtual QSize documentSize() const;

    // The visible top-left point in document coordinates.
    QPointF qvScrollPoint() const;
    // Scrolls there at once, both coordinates rounded to whole points and
    // kept within the content.
    void setQvScrollPoint(const QPointF& point);
    void scrollToPoint(const QPointF& point, bool animation);
    // The same with only the scroll-axis coordinate; the other one stays.
    void scrollToPosition(double position, bool animation);
    // Document size minus viewport size in each direction.
    QPointF maxScrollPoint() const;

    // While the animation timer runs or a native scroll is in progress.
    bool isScrolling() const { return m_scrollTimer != 0 || m_isMagicScrolling; }
    // Stops the timer, and ends a native scroll in progress.
    void resetAllScrollStatus();
    // While the timer runs, moves both the start and the stop position.
    void updateScrollAmtByOffset(double offset);

    bool horizontalScroll() const { return m_horizontalScroll; }
    void setHorizontalScroll(bool horizontal) { m_horizontalScroll = horizontal; }
    double scrollCurveDuration() const { return m_scrollCurveDuration; }
    void setScrollCurveDuration(double k) { m_scrollCurveDuration = k; }
    double scrollCurveFactor() const { return m_scrollCurveFactor; }
    void setScrollCurveFactor(double b) { m_scrollCurveFactor = b; }
    double scrollAnimationDuration() const { return m_scrollAnimationDuration; }
    void setScrollAnimationDuration(double d) { m_scrollAnimationDuration = d; }

    // State of the running animation.
    bool isAnimating() const { return m_scrollTimer != 0; }
    double scrollStartPos() const { return m_scrollStartPos; }
    double scrollStopPos() const { return m_scrollStopPos; }
    qint64 scrollPosFlag() const { return m_scrollPosFlag; }
    qint64 amtScrollFlag() const { return m_amtScrollFlag; }
    bool isMagicScrolling() const { return m_isMagicScrolling; }
    bool ignoreReflectScroller() const { return m_ignoreReflectScroller; }

    // Hooks.
    // Points per line of a wheel without precise deltas (0: such wheels do
    // not scroll).
    virtual double scrollLine() const { return 0; }
    // Adjusts an animation destination on the scroll axis.
    virtual double roundPosition(double position) const { return position; }
    virtual void scrollTimeWillBegin() {}
    // With the direction of the finished animation (1, -1 or 0).
    virtual void scrollTimeDidEnd(qint64 direction) { Q_UNUSED(direction); }
    virtual void magicScrollWillBegin() {}
    virtual void magicScrollDidEnd() {}
    // YES lets phased and momentum wheel events scroll natively.
    virtual bool useMagicScroll() const { return true; }

    // Actions for scrollers.
    void scrollStarted(QObject* sender = nullptr);
    void scrollStoped(QObject* sender = nullptr);
    // Scrolls, animated, to the scroller's value times (document height
    // minus the view's height).
    void verticalScrollerAction(QVScroller* sender);
    void slideStarted(QVScroller* sender = nullptr);
    void slideStoped(QVScroller* sender = nullptr);
    // The jog step of a scroller in slide mode.
    void slideScrollerDragged(QVScroller* sender);
    // Brings the scroll bars up to the document; nothing while
    // ignoreReflectScroller is set.
    virtual void reflectScrolledClipView();

    // The application's thumbnail build queue, suspended while the lists'
    // own scroll animations run. The application installs the hook (called
    // with true to suspend, false to resume); without one nothing happens.
    static void setBuildQueueSuspendHook(std::function<void(bool suspend)> hook);
    static void setBuildQueueSuspended(bool suspend);

protected:
    void wheelEvent(QWheelEvent* event) override;
    // Keys pressed with Alt go on to the parent.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

    // Sizes the document view before the scroll bars are brought up to it;
    // the base leaves its size alone.
    virtual void layoutDocumentView() {}
    // Overlap kept visible when paging vertically.
    void setVerticalPageScroll(int overlap);

    double axisPosition() const;
    QPointF pointWithAxis(double position) const;
    double animationScrollDestinationPositionWithDelta(double delta);
    void startScrollTimer();
    void scrollTimerMethod();
    void stopScrollTimer();
    void delaySetMagicScrolling();

private:
    void placeDocumentView();
    void cancelMagicScrollEnd();

    QPointer<QWidget> m_documentView;
    QVAnimationClock::TimerId m_scrollTimer = 0;
    QVAnimationClock::TimerId m_magicEndTimer = 0;
    double m_scrollStartTime = 0;
    double m_dragScrollTime = 0;
    double m_scrollStartPos = 0;
    double m_scrollStopPos = 0;
    // The destination asked for before roundPosition.
    double m_scrollAimPos = 0;
    qint64 m_amtScrollFlag = 0;
    qint64 m_scrollPosFlag = 0;
    bool m_ignoreReflectScroller = false;
    bool m_isMagicScrolling = false;
    bool m_inMomentum = false;
    bool m_horizontalScroll = false;
    double m_scrollCurveDuration = 0;
    double m_scrollCurveFactor = 0;
    double m_scrollAnimationDuration = 0;
    int m_verticalPageScroll = 0;
};
