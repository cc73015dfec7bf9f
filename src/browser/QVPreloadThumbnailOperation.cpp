/*
 * Decodes a batch of stored thumbnails in main() and posts results one by one to the main thread,
 * where the process-wide handler or else the photo itself takes them. The inputs travel in a
 * variant dictionary that is read when the operation runs. The handler sits in a guarded static,
 * because it may be set on one thread while a hand-back reads it on another.
 */
#include "browser/QVPreloadThumbnailOperation.h"

#include "core/QVDatabase.h"
#include "model/QVImageFileItem.h"
#include "platform/Guarded.h"
#include "platform/MainThread.h"

namespace {

platform::Guarded<QVPreloadThumbnailOperation::FinishedHandler>& finishedHandler()
{
    static platform::Guarded<QVPreloadThumbnailOperation::FinishedHandler> handler;
    return handler;
}

void preloadThumbnailFinished(const QVPreloadThumbnailObject::Ptr& object)
{
    // The handler is copied out first, so the call runs on that copy even if another one is set
    // meanwhile.
    if (const QVPreloadThumbnailOperation::FinishedHandler handler = finishedHandler().get())
        handler(object);
    else
        object->applyToImageFileItem();
}

} // namespace

QVPreloadThumbnailOperation::QVPreloadThumbnailOperation(const QVariantMap& dictionary)
    : m_dictionary(dictionary)
{
}

std::shared_ptr<QVPreloadThumbnailOperation> QVPreloadThumbnailOperation::preloadThumbOperationWithDictionary(
    const QVariantMap& dictionary)
{
    return std::make_shared<QVPreloadThumbnailOperation>(dictionary);
}

void QVPreloadThumbnailOperation::setPreloadThumbnailFinishedHandler(FinishedHandler handler)
{
    finishedHandler().set(std::move(handler));
}

void QVPreloadThumbnailOperation::main()
{
    const QVariant list = m_dictionary.value(QStringLiteral("PreloadThumbnailObjArray"));
    if (!list.canConvert<QVPreloadThumbnailObjectArray>())
        return;
    const auto objects = list.value<QVPreloadThumbnailObjectArray>();
    const auto db = m_dictionary.value(QStringLiteral("Database")).value<std::shared_ptr<QVDatabase>>();
    const auto colorSpace = m_dictionary.value(QStringLiteral("ColorSpace")).value<QColorSpace>();
    for (const auto& object : objects) {
        // Asked once per photo: a cancel lets the current decode finish and leaves the rest of the
        // batch unread.
        if (isCancelled())
            return;
        const auto item = object ? object->imageFileItem() : nullptr;
        // Only a hint off the main thread: the hand-back checks again.
        if (!item || !item->thumbnailImage().isNull())
            continue;
        object->setThumbnailRef(item->loadThumbnail(db.get(), true, colorSpace));
        // A row that is there but not the photo's goes back too, to be rebuilt.
        if (object->thumbnailRef().isNull())
            object->setStale(item->isThumbnailStale(db.get()));
        // The lambda holds its own shared pointer, so the object can outlive this operation.
        if (!object->thumbnailRef().isNull() || object->isStale())
            platform::performOnMainThread([object] { preloadThumbnailFinished(object); });
    }
}
