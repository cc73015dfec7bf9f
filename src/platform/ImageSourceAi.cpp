#include "platform/ImageSourceAi.h"

#include "platform/ImageSourcePixels.h"

#include <poppler-qt6.h>

#include <cmath>
#include <memory>

namespace platform {

namespace {

std::unique_ptr<Poppler::Page> firstPage(const std::unique_ptr<Poppler::Document>& document)
{
    if (!document || document->isLocked() || document->numPages() < 1)
        return nullptr;
    return document->page(0);
}

} // namespace

bool ImageSourceAi::info(const QString& path, ImageSourceInfo* info, QByteArray* xmp)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    const std::unique_ptr<Poppler::Page> page = firstPage(document);
    if (!page)
        return false;
    const QSizeF size = page->pageSizeF();
    info->width = int(size.width());
    info->height = int(size.height());
    info->depth = 8;
    info->hasAlpha = true;
    info->colorModel = QStringLiteral("RGB");
    *xmp = document->metadata().toUtf8();
    return info->isValid();
}

QImage ImageSourceAi::image(const QString& path, int maxSize)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    const std::unique_ptr<Poppler::Page> page = firstPage(document);
    if (!page)
        return {};
    const QSizeF size = page->pageSizeF();
    if (!(size.width() >= 1 && size.height() >= 1))
        return {};
    const double scale = maxSize > 0 ? maxSize / std::max(size.width(), size.height()) : 1.0;
    const int width = std::max(1, int(std::lround(size.width() * scale)));
    const int height = std::max(1, int(std::lround(size.height() * scale)));
    if (!ImageSourcePixels::isAllowed(width, height))
        return {};
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setRenderHint(Poppler::Document::IgnorePaperColor);
    QImage image = page->renderToImage(72.0 * scale, 72.0 * scale);
    if (image.isNull())
        return {};
    if (image.size() != QSize(width, height))
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return ImageSourcePixels::finished(image);
}

} // namespace platform
