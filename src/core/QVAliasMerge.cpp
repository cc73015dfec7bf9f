/*
 * Finds root rows that stand for the same folder and makes them one. isSameFolder decides from the
 * decoded bookmarks; insertOrFind uses it to avoid adding a second row, and mergeDuplicates to
 * join those already there. Merging moves folder rows, photo rows and waiting marks to the row
 * with the lowest id, then deletes the emptied one. Each write happens inside a transaction, and a
 * failed statement is passed up as false or an empty optional so that the one who began the
 * transaction can roll back.
 */
#include "core/QVAliasMerge.h"

#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "platform/Bookmark.h"
#include "platform/VolumeInfo.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

using Row = QVAliasCatalogue::FolderAliasRow;

// Null when the record holds no mount point; isSameFolder then skips this comparison, so two
// records without one do not match by it. A mount root of /sub and the path photos give
// "/sub/photos".
QString placeInVolume(const platform::Bookmark::Record& record)
{
    return record.mountPoint.isEmpty() ? QString() : record.mountRoot + QLatin1Char('/') + record.pathInVolume;
}

// The rows in the order they were made.
std::optional<QList<Row>> rowsInOrder(QVDatabase& db)
{
    auto rows = QVAliasCatalogue::folderAliasRows(db);
    // The lowest id comes first, and that row is the one that stays when others are merged into
    // it.
    if (rows)
        std::sort(rows->begin(), rows->end(), [](const Row& a, const Row& b) { return a.aliasId < b.aliasId; });
    return rows;
}

// The photos of a folder row, by name.
std::optional<QHash<QString, qint64>> photosOf(QVDatabase& db, qint64 folderId)
{
    QVDatabaseResultSet rows =
        db.executeQuery(QStringLiteral("select Id,FileName from ImageFile where FolderId = ?"), {folderId});
    if (!rows.isValid())
        return std::nullopt;
    QHash<QString, qint64> photos;
    while (rows.next())
        photos.insert(rows.value(1).toString(), rows.value(0).toLongLong());
    // next() also returns false on an error, so without this test a list cut short would pass for
    // a complete one.
    if (rows.failed())
        return std::nullopt;
    return photos;
}

// Moves what root `from` holds to root `to` (see mergeDuplicates).
bool mergeInto(QVDatabase& db, const Row& to, const Row& from, QList<qint64>& left)
{
    // Both lists are read before anything moves, so rows moved in the loop do not turn up as rows
    // already kept.
    const auto kept = QVAliasCatalogue::folderRowsOfAliasId(db, to.aliasId);
    const auto moving = QVAliasCatalogue::folderRowsOfAliasId(db, from.aliasId);
    if (!kept || !moving)
        return false;
    QHash<QString, qint64> keptFolders;
    for (const QVAliasCatalogue::FolderRow& folder : *kept)
        keptFolders.insert(folder.relativePath.isNull() ? QString(QLatin1String("")) : folder.relativePath,
                           folder.folderId);
    for (const QVAliasCatalogue::FolderRow& folder : *moving) {
        const QString path = folder.relativePath.isNull() ? QString(QLatin1String("")) : folder.relativePath;
        const auto same = keptFolders.constFind(path);
        // Nothing at this path in the kept root: the folder row changes its root and its photos
        // follow, since they name the folder and not the root. The path is passed on as it was, so
        // a null one stays null.
        if (same == keptFolders.cend()) {
            if (!db.updateFolderWithId(folder.folderId, to.aliasId, folder.relativePath))
                return false;
            continue;
        }
        const auto there = photosOf(db, *same);
        const auto coming = photosOf(db, folder.folderId);
        if (!there || !coming)
            return false;
        // Example: the kept folder has a.jpg and the moving one a.jpg and b.jpg. The second a.jpg
        // row is deleted and its id goes to `left`, while b.jpg is moved into the kept folder.
        for (auto photo = coming->cbegin(); photo != coming->cend(); ++photo) {
            // The same file twice: the row of the root that stays is its.
            if (there->contains(photo.key())) {
                if (!db.removePhotoWithFileId(photo.value()))
                    return false;
                left << photo.value();
            } else if (!db.updateImageFileWithIdFolder(photo.value(), *same, photo.key())) {
                return false;
            }
        }
        if (!db.removeFolderWithFolderId(folder.folderId))
            return false;
    }
    // The waiting marks change over before the old root row goes, so none is left naming an id
    // that no longer exists.
    if (!db.executeUpdate(QStringLiteral("update LeftMarks set AliasId = ? where AliasId = ?"),
                          {to.aliasId, from.aliasId}))
        return false;
    return db.removeFolderAliasWithAliasId(from.aliasId);
}

} // namespace

