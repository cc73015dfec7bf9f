#pragma once

#include "viewer/QVTransitionStyle.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <vector>

class QPainter;

// One built slideshow transition: a style, a duration and the stage's size
// at the time it was built, with the parameters the style takes from that
// size (the extent, the centre, the page's angle, the mask stretched to the
// stage) and the per-pixel fields the mask, mod and ripple styles draw
// with. The stage builds one whenever the style, the duration or (for the
// styles that depend on it) its size change, not for each slide.
//
// A frame is drawn from two snapshots of one size, the old slide and the
// new one, over their own area, at a progress t from 0 (the old slide
// exactly) to 1 (the new one exactly); values beyond are held at the ends. A style outside 0 to
// 11 builds the ripple. Main thread (frames of one object are not drawn on
// two threads at once).
class QVSlideshowTransition {
public:
    // What the style takes from the stage, as built.
    struct Parameters {
        // Styles 4, 7, 9, 10: the stage's bounds.
        QRectF extent;
        // Styles 7, 8, 10: the centre of the bounds.
        QPointF center;
        // Style 9: the page turns along this angle (radians, y up).
        float angle = 0;
        // Style 5: the mask's stretch, h / mh, and (w / mw) / (h / mh), each
        // ratio rounded to a float before the aspect is formed.
        float maskScale = 0;
        float maskAspectRatio = 0;
    };

    // The sweeping bars of the copy machine and the swipe, the ripple's
    // crest, in points.
    static constexpr double kCopyMachineWidth = 200;
    static constexpr double kSwipeWidth = 300;
    static constexpr double kRippleWidth = 100;
    static constexpr double kRippleScale = 50;

    // `pixelRatio`: device pixels per point of the snapshots drawn with it.
    QVSlideshowTransition(qint32 style, double duration, QSizeF bounds, double pixelRatio = 1.0);

    // The style asked for, and the one built from it.
    qint32 style() const { return m_style; }
    QVTransitionStyle kind() const { return m_kind; }
    double duration() const { return m_duration; }
    QSizeF bounds() const { return m_bounds; }
    const Parameters& parameters() const { return m_parameters; }
    // Style 5: the mask stretched to the stage (device pixels).
    const QImage& inputMaskImage() const { return m_maskField; }

    // Out-of-range values build the ripple.
    static QVTransitionStyle kindForStyle(qint32 style);
    // Styles whose parameters follow the stage's size: 4, 5, 7, 8, 9, 10.
    static bool dependsOnSize(qint32 style);

    // Draws the frame at `t` over the snapshots' area from (0, 0).
    void render(QPainter& painter, const QImage& from, const QImage& to, double t) const;
    // The frame at `t` as an image of the snapshots' pixel size.
    QImage frame(const QImage& from, const QImage& to, double t) const;

private:
    // Per-pixel styles: blend through a field of change order (0 first).
    void renderField(QPainter& painter, const QImage& from, const QImage& to, const QImage& field, double t) const;
    void renderRipple(QPainter& painter, const QImage& from, const QImage& to, double t) const;
    void renderPageCurl(QPainter& painter, const QImage& from, const QImage& to, double t) const;
    void renderFlash(QPainter& painter, const QImage& from, const QImage& to, double t) const;
    void renderBar(QPainter& painter, const QImage& from, const QImage& to, double t, bool copyMachine) const;
    // The scratch frame of the per-pixel styles, of the snapshots' size.
    QImage& scratch(QSize size) const;
    void buildModField(QSize pixels);
    // The ripple's distance to the centre; the flash's rays and distances.
    void buildRippleField(QSize pixels);
    void buildRayField(QSize pixels);

    qint32 m_style;
    QVTransitionStyle m_kind;
    double m_duration;
    QSizeF m_bounds;
    double m_pixelRatio;
    Parameters m_parameters;
    QImage m_maskField;           // style 5, Grayscale8
    QImage m_modField;            // style 8, Grayscale8
    QImage m_rayField;            // style 7, Grayscale8
    std::vector<std::uint16_t> m_flashSteps; // style 7: distance steps
    std::vector<float> m_distance; // style 10: distance to the centre
    QSize m_distanceSize;
    mutable QImage m_scratch;
    // The logical size of the frame being drawn.
    mutable QSizeF m_frameSize;
};
