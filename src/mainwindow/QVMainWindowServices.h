#pragma once

struct QVAppDelegateServices;

// The main window layer's part of the application delegate's services: the
// main window controller with its window loaded, the group list over its
// group tree data source, and the smart filter editor.
struct QVMainWindowServices {
    static void install(QVAppDelegateServices& services);
};
