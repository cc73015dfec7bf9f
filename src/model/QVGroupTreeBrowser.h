#pragma once
#include "model/QVGroupItem.h"

// What the group list and the publications need of the photo browser, the
// large view's photo strip and the main window. The browser installs itself
// on the group tree data source; without one the data source skips these
// calls (publications never wait, the group list scrolls nothing).
class QVGroupTreeBrowser {
public:
    virtual ~QVGroupTreeBrowser() = default;

    // ---- Whether a publication has to wait ----------------------------------
    // The browser's scroll view runs a scroll.
    virtual bool isScrolling() const = 0;
    // A drag out of the browser runs.
    virtual bool isDragging() const = 0;
    // A rubber-band selection runs in the browser.
    virtual bool isRubberBanding() const = 0;
    // The large view's photo strip scrolls (NO while it does not exist).
    virtual bool isStripScrolling() const = 0;

    // ---- Scrolling the browser to a group -------------------------------------
    // The y of a leaf group's header in the browser.
    virtual double groupItemPosition(const QVGroupItem::Ptr& leaf) const = 0;
    // The y of the browser's visible top.
    virtual double scrollPointY() const = 0;
    // The browser's thumbnail size in points (above 0).
    virtual double thumbnailSize() const = 0;
    virtual void scrollToPosition(double y, bool animation) = 0;
    // While YES the browser's own scrolling does not move the group list's
    // selection.
    virtual void setIgnoreScrollGroupOutlineView(bool ignore) = 0;

    // ---- After a publication ----------------------------------------------------
    // The thumbnail preloads and build priorities (duplicates view).
    virtual void preloadThumbnail() = 0;
    virtual void adjustBuildThumb() = 0;
    // The main window hands the browser the new leaf groups.
    virtual void updateImageBrowserViewData(const QVGroupItem::List& leaves) = 0;
    // The browser selects the group-list row of the group at its top.
    virtual void syncSelectForGroupOutlineView() = 0;
    // The photo strip and the browser's tip are refreshed.
    virtual void updateLargeViewData() = 0;
    virtual void updateImageBrowserTipView() = 0;
    // "UpdateSelect": the main window announces a selection change.
    virtual void selectDidChange() = 0;
    // "UpdateScrollCapture": the browser retakes its scroll position.
    virtual void updateScrollCapture() = 0;

    // ---- After a refresh of changed photos ------------------------------------
    virtual void reloadData() = 0;
    // The main window's information pane.
    virtual void updateInfo() = 0;
};
