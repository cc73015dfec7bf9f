/*
 * Keeps a photo catalogue and a separate thumbnail store in SQLite files and answers lookups on
 * them. Writes run through executeUpdate, which notes why a write failed; reads run through
 * executeQuery, often by way of firstRow, which hands a row back as a list inside a QVariant. Both
 * borrow statements from a QVDatabaseHandle that result sets share. A database is opened first,
 * then brought to the current schema by checkTables_FilesDb or checkTables_Thumbnail, and used
 * after that. The failure handlers, the root path resolver and the set of failures already logged
 * belong to the process, not to one object.
 */
#include "core/QVDatabase.h"

#include "core/QVDatabaseHandle.h"
#include "core/QVDatabaseSchema.h"
#include "core/QVLeftMarks.h"
#include "core/QVScanRoot.h"
#include "platform/Guarded.h"
#include "platform/Null.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>


namespace {

// These names are spliced into SQL text without quotes by helpers such as updateColumn and
// removeRow, so they must stay plain identifiers that match the schema's table names.
const char* const kVersion = "Version";
const char* const kFolderAlias = "FolderAlias";
const char* const kFolder = "Folder";
const char* const kImageFile = "ImageFile";
const char* const kExif = "Exif";
const char* const kExifAux = "ExifAux";
const char* const kTiff = "Tiff";
const char* const kIPTC = "IPTC";
const char* const kGPS = "GPS";
const char* const kGeo = "Geo";
const char* const kTags = "Tags";
const char* const kFileIdentity = "FileIdentity";
const char* const kLeftMarks = "LeftMarks";
const char* const kReadBack = "ReadBack";
const char* const kThumbnail = "Thumbnail";
const char* const kId = "Id";
const char* const kFileId = "FileId";

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// A null or empty text stands for SQL NULL.
QVariant textOrNull(const QString& text)
{
    return text.isEmpty() ? platform::null() : QVariant(text);
}

// The reverse of textOrNull: an absent value comes back as a null QString, so a text that was
// stored as NULL reads as empty again.
QString textOrNone(const QVariant& value)
{
    if (platform::isAbsent(value))
        return {};
    return value.toString();
}

// A static inside a function is built at its first use, with thread-safe initialisation, so a
// handler can be set before any database exists. One slot serves the databases of the whole
// process.
platform::Guarded<QVDatabase::StorageFailureHandler>& storageFailureSlot()
{
    static platform::Guarded<QVDatabase::StorageFailureHandler> handler;
    return handler;
}

platform::Guarded<QVDatabase::BusyFailureHandler>& busyFailureSlot()
{
    static platform::Guarded<QVDatabase::BusyFailureHandler> handler;
    return handler;
}

// The results that say the file cannot be written, whatever the statement.
bool isStorageFailure(int rc)
{
    // SQLite's extended codes keep the primary code in their low byte. SQLITE_IOERR_WRITE, for
    // instance, is 778, and 778 & 0xff is 10, which is SQLITE_IOERR, so the detailed variants are
    // caught here too.
    switch (rc & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

// The causes of failed writes the log has told: the file's path and the
// reason, each once until forgetReportedStorageFailures.
platform::Guarded<QSet<QString>>& reportedStorageFailures()
{
    static auto* reported = new platform::Guarded<QSet<QString>>; // used until the program ends
    return *reported;
}

// Whether this cause is told for the first time (and is from now on told).
bool isNewStorageFailure(const QString& path, const QString& reason)
{
    // The line break keeps path and reason apart within one key, so the same reason at two paths
    // counts as two causes.
    const QString cause = path + QLatin1Char('\n') + reason;
    bool isNew = false;
    reportedStorageFailures().update([&](QSet<QString>& causes) {
        // The set grows only when the cause was not in it. Insert and test happen inside one
        // update call, so there is no gap between asking and adding in which a second thread could
        // be told "new" as well.
        const qsizetype before = causes.size();
        causes.insert(cause);
        isNew = causes.size() > before;
    });
    return isNew;
}

platform::Guarded<QVDatabase::RootPathResolver>& resolverSlot()
{
    static platform::Guarded<QVDatabase::RootPathResolver> resolver;
    return resolver;
}

// Every key of `columns` must be a column of `table`; answers the quoted
// names in key order, or an empty list when one is not.
QStringList quotedColumnsOrEmpty(const char* table, const QVariantMap& columns)
{
    // A QVariantMap is walked in sorted key order, the same order in which columns.values() lists
    // the values, so names and bound values line up. An empty map gives an empty list too, which
    // callers cannot tell from an unknown column.
    QStringList names;
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it) {
        if (!QVDatabaseSchema::hasColumn(s(table), it.key()))
            return {};
        names << QVDatabaseSchema::quoted(it.key());
    }
    return names;
}

// Equal texts, compared by their code units (the names of a dictionary are
// compared often and mostly equal).
bool sameText(const QString& a, const QString& b)
{
    // The cheap tests come first: texts of different length differ, and implicitly shared copies
    // have the same data pointer. Just the rest is compared byte by byte, with two bytes for each
    // QChar.
    return a.size() == b.size()
        && (a.constData() == b.constData()
            || std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0);
}

} // namespace

// Nothing is opened yet; that is left to open(). The handle is shared because result sets hold it
// too and may still need it for their statement.
QVDatabase::QVDatabase(const QString& path)
    : m_path(path), m_handle(std::make_shared<QVDatabaseHandle>())
{
}

QVDatabase::~QVDatabase()
{
    // Closed explicitly, since a result set that still shares the handle would keep it from being
    // destroyed along with this object.
    close();
}

// ---- Files -------------------------------------------------------------

QString QVDatabase::databasePathWithFileName(const QString& fileName)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = base + QStringLiteral("/Larkspin");
    // mkpath also succeeds when the folder is there already, so it can run at each call and the
    // first database finds its folder in place.
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}

std::shared_ptr<QVDatabase> QVDatabase::databaseWithFileName(const QString& fileName)
{
    // The object comes back unopened; the caller still has to call open() and the table check that
    // fits the file.
    return std::make_shared<QVDatabase>(databasePathWithFileName(fileName));
}

bool QVDatabase::open()
{
    // The two mode flags reach the handle at this point, so they need their final values before
    // open() is called.
    return m_handle->open(m_path, m_writeAheadLogging, m_oneThread);
}

void QVDatabase::close()
{
    m_handle->close();
}

bool QVDatabase::isOpen() const
{
    return m_handle->db() != nullptr;
}

int QVDatabase::busyTimeout() const
{
    return m_handle->busyTimeoutMs();
}

void QVDatabase::setBusyTimeout(int milliseconds)
{
    m_handle->setBusyTimeoutMs(milliseconds);
}

void QVDatabase::forgetReportedStorageFailures()
{
    // Empties the set for the paths of every catalogue, not just this one, so a failure that
    // persists is logged once more.
    reportedStorageFailures().set({});
}

