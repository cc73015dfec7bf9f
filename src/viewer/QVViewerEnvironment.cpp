/*
 * Collects a snapshot of the application delegate's objects and flags, or hands the whole job to
 * an installed source. The source is a function-local static shared by reading and setting, and it
 * is consulted anew on each call, so a change takes effect at the next one.
 */
#include "viewer/QVViewerEnvironment.h"

#include "viewer/QVViewerMainWindow.h"

#include "browser/QVImageBrowserView.h"
#include "core/QVAppDelegate.h"
#include "core/QVDatabase.h"
#include "model/QVModelServices.h"

namespace {

QVViewerEnvironment::Source& source()
{
    static QVViewerEnvironment::Source s;
    return s;
}

QVViewerEnvironment fromDelegate()
{
    QVViewerEnvironment environment;
    environment.colorSpace = QVModelServices::mainWindowColorSpace();
    // Without a delegate only the colour space is filled in; the pointers stay null and the flags
    // false, so callers must check before use.
    const QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (!delegate)
        return environment;
    environment.loadImageManager = delegate->loadImageManager();
    environment.fitInImageBufferManager = delegate->fitInImageBufferManager();
    environment.actualSizeImageBufferManager = delegate->actualSizeImageBufferManager();
    // The two main connections are passed as bare pointers: unlike the shared members, the
    // snapshot does not keep them alive.
    environment.mainFileDb = delegate->mainFileDb().get();
    environment.mainThumbDb = delegate->mainThumbDb().get();
    environment.isSlideShowMode = delegate->isSlideShowMode();
    environment.isLargeViewMode = delegate->isLargeViewMode();
    environment.preloadThumbnailOperationQueue = delegate->preloadThumbnailOperationQueue();
    environment.buildThumbOperationQueue = delegate->buildThumbOperationQueue();
    environment.preloadThumbDb = delegate->preloadThumbDb();
    // Null when there is no main window or when it does not implement the viewer's interface.
    environment.mainWindow = dynamic_cast<QVViewerMainWindow*>(delegate->mainWindow());
    environment.geoManager = delegate->geoManager();
    return environment;
}

} // namespace

QList<std::shared_ptr<QVImageFileItem>> QVViewerEnvironment::selectedPhotos() const
{
    QVImageBrowserView* browser = mainWindow ? mainWindow->imageBrowserView() : nullptr;
    return browser ? browser->selectedFileArray(false) : QList<std::shared_ptr<QVImageFileItem>>();
}

QVViewerEnvironment QVViewerEnvironment::current()
{
    return source() ? source()() : fromDelegate();
}

void QVViewerEnvironment::setSource(Source s) { source() = std::move(s); }
