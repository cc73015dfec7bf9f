/*
 * Decodes one photo file into a set of frames on a worker and reports the end on the main thread.
 * main() stores the outcome of decode() in members, then finishOnce posts a call that reads them
 * and passes them to the manager, so the worker's writes come before the main thread's reads. An
 * empty optional means cancelled, while a set optional holding a null pointer means that the file
 * gave no image. Receivers and the manager are held weakly, so a request does not keep them alive.
 */
#include "viewer/QVLoadImageOperation.h"

#include "core/QVAppDelegate.h"
#include "core/QVImage.h"
#include "core/QVImages.h"
#include "core/QVUtilities.h"
#include "platform/ImageReaderLostFiles.h"
#include "platform/ImageSource.h"
#include "platform/MainThread.h"
#include "scan/QVImageImporterDrawing.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVImageImporterProtocol.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The longer side of the main screen in device pixels (main thread).
double screenPixels()
{
    // A side of 1920 with a factor of 2 gives 3840. Without a usable side from the delegate the
    // primary screen is asked, and without a screen 1920 by 1080 stands in; a factor below 1
    // counts as 1.
    double side = 0;
    double factor = 1.0;
    if (const QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate()) {
        side = delegate->maxScreenSize();
        factor = delegate->backingScaleFactor();
    }
    if (side <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize size = screen ? screen->size() : QSize(1920, 1080);
        side = std::max(size.width(), size.height());
    }
    return side * std::max(1.0, factor);
}

// Premultiplied ARGB in `colorSpace` (sRGB when that is not valid).
bool isDrawingForm(const QImage& image, const QColorSpace& colorSpace)
{
    const QColorSpace target = colorSpace.isValid() ? colorSpace : QColorSpace(QColorSpace::SRgb);
    return image.format() == QImage::Format_ARGB32_Premultiplied && image.colorSpace() == target;
}

// Runs `fn` when the scope ends, also when the decode throws.
template <typename Fn>
struct AtExit {
    Fn fn;
    ~AtExit() { fn(); }
};
// The deduction guide lets a lambda be given without naming its type, as main() does.
template <typename Fn>
AtExit(Fn) -> AtExit<Fn>;

} // namespace

// A screen of 1440 device pixels gives 2880; one of 3840 would give 7680 and is held at 4096.
QVLoadImageOperation::QVLoadImageOperation()
    : m_vectorPixelSize(quint64(std::min(4096.0, std::ceil(2 * screenPixels()))))
{
}

QVLoadImageOperation::~QVLoadImageOperation() = default;

std::shared_ptr<QVLoadImageOperation> QVLoadImageOperation::fitInOperation(const QVImageFileItem::Ptr& photo,
                                                                           const QString& path, double scale,
                                                                           bool isVector, qint64 index,
                                                                           QVLoadImageDelegate* receiver,
                                                                           const QColorSpace& colorSpace)
{
    // Has to be owned by a shared_ptr, because finishOnce calls shared_from_this. The size is
    // copied from the photo here, so the decode works from the request's own copy.
    auto operation = std::make_shared<QVLoadImageOperation>();
    operation->setFilePath(path);
    operation->setImageSize(photo->imageSize());
    operation->setScale(scale);
    operation->setDelegateArray({receiver});
    operation->setContextObj(photo);
    operation->setIndex(index);
    operation->setColorSpace(colorSpace);
    operation->setIsVector(isVector);
    operation->setIsFitIn(true);
    return operation;
}

QList<QVLoadImageDelegate*> QVLoadImageOperation::delegateArray() const
{
    // Receivers that no longer exist are left out. The raw pointers own nothing, so a caller that
    // runs other code between them has to check again with hasDelegate.
    QList<QVLoadImageDelegate*> delegates;
    for (const Delegate& handle : m_delegateArray)
        if (const auto delegate = handle.lock())
            delegates.append(delegate.get());
    return delegates;
}

void QVLoadImageOperation::setDelegateArray(const QList<QVLoadImageDelegate*>& delegates)
{
    m_delegateArray.clear();
    for (QVLoadImageDelegate* delegate : delegates)
        addDelegate(delegate);
}

void QVLoadImageOperation::addDelegate(QVLoadImageDelegate* delegate)
{
    if (delegate && !hasDelegate(delegate))
        m_delegateArray.append(delegate->weakDelegate());
}

bool QVLoadImageOperation::hasDelegate(const QVLoadImageDelegate* delegate) const
{
    // An expired handle locks to null and so matches no living receiver.
    return std::any_of(m_delegateArray.cbegin(), m_delegateArray.cend(),
                       [delegate](const Delegate& handle) { return handle.lock().get() == delegate; });
}

quint64 QVLoadImageOperation::pixelLimit(QSizeF imageSize, double scale)
{
    if (scale >= 1.0 || scale <= 0)
        return 0;
    // A 6000 by 4000 photo at 0.25 gives 1500, with fractions cut off. A catalogued size of 0 by 0
    // gives 0, which asks for the full image.
    return quint64(std::max(imageSize.width(), imageSize.height()) * scale);
}

