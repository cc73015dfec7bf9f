#include "mainwindow/QVMainWindowController.h"

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserView.h"
#include "controls/QVProgressIndicator.h"
#include "core/QVAppDelegate.h"
#include "controls/QVOutlineScrollView.h"
#include "mainwindow/QVSmartFilterPredicateWindowController.h"
#include "model/QVGroupBackgroundBar.h"
#include "model/QVGroupOutlineView.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVGroupView.h"
#include "platform/Localized.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>

QVMainWindowController::QVMainWindowController() = default;

QVMainWindowController::~QVMainWindowController()
{
    if (m_groupTreeDataSource) {
        // No waiting publication may reach the browser once it is gone.
        m_groupTreeDataSource->cancelDelayedPublications();
        m_groupTreeDataSource->setBrowser(nullptr);
    }
    delete m_window;
    delete m_groupTreeDataSource;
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

    buildPanes();

    m_progressIndicator = new QVProgressIndicator(m_window->statusBar());
    m_progressIndicator->setObjectName(QStringLiteral("ProgressIndicatorInStatusBar"));
    m_window->statusBar()->addPermanentWidget(m_progressIndicator);
    m_progressIndicator->hide();
}

void QVMainWindowController::buildPanes()
{
    m_mainSplitView = new QSplitter(Qt::Horizontal, m_window);
    m_mainSplitView->setObjectName(QStringLiteral("MainSplitView"));
    m_mainSplitView->setChildrenCollapsible(false);

    m_groupView = new QVGroupView(m_mainSplitView);
    m_groupView->setObjectName(QStringLiteral("GroupView"));
    m_groupView->setMinimumWidth(160);
    auto* bar = new QVGroupBackgroundBar(m_groupView);
    bar->setObjectName(QStringLiteral("GroupBackgroundBar"));
    auto* title = new QLabel(platform::localized("GroupListTitle"), bar);
    title->setProperty("tag", 1);
    title->setIndent(6);
    m_groupScrollView = new QVOutlineScrollView(m_groupView);
    m_groupScrollView->setObjectName(QStringLiteral("GroupOutlineScrollView"));
    m_groupScrollView->setIsGroupOutlineScrollView(true);
    m_groupOutlineView = new QVGroupOutlineView;
    m_groupOutlineView->setObjectName(QStringLiteral("GroupOutlineView"));
    m_groupScrollView->setDocumentView(m_groupOutlineView);

    m_groupTreeDataSource = new QVGroupTreeDataSource;
    m_groupTreeDataSource->setObjectName(QStringLiteral("GroupTreeDataSource"));
    m_groupTreeDataSource->setOutlineView(m_groupOutlineView, m_groupScrollView);
    m_imageBrowserContainerView = QVImageBrowserContainerView::makeMainBrowser(m_groupTreeDataSource, m_mainSplitView);
    m_mainSplitView->addWidget(m_groupView);
    m_mainSplitView->addWidget(m_imageBrowserContainerView);
    m_mainSplitView->setStretchFactor(0, 0);
    m_mainSplitView->setStretchFactor(1, 1);
    m_mainSplitView->setSizes({240, m_window->width() - 240});
    m_window->setCentralWidget(m_mainSplitView);

    m_groupOutlineView->setKeyViews(imageBrowserView(), nullptr, {});
    QVGroupTreeDataSource::setMainDataSource(m_groupTreeDataSource);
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

QVImageBrowserView* QVMainWindowController::imageBrowserView() const
{
    return m_imageBrowserContainerView ? m_imageBrowserContainerView->imageBrowserView() : nullptr;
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
