#pragma once

struct QVAppDelegateServices;

// The main window layer's part of the application delegate's services: the
// main window controller with its window loaded, the group list over its
// group tree data source, the smart filter editor, the folder history, and
// the main window's refresh operations (selection changed, filter control,
// group path bar, group menu button, search field).
struct QVMainWindowServices {
    static void install(QVAppDelegateServices& services);
};
