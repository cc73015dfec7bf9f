/*
 * Opens a drawing as a PDF document through Poppler and uses its first page alone, for the size
 * and XMP packet or for a rendered image. Both calls load the document anew and keep nothing
 * afterwards but Poppler's message handler, which is set once per process to discard messages.
 */
#include "platform/ImageSourceAi.h"

#include "platform/ImageSourcePixels.h"

#include <poppler-qt6.h>

#include <memory>
#include <mutex>

namespace platform {

namespace {

void ignoreMessage(const QString&, const QVariant&) {}

std::unique_ptr<Poppler::Document> load(const QString& path)
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction(ignoreMessage, QVariant()); });
    return Poppler::Document::load(path);
}

std::unique_ptr<Poppler::Page> firstPage(const std::unique_ptr<Poppler::Document>& document)
{
    if (!document || document->isLocked() || document->numPages() < 1)
        return nullptr;
    return document->page(0);
}

} // namespace

bool ImageSourceAi::info(const QString& path, ImageSourceInfo* info, QByteArray* xmp)
{
    const std::unique_ptr<Poppler::Document> document = load(path);
    // Declared after the document so that it is destroyed first, as a Poppler page relies on its
    // document's data.
    const std::unique_ptr<Poppler::Page> page = firstPage(document);
    if (!page)
        return false;
    const QSizeF size = page->pageSizeF();
    // Whole points, cut off: a page 595.28 points wide answers 595.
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
    const std::unique_ptr<Poppler::Document> document = load(path);
    const std::unique_ptr<Poppler::Page> page = firstPage(document);
    if (!page)
        return {};
    const QSizeF points = page->pageSizeF();
    const QSize size = ImageSourcePixels::drawingSize(points, maxSize);
    if (size.isEmpty())
        return {};
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    // Leaves the page background transparent, in keeping with the alpha that info() reports.
    document->setRenderHint(Poppler::Document::IgnorePaperColor);
    // A page 612 points wide drawn 1224 pixels wide needs 72 * 1224 / 612 = 144 dpi.
    const double dpi = 72.0 * size.width() / points.width();
    return ImageSourcePixels::finishedAt(page->renderToImage(dpi, dpi), size);
}

} // namespace platform
