#pragma once

#include "platform/OperationQueue.h"

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QVDatabase;
class QVImageImporterProtocol;

// Builds the stored thumbnail of one photo: decodes image 0 of the file
// through its reader, at most `thumbSize` pixels on the longer side and in
// the file's pixel orientation, encodes it (JPEG at quality 0.5 when it is
// opaque, PNG when it has transparency), writes it into the Thumbnail table
// of "thumbnail.db" and posts "QVNotiName_BuildThumb" on the main thread
// with the operation as object.
//
// Configure it through its properties before adding it to the thumbnail
// build queue; observers of the notification read fileId() and isRebuild().
class QVBuildThumbOperation : public platform::Operation {
public:
    static constexpr const char* notificationName = "QVNotiName_BuildThumb";

    QVBuildThumbOperation() = default;

    qint64 fileId() const { return m_fileId; }
    void setFileId(qint64 fileId) { m_fileId = fileId; }
    std::shared_ptr<QVDatabase> db() const { return m_db; }
    void setDb(std::shared_ptr<QVDatabase> db) { m_db = std::move(db); }
    std::shared_ptr<QVImageImporterProtocol> imageImporter() const { return m_imageImporter; }
    void setImageImporter(std::shared_ptr<QVImageImporterProtocol> importer) { m_imageImporter = std::move(importer); }
    // Without a reader, the file whose reader the shared registry makes
    // here once a build is needed (so a build that finds its thumbnail
    // stored opens nothing).
    QString imagePath() const { return m_imagePath; }
    void setImagePath(const QString& path) { m_imagePath = path; }
    // The catalogued pixel size; zero when not recorded.
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(QSizeF size) { m_imageSize = size; }
    // The size and modification date of the file as the photo's row has
    // them, recorded with the thumbnail so that it is shown only for that
    // row; a stored thumbnail recorded for other values counts as none.
    // Without them the thumbnail records nothing.
    void setFileSignature(qint64 fileSize, double modificationDate)
    {
        m_fileSize = fileSize;
        m_modificationDate = modificationDate;
    }
    qint64 thumbSize() const { return m_thumbSize; }
    void setThumbSize(qint64 size) { m_thumbSize = size; }
    // Build only when the photo has no stored thumbnail yet.
    bool checkExist() const { return m_checkExist; }
    void setCheckExist(bool checkExist) { m_checkExist = checkExist; }
    // The stored thumbnail is outdated: replace it.
    bool isRebuild() const { return m_isRebuild; }
    void setIsRebuild(bool isRebuild) { m_isRebuild = isRebuild; }

    void main() override;

    // The maximum size handed to the reader: 0 (full size) when the
    // catalogued size is known and fits within `thumbSize`, else `thumbSize`.
    static quint64 decodeSize(QSizeF imageSize, qint64 thumbSize);
    // Whether some pixel of `image` is not fully opaque (premultiplied or
    // straight ARGB); false for formats without alpha.
    static bool hasTransparency(const QImage& image);
    // The stored form of a decoded thumbnail: JPEG for opaque images, PNG
    // otherwise; empty when encoding fails.
    static QByteArray thumbnailData(const QImage& image);

private:
    bool thumbnailRowExists() const;
    bool builtThumbnailExists() const;
    bool store(const QByteArray& data) const;
    void notifyBuildThumbFinished();

    qint64 m_fileId = 0;
    std::shared_ptr<QVDatabase> m_db;
    std::shared_ptr<QVImageImporterProtocol> m_imageImporter;
    QString m_imagePath;
    QSizeF m_imageSize{0, 0};
    std::optional<qint64> m_fileSize;
    double m_modificationDate = 0;
    qint64 m_thumbSize = 0;
    bool m_checkExist = false;
    bool m_isRebuild = false;
};

Q_DECLARE_METATYPE(std::shared_ptr<QVBuildThumbOperation>)
