#pragma once

#include "controls/QVScrollView.h"

class QVThumbnailView;

// The photo strip's scroll view: it scrolls along x with the smooth
// animation of QVScrollView (touchpad phases included; vertical wheel steps
// move it sideways), lies 2 points in
// from every edge of its container, comes to rest with a photo in the
// middle, and keeps the strip as tall as its visible area. While it
// animates the visible panes draw without interpolation; at the end the
// photo in the middle becomes the focus. Main thread only.
class QVThumbnailScrollView : public QVScrollView {
    Q_OBJECT
public:
    static constexpr int kInset = 2;

    explicit QVThumbnailScrollView(QWidget* parent = nullptr);

    // Takes the strip as its document view; the strip follows every change
    // of the scroll position.
    void setThumbnailView(QVThumbnailView* thumbnailView);
    QVThumbnailView* thumbnailView() const;

    // The container was resized: the scroll view takes its place in it and
    // the strip is laid out again.
    void resizeWithOldSuperviewSize(QSize oldSize);
    void layoutThumbnailView();

    // One photo and its gap, so that each notch of a wheel moves one photo.
    double scrollLine() const override;
    double roundPosition(double position) const override;
    bool useMagicScroll() const override { return false; }
    void scrollTimeWillBegin() override;
    void scrollTimeDidEnd(qint64 direction) override;

protected:
    void layoutDocumentView() override;
};
