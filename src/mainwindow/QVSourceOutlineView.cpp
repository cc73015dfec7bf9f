/*
 * Adapts the outline view's focus, cursor and mouse handling to a list with rows that cannot be
 * selected. Tab moves between the views given to setKeyViews, and the collapsed state of the group
 * pane is asked for at each move. Mouse presses other than the right button set a flag that the
 * last release turns into one mousePressEnded signal.
 */
#include "mainwindow/QVSourceOutlineView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include <memory>

QVSourceOutlineView::QVSourceOutlineView(QWidget* parent)
    : QVOutlineView(parent)
{
}

void QVSourceOutlineView::setKeyViews(QWidget* groupOutlineView, QWidget* browserView,
                                      std::function<bool()> isGroupPaneCollapsed)
{
    m_groupOutlineView = groupOutlineView;
    m_browserView = browserView;
    m_isGroupPaneCollapsed = std::move(isGroupPaneCollapsed);
}

QWidget* QVSourceOutlineView::nextValidKeyView() const
{
    // Without a callback the group pane counts as open.
    if (m_isGroupPaneCollapsed && m_isGroupPaneCollapsed())
        return m_browserView;
    return m_groupOutlineView;
}

QWidget* QVSourceOutlineView::previousValidKeyView() const { return m_browserView; }

bool QVSourceOutlineView::focusNextPrevChild(bool next)
{
    if (QWidget* target = next ? nextValidKeyView() : previousValidKeyView()) {
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    // When the neighbour is null, Qt's own focus order decides.
    return QVOutlineView::focusNextPrevChild(next);
}

QModelIndex QVSourceOutlineView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    QModelIndex next = QVOutlineView::moveCursor(cursorAction, modifiers);
    const bool up = cursorAction == MoveUp || cursorAction == MovePageUp || cursorAction == MovePrevious;
    // Home and End search downwards: Home may land on a heading, and the first selectable row lies
    // below it.
    const bool down = cursorAction == MoveDown || cursorAction == MovePageDown || cursorAction == MoveNext
        || cursorAction == MoveHome || cursorAction == MoveEnd;
    // Up from row 1 to a heading in row 0 finds nothing above, so the cursor stays on row 1. Moves
    // that are neither up nor down stop at once in the same way.
    while (next.isValid() && !(next.flags() & Qt::ItemIsSelectable))
        next = up ? indexAbove(next) : down ? indexBelow(next) : QModelIndex();
    return next.isValid() ? next : currentIndex();
}

QItemSelectionModel::SelectionFlags QVSourceOutlineView::selectionCommand(const QModelIndex& index,
                                                                          const QEvent* event) const
{
    // Clicking such a row leaves the present selection alone instead of clearing it.
    if (index.isValid() && !(index.flags() & Qt::ItemIsSelectable))
        return QItemSelectionModel::NoUpdate;
    return QVOutlineView::selectionCommand(index, event);
}

QMenu* QVSourceOutlineView::menuForEvent(const QPoint& position) const
{
    return m_menuForEvent ? m_menuForEvent(position) : nullptr;
}

void QVSourceOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    // Takes ownership of the menu and deletes it after exec() returns, so the callback must hand
    // out a new one each time.
    const std::unique_ptr<QMenu> menu(menuForEvent(event->pos()));
    if (!menu) {
        event->ignore();
        return;
    }
    menu->exec(event->globalPos());
}

void QVSourceOutlineView::mousePressEvent(QMouseEvent* event)
{
    // A right click opens the context menu of the row under the pointer
    // without selecting it.
    if (event->button() == Qt::RightButton) {
        // The base class does not see the press, and the flag stays unset, so a right click by
        // itself sends no mousePressEnded.
        event->accept();
        return;
    }
    m_mousePressed = true;
    QVOutlineView::mousePressEvent(event);
}

void QVSourceOutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    QVOutlineView::mouseReleaseEvent(event);
    // buttons() holds what is still down: with left and middle pressed, only the second release
    // sends the signal. The flag is cleared first, so a slot that handles further events does not
    // cause a repeat.
    if (event->buttons() == Qt::NoButton && m_mousePressed) {
        m_mousePressed = false;
        Q_EMIT mousePressEnded();
    }
}
