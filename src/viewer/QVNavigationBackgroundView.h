#pragma once

#include <QWidget>

class QLabel;
class QPainterPath;
class QVImageContainerView;
class QVNavigationImageView;

// The navigator's panel in the bottom-right corner of the large view's
// image area (the grid container places it there): white at 70%, its two
// upper corners rounded, holding the navigator image and, below it, the
// focus pane's zoom as text (the label with the "tag" property 100). The
// pointer is the arrow over it; leaving it gives the panes their own
// cursors back. Main thread only.
class QVNavigationBackgroundView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{200, 150};
    static constexpr int kCornerRadius = 15;
    static constexpr int kLabelHeight = 18;
    static constexpr int kImageInset = 8;

    explicit QVNavigationBackgroundView(QWidget* parent = nullptr);

    QVNavigationImageView* imageView() const { return m_imageView; }
    QLabel* zoomLabel() const { return m_zoomLabel; }
    // The grid container the panel lies in, or null.
    QVImageContainerView* containerView() const;

    // A redraw of the panel and of its navigator image.
    void setNeedsDisplay(bool flag = true);
    // The panel's outline: square lower corners, rounded upper ones.
    static QPainterPath outlinePath(const QRectF& bounds);
    // The navigator image above the zoom label.
    void layoutSubviews();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QVNavigationImageView* m_imageView;
    QLabel* m_zoomLabel;
};
