#pragma once

struct QVAppDelegateServices;

// The hub's hook that shows the opened files in the large view, on the main
// window's large-view commands (whether the window shows the large view and
// the strip's refresh after a regrouping are the display commands').
struct QVLargeViewServices {
    static void install(QVAppDelegateServices& services);
};
