/*
 * Watches pointer movement through an application-wide event filter while tracking is on, and
 * turns it into status bar requests to the host and a signal. The filter passes events on, so
 * their receivers still get them.
 */
#include "controls/QVContentView.h"

#include "controls/QVStatusBarHost.h"

#include <QApplication>
#include <QMouseEvent>

QVContentView::QVContentView(QWidget* parent) : QWidget(parent) {}

QVContentView::~QVContentView() { endTrackMouseMove(); }

void QVContentView::beginTrackMouseMove()
{
    // Makes a repeated begin harmless: one filter stays installed and m_tracking matches it.
    endTrackMouseMove();
    // Children that do not track the pointer swallow nothing on the way
    // here: the application's filters see every movement.
    qApp->installEventFilter(this);
    m_tracking = true;
}

void QVContentView::endTrackMouseMove()
{
    if (!m_tracking)
        return;
    qApp->removeEventFilter(this);
    m_tracking = false;
}

void QVContentView::mouseMovedToHeightAboveBottom(double y)
{
    QWidget* w = window();
    if (!m_host || !w || !w->isActiveWindow() || !m_host->isFullScreen() || m_host->hideStatusBar())
        return;
    // Between 10 and 24 nothing changes, which keeps the bar from flickering at a single
    // threshold: 5 shows it, 15 leaves it as it is, 30 hides it.
    if (y < kShowBelow)
        m_host->doShowHideStatusBar(true, true, true);
    else if (y > kHideAbove)
        m_host->doShowHideStatusBar(false, true, true);
}

bool QVContentView::eventFilter(QObject* watched, QEvent* event)
{
    // Window objects receive mouse moves too, and the cast below is valid for widgets alone.
    if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        auto* move = static_cast<QMouseEvent*>(event);
        QWidget* w = window();
        // A movement passes here once for each widget it is offered to.
        const std::pair<quint64, QPointF> seen(move->timestamp(), move->globalPosition());
        if (w && widget->window() == w && seen != m_lastMove) {
            m_lastMove = seen;
            const QPointF inWindow = w->mapFromGlobal(move->globalPosition());
            // Widget y grows downwards, so y 795 in a window 800 high is 5 above the bottom.
            mouseMovedToHeightAboveBottom(w->height() - inWindow.y());
            Q_EMIT pointerMovedInWindow(inWindow);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QVContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Q_EMIT frameSizeChanged();
}
