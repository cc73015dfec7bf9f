#pragma once

#include "platform/OperationQueue.h"

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

#include "scan/QVImporterProgressBlock.h"

class QVDatabase;
class QVImageImporterProtocol;
class QVThumbnailDecodeAhead;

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
    // The build queue's decode-ahead (none: the build decodes by itself).
    std::shared_ptr<QVThumbnailDecodeAhead> decodeAhead() const { return m_decodeAhead; }
    void setDecodeAhead(std::shared_ptr<QVThumbnailDecodeAhead> decodeAhead) { m_decodeAhead = std::move(decodeAhead); }

    void main() override;

    // What a decode gave: the reader it used (made from the path when the
    // build had none), whether an image came, and its stored form (empty
    // when encoding failed).
    struct Decoded {
        std::shared_ptr<QVImageImporterProtocol> importer;
        bool hasImage = false;
        QByteArray data;
    };
    // The decode and encode of a build with these values, on any thread:
    // image 0 at `maxSize` through `importer`, or through a reader the
    // shared registry makes for `path` when there is none.
    static Decoded decode(std::shared_ptr<QVImageImporterProtocol> importer, const QString& path, quint64 maxSize,
                          const QVImporterProgressBlock& progressBlock);
    // Whether running the build now would decode: it is not cancelled, has
    // a connection and a file, and is not one that finds its thumbnail
    // stored. Asks the connection: build queue only.
    bool needsDecode() const;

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
    std::shared_ptr<QVThumbnailDecodeAhead> m_decodeAhead;
};

Q_DECLARE_METATYPE(std::shared_ptr<QVBuildThumbOperation>)
