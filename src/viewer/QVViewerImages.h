#pragma once

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

// The large view's drawings, looked up by name among the program's SVG
// images ("zoom_cursor", "background_pattern", "flag_badge" and "pin" of
// resources/images/viewer, the browser's "star_16_1" to "star_16_5"), rendered at their own
// size in points for a device pixel ratio. An unknown name answers a null
// image. Main thread.
struct QVViewerImages {
    static bool exists(const QString& name);
    // The drawing's size in points; empty for an unknown name.
    static QSize size(const QString& name);
    static QImage image(const QString& name, qreal devicePixelRatio = 1.0);
    static QPixmap pixmap(const QString& name, qreal devicePixelRatio = 1.0);
    // The zoom cursor: "zoom_cursor" with its hot spot at (10, 10); the
    // cross when the drawing is missing.
    static QCursor zoomCursor();
};
