/*
 * Holds a photo together with the image decoded for it and gives that image up in a single
 * hand-back.
 */
#include "browser/QVPreloadThumbnailObject.h"

#include "model/QVImageFileItem.h"

QVPreloadThumbnailObject::QVPreloadThumbnailObject(std::shared_ptr<QVImageFileItem> imageFileItem)
    : m_imageFileItem(std::move(imageFileItem))
{
}

QVPreloadThumbnailObject::Ptr QVPreloadThumbnailObject::preloadThumbnailObjectWithImageFileItem(
    std::shared_ptr<QVImageFileItem> imageFileItem)
{
    return std::make_shared<QVPreloadThumbnailObject>(std::move(imageFileItem));
}

bool QVPreloadThumbnailObject::applyToImageFileItem()
{
    // The image is taken out first, so the reference is released on every path.
    const QImage image = m_thumbnailRef;
    m_thumbnailRef = QImage();
    if (image.isNull() || !m_imageFileItem)
        return false;
    return m_imageFileItem->applyPreloadThumbnail(image, nullptr);
}