void QVDatabase::yieldToWaitingWriters() const
{
    // Polls each millisecond for at most a second, so a stream of waiting connections cannot hold
    // this one up for longer. The steady clock keeps that limit when the system time is changed.
    // No lock is released here: a caller inside its own transaction would keep the others waiting
    // all the same.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (QVDatabaseHandle::hasWaitingBoundedConnection(m_path) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---- Statements and transactions ----------------------------------------

bool QVDatabase::executeUpdate(const QString& sql, const QVariantList& args)
{
    // Both failure notes describe the latest update alone, so they are cleared before anything can
    // return. A statement that could not be acquired or bound therefore answers false with neither
    // note set. The transaction calls pass through here as well: a rollback after a failed write
    // replaces that write's notes, so they must be read before it.
    m_lastFailureWasBusy = false;
    m_lastStorageFailure.clear();
    sqlite3_stmt* statement = m_handle->acquire(sql);
    if (!statement)
        return false;
    bool ok = QVDatabaseHandle::bindAll(statement, args);
    if (ok) {
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        // Told to the handle before the outcome is judged, so a step that failed ends the wait as
        // well as one that succeeded.
        m_handle->endBusyWait();
        ok = rc == SQLITE_DONE;
        if (!ok) {
            // Masked for the same reason as in isStorageFailure: SQLITE_BUSY_SNAPSHOT is 517, and
            // 517 & 0xff is 5, which is SQLITE_BUSY.
            m_lastFailureWasBusy = (rc & 0xff) == SQLITE_BUSY;
            if (m_lastFailureWasBusy) {
                qWarning("The catalogue %s was busy: another task kept writing it for %d ms. \"%s\" was given up "
                         "and nothing of it was written.",
                         qUtf8Printable(QFileInfo(m_path).fileName()), m_handle->busyTimeoutMs(),
                         qUtf8Printable(sql.left(80)));
                // The handler is taken out of its slot first and then called through the local
                // variable. It runs on the writing thread while the statement is still held;
                // another update made through this same object from within it would overwrite the
                // failure notes.
                if (const BusyFailureHandler handler = busyFailureSlot().get())
                    handler(m_path);
            }
            if (isStorageFailure(rc)) {
                // sqlite3_errstr gives a fixed text for a code, unlike the connection's own
                // message, which can name details. The same cause thus yields the same text, and
                // isNewStorageFailure can recognise it.
                m_lastStorageFailure = QString::fromUtf8(sqlite3_errstr(rc));
                // A full or read-only disk fails every write after the
                // first (a scan's, each thumbnail's): the log says it once.
                if (isNewStorageFailure(m_path, m_lastStorageFailure))
                    qWarning("The catalogue %s cannot be written: %s. Further writes that fail so are not logged "
                             "until the next scan.",
                             qUtf8Printable(m_path), qUtf8Printable(m_lastStorageFailure));
                // Unlike the log line above, the handler is called at each failed write, so it has
                // to cope with repeats itself.
                if (const StorageFailureHandler handler = storageFailureSlot().get())
                    handler(m_path, m_lastStorageFailure);
            }
        }
    }
    // Reached after a failed bind and a failed step as well as after success, so an acquired
    // statement goes back to the handle in each case.
    m_handle->release(statement, sql);
    return ok;
}

QVDatabaseResultSet QVDatabase::executeQuery(const QString& sql, const QVariantList& args)
{
    sqlite3_stmt* statement = m_handle->acquire(sql);
    if (!statement)
        return {};
    // On a failed bind the statement has no owner yet and must be released by hand. On success the
    // result set takes it over, together with the handle and the SQL text that releasing it needs.
    // A failure gives a default result set, so callers that go straight to next() treat it like a
    // query without rows.
    if (!QVDatabaseHandle::bindAll(statement, args)) {
        m_handle->release(statement, sql);
        return {};
    }
    return QVDatabaseResultSet(m_handle, statement, sql);
}

bool QVDatabase::executeUpdateWithFormatSql(const QString& format, const QStringList& parts)
{
    // Replaces each "%@" by the next part, in order: "insert into %@ values ('%@')" with Version
    // and X becomes "insert into Version values ('X')". Parts are copied in as they are, without
    // quoting or escaping, so they must be the program's own names and types; text from users or
    // photos belongs in bound arguments.
    QString sql;
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('%') && i + 1 < format.size()
            && format.at(i + 1) == QLatin1Char('@')) {
            // value() gives an empty text once the parts run out, so a format with too many marks
            // yields incomplete SQL instead of reading past the list.
            sql += parts.value(next++);
            // Steps over the "@", which the loop would otherwise copy into the statement.
            ++i;
        } else {
            sql += format.at(i);
        }
    }
    return executeUpdate(sql);
}

qint64 QVDatabase::lastInsertRowId() const
{
    // The id belongs to the connection, not to a statement: a later insert on the same connection
    // replaces it, so it has to be read straight after the insert it is meant for.
    return m_handle->db() ? sqlite3_last_insert_rowid(m_handle->db()) : 0;
}

qint64 QVDatabase::changes() const
{
    // Counts the rows of the latest insert, update or delete. The update and remove methods answer
    // true when their statement ran, even if no row had the key; this count tells the two apart.
    return m_handle->db() ? sqlite3_changes64(m_handle->db()) : 0;
}

bool QVDatabase::beginTransaction()
{
    // The write lock is taken here and not at the first write, so a busy catalogue shows itself
    // before any work is done. SQLite does not nest transactions: a second begin inside an open
    // one fails.
    return executeUpdate(QStringLiteral("begin exclusive transaction"));
}

bool QVDatabase::commit()
{
    return executeUpdate(QStringLiteral("commit transaction"));
}

bool QVDatabase::rollback()
{
    return executeUpdate(QStringLiteral("rollback transaction"));
}

bool QVDatabase::inTransaction() const
{
    // Asks SQLite and keeps no flag of its own, because some errors, such as a full disk, can make
    // SQLite roll back by itself. Autocommit is off exactly while a transaction is open.
    return m_handle->db() && sqlite3_get_autocommit(m_handle->db()) == 0;
}

// ---- Schema ------------------------------------------------------------

bool QVDatabase::isTableExist(const QString& tableName)
{
    // The name is compared with its case, as "=" does by default in SQLite. A query that fails
    // also answers false, and createMissing then tries to create the table.
    QVDatabaseResultSet rows = executeQuery(
        QStringLiteral("select count(*) as 'count' from sqlite_master where type ='table' and name = ?"),
        {tableName});
    return rows.next() && rows.value(QStringLiteral("count")).toLongLong() > 0;
}

QStringList QVDatabase::tableColumns(const QString& table)
{
    QStringList names;
    QVDatabaseResultSet rows = executeQuery(QStringLiteral("PRAGMA table_info(%1)").arg(QVDatabaseSchema::quoted(table)));
    while (rows.next())
        names << rows.value(QStringLiteral("name")).toString();
    return names;
}

void QVDatabase::addMissingColumns(const QString& table)
{
    // Columns are added just where the schema marks them for it, and SQLite appends them at the
    // end. An upgraded file can therefore hold its columns in another order than a new one, which
    // is why readers should name their fields. The table must be one the schema knows.
    const QStringList present = tableColumns(table);
    for (const QVDatabaseSchema::Column& column : QVDatabaseSchema::table(table)->columns) {
        if (column.addedByCheck && !present.contains(s(column.name)))
            executeUpdateWithFormatSql(QStringLiteral("alter table %@ add column %@ %@"),
                                       {table, s(column.name), s(column.type)});
    }
}

namespace {

// Creates each listed table of `tables` that the file lacks, in order.
void createMissing(QVDatabase& db, const std::vector<QVDatabaseSchema::Table>& tables,
                   std::initializer_list<const char*> names)
{
    // The order is that of the given names, however the schema lists its tables. A name the list
    // of tables lacks creates nothing.
    for (const char* name : names) {
        for (const auto& table : tables) {
            if (qstrcmp(table.name, name) == 0 && !db.isTableExist(s(name)))
                db.executeUpdate(QVDatabaseSchema::createStatement(table));
        }
    }
}

} // namespace

