/*
 * Moves keyboard focus out of the group list by asking one of two key-view queries for a target,
 * with the base class as fallback.
 */
#include "model/QVGroupOutlineView.h"

QVGroupOutlineView::QVGroupOutlineView(QWidget* parent)
    : QVOutlineView(parent)
{
}

void QVGroupOutlineView::setKeyViews(QWidget* browserView, QWidget* sourceOutlineView,
                                     std::function<bool()> isFolderPaneCollapsed)
{
    m_browserView = browserView;
    m_sourceOutlineView = sourceOutlineView;
    m_isFolderPaneCollapsed = std::move(isFolderPaneCollapsed);
}

QWidget* QVGroupOutlineView::nextValidKeyView() const { return m_browserView; }

QWidget* QVGroupOutlineView::previousValidKeyView() const
{
    // The callback is tested first because calling an empty std::function throws; without one, the
    // source list is the target.
    if (m_isFolderPaneCollapsed && m_isFolderPaneCollapsed())
        return m_browserView;
    return m_sourceOutlineView;
}

bool QVGroupOutlineView::focusNextPrevChild(bool next)
{
    // The QPointer members turn null when their widget is destroyed, so a deleted target ends in
    // the base class call.
    if (QWidget* target = next ? nextValidKeyView() : previousValidKeyView()) {
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QVOutlineView::focusNextPrevChild(next);
}
