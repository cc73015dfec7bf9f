#pragma once

#include "scan/QVImageImporterProtocol.h"

#include <QString>

#include <memory>
#include <mutex>

class QVImageImporterDrawing;

// The common part of the readers of drawings (EPS and Illustrator files):
// one image, read on first use into a drawing that is kept (or the failure
// to make one), renderings at any size.
class QVImageImporterVector : public QVImageImporterProtocol {
public:
    // The class operation every reader of drawings shares.
    static bool isVector() { return true; }

    QString imagePath() const override { return m_imagePath; }
    QString utiType() override { return m_utiType; }
    quint64 imageCount() override { return 1; }
    bool respondsToNSImageAtIndex() const override { return true; }
    // The drawing (read on first use); the index is not used.
    std::shared_ptr<QVImageImporterDrawing> nsImageAtIndex(quint64 index,
                                                           const QVImporterProgressBlock& progressBlock) override;

    // Size of the chunks the file is read in, the callback asked before each.
    static constexpr int chunkSize = 1024;

protected:
    QVImageImporterVector(QString imagePath, QString utiType);

    // The drawing, read on first use: the file is read in chunks of
    // chunkSize bytes until a chunk comes back short (a file that cannot be
    // opened reads as empty), asking the callback before each chunk; a stop
    // answers null and keeps nothing, so a later call reads again. The
    // drawing is then made through the image-source layer; when that fails
    // the failure is kept and every later call answers null at once.
    std::shared_ptr<QVImageImporterDrawing> drawingWithProgressBlock(const QVImporterProgressBlock& progressBlock);

    // `drawing` rendered to fill `maxSize` (0: at its own size); when that
    // fails, at its own size and scaled down to `maxSize` when larger. The
    // callback, when given, is asked after that full-size rendering (a stop
    // answers null).
    static QImage renderedImage(const std::shared_ptr<QVImageImporterDrawing>& drawing, quint64 maxSize,
                                const QVImporterProgressBlock& progressBlock);

private:
    enum class LoadState { NotLoaded, Loaded, Failed };

    const QString m_imagePath;
    const QString m_utiType;
    std::mutex m_mutex; // guards the two below
    LoadState m_loadState = LoadState::NotLoaded;
    std::shared_ptr<QVImageImporterDrawing> m_drawing;
};