void QVDatabase::checkTables_FilesDb()
{
    // The whole check is one exclusive transaction, so two connections opening the same file
    // cannot both find a table missing and create it. When the lock is not obtained, the tables
    // stay as they are.
    const auto& tables = QVDatabaseSchema::filesDbTables();
    const QString current = s(QVDatabaseSchema::filesDbVersion);
    if (!beginTransaction())
        return;

    // A file without a version table gets one that says "current". It is then not seen as migrated
    // below, which is why the missing columns are added without regard to the version.
    if (!isTableExist(s(kVersion))) {
        createMissing(*this, tables, {kVersion});
        executeUpdateWithFormatSql(QStringLiteral("insert into %@ values ('%@')"),
                                   {s(kVersion), current});
    }
    // Read after the insert above, so a new file finds its own row. A missing row or a NULL ends
    // as empty text: an invalid QVariant turns into an empty list, and value(0) of that is invalid
    // again. Many lookups below lean on this chain.
    const QVariant versionRow = firstRow(QStringLiteral("select Version from Version limit 1"), {});
    const QString version = textOrNone(versionRow.toList().value(0));

    createMissing(*this, tables, {kFolderAlias, kFolder});

    // Stays false for a file whose photo table is created just now and for one of the current or a
    // later version. It turns true for an existing photo table with an older or empty version
    // text, and the version row is then rewritten at the end.
    bool migrated = false;
    if (!isTableExist(s(kImageFile))) {
        createMissing(*this, tables, {kImageFile});
    } else {
        // A later version's file keeps its version row: it is of that
        // version still.
        migrated = version != current && !QVDatabaseSchema::isLaterVersion(version, QVDatabaseSchema::filesDbVersion);
        // The digest columns are added whenever they are missing, also to a
        // file that never had a version table.
        addMissingColumns(s(kImageFile));
    }

    createMissing(*this, tables, {kExif, kTiff, kIPTC, kGPS, kGeo, kExifAux, kTags, kFileIdentity, kLeftMarks,
                                  kReadBack});
    // For tables made a moment ago these calls find nothing to add; they matter for files whose
    // tables come from an earlier schema.
    addMissingColumns(s(kFileIdentity));
    addMissingColumns(s(kLeftMarks));
    addMissingColumns(s(kReadBack));
    // A folder's photos are read by folder at every scan, and a photo by
    // its folder and name: without an index each read walks the whole table
    // (or the whole folder), and a scan of the library costs as the square
    // of its size (or of its folders'). Made once (a fraction of a second
    // for 200,000 photos); files without it still open everywhere. The
    // index by folder alone that earlier files hold is the first half of it.
    executeUpdate(QStringLiteral("create index if not exists ImageFileFolderName on ImageFile (FolderId, FileName)"));
    // Dropped after its replacement was made: SQLite can use an index on (FolderId, FileName) for
    // searches by FolderId alone, as that is its leading column.
    executeUpdate(QStringLiteral("drop index if exists ImageFileFolderId"));
    // A new file is looked up by its inode among the photos' files, to tell
    // a photo moved there from a new one.
    executeUpdate(QStringLiteral("create index if not exists FileIdentityInode on FileIdentity (Inode)"));
    // ... and by its size and time (with its name) or its fingerprint,
    // among the photos and the marks that wait for their files; a burst of
    // raw files may all have one size.
    executeUpdate(QStringLiteral("create index if not exists ImageFileSizeTime on ImageFile (FileSize, ModificationDate)"));
    executeUpdate(QStringLiteral("create index if not exists FileIdentityFingerprint on FileIdentity (Fingerprint)"));
    executeUpdate(QStringLiteral("create index if not exists LeftMarksSizeTime on LeftMarks (FileSize, ModificationDate)"));
    executeUpdate(QStringLiteral("create index if not exists LeftMarksFingerprint on LeftMarks (Fingerprint)"));
    // ... and by its inode, or the folder it was in.
    executeUpdate(QStringLiteral("create index if not exists LeftMarksInode on LeftMarks (Inode)"));
    executeUpdate(QStringLiteral("create index if not exists LeftMarksFolder on LeftMarks (AliasId, RelativePath)"));
    // The limit of the entries photos left is kept at each one's insert:
    // those alone, without walking the entries a read-back brought.
    executeUpdate(QStringLiteral("create index if not exists LeftMarksLeftByPhotos on LeftMarks (Id) where FileId != 0"));
    // Runs after the table, its added columns and its indexes are in place, and inside the same
    // transaction. The time is in seconds with a fraction, so 1500 ms is passed as 1.5.
    QVLeftMarks::prune(*this, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);

    // The version row changes last but in the same transaction as the tables and columns, which
    // SQLite can roll back like data. A file thus does not claim the new version while its changes
    // are undone.
    if (migrated) {
        if (!version.isEmpty()) {
            // The old text in the condition confines the change to rows that hold the version read
            // above.
            executeUpdate(QStringLiteral("update Version set Version = ? where Version = ?"),
                          {current, version});
        } else {
            // No usable version text (no row, or an empty or NULL one): the
            // table is left with exactly the current row.
            executeUpdate(QStringLiteral("delete from Version"));
            executeUpdateWithFormatSql(QStringLiteral("insert into %@ values ('%@')"),
                                       {s(kVersion), current});
        }
    }

    // A commit that fails, for instance because the file is busy, can leave the transaction open.
    // The rollback ends it, so the connection does not keep its lock.
    if (!commit())
        rollback();
}

