#pragma once

#include "controls/QVOutlineView.h"

#include <QPointer>

#include <functional>

class QMenu;

// The source list's outline. Tab goes on to the group list, or to the
// browser while the group pane is collapsed; Shift-Tab goes back to the
// browser, so the key loop runs source list, group list, browser. Its
// context menu comes from the handler its data source installs (none on a
// heading or empty space); a right click does not select, nor does a click
// on a row that cannot be selected (a heading), and the arrow keys pass
// over such rows. It says when a mouse press on it ends, so that a
// selection dragged out with the mouse is handled once, on release.
class QVSourceOutlineView : public QVOutlineView {
    Q_OBJECT
public:
    // The menu for a point of the viewport, or null for none; the caller
    // owns it.
    using MenuForEvent = std::function<QMenu*(const QPoint& position)>;

    explicit QVSourceOutlineView(QWidget* parent = nullptr);

    void setKeyViews(QWidget* groupOutlineView, QWidget* browserView, std::function<bool()> isGroupPaneCollapsed);
    QWidget* nextValidKeyView() const;
    QWidget* previousValidKeyView() const;

    void setMenuForEvent(MenuForEvent handler) { m_menuForEvent = std::move(handler); }
    QMenu* menuForEvent(const QPoint& position) const;

    // Whether a mouse button went down on the list and is still held.
    bool isMousePressed() const { return m_mousePressed; }

Q_SIGNALS:
    void mousePressEnded();

protected:
    bool focusNextPrevChild(bool next) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> m_groupOutlineView;
    QPointer<QWidget> m_browserView;
    std::function<bool()> m_isGroupPaneCollapsed;
    MenuForEvent m_menuForEvent;
    bool m_mousePressed = false;
};
