#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// What the two information panels draw alike: the text styles of labels,
// values and multivalues, the row rectangles (35 points a row), the dashed
// separator between rows and the message of an empty panel. Main thread
// only.
struct QVInfoDrawing {
    enum class Style { Label, Value, Multivalue };

    static constexpr double kRowHeight = 35;

    // Label: bold 11 pt, white 0.15; value: 11 pt, white 0.25; multivalue:
    // italic 11 pt, white 0.6. Every grey here is mirrored (1 - level) when
    // the palette's window colour is dark.
    static QFont font(Style style);
    static QColor color(Style style);

    // The k-th row's label rectangle (x + 7, y + 3 + 35 k, width - 14, 13)
    // and value rectangle (x + 12, y + 18 + 35 k, width - 19, 13).
    static QRectF labelRect(const QRectF& bounds, int row);
    static QRectF valueRect(const QRectF& bounds, int row);

    // One line, left aligned, shortened in the middle when too long.
    static void drawText(QPainter& painter, const QString& text, const QRectF& rect, Style style);
    // The width of the text drawn in the style.
    static double textWidth(const QString& text, Style style);

    // A dashed line (1 point, 5 on and 2 off, white 167/255) across the
    // bounds 3 points from each edge, centred on `y` (35 k - 0.5 between
    // rows: the pixel row above the k-th row's top).
    static void drawSeparator(QPainter& painter, const QRectF& bounds, double y);

    // Bold 16 pt, white 0.6, centred across and starting 20 points above
    // the middle, with a white shadow 1 point below.
    static void drawEmptyMessage(QPainter& painter, const QRectF& bounds, const QString& text);
    // The localised "Multivalue".
    static QString multivalueText();
};
