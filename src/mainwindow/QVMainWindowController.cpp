#include "mainwindow/QVMainWindowController.h"

#include "core/QVAppDelegate.h"
#include "mainwindow/QVSmartFilterPredicateWindowController.h"
#include "platform/Localized.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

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
    buildSmartFilterMenu();
}

void QVMainWindowController::buildSmartFilterMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(platform::localized("Smart Filter"));
    m_newSmartFilterAction = menu->addAction(platform::localized("MenuNewSmartFilter"));
    m_editSmartFilterAction = menu->addAction(platform::localized("MenuEditSmartFilter"));
    connect(m_newSmartFilterAction, &QAction::triggered, this, &QVMainWindowController::createSmartFilter);
    connect(m_editSmartFilterAction, &QAction::triggered, this, &QVMainWindowController::editSelectedSmartFilter);
    connect(menu, &QMenu::aboutToShow, this, [this] {
        QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
        m_editSmartFilterAction->setEnabled(delegate && delegate->selectedSmartFilter().isValid());
    });
}

void QVMainWindowController::createSmartFilter()
{
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        delegate->smartFilterWindowController()->beginNewSmartFilter(m_window, nullptr);
}

void QVMainWindowController::editSelectedSmartFilter()
{
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    const QVariant selected = delegate ? delegate->selectedSmartFilter() : QVariant();
    if (selected.isValid())
        delegate->smartFilterWindowController()->beginEditSmartFilter(
            m_window, selected.toMap().value(QStringLiteral("name")).toString(), nullptr);
}

void QVMainWindowController::showWindow()
{
    loadWindow();
    m_window->show();
    m_window->raise();
}
