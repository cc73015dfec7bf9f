#pragma once
#include "model/QVGroupItem.h"

// What the group list and the publications need of the photo browser, the
// large view's photo strip and the main window. The main window installs an
// implementation on the group tree data source; every operation of this base
// does nothing (answers "standing still", position 0), so the base serves as
// the stand-in while no browser exists.
class QVGroupTreeBrowser {
public:
    virtual ~QVGroupTreeBrowser() = default;

    // ---- Whether a publication has to wait ----------------------------------
    // The browser's scroll view runs a scroll.
    virtual bool isScrolling() const { return false; }
    // A drag out of the browser runs.
    virtual bool isDragging() const { return false; }
    // A rubber-band selection runs in the browser.
    virtual bool isRubberBanding() const { return false; }
    // The large view's photo strip scrolls (NO while it does not exist).
    virtual bool isStripScrolling() const { return false; }

    // ---- Scrolling the browser to a group -------------------------------------
    // The y of a leaf group's header in the browser.
    virtual double groupItemPosition(const QVGroupItem::Ptr& /*leaf*/) const { return 0; }
    // The y of the browser's visible top.
    virtual double scrollPointY() const { return 0; }
    // The browser's thumbnail size in points (above 0).
    virtual double thumbnailSize() const { return 128; }
    virtual void scrollToPosition(double /*y*/, bool /*animation*/) {}
    // While YES the browser's own scrolling does not move the group list's
    // selection.
    virtual void setIgnoreScrollGroupOutlineView(bool /*ignore*/) {}

    // ---- After a publication ----------------------------------------------------
    // The thumbnail preloads and build priorities (duplicates view).
    virtual void preloadThumbnail() {}
    virtual void adjustBuildThumb() {}
    // The main window hands the browser the new leaf groups.
    virtual void updateImageBrowserViewData(const QVGroupItem::List& /*leaves*/) {}
    // The browser selects the group-list row of the group at its top.
    virtual void syncSelectForGroupOutlineView() {}
    // The photo strip and the browser's tip are refreshed.
    virtual void updateLargeViewData() {}
    virtual void updateImageBrowserTipView() {}
    // "UpdateSelect": the main window announces a selection change.
    virtual void selectDidChange() {}
    // "UpdateScrollCapture": the browser retakes its scroll position.
    virtual void updateScrollCapture() {}

    // ---- After a refresh of changed photos ------------------------------------
    virtual void reloadData() {}
    // The main window's information pane.
    virtual void updateInfo() {}
};
