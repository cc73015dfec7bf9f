#include "scan/QVScanEnvironment.h"

#include "core/QVAppDelegate.h"
#include "platform/MainThread.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVImageImporterManager.h"


namespace {

std::mutex g_overrideMutex;
std::optional<QVScanEnvironment> g_override;

} // namespace

QVScanEnvironment QVScanEnvironment::current()
{
    {
        std::lock_guard lock(g_overrideMutex);
        if (g_override)
            return *g_override;
    }
    QVScanEnvironment environment;
    environment.imageImporterManager = QVImageImporterManager::sharedManager();
    environment.exifToolManager = QVExifToolManager::sharedManager();
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (delegate) {
        // Members made once at start-up and kept until the queues have
        // stopped at shutdown; the two settings are atomics.
        environment.aliasManager = delegate->aliasManager();
        environment.insertFolderAliasLock = &delegate->insertFolderAliasLock();
        environment.recurseSubFolderForOpenFiles = delegate->recurseSubFolderForOpenFiles();
        environment.dontAutoSyncIPTC = delegate->dontAutoSyncIPTC();
        if (const auto importers = delegate->imageImporterManager())
            environment.imageImporterManager = importers;
        if (const auto tool = delegate->exifToolManager())
            environment.exifToolManager = tool;
    }
    // The end belongs to the request under way when the pass started.
    const quint64 generation = delegate ? delegate->scanGeneration() : 0;
    environment.scanFinished = [generation] {
        platform::performOnMainThreadInDefaultMode([generation] {
            if (QVAppDelegate* d = QVAppDelegate::defaultAppDelegate())
                d->scanFinished(generation);
        });
    };
    return environment;
}

void QVScanEnvironment::setOverride(std::optional<QVScanEnvironment> environment)
{
    std::lock_guard lock(g_overrideMutex);
    g_override = std::move(environment);
}

bool QVScanEnvironment::isReadableFileExt(const QString& extension) const
{
    return exifToolManager && exifToolManager->isReadableFileExt(extension);
}
