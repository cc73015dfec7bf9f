/*
 * Connects the scan layer to its callers through function objects: static hooks on the passes, and
 * the callback fields of the delegate's services. Filling the fields makes no manager or
 * operation; each is made when its callback runs, with the databases and queues the delegate has
 * at that moment. The image importer and ExifTool makers also register their result as the shared
 * manager, so static lookups and the delegate reach the same object.
 */
#include "scan/QVScanServices.h"

#include "core/QVAliasManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVDatabase.h"
#include "platform/OperationQueue.h"
#include "scan/QVCheckFileItemExistAttachOperation.h"
#include "scan/QVCheckScanAttachOperationOperation.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVGeoManager.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVScanChangeOperation.h"
#include "scan/QVRemoveThumbOperation.h"
#include "scan/QVScanDatabaseOperation.h"
#include "scan/QVScanFinishedManager.h"
#include "scan/QVScanFolderOperation.h"
#include "scan/QVThumbnailSweepOperation.h"
#include "scan/QVUndecodableNameReport.h"

void QVScanServices::install(EnqueueAttachOperation enqueue)
{
    // An empty function clears both hooks, so the two links are on or off together.
    if (!enqueue) {
        QVScanDatabaseOperation::setScanFolderOperationFactory({});
        QVCheckFileItemExistAttachOperation::setEnqueueAttachOperation({});
        return;
    }
    // The factory makes no use of `enqueue`, yet it is set only along with it, to match the
    // unlinking above.
    QVScanDatabaseOperation::setScanFolderOperationFactory(
        [](const QVariantMap& dictionary) -> std::shared_ptr<platform::Operation> {
            return QVScanFolderOperation::scanFolderOperationWithDictionary(dictionary);
        });
    QVCheckFileItemExistAttachOperation::setEnqueueAttachOperation(std::move(enqueue));
}

void QVScanServices::install(QVAppDelegateServices& services)
{
    services.makeImageImporterManager = [] {
        auto manager = std::make_shared<QVImageImporterManager>();
        QVImageImporterManager::setSharedManager(manager);
        return manager;
    };
    // Roots removed while loading have their thumbnails removed on the
    // build queue.
    services.makeAliasManager = [](QVAppDelegate& delegate) {
        // Set before the manager is constructed; a handler set afterwards would come too late for
        // roots removed during loading.
        QVAliasManager::setRemoveThumbnailsHandler(
            QVRemoveThumbOperation::removeThumbnailsHandler(delegate.buildThumbDb(), delegate.buildThumbOperationQueue()));
        return std::make_shared<QVAliasManager>(delegate.mainFileDb());
    };
    services.makeGeoManager = [](QVAppDelegate& delegate) {
        auto manager = QVGeoManager::create();
        // The stored addresses are loaded before the manager is handed out, so its first user
        // already finds them.
        manager->loadAddressFromDb(delegate.mainFileDb());
        return manager;
    };
    services.makeExifToolManager = [] {
        auto manager = QVExifToolManager::create();
        QVExifToolManager::setSharedManager(manager);
        // The tool's type lists, filled off the main thread ahead of the
        // first edit or read that asks.
        if (manager)
            platform::OperationQueue::globalBackground()->addOperation(
                [weak = std::weak_ptr<QVExifToolManager>(manager)] {
                    // The queued block holds only a weak reference, so it does not keep the
                    // manager alive. If the manager is gone when the block runs, nothing is
                    // loaded; otherwise the lock keeps it for both loads.
                    if (const auto filled = weak.lock()) {
                        filled->loadWriteExts();
                        filled->loadReadExts();
                    }
                });
        return manager;
    };
    services.hasImageImporterForType = [](QVAppDelegate& delegate, const QString& typeIdentifier) {
        std::shared_ptr<QVImageImporterManager> manager = delegate.imageImporterManager();
        // Falls back to the shared manager while the delegate has none. With neither, the answer
        // is false for every type.
        if (!manager)
            manager = QVImageImporterManager::sharedManager();
        return manager && manager->imageImporterClassForImageUTI(typeIdentifier).has_value();
    };
    services.makeScanFinishedManager = &QVScanFinishedManager::scanFinishedManager;
    services.scanRequestFinished = &QVUndecodableNameReport::tell;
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
    services.makeThumbnailSweep = [](QVAppDelegate& delegate) -> std::shared_ptr<platform::Operation> {
        // The sweep needs both databases, so without either one there is no operation and the
        // caller gets null.
        if (!delegate.buildThumbDb() || !delegate.mainFileDb())
            return nullptr;
        auto sweep = std::make_shared<QVThumbnailSweepOperation>();
        sweep->setDb(delegate.buildThumbDb());
        // The catalogue is passed as a path and the thumbnail database as an object, so the sweep
        // is not given the delegate's catalogue connection.
        sweep->setFilesDbPath(delegate.mainFileDb()->databasePath());
        return sweep;
    };
    services.changeAttachOperation = [](const QVariantMap& dictionary) -> QVAppDelegateServices::AttachOperation {
        return QVScanChangeOperation::changeOperationWithDictionary(dictionary);
    };
}
