/*
 * Supplies the core's default hooks and the state behind the browser's empty-state tip. Hooks not
 * set here stay empty until another layer fills them, and a later layer may replace those that are
 * set.
 */
#include "core/QVAppDelegateStandIns.h"

#include "core/QVAliasManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateFileSystemEvents.h"
#include "core/QVAppDelegateStandInGroupList.h"
#include "platform/Localized.h"

#include <QMainWindow>
#include <QMessageBox>

QVAppDelegateServices QVAppDelegateStandIns::services()
{
    QVAppDelegateServices services;
    services.makeGroupList = [](QVAppDelegate&) -> std::shared_ptr<QVAppDelegateGroupList> {
        return std::make_shared<QVAppDelegateStandInGroupList>();
    };
    services.showAlert = &QVAppDelegateStandIns::showAlert;
    QVAppDelegateFileSystemEvents::install(services);
    return services;
}

int QVAppDelegateStandIns::imageBrowserTip(const QVAppDelegate& delegate)
{
    // The first missing condition decides: without a manager, or with trashed roots only, the
    // answer is 1 whatever is selected or being scanned.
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

void QVAppDelegateStandIns::showAlert(QVAppDelegate& delegate, const QString& message,
                                      const QString& informativeText)
{
    QVAppDelegateMainWindow* mainWindow = delegate.mainWindow();
    auto* box = new QMessageBox(QMessageBox::Warning, platform::localized("Larkspin"), message, QMessageBox::Ok,
                                mainWindow ? mainWindow->window() : nullptr);
    box->setObjectName(QString::fromLatin1(alertName));
    box->setInformativeText(informativeText);
    // open() returns at once, so the box must outlive this call and delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Without a main window there is no parent to be modal to, so the box blocks the whole
    // application's windows instead.
    box->setWindowModality(mainWindow ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}
