#pragma once

#include <QRectF>
#include <QString>

class QPainter;

// The note drawn over a photo that cannot be shown (its decode failed or
// ran out of time), in the large view's panes and on slides: the photo's
// name and "This photo can't be shown" (or, for a photo that held up its
// reader before, that it did), centred in `area` on a dark plate, over the
// thumbnail or the placeholder drawn beneath it.
class QVUndecodedNote {
public:
    static void draw(QPainter& painter, const QRectF& area, const QString& fileName, bool heldUpBefore = false);
    // The placeholder for a photo without a thumbnail: a grey frame of
    // the photo's shape (a 3:2 frame when its size is unknown) fitted in
    // `area`.
    static void drawPlaceholder(QPainter& painter, const QRectF& area, const QSizeF& photoSize);
    // The note's second line.
    static QString text(bool heldUpBefore = false);
};
