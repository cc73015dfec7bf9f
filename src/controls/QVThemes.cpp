/*
 * Supplies fixed colours and gradients, built anew on each call with no stored state. Greys come
 * from white(), and gradients pass their stops through upwardGradient(). The bar gradient and the
 * info bar separator are derived from other colours here, so changing those changes them too.
 */
#include "controls/QVThemes.h"

namespace {

// A grey despite the name: `level` (0 to 255) fills all three channels, and `alpha` runs from 0 to
// 1.
QColor white(int level, double alpha = 1.0)
{
    QColor c(level, level, level);
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

QLinearGradient QVThemes::upwardGradient(const QGradientStops& stops)
{
    // In bounding-box coordinates y grows downwards, so starting at y = 1 puts stop 0 at the
    // bottom.
    QLinearGradient gradient(0, 1, 0, 0);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setStops(stops);
    return gradient;
}

QColor QVThemes::backgroundBarTopColor(bool) { return white(239); }
QColor QVThemes::backgroundBarBottomColor(bool) { return white(239); }

QLinearGradient QVThemes::backgroundBarGradient(bool active)
{
    // Both ends are grey 239 at present, so the bar looks flat until one of the two colours
    // changes.
    return upwardGradient({{0.0, backgroundBarBottomColor(active)}, {1.0, backgroundBarTopColor(active)}});
}

QColor QVThemes::backgroundBarSeperatorColor(bool) { return white(180); }

QLinearGradient QVThemes::backgroundBarSeperatorLeftGradient(bool)
{
    return upwardGradient({{0.0, white(182)}, {0.5, white(132)}, {1.0, white(212)}});
}

QLinearGradient QVThemes::backgroundBarSeperatorRightGradient(bool)
{
    return upwardGradient({{0.0, white(200)}, {0.5, white(236)}, {1.0, white(215)}});
}

QColor QVThemes::infoBarColor(bool) { return white(239); }
QColor QVThemes::infoBarSeperatorColor(bool active) { return backgroundBarSeperatorColor(active); }
QColor QVThemes::infoViewBackgroundColor(bool) { return white(239); }

QColor QVThemes::imageBrowserSelectColor(bool active)
{
    return active ? QColor(23, 145, 224) : QColor(150, 162, 192);
}

QColor QVThemes::imageBrowserBackgroundColor(bool) { return white(230); }
QColor QVThemes::imageBrowserShadowColor(bool) { return white(102); }

QColor QVThemes::imageBrowserDragTipColor(bool active)
{
    return active ? QColor(178, 214, 255) : QColor(150, 162, 192);
}

QColor QVThemes::imageViewBackgroundColor(bool) { return white(80); }
QColor QVThemes::photoBinBackgroundColor(bool) { return white(239); }
QColor QVThemes::photoBinThumbInnerBorderColor(bool) { return white(255); }
QColor QVThemes::photoBinThumbOuterBorderColor(bool) { return white(130); }

QLinearGradient QVThemes::slideshowControlBarGradient(bool)
{
    // Equal stops give a flat fill, 80% opaque, so what lies behind shows through.
    return upwardGradient({{0.0, white(239, 0.8)}, {1.0, white(239, 0.8)}});
}

QColor QVThemes::slideshowBarSeperatorColor(bool) { return white(150); }
