#pragma once

#include "browser/QVImageBrowserLayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSize>

class QPainter;
class QVImageFileItem;

// Draws the cells of the photo browser and measures their texts: the
// photo on a white fill with its shadow, or a dashed placeholder while no
// thumbnail is decoded; the flag and star badges; the selection ring; the
// file name (white on a pill when selected), pixel size and file size
// lines. The texts are the system font of 11 points, centred, cut in the
// middle, black. Main thread only.
class QVImageBrowserCellPainter {
public:
    using Metrics = QVImageBrowserLayout::Metrics;

    QVImageBrowserCellPainter();

    const QFont& font() const { return m_font; }
    double textWidth(const QString& text) const { return m_metrics.horizontalAdvance(text); }

    // Where the photo is drawn inside the thumbnail area: the thumbnail
    // turned by the photo's rotation and fitted, made integral; without a
    // thumbnail the fitted display size, or the whole area.
    static QRectF imageRect(const QRectF& thumbnailArea, const QImage& thumbnail, const QVImageFileItem& photo,
                            bool fitIn);
    // "%u x %u" of a pixel size, fractions dropped.
    static QString imageSizeText(QSizeF imageSize);
    static QString fileSizeText(quint64 fileSize);

    // Draws the cell `cell` of `photo` (with `thumbnail`, null for none); the
    // text lines only where they meet `dirty`. `focused`: the browser has
    // the keyboard focus (selection colour).
    void drawCell(QPainter& p, const QRectF& cell, const QVImageFileItem& photo, const QImage& thumbnail,
                  const Metrics& metrics, const QRectF& dirty, bool focused);

    // The application's image of that name at its own size (":/images/"),
    // null when there is none; kept once loaded.
    QPixmap namedImage(const QString& name, double devicePixelRatio);

private:
    void drawShadow(QPainter& p, const QRectF& rect);
    void drawPlaceholder(QPainter& p, const QRectF& rect, const Metrics& metrics);
    void drawBadges(QPainter& p, const QRectF& rect, const QVImageFileItem& photo, quint64 style);
    void drawSelection(QPainter& p, const QRectF& rect, const Metrics& metrics, const QColor& colour);
    void drawText(QPainter& p, const QRectF& line, const QString& text);

    QFont m_font;
    QFontMetricsF m_metrics;
    QImage m_shadow; // a blurred square for the nine-part shadow
    QHash<QSize, QImage> m_shadows; // by photo size
    QHash<QString, QPixmap> m_images;
};
