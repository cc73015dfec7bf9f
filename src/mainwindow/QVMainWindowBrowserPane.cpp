/*
 * Makes the main window's photo browser and ties it to the group list's data source before
 * returning its interface.
 */
#include "mainwindow/QVMainWindowBrowserPane.h"

#include "mainwindow/QVMainWindowBrowserStandIn.h"

QVMainWindowBrowserPane* QVMainWindowBrowserPane::make(QWidget* parent, QVGroupTreeDataSource* dataSource)
{
    auto* browser = new QVMainWindowBrowserStandIn(parent);
    browser->setObjectName(QStringLiteral("ImageBrowserView"));
    browser->setGroupTreeDataSource(dataSource);
    return browser;
}
