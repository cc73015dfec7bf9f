/*
 * Answers questions about a list of frames whose entries may be null. The image and delay lookups
 * both go through qvImageAtIndex, so its bound check covers them too.
 */
#include "core/QVImages.h"

#include <algorithm>

QSizeF QVImages::imageSize() const
{
    QSizeF size(0, 0);
    for (const std::shared_ptr<QVImage>& frame : m_qvImages) {
        if (!frame)
            continue;
        const QSizeF frameSize = frame->imageSize();
        // Width and height grow apart: frames of 10x40 and 30x20 give 30x40.
        size = QSizeF(std::max(size.width(), frameSize.width()), std::max(size.height(), frameSize.height()));
    }
    return size;
}

std::shared_ptr<QVImage> QVImages::qvImageAtIndex(quint64 index) const
{
    return index < imageCount() ? m_qvImages.at(qsizetype(index)) : nullptr;
}

QImage QVImages::imageAtIndex(quint64 index) const
{
    const std::shared_ptr<QVImage> frame = qvImageAtIndex(index);
    return frame ? frame->image() : QImage();
}

double QVImages::delayTimeAtIndex(quint64 index) const
{
    const std::shared_ptr<QVImage> frame = qvImageAtIndex(index);
    return frame ? frame->delayTime() : 0;
}
