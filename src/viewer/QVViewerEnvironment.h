#pragma once

#include <QColorSpace>
#include <QList>

#include <functional>
#include <memory>

class QVDatabase;
class QVGeoManager;
class QVImageFileItem;
class QVImageBufferManager;
class QVLoadImageManager;
class QVViewerMainWindow;

namespace platform {
class OperationQueue;
}

// What the large view reads of the application delegate: the loading
// manager, the two decoded-image buffers, the main-thread connections, the
// slideshow and large-view flags, the main window and its colour space, the
// thumbnail queues with the preload connection (the photo strip's), and the
// place names of the geocoding manager. Taken afresh at
// each use from the delegate (or from the source a test installs). Main
// thread only.
struct QVViewerEnvironment {
    std::shared_ptr<QVLoadImageManager> loadImageManager;
    std::shared_ptr<QVImageBufferManager> fitInImageBufferManager;
    std::shared_ptr<QVImageBufferManager> actualSizeImageBufferManager;
    QVDatabase* mainFileDb = nullptr;
    QVDatabase* mainThumbDb = nullptr;
    bool isSlideShowMode = false;
    bool isLargeViewMode = false;
    std::shared_ptr<platform::OperationQueue> preloadThumbnailOperationQueue;
    std::shared_ptr<platform::OperationQueue> buildThumbOperationQueue;
    std::shared_ptr<QVDatabase> preloadThumbDb;
    QVViewerMainWindow* mainWindow = nullptr;
    QColorSpace colorSpace;
    std::shared_ptr<QVGeoManager> geoManager;

    // The photos selected in the main window's browser, in its order,
    // those of folded groups left out (the information panels' selection).
    QList<std::shared_ptr<QVImageFileItem>> selectedPhotos() const;

    static QVViewerEnvironment current();
    // An empty source restores the application delegate's.
    using Source = std::function<QVViewerEnvironment()>;
    static void setSource(Source source);
};
