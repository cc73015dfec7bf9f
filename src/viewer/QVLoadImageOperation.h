#pragma once

#include "viewer/QVLoadImageDelegate.h"

#include "platform/OperationQueue.h"

#include <QColorSpace>
#include <QList>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <memory>

class QVImages;

// One decode request of the large view or the slideshow: a photo file at a
// decode scale, decoded on the loading manager's queue through the reader
// registry (and so in the reader processes), handed back on the main thread
// to the manager, which passes it on to the receivers.
//
// The requester sets every property before handing the operation to the
// manager and changes none afterwards, except that receivers may be added
// on the main thread while it waits or runs (the decode never reads them).
// Made on the main thread.
class QVLoadImageOperation : public platform::Operation {
public:
    using Delegate = std::weak_ptr<QVLoadImageDelegate>;

    QVLoadImageOperation();
    ~QVLoadImageOperation() override;

    // A fit-in request of `photo`'s file at `path` for list position
    // `index`, with `receiver` its only receiver (the strip's and the
    // slideshow's preloading).
    static std::shared_ptr<QVLoadImageOperation> fitInOperation(const QVImageFileItem::Ptr& photo, const QString& path,
                                                                double scale, bool isVector, qint64 index,
                                                                QVLoadImageDelegate* receiver,
                                                                const QColorSpace& colorSpace);

    QString filePath() const { return m_filePath; }
    void setFilePath(const QString& path) { m_filePath = path; }
    // The photo's pixel size as catalogued (not turned).
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF& size) { m_imageSize = size; }
    // Below 1.0 a reduced decode, from 1.0 the full image; for a vector
    // photo (always rendered whole) it only tells requests apart.
    double scale() const { return m_scale; }
    void setScale(double scale) { m_scale = scale; }
    bool isVector() const { return m_isVector; }
    void setIsVector(bool isVector) { m_isVector = isVector; }
    // A request of the fit-in kind: its frames are marked fit-in, and the
    // manager's cancels treat it apart.
    bool isFitIn() const { return m_isFitIn; }
    void setIsFitIn(bool isFitIn) { m_isFitIn = isFitIn; }
    // The decode of a photo the user opened: a file that held up or crashed
    // a reader before is read once more (once in a run; see
    // platform::ImageReaderLostFiles::RetryScope).
    void setRetriesLostFile(bool retries) { m_retriesLostFile = retries; }
    QVImageFileItem::Ptr contextObj() const { return m_contextObj; }
    void setContextObj(const QVImageFileItem::Ptr& item) { m_contextObj = item; }
    qint64 index() const { return m_index; }
    void setIndex(qint64 index) { m_index = index; }
    // Of the window that draws the image; still images are drawn into it.
    QColorSpace colorSpace() const { return m_colorSpace; }
    void setColorSpace(const QColorSpace& colorSpace) { m_colorSpace = colorSpace; }
    // The longer side in pixels of the bitmap a vector photo is rendered
    // into: twice the main screen's longer side in device pixels, at most
    // 4096 (set at construction from the screen).
    quint64 vectorPixelSize() const { return m_vectorPixelSize; }
    void setVectorPixelSize(quint64 size) { m_vectorPixelSize = size; }

    // The receivers, in order (main thread). A receiver is added once.
    QList<QVLoadImageDelegate*> delegateArray() const;
    void setDelegateArray(const QList<QVLoadImageDelegate*>& delegates);
    void addDelegate(QVLoadImageDelegate* delegate);
    bool hasDelegate(const QVLoadImageDelegate* delegate) const;

    // The manager, told of the end of the decode; set by the manager.
    Delegate delegateForManager() const { return m_delegateForManager; }
    void setDelegateForManager(Delegate manager) { m_delegateForManager = std::move(manager); }

    // The decode, on a worker of the manager's queue.
    void main() override;
    // What the decode produced (main thread, at the delivery).
    const QVLoadImageResult& images() const { return m_images; }
    // Whether a reader call of the decode ran into its time bound (set by
    // the decode; main thread, at the delivery).
    bool timedOut() const { return m_timedOut; }
    void setTimedOut(bool timedOut) { m_timedOut = timedOut; }

    // Hands the end to the manager on the main thread, once: after the
    // decode, or by the manager for an operation that its queue dropped
    // unrun. The posted call keeps the operation alive until it has run.
    void finishOnce();

    // The pixel limit of a request: the larger side of the catalogued size
    // times the scale for a reduced decode, 0 (the full image) from 1.0.
    static quint64 pixelLimit(QSizeF imageSize, double scale);

private:
    QVLoadImageResult decode();

    QString m_filePath;
    QSizeF m_imageSize;
    double m_scale = 1.0;
    bool m_isVector = false;
    bool m_isFitIn = false;
    bool m_retriesLostFile = false;
    QVImageFileItem::Ptr m_contextObj;
    qint64 m_index = 0;
    QColorSpace m_colorSpace;
    quint64 m_vectorPixelSize = 4096;
    QList<Delegate> m_delegateArray;
    Delegate m_delegateForManager;
    QVLoadImageResult m_images;
    bool m_timedOut = false;
    std::atomic<bool> m_finished{false};
};
