#pragma once

class QAction;
class QString;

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
    // The main toolbar's item with that identifier, or null.
    virtual QAction* toolbarItemWithIdentifier(const QString& identifier) const = 0;
    // Leaves the large view for the browser (the large view's Escape).
    virtual void view_ThumbnailView() = 0;
    // Flags the selected photos, or unflags them when all are flagged (the
    // large view's Space).
    virtual void flagClicked() = 0;
};
