/*
 * Rewrites Folder and ImageFile rows to name the paths where their files now are, keeping the row
 * ids. The folder, single-file and batch moves each hand their statements to one helper that
 * commits when all succeed and rolls back otherwise. The folder and batch moves first remove the
 * rows in the way at the targets, through QVScanCatalogueRemoval, then update the moving rows, and
 * report the removed ids only once the commit is through. Finding or making a folder row opens no
 * transaction of its own.
 */
#include "scan/QVScanCatalogueMove.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "platform/FileAttributes.h"
#include "platform/Null.h"
#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanEnvironment.h"

#include <QSet>

#include <optional>

namespace {

struct FolderRow {
    qint64 id = 0;
    QString relativePath;
};

// An empty list means the root has no folder rows, while none means the query failed. The caller
// must tell them apart, since it gives up on the second.
std::optional<QList<FolderRow>> folderRowsOfRoot(QVDatabase& db, qint64 aliasId)
{
    QVDatabaseResultSet result =
        db.executeQuery(QStringLiteral("select Id,RelativePath from Folder where AliasId = ?"), {aliasId});
    if (!result.isValid())
        return std::nullopt;
    QList<FolderRow> rows;
    while (result.next()) {
        const QVariant relative = result.value(1);
        // An absent path reads as "", the root's own row. moveFolder refuses an empty `from` or
        // `to`, and "" never lies below another folder, so that row is neither moved nor cleared.
        rows.append({result.value(0).toLongLong(), platform::isAbsent(relative) ? QString() : relative.toString()});
    }
    // next() also ends the loop on an error, so this check keeps a partly read list from passing
    // as the whole one.
    const bool failed = result.failed();
    result.close();
    if (failed)
        return std::nullopt;
    return rows;
}

// `path` below `folder`: the part after it ("" for the folder itself), or
// none when it lies elsewhere. Compared exactly, as the file system does.
std::optional<QString> below(const QString& folder, const QString& path)
{
    if (path == folder)
        return QString();
    // The slash test keeps siblings apart: for folder "a/b", the path "a/b/c" gives "/c", but
    // "a/bc" gives none.
    if (path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'))
        return path.mid(folder.size());
    return std::nullopt;
}

// Runs `body` in a transaction of its own: committed when it answers true,
// rolled back otherwise.
template <typename Body>
bool inTransaction(QVDatabase& db, Body body)
{
    if (!db.beginTransaction())
        return false;
    // A commit that fails falls through to the rollback, just as a body that answers false does.
    if (body() && db.commit())
        return true;
    db.rollback();
    return false;
}

} // namespace

bool QVScanCatalogueMove::moveFolder(QVDatabase& db, qint64 fromAliasId, const QString& from, qint64 toAliasId,
                                     const QString& to, QList<qint64>& removedFileIds)
{
    const bool sameRoot = fromAliasId == toAliasId;
    // Within one root neither path may hold the other: moving "a" to "a/b" would put rows that are
    // to move among those cleared at the target. Across roots the same relative path names two
    // different folders, so the test does not apply.
    if (from.isEmpty() || to.isEmpty() || (sameRoot && (below(from, to) || below(to, from))))
        return false;
    QList<qint64> removed;
    const bool moved = inTransaction(db, [&] {
        const std::optional<QList<FolderRow>> rows = folderRowsOfRoot(db, fromAliasId);
        const std::optional<QList<FolderRow>> targetRows = sameRoot ? rows : folderRowsOfRoot(db, toAliasId);
        if (!rows || !targetRows)
            return false;
        QList<FolderRow> moving;
        // With `from` "a" and `to` "x/y", the row "a" becomes "x/y" and "a/c" becomes "x/y/c".
        for (const FolderRow& row : *rows)
            if (const std::optional<QString> rest = below(from, row.relativePath))
                moving.append({row.id, to + *rest});
        if (moving.isEmpty())
            return false;
        // The target is cleared before any row is updated, so no two folder rows are left naming
        // one path. The list was read before the updates and thus holds none of the moved rows.
        for (const FolderRow& row : *targetRows) {
            if (below(to, row.relativePath)) {
                const std::optional<QList<qint64>> stale = QVScanCatalogueRemoval::photoIdsOfFolder(db, row.id);
                if (!stale)
                    return false;
                QVScanLeftMarks::Leaving leaving = QVScanLeftMarks::Leaving::forScan(QVScanEnvironment::current());
                leaving.leavingTogether = QSet<qint64>(stale->cbegin(), stale->cend());
                for (const qint64 fileId : *stale)
                    if (!QVScanCatalogueRemoval::removePhotoRows(db, fileId, leaving))
                        return false;
                // The folder row goes after its photos, so that no photo row is left pointing to a
                // missing folder.
                if (!db.removeFolderWithFolderId(row.id))
                    return false;
                removed.append(*stale);
            }
        }
        for (const FolderRow& row : std::as_const(moving))
            if (!db.updateFolderWithId(row.id, toAliasId, row.relativePath))
                return false;
        return true;
    });
    // A rolled back move must not report ids whose rows still stand, so they are collected apart
    // and handed on only here.
    if (moved)
        removedFileIds.append(removed);
    return moved;
}

bool QVScanCatalogueMove::moveFile(QVDatabase& db, qint64 fileId, qint64 folderId, const QString& fileName,
                                   const platform::FileAttributes& file)
{
    return inTransaction(db, [&] {
        return db.updateImageFileWithIdFolder(fileId, folderId, fileName)
            && db.setMovedFileIdentityWithFileId(fileId, file.device, file.inode, file.creationDate);
    });
}

QString QVScanCatalogueMove::parentFolder(const QString& relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    // "a/b/c.jpg" gives "a/b", and "c.jpg" gives "".
    return slash < 0 ? QString() : relativePath.left(slash);
}

bool QVScanCatalogueMove::moveFiles(QVDatabase& db, const QList<FileMove>& moves, QList<qint64>& removedFileIds,
                                    const QList<qint64>& leavingFileIds, const QSet<qint64>& stayingFileIds)
{
    if (moves.isEmpty() && leavingFileIds.isEmpty())
        return true;
    // A target name held by another row of this batch is not replaced: when photos 1 and 2 swap
    // names, each finds the other there and both rows stay.
    QSet<qint64> moving;
    for (const FileMove& move : moves)
        moving.insert(move.fileId);
    QList<qint64> replaced;
    const bool moved = inTransaction(db, [&] {
        replaced = leavingFileIds;
        for (const FileMove& move : moves)
            if (const qint64 there = db.findImageFileIdByFolderId(move.folderId, move.fileName, nullptr, nullptr);
                there > 0 && !moving.contains(there) && !replaced.contains(there) && !stayingFileIds.contains(there))
                replaced.append(there);
        // The files those rows stood for were renamed over, or are not
        // theirs: their marks are left as for any file gone.
        QVScanLeftMarks::Leaving leaving = QVScanLeftMarks::Leaving::forScan(QVScanEnvironment::current());
        leaving.leavingTogether = QSet<qint64>(replaced.cbegin(), replaced.cend());
        for (const qint64 fileId : std::as_const(replaced))
            if (!QVScanCatalogueRemoval::removePhotoRows(db, fileId, leaving))
                return false;
        for (const FileMove& move : moves)
            if (!db.updateImageFileWithIdFolder(move.fileId, move.folderId, move.fileName)
                || !db.setMovedFileIdentityWithFileId(move.fileId, move.device, move.inode, move.birthTime))
                return false;
        return true;
    });
    if (moved)
        removedFileIds.append(replaced);
    return moved;
}

qint64 QVScanCatalogueMove::folderRow(QVDatabase& db, qint64 aliasId, const QString& relativePath,
                                      std::mutex* insertLock)
{
    if (const qint64 known = db.findFolderIdByAliasId(aliasId, relativePath); known > 0)
        return known;
    std::unique_lock<std::mutex> lock;
    if (insertLock)
        lock = std::unique_lock(*insertLock);
    // Looked up again under the lock, as another thread may have made the row since the first
    // look, and a second insert would give one folder two rows. Without `insertLock` nothing is
    // held here.
    const qint64 made = db.findFolderIdByAliasId(aliasId, relativePath);
    return made > 0 ? made : db.insertFolderWithAliasId(aliasId, relativePath);
}
