#pragma once

#include <QtGlobal>

#include <memory>

class QVImageFileItem;

// The position of a browser cell: the leaf group's position in the
// browser's list of leaf groups and the photo's position in that group.
// (-1, -3) means no cell; item -1 is the group header.
struct QVImageBrowserIndex {
    qint64 group = -1;
    qint64 item = -3;
};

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
