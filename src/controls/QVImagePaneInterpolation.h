#pragma once

#include <functional>

// Reaches the visible image panes of the large view from the controls that
// switch them to fast drawing while they are held. The large view installs
// the handler; without one the calls do nothing. Main thread only.
struct QVImagePaneInterpolation {
    // Called with whether interpolation is off and whether the panes redraw.
    using Handler = std::function<void(bool interpolationNone, bool redraw)>;

    static void setHandler(Handler handler);
    // setInterpolationNone: on every visible pane (each redraws).
    static void setInterpolationNone(bool none);
    // setInterpolationNone_NoneUpdate: on every visible pane (no redraw).
    static void setInterpolationNoneWithoutUpdate(bool none);
};
