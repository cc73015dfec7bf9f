#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

class QVImageView;
class QVImageViewController;

// The navigator image: the focus pane's whole photo, turned as the pane
// turns it, fitted into the view (a smaller photo keeps its size) and
// dimmed, with the part the pane shows drawn bright inside a white frame.
// The frame stays on the picture and at least one point inside the view's
// edges. Dragging the frame (or within 12 x 12 points about its centre
// when it is smaller) moves the focus pane's view, or every visible
// pane's in compare mode, the other way. Drawn from the stored thumbnail,
// else from a decoded image, never waiting for a decode. Main thread only.
class QVNavigationImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinimumHitSide = 12;

    explicit QVNavigationImageView(QWidget* parent = nullptr);

    // The pane shown: the focus pane of the grid container the panel lies in.
    QVImageView* largeImageView() const;
    QVImageViewController* controller() const;

    // Photo pixels to view points for a photo of `imageSize` at the pane's
    // `angle`; `scale` gets the fitted scale.
    QTransform drawTransformWithImageSize(QSizeF imageSize, double angle, double* scale) const;

    // What a redraw or a press computes from the focus pane: the
    // transform, its scale, the photo's outline, the box the frame is
    // clamped into and the frame. False without a pane or a photo.
    struct Geometry {
        QTransform transform;
        double scale = 1.0;
        QPainterPath outline;
        QRectF clampBox;
        QPainterPath frame;
    };
    bool geometry(Geometry* geometry) const;
    // The frame's bounds grown about their centre to at least 12 x 12.
    static QRectF hitRect(const QRectF& frameBounds);
    bool isDragging() const { return m_isDrag; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isCompareMode() const;
    QList<QVImageView*> dragPanes() const;

    QPointF m_downPt;
    QPointF m_downDrawAnchor;
    bool m_isDrag = false;
};
