#pragma once

#include "core/QVDatabaseResultSet.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

class QVDatabaseHandle;

// One SQLite connection to a catalogue file ("files.db" or "thumbnail.db")
// together with the catalogue's own operations: table check and migration,
// inserts, updates, deletes, lookups and row readers.
//
// A connection belongs to one thread role and is never used from two threads
// at once. Every value reaches SQLite as a bound "?" parameter; the only
// names written into statement texts are table and column names of the fixed
// schema (QVDatabaseSchema), quoted where they come from a dictionary or a
// field list. Failures are answered by values: 0 for ids, NO, none (an
// invalid QVariant or a null QString) for rows and texts. A connection whose
// open failed answers every operation with its failure value.
class QVDatabase {
public:
    explicit QVDatabase(const QString& path);
    ~QVDatabase();
    QVDatabase(const QVDatabase&) = delete;
    QVDatabase& operator=(const QVDatabase&) = delete;

    // ---- Files ---------------------------------------------------------
    // Full path of a catalogue file in the user's data folder
    // ($XDG_DATA_HOME/Larkspin, by default ~/.local/share/Larkspin); the
    // folder is created when missing (its outcome is not looked at).
    static QString databasePathWithFileName(const QString& fileName);
    // A new connection on that path, not yet open.
    static std::shared_ptr<QVDatabase> databaseWithFileName(const QString& fileName);

    QString databasePath() const { return m_path; }
    // Write-ahead logging (journal_mode=WAL, synchronous=NORMAL), so that
    // readers on other connections never wait for a writer's transaction.
    // On by default; read when the connection opens.
    bool writeAheadLogging() const { return m_writeAheadLogging; }
    void setWriteAheadLogging(bool value) { m_writeAheadLogging = value; }
    // A connection that only the thread opening it ever uses (a background
    // read's own) can leave out SQLite's locking of each call. Off by
    // default; read when the connection opens.
    bool isOneThreadConnection() const { return m_oneThread; }
    void setOneThreadConnection(bool value) { m_oneThread = value; }

    // Opens the file for reading and writing, creating it when missing.
    bool open();
    void close();
    bool isOpen() const;

    // How long a statement waits while another connection writes the file,
    // in milliseconds; 0 (the default) waits as long as it takes. The
    // main-thread connections wait a few seconds, so a long write of a
    // background queue never freezes the window: the statement then fails
    // (a transaction that cannot begin writes nothing), the failure is
    // logged and lastFailureWasBusy() answers YES.
    int busyTimeout() const;
    void setBusyTimeout(int milliseconds);
    static constexpr int mainThreadBusyTimeout = 5000;
    // Whether the last statement run (executeUpdate and the operations on
    // it) failed because it gave up waiting for the file.
    bool lastFailureWasBusy() const { return m_lastFailureWasBusy; }
    // Told on the thread of the statement, with the catalogue file's path,
    // of every write given up so (the user is told: what they asked for was
    // not written). Installed once by the delegate; any thread.
    using BusyFailureHandler = std::function<void(const QString& path)>;
    static void setBusyFailureHandler(BusyFailureHandler handler);
    // Whether the last statement run failed because the file cannot be
    // written (the disk is full, the file or its folder is read-only, an
    // I/O error), and SQLite's words for why ("database or disk is full");
    // a null QString after a statement that did not fail so.
    QString lastStorageFailure() const { return m_lastStorageFailure; }
    // Told on the thread of the failing statement of every write that
    // failed so, with the catalogue file's path and the reason. Installed
    // once by the delegate; may be called from any thread.
    using StorageFailureHandler = std::function<void(const QString& path, const QString& reason)>;
    static void setStorageFailureHandler(StorageFailureHandler handler);
    // The log names each such cause (file and reason) once, however many
    // writes fail for it, until this is called (by each scan request); the
    // handler is told of every failure. Any thread.
    static void forgetReportedStorageFailures();
    // Called between the parts of a long write: while a connection with a
    // bounded wait waits for this file, sleeps (at most a second) so that
    // it gets the file first.
    void yieldToWaitingWriters() const;