void QVDatabase::checkTables_Thumbnail()
{
    // Unlike the other check this one opens no transaction, because SQLite refuses VACUUM inside
    // one. It must not be called within a caller's transaction either.
    const auto& tables = QVDatabaseSchema::thumbnailDbTables();
    // A new file gives the room of removed thumbnails back bit by bit
    // (reclaimFreePages); this is chosen before its first table, and takes
    // a (quick) rewrite of the still empty file once it is in WAL mode.
    if (!isTableExist(s(kVersion)) && !isTableExist(s(kThumbnail))
        && executeUpdate(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL")))
        executeUpdate(QStringLiteral("VACUUM"));
    if (!isTableExist(s(kVersion))) {
        createMissing(*this, tables, {kVersion});
        executeUpdateWithFormatSql(QStringLiteral("insert into %@ values ('%@')"),
                                   {s(kVersion), s(QVDatabaseSchema::thumbnailDbVersion)});
    }
    // A table created here has the full set of columns from the start, so the column check below
    // is left to tables that were there before.
    if (!isTableExist(s(kThumbnail))) {
        createMissing(*this, tables, {kThumbnail});
        return;
    }
    // What each thumbnail was built from; older files lack the columns.
    addMissingColumns(s(kThumbnail));
}

qint64 QVDatabase::removeThumbnailsWithoutImageFile(const QString& filesDbPath)
{
    // The answer is -1 when nothing could be done and otherwise the number of rows removed, so 0
    // means that each thumbnail still has its photo. Call it on the connection of the thumbnail
    // database; the catalogue is attached beside it as Files.
    if (!executeUpdate(QStringLiteral("attach database ? as Files"), {filesDbPath}))
        return -1;
    qint64 removed = -1;
    // A file without the photo table (none at that path, or one never
    // checked) is no list of photos: nothing is removed then.
    const QVariant photos =
        firstRow(QStringLiteral("select count(*) from Files.sqlite_master where type = 'table' and name = ?"),
                 {s(kImageFile)});
    if (photos.toList().value(0).toLongLong() == 1
        && executeUpdate(QStringLiteral("delete from main.Thumbnail where FileId not in "
                                        "(select Id from Files.ImageFile)")))
        removed = sqlite3_changes64(m_handle->db());
    // Runs whether or not anything was removed, so that the name Files is free for the next call.
    executeUpdate(QStringLiteral("detach database Files"));
    return removed;
}

bool QVDatabase::removeThumbnailsWithoutFileRecord()
{
    // Rows from the insert without size and date hold NULL in both columns, and dataBuiltFor
    // accepts those for whatever the file is now. Removing them forces such thumbnails to be built
    // anew. One missing value is enough.
    return executeUpdate(
        QStringLiteral("delete from Thumbnail where FileSize is null or ModificationDate is null"));
}

void QVDatabase::reclaimFreePages(qint64 minFreePages)
{
    const auto pragma = [this](const char* name) {
        return firstRow(QStringLiteral("PRAGMA %1").arg(QLatin1String(name)), {}).toList().value(0).toLongLong();
    };
    const qint64 free = pragma("freelist_count");
    if (free <= minFreePages)
        return;
    if (pragma("auto_vacuum") == 2) {
        executeUpdate(QStringLiteral("PRAGMA incremental_vacuum"));
        return;
    }
    // A file made without incremental vacuuming is rewritten once with it,
    // when a good part of it lies free.
    if (free * 4 > pragma("page_count") && executeUpdate(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL")))
        executeUpdate(QStringLiteral("VACUUM"));
}

bool QVDatabase::attachThumbnailDatabase(const QString& path)
{
    // Attached under the name Thumbnail, its table is addressed as Thumbnail.Thumbnail, as
    // carryThumbnailOverFileChange does, which therefore works only between attach and detach.
    // Attach before a transaction begins: SQLite refuses to change the synchronous setting inside
    // one.
    if (!executeUpdate(QStringLiteral("attach database ? as Thumbnail"), {path}))
        return false;
    // Synced as the file's own connections sync it: a commit does not wait
    // for the disk.
    executeUpdate(QStringLiteral("PRAGMA Thumbnail.synchronous = NORMAL"));
    // The setting affects speed and durability, not whether the attached tables can be used, so
    // its own result does not count here.
    return true;
}

bool QVDatabase::detachThumbnailDatabase()
{
    return executeUpdate(QStringLiteral("detach database Thumbnail"));
}

// Gives a thumbnail the new size and date of its photo without touching the picture. The old
// values in the condition guard against relabelling a thumbnail built from another state: with a
// record of 1000 bytes and oldSize 1000 the row moves on to newSize, with a record of 900 it is
// left alone. Rows with NULL there do not match. The answer is true even when no row matched.
bool QVDatabase::carryThumbnailOverFileChange(qint64 fileId, qint64 oldSize, double oldDate, qint64 newSize,
                                              double newDate)
{
    return executeUpdate(QStringLiteral("update Thumbnail.Thumbnail set FileSize = ?, ModificationDate = ? "
                                        "where FileId = ? and FileSize = ? and ModificationDate = ?"),
                         {newSize, newDate, fileId, oldSize, oldDate});
}

// ---- Shared statement shapes ---------------------------------------------

qint64 QVDatabase::insertReturningId(const QString& sql, const QVariantList& args)
{
    // The id is read directly after the insert, before another statement can replace it. 0 stands
    // for a failed insert throughout the callers.
    return executeUpdate(sql, args) ? lastInsertRowId() : 0;
}

QVariant QVDatabase::firstRow(const QString& sql, const QVariantList& args)
{
    // Answers an invalid QVariant when there is no row, and a failed query looks the same. The
    // result set is local, so its statement is given up on return and the row can be kept while
    // other queries run.
    QVDatabaseResultSet rows = executeQuery(sql, args);
    if (!rows.next())
        return {};
    return rows.rowArray();
}

bool QVDatabase::updateColumn(const char* table, const char* column, const QVariant& value,
                              const char* keyColumn, qint64 key)
{
    // The names are spliced in and must come from the program itself; value and key are bound. A
    // key without a row changes nothing and still answers true.
    return executeUpdate(
        QStringLiteral("update %1 set %2 = ? where %3 = ?").arg(s(table), s(column), s(keyColumn)),
        {value, key});
}

bool QVDatabase::removeRow(const char* table, const char* keyColumn, qint64 key)
{
    // Deleting a row that is not there counts as success. removePhotoWithFileId depends on this,
    // as a photo need not have a row in each metadata table.
    return executeUpdate(QStringLiteral("delete from %1 where %2 = ?").arg(s(table), s(keyColumn)),
                         {key});
}

// The insert statement of one set of dictionary keys.
struct QVDatabase::InsertShape {
    // In the sorted order of the dictionary they came from. The list is compared with the next
    // dictionary's keys position by position, and used runs parallel to it.
    QStringList keys;
    // Whether each key's value goes into the statement.
    QList<bool> used;
    // Empty when a key is no column and the insert cannot be made.
    QString sql;
};

const QVDatabase::InsertShape& QVDatabase::insertShape(const char* table, const QVariantMap& columns,
                                                       bool leaveOutOthers)
{
    // One shape is kept per table, so a run of photos with the same set of tags builds its SQL
    // once. Other keys overwrite it, so the returned reference holds good just until the next call
    // for that table. leaveOutOthers is not part of the comparison: a table must stay with one
    // value, as ImageFile does with false and the metadata tables with true.
    InsertShape& shape = m_insertShapes[table];
    // A fresh shape has no keys and no SQL yet. Without the second test an empty dictionary would
    // match it and get that unbuilt statement; this way an empty dictionary is built anew each
    // time.
    if (shape.keys.size() == columns.size() && !shape.keys.isEmpty()) {
        qsizetype i = 0;
        auto it = columns.constBegin();
        while (it != columns.constEnd() && sameText(it.key(), shape.keys.at(i))) {
            ++it;
            ++i;
        }
        // Sizes are equal, so reaching the end means each key matched and the kept statement fits
        // as it is.
        if (it == columns.constEnd())
            return shape;
    }
    const QString tableName = s(table);
    shape.keys = columns.keys();
    shape.used.clear();
    shape.sql.clear();
    // A metadata row starts with FileId, which comes from the caller and not from the dictionary;
    // insertMetadata puts its value first to match.
    QString names = leaveOutOthers ? s(kFileId) : QString();
    QString placeholders = leaveOutOthers ? QStringLiteral("?") : QString();
    // A metadata table accepts an empty dictionary and then gets a row with FileId alone. For
    // ImageFile an empty dictionary leaves the SQL empty.
    bool valid = !columns.isEmpty() || leaveOutOthers;
    for (const QString& key : std::as_const(shape.keys)) {
        // Tag names come from image files: only names that are columns of
        // the table reach the statement, quoted.
        const bool column = QVDatabaseSchema::hasColumn(tableName, key) && !(leaveOutOthers && key == QLatin1String(kFileId));
        // A FileId among the tags is left out as well, or the column would be named twice. With
        // StarRating and one unknown key for IPTC, the statement names FileId and StarRating with
        // two placeholders, and the unknown key is marked unused.
        shape.used.append(column);
        if (!column) {
            // Where others may not be left out, one unknown key spoils the insert. The loop still
            // goes on, so used ends up with an entry for each key.
            valid = valid && leaveOutOthers;
            continue;
        }
        if (!names.isEmpty())
            names += QLatin1Char(',');
        if (!placeholders.isEmpty())
            placeholders += QLatin1Char(',');
        names += QVDatabaseSchema::quoted(key);
        placeholders += QLatin1Char('?');
    }
    if (valid)
        shape.sql = QStringLiteral("insert into %1 (%2) values(%3)").arg(tableName, names, placeholders);
    return shape;
}

bool QVDatabase::insertMetadata(const char* table, qint64 fileId, const QVariantMap& properties)
{
    // Entries that are no column of the table are left out.
    const InsertShape& shape = insertShape(table, properties, true);
    // FileId comes first, then the values of the used keys in map order, so their number and order
    // equal those of the placeholders insertShape wrote.
    QVariantList values{fileId};
    values.reserve(properties.size() + 1);
    qsizetype i = 0;
    // The index moves with the iterator even past keys that are left out; otherwise later values
    // would be judged by the wrong entry.
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it, ++i)
        if (shape.used.at(i))
            values << it.value();
    return executeUpdate(shape.sql, values);
}

QVariant QVDatabase::rowWithFields(const char* table, const char* keyColumn, qint64 key,
                                   const QStringList& fields)
{
    // Without fields the whole row is read, in the column order of the file's own table. With
    // fields the values come in the order asked for. An unknown field makes the answer invalid,
    // just like a missing row, so a misspelt name reads as "no such row".
    QString list = QStringLiteral("*");
    if (!fields.isEmpty()) {
        QStringList quoted;
        for (const QString& field : fields) {
            if (!QVDatabaseSchema::hasColumn(s(table), field))
                return {};
            quoted << QVDatabaseSchema::quoted(field);
        }
        list = quoted.join(QLatin1Char(','));
    }
    return firstRow(QStringLiteral("select %1 from %2 where %3 = ?").arg(list, s(table), s(keyColumn)),
                    {key});
}

QVDatabaseResultSet QVDatabase::rowsWithFileIds(const QString& table, const QList<qint64>& fileIds,
                                                const QStringList& fields)
{
    // The schema's first column of the table is taken as the key that fileIds refer to. It is also
    // the first value of each answered row, so the caller can match rows to photos.
    const QStringList columns = QVDatabaseSchema::columnNames(table);
    if (columns.isEmpty())
        return {};
    QStringList quoted{QVDatabaseSchema::quoted(columns.first())};
    // The key is in the list already, so the default takes the remaining columns.
    for (const QString& field : fields.isEmpty() ? columns.mid(1) : fields) {
        if (!QVDatabaseSchema::hasColumn(table, field))
            return {};
        quoted << QVDatabaseSchema::quoted(field);
    }
    // The ids as one JSON array: a single parameter however many photos.
    QByteArray ids;
    ids.reserve(fileIds.size() * 8 + 2);
    // The ids 3, 17 and 42 become "[3,17,42]", which json_each turns into rows for the "in" test.
    // The SQL text stays the same for any number of ids, and the limit on bound parameters does
    // not matter. An empty list becomes "[]" and matches nothing; a repeated id gives its row
    // once.
    ids += '[';
    for (qsizetype i = 0; i < fileIds.size(); ++i) {
        if (i > 0)
            ids += ',';
        ids += QByteArray::number(fileIds.at(i));
    }
    ids += ']';
    // Rows are sorted by key, not by the order of fileIds, and ids without a row are simply
    // absent, so results must not be paired with the list by position.
    const QString key = quoted.first();
    return executeQuery(QStringLiteral("select %1 from %2 where %3 in (select value from json_each(?)) order by %3")
                            .arg(quoted.join(QLatin1Char(',')), QVDatabaseSchema::quoted(table), key),
                        {QString::fromLatin1(ids)});
}

QString QVDatabase::textOf(const char* table, qint64 id)
{
    // Serves tables that have both an Id and a Tag column: Tags and ImageFile. No row and a NULL
    // tag both give an empty text.
    return textOrNone(
        firstRow(QStringLiteral("select Tag from %1 where Id = ?").arg(s(table)), {id})
            .toList()
            .value(0));
}

// ---- Inserts answering an id ---------------------------------------------

qint64 QVDatabase::insertFolderAliasWithData(const QByteArray& data, quint32 type,
                                             const QString& reservePath, quint32 state)
{
    return insertReturningId(
        QStringLiteral("insert into FolderAlias (Data,Type,ReservePath,State) values (?,?,?,?)"),
        {data, static_cast<qint32>(type), reservePath, static_cast<qint32>(state)});
}

qint64 QVDatabase::insertFolderWithAliasId(qint64 aliasId, const QString& relativeFolderPath)
{
    // The folder at the root itself has no relative path and is stored with NULL;
    // findFolderIdByAliasId searches for it with "is null" to match.
    return insertReturningId(
        QStringLiteral("insert into Folder (AliasId,RelativePath) values (?,?)"),
        {aliasId, textOrNull(relativeFolderPath)});
}

qint64 QVDatabase::insertImageFileWithDictionary(const QVariantMap& columns)
{
    // Every key must be a column.
    const InsertShape& shape = insertShape(kImageFile, columns, false);
    // The statement is empty when a key is no column or the dictionary is empty. Nothing is
    // written then, so a wrong name does not leave a row without its value.
    if (shape.sql.isEmpty())
        return 0;
    // For this table each key is used, so the plain list of values, in key order, fits the
    // placeholders.
    return insertReturningId(shape.sql, columns.values());
}

qint64 QVDatabase::insertTag(const QString& tag)
{
    // A new tag counts the use it is made for. This does not look for an existing tag of the same
    // name: findTagIdByTag finds one, and increaseTagCountWithTagId then counts the further use.
    return insertReturningId(QStringLiteral("insert into Tags (Tag,UseCount) values (?,?)"),
                             {tag, 1});
}

qint64 QVDatabase::insertGeoWithLongitudeData(const QByteArray& longitudeData,
                                              const QByteArray& latitudeData,
                                              const QByteArray& addressDict)
{
    return insertReturningId(
        QStringLiteral("insert into Geo (Longitude, Latitude, AddressDict) values (?,?,?)"),
        {longitudeData, latitudeData, addressDict});
}

// ---- Metadata and thumbnail inserts --------------------------------------

bool QVDatabase::insertExifWithImageFileId(qint64 fileId, const QVariantMap& exifProperties)
{
    // Passing a dictionary straight from an image file is fine here and in the next four methods:
    // insertShape sorts out the names that are no columns.
    return insertMetadata(kExif, fileId, exifProperties);
}

bool QVDatabase::insertExifAuxWithImageFileId(qint64 fileId, const QVariantMap& exifAuxProperties)
{
    return insertMetadata(kExifAux, fileId, exifAuxProperties);
}

bool QVDatabase::insertTiffWithImageFileId(qint64 fileId, const QVariantMap& tiffProperties)
{
    return insertMetadata(kTiff, fileId, tiffProperties);
}

bool QVDatabase::insertIPTCWithImageFileId(qint64 fileId, const QVariantMap& iptcProperties)
{
    return insertMetadata(kIPTC, fileId, iptcProperties);
}

bool QVDatabase::insertGPSWithImageFileId(qint64 fileId, const QVariantMap& gpsProperties)
{
    return insertMetadata(kGPS, fileId, gpsProperties);
}

bool QVDatabase::insertThumbnailWithFileId(qint64 fileId, const QByteArray& thumbnailData)
{
    // FileSize and ModificationDate remain NULL, so this thumbnail is later accepted for any state
    // of its photo.
    return executeUpdate(QStringLiteral("insert into Thumbnail (FileId,Data) values (?,?)"),
                         {fileId, thumbnailData});
}

bool QVDatabase::insertThumbnailWithFileId(qint64 fileId, const QByteArray& thumbnailData, qint64 fileSize,
                                           double modificationDate)
{
    // Size and date record which state of the photo the picture was built from; the lookups
    // compare them to find out whether it is outdated.
    return executeUpdate(
        QStringLiteral("insert into Thumbnail (FileId,Data,FileSize,ModificationDate) values (?,?,?,?)"),
        {fileId, thumbnailData, fileSize, modificationDate});
}

// ---- Updates -------------------------------------------------------------

bool QVDatabase::updateFolderAliasWithId(qint64 aliasId, quint32 state)
{
    return updateColumn(kFolderAlias, "State", static_cast<qint64>(state), kId, aliasId);
}

bool QVDatabase::updateFolderAliasWithId(qint64 aliasId, const QString& reservePath)
{
    return updateColumn(kFolderAlias, "ReservePath", reservePath, kId, aliasId);
}

bool QVDatabase::updateFolderWithId(qint64 folderId, qint64 aliasId,
                                    const QString& relativeFolderPath)
{
    // Photos refer to the folder by its id, so they follow to the new place without a change to
    // their own rows.
    return executeUpdate(QStringLiteral("update Folder set AliasId = ?,RelativePath = ? where Id = ?"),
                         {aliasId, textOrNull(relativeFolderPath), folderId});
}

bool QVDatabase::updateImageFileWithIdRotateAngle(qint64 fileId, double rotateAngle)
{
    return updateColumn(kImageFile, "RotateAngle", rotateAngle, kId, fileId);
}

// Adds to the stored angle within the statement, so no separate read is needed. A stored 270 plus
// 180 is 450 and becomes 90, while 0 plus -90 stays -90 and does not become 270. A NULL angle
// stays NULL.
bool QVDatabase::updateImageFileWithIdAddRotateAngle(qint64 fileId, double angle)
{
    // SQLite's % turns both sides into integers and keeps the sign of the sum.
    return executeUpdate(
        QStringLiteral("update ImageFile set RotateAngle = (RotateAngle+?)%360 where Id = ?"),
        {angle, fileId});
}

bool QVDatabase::updateImageFileWithId(qint64 fileId, qint64 fileSize, double modifiedDate)
{
    // The date is later compared for exact equality, so store the same double that the file check
    // will ask with, not a rounded one.
    return executeUpdate(
        QStringLiteral("update ImageFile set FileSize = ?,ModificationDate = ? where Id = ?"),
        {fileSize, modifiedDate, fileId});
}

bool QVDatabase::updateImageFileWithId(qint64 fileId, const QVariantMap& columns)
{
    // An empty dictionary and an unknown column both answer false without writing, even if the
    // other columns are valid.
    const QStringList names = quotedColumnsOrEmpty(kImageFile, columns);
    if (names.isEmpty())
        return false;
    QStringList assignments;
    for (const QString& name : names)
        assignments << name + QStringLiteral(" = ?");
    // The values are in key order like the assignments, and the id comes last for the final
    // placeholder.
    QVariantList values = columns.values();
    values << fileId;
    return executeUpdate(QStringLiteral("update ImageFile set %1 where Id = ?")
                             .arg(assignments.join(QStringLiteral(", "))),
                         values);
}

bool QVDatabase::updateImageFileWithIdFlag(qint64 fileId, bool flag)
{
    return updateColumn(kImageFile, "FileFlag", flag ? 1 : 0, kId, fileId);
}

bool QVDatabase::updateImageFileWithIdStar(qint64 fileId, quint32 star)
{
    return updateColumn(kImageFile, "FileStars", static_cast<qint64>(star), kId, fileId);
}

bool QVDatabase::updateImageFileWithIdTag(qint64 fileId, const QString& tag)
{
    // An empty tag clears the column to NULL, which tagWithFileId reads back as empty text.
    return updateColumn(kImageFile, "Tag", textOrNull(tag), kId, fileId);
}

bool QVDatabase::updateImageFileWithIdFileName(qint64 fileId, const QString& fileName)
{
    return updateColumn(kImageFile, "FileName", fileName, kId, fileId);
}

bool QVDatabase::updateImageFileWithIdFolder(qint64 fileId, qint64 folderId, const QString& fileName)
{
    // Folder and name change in one statement, so no reader finds the photo under its new folder
    // with its old name.
    return executeUpdate(QStringLiteral("update ImageFile set FolderId = ?,FileName = ? where Id = ?"),
                         {folderId, fileName, fileId});
}

bool QVDatabase::setFileIdentityWithFileId(qint64 fileId, quint64 device, quint64 inode)
{
    // On an existing row just device and inode change; fingerprints and birth time are kept, which
    // a replace would lose. Both numbers are unsigned while SQLite's integers are signed, so the
    // cast keeps the bits: the largest inode is stored as -1, and fileIdentityWithFileId casts it
    // back.
    return executeUpdate(QStringLiteral("insert into FileIdentity (FileId,Device,Inode) values (?,?,?) "
                                        "on conflict (FileId) do update set Device = excluded.Device, "
                                        "Inode = excluded.Inode"),
                         {fileId, qint64(device), qint64(inode)});
}

bool QVDatabase::setFileIdentityWithFileId(qint64 fileId, quint64 device, quint64 inode,
                                           std::optional<qint64> fingerprint, std::optional<qint64> middleFingerprint)
{
    // Goes through the replacing overload, so a birth time or picture fingerprint stored earlier
    // is cleared.
    return setFileIdentityWithFileId(fileId, StoredIdentity{device, inode, std::nullopt, fingerprint, middleFingerprint,
                                                            std::nullopt});
}

bool QVDatabase::setMovedFileIdentityWithFileId(qint64 fileId, quint64 device, quint64 inode,
                                                std::optional<double> birthTime)
{
    // A moved file has the same contents, so the fingerprints of its row stay. The birth time is
    // overwritten, and with NULL when none is given.
    return executeUpdate(QStringLiteral("insert into FileIdentity (FileId,Device,Inode,BirthTime) values (?,?,?,?) "
                                        "on conflict (FileId) do update set Device = excluded.Device, "
                                        "Inode = excluded.Inode, BirthTime = excluded.BirthTime"),
                         {fileId, qint64(device), qint64(inode), birthTime ? QVariant(*birthTime) : platform::null()});
}

bool QVDatabase::setFileIdentityWithFileId(qint64 fileId, const StoredIdentity& identity)
{
    const auto orNull = [](const std::optional<qint64>& value) { return value ? QVariant(*value) : platform::null(); };
    // Replaces the whole row, so a value missing from identity becomes NULL and what was stored
    // before is lost. To keep the other columns, use the variants that update on conflict.
    return executeUpdate(
        QStringLiteral("insert or replace into FileIdentity "
                       "(FileId,Device,Inode,Fingerprint,MiddleFingerprint,BirthTime,PictureFingerprint) "
                       "values (?,?,?,?,?,?,?)"),
        {fileId, qint64(identity.device), qint64(identity.inode), orNull(identity.fingerprint),
         orNull(identity.middleFingerprint), identity.birthTime ? QVariant(*identity.birthTime) : platform::null(),
         orNull(identity.picture)});
}

std::optional<qint64> QVDatabase::fingerprintWithFileId(qint64 fileId)
{
    const QVariantList row =
        firstRow(QStringLiteral("select Fingerprint from FileIdentity where FileId = ?"), {fileId}).toList();
    // A photo without a row and a row without a fingerprint answer alike.
    if (row.isEmpty() || platform::isAbsent(row.at(0)))
        return std::nullopt;
    return row.at(0).toLongLong();
}

std::optional<std::pair<quint64, quint64>> QVDatabase::fileIdentityWithFileId(qint64 fileId)
{
    const QVariantList row =
        firstRow(QStringLiteral("select Device,Inode from FileIdentity where FileId = ?"), {fileId}).toList();
    // Two values were selected, so another size means there was no row. A NULL in either column
    // would read as 0.
    if (row.size() != 2)
        return std::nullopt;
    return std::make_pair(quint64(row.at(0).toLongLong()), quint64(row.at(1).toLongLong()));
}

bool QVDatabase::increaseTagCountWithTagId(qint64 tagId)
{
    // Counted up within the statement, so two connections counting at once do not lose a use
    // between a read and a write.
    return executeUpdate(QStringLiteral("update Tags set UseCount = UseCount+1 where Id = ?"),
                         {tagId});
}

bool QVDatabase::updateGeoWithGeoId(qint64 geoId, const QByteArray& longitudeData,
                                    const QByteArray& latitudeData)
{
    return executeUpdate(QStringLiteral("update Geo set Longitude = ?,Latitude = ? where GeoId = ?"),
                         {longitudeData, latitudeData, geoId});
}

bool QVDatabase::updateThumbnailWithFileId(qint64 fileId, const QByteArray& thumbnailData)
{
    // Recorded size and date stay as they were, so the new picture goes on being judged by them.
    // The overload below sets the three together.
    return updateColumn(kThumbnail, "Data", thumbnailData, kFileId, fileId);
}

bool QVDatabase::updateThumbnailWithFileId(qint64 fileId, const QByteArray& thumbnailData, qint64 fileSize,
                                           double modificationDate)
{
    return executeUpdate(
        QStringLiteral("update Thumbnail set Data = ?, FileSize = ?, ModificationDate = ? where FileId = ?"),
        {thumbnailData, fileSize, modificationDate, fileId});
}

bool QVDatabase::updateOrInsertIPTCWithImageFileId(qint64 fileId, qint64 rating)
{
    const QVariant row = iptcDataWithFileIdAndFields(fileId, {QStringLiteral("StarRating")});
    // An invalid row means the photo has no IPTC record yet. One is made for a real rating only;
    // zero or less stands for "no rating", which needs no row.
    if (!row.isValid()) {
        if (rating <= 0)
            return true;
        return insertIPTCWithImageFileId(fileId, {{QStringLiteral("StarRating"), rating}});
    }
    const QVariant stored = row.toList().value(0);
    // A NULL rating together with "no rating", or an equal number, is already what is asked for
    // and is not written again. With 3 stored, a rating of 3 changes nothing, 4 is written, and 0
    // turns the column to NULL.
    if (platform::isNull(stored)) {
        if (rating <= 0)
            return true;
    } else if (stored.toLongLong() == rating) {
        return true;
    }
    return updateColumn(kIPTC, "StarRating", rating <= 0 ? platform::null() : QVariant(rating),
                        kFileId, fileId);
}

bool QVDatabase::updateOrInsertIPTCWithImageFileId(qint64 fileId, const QString& tags)
{
    const QVariant row = iptcDataWithFileIdAndFields(fileId, {QStringLiteral("Keywords")});
    // Unlike a rating, empty tags also make a row here, with NULL as its Keywords.
    if (!row.isValid())
        return insertIPTCWithImageFileId(fileId, {{QStringLiteral("Keywords"), textOrNull(tags)}});
    const QVariant stored = row.toList().value(0);
    if (!tags.isEmpty()) {
        // Tags that differ just in upper and lower case count as unchanged: with "Paris" stored,
        // "paris" is not written and the stored spelling stays.
        if (!platform::isNull(stored) && stored.toString().compare(tags, Qt::CaseInsensitive) == 0)
            return true;
    } else if (platform::isNull(stored)) {
        return true;
    }
    return updateColumn(kIPTC, "Keywords", textOrNull(tags), kFileId, fileId);
}

// ---- Deletes -------------------------------------------------------------

bool QVDatabase::removeFolderAliasWithAliasId(qint64 aliasId)
{
    // This and the removals below touch one table each. Rows that refer to the removed one, such
    // as the folders of an alias, are left to the caller.
    return removeRow(kFolderAlias, kId, aliasId);
}

bool QVDatabase::removeFolderWithFolderId(qint64 folderId)
{
    return removeRow(kFolder, kId, folderId);
}

bool QVDatabase::removeImageFileWithFileId(qint64 fileId)
{
    return removeRow(kImageFile, kId, fileId);
}

bool QVDatabase::removeExifWithFileId(qint64 fileId)
{
    return removeRow(kExif, kFileId, fileId);
}

bool QVDatabase::removeExifAuxWithFileId(qint64 fileId)
{
    return removeRow(kExifAux, kFileId, fileId);
}

bool QVDatabase::removeTiffWithFileId(qint64 fileId)
{
    return removeRow(kTiff, kFileId, fileId);
}

bool QVDatabase::removeIPTCWithFileId(qint64 fileId)
{
    return removeRow(kIPTC, kFileId, fileId);
}

bool QVDatabase::removeGPSWithFileId(qint64 fileId)
{
    return removeRow(kGPS, kFileId, fileId);
}

bool QVDatabase::removeFileIdentityWithFileId(qint64 fileId)
{
    return removeRow(kFileIdentity, kFileId, fileId);
}

bool QVDatabase::removeThumbnailWithFileId(qint64 fileId)
{
    return removeRow(kThumbnail, kFileId, fileId);
}

bool QVDatabase::removePhotoWithFileId(qint64 fileId)
{
    // Stops at the first removal that fails, with the earlier ones already done, so a transaction
    // around the call is needed to make it all or nothing. The thumbnail is not removed here;
    // removeThumbnailsWithoutImageFile clears those whose photo is gone.
    return removeImageFileWithFileId(fileId) && removeExifWithFileId(fileId) && removeExifAuxWithFileId(fileId)
        && removeTiffWithFileId(fileId) && removeIPTCWithFileId(fileId) && removeGPSWithFileId(fileId)
        && removeFileIdentityWithFileId(fileId);
}

// ---- Lookups -------------------------------------------------------------

qint64 QVDatabase::findFolderIdByAliasId(qint64 aliasId, const QString& relativePath)
{
    // In SQL, "= NULL" is true for no row, so the folder at the root needs its own statement with
    // "is null". The answer is 0 when no folder matches.
    const QVariant row = relativePath.isEmpty()
        ? firstRow(QStringLiteral("select Id from Folder where AliasId = ? and RelativePath is null"),
                   {aliasId})
        : firstRow(QStringLiteral("select Id from Folder where AliasId = ? and RelativePath = ?"),
                   {aliasId, relativePath});
    return row.toList().value(0).toLongLong();
}

qint64 QVDatabase::findImageFileIdByFolderId(qint64 folderId, const QString& fileName,
                                             qint64* outFileSize, double* outModificationDate)
{
    const QVariant row = firstRow(
        QStringLiteral("select Id,FileSize,ModificationDate from ImageFile where FolderId = ? and FileName = ?"),
        {folderId, fileName});
    // The two out values are left untouched when there is no such photo, so they may be read only
    // after an id other than 0.
    if (!row.isValid())
        return 0;
    const QVariantList values = row.toList();
    if (outFileSize)
        *outFileSize = values.value(1).toLongLong();
    if (outModificationDate)
        *outModificationDate = values.value(2).toDouble();
    return values.value(0).toLongLong();
}

qint64 QVDatabase::findImageFileIdByFolderId(qint64 folderId, const QString& fileName,
                                             qint64 fileSize, double modificationDate)
{
    // Answers 0 for a photo whose size or date has changed, as well as for one that is not there.
    // The other overload tells these two cases apart by handing back the stored values.
    return firstRow(QStringLiteral("select Id from ImageFile where FolderId = ? and FileName = ? "
                                   "and FileSize = ? and ModificationDate = ?"),
                    {folderId, fileName, fileSize, modificationDate})
        .toList()
        .value(0)
        .toLongLong();
}

qint64 QVDatabase::findTagIdByTag(const QString& tag)
{
    // NOCASE folds the letters A to Z alone: "Beach" finds "beach", while accented letters must
    // match in case.
    return firstRow(QStringLiteral("select Id from Tags where Tag = ? COLLATE NOCASE"), {tag})
        .toList()
        .value(0)
        .toLongLong();
}

QString QVDatabase::tagWithTagId(qint64 tagId)
{
    return textOf(kTags, tagId);
}

QString QVDatabase::tagWithFileId(qint64 fileId)
{
    // The tag text kept in the photo's own row, not a lookup in Tags.
    return textOf(kImageFile, fileId);
}

qint32 QVDatabase::getAliasTypeByFolderId(qint64 folderId)
{
    const QVariant row = firstRow(QStringLiteral("select a.Type from FolderAlias as a,Folder as b "
                                                 "where b.Id = ? and a.Id = b.AliasId"),
                                  {folderId});
    // No such folder, or one whose alias row is gone, gives -1; a NULL type would read as 0.
    return row.isValid() ? row.toList().value(0).toInt() : -1;
}

QList<qint64> QVDatabase::ids(const QString& sql, qint64 key)
{
    // The statement needs one placeholder, and the first column must be the id. The ids are
    // gathered before returning, so the caller may change or delete those rows while going through
    // the list.
    QList<qint64> values;
    QVDatabaseResultSet rows = executeQuery(sql, {key});
    while (rows.next())
        values << rows.value(0).toLongLong();
    return values;
}

QList<qint64> QVDatabase::imageFileIdsOfAliasId(qint64 aliasId)
{
    // The photos are reached through their folders, so this has to be asked before the folder rows
    // are removed; afterwards it finds none.
    return ids(QStringLiteral("select a.Id from ImageFile as a,Folder as b "
                              "where b.AliasId = ? and a.FolderId = b.Id"),
               aliasId);
}

QList<qint64> QVDatabase::folderIdsOfAliasId(qint64 aliasId)
{
    return ids(QStringLiteral("select Id from Folder where AliasId = ?"), aliasId);
}

// ---- Row readers ---------------------------------------------------------

QVariant QVDatabase::folderDataWithIdAndFields(qint64 folderId, const QStringList& fields)
{
    return rowWithFields(kFolder, kId, folderId, fields);
}

QVariant QVDatabase::imageFileDataWithIdAndFields(qint64 fileId, const QStringList& fields)
{
    return rowWithFields(kImageFile, kId, fileId, fields);
}

QVariant QVDatabase::thumbnailDataWithFileIdAndFields(qint64 fileId, const QStringList& fields)
{
    return rowWithFields(kThumbnail, kFileId, fileId, fields);
}

namespace {

// A thumbnail row's Data when its recorded size and date (both none in rows
// that recorded nothing) are the photo's; none otherwise.
std::optional<QVariant> dataBuiltFor(const QVariant& row, qint64 fileSize, double modificationDate)
{
    if (!row.isValid())
        return std::nullopt;
    // Callers must select three fields in this order: the wanted value, the size and the date.
    // With a record of 5000 bytes, a photo that now has 5200 gets nothing, and so does one of
    // equal size with another date.
    const QVariantList values = row.toList();
    const QVariant recordedSize = values.value(1);
    const QVariant recordedDate = values.value(2);
    // Both must be absent to count as unrecorded. If just one is, it reads as 0 in the comparison
    // and the row normally does not match.
    const bool recordedNothing = platform::isAbsent(recordedSize) && platform::isAbsent(recordedDate);
    if (!recordedNothing
        && (recordedSize.toLongLong() != fileSize || !(recordedDate.toDouble() == modificationDate)))
        return std::nullopt;
    return values.value(0);
}

} // namespace

QByteArray QVDatabase::thumbnailDataWithFileId(qint64 fileId, qint64 fileSize, double modificationDate)
{
    const std::optional<QVariant> data = dataBuiltFor(
        thumbnailDataWithFileIdAndFields(fileId, {s("Data"), s("FileSize"), s("ModificationDate")}), fileSize,
        modificationDate);
    // A fitting row whose Data is NULL gives an empty array, the same answer as no fitting row.
    return data && !platform::isAbsent(*data) ? data->toByteArray() : QByteArray();
}

bool QVDatabase::hasThumbnailWithFileId(qint64 fileId, qint64 fileSize, double modificationDate)
{
    // Asks for FileId in place of Data, so the picture's bytes are not fetched merely to learn
    // that they are there. A fitting row counts even if its Data is NULL, for which
    // thumbnailDataWithFileId answers empty.
    return dataBuiltFor(thumbnailDataWithFileIdAndFields(fileId, {s(kFileId), s("FileSize"), s("ModificationDate")}),
                        fileSize, modificationDate)
        .has_value();
}

QVariant QVDatabase::exifDataWithFileIdAndFields(qint64 fileId, const QStringList& fields)
{
    return rowWithFields(kExif, kFileId, fileId, fields);
}

QVariant QVDatabase::exifAuxDataWithFileIdAndFields(qint64 fileId, const QStringList& fields)
{
    return rowWithFields(kExifAux, kFileId, fileId, fields);
}

QVariant QVDatabase::tiffDataWithFileIdAndFields(qint64 fileId, const QStringList& fields)
{
    return rowWithFields(kTiff, kFileId, fileId, fields);
}

QVariant QVDatabase::iptcDataWithFileIdAndFields(qint64 fileId, const QStringList& fields)
{
    return rowWithFields(kIPTC, kFileId, fileId, fields);
}

QVariant QVDatabase::gpsDataWithFileIdAndFields(qint64 fileId, const QStringList& fields)
{
    return rowWithFields(kGPS, kFileId, fileId, fields);
}

// ---- Composite lookups ---------------------------------------------------

namespace {

// Typed text matched literally by LIKE: its "%", "_" and backslashes escaped.
QString likeEscaped(QString text)
{
    // Backslashes must be doubled first. Done last, this would also double the one just put before
    // a "%", which would leave a literal backslash followed by a live wildcard. In the right
    // order, 50% becomes 50\% and matches just that text.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    text.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return text;
}

} // namespace

QStringList QVDatabase::completionArrayByTag(const QString& tag, qint32 maxCount)
{
    QStringList texts;
    // Finds the typed text anywhere in a tag, not just at its start, and puts the most used tags
    // first, so a cut at maxCount keeps the likeliest ones. Empty text matches every tag that is
    // not NULL. The doubled backslash in the source reaches SQLite as a single one.
    QVDatabaseResultSet rows = executeQuery(
        QStringLiteral("select Tag from Tags where LOWER(Tag) like ? escape '\\' order by UseCount desc"),
        {QLatin1Char('%') + likeEscaped(tag.toLower()) + QLatin1Char('%')});
    while (rows.next()) {
        texts << rows.value(0).toString();
        // A maxCount of zero or less means no limit. Tested after the append, so exactly maxCount
        // texts are returned when there are enough.
        if (maxCount > 0 && texts.size() >= maxCount)
            break;
    }
    return texts;
}

QString QVDatabase::pathOfFolderId(qint64 folderId)
{
    const QVariant row = folderDataWithIdAndFields(
        folderId, {QStringLiteral("AliasId"), QStringLiteral("RelativePath")});
    if (!row.isValid())
        return {};
    const QVariantList values = row.toList();
    // Taken from the slot once, so the test and the call below use the same resolver even if
    // another thread sets a new one in between.
    const RootPathResolver resolver = resolverSlot().get();
    if (!resolver)
        return {};
    // The alias gives the root's path and the row the part below it; a NULL RelativePath is passed
    // on as an empty text. An unknown folder or an unset resolver has already given an empty path
    // above.
    return QVScanRoot::folderPath(resolver(values.value(0).toLongLong()), textOrNone(values.value(1)));
}

void QVDatabase::setStorageFailureHandler(StorageFailureHandler handler)
{
    // Replaces the handler for every database of the process; an empty function turns the calls
    // off. It is called on whichever thread made the failed write, so it must not assume a
    // particular one.
    storageFailureSlot().set(std::move(handler));
}

void QVDatabase::setBusyFailureHandler(BusyFailureHandler handler)
{
    busyFailureSlot().set(std::move(handler));
}

void QVDatabase::setRootPathResolver(RootPathResolver resolver)
{
    // Must be set before pathOfFolderId and rootPathOf can answer with a path, because the
    // catalogue alone does not turn an alias id into a root path.
    resolverSlot().set(std::move(resolver));
}

QString QVDatabase::rootPathOf(qint64 aliasId)
{
    const RootPathResolver resolver = resolverSlot().get();
    // Without a resolver the answer is an empty text and not an error, so callers should check for
    // empty before building a path on it.
    return resolver ? resolver(aliasId) : QString();
}
