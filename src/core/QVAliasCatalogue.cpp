/*
 * Reads and changes a root's rows so that the caller can tell failure from an empty result. The
 * reads share collect(), which returns a list only if the query ran through to its end. The two
 * writers each open their own transaction, carry success along in `ok`, and commit only if every
 * step succeeded. removeRows() works from id lists that the reads here can supply beforehand.
 */
#include "core/QVAliasCatalogue.h"

#include "core/QVDatabase.h"
#include "platform/Null.h"

namespace {

// Keeps an absent value as a null string, so callers can tell it from an empty one.
QString textOrNull(const QVariant& value)
{
    return platform::isAbsent(value) ? QString() : value.toString();
}

// Collects one value per row; nullopt when the query failed at any point.
template <typename T, typename Read>
std::optional<QList<T>> collect(QVDatabase& db, const QString& sql, const QVariantList& args, Read read)
{
    QVDatabaseResultSet rows = db.executeQuery(sql, args);
    if (!rows.isValid())
        return std::nullopt;
    QList<T> values;
    while (rows.next())
        values << read(rows);
    // The loop ends on an error as well as after the last row, so without this test a partial list
    // would pass for a complete one.
    if (rows.failed())
        return std::nullopt;
    return values;
}

std::optional<QList<qint64>> ids(QVDatabase& db, const QString& sql, qint64 aliasId)
{
    return collect<qint64>(db, sql, {aliasId},
                           [](const QVDatabaseResultSet& rows) { return rows.value(0).toLongLong(); });
}

} // namespace

std::optional<QList<QVAliasCatalogue::FolderAliasRow>> QVAliasCatalogue::folderAliasRows(QVDatabase& db)
{
    return collect<FolderAliasRow>(db, QStringLiteral("select * from FolderAlias"), {},
                                   [](const QVDatabaseResultSet& rows) {
                                       // Read by column name because "select *" fixes no column
                                       // order here.
                                       FolderAliasRow row;
                                       row.aliasId = rows.value(QStringLiteral("Id")).toLongLong();
                                       row.data = rows.value(QStringLiteral("Data")).toByteArray();
                                       row.reservePath = textOrNull(rows.value(QStringLiteral("ReservePath")));
                                       row.type = rows.value(QStringLiteral("Type")).toUInt();
                                       row.state = rows.value(QStringLiteral("State")).toUInt();
                                       return row;
                                   });
}

std::optional<QList<QVAliasCatalogue::FolderRow>> QVAliasCatalogue::folderRowsOfAliasId(QVDatabase& db,
                                                                                       qint64 aliasId)
{
    return collect<FolderRow>(db, QStringLiteral("select Id,RelativePath from Folder where AliasId = ?"),
                              {aliasId}, [](const QVDatabaseResultSet& rows) {
                                  return FolderRow{rows.value(0).toLongLong(), textOrNull(rows.value(1))};
                              });
}

std::optional<QList<qint64>> QVAliasCatalogue::imageFileIdsOfAliasId(QVDatabase& db, qint64 aliasId)
{
    // An image file has no alias of its own in this query; it is reached through its folder's
    // AliasId.
    return ids(db,
               QStringLiteral("select a.Id from ImageFile as a,Folder as b where b.AliasId = ? and a.FolderId = b.Id"),
               aliasId);
}

std::optional<QList<qint64>> QVAliasCatalogue::folderIdsOfAliasId(QVDatabase& db, qint64 aliasId)
{
    return ids(db, QStringLiteral("select Id from Folder where AliasId = ?"), aliasId);
}

std::optional<QHash<qint64, qint64>> QVAliasCatalogue::insertFolderAliasRows(QVDatabase& db,
                                                                            const QList<FolderAliasRow>& rows)
{
    if (!db.beginTransaction())
        return std::nullopt;
    QHash<qint64, qint64> made;
    bool ok = true;
    // Testing `ok` here stops at the first failed insert.
    for (qsizetype i = 0; ok && i < rows.size(); ++i) {
        const FolderAliasRow& row = rows.at(i);
        // A skipped row gets no entry in the result: of rows 7 with data and 8 without, only 7 is
        // a key. Callers must look ids up with that in mind.
        if (row.data.isEmpty())
            continue;
        const qint64 id = db.insertFolderAliasWithData(row.data, row.type, row.reservePath, row.state);
        ok = id > 0;
        // Also stores the id of a failed insert, but the map is then discarded. If two rows share
        // an aliasId, both are inserted and the later id replaces the earlier one.
        made.insert(row.aliasId, id);
    }
    // After a failed insert the commit is not attempted; a failed commit also leads to the
    // rollback.
    ok = ok && db.commit();
    if (!ok) {
        db.rollback();
        return std::nullopt;
    }
    return made;
}

bool QVAliasCatalogue::removeRows(QVDatabase& db, qint64 aliasId, const QList<qint64>& fileIds,
                                  const QList<qint64>& folderIds)
{
    // Nothing has been changed yet, so this exit needs no rollback.
    if (!db.beginTransaction())
        return false;
    bool ok = true;
    // Works from the ids passed in and does not query again, so a file missing from the list is
    // not removed here. Empty lists are fine: the alias row is still deleted.
    for (qint64 fileId : fileIds) {
        ok = db.removePhotoWithFileId(fileId);
        if (!ok)
            break;
    }
    for (qsizetype i = 0; ok && i < folderIds.size(); ++i)
        ok = db.removeFolderWithFolderId(folderIds.at(i));
    // The alias row goes last, and the short circuit keeps a commit from following any failed
    // step.
    ok = ok && db.removeFolderAliasWithAliasId(aliasId) && db.commit();
    if (!ok)
        db.rollback();
    return ok;
}
