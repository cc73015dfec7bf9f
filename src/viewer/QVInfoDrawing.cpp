/*
 * Supplies the fonts, greys, row geometry and painting that information panels share. A style
 * selects both font and colour, and measuring, shortening and drawing use the same font, so widths
 * agree with what is painted. Greys pass through tone(), which reads the application palette at
 * each call, so a palette change shows at the next paint. The painting methods save and restore
 * the painter, leaving the caller's state untouched.
 */
#include "viewer/QVInfoDrawing.h"

#include "core/QVUtilities.h"
#include "platform/Localized.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace {

QFont systemFont(double pixelSize, bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(int(pixelSize));
    font.setBold(bold);
    return font;
}

QColor white(double level) { return QColor::fromRgbF(float(level), float(level), float(level)); }

// The greys are those of a light window; on a dark one they are mirrored
// (0.15 becomes 0.85), so the panels stay readable in a dark palette.
bool isDarkWindow() { return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5; }

QColor tone(double level) { return white(isDarkWindow() ? 1.0 - level : level); }

} // namespace

QFont QVInfoDrawing::font(Style style)
{
    switch (style) {
    case Style::Label: return systemFont(11, true);
    case Style::Value: return systemFont(11, false);
    case Style::Multivalue: return QVUtilities::italicFont(systemFont(11, false));
    }
    return systemFont(11, false);
}

QColor QVInfoDrawing::color(Style style)
{
    switch (style) {
    case Style::Label: return tone(0.15);
    case Style::Value: return tone(0.25);
    case Style::Multivalue: return tone(0.6);
    }
    return tone(0.25);
}

QRectF QVInfoDrawing::labelRect(const QRectF& bounds, int row)
{
    // Row 2 of bounds starting at y 0 has its label at 73 and its value at 88.
    return {bounds.x() + 7, bounds.y() + 3 + kRowHeight * row, bounds.width() - 14, 13};
}

QRectF QVInfoDrawing::valueRect(const QRectF& bounds, int row)
{
    // The value is indented 5 further than the label, yet both end 7 before the right edge: 12 +
    // (width - 19) = width - 7.
    return {bounds.x() + 12, bounds.y() + 18 + kRowHeight * row, bounds.width() - 19, 13};
}

void QVInfoDrawing::drawText(QPainter& painter, const QString& text, const QRectF& rect, Style style)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const QFont f = font(style);
    const QString line = QFontMetricsF(f).elidedText(text, Qt::ElideMiddle, rect.width());
    painter.save();
    painter.setFont(f);
    painter.setPen(color(style));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
    painter.restore();
}

double QVInfoDrawing::textWidth(const QString& text, Style style)
{
    return QFontMetricsF(font(style)).horizontalAdvance(text);
}

void QVInfoDrawing::drawSeparator(QPainter& painter, const QRectF& bounds, double y)
{
    QPen pen(tone(167.0 / 255.0));
    pen.setWidth(1);
    // Dash lengths count in pen widths, so the width of 1 makes them 5 and 2 units long.
    pen.setDashPattern({5, 2});
    pen.setDashOffset(0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    // Whole coordinates keep the unsmoothed line on one row: y 34.5 gives 34.
    const double row = std::floor(y);
    painter.drawLine(QPointF(3, row), QPointF(bounds.x() + bounds.width() - 3, row));
    painter.restore();
}

void QVInfoDrawing::drawEmptyMessage(QPainter& painter, const QRectF& bounds, const QString& text)
{
    const QRectF rect(bounds.x(), bounds.height() / 2 - 20, bounds.width(), bounds.height());
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine;
    painter.save();
    painter.setFont(systemFont(16, true));
    // The shadow goes first so that the text covers it; on a dark window tone(1.0) turns it black.
    painter.setPen(tone(1.0));
    painter.drawText(rect.translated(0, 1), flags, text);
    painter.setPen(tone(0.6));
    painter.drawText(rect, flags, text);
    painter.restore();
}

QString QVInfoDrawing::multivalueText() { return platform::localized("Multivalue"); }
