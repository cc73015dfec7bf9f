#pragma once

struct QVAppDelegateServices;

// Where the program is put together. Each layer fills its own part of the
// application delegate's services (the core's defaults, the scan passes
// and managers, the thumbnails, the main window); this adds what joins the
// layers: the duplicates' auto-mark rules, the source list's hooks into the
// window (the browser's scroll reset, the toolbar's revalidation after a
// history push), and the process-wide hooks
// through which the model, the controls and the scan passes reach what the
// delegate owns, installed once its managers exist and removed at shutdown.
// Main thread.
struct QVAppComposition {
    static QVAppDelegateServices services();
};
