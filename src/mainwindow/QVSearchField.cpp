/*
 * A line edit that turns Return and clearing into one search signal and asks two callbacks where
 * Tab and Shift-Tab should go.
 */
#include "mainwindow/QVSearchField.h"

#include "platform/Localized.h"

#include <QKeyEvent>

QVSearchField::QVSearchField(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(platform::localized("SearchPlaceholder"));
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::returnPressed, this, &QVSearchField::search);
    // Emptied by typing or by the clear button.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            Q_EMIT search();
    });
}

void QVSearchField::setKeyViews(std::function<QWidget*()> next, std::function<QWidget*()> previous)
{
    m_next = std::move(next);
    m_previous = std::move(previous);
}

bool QVSearchField::event(QEvent* event)
{
    // Qt sends this event before it tries shortcuts. Accepting it makes the key arrive as an
    // ordinary key press in the field.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

bool QVSearchField::focusNextPrevChild(bool next)
{
    // Without a callback, or when it answers null, the move falls through to the base class.
    if (QWidget* target = next ? nextValidKeyView() : previousValidKeyView()) {
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QLineEdit::focusNextPrevChild(next);
}
