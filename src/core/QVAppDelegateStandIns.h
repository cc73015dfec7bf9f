#pragma once

#include "core/QVAppDelegateServices.h"

#include <QString>

#include <functional>

class QVAppDelegate;

// The core's part of the delegate's services, with the interim stand-ins
// that let a run add, select and scan root folders before the browser, the
// source list and the main window's commands exist: a flat source list, a
// group list that only keeps the working tree (the main window layer puts
// its own in place), the add-folder command, the folder panel (a
// QFileDialog), alerts as message boxes, and the file-system and volume
// handling. The other layers add their own hooks. Main thread only.
class QVAppDelegateStandIns {
public:
    static QVAppDelegateServices services();

    // The browser's empty-state tip: 1 no root folder in the source list,
    // 2 none selected, 4 while a scan has passes outstanding, else 3
    // (0, groups shown, needs the browser).
    static int imageBrowserTip(const QVAppDelegate& delegate);

    // Adds the folder as a root folder: one already there is shown again
    // when it was removed from the source list; a new one gets its
    // bookmark and catalogue row, takes over the folders of the roots
    // around it, and is selected (and so scanned).
    static void doAddFolder(QVAppDelegate& delegate, const QString& folderPath);
    // A folder panel (folders only, one choice, no new folders) as a sheet
    // on the main window, at `folderPath`. A chosen folder other than the
    // one asked about drops the opened files; the choice is added after the
    // current event; the completion gets 1, or 0 when cancelled.
    static void doAddFolderWithCompletion(QVAppDelegate& delegate, const QString& folderPath,
                                          std::function<void(int result)> completion);
    // A warning message box, window-modal on the main window; it does not block.
    static void showAlert(QVAppDelegate& delegate, const QString& message, const QString& informativeText);
};
