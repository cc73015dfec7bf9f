/*
 * Forwards interpolation requests to one installed handler, telling it whether to redraw. Setting
 * an empty handler turns the calls into no-ops again.
 */
#include "controls/QVImagePaneInterpolation.h"

namespace {

QVImagePaneInterpolation::Handler& handler()
{
    // Built on first use, so it does not depend on static initialization order.
    static QVImagePaneInterpolation::Handler h;
    return h;
}

} // namespace

void QVImagePaneInterpolation::setHandler(Handler h) { handler() = std::move(h); }

void QVImagePaneInterpolation::setInterpolationNone(bool none)
{
    if (handler())
        handler()(none, true);
}

void QVImagePaneInterpolation::setInterpolationNoneWithoutUpdate(bool none)
{
    if (handler())
        handler()(none, false);
}
