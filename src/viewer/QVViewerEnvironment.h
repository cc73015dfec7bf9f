#pragma once

#include <QColorSpace>

#include <functional>
#include <memory>

class QVDatabase;
class QVImageBufferManager;
class QVLoadImageManager;
class QVViewerMainWindow;

// What the large view reads of the application delegate: the loading
// manager, the two decoded-image buffers, the main-thread connections, the
// slideshow flag, the main window and its colour space. Taken afresh at
// each use from the delegate (or from the source a test installs). Main
// thread only.
struct QVViewerEnvironment {
    std::shared_ptr<QVLoadImageManager> loadImageManager;
    std::shared_ptr<QVImageBufferManager> fitInImageBufferManager;
    std::shared_ptr<QVImageBufferManager> actualSizeImageBufferManager;
    QVDatabase* mainFileDb = nullptr;
    QVDatabase* mainThumbDb = nullptr;
    bool isSlideShowMode = false;
    QVViewerMainWindow* mainWindow = nullptr;
    QColorSpace colorSpace;

    static QVViewerEnvironment current();
    // An empty source restores the application delegate's.
    using Source = std::function<QVViewerEnvironment()>;
    static void setSource(Source source);
};
