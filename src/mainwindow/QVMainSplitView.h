#pragma once

#include "controls/QVSplitView.h"

#include <QPointer>

class QVMainWindowController;

// A split view of the main window: the window controller lays out its panes
// on every resize, limits its divider while the mouse drags it (a pane that
// may collapse collapses when dragged past half its limit), hides the
// divider of a collapsed pane and hears of every change of its panes. Its
// panes may become as small as nothing. Without a controller it behaves as
// a plain split view. Main thread only.
class QVMainSplitView : public QVSplitView {
    Q_OBJECT
public:
    explicit QVMainSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

    QVMainWindowController* controller() const { return m_controller; }
    void setController(QVMainWindowController* controller) { m_controller = controller; }

    int constrainDragPosition(int proposed, int dividerIndex) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QVMainWindowController> m_controller;
};
