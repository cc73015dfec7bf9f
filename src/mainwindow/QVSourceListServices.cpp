/*
 * Fills the delegate's service hooks, so that the delegate can make the source list and add
 * folders without knowing the classes that do it.
 */
#include "mainwindow/QVSourceListServices.h"

#include "controls/QVOutlineScrollView.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVPathHistory.h"
#include "mainwindow/QVSourceListCommands.h"
#include "mainwindow/QVSourceTreeDataSource.h"

void QVSourceListServices::install(QVAppDelegateServices& services)
{
    services.makeSourceList = [](QVAppDelegate& delegate) -> std::shared_ptr<QVAppDelegateSourceList> {
        auto list = std::make_shared<QVSourceTreeDataSource>(delegate);
        // Without a main window controller the list is still made, only with no view attached; the
        // history is set either way.
        if (QVMainWindowController* controller = delegate.mainWindowController())
            list->setOutlineView(controller->sourceOutlineView(), controller->sourceScrollView());
        list->setPathHistory(delegate.pathHistory());
        return list;
    };
    services.doAddFolder = [](QVAppDelegate& delegate, const QString& folderPath) {
        // The command object lasts only for this statement, which is enough because its deferred
        // work holds the delegate and not the object.
        QVSourceListCommands(delegate, QVSourceListCommands::sourceListOf(delegate)).doAddFolder(folderPath);
    };
    services.doAddFolderWithCompletion = [](QVAppDelegate& delegate, const QString& folderPath,
                                            std::function<void(int)> completion) {
        QVSourceListCommands(delegate, QVSourceListCommands::sourceListOf(delegate))
            .doAddFolder(folderPath, std::move(completion));
    };
}
