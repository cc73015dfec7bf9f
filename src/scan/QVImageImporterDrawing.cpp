/*
 * Renders a drawing file by handing each request to the image-source layer, answering null for
 * sizes beyond an int.
 */
#include "scan/QVImageImporterDrawing.h"

#include "platform/ImageSource.h"

#include <limits>

QVImageImporterDrawing::QVImageImporterDrawing(QString path, QSizeF size)
    : m_path(std::move(path))
    , m_size(size)
{
}

QImage QVImageImporterDrawing::imageWithMaxSize(quint64 maxSize) const
{
    if (maxSize > quint64(std::numeric_limits<int>::max()))
        return {};
    return platform::ImageSource::image(m_path, 0, int(maxSize));
}
