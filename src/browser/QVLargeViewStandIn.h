#pragma once

#include "browser/QVImageBrowserView.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

// Stands in for the large view until it is built: entering it from the
// browser covers the browser pane with the photo entered at, fitted from
// its thumbnail, and its file name. Escape, Return or a click closes it;
// the browser then selects that photo again, as the large view leaves the
// browser with its shown photo selected. Main thread only.
class QVLargeViewStandIn : public QWidget {
    Q_OBJECT
public:
    // Covers the pane holding `browser` (the browser itself without one).
    static QVLargeViewStandIn* enter(QVImageBrowserView* browser, const QVImageBrowserView::LargeViewEntry& entry);
    // The stand-in now shown over `browser`'s pane, or null.
    static QVLargeViewStandIn* shownOver(const QVImageBrowserView* browser);

    const QVImageFileItem::Ptr& imageFileItem() const { return m_photo; }
    // Back to the browser; the stand-in goes.
    void leave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QVLargeViewStandIn(QVImageBrowserView* browser, QWidget* parent, QVImageFileItem::Ptr photo);

    QPointer<QVImageBrowserView> m_browser;
    QVImageFileItem::Ptr m_photo;
    QImage m_thumbnail;
    bool m_left = false;
};
