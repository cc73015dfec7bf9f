#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>

// A resolution-independent drawing (an EPS or Illustrator file): its size in
// points and renderings at any size, each drawn afresh (nothing is cached).
// The vector readers answer it from nsImageAtIndex; rendering runs through
// the image-source layer on the caller's thread.
class QVImageImporterDrawing {
public:
    QVImageImporterDrawing(QString path, QSizeF size);

    QString path() const { return m_path; }
    // Points; one point renders as one pixel at full size.
    QSizeF size() const { return m_size; }

    // Rendered to fill `maxSize` pixels on the longer side (small drawings
    // are enlarged); with 0 at its own size. Null when rendering fails.
    QImage imageWithMaxSize(quint64 maxSize) const;

private:
    QString m_path;
    QSizeF m_size;
};