    // ---- Statements and transactions ------------------------------------
    // Runs one statement with `args` bound to its "?" parameters; YES when it
    // ran to its end without an SQLite error.
    bool executeUpdate(const QString& sql, const QVariantList& args = {});
    // The rows of one query with bound arguments.
    QVDatabaseResultSet executeQuery(const QString& sql, const QVariantList& args = {});
    // Runs a statement formed from `format` with each "%@" replaced by the
    // next text of `parts`. Only for constant texts of the program (table
    // creation, column addition, the literal version row).
    bool executeUpdateWithFormatSql(const QString& format, const QStringList& parts = {});
    qint64 lastInsertRowId() const;
    // The rows the last insert, update or delete changed.
    qint64 changes() const;

    // "begin exclusive transaction"; NO when no transaction could be begun.
    bool beginTransaction();
    // NO when the commit failed; the caller then rolls back.
    bool commit();
    bool rollback();
    bool inTransaction() const;

    // ---- Schema --------------------------------------------------------
    bool isTableExist(const QString& tableName);
    // The column names of `table` in the file, in its order; none when it
    // has no such table or the file cannot be read.
    QStringList tableColumns(const QString& table);
    // Creates the missing tables of "files.db", writes the version row of a
    // new file and brings an older file to the current version, in one
    // exclusive transaction. Run once at start-up on the first connection.
    void checkTables_FilesDb();
    // Creates the missing tables of "thumbnail.db" and the columns older
    // files lack (no transaction).
    void checkTables_Thumbnail();
    // Attaches another database file under the schema name "Thumbnail"
    // (synchronous=NORMAL, as its own connections); the path is bound, never
    // written into the statement.
    bool attachThumbnailDatabase(const QString& path);
    bool detachThumbnailDatabase();

    // ---- Upkeep of "thumbnail.db" ------------------------------------------
    // Deletes the "Thumbnail" rows whose photo has no "ImageFile" row in the
    // "files.db" at `filesDbPath` (attached for the statement); answers how
    // many went, or -1 when that file holds no "ImageFile" table or a
    // statement failed (then nothing is removed).
    qint64 removeThumbnailsWithoutImageFile(const QString& filesDbPath);
    // Deletes the "Thumbnail" rows that recorded no size and date of their
    // photo (rows of older files). They count as their photo's, which a
    // "files.db" made anew, whose ids start again, would make them another
    // photo's. YES when the statement ran.
    bool removeThumbnailsWithoutFileRecord();
    // Gives free pages back to the file system once more than
    // `minFreePages` lie free: incrementally in a file made for it (a new
    // "thumbnail.db" is), else, when over a quarter of the file is free, by
    // rewriting it once in that form. Not inside a transaction.
    void reclaimFreePages(qint64 minFreePages);

    // ---- Inserts answering the new id (0 on failure) ---------------------
    qint64 insertFolderAliasWithData(const QByteArray& data, quint32 type,
                                     const QString& reservePath, quint32 state);
    // An empty or null path is stored as NULL (the root folder itself).
    qint64 insertFolderWithAliasId(qint64 aliasId, const QString& relativeFolderPath);
    // Inserts an "ImageFile" row from a column dictionary; an empty
    // dictionary, or a key that is not a column of the table, answers 0.
    qint64 insertImageFileWithDictionary(const QVariantMap& columns);
    qint64 insertTag(const QString& tag);
    qint64 insertGeoWithLongitudeData(const QByteArray& longitudeData,
                                      const QByteArray& latitudeData,
                                      const QByteArray& addressDict);

