/*
 * Lays out the slideshow's stage and bar on every resize and passes keys and window closing to the
 * controller. One of the show's keys comes in twice: event() accepts its ShortcutOverride, so Qt
 * delivers it as a normal press, and keyPressEvent() then acts on it.
 */
#include "viewer/QVSlideshowContainerView.h"

#include "viewer/QVSlideShowViewController.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QResizeEvent>

#include <cmath>

QVSlideshowContainerView::QVSlideshowContainerView(QVSlideShowViewController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("SlideshowView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QVSlideshowContainerView::resizeSubviewsWithOldSize(QSize)
{
    if (m_stage)
        m_stage->setGeometry(rect());
    if (m_bar) {
        // Half the spare width, rounded down to a whole pixel: a view 1921 wide with a bar of 400
        // puts it at 760.
        const int x = int(std::floor((width() - m_bar->width()) * 0.5));
        m_bar->move(x, height() - kBarBottomMargin - m_bar->height());
        // The stage fills the whole view, so the bar has to be above it to be seen.
        m_bar->raise();
    }
}

void QVSlideshowContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    resizeSubviewsWithOldSize(event->oldSize());
}

void QVSlideshowContainerView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_controller) {
        m_controller->cancelOperation();
        return;
    }
    if (m_controller && m_controller->doKeyDown(event->key(), event->modifiers()))
        return;
    QWidget::keyPressEvent(event);
}

void QVSlideshowContainerView::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // The index is -1 while stopped, so closing a window whose show has already ended does not
    // leave it again.
    if (m_controller && m_controller->fileIndex() >= 0)
        m_controller->exitSlideshow();
}

bool QVSlideshowContainerView::event(QEvent* event)
{
    // Space and the arrows are the show's own keys, not the window's
    // shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Space:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Escape:
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}
