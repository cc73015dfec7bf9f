#include "controls/QVContentView.h"

#include "controls/QVStatusBarHost.h"

#include <QApplication>
#include <QMouseEvent>

QVContentView::QVContentView(QWidget* parent) : QWidget(parent) {}

QVContentView::~QVContentView() { endTrackMouseMove(); }

void QVContentView::beginTrackMouseMove()
{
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
    if (y < kShowBelow)
        m_host->doShowHideStatusBar(true, true, true);
    else if (y > kHideAbove)
        m_host->doShowHideStatusBar(false, true, true);
}

bool QVContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* w = window();
        if (w && widget->window() == w) {
            const QPointF inWindow = w->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition());
            mouseMovedToHeightAboveBottom(w->height() - inWindow.y());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QVContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Q_EMIT frameSizeChanged();
}
