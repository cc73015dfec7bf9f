/*
 * Draws one slide: black ground, photo or placeholder, note, then badges. The setters here store a
 * value and queue a repaint with update(). paintEvent() and snapshot() both go through
 * drawSlide(), so a snapshot looks the same as the widget at that size.
 */
#include "viewer/QVSlideshowImageView.h"

#include "viewer/QVUndecodedNote.h"
#include "viewer/QVViewerImages.h"

#include "core/QVUtilities.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

QVSlideshowImageView::QVSlideshowImageView(QWidget* parent)
    : QWidget(parent)
{
    // drawSlide() fills the whole area with black first, so Qt need not clear it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Pointer movement goes to the stage below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QVSlideshowImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void QVSlideshowImageView::setAngle(double angle)
{
    m_angle = angle;
    update();
}

void QVSlideshowImageView::setIsVector(bool isVector)
{
    m_isVector = isVector;
    update();
}

void QVSlideshowImageView::setFlagged(bool flagged)
{
    m_flagged = flagged;
    update();
}

void QVSlideshowImageView::setStar(qint64 star)
{
    m_star = star;
    update();
}

void QVSlideshowImageView::setBadgeStyle(quint64 style)
{
    m_badgeStyle = style;
    update();
}

QTransform QVSlideshowImageView::drawTransform(QSizeF bounds) const
{
    const qreal ratio = m_image.devicePixelRatio() > 0 ? m_image.devicePixelRatio() : 1.0;
    // Size in logical units, as `bounds` is: 3000 pixels at ratio 2 count as 1500.
    const QSizeF imageSize = QSizeF(m_image.size()) / ratio;
    QPointF imageAnchor, drawAnchor;
    double scale = 1;
    // The core's helpers count angles counter-clockwise on screen; a
    // slide's angle, like a pane's, turns clockwise.
    QVUtilities::calcFitInWithAngle(-m_angle, &imageAnchor, &drawAnchor, &scale, imageSize, bounds, false);
    return QVUtilities::transformWithImageAnchor(imageAnchor, drawAnchor, -m_angle, scale);
}

void QVSlideshowImageView::drawSlide(QPainter& painter, QSizeF bounds) const
{
    // Has to cover everything, since neither the widget nor the snapshot's image is cleared
    // beforehand.
    painter.fillRect(QRectF(QPointF(0, 0), bounds), Qt::black);
    if (!m_image.isNull()) {
        painter.save();
        // Combined with the painter's own transform, so the photo is drawn at the origin in its
        // own coordinates. restore() below undoes it before the note and the badges, which stay
        // upright.
        painter.setTransform(drawTransform(bounds), true);
        const qreal ratio = m_image.devicePixelRatio() > 0 ? m_image.devicePixelRatio() : 1.0;
        const QRectF rect(QPointF(0, 0), QSizeF(m_image.size()) / ratio);
        if (m_isVector)
            painter.fillRect(rect, Qt::white);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(rect, m_image);
        painter.restore();
    } else if (!m_undecodedName.isEmpty()) {
        QVUndecodedNote::drawPlaceholder(painter, QRectF(QPointF(0, 0), bounds), {});
    }
    if (!m_undecodedName.isEmpty())
        QVUndecodedNote::draw(painter, QRectF(QPointF(0, 0), bounds), m_undecodedName);
    // The badges start 5 units from the upper-left corner. A drawn flag moves the origin by its
    // width plus 2; without one the star takes the first place.
    QPointF origin(5, 5);
    if ((m_badgeStyle & 32) && m_flagged) {
        const QString name = QStringLiteral("flag_16_tip");
        painter.drawImage(origin, QVViewerImages::image(name, painter.device()->devicePixelRatioF()));
        origin.rx() += QVViewerImages::size(name).width() + 2;
    }
    if ((m_badgeStyle & 64) && m_star > 0) {
        // There are pictures up to 5 here, so a star count of 7 draws star_16_5.
        const QString name = QStringLiteral("star_16_%1").arg(std::min<qint64>(m_star, 5));
        painter.drawImage(origin, QVViewerImages::image(name, painter.device()->devicePixelRatioF()));
    }
}

QImage QVSlideshowImageView::snapshot(QSize size, qreal pixelRatio) const
{
    const qreal ratio = pixelRatio > 0 ? pixelRatio : 1.0;
    // At least one pixel each way, because a painter cannot open on an empty image. 800 x 600 at
    // ratio 1.5 gives 1200 x 900 pixels.
    QImage image(QSize(std::max(1, int(std::lround(size.width() * ratio))),
                       std::max(1, int(std::lround(size.height() * ratio)))),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    drawSlide(painter, QSizeF(size));
    painter.end();
    return image;
}

void QVSlideshowImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawSlide(painter, QSizeF(size()));
}
