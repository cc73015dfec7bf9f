/*
 * Paints one cell of the group list: the icons first, then the title, then the description and the
 * badge where they exist. drawWithFrame gets four rectangles from calcRectForCellRect and moves
 * the title's down by titleOffsetForHeight before drawTitle uses it. fitRect serves both icon
 * modes, either placing the icon inside the square or choosing the part of the pixmap that fills
 * it. Painter changes are wrapped in save and restore, so one icon's rotation does not reach the
 * next icon or the text.
 */
#include "model/GroupImageAndTextCell.h"
#include <QPainter>
#include <cmath>

namespace {

// The largest rectangle of `size`'s proportions centred in `rect`; with
// `fitIn` NO never larger than `size` itself.
QRectF fitRect(const QRectF& rect, const QSizeF& size, bool fitIn)
{
    if (size.isEmpty() || rect.isEmpty())
        return rect;
    // The smaller ratio keeps both sides inside: 200 x 100 in a 50 x 50 square scales by 0.25 to
    // 50 x 25.
    double scale = std::min(rect.width() / size.width(), rect.height() / size.height());
    if (!fitIn)
        scale = std::min(scale, 1.0);
    const QSizeF fitted(size.width() * scale, size.height() * scale);
    return QRectF(rect.center().x() - fitted.width() / 2, rect.center().y() - fitted.height() / 2, fitted.width(),
                  fitted.height());
}

} // namespace

GroupImageAndTextCell::GroupImageAndTextCell(QObject* parent)
    : ImageAndTextCell(parent)
{
}

double GroupImageAndTextCell::titleOffsetForHeight(double height)
{
    // A height of 31 gives ceil(5.5) + 1 = 7; heights up to 20 give 1.
    return height > 20 ? std::ceil((height - 20) / 2) + 1 : 1;
}

void GroupImageAndTextCell::drawWithFrame(QPainter* painter, const QRectF& cellFrame, const QWidget* view) const
{
    QRectF titleRect, descriptionRect, imageRect, badgeRect;
    calcRectForCellRect(cellFrame, &titleRect, &descriptionRect, &imageRect, &badgeRect);
    for (const QIcon& icon : images()) {
        const QList<QSize> sizes = icon.availableSizes();
        const QSize own = sizes.isEmpty() ? imageRect.size().toSize() : sizes.last();
        const QPixmap pixmap = icon.pixmap(m_isFitOut ? own : own.boundedTo(imageRect.size().toSize() * 2));
        QRectF destination;
        QRectF source(QPointF(0, 0), pixmap.size());
        if (m_isFitOut) {
            destination = imageRect;
            // The roles are swapped here to crop: for a 200 x 100 pixmap and a square target, the
            // source becomes its middle 100 x 100.
            source = fitRect(source, imageRect.size(), true);
        } else {
            destination = fitRect(imageRect, QSizeF(own), false);
        }
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (m_imageRotateAngle != 0) {
            const QPointF centre = destination.center();
            painter->translate(centre);
            // Qt turns clockwise for positive angles, so the minus makes a positive group angle
            // turn counterclockwise, about the icon's centre because of the translations.
            painter->rotate(-m_imageRotateAngle);
            painter->translate(-centre);
        }
        painter->drawPixmap(destination, pixmap, source);
        painter->restore();
    }
    titleRect.translate(0, titleOffsetForHeight(titleRect.height()));
    drawTitle(painter, titleRect, view);
    if (!description().isNull())
        drawDescription(painter, descriptionRect, view);
    if (badgeNumber().isValid())
        drawBadge(painter, badgeRect, view);
}

void GroupImageAndTextCell::drawTitle(QPainter* painter, const QRectF& rect, const QWidget* /*view*/) const
{
    painter->save();
    QFont font = this->font();
    font.setPointSizeF(11);
    font.setItalic(m_isItalic);
    painter->setFont(font);
    const QString text = QFontMetricsF(font).elidedText(title(), Qt::ElideMiddle, rect.width());
    const Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    painter->setPen(isHighlighted() ? Qt::black : Qt::white);
    // The shadow goes first, one unit lower, so that the title covers it.
    painter->drawText(rect.translated(0, 1), align, text);
    painter->setPen(isHighlighted() ? Qt::white : Qt::black);
    painter->drawText(rect, align, text);
    painter->restore();
}
