#include "mainwindow/QVMainWindowController.h"

#include "platform/Localized.h"

#include <QMainWindow>

QVMainWindowController::QVMainWindowController() = default;

QVMainWindowController::~QVMainWindowController()
{
    delete m_window;
}

void QVMainWindowController::loadWindow()
{
    if (m_window)
        return;
    m_window = new QMainWindow;
    m_window->setObjectName(QStringLiteral("MainWindow"));
    m_window->setWindowTitle(platform::localized("Larkspin"));
    m_window->resize(1200, 800);
}

void QVMainWindowController::showWindow()
{
    loadWindow();
    m_window->show();
    m_window->raise();
}
