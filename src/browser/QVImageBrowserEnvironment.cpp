/*
 * Gathers the application state the browser reads into one value, either from an installed
 * override or from the running delegate.
 */
#include "browser/QVImageBrowserEnvironment.h"

#include "browser/QVThumbnailBufferManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVDatabase.h"
#include "model/QVDuplicateAutoMarkRules.h"
#include "platform/OperationQueue.h"

namespace {

// A function-local static is built at first use, so it does not depend on the initialisation order
// of other globals.
std::optional<QVImageBrowserEnvironment>& override()
{
    static std::optional<QVImageBrowserEnvironment> environment;
    return environment;
}

} // namespace

QVImageBrowserEnvironment QVImageBrowserEnvironment::current()
{
    // An override replaces the whole environment; no field of it is filled in from the delegate.
    if (override())
        return *override();
    QVImageBrowserEnvironment environment;
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (!delegate)
        return environment;
    // The plain values are a snapshot of this moment, so callers ask again to see a changed filter
    // or mode. The shared pointers keep their objects alive while the copy exists.
    environment.preloadThumbnailOperationQueue = delegate->preloadThumbnailOperationQueue();
    environment.buildThumbOperationQueue = delegate->buildThumbOperationQueue();
    environment.preloadThumbDb = delegate->preloadThumbDb();
    environment.buildThumbDb = delegate->buildThumbDb();
    environment.buildThumbSize = delegate->thumbnailSize();
    environment.mainFileDb = delegate->mainFileDb();
    environment.thumbnailBufferManager = delegate->thumbnailBufferManager();
    environment.autoMarkRules = delegate->autoMarkRules();
    environment.isLargeViewMode = delegate->isLargeViewMode();
    environment.filter = delegate->filter();
    environment.recurseSubFolder = delegate->recurseSubFolder();
    environment.selectedSmartFilter = delegate->selectedSmartFilter();
    environment.searchString = delegate->searchString();
    return environment;
}

void QVImageBrowserEnvironment::setOverride(std::optional<QVImageBrowserEnvironment> environment)
{
    // Passing an empty optional brings the delegate's values back.
    override() = std::move(environment);
}
