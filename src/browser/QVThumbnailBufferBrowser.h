#pragma once

#include "browser/QVImageBrowserIndex.h"

#include <memory>

class QVImageFileItem;

// What the thumbnail buffer asks of the main window's browser: where a photo
// is shown, how many leaf groups there are and how many photos each holds.
// Main thread only.
class QVThumbnailBufferBrowser {
public:
    virtual ~QVThumbnailBufferBrowser();
    // (-1, -3) for a photo that is not shown.
    virtual QVImageBrowserIndex indexForImageFile(const std::shared_ptr<QVImageFileItem>& item) const = 0;
    virtual qint64 leafGroupCount() const = 0;
    virtual qint64 imageFileCountOfLeafGroup(qint64 group) const = 0;
};