    // ---- Metadata and thumbnail inserts (YES/NO) ------------------------
    // One row of the table: `FileId`, then the dictionary's entries. Keys
    // that are not columns of the table are dropped (tag names come from
    // image files); an empty dictionary inserts a row holding only the id.
    // NO when the file already has a row in the table.
    bool insertExifWithImageFileId(qint64 fileId, const QVariantMap& exifProperties);
    bool insertExifAuxWithImageFileId(qint64 fileId, const QVariantMap& exifAuxProperties);
    bool insertTiffWithImageFileId(qint64 fileId, const QVariantMap& tiffProperties);
    bool insertIPTCWithImageFileId(qint64 fileId, const QVariantMap& iptcProperties);
    bool insertGPSWithImageFileId(qint64 fileId, const QVariantMap& gpsProperties);
    bool insertThumbnailWithFileId(qint64 fileId, const QByteArray& thumbnailData);
    // With the photo row's size and modification date it was built from
    // (QVImageFileItem shows a thumbnail only for a row that still has them).
    bool insertThumbnailWithFileId(qint64 fileId, const QByteArray& thumbnailData, qint64 fileSize,
                                   double modificationDate);

    // ---- Updates (YES when the statement ran, matched or not) -----------
    bool updateFolderAliasWithId(qint64 aliasId, quint32 state);
    bool updateFolderAliasWithId(qint64 aliasId, const QString& reservePath);
    bool updateFolderWithId(qint64 folderId, qint64 aliasId, const QString& relativeFolderPath);
    bool updateImageFileWithIdRotateAngle(qint64 fileId, double rotateAngle);
    // Stores the integer remainder of (stored angle + angle) by 360, with the
    // sign of the sum; a NULL angle stays NULL.
    bool updateImageFileWithIdAddRotateAngle(qint64 fileId, double angle);
    bool updateImageFileWithId(qint64 fileId, qint64 fileSize, double modifiedDate);
    // Sets every column named by the dictionary; an empty dictionary, or a
    // key that is not a column of "ImageFile", answers NO.
    bool updateImageFileWithId(qint64 fileId, const QVariantMap& columns);
    bool updateImageFileWithIdFlag(qint64 fileId, bool flag);
    bool updateImageFileWithIdStar(qint64 fileId, quint32 star);
    // A null or empty id list is stored as NULL.
    bool updateImageFileWithIdTag(qint64 fileId, const QString& tag);
    bool updateImageFileWithIdFileName(qint64 fileId, const QString& fileName);
    // The photo row moved to another folder row under `fileName`; every
    // other column (and every other table's row of the photo) stays.
    bool updateImageFileWithIdFolder(qint64 fileId, qint64 folderId, const QString& fileName);
    // The device, inode and birth time of the photo's file (FileIdentity);
    // the stored fingerprints stay (the same content, moved or numbered
    // anew).
    bool setMovedFileIdentityWithFileId(qint64 fileId, quint64 device, quint64 inode, std::optional<double> birthTime);
    // The device and inode alone (the birth time stored stays).
    bool setFileIdentityWithFileId(qint64 fileId, quint64 device, quint64 inode);
    // The device, inode and content fingerprints, replacing what was
    // stored (no birth time nor picture known).
    bool setFileIdentityWithFileId(qint64 fileId, quint64 device, quint64 inode, std::optional<qint64> fingerprint,
                                   std::optional<qint64> middleFingerprint = std::nullopt);
    // What tells a photo's file again (none: not known), replacing what was
    // stored.
    struct StoredIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        std::optional<double> birthTime;
        std::optional<qint64> fingerprint;
        std::optional<qint64> middleFingerprint;
        std::optional<qint64> picture;
    };
    bool setFileIdentityWithFileId(qint64 fileId, const StoredIdentity& identity);
    // The fingerprint stored for the photo's file; none when none is.
    std::optional<qint64> fingerprintWithFileId(qint64 fileId);
    // [device, inode] stored for the photo; none when there is no row.
    std::optional<std::pair<quint64, quint64>> fileIdentityWithFileId(qint64 fileId);
    bool increaseTagCountWithTagId(qint64 tagId);
    bool updateGeoWithGeoId(qint64 geoId, const QByteArray& longitudeData,
                            const QByteArray& latitudeData);
    bool updateThumbnailWithFileId(qint64 fileId, const QByteArray& thumbnailData);
    bool updateThumbnailWithFileId(qint64 fileId, const QByteArray& thumbnailData, qint64 fileSize,
                                   double modificationDate);
    // After a write that changed the file but not its pixels (metadata):
    // the stored thumbnail that was built for the old size and date is
    // recorded for the new ones, so it stays the photo's. Only on a
    // connection with "thumbnail.db" attached (attachThumbnailDatabase),
    // inside the transaction of the photo's row; YES when the statement ran.
    bool carryThumbnailOverFileChange(qint64 fileId, qint64 oldSize, double oldDate, qint64 newSize,
                                      double newDate);
    // Keep the file's IPTC row in step with its catalogue rating / keywords
    // (the keyword texts joined by ","), writing only when they differ.
    bool updateOrInsertIPTCWithImageFileId(qint64 fileId, qint64 rating);
    bool updateOrInsertIPTCWithImageFileId(qint64 fileId, const QString& tags);

    // ---- Deletes (YES/NO); none touches another table but the last -------
    bool removeFolderAliasWithAliasId(qint64 aliasId);
    bool removeFolderWithFolderId(qint64 folderId);
    bool removeImageFileWithFileId(qint64 fileId);
    bool removeExifWithFileId(qint64 fileId);
    bool removeExifAuxWithFileId(qint64 fileId);
    bool removeTiffWithFileId(qint64 fileId);
    bool removeIPTCWithFileId(qint64 fileId);
    bool removeGPSWithFileId(qint64 fileId);
    bool removeFileIdentityWithFileId(qint64 fileId);
    bool removeThumbnailWithFileId(qint64 fileId);
    // A photo's "ImageFile" row with its "Exif", "ExifAux", "Tiff", "IPTC",
    // "GPS" and "FileIdentity" rows (its thumbnail and marks are the
    // caller's); stops at the first that fails.
    bool removePhotoWithFileId(qint64 fileId);

    // ---- Lookups ---------------------------------------------------------
    // The folder id; a null or empty relative path finds the root's own row.
    // Paths are compared exactly.
    qint64 findFolderIdByAliasId(qint64 aliasId, const QString& relativePath);
    // The file id of the file with exactly that name in the folder (names
    // differing only in case are different files); the out values are set
    // only when a row was found.
    qint64 findImageFileIdByFolderId(qint64 folderId, const QString& fileName,
                                     qint64* outFileSize, double* outModificationDate);
    qint64 findImageFileIdByFolderId(qint64 folderId, const QString& fileName, qint64 fileSize,
                                     double modificationDate);
    // The keyword id, comparing without regard to (ASCII) case.
    qint64 findTagIdByTag(const QString& tag);
    // The keyword text; a null QString when absent or NULL.
    QString tagWithTagId(qint64 tagId);
    // The file's keyword id list; a null QString when absent or NULL.
    QString tagWithFileId(qint64 fileId);
    // The volume type of the folder's root; -1 when nothing matched.
    qint32 getAliasTypeByFolderId(qint64 folderId);

    // The ids of every image file and of every folder of a root folder, in
    // catalogue order (empty when the query fails); the reads of the root
    // folder removal.
    QList<qint64> imageFileIdsOfAliasId(qint64 aliasId);
    QList<qint64> folderIdsOfAliasId(qint64 aliasId);

    // ---- Row readers -----------------------------------------------------
    // The first row with that key as a QVariantList of the named columns in
    // the order given (all columns in schema order when `fields` is empty);
    // none when no row matched, a field is not a column, or the query failed.
    QVariant folderDataWithIdAndFields(qint64 folderId, const QStringList& fields = {});
    QVariant imageFileDataWithIdAndFields(qint64 fileId, const QStringList& fields = {});
    QVariant thumbnailDataWithFileIdAndFields(qint64 fileId, const QStringList& fields = {});
    // The photo's thumbnail, only when it was built for the file as the
    // photo's row describes it now: a row that recorded another size or
    // modification date (the file changed since, or "files.db" was made
    // anew and gave the id again) counts as none; a row that recorded
    // nothing (older files) counts as the photo's. A null QByteArray for none.
    QByteArray thumbnailDataWithFileId(qint64 fileId, qint64 fileSize, double modificationDate);
    bool hasThumbnailWithFileId(qint64 fileId, qint64 fileSize, double modificationDate);
    QVariant exifDataWithFileIdAndFields(qint64 fileId, const QStringList& fields = {});
    QVariant exifAuxDataWithFileIdAndFields(qint64 fileId, const QStringList& fields = {});
    QVariant tiffDataWithFileIdAndFields(qint64 fileId, const QStringList& fields = {});
    QVariant iptcDataWithFileIdAndFields(qint64 fileId, const QStringList& fields = {});
    QVariant gpsDataWithFileIdAndFields(qint64 fileId, const QStringList& fields = {});
    // The rows of the photos `fileIds` in one query, in file id order:
    // the table's key column (`Id` of "ImageFile", `FileId` of the metadata
    // tables) first, then the named columns (all in schema order when
    // `fields` is empty). The ids travel as one bound parameter; photos
    // without a row give none. No rows for an unknown table or column.
    QVDatabaseResultSet rowsWithFileIds(const QString& table, const QList<qint64>& fileIds,
                                        const QStringList& fields = {});

    // ---- Composite lookups -----------------------------------------------
    // Keyword texts containing `tag` (ignoring case), highest use count
    // first; at most `maxCount` of them when it is above 0.
    QStringList completionArrayByTag(const QString& tag, qint32 maxCount);
    // The folder's full path: its root's resolved path with the folder's
    // relative path appended; a null QString when the folder has no row or
    // its root is unknown or not mounted.
    QString pathOfFolderId(qint64 folderId);

    // The root-folder manager answers here the resolved path of a mounted
    // root by its id (a null QString for none or unmounted). Installed once
    // at start-up; may be called from any thread.
    using RootPathResolver = std::function<QString(qint64 aliasId)>;
    static void setRootPathResolver(RootPathResolver resolver);
    // What the resolver answers for the root (a null QString without one).
    static QString rootPathOf(qint64 aliasId);

