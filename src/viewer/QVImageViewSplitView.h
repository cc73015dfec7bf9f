#pragma once

#include "controls/QVSplitView.h"

#include <QPointer>

class QVImageViewController;

// A split view of the large view: the large-view controller decides which
// pane follows a resize (the other keeps its extent), limits the divider
// while the mouse drags it (a pane that may collapse collapses when dragged
// past half its limit), hides the divider of a collapsed pane and hears of
// every change. Its panes may become as small as nothing. Without a
// controller it behaves as a plain split view. Main thread only.
class QVImageViewSplitView : public QVSplitView {
    Q_OBJECT
public:
    explicit QVImageViewSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

    QVImageViewController* controller() const { return m_controller; }
    void setController(QVImageViewController* controller) { m_controller = controller; }

    int constrainDragPosition(int proposed, int dividerIndex) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QVImageViewController> m_controller;
};
