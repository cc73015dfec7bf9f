#pragma once

// What the large view needs of the main window controller, which the main
// window layer (above this one) implements beside QVAppDelegateMainWindow;
// the viewer finds it by casting the application delegate's main window.
// Main thread only.
class QVViewerMainWindow {
public:
    virtual ~QVViewerMainWindow() = default;

    // The main toolbar revalidates its visible items (the zoom commands,
    // after a pane's animated fit-in or actual size).
    virtual void validateVisibleToolbarItems() = 0;
};
