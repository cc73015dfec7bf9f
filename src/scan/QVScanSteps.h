#pragma once

#include "core/QVDatabase.h"

#include "core/QVAppDelegateAttachList.h"
#include "model/QVImageFileItem.h"
#include "platform/ImageSourceReadAhead.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVImporterProgressBlock.h"

#include <QList>
#include <QSizeF>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class QVDatabase;
struct QVScanContext;
struct QVScanEnvironment;

namespace platform {
class Operation;
}

// The steps every scan pass and catalogue edit runs on single files and on
// the attach list, on the scan queue and its connection to "files.db":
// draining queued edits, reading one image file into an image file
// property record ("baseProperty" with the ImageFile columns, and the
// "exifProperty", "exifAuxProperty", "tiffProperty", "iptcProperty" and
// "gpsProperty" column dictionaries the file has), rewriting catalogue rows
// (their removal is QVScanCatalogueRemoval), the row query of a folder, and
// thumbnail requests.
struct QVScanSteps {
    using Importer = QVImageImporterManager::Importer;

    // Runs the edits waiting in `attachList` with `owner` (the operation
    // that drains): the list is emptied under its lock, then its edits run
    // in order outside the lock, the last one told it is last. A cancelled
    // owner stops the run; edits not yet run are dropped.
    static void drainAttachQueue(const QVAppDelegateAttachListPtr& attachList, platform::Operation& owner);
    // How many edits the drains have run so far, in any pass: what was read
    // of the catalogue before holds while it is unchanged.
    static quint64 drainedEditCount();
    // The readers' callback: ignores the progress, answers `owner`'s
    // cancelled flag.
    static QVImporterProgressBlock cancelCheckBlock(const platform::Operation& owner);

    // A file not yet in the catalogue, as the disk pass met it.
    struct NewFile {
        QString path;
        Importer importer;
        qint64 folderId = 0;
        QString folderPath;
        QString fileName;
        qint64 fileSize = 0;
        double modificationDate = 0;
        // The file's device and inode (recorded with the record when the
        // inode is not 0), and its birth time where its volume records one.
        quint64 device = 0;
        quint64 inode = 0;
        std::optional<double> birthTime;
    };
    // What a new file's properties give its record by themselves, worked
    // out on any thread: the metadata column dictionaries (the record's
    // "exifProperty" ... "gpsProperty" entries the file has), the ImageFile
    // columns taken from the file and its image ("CreationDate", "UTIType",
    // sizes, resolution, colour, "RotateAngle") and the IPTC stars and
    // keywords text (none without), and the content fingerprint of the file
    // (read here, off the walk's thread, while its start is still cached).
    struct NewFileConversion {
        QVariantMap metadata;
        QVariantMap columns;
        bool hasIPTC = false;
        quint64 stars = 0;
        QVariant keywords;
        std::optional<qint64> fingerprint;
        std::optional<qint64> middleFingerprint;
        std::optional<qint64> picture;
    };
    static NewFileConversion convertNewFileProperties(const QString& path, const QVariantMap& properties);
    // The disk pass's read-ahead preparation: the conversion, made by the
    // workers as the properties arrive (readImageFileProperties takes it
    // when the properties it is answered are those it was made from).
    static platform::ImageSourceReadAhead::Preparation newFilePreparation();

    // The new-file record ("parentFolderPath", "imageImporter", the file's
    // identity and fingerprints ("fileIdentity", identityOf) and the
    // property records;
    // "FileFlag" NO, stars and tags from the file's IPTC data unless
    // `dontAutoSyncIPTC`). Drains the attach list before the
    // read. nullopt when the owner is cancelled after the read. A file the
    // reader cannot read still gives a record: sizes 0, no metadata records.
    // The properties it no longer needs go to `released` when given (to be
    // freed off this thread).
    static std::optional<QVariantMap> readImageFileProperties(const NewFile& file, platform::Operation& owner,
                                                              QVDatabase& db,
                                                              const QVAppDelegateAttachListPtr& attachList,
                                                              bool dontAutoSyncIPTC,
                                                              QVariantList* released = nullptr);

    // A catalogued file found changed on disk, with the values its new
    // record keeps: the row's (or, for the existence check, the photo's)
    // folder, name and flag, and the rotation, stars and tags it starts from.
    struct ChangedFile {
        // The photo's row; its recorded orientation tells whether the file's
        // was changed.
        qint64 fileId = 0;
        QString path;
        qint64 folderId = 0;
        QString fileName;
        QVariant fileFlag;
        double rotateAngle = 0;
        QVariant fileStars;
        QVariant tag;
    };
    // The record of a changed file, read again: the rotation becomes the
    // angle of the file's orientation when that is not the one recorded
    // (an editor turned the pixels or the tag; no orientation counts as
    // the normal one), else the photo keeps its own; the file's identity is
    // recorded with it ("fileIdentity", with its new fingerprint); stars
    // and tags come from the
    // file's IPTC data (0 and none when it has none) when auto-sync is on
    // and ExifTool reads the extension, else they stay as given. "Tag" is
    // always present, the null object when there are no tags. nullopt when
    // the owner is cancelled after the read. `readable` is set to whether
    // the reader answered any properties: without them the record must not
    // replace the row (sizes and metadata that may live only in the
    // catalogue would be lost), and the next scan tries again.
    static std::optional<QVariantMap> rereadImageFileProperties(const ChangedFile& file, platform::Operation& owner,
                                                                QVDatabase& db, const QVScanEnvironment& environment,
                                                                bool* readable);

