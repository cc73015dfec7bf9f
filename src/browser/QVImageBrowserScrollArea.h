#pragma once

#include "controls/QVImageBrowserScrollView.h"

#include <QPointer>

class QVImageBrowserView;

// The browser's scroll view. The browser does not move inside it: it fills
// the viewport and draws the visible band of its document itself, moving
// the pixels that stay visible when the view scrolls (QWidget::scroll), so
// only the exposed strip is painted. The scroll range is the browser's
// document height; a wheel line is a third of its thumbnail size.
class QVImageBrowserScrollArea : public QVImageBrowserScrollView {
    Q_OBJECT
public:
    explicit QVImageBrowserScrollArea(QWidget* parent = nullptr);

    // Makes `browser` a child of the viewport, filling it.
    void setImageBrowserView(QVImageBrowserView* browser);
    QVImageBrowserView* imageBrowserView() const { return m_browser; }

    QSize documentSize() const override;
    double scrollLine() const override;
    void scrollTimeDidEnd(qint64 direction) override;

    bool hasVerticalScroller() const;
    double verticalScrollerWidth() const;

protected:
    void layoutDocumentView() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QPointer<QVImageBrowserView> m_browser;
};
