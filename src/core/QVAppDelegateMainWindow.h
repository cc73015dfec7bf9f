#pragma once

#include <QString>
#include <QStringList>

class QMainWindow;
class QVProgressIndicator;

// What the application delegate and its stand-ins use of the main window
// controller (made by the main window layer): the window, showing it, the
// status spinner and the title.
// Main thread only.
class QVAppDelegateMainWindow {
public:
    virtual ~QVAppDelegateMainWindow() = default;

    virtual QMainWindow* window() const = 0;
    virtual void showWindow() = 0;
    // The spinner that runs while a scan has passes outstanding.
    virtual QVProgressIndicator* progressIndicatorInStatusBar() const = 0;
    virtual void updateWindowTitleWithFolderPaths(const QStringList& folderPaths) = 0;
};
