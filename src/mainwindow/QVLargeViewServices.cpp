/*
 * Sets the hub's hook for opened files, which looks up the main window's controller at each call
 * and does nothing while there is none.
 */
#include "mainwindow/QVLargeViewServices.h"

#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "mainwindow/QVMainWindowController.h"

void QVLargeViewServices::install(QVAppDelegateServices& services)
{
    services.openFilesEnterToLargeView = [](QVAppDelegate& delegate) {
        if (QVMainWindowController* controller = delegate.mainWindowController())
            controller->openFilesEnterToLargeView();
    };
}