    // Rewrites a changed file's rows in one transaction: its ImageFile row
    // from "baseProperty" with the digest columns cleared (the content
    // changed), its five metadata rows replaced by the record's. A
    // transaction that cannot begin, a statement that fails or a commit that
    // fails leaves the old rows. Sets "update_fileitem" YES in the record's
    // "baseProperty" either way. Answers whether the rows were written.
    static bool rewriteImageFile(QVDatabase& db, qint64 fileId, QVariantMap& record);
    // Inserts the record's metadata rows that are present, in the order
    // Exif, ExifAux, Tiff, IPTC, GPS (inside the caller's transaction),
    // stopping at the first that fails; answers whether all went in.
    static bool insertMetadataRows(QVDatabase& db, qint64 fileId, const QVariantMap& record);
    // The record's "fileIdentity" value for a file: [device, inode,
    // fingerprint, its middle, birth time, picture], each unknown one the
    // null object.
    static QVariantList identityOf(const QVDatabase::StoredIdentity& identity);
    static QVariantList identityOf(quint64 device, quint64 inode, const std::optional<qint64>& fingerprint,
                                   const std::optional<qint64>& middleFingerprint = std::nullopt);
    // What a record's "fileIdentity" says.
    static QVDatabase::StoredIdentity storedIdentityOf(const QVariantList& identity);

    // The row query of one folder: the 13 columns of a photo row, filtered
    // by the flagged (1) and rated (2) bits unless `unfiltered`, ordered by
    // the sort type's column; the folder id is its one argument.
    static QString folderRowsQuery(quint64 filter, qint32 sortType, bool descendingSort, bool unfiltered = false);
    // Every row of the query as a dictionary by column name (SQL NULL as
    // the null object), read to the end (or until `owner` is cancelled)
    // and closed before any file is touched.
    static QVariantList readFolderRows(QVDatabase& db, const QString& query, qint64 folderId,
                                       const platform::Operation& owner);
    // The photo of a catalogue row or a record's "baseProperty": id, folder,
    // name, size and time as given, stars, flag and pixel size from it.
    static QVImageFileItem::Ptr photoItem(const QVariantMap& row, qint64 fileId, qint64 folderId, quint64 fileSize,
                                          double modificationDate);

    // The photo a thumbnail is built for: its id, and the size and
    // modification date its row holds (recorded with the thumbnail).
    struct ThumbnailOf {
        qint64 fileId = 0;
        qint64 fileSize = 0;
        double modificationDate = 0;
    };
    // A thumbnail build for a shown photo on the build queue.
    static void requestThumbnail(const QVScanContext& context, const ThumbnailOf& photo, const Importer& importer,
                                 QSizeF imageSize, bool checkExist, bool isRebuild);
    // A build for an unchanged photo, kept when its thumbnail is stored
    // already: its reader is made on the build queue only when one is
    // needed, so the pass itself does not open the file.
    static void requestThumbnailUnlessStored(const QVScanContext& context, const ThumbnailOf& photo,
                                             const QString& path, QSizeF imageSize);
    // One removal of stored thumbnails on the build queue (nothing for no ids),
    // after the builds held before it.
    static void requestThumbnailRemoval(const QVScanContext& context, const QList<qint64>& fileIds);
    // Takes the photos of `fileIds` out of the context's working tree (the
    // groups left empty go); answers how many were taken.
    static qsizetype removeFromWorkTree(const QVScanContext& context, const QSet<qint64>& fileIds);

    // While one lives, the thumbnail builds this thread requests are held
    // and reach their queue together, waking its worker once and not once a
    // photo: when the last one ends, before each publication
    // (flushHeldThumbnailRequests()), and every heldLimit requests.
    class ThumbnailRequestHold {
    public:
        ThumbnailRequestHold();
        ~ThumbnailRequestHold();
        ThumbnailRequestHold(const ThumbnailRequestHold&) = delete;
        ThumbnailRequestHold& operator=(const ThumbnailRequestHold&) = delete;

        static constexpr int heldLimit = 256;
    };
    // Hands the builds held on this thread to their queues, in order.
    static void flushHeldThumbnailRequests();

    // The "Tag" text of an IPTC keywords text (keywords joined by ","): the
    // ids of the non-empty keywords, found or added, joined by ","; empty
    // when none.
    static QString tagTextForKeywords(QVDatabase& db, const QString& keywords);

    // Frees `values` on a background thread (the list is empty afterwards).
    static void releaseInBackground(QVariantList& values);

    // While one lives, tagTextForKeywords on this thread remembers the ids
    // of the keywords it found or added (outside a transaction) on the first
    // connection it is given, so that a pass asks the catalogue once a
    // keyword (keywords match without regard to ASCII case, like the
    // lookup; tag rows are never removed). Nested scopes share the outer's.
    class TagIdCacheScope {
    public:
        TagIdCacheScope();
        ~TagIdCacheScope();
        TagIdCacheScope(const TagIdCacheScope&) = delete;
        TagIdCacheScope& operator=(const TagIdCacheScope&) = delete;
    };
    // Whether the file at `path` is certainly no image: it can be read, it
    // holds something, and its first bytes are of no image type the readers
    // know. A file that cannot be read now, or an empty one (being written),
    // may still be.
    static bool holdsNoImage(const QString& path);
    // Whether the symbolic link at `path` leads out of every root folder
    // (or nowhere): such a link is not followed.
    static bool leadsOutOfRoots(const QVScanEnvironment& environment, const QString& path);

    // An IPTC star rating clamped to 0..5 (0 when absent).
    static quint64 clampedStarRating(const QVariant& rating);
};
