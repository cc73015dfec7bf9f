#pragma once

#include <QImage>
#include <QList>
#include <QMetaType>

#include <memory>

class QVImageFileItem;

// One photo whose stored thumbnail a preload operation decodes ahead of
// drawing. The decoded image is written by the preload operation before it
// hands the object to the main thread, and read and released there.
class QVPreloadThumbnailObject {
public:
    using Ptr = std::shared_ptr<QVPreloadThumbnailObject>;

    explicit QVPreloadThumbnailObject(std::shared_ptr<QVImageFileItem> imageFileItem);
    static Ptr preloadThumbnailObjectWithImageFileItem(std::shared_ptr<QVImageFileItem> imageFileItem);

    std::shared_ptr<QVImageFileItem> imageFileItem() const { return m_imageFileItem; }
    QImage thumbnailRef() const { return m_thumbnailRef; }
    void setThumbnailRef(const QImage& image) { m_thumbnailRef = image; }
    // No image came because the stored thumbnail was built for another
    // state of the file (its recorded size or date differ): it wants a
    // rebuild.
    bool isStale() const { return m_stale; }
    void setStale(bool stale) { m_stale = stale; }

    // The main-thread hand-back: the photo adopts the decoded image when it
    // still holds none (entering the thumbnail buffer), and the reference is
    // released either way, so a photo that got its thumbnail from drawing in
    // the meantime keeps that one. Answers whether the photo adopted it.
    bool applyToImageFileItem();

private:
    std::shared_ptr<QVImageFileItem> m_imageFileItem;
    QImage m_thumbnailRef;
    bool m_stale = false;
};

using QVPreloadThumbnailObjectArray = QList<QVPreloadThumbnailObject::Ptr>;

Q_DECLARE_METATYPE(QVPreloadThumbnailObject::Ptr)
Q_DECLARE_METATYPE(QVPreloadThumbnailObjectArray)
