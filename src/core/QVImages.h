#pragma once

#include "core/QVImage.h"

#include <QList>

#include <memory>

// The frames of one decoded image, whether they form an animation, and
// whether they were decoded at a fit-in scale rather than at full size. Made
// by the image loading operations and kept in the photo items' caches.
class QVImages {
public:
    QList<std::shared_ptr<QVImage>>& qvImages() { return m_qvImages; }
    const QList<std::shared_ptr<QVImage>>& qvImages() const { return m_qvImages; }

    bool canAnimation() const { return m_canAnimation; }
    void setCanAnimation(bool canAnimation) { m_canAnimation = canAnimation; }
    bool isFitIn() const { return m_isFitIn; }
    void setIsFitIn(bool isFitIn) { m_isFitIn = isFitIn; }

    // The largest frame width and the largest frame height, each taken over
    // all frames; the zero size without frames.
    QSizeF imageSize() const;
    quint64 imageCount() const { return quint64(m_qvImages.size()); }

    // Null (or a null image) when there are no frames.
    std::shared_ptr<QVImage> firstQVImage() const { return qvImageAtIndex(0); }
    QImage firstImage() const { return imageAtIndex(0); }
    // Null (or a null image, or 0) when `index` is not below the count.
    std::shared_ptr<QVImage> qvImageAtIndex(quint64 index) const;
    QImage imageAtIndex(quint64 index) const;
    double delayTimeAtIndex(quint64 index) const;

private:
    QList<std::shared_ptr<QVImage>> m_qvImages;
    bool m_canAnimation = false;
    bool m_isFitIn = false;
};
