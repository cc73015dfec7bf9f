#pragma once

#include <QtGlobal>

class QVAppDelegate;
struct QVAppDelegateServices;

// The browser layer's part of the application delegate's services: the
// decoded-thumbnail buffer (which looks positions up in the main browser),
// and the browser calls of a scan request and of the main window: reset,
// new leaf groups and the tip's kind. installHooks() points the preload
// hand-backs at the main browser; removeHooks() takes that away.
struct QVBrowserServices {
    static void install(QVAppDelegateServices& services);
    static void installHooks(QVAppDelegate& delegate);
    static void removeHooks();

    // The tip's kind: 1 no root folder in the source list, 2 none selected,
    // 0 while the browser shows groups, else 4 while a scan runs and 3.
    static qint64 imageBrowserTipKind(const QVAppDelegate& delegate, bool showsGroups);
    static void updateImageBrowserTipView(QVAppDelegate& delegate);
    // The main browser takes the main group list's leaf groups and reloads.
    static void updateImageBrowserViewData(QVAppDelegate& delegate);
};
