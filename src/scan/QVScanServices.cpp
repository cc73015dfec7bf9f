#include "scan/QVScanServices.h"

#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "scan/QVCheckFileItemExistAttachOperation.h"
#include "scan/QVCheckScanAttachOperationOperation.h"
#include "scan/QVScanDatabaseOperation.h"
#include "scan/QVScanFinishedManager.h"
#include "scan/QVScanFolderAttachOperation.h"
#include "scan/QVScanFolderOperation.h"

void QVScanServices::install()
{
    QVScanDatabaseOperation::setScanFolderOperationFactory(
        [](const QVariantMap& dictionary) -> std::shared_ptr<platform::Operation> {
            return QVScanFolderOperation::scanFolderOperationWithDictionary(dictionary);
        });
    QVCheckFileItemExistAttachOperation::setEnqueueAttachOperation(
        [](const std::shared_ptr<QVScanAttachOperation>& operation) {
            if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
                delegate->enqueueAttachOperation(operation);
        });
}

void QVScanServices::install(QVAppDelegateServices& services)
{
    install();
    services.makeScanFinishedManager = &QVScanFinishedManager::scanFinishedManager;
    services.scanFinishedArray = [](QVScanFinishedManager& manager) { return manager.scanFinishedArray(); };
    services.scanDatabaseOperation = [](const QVariantMap& dictionary) -> std::shared_ptr<platform::Operation> {
        return QVScanDatabaseOperation::scanDatabaseOperationWithDictionary(dictionary);
    };
    services.checkScanAttachOperation =
        [](const QVAppDelegateAttachListPtr& list) -> std::shared_ptr<platform::Operation> {
        return QVCheckScanAttachOperationOperation::checkScanAttachOperation(list);
    };
    services.checkFileItemExistAttachOperation = [](const QVariantMap& dictionary) -> QVAppDelegateServices::AttachOperation {
        return QVCheckFileItemExistAttachOperation::checkFileItemExistAttachOperationWithDictionary(dictionary);
    };
    services.scanFolderAttachOperation = [](const QVariantMap& dictionary) -> QVAppDelegateServices::AttachOperation {
        return QVScanFolderAttachOperation::scanFolderAttachOperationWithDictionary(dictionary);
    };
}
