/*
 * Fills the application delegate's service table with lambdas that build the main window layer's
 * objects and pass refresh requests on to the window controller. The refresh hooks look the
 * controller up through the delegate when they run, not when they are installed, so a call made
 * without a window does nothing or takes a fallback. install() also reads two hooks that are
 * already in the table, so whatever sets those defaults has to run before it.
 */
#include "mainwindow/QVMainWindowServices.h"

#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVAppDelegateStandInGroupList.h"
#include "mainwindow/QVDisplayCommands.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMainWindowGroupList.h"
#include "mainwindow/QVOpenWithCommands.h"
#include "mainwindow/QVPathHistory.h"
#include "mainwindow/QVPreferencesWindowController.h"
#include "mainwindow/QVSmartFilterPredicateWindowController.h"

#include <QMainWindow>

namespace {

// The delegate's refresh hook sent on to the main window controller.
QVAppDelegateServices::Action toController(void (QVMainWindowController::*operation)())
{
    // Only the member pointer is captured. The controller is looked up on each call, so the hook
    // does nothing while the delegate has no controller.
    return [operation](QVAppDelegate& delegate) {
        if (QVMainWindowController* controller = delegate.mainWindowController())
            (controller->*operation)();
    };
}

} // namespace

void QVMainWindowServices::install(QVAppDelegateServices& services)
{
    services.makeMainWindow = []() -> std::shared_ptr<QVAppDelegateMainWindow> {
        auto controller = std::make_shared<QVMainWindowController>();
        controller->loadWindow();
        return controller;
    };
    services.makeGroupList = [](QVAppDelegate& delegate) -> std::shared_ptr<QVAppDelegateGroupList> {
        QVMainWindowController* controller = delegate.mainWindowController();
        if (QVGroupTreeDataSource* dataSource = controller ? controller->groupTreeDataSource() : nullptr)
            return std::make_shared<QVMainWindowGroupList>(dataSource);
        return std::make_shared<QVAppDelegateStandInGroupList>();
    };
    services.makeSmartFilterWindowController = [] {
        auto controller = std::make_shared<QVSmartFilterPredicateWindowController>();
        controller->loadWindow();
        return controller;
    };
    services.makePathHistory = [] { return std::make_shared<QVPathHistory>(); };
    services.makePreferencesWindowController = [] {
        QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
        // This factory gets no delegate argument and goes through the default one. With no
        // delegate or no main window, the controller is built with a null window.
        QVAppDelegateMainWindow* mainWindow = delegate ? delegate->mainWindow() : nullptr;
        return std::make_shared<QVPreferencesWindowController>(mainWindow ? mainWindow->window() : nullptr);
    };
    services.showPreferencesWindow = [](QVPreferencesWindowController& controller) { controller.showWindow(); };
    auto toOpenWithCommands = [](void (QVOpenWithCommands::*update)(QMenu*)) {
        return [update](QVAppDelegate& delegate, QMenu* menu) {
            QVMainWindowController* controller = delegate.mainWindowController();
            if (QVOpenWithCommands* commands = controller ? controller->openWithCommands() : nullptr)
                (commands->*update)(menu);
        };
    };
    services.updateOpenWithMenu = toOpenWithCommands(&QVOpenWithCommands::updateOpenWithMenu);
    services.updateShareMenu = toOpenWithCommands(&QVOpenWithCommands::updateShareMenu);
    services.selectDidChange = toController(&QVMainWindowController::selectDidChange);
    services.updateFilterSegmentControl = toController(&QVMainWindowController::updateFilterSegmentControl);
    services.updateGroupPathControl = toController(&QVMainWindowController::updateGroupPathControl);
    services.updateGroupMenuButton = toController(&QVMainWindowController::updateGroupMenuButton);
    services.updateSearchField = toController(&QVMainWindowController::updateSearchField);
    // The window's refreshes after a regrouping; without a window the
    // browser layer's own.
    auto withFallback = [](void (QVMainWindowController::*operation)(), QVAppDelegateServices::Action fallback) {
        // The fallback is captured by value and runs only when there is no controller, never in
        // addition to the controller's operation.
        return [operation, fallback](QVAppDelegate& delegate) {
            if (QVMainWindowController* controller = delegate.mainWindowController())
                (controller->*operation)();
            else if (fallback)
                fallback(delegate);
        };
    };
    // The old hook is copied as an argument before the assignment replaces it, so it lives on as
    // the fallback. Installing twice on one table would wrap the first wrapper, which still ends
    // at the same function.
    services.updateImageBrowserViewData =
        withFallback(&QVMainWindowController::updateImageBrowserViewData, services.updateImageBrowserViewData);
    services.updateImageBrowserTipView =
        withFallback(&QVMainWindowController::updateImageBrowserTipView, services.updateImageBrowserTipView);
    services.updateLargeViewData = toController(&QVMainWindowController::updateLargeViewData);
    services.isLargeViewMode = [](QVAppDelegate& delegate) {
        const QVMainWindowController* controller = delegate.mainWindowController();
        return controller && QVDisplayCommands::shownLargeView(*controller);
    };
}
