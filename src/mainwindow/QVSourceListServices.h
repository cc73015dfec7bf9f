#pragma once

struct QVAppDelegateServices;

// The source list's part of the application delegate's services: the
// source list in the main window's folder pane and the add-folder command
// of the opened-files road.
struct QVSourceListServices {
    static void install(QVAppDelegateServices& services);
};
