#pragma once

#include "model/QVLocation.h"
#include "core/QVSortCompare.h"
#include "platform/Predicate.h"

#include <QByteArray>
#include <QColorSpace>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QVDatabase;
class QVFolderMetadataRows;

namespace platform {
struct FileAttributes;
}
class QVImages;
struct QVImageBrowserIndex;

// One image file of the catalogue: ids, name, size, dates, pixel size,
// rotation, rating, flag, sort key and selection, with the cached thumbnail
// and the rendered images of the large view by scale. Every other fact is
// read from the catalogue through the connection the caller hands in.
//
// Items are shared (std::shared_ptr) by the working tree on the scan queue,
// every published tree copy, the browser and the viewer, and are found by
// identity. The scan side reads the fields while the main thread writes
// selection, rating, flag, rotation, name and caches: scalar fields (and
// the two halves of the pixel size) are atomic, the name, sort key and
// caches sit behind a small lock.
class QVImageFileItem : public QVSortCompare, public std::enable_shared_from_this<QVImageFileItem> {
public:
    using Ptr = std::shared_ptr<QVImageFileItem>;
    // An entry of the render cache: decoded frames, or null for a load that
    // failed.
    using Images = std::shared_ptr<QVImages>;
    // Folder id to folder path, owned by a caller that walks many photos.
    using FolderCache = QHash<qint64, QString>;

    QVImageFileItem(qint64 fileId, qint64 folderId, const QString& fileName, quint64 fileSize, double modifiedDate);
    ~QVImageFileItem() override;
    QVImageFileItem(const QVImageFileItem&) = delete;
    QVImageFileItem& operator=(const QVImageFileItem&) = delete;

    static Ptr imageFileItemWithId(qint64 fileId, qint64 folderId, const QString& fileName, quint64 fileSize,
                                   double modifiedDate);

    // ---- Fields ---------------------------------------------------------
    qint64 fileId() const { return m_fileId; }
    qint64 folderId() const { return m_folderId; }
    QString fileName() const;
    void setFileName(const QString& fileName);
    quint64 fileSize() const { return m_fileSize.load(std::memory_order_relaxed); }
    void setFileSize(quint64 fileSize) { m_fileSize.store(fileSize, std::memory_order_relaxed); }
    // Seconds since 1970-01-01 00:00 UTC.
    double modifiedDate() const { return m_modifiedDate.load(std::memory_order_relaxed); }
    void setModifiedDate(double date) { m_modifiedDate.store(date, std::memory_order_relaxed); }
    QSizeF imageSize() const;
    void setImageSize(const QSizeF& size);
    double rotateAngle() const { return m_rotateAngle.load(std::memory_order_relaxed); }
    void setRotateAngle(double angle) { m_rotateAngle.store(angle, std::memory_order_relaxed); }
    quint64 star() const { return m_star.load(std::memory_order_relaxed); }
    void setStar(quint64 star) { m_star.store(star, std::memory_order_relaxed); }
    bool flagged() const { return m_flagged.load(std::memory_order_relaxed); }
    void setFlagged(bool flagged) { m_flagged.store(flagged, std::memory_order_relaxed); }
    // The key of sort types 4 (a QDateTime, date taken) and 5 (a text, the
    // preferred extension); none or the null object when it has none.
    QVariant sortData() const;
    void setSortData(const QVariant& sortData);
    bool isSelected() const { return m_isSelected.load(std::memory_order_relaxed); }
    void setIsSelected(bool selected)
    {
        if (m_isSelected.exchange(selected, std::memory_order_relaxed) == selected)
            return;
        s_selectedItemCount.fetch_add(selected ? 1 : -1, std::memory_order_relaxed);
        s_selectionGeneration.fetch_add(1, std::memory_order_relaxed);
    }
    // How many live items are selected, wherever they are shown: none
    // selected answers every selection question of a view at once.
    static qint64 selectedItemCount() { return s_selectedItemCount.load(std::memory_order_relaxed); }
    // Grows with every change of any item's selection, so that a view can
    // keep its answers to selection questions until it changes.
    static quint64 selectionGeneration() { return s_selectionGeneration.load(std::memory_order_relaxed); }
    bool storedSelect() const { return m_storedSelect.load(std::memory_order_relaxed); }
    void setStoredSelect(bool selected) { m_storedSelect.store(selected, std::memory_order_relaxed); }

