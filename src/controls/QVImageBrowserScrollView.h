#pragma once

#include "controls/QVScrollView.h"

// The scroll view of the photo browser. A wheel line is a third of the
// browser's thumbnail size (its document view's property "thumbnailSize");
// the thumbnail build queue is suspended while its own scroll animation
// runs, and when one ends the browser's "ignoreScrollGroupOutlineView"
// property is cleared. Paging keeps a quarter of its height visible.
class QVImageBrowserScrollView : public QVScrollView {
    Q_OBJECT
public:
    explicit QVImageBrowserScrollView(QWidget* parent = nullptr);
    ~QVImageBrowserScrollView() override;

    double scrollLine() const override;
    void scrollTimeWillBegin() override;
    void scrollTimeDidEnd(qint64 direction) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
