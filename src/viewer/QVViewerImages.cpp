/*
 * Renders SVG resources into images and keeps each result by name and pixel ratio. Pixmaps and the
 * zoom cursor are built on the same cached images, whose entries stay for the whole run.
 */
#include "viewer/QVViewerImages.h"

#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

QString pathOf(const QString& name)
{
    return QStringLiteral(":/images/") + name + QStringLiteral(".svg");
}

} // namespace

bool QVViewerImages::exists(const QString& name)
{
    return !name.isEmpty() && QFileInfo::exists(pathOf(name));
}

QSize QVViewerImages::size(const QString& name)
{
    if (!exists(name))
        return {};
    return QSvgRenderer(pathOf(name)).defaultSize();
}

QImage QVViewerImages::image(const QString& name, qreal devicePixelRatio)
{
    static QHash<QPair<QString, qreal>, QImage> cache;
    const auto key = qMakePair(name, devicePixelRatio);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QImage image;
    if (exists(name)) {
        QSvgRenderer renderer(pathOf(name));
        const QSize points = renderer.defaultSize();
        if (renderer.isValid() && !points.isEmpty()) {
            // Rounded up so that no edge is cut off: 15 points at a ratio of 1.5 make 22.5, hence
            // 23 pixels.
            image = QImage(QSize(int(std::ceil(points.width() * devicePixelRatio)),
                                 int(std::ceil(points.height() * devicePixelRatio))),
                           QImage::Format_ARGB32_Premultiplied);
            // A new image's pixels are uninitialised, so they must be cleared before drawing.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            renderer.render(&painter);
            painter.end();
            // Set after painting, so that the renderer fills the full pixel size.
            image.setDevicePixelRatio(devicePixelRatio);
        }
    }
    // Null images are stored too, so a missing name is looked up only once per ratio.
    cache.insert(key, image);
    return image;
}

QPixmap QVViewerImages::pixmap(const QString& name, qreal devicePixelRatio)
{
    return QPixmap::fromImage(image(name, devicePixelRatio));
}

QCursor QVViewerImages::zoomCursor()
{
    const QPixmap cursor = pixmap(QStringLiteral("zoom_cursor"));
    return cursor.isNull() ? QCursor(Qt::CrossCursor) : QCursor(cursor, 10, 10);
}