private:
    qint64 insertReturningId(const QString& sql, const QVariantList& args);
    QVariant firstRow(const QString& sql, const QVariantList& args);
    bool updateColumn(const char* table, const char* column, const QVariant& value,
                      const char* keyColumn, qint64 key);
    bool removeRow(const char* table, const char* keyColumn, qint64 key);
    bool insertMetadata(const char* table, qint64 fileId, const QVariantMap& properties);
    struct InsertShape;
    const InsertShape& insertShape(const char* table, const QVariantMap& columns, bool leaveOutOthers);
    QVariant rowWithFields(const char* table, const char* keyColumn, qint64 key,
                           const QStringList& fields);
    QString textOf(const char* table, qint64 id);
    QList<qint64> ids(const QString& sql, qint64 key);
    // Adds the columns of the schema's table that older files lack.
    void addMissingColumns(const QString& table);

    QString m_path;
    bool m_writeAheadLogging = true;
    bool m_oneThread = false;
    bool m_lastFailureWasBusy = false;
    QString m_lastStorageFailure;
    std::shared_ptr<QVDatabaseHandle> m_handle;
    // The statement of the last insert into each table, by the keys of its
    // dictionary: inserts with the same keys (a scan's, file after file)
    // reuse it instead of checking and quoting every name again.
    std::unordered_map<const char*, InsertShape> m_insertShapes;
};
