#pragma once

struct QVAppDelegateServices;

// The large view's part of the application delegate's services: the image
// loading manager, the two decoded-image buffers, the large-view controller
// and the slideshow controller made on first use, and the large view's
// end-of-scan call.
struct QVViewerServices {
    static void install(QVAppDelegateServices& services);
};
