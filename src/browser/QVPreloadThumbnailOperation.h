#pragma once

#include "browser/QVPreloadThumbnailObject.h"
#include "platform/OperationQueue.h"

#include <QColorSpace>
#include <QMetaType>
#include <QVariantMap>

#include <functional>
#include <memory>

class QVDatabase;

// Decodes the stored thumbnails of photos that are about to be shown, off
// the main thread and redrawn once into the window's colour space, and
// hands each decoded one to the main thread. Made over a dictionary:
//   "PreloadThumbnailObjArray"  QVPreloadThumbnailObjectArray, in order
//   "Database"                  std::shared_ptr<QVDatabase> on "thumbnail.db"
//   "ColorSpace"                QColorSpace (sRGB when missing or invalid)
class QVPreloadThumbnailOperation : public platform::Operation {
public:
    // Runs on the main thread for every object that received an image.
    using FinishedHandler = std::function<void(const QVPreloadThumbnailObject::Ptr& object)>;

    explicit QVPreloadThumbnailOperation(const QVariantMap& dictionary);
    static std::shared_ptr<QVPreloadThumbnailOperation> preloadThumbOperationWithDictionary(
        const QVariantMap& dictionary);

    void main() override;
    const QVariantMap& dictionary() const { return m_dictionary; }

    // Where the hand-back goes (the browser's preloadThumbnailFinished);
    // process-wide, may be set from any thread. Without one (or after
    // setting an empty one) the object's photo adopts the image itself
    // (QVPreloadThumbnailObject::applyToImageFileItem).
    static void setPreloadThumbnailFinishedHandler(FinishedHandler handler);

private:
    QVariantMap m_dictionary;
};

Q_DECLARE_METATYPE(std::shared_ptr<QVDatabase>)
