#pragma once

#include <QTreeView>

// The outline view of the source and group lists. It leaves Copy, Paste and
// Select All to the window (the key events go on to its parent unhandled)
// and hands every key pressed with Alt to its parent. Inside a
// QVScrollView it shows its full height and keeps the current row visible
// by scrolling the enclosing view.
class QVOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit QVOutlineView(QWidget* parent = nullptr);

    // Whether the list itself takes the edit command of `key`: never for
    // Copy, Paste and Select All.
    static bool respondsToKeySequence(QKeyEvent* key);

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};
