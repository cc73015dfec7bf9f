#pragma once

#include "core/QVAppDelegateServices.h"

#include <QString>

class QVAppDelegate;

// The core's part of the delegate's services, with the interim stand-ins
// that let a run select and scan root folders before the main window's
// commands exist: a group list that only keeps the working tree (the main
// window layer puts its own in place), alerts as message boxes, and the
// file-system and volume handling. The other layers add their own hooks
// (the source list and its commands come from the main window layer, the
// browser's tip from the browser layer). Main thread only.
class QVAppDelegateStandIns {
public:
    static QVAppDelegateServices services();

    // The browser's empty-state tip: 1 no root folder in the source list,
    // 2 none selected, 4 while a scan has passes outstanding, else 3
    // (0, groups shown, needs the browser).
    static int imageBrowserTip(const QVAppDelegate& delegate);

    // A warning message box, window-modal on the main window, named
    // `alertName`; it does not block.
    static constexpr const char* alertName = "AlertSheet";
    static void showAlert(QVAppDelegate& delegate, const QString& message, const QString& informativeText);
};
