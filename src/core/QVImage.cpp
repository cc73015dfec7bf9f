/*
 * Builds a frame by taking over its image, and answers its size.
 */
#include "core/QVImage.h"

#include <utility>

QVImage::QVImage(QImage image, double delayTime)
    : m_image(std::move(image))
    , m_delayTime(delayTime)
{
}

QSizeF QVImage::imageSize() const
{
    return m_image.isNull() ? QSizeF(0, 0) : QSizeF(m_image.size());
}
