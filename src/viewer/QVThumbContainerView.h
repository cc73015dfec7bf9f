#pragma once

#include "controls/QVColorView.h"

class QVImageViewController;
class QVThumbnailScrollView;
class QVThumbnailView;

// The lower pane of the large view's split between the image panes and the
// photo strip: it paints the strip's background and holds the strip's
// scroll view, 2 points in from every edge, with the strip in it. It starts
// as tall as the split view last saved it. Main thread only.
class QVThumbContainerView : public QVColorView {
    Q_OBJECT
public:
    // The setting holding the split view's saved pane frames: strings of
    // "x, y, width, height, ..."; the strip's pane is the second.
    static constexpr const char* kSplitFramesKey = "NSSplitView Subview Frames ImageThumbSplit";
    static constexpr double kMinimumHeight = 48;
    static constexpr double kDefaultHeight = 80;

    explicit QVThumbContainerView(QVImageViewController* controller = nullptr, QWidget* parent = nullptr);

    // The height of the strip's pane in the saved frames (at least 48);
    // `height` when none is saved in that form.
    static double savedHeight(double height);

    QVThumbnailScrollView* thumbnailScrollView() const { return m_scrollView; }
    QVThumbnailView* thumbnailView() const { return m_thumbnailView; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QVThumbnailScrollView* m_scrollView;
    QVThumbnailView* m_thumbnailView;
    int m_initialHeight;
};
