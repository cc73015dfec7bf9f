#pragma once

struct QVAppDelegateServices;

// The thumbnail layer's part of the application delegate's services: the
// decoded-thumbnail buffer, which photos hand their thumbnails to.
struct QVBrowserServices {
    static void install(QVAppDelegateServices& services);
};
