#pragma once

#include <QImage>
#include <QSizeF>

// One frame of a decoded image and how long it shows in an animation.
class QVImage {
public:
    QVImage() = default;
    QVImage(QImage image, double delayTime);

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }
    // Seconds.
    double delayTime() const { return m_delayTime; }
    void setDelayTime(double delayTime) { m_delayTime = delayTime; }

    // The frame's size in pixels; the zero size without an image.
    QSizeF imageSize() const;

private:
    QImage m_image;
    double m_delayTime = 0;
};
