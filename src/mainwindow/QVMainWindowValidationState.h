#pragma once

#include "mainwindow/QVMainWindowLargeView.h"
#include "mainwindow/QVMenuValidationState.h"

class QVAppDelegate;
class QVImageBrowserView;
class QVMainWindowController;

// What the menu and toolbar validation read, answered from the main
// window: its menu's bindings and frame, the browser, the large view shown
// (QVMainWindowLargeView), the source list, the folder history, the
// clipboard and the application delegate's settings. Main thread only.
class QVMainWindowValidationState : public QVMenuValidationState {
public:
    explicit QVMainWindowValidationState(const QVMainWindowController& controller) : m_controller(controller) {}

    bool isCommandBound(const QString& command) const override;

    bool isLargeViewMode() const override;
    bool isSlideShowMode() const override;
    bool recurseSubFolder() const override;
    qint32 sortType() const override;
    bool descendingSort() const override;
    quint64 filter() const override;
    bool hasSelectedSmartFilter() const override;

    bool hasSelect(bool includeCollapse) const override;
    quint64 selectCount(bool includeCollapse) const override;
    QVGroupItem::ImageList selectedFileArray(bool includeCollapse) const override;
    QVImageFileItem::Ptr firstSelectedFileItem() const override;
    quint64 browserStyle() const override;
    double thumbnailSize() const override;
    bool hasBrowserTarget(int target) const override;
    FirstResponder firstResponder() const override;

    qint64 sourceSelectionCount() const override;
    QString singleSourceFolderPath() const override;
    bool pasteboardHasImageFiles() const override;
    bool canBack() const override;
    bool canForward() const override;

    bool isToolbarVisible() const override;
    bool isSidebarShown() const override;
    bool isFolderShown() const override;
    bool isGroupShown() const override;
    bool isInfoShown() const override;
    bool hideStatusBar() const override;

    qint64 stripCount() const override;
    bool stripCanGo(int target) const override;
    QVImageFileItem::Ptr focusImageFileItem() const override;
    bool focusCanZoomIn() const override;
    bool focusCanZoomOut() const override;
    bool focusShouldShowNavigation() const override;
    bool isNavigationHidden() const override;
    bool isPhotoBinShown() const override;
    qint32 gridType() const override;
    quint64 compareMode() const override;
    quint64 largeViewStyle() const override;

private:
    QVAppDelegate* delegate() const;
    QVImageBrowserView* browser() const;
    // The large view while the window shows it.
    QVMainWindowLargeView* largeView() const;
    QVMainWindowLargeView::Pane* focusPane() const;

    const QVMainWindowController& m_controller;
};
