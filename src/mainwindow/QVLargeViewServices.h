#pragma once

struct QVAppDelegateServices;

// The hub's large-view hooks, on the main window's large-view commands:
// whether the window shows the large view, the strip's new list after a
// regrouping, and the opened files shown in the large view.
struct QVLargeViewServices {
    static void install(QVAppDelegateServices& services);
};
