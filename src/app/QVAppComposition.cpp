#include "app/QVAppComposition.h"

#include "browser/QVBrowserServices.h"
#include "browser/QVImageBrowserScrollArea.h"
#include "browser/QVImageBrowserView.h"
#include "controls/QVOutlineScrollView.h"
#include "controls/QVScrollView.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateStandIns.h"
#include "core/QVDatabase.h"
#include "mainwindow/QVLargeViewServices.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMainWindowServices.h"
#include "mainwindow/QVSlideShowCommands.h"
#include "mainwindow/QVSmartFilterPredicateWindowController.h"
#include "mainwindow/QVSourceListServices.h"
#include "mainwindow/QVSourceTreeDataSource.h"
#include "model/QVDuplicateAutoMarkRules.h"
#include "model/QVModelServices.h"
#include "model/QVUTITypeCriterion.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/TypeIdentifier.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVExifToolWriteRecord.h"
#include "scan/QVGeoManager.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanServices.h"
#include "viewer/QVViewerServices.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// What the model's photos and groups reach: the main-thread connections,
// the reader registry, the geocoding manager and the scan's grouping.
void installModelHooks(QVAppDelegate& delegate)
{
    const QPointer<QVAppDelegate> self(&delegate);
    QVModelServices::setMainFileDb([self]() -> QVDatabase* { return self ? self->mainFileDb().get() : nullptr; });
    QVModelServices::setMainThumbDb([self]() -> QVDatabase* { return self ? self->mainThumbDb().get() : nullptr; });
    const std::weak_ptr<QVImageImporterManager> importers = delegate.imageImporterManager();
    QVModelServices::setIsVectorType([importers](const QString& type) {
        const auto manager = importers.lock();
        return manager && manager->isVector(type);
    });
    QVModelServices::setHasImageImporter([importers](const QString& path) {
        const auto manager = importers.lock();
        return manager && manager->imageImporterForImageURL(path) != nullptr;
    });
    // Place names come from the geocoding manager's cache; unknown positions
    // are queued for it.
    const std::weak_ptr<QVGeoManager> geo = delegate.geoManager();
    QVModelServices::setAddressForLocation([geo](const QVLocation& location) -> QVariant {
        const auto manager = geo.lock();
        return manager ? manager->addressDictionaryWithLocation(location) : QVariant();
    });
    QVModelServices::setRequestAddress([geo](const QVLocation& location) {
        if (const auto manager = geo.lock())
            manager->addLocationToReverseGeocoding(std::make_shared<const QVLocation>(location));
    });
    // The hooks are removed before the delegate goes away.
    QVAppDelegate* hub = &delegate;
    QVModelServices::setGroupTypeArrayForScan([hub] { return hub->groupTypeArrayForScan(); });
}

// What the scan passes read of the delegate. Its members are made once at
// start-up and kept until the queues have stopped at shutdown; the two
// settings are atomics.
void installScanEnvironment(QVAppDelegate& delegate)
{
    QVAppDelegate* hub = &delegate;
    const QPointer<QVAppDelegate> self(&delegate);
    QVScanEnvironment::setSource([hub, self] {
        QVScanEnvironment environment;
        environment.aliasManager = hub->aliasManager();
        environment.insertFolderAliasLock = &hub->insertFolderAliasLock();
        environment.recurseSubFolderForOpenFiles = hub->recurseSubFolderForOpenFiles();
        environment.dontAutoSyncIPTC = hub->dontAutoSyncIPTC();
        environment.imageImporterManager = hub->imageImporterManager();
        if (!environment.imageImporterManager)
            environment.imageImporterManager = QVImageImporterManager::sharedManager();
        environment.exifToolManager = hub->exifToolManager();
        if (!environment.exifToolManager)
            environment.exifToolManager = QVExifToolManager::sharedManager();
        environment.scanFinishedManager = hub->scanFinishedManager();
        // The end belongs to the request under way when the pass started.
        const quint64 generation = hub->scanGeneration();
        environment.scanFinished = [self, generation] {
            platform::performOnMainThreadInDefaultMode([self, generation] {
                if (self)
                    self->scanFinished(generation);
            });
        };
        return environment;
    });
    QVScanServices::install([self](const std::shared_ptr<QVScanAttachOperation>& operation) {
        if (self)
            self->enqueueAttachOperation(operation);
    });
}

// The file types the smart filters offer are the ones the image readers
// open, named by the type table: "jpg (JPEG image)".
void installTypeTexts()
{
    QVUTITypeCriterion::setTypeTextProvider([](const QString& type) {
        return QVUTITypeCriterion::TypeTexts{platform::TypeIdentifier::preferredExtension(type),
                                             platform::TypeIdentifier::description(type)};
    });
}

