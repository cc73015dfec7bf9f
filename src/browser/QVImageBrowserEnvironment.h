#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QVDatabase;
class QVDuplicateAutoMarkRules;
class QVThumbnailBufferManager;

namespace platform {
class OperationQueue;
}

// What the photo browser and its tip read of the application delegate: the
// thumbnail queues and connections, the thumbnail buffer, whether the large
// view is shown, the filter and the summary settings of the tip, and the
// duplicates' auto-mark rules. Taken from the running delegate; tests
// install their own. Main thread only.
struct QVImageBrowserEnvironment {
    std::shared_ptr<platform::OperationQueue> preloadThumbnailOperationQueue;
    std::shared_ptr<platform::OperationQueue> buildThumbOperationQueue;
    std::shared_ptr<QVDatabase> preloadThumbDb;
    // The build queue's connection and the longer side of built thumbnails
    // (rebuilds of stale thumbnails).
    std::shared_ptr<QVDatabase> buildThumbDb;
    qint64 buildThumbSize = 0;
    std::shared_ptr<QVDatabase> mainFileDb;
    std::shared_ptr<QVThumbnailBufferManager> thumbnailBufferManager;
    std::shared_ptr<QVDuplicateAutoMarkRules> autoMarkRules;
    bool isLargeViewMode = false;
    // QVFilterFlags: 1 flagged, 2 rated, 4 duplicates view, 8 smart filter.
    quint64 filter = 0;
    bool recurseSubFolder = true;
    // The selected smart filter's record (none without one).
    QVariant selectedSmartFilter;
    QString searchString;

    bool isDuplicatesView() const { return filter & 4; }

    // The override when one is set, else the application delegate's (an
    // empty environment without one).
    static QVImageBrowserEnvironment current();
    static void setOverride(std::optional<QVImageBrowserEnvironment> environment);
};
