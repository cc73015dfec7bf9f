/*
 * Paints with a painter the caller supplies and keeps no state between calls. The plate is sized
 * from the measured text, so both lines are elided before anything is laid out. Both drawing
 * methods save and restore the painter, so the caller's pen, font and hints survive.
 */
#include "viewer/QVUndecodedNote.h"

#include "core/QVDisplayName.h"
#include "platform/Localized.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QString QVUndecodedNote::text(bool heldUpBefore)
{
    return platform::localized(heldUpBefore ? QStringLiteral("PhotoHeldUpItsReader")
                                            : QStringLiteral("PhotoCantBeShown"));
}

void QVUndecodedNote::drawPlaceholder(QPainter& painter, const QRectF& area, const QSizeF& photoSize)
{
    // A size with either side zero or negative counts as unknown. The shape then fills at most 80%
    // of the area: a 4000 x 3000 photo in a 1000 x 500 area is limited by the height of 400 and
    // becomes about 533 x 400.
    const QSizeF shape = photoSize.isEmpty() ? QSizeF(3, 2) : photoSize;
    const QSizeF fitted = shape.scaled(area.size() * 0.8, Qt::KeepAspectRatio);
    const QRectF frame(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.save();
    painter.fillRect(frame, QColor(60, 60, 60));
    painter.setPen(QPen(QColor(110, 110, 110), 1, Qt::DashLine));
    // Half a unit inwards, because the pen is centred on its path: the one-unit line then stays
    // within the filled frame.
    painter.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

void QVUndecodedNote::draw(QPainter& painter, const QRectF& area, const QString& fileName, bool heldUpBefore)
{
    if (area.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont nameFont = painter.font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(13);
    QFont textFont = painter.font();
    textFont.setPointSizeF(12);
    const QFontMetricsF nameMetrics(nameFont), textMetrics(textFont);
    const double margin = 12;
    // Two margins inside the plate and two outside it: an area 400 wide leaves 352 for text and a
    // plate of at most 376. The floor of 40 takes over below a width of 88.
    const double widest = std::max(40.0, area.width() - 4 * margin);
    const QString name = nameMetrics.elidedText(QVDisplayName::of(fileName), Qt::ElideMiddle, widest);
    const QString line = textMetrics.elidedText(text(heldUpBefore), Qt::ElideRight, widest);
    const double width = std::max(nameMetrics.horizontalAdvance(name), textMetrics.horizontalAdvance(line)) + 2 * margin;
    // The extra 4 is the gap between the two lines and must match the offset used when the second
    // line is drawn.
    const double height = nameMetrics.height() + textMetrics.height() + 2 * margin + 4;
    const QRectF plate(area.center().x() - width / 2, area.center().y() - height / 2, width, height);
    QPainterPath path;
    path.addRoundedRect(plate, 8, 8);
    painter.fillPath(path, QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    painter.setFont(nameFont);
    const QRectF nameRect(plate.left(), plate.top() + margin, plate.width(), nameMetrics.height());
    painter.drawText(nameRect, Qt::AlignHCenter | Qt::AlignVCenter, name);
    painter.setFont(textFont);
    painter.drawText(QRectF(plate.left(), nameRect.bottom() + 4, plate.width(), textMetrics.height()),
                     Qt::AlignHCenter | Qt::AlignVCenter, line);
    painter.restore();
}
