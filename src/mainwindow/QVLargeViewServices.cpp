#include "mainwindow/QVLargeViewServices.h"

#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "mainwindow/QVLargeViewCommands.h"
#include "mainwindow/QVMainWindowController.h"

void QVLargeViewServices::install(QVAppDelegateServices& services)
{
    services.isLargeViewMode = [](QVAppDelegate& delegate) {
        const QVMainWindowController* controller = delegate.mainWindowController();
        return controller && controller->largeViewCommands() && controller->largeViewCommands()->isLargeViewMode();
    };
    services.updateLargeViewData = [](QVAppDelegate& delegate) {
        if (QVMainWindowController* controller = delegate.mainWindowController())
            controller->updateLargeViewData();
    };
    services.openFilesEnterToLargeView = [](QVAppDelegate& delegate) {
        if (QVMainWindowController* controller = delegate.mainWindowController())
            controller->openFilesEnterToLargeView();
    };
}
