#include "mainwindow/QVMainWindowController.h"

#include "controls/QVProgressIndicator.h"
#include "core/QVAppDelegate.h"
#include "mainwindow/QVSmartFilterPredicateWindowController.h"
#include "platform/Localized.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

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

    m_placeholder = new QLabel(m_window);
    m_placeholder->setObjectName(QStringLiteral("PlaceholderView"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->setMargin(24);
    m_window->setCentralWidget(m_placeholder);

    m_progressIndicator = new QVProgressIndicator(m_window->statusBar());
    m_progressIndicator->setObjectName(QStringLiteral("ProgressIndicatorInStatusBar"));
    m_window->statusBar()->addPermanentWidget(m_progressIndicator);
    m_progressIndicator->hide();
}

void QVMainWindowController::updateWindowTitleWithFolderPaths(const QStringList& folderPaths)
{
    loadWindow();
    QString title;
    QString filePath;
    if (folderPaths.size() == 1) {
        filePath = folderPaths.first();
        title = QFileInfo(filePath).fileName();
        if (title.isEmpty())
            title = filePath; // the file system's root
    } else if (folderPaths.size() > 1) {
        title = platform::localizedFormat(QStringLiteral("Multiple Folders"),
                                          static_cast<qulonglong>(folderPaths.size()));
    }
    if (title.isEmpty())
        title = platform::localized("Larkspin");
    m_window->setWindowFilePath(filePath);
    m_window->setWindowTitle(title);
}

void QVMainWindowController::setPlaceholderText(const QString& text)
{
    loadWindow();
    m_placeholder->setText(text);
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
