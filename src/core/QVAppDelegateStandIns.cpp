#include "core/QVAppDelegateStandIns.h"

#include "core/QVAliasManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateFileSystemEvents.h"
#include "core/QVAppDelegateStandInGroupList.h"
#include "core/QVAppDelegateStandInSourceList.h"
#include "core/QVDatabase.h"
#include "core/QVUtilities.h"
#include "platform/Bookmark.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

QVAppDelegateServices QVAppDelegateStandIns::services()
{
    QVAppDelegateServices services;
    services.makeSourceList = [](QVAppDelegate& delegate) -> std::shared_ptr<QVAppDelegateSourceList> {
        return std::make_shared<QVAppDelegateStandInSourceList>(delegate);
    };
    services.makeGroupList = [](QVAppDelegate&) -> std::shared_ptr<QVAppDelegateGroupList> {
        return std::make_shared<QVAppDelegateStandInGroupList>();
    };
    services.updateImageBrowserTipView = &QVAppDelegateStandIns::updateImageBrowserTipView;
    services.doAddFolder = &QVAppDelegateStandIns::doAddFolder;
    services.doAddFolderWithCompletion = &QVAppDelegateStandIns::doAddFolderWithCompletion;
    services.showAlert = &QVAppDelegateStandIns::showAlert;
    QVAppDelegateFileSystemEvents::install(services);
    return services;
}

int QVAppDelegateStandIns::imageBrowserTip(const QVAppDelegate& delegate)
{
    bool anyRoot = false;
    if (const auto manager = delegate.aliasManager()) {
        const QVAliasArray roots = manager->aliasArray();
        anyRoot = std::any_of(roots.cbegin(), roots.cend(), [](const auto& alias) { return !alias->isTrashed(); });
    }
    if (!anyRoot)
        return 1;
    if (delegate.selectedFolderPathArray().isEmpty())
        return 2;
    return delegate.isScanning() > 0 ? 4 : 3;
}

void QVAppDelegateStandIns::updateImageBrowserTipView(QVAppDelegate& delegate)
{
    QVAppDelegateMainWindow* mainWindow = delegate.mainWindow();
    if (!mainWindow)
        return;
    const int tip = imageBrowserTip(delegate);
    QString text = platform::localized(QStringLiteral("ImageBrowserTip%1").arg(tip));
    const QStringList folders = delegate.selectedFolderPathArray();
    if (!folders.isEmpty())
        text = folders.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + text;
    mainWindow->setPlaceholderText(text);
}

namespace {

// A main-thread write that gave up because a queue kept the catalogue busy
// says so; other failures stay silent.
void alertWhenBusy(QVAppDelegate& delegate, const QVDatabase& db)
{
    if (!db.lastFailureWasBusy())
        return;
    const auto& show = delegate.services().showAlert;
    (show ? show : &QVAppDelegateStandIns::showAlert)(delegate, platform::localized("CatalogueBusy"), QString());
}

} // namespace

void QVAppDelegateStandIns::doAddFolder(QVAppDelegate& delegate, const QString& folderPath)
{
    const auto manager = delegate.aliasManager();
    const auto db = delegate.mainFileDb();
    if (!manager || !db || folderPath.isEmpty())
        return;
    QVAliasObjectPtr alias = manager->findAliasObjectByPath(folderPath);
    if (alias) {
        if (!alias->isTrashed()) {
            const QPointer<QVAppDelegate> self(&delegate);
            platform::performOnMainThread([self, name = alias->displayName()] {
                if (self)
                    showAlert(*self, platform::localizedFormat(QStringLiteral("FolderAliasIsAlreadyExist"), name),
                              QString());
            });
            return;
        }
        const quint32 state = alias->state() & ~quint32(QVAliasStateTrashed);
        if (!db->updateFolderAliasWithId(alias->aliasId(), state))
            return alertWhenBusy(delegate, *db);
        alias->setState(state);
    } else {
        const QByteArray data = platform::Bookmark::create(folderPath);
        if (data.isEmpty())
            return;
        const quint32 type = QVUtilities::aliasTypeForURL(QUrl::fromLocalFile(folderPath));
        const qint64 aliasId = db->insertFolderAliasWithData(data, type, folderPath, 0);
        if (aliasId <= 0)
            return alertWhenBusy(delegate, *db);
        alias = QVAliasObject::aliasObjectWithId(aliasId, data, QUrl(), folderPath, QImage(), 0, type);
        alias->resolveWithMount(false, false, true);
        {
            std::lock_guard lock(delegate.insertFolderAliasLock());
            if (const auto queue = delegate.scanOperationQueue())
                queue->cancelAllOperations();
            manager->updateFolderByAliasObject(alias);
        }
        manager->addAliasObject(alias);
    }
    // A root shown again is no zombie any more, so it is watched again.
    manager->updateZombies();
    const QPointer<QVAppDelegate> self(&delegate);
    platform::performOnMainThread([self] {
        if (!self)
            return;
        if (self->services().updateStartAccessURLs)
            self->services().updateStartAccessURLs(*self);
        if (self->services().updateWatchPathsInBackground)
            self->services().updateWatchPathsInBackground(*self);
    });
    if (QVAppDelegateSourceList* sourceList = delegate.sourceTreeDataSource())
        sourceList->insertFolderAlias(alias);
}

void QVAppDelegateStandIns::doAddFolderWithCompletion(QVAppDelegate& delegate, const QString& folderPath,
                                                      std::function<void(int result)> completion)
{
    QVAppDelegateMainWindow* mainWindow = delegate.mainWindow();
    auto* panel = new QFileDialog(mainWindow ? mainWindow->window() : nullptr);
    panel->setObjectName(QStringLiteral("AddFolderPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    panel->setWindowTitle(platform::localized("AddFolderPanelTitle"));
    panel->setLabelText(QFileDialog::Accept, platform::localized("AddFolderPanelPrompt"));
    if (!folderPath.isEmpty())
        panel->setDirectory(folderPath);
    const QPointer<QVAppDelegate> self(&delegate);
    QObject::connect(panel, &QFileDialog::finished, panel, [self, panel, folderPath, completion](int code) {
        const QStringList chosen = panel->selectedFiles();
        const int result = code == QDialog::Accepted && !chosen.isEmpty() ? 1 : 0;
        if (self && result == 1) {
            const QString folder = chosen.first();
            if (QVUtilities::comparePath(folder, folderPath) != QVPathRelationSame)
                self->setOpenFiles(nullptr);
            platform::performOnMainThread([self, folder] {
                if (self)
                    doAddFolder(*self, folder);
            });
        }
        if (completion)
            completion(result);
    });
    panel->open();
}

void QVAppDelegateStandIns::showAlert(QVAppDelegate& delegate, const QString& message,
                                      const QString& informativeText)
{
    QVAppDelegateMainWindow* mainWindow = delegate.mainWindow();
    auto* box = new QMessageBox(QMessageBox::Warning, platform::localized("Larkspin"), message, QMessageBox::Ok,
                                mainWindow ? mainWindow->window() : nullptr);
    box->setObjectName(QStringLiteral("AlertSheet"));
    box->setInformativeText(informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(mainWindow ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}