    // ---- Paths (connection to "files.db") ---------------------------------
    // The folder's path with the file name appended; null when the folder's
    // path cannot be built.
    QString filePath(QVDatabase* db) const;
    // Whether `file`, found changed at `path`, the path of this photo, is
    // not this photo's to read again: its row no longer names that path (it
    // moved meanwhile, or is gone), or the file is another photo's, one
    // whose own path no longer holds it (renamed onto this photo's name).
    // A file with another inode is otherwise this photo's, saved anew.
    bool isOtherPhotosFile(QVDatabase* db, const QString& path, const platform::FileAttributes& file) const;
    // The folder's path, from `folderCache` or the catalogue (a found path is
    // stored in the cache, a missing one is asked again next time).
    QString folderPath(QVDatabase* db, FolderCache& folderCache) const;
    QString filePath(QVDatabase* db, FolderCache& folderCache) const;

    // ---- Thumbnail (connection to "thumbnail.db") ------------------------
    // The stored thumbnail data; a null QByteArray without a row, or when
    // the row was built for another file than this photo's (its recorded
    // size and modification date differ from the photo's: the file changed
    // since, or "files.db" was made anew and its ids were given again).
    QByteArray thumbnailData(QVDatabase* thumbDb) const;
    bool isThumbnailExist(QVDatabase* thumbDb) const;
    // A row is stored but was built for another state of the file: it
    // wants a rebuild.
    bool isThumbnailStale(QVDatabase* thumbDb) const;
    // A fresh decode of the stored thumbnail (null when none). With
    // `preload` it is redrawn once into `colorSpace` (sRGB when invalid).
    // Also runs on the thumbnail preload queue.
    QImage loadThumbnail(QVDatabase* thumbDb, bool preload, const QColorSpace& colorSpace = QColorSpace()) const;
    // The cached thumbnail (null when none).
    QImage thumbnailImage() const;
    // Loads, preloads into the main window's colour space and caches the
    // thumbnail when none is cached, registering the item with the thumbnail
    // buffer when an image was obtained; answers the cached one. Main thread.
    QImage thumbnailImageWithDatabase(QVDatabase* thumbDb, const QVImageBrowserIndex* index);
    // The cached thumbnail, else a decode that is neither cached nor
    // registered.
    QImage thumbnailImage_NoBuffer_NoPreload(QVDatabase* thumbDb) const;
    // Caches a preloaded thumbnail unless one is cached already; answers
    // whether it was taken (then the buffer is told). Main thread.
    bool applyPreloadThumbnail(const QImage& image, const QVImageBrowserIndex* index);
    void clearThumbnailRef();

    // ---- Catalogue facts (connection to "files.db") -----------------------
    // Each reads one column of the photo's "ImageFile" row; no row or NULL
    // answers the default: null, 0.0, none, NO, 0 or "".
    QString utiTypeWithDatabase(QVDatabase* db) const;
    double creationDateWithDatabase(QVDatabase* db) const;
    QVariant dpiWithDatabase(QVDatabase* db) const;
    QString colorModelWithDatabase(QVDatabase* db) const;
    QVariant colorSyncProfileWithDatabase(QVDatabase* db) const;
    bool flaggedWithDatabase(QVDatabase* db) const;
    quint64 starRatingWithDatabase(QVDatabase* db) const;
    // The keyword ids joined by ","; "" when none.
    QString tagsWithDatabase(QVDatabase* db) const;
    // The keyword texts of the photo's ids in id order, empty ones skipped,
    // joined by ","; a null QString when the photo has no ids.
    QString tagNamesWithDatabase(QVDatabase* db) const;
    // The photo's position from its "GPS" row (south and west negative);
    // nullopt without a row. `rows`, when given, holds the rows of the
    // photo's folder.
    std::optional<QVLocation> locationWithDatabase(QVDatabase* db, QVFolderMetadataRows* rows = nullptr) const;
    // The same, but nullopt unless both coordinates are numbers (the smart
    // filter's place and the location level).
    std::optional<QVLocation> numericLocationWithDatabase(QVDatabase* db, QVFolderMetadataRows* rows = nullptr) const;
    // The position locationWithDatabase() answers for a GPS row with these
    // columns (a new file's "gpsProperty" record, as it is inserted).
    static QVLocation locationFromGPSColumns(const QVariantMap& columns);

    // The pixel size as shown: width and height swapped for quarter turns.
    QSizeF displaySize() const;

    // ---- Render cache (main thread) --------------------------------------
    // Adds decoded frames (or null, the failure marker) at a decode scale,
    // unless that image or that scale is held already; a real image takes
    // the place of a failure marker of its scale.
    void addImage(const Images& image, double scale);
    // The best cached image for `scale` (see the source); out-arguments are
    // optional.
    Images appropriateImageForScale(double scale, bool* matched = nullptr, bool* hasNullImage = nullptr) const;
    void clearUnFitInImages();
    void clearFitInImage();
    // Whether the photo's reader draws vectors: asked once through the
    // main-thread connection and the reader registry, then kept.
    bool isVector();

