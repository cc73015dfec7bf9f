/*
 * Runs one in-place edit as a modal session by filtering the whole application's events, so it
 * sees them before their targets do. Events of other windows pass untouched. A commit or cancel
 * found in eventFilter() goes to endModal(), which reports, detaches the field and schedules its
 * deletion; m_ended makes this happen once.
 */
#include "controls/QVModalTextField.h"

#include "controls/QVModalTextFieldDelegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

QVModalTextField::QVModalTextField(const QRect& frame, quint64 modalTag, QWidget* parent)
    : QLineEdit(parent), m_modalTag(modalTag)
{
    setGeometry(frame);
    qApp->installEventFilter(this);
    m_monitorInstalled = true;
}

QVModalTextField::~QVModalTextField()
{
    // Still true only when the field dies before endModal(), for instance with its parent.
    if (m_monitorInstalled)
        qApp->removeEventFilter(this);
}

bool QVModalTextField::isInOwnWindow(QObject* watched) const
{
    // The filter also sees events for objects that are not widgets, such as a QWindow, for which
    // the cast below would be wrong.
    if (!watched->isWidgetType())
        return false;
    return static_cast<QWidget*>(watched)->window() == window();
}

bool QVModalTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (m_ended)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!isInOwnWindow(watched))
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint local = mapFromGlobal(mouse->globalPosition().toPoint());
        if (!rect().contains(local))
            endModal(false);
        return false; // the press still reaches what it hit
    }
    case QEvent::KeyPress: {
        if (!isInOwnWindow(watched))
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            endModal(true);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            endModal(false);
            return true;
        }
        return false;
    }
    case QEvent::ShortcutOverride: {
        // Return and Escape belong to the edit, not to the window's shortcuts.
        if (!isInOwnWindow(watched))
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver the key as a KeyPress, handled above,
            // instead of firing a shortcut.
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::Wheel:
        if (!isInOwnWindow(watched))
            return false;
        endModal(false);
        return true;
    default:
        return false;
    }
}

void QVModalTextField::endModal(bool cancelled)
{
    if (m_ended)
        return;
    // Set before the delegate is called and the field hidden, so that a nested endModal() or
    // filtered event returns at once.
    m_ended = true;
    if (!cancelled && m_modalDelegate)
        m_modalDelegate->textFieldDidFinished(this, m_modalTag, text());
    hide();
    setParent(nullptr);
    if (m_monitorInstalled) {
        qApp->removeEventFilter(this);
        m_monitorInstalled = false;
    }
    Q_EMIT modalEnded(cancelled);
    // This may run inside the field's own eventFilter(), so an immediate delete would destroy an
    // object still in use.
    deleteLater();
}
