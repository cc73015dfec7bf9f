#pragma once

#include "core/QVAppDelegateMainWindow.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QAction;
class QMainWindow;
class QSplitter;
class QVGroupOutlineView;
class QVGroupTreeDataSource;
class QVGroupView;
class QVImageBrowserContainerView;
class QVImageBrowserView;
class QVOutlineScrollView;
class QVProgressIndicator;

// The main window and its panes: the group list (a bar above the group
// outline in its scroll view) and, beside it in a split view, the photo
// browser's pane; a status bar with the scan spinner;
// the "Smart Filter" menu. The group list's data source is made the main
// data source, which the publications of the scans go to.
class QVMainWindowController : public QObject, public QVAppDelegateMainWindow {
    Q_OBJECT
public:
    QVMainWindowController();
    ~QVMainWindowController() override;

    // Builds the window and its panes once.
    void loadWindow();
    void showWindow() override;
    QMainWindow* window() const override { return m_window; }

    // The spinner at the right end of the status bar, which runs while a
    // scan has passes outstanding.
    QVProgressIndicator* progressIndicatorInStatusBar() const override { return m_progressIndicator; }
    // The window title for the selected folders: one folder gives its last
    // path component (and the folder as the window's file path), several
    // the "Multiple Folders" text with their count, none "Larkspin".
    void updateWindowTitleWithFolderPaths(const QStringList& folderPaths) override;

    // The group list and the browser region (null before loadWindow).
    QVGroupTreeDataSource* groupTreeDataSource() const { return m_groupTreeDataSource; }
    QVGroupView* groupView() const { return m_groupView; }
    QVOutlineScrollView* groupScrollView() const { return m_groupScrollView; }
    QVGroupOutlineView* groupOutlineView() const { return m_groupOutlineView; }
    QVImageBrowserContainerView* imageBrowserContainerView() const { return m_imageBrowserContainerView; }
    QVImageBrowserView* imageBrowserView() const;
    QSplitter* mainSplitView() const { return m_mainSplitView; }

    // The "Smart Filter" menu: the editor sheet for a new filter, or for
    // the selected saved filter (disabled while none is saved).
    void createSmartFilter();
    void editSelectedSmartFilter();
    QAction* newSmartFilterAction() const { return m_newSmartFilterAction; }
    QAction* editSmartFilterAction() const { return m_editSmartFilterAction; }

private:
    void buildSmartFilterMenu();
    void buildPanes();

    QMainWindow* m_window = nullptr;
    QVProgressIndicator* m_progressIndicator = nullptr;
    QVGroupTreeDataSource* m_groupTreeDataSource = nullptr;
    QSplitter* m_mainSplitView = nullptr;
    QVGroupView* m_groupView = nullptr;
    QVOutlineScrollView* m_groupScrollView = nullptr;
    QVGroupOutlineView* m_groupOutlineView = nullptr;
    QVImageBrowserContainerView* m_imageBrowserContainerView = nullptr;
    QAction* m_newSmartFilterAction = nullptr;
    QAction* m_editSmartFilterAction = nullptr;
};