    // ---- Filtering --------------------------------------------------------
    // `filter` holds the QVFilterFlags (1 flagged, 2 rated, 8 smart filter),
    // `searchFlag` the QVSearchFlags (1 file name, 2 tag names).
    bool isMatchedForSearchString(const QString& searchString, quint64 filter,
                                  const platform::PredicatePtr& smartFilterPredicate, QVDatabase* db,
                                  quint32 searchFlag) const;
    bool isMatchedForPredicate(const platform::PredicatePtr& predicate, QVDatabase* db) const;

    // ---- Group values from the metadata tables (scan queue) -----------------
    // `groupData` has one entry per level of `groupTypes`; the levels read
    // from the "Exif", "ExifAux", "Tiff", "IPTC" and "GPS" rows are filled
    // in that order (a later table overwrites an earlier one). A NULL, a
    // blank text and a "Make" or "Model" of "N/A" leave a level as it is;
    // texts have their line breaks replaced; date levels fall back to the
    // modification date; a location level takes a QVLocation. Answers the
    // date taken (a QDateTime) for sort type 4, else none. The rows are read
    // from `rows` when given (the rows of the photo's folder).
    QVariant loadGroupAndSortData(QVariantList& groupData, const QVariantList& groupTypes, qint32 sortType,
                                  QVDatabase* db, QVFolderMetadataRows* rows = nullptr) const;
    // The parts, with the level lists of QVGroupItem::exifTypeForGroupType()
    // and its siblings.
    QVariant loadExifGroupAndSortData(QVariantList& groupData, const QVariantList& exifLevels, qint32 sortType,
                                      QVDatabase* db, QVFolderMetadataRows* rows = nullptr) const;
    // `tableName` is one of "ExifAux", "Tiff", "IPTC" and `fileIdName`
    // "FileId"; other names, and columns that are not in the table, read
    // nothing.
    void loadOtherGroupData(QVariantList& groupData, const QVariantList& levels, const QString& tableName,
                            const QString& fileIdName, QVDatabase* db, QVFolderMetadataRows* rows = nullptr) const;
    void loadGPSGroupData(QVariantList& groupData, const QVariantList& locationLevels, QVDatabase* db,
                          QVFolderMetadataRows* rows = nullptr) const;

    // ---- Ordering ---------------------------------------------------------
    // The context is the QVSortType as an integer: 1 name, 2 file size,
    // 3 modification date, 4 date taken, 5 file kind, 6 pixel count; -2 for
    // any other type and for pairs that cannot be compared.
    int sortCompare(const QVSortCompare& other, const QVariant& context) const override;

    // An item carried in a QVariant (context dictionaries); null when the
    // variant holds none.
    static QVariant toVariant(const Ptr& item);
    static Ptr fromVariant(const QVariant& value);

private:
    std::optional<QVLocation> gpsPosition(QVDatabase* db, bool requireNumbers, QVFolderMetadataRows* rows) const;
    static QVLocation signedLocation(const QVariant& latitudeRef, const QVariant& latitude,
                                     const QVariant& longitudeRef, const QVariant& longitude);
    QVariant catalogueValue(QVDatabase* db, const QString& column) const;
    // The stored data decoded (and redrawn when `preload`), as
    // loadThumbnail() answers it.
    static QImage decodeThumbnail(const QByteArray& data, bool preload, const QColorSpace& colorSpace);

    const qint64 m_fileId;
    const qint64 m_folderId;
    std::atomic<quint64> m_fileSize;
    std::atomic<double> m_modifiedDate;
    std::atomic<double> m_rotateAngle{0.0};
    // The pixel size, read for every photo whenever the browser lays out,
    // without the lock, beside the angle so that a layout reads one cache
    // line of each photo. A size is set before its item is published, or
    // later on the main thread, which alone reads both halves together.
    std::atomic<double> m_imageWidth{0};
    std::atomic<double> m_imageHeight{0};
    std::atomic<quint64> m_star{0};
    std::atomic<bool> m_flagged{false};
    std::atomic<bool> m_isSelected{false};
    static inline std::atomic<qint64> s_selectedItemCount{0};
    static inline std::atomic<quint64> s_selectionGeneration{0};
    std::atomic<bool> m_storedSelect{false};
    std::atomic<int> m_isVector{-1}; // -1 not asked yet

    mutable std::mutex m_lock; // guards the fields below
    QString m_fileName;
    QVariant m_sortData;
    QImage m_thumbnail;
    struct CacheEntry {
        Images image;
        double scale;
    };
    std::optional<QList<CacheEntry>> m_imageArray;
};

Q_DECLARE_METATYPE(std::shared_ptr<QVImageFileItem>)
