/*
 * Reads a drawing file once, keeps the resulting drawing or the failure, and renders it at
 * requested sizes. drawingWithProgressBlock does the loading under m_mutex; renderedImage works on
 * the drawing it is given and touches no member.
 */
#include "scan/QVImageImporterVector.h"

#include "platform/ImageSource.h"
#include "scan/QVImageImporterDrawing.h"

#include <QFile>

QVImageImporterVector::QVImageImporterVector(QString imagePath, QString utiType)
    : m_imagePath(std::move(imagePath))
    , m_utiType(std::move(utiType))
{
}

std::shared_ptr<QVImageImporterDrawing> QVImageImporterVector::nsImageAtIndex(
    quint64, const QVImporterProgressBlock& progressBlock)
{
    return drawingWithProgressBlock(progressBlock);
}

std::shared_ptr<QVImageImporterDrawing> QVImageImporterVector::drawingWithProgressBlock(
    const QVImporterProgressBlock& progressBlock)
{
    // Held through the whole load, so a second caller waits and then gets the kept result.
    const std::lock_guard lock(m_mutex);
    if (m_loadState != LoadState::NotLoaded)
        return m_drawing;

    QFile file(m_imagePath);
    const bool opened = file.open(QIODevice::ReadOnly);
    qint64 length = 0;
    // The bytes are only counted, not kept. A file of 2500 bytes reads as 1024, 1024 and 452, and
    // the short chunk ends the loop; one of exactly 2048 needs a third, empty read.
    for (;;) {
        if (isStopRequested(progressBlock))
            return nullptr;
        const qint64 got = opened ? file.read(chunkSize).size() : 0;
        length += got;
        if (got < chunkSize)
            break;
    }
    file.close();

    if (length > 0) {
        const QVariantMap properties = platform::ImageSource::properties(m_imagePath, 0);
        const qint64 width = properties.value(QStringLiteral("PixelWidth")).toLongLong();
        const qint64 height = properties.value(QStringLiteral("PixelHeight")).toLongLong();
        // Missing properties convert to 0, so a file without a usable size gets no drawing.
        if (width > 0 && height > 0)
            m_drawing = std::make_shared<QVImageImporterDrawing>(m_imagePath, QSizeF(width, height));
    }
    // A failure lasts as long as this reader. A retry by QVImageImporterManager still reads the
    // file, because it makes a new reader.
    m_loadState = m_drawing ? LoadState::Loaded : LoadState::Failed;
    return m_drawing;
}

QImage QVImageImporterVector::renderedImage(const std::shared_ptr<QVImageImporterDrawing>& drawing,
                                            quint64 maxSize, const QVImporterProgressBlock& progressBlock)
{
    if (!drawing)
        return {};
    if (maxSize > 0) {
        // The layer renders the drawing fitted into the square of maxSize,
        // enlarged when small: the fitted rectangle's longer side.
        const quint64 bounds = platform::ImageSource::timedOutCallCount();
        QImage image = drawing->imageWithMaxSize(maxSize);
        if (!image.isNull())
            return image;
        // A drawing that overran its time bound would overrun it again in full.
        if (platform::ImageSource::timedOutCallCount() != bounds)
            return {};
    }
    // Reached for size 0, or when the bounded rendering failed without a timeout.
    QImage full = drawing->imageWithMaxSize(0);
    if (maxSize == 0)
        return full;
    if (isStopRequested(progressBlock))
        return {};
    // A null `full` passes through as null.
    return fittedFullImage(full, maxSize);
}
