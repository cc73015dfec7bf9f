/*
 * Filters keys and wheel events so that the surrounding widgets can handle them, and carries
 * scrollTo() over to the enclosing scroll view. When the tree is shown at full height its own
 * scroll bars have no range, so both wheel scrolling and keeping a row visible depend on that
 * outer view.
 */
#include "controls/QVOutlineView.h"

#include "controls/QVScrollView.h"

#include <QKeyEvent>
#include <QScrollBar>

QVOutlineView::QVOutlineView(QWidget* parent) : QTreeView(parent) {}

bool QVOutlineView::respondsToKeySequence(QKeyEvent* key)
{
    return !(key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste) ||
             key->matches(QKeySequence::SelectAll));
}

bool QVOutlineView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!respondsToKeySequence(key) || (key->modifiers() & Qt::AltModifier)) {
            // Ignored but reported as handled: QTreeView never gets to claim the key, and the
            // window's shortcut can fire.
            event->ignore();
            return true;
        }
    }
    return QTreeView::event(event);
}

void QVOutlineView::keyPressEvent(QKeyEvent* event)
{
    if ((event->modifiers() & Qt::AltModifier) || !respondsToKeySequence(event)) {
        event->ignore();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void QVOutlineView::wheelEvent(QWheelEvent* event)
{
    // Inside a scroll view the enclosing view scrolls.
    if (verticalScrollBar()->maximum() == 0 && horizontalScrollBar()->maximum() == 0) {
        event->ignore();
        return;
    }
    QTreeView::wheelEvent(event);
}

void QVOutlineView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QTreeView::scrollTo(index, hint);
    QWidget* port = parentWidget();
    // A document view is a child of the scroller's viewport, so the scroller is the grandparent.
    auto* scroller = port ? qobject_cast<QVScrollView*>(port->parentWidget()) : nullptr;
    if (!scroller || !index.isValid() || scroller->documentView() != this)
        return;
    // visualRect() is relative to the tree's viewport; the shift makes it relative to the tree,
    // which is the scroller's document coordinates.
    const QRect row = visualRect(index).translated(viewport()->pos());
    const QPointF at = scroller->qvScrollPoint();
    const int visible = scroller->viewport()->height();
    double y = at.y();
    if (row.top() < y)
        y = row.top();
    else if (row.bottom() + 1 > y + visible)
        y = row.bottom() + 1 - visible;
    if (y != at.y())
        scroller->scrollToPoint(QPointF(at.x(), y), false);
}