void QVLoadImageOperation::main()
{
    // Declared first so that it is destroyed last: the end is posted after the results are stored
    // and the retry scope is closed, and also when decode() throws.
    AtExit finish{[this] { finishOnce(); }};
    // The count is the calling thread's: this worker's calls alone.
    const quint64 timedOutBefore = platform::ImageSource::timedOutCallCount();
    std::optional<platform::ImageReaderLostFiles::RetryScope> retry;
    if (m_retriesLostFile)
        retry.emplace();
    m_images = decode();
    retry.reset();
    // A difference means that at least one call timed out during this decode.
    m_timedOut = platform::ImageSource::timedOutCallCount() != timedOutBefore;
}

QVLoadImageResult QVLoadImageOperation::decode()
{
    if (isCancelled())
        return std::nullopt;
    // Hands the cancel state to the importer calls, so that a cancel can be noticed within a frame
    // and not just between frames.
    const QVImporterProgressBlock progress = [this](double) { return isCancelled(); };
    const auto importer = QVImageImporterManager::sharedManager()->imageImporterForImageURL(m_filePath);
    if (!importer)
        return QVImageFileItem::Images();
    // A vector photo is rendered to m_vectorPixelSize instead, so its scale sets no limit.
    const quint64 limit = m_isVector ? 0 : pixelLimit(m_imageSize, m_scale);
    const quint64 count = importer->imageCount();
    if (count == 0)
        return QVImageFileItem::Images();

    auto frames = std::make_shared<QVImages>();
    frames->setIsFitIn(m_isFitIn);
    quint64 frameCount = 1;
    // A GIF of 12 images yields 12 frames, while a file of another known type with several images
    // yields just its first. An empty type leaves the animation flag as QVImages set it.
    if (count >= 2) {
        const QString type = importer->utiType();
        if (!type.isEmpty())
            frames->setCanAnimation(type == QLatin1String("com.compuserve.gif"));
        if (frames->canAnimation())
            frameCount = count;
    }
    for (quint64 i = 0; i < frameCount; ++i) {
        if (isCancelled())
            return std::nullopt;
        QImage image;
        if (m_isVector) {
            const auto drawing = QVImageImporterManager::nsImageAtIndex(i, importer, progress);
            if (isCancelled())
                continue;
            if (drawing)
                image = drawing->imageWithMaxSize(m_vectorPixelSize);
        } else {
            image = QVImageImporterManager::createImageWithMaxSize(limit, i, importer, progress);
            // Checked before the null test below, so that a cancelled call is not taken for an
            // unreadable image. The continue leads to the cancel test of the next round or to the
            // one after the loop.
            if (isCancelled())
                continue;
            // Stills are redrawn once here, so that drawing does not convert;
            // one already in the drawing's form and colour space is kept.
            if (!image.isNull() && !frames->canAnimation() && !isDrawingForm(image, m_colorSpace)) {
                // A failed redraw keeps the decoded image, which can still be shown.
                const QImage redrawn = QVUtilities::preloadedImageRef(image, m_colorSpace);
                if (!redrawn.isNull())
                    image = redrawn;
            }
        }
        // One unreadable frame gives up the whole result, including the frames decoded before it.
        if (image.isNull())
            return QVImageFileItem::Images();
        auto frame = std::make_shared<QVImage>(image, 0.0);
        if (frames->canAnimation()) {
            // A missing GIF entry or delay converts to 0.0, the value the frame already has.
            const QVariantMap properties = QVImageImporterManager::propertiesAtIndex(i, importer, true, progress);
            if (!m_isVector || !isCancelled())
                frame->setDelayTime(properties.value(QStringLiteral("{GIF}"))
                                        .toMap()
                                        .value(QStringLiteral("DelayTime"))
                                        .toDouble());
        }
        if (isCancelled())
            return std::nullopt;
        frames->qvImages().append(frame);
    }
    if (isCancelled())
        return std::nullopt;
    return frames;
}

void QVLoadImageOperation::finishOnce()
{
    // The worker's main() and the manager's cancel may both get here; the atomic exchange lets
    // just the first one post.
    if (m_finished.exchange(true))
        return;
    const auto self = std::static_pointer_cast<QVLoadImageOperation>(shared_from_this());
    platform::performOnMainThread([self] {
        // A photo catalogued while its reader was lost on it has no pixel
        // size: a decode read once more gives it one.
        const QVImageFileItem::Ptr& photo = self->m_contextObj;
        if (self->m_retriesLostFile && photo && photo->imageSize().isEmpty() && self->m_images && *self->m_images
            && !(*self->m_images)->qvImages().isEmpty())
            photo->setImageSize((*self->m_images)->firstImage().size());
        // The manager may be gone by the time the posted call runs; the result is then dropped.
        if (const auto manager = self->m_delegateForManager.lock())
            manager->loadImageFinished(*self, self->m_images, self->m_scale, self->m_contextObj, self->m_index);
    });
}