bool QVAliasMerge::isSameFolder(const Row& a, const Row& b)
{
    const auto first = platform::Bookmark::decode(a.data);
    const auto second = platform::Bookmark::decode(b.data);
    // With either bookmark unreadable only the reserve paths can tell. Empty ones do not count, or
    // all rows without a path would be one folder.
    if (!first || !second)
        return !a.reservePath.isEmpty() && a.reservePath == b.reservePath;
    // The UUIDs decide only when both are known; with one missing, the devices are compared
    // instead.
    const bool sameVolume = !first->fsUuid.isEmpty() && !second->fsUuid.isEmpty() ? first->fsUuid == second->fsUuid
                                                                                    : first->device == second->device;
    if (!sameVolume)
        return false;
    const QString place = placeInVolume(*first);
    if ((!first->path.isEmpty() && first->path == second->path) || (!place.isEmpty() && place == placeInVolume(*second)))
        return true;
    // The folder itself, moved or renamed since one of them was made.
    return first->inode != 0 && first->inode == second->inode
        && platform::VolumeInfo::hasStableInodes(first->fsType) && platform::VolumeInfo::hasStableInodes(second->fsType)
        && (first->creationDate == 0 || second->creationDate == 0 || first->creationDate == second->creationDate);
}

std::optional<QVAliasMerge::Root> QVAliasMerge::insertOrFind(QVDatabase& db, const Row& row)
{
    const bool own = !db.inTransaction();
    if (own && !db.beginTransaction())
        return std::nullopt;
    // Every way out after the transaction has begun passes through here. Inside a caller's
    // transaction it neither commits nor rolls back, so after a failure the caller has to end it.
    // In its own, a failed commit also gives no root.
    const auto end = [&](std::optional<Root> root) -> std::optional<Root> {
        if (own && (!root || !db.commit())) {
            db.rollback();
            return std::nullopt;
        }
        return root;
    };
    const auto rows = QVAliasCatalogue::folderAliasRows(db);
    if (!rows)
        return end(std::nullopt);
    // The answer carries the id, state and bookmark of the stored row, not those passed in, so a
    // folder that was trashed comes back with that state.
    for (const Row& there : *rows)
        if (isSameFolder(there, row))
            return end(Root{there.aliasId, false, there.state, there.data});
    const qint64 id = db.insertFolderAliasWithData(row.data, row.type, row.reservePath, row.state);
    return end(id > 0 ? std::optional<Root>(Root{id, true, row.state, row.data}) : std::nullopt);
}

std::optional<QList<qint64>> QVAliasMerge::mergeDuplicates(QVDatabase& db)
{
    const auto rows = rowsInOrder(db);
    if (!rows)
        return std::nullopt;
    // Each row after the first of its folder, with that first one.
    QList<std::pair<Row, Row>> merges;
    // With rows 1, 3 and 4 as one folder, row 1 collects 3 and 4, and both are skipped from then
    // on. So a row that receives others is never merged away itself, and the pairs can be worked
    // through in any order.
    QSet<qint64> merged;
    for (qsizetype i = 0; i < rows->size(); ++i) {
        if (merged.contains(rows->at(i).aliasId))
            continue;
        for (qsizetype j = i + 1; j < rows->size(); ++j) {
            if (!merged.contains(rows->at(j).aliasId) && isSameFolder(rows->at(i), rows->at(j))) {
                merges.append({rows->at(i), rows->at(j)});
                merged.insert(rows->at(j).aliasId);
            }
        }
    }
    QList<qint64> left;
    // The usual case ends here without opening a transaction. An empty list means nothing left,
    // unlike the empty optional of a failure.
    if (merges.isEmpty())
        return left;
    if (!db.beginTransaction())
        return std::nullopt;
    QHash<qint64, quint32> states;
    bool ok = true;
    for (const auto& [to, from] : std::as_const(merges)) {
        ok = ok && mergeInto(db, to, from, left);
        // Removed from the list only when every row of it was.
        const quint32 state = states.value(to.aliasId, to.state);
        // The trashed bit survives only if the kept row and every row merged into it have it; once
        // cleared it stays cleared for that root. The other bits are those of the kept row.
        states.insert(to.aliasId, (from.state & QVAliasStateTrashed) ? state : state & ~quint32(QVAliasStateTrashed));
    }
    for (auto it = states.cbegin(); ok && it != states.cend(); ++it)
        ok = db.updateFolderAliasWithId(it.key(), it.value());
    // On a rollback `left` is dropped as well, so no thumbnails are removed for photos whose rows
    // are back.
    if (!ok || !db.commit()) {
        db.rollback();
        return std::nullopt;
    }
    qWarning("The catalogue held %lld root folders twice: each is one root now.", qint64(merges.size()));
    return left;
}
