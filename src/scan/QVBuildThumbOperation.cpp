/*
 * Builds one photo's thumbnail: takes a picture decoded ahead or decodes it now, encodes it,
 * stores it and announces the result on the main thread. main() drives the steps, while decode()
 * is static and works from its arguments alone, so it can also run away from the build queue. The
 * database questions decide both whether a build is needed and whether its row is inserted or
 * updated.
 */
#include "scan/QVBuildThumbOperation.h"

#include "core/QVDatabase.h"
#include "core/QVUtilitiesImage.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVThumbnailDecodeAhead.h"

#include <QStringList>

quint64 QVBuildThumbOperation::decodeSize(QSizeF imageSize, qint64 thumbSize)
{
    const quint64 size = thumbSize > 0 ? quint64(thumbSize) : 0;
    const bool known = imageSize.width() > 0 && imageSize.height() > 0;
    // An exact fit counts as fitting. With a thumbSize of 256, a 200 by 150 image gives 0, and a
    // 4000 by 3000 one gives 256.
    if (known && double(thumbSize) >= imageSize.width() && double(thumbSize) >= imageSize.height())
        return 0;
    return size;
}

bool QVBuildThumbOperation::hasTransparency(const QImage& image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return false;
    // Other alpha formats are converted once to 32-bit pixels, so the recursive call goes straight
    // to the scan below.
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32)
        return hasTransparency(image.convertToFormat(QImage::Format_ARGB32));
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb all = 0xff000000u;
        // ANDing a whole row keeps the alpha byte at ff only if each pixel has ff there; a single
        // 80 leaves at most 80. The test then runs once per row, and the scan stops at the first
        // row that fails.
        for (int x = 0; x < image.width(); ++x)
            all &= line[x];
        if ((all & 0xff000000u) != 0xff000000u)
            return true;
    }
    return false;
}

QByteArray QVBuildThumbOperation::thumbnailData(const QImage& image)
{
    return hasTransparency(image) ? QVUtilitiesImage::cgImageRefToPngData(image)
                                  : QVUtilitiesImage::cgImageRefToJpegData(image);
}

bool QVBuildThumbOperation::thumbnailRowExists() const
{
    // Asks for the id column alone, as only the row's presence matters.
    return m_db->thumbnailDataWithFileIdAndFields(m_fileId, {QStringLiteral("FileId")}).isValid();
}

bool QVBuildThumbOperation::builtThumbnailExists() const
{
    // With a file signature the row must match the size and date; without one, a row for the id is
    // enough.
    return m_fileSize ? m_db->hasThumbnailWithFileId(m_fileId, *m_fileSize, m_modificationDate) : thumbnailRowExists();
}

bool QVBuildThumbOperation::store(const QByteArray& data) const
{
    // A rebuild replaces the stored row, and so does any build over a row
    // that was built for another file (or for this one before it changed).
    const bool exists = thumbnailRowExists();
    // Without a signature both checks ask the same question, so an existing row is then replaced
    // only by a rebuild.
    const bool replace = exists && (m_isRebuild || !builtThumbnailExists());
    if (m_fileSize)
        return replace ? m_db->updateThumbnailWithFileId(m_fileId, data, *m_fileSize, m_modificationDate)
                       : m_db->insertThumbnailWithFileId(m_fileId, data, *m_fileSize, m_modificationDate);
    return replace ? m_db->updateThumbnailWithFileId(m_fileId, data) : m_db->insertThumbnailWithFileId(m_fileId, data);
}

QVBuildThumbOperation::Decoded QVBuildThumbOperation::decode(std::shared_ptr<QVImageImporterProtocol> importer,
                                                             const QString& path, quint64 maxSize,
                                                             const QVImporterProgressBlock& progressBlock)
{
    Decoded decoded;
    if (!importer && !path.isEmpty()) {
        const auto registry = QVImageImporterManager::sharedManager();
        importer = registry ? registry->imageImporterForImageURL(path) : nullptr;
    }
    // Set before the early returns, so the caller gets the reader back even when no image came.
    decoded.importer = importer;
    if (!importer || isStopRequested(progressBlock))
        return decoded;
    const QImage image = QVImageImporterManager::createImageWithMaxSize(maxSize, 0, importer, progressBlock);
    if (image.isNull() || isStopRequested(progressBlock))
        return decoded;
    decoded.hasImage = true;
    decoded.data = thumbnailData(image);
    return decoded;
}

bool QVBuildThumbOperation::needsDecode() const
{
    if (isCancelled() || !m_db || (!m_imageImporter && m_imagePath.isEmpty()))
        return false;
    // A stored thumbnail stops the build only when checkExist is set and this is no rebuild;
    // isRebuild overrides checkExist.
    return !(m_checkExist && !m_isRebuild && builtThumbnailExists());
}

void QVBuildThumbOperation::main()
{
    // Asked before needsDecode(), so the decode-ahead hears of this build even when it then turns
    // out to have nothing to do.
    std::optional<Decoded> decoded = m_decodeAhead ? m_decodeAhead->takeFor(*this) : std::nullopt;
    if (!needsDecode())
        return;
    if (!decoded) {
        const QVImporterProgressBlock cancelCheckBlock = [this](double) { return isCancelled(); };
        decoded = decode(m_imageImporter, m_imagePath, decodeSize(m_imageSize, m_thumbSize), cancelCheckBlock);
    }
    m_imageImporter = decoded->importer;
    if (isCancelled() || !decoded->hasImage)
        return;
    // Failed encoding stores nothing, yet the notification still goes out, because an image was
    // decoded.
    if (!decoded->data.isEmpty())
        store(decoded->data);
    if (!isCancelled())
        notifyBuildThumbFinished();
}

void QVBuildThumbOperation::notifyBuildThumbFinished()
{
    // The posted work holds the operation until the notification is out.
    auto self = std::static_pointer_cast<QVBuildThumbOperation>(shared_from_this());
    platform::performOnMainThread([self] {
        platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(notificationName),
                                                           QVariant::fromValue(self));
    });
}
