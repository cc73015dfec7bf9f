#pragma once

#include "model/QVGroupItem.h"
#include "model/QVImageFileItem.h"

#include <QString>

// What the validation of the main window's menu items and toolbar items
// reads of the window, the browser, the large view, the source list and the
// application's settings: pure reads, answered from the current state.
// QVMainWindowValidationState answers them for the main window; tests
// answer them from a fake. Main thread only.
class QVMenuValidationState {
public:
    virtual ~QVMenuValidationState() = default;

    // Whether the command (a menu action's command name, or a toolbar
    // item's) is connected yet; a command that is not stays disabled.
    virtual bool isCommandBound(const QString& command) const = 0;

    // ---- Mode and settings -------------------------------------------------------------
    virtual bool isLargeViewMode() const = 0;
    // A slideshow is running (there is one at a time).
    virtual bool isSlideShowMode() const = 0;
    virtual bool recurseSubFolder() const = 0;
    virtual qint32 sortType() const = 0;
    virtual bool descendingSort() const = 0;
    virtual quint64 filter() const = 0;
    virtual bool hasSelectedSmartFilter() const = 0;

    // ---- Browser -----------------------------------------------------------------------
    // With `includeCollapse` the photos of collapsed groups count too.
    virtual bool hasSelect(bool includeCollapse) const = 0;
    virtual quint64 selectCount(bool includeCollapse) const = 0;
    virtual QVGroupItem::ImageList selectedFileArray(bool includeCollapse) const = 0;
    // The photo at the first selected position of the open groups, or null.
    virtual QVImageFileItem::Ptr firstSelectedFileItem() const = 0;
    virtual quint64 browserStyle() const = 0;
    virtual double thumbnailSize() const = 0;
    // The browser's go-to targets: 0 previous item, 1 next, 2 first, 3
    // last, 4 previous group, 5 next group, 6 first of the group, 7 last of
    // the group; whether the browser has one.
    virtual bool hasBrowserTarget(int target) const = 0;

    // Who has the keyboard in the window.
    enum class FirstResponder { Browser, SourceList, Other };
    virtual FirstResponder firstResponder() const = 0;

    // ---- Source list and clipboard -----------------------------------------------------------
    virtual qint64 sourceSelectionCount() const = 0;
    // The folder of the one selected row ("" with none, several, or a heading).
    virtual QString singleSourceFolderPath() const = 0;
    // The clipboard holds files of the importable image types.
    virtual bool pasteboardHasImageFiles() const = 0;
    virtual bool canBack() const = 0;
    virtual bool canForward() const = 0;

    // ---- Window frame --------------------------------------------------------------------------
    virtual bool isToolbarVisible() const = 0;
    virtual bool isSidebarShown() const = 0;
    virtual bool isFolderShown() const = 0;
    virtual bool isGroupShown() const = 0;
    // The info view of the mode shown (the large view's own in the large view).
    virtual bool isInfoShown() const = 0;
    virtual bool hideStatusBar() const = 0;

    // ---- Large view -------------------------------------------------------------------------------
    virtual qint64 stripCount() const = 0;
    // The strip can go there: 0 previous, 1 next, 2 first, 3 last.
    virtual bool stripCanGo(int target) const = 0;
    virtual QVImageFileItem::Ptr focusImageFileItem() const = 0;
    virtual bool focusCanZoomIn() const = 0;
    virtual bool focusCanZoomOut() const = 0;
    virtual bool focusShouldShowNavigation() const = 0;
    virtual bool isNavigationHidden() const = 0;
    virtual bool isPhotoBinShown() const = 0;
    virtual qint32 gridType() const = 0;
    virtual quint64 compareMode() const = 0;
    virtual quint64 largeViewStyle() const = 0;
};
