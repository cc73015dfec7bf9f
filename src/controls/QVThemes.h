#pragma once

#include <QColor>
#include <QLinearGradient>

// The system's own colours and gradients. Every operation takes whether the
// view that uses the colour is the active one; only the selection and drop
// frame colours depend on it. Gradients are in object-bounding coordinates
// and run upwards (position 0 at the bottom edge, 1 at the top), so filling a
// rectangle with one paints it at an angle of 90 degrees.
struct QVThemes {
    static QColor backgroundBarTopColor(bool active);
    static QColor backgroundBarBottomColor(bool active);
    static QLinearGradient backgroundBarGradient(bool active);
    static QColor backgroundBarSeperatorColor(bool active);
    static QLinearGradient backgroundBarSeperatorLeftGradient(bool active);
    static QLinearGradient backgroundBarSeperatorRightGradient(bool active);
    static QColor infoBarColor(bool active);
    static QColor infoBarSeperatorColor(bool active);
    static QColor infoViewBackgroundColor(bool active);
    static QColor imageBrowserSelectColor(bool active);
    static QColor imageBrowserBackgroundColor(bool active);
    static QColor imageBrowserShadowColor(bool active);
    static QColor imageBrowserDragTipColor(bool active);
    static QColor imageViewBackgroundColor(bool active);
    static QColor photoBinBackgroundColor(bool active);
    static QColor photoBinThumbInnerBorderColor(bool active);
    static QColor photoBinThumbOuterBorderColor(bool active);
    static QLinearGradient slideshowControlBarGradient(bool active);
    static QColor slideshowBarSeperatorColor(bool active);

    // An upward gradient through (position, colour) stops.
    static QLinearGradient upwardGradient(const QGradientStops& stops);
};