QStringList readableImageTypes(const QVAppDelegate& delegate)
{
    auto manager = delegate.imageImporterManager();
    if (!manager)
        manager = QVImageImporterManager::sharedManager();
    QStringList types = manager ? manager->supportImageTypes() : QStringList();
    types.removeDuplicates();
    return types;
}

// The bridge notes its batches beside the catalogue until they end; what
// an earlier run cut short left is swept away now, off the main thread
// (a write waits for the sweep).
void installExifToolWriteRecord(const QVAppDelegate& delegate)
{
    const std::shared_ptr<QVExifToolManager> manager = delegate.exifToolManager();
    if (!manager || !delegate.mainFileDb())
        return;
    auto record = std::make_shared<QVExifToolWriteRecord>(
        QFileInfo(delegate.mainFileDb()->databasePath()).absolutePath() + QStringLiteral("/ExifToolWrites"));
    manager->setWriteRecord(record);
    platform::OperationQueue::globalBackground()->addOperation([record] { record->sweep(); });
}

void installHooks(QVAppDelegate& delegate)
{
    installTypeTexts();
    installExifToolWriteRecord(delegate);
    installModelHooks(delegate);
    installScanEnvironment(delegate);
    QVBrowserServices::installHooks(delegate);
    QVSlideShowCommands::install(delegate);
    // Animated wheel scrolls of the lists hold the thumbnail builds.
    const std::weak_ptr<platform::OperationQueue> builds = delegate.buildThumbOperationQueue();
    QVScrollView::setBuildQueueSuspendHook([builds](bool suspend) {
        if (const auto queue = builds.lock())
            queue->setSuspended(suspend);
    });
    const QPointer<QVAppDelegate> self(&delegate);
    QVOutlineScrollView::setDuplicatesViewHook([self] { return self && (self->filter() & 4); });
}

void removeHooks()
{
    QVModelServices::setMainFileDb({});
    QVModelServices::setMainThumbDb({});
    QVModelServices::setIsVectorType({});
    QVModelServices::setHasImageImporter({});
    QVModelServices::setAddressForLocation({});
    QVModelServices::setRequestAddress({});
    QVModelServices::setGroupTypeArrayForScan({});
    QVScanEnvironment::setSource({});
    QVScanServices::install(QVScanServices::EnqueueAttachOperation());
    QVBrowserServices::removeHooks();
    QVSlideShowCommands::remove();
    QVScrollView::setBuildQueueSuspendHook({});
    QVOutlineScrollView::setDuplicatesViewHook({});
    QVUTITypeCriterion::setTypeTextProvider(nullptr);
    QVExifToolManager::setSharedManager(nullptr);
    QVImageImporterManager::setSharedManager(nullptr);
}

} // namespace

QVAppDelegateServices QVAppComposition::services()
{
    QVAppDelegateServices services = QVAppDelegateStandIns::services();
    QVScanServices::install(services);
    QVBrowserServices::install(services);
    QVViewerServices::install(services);
    QVMainWindowServices::install(services);
    QVLargeViewServices::install(services);
    QVSourceListServices::install(services);
    // The smart filter editor offers the readers' types.
    services.makeSmartFilterWindowController = [make = services.makeSmartFilterWindowController] {
        auto controller = make ? make() : nullptr;
        if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate(); controller && delegate)
            controller->setSupportImageTypes(readableImageTypes(*delegate));
        return controller;
    };
    // The source list's selection reaches the window: each handled
    // selection starts the browser's scrolling afresh, and a history push
    // revalidates the toolbar so that Back and Forward follow at once.
    services.makeSourceList = [make = services.makeSourceList](QVAppDelegate& delegate) {
        std::shared_ptr<QVAppDelegateSourceList> list = make ? make(delegate) : nullptr;
        if (auto* tree = dynamic_cast<QVSourceTreeDataSource*>(list.get())) {
            const QPointer<QVAppDelegate> self(&delegate);
            tree->setValidateToolbarHandler([self] {
                if (QVMainWindowController* controller = self ? self->mainWindowController() : nullptr)
                    controller->validateVisibleToolbarItems();
            });
            tree->setResetBrowserScrollHandler([self] {
                QVMainWindowController* controller = self ? self->mainWindowController() : nullptr;
                QVImageBrowserView* browser = controller ? controller->imageBrowserView() : nullptr;
                if (browser && browser->scrollView())
                    browser->scrollView()->resetAllScrollStatus();
            });
        }
        return list;
    };
    services.makeAutoMarkRules = [] { return std::make_shared<QVDuplicateAutoMarkRules>(); };
    services.installHooks = &installHooks;
    services.removeHooks = &removeHooks;
    return services;
}
