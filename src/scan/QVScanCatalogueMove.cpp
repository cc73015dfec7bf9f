#include "scan/QVScanCatalogueMove.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "platform/FileAttributes.h"
#include "platform/Null.h"
#include "platform/VolumeInfo.h"
#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <optional>

namespace {

struct FolderRow {
    qint64 id = 0;
    QString relativePath;
};

std::optional<QList<FolderRow>> folderRowsOfRoot(QVDatabase& db, qint64 aliasId)
{
    QVDatabaseResultSet result =
        db.executeQuery(QStringLiteral("select Id,RelativePath from Folder where AliasId = ?"), {aliasId});
    if (!result.isValid())
        return std::nullopt;
    QList<FolderRow> rows;
    while (result.next()) {
        const QVariant relative = result.value(1);
        rows.append({result.value(0).toLongLong(), platform::isAbsent(relative) ? QString() : relative.toString()});
    }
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
    if (from.isEmpty() || to.isEmpty() || (sameRoot && (below(from, to) || below(to, from))))
        return false;
    QList<qint64> removed;
    const bool moved = inTransaction(db, [&] {
        const std::optional<QList<FolderRow>> rows = folderRowsOfRoot(db, fromAliasId);
        const std::optional<QList<FolderRow>> targetRows = sameRoot ? rows : folderRowsOfRoot(db, toAliasId);
        if (!rows || !targetRows)
            return false;
        QList<FolderRow> moving;
        for (const FolderRow& row : *rows)
            if (const std::optional<QString> rest = below(from, row.relativePath))
                moving.append({row.id, to + *rest});
        if (moving.isEmpty())
            return false;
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
    if (moved)
        removedFileIds.append(removed);
    return moved;
}

bool QVScanCatalogueMove::moveFile(QVDatabase& db, qint64 fileId, qint64 folderId, const QString& fileName,
                                   const platform::FileAttributes& file)
{
    return inTransaction(db, [&] {
        return db.updateImageFileWithIdFolder(fileId, folderId, fileName)
            && db.setFileIdentityWithFileId(fileId, file.device, file.inode);
    });
}

QString QVScanCatalogueMove::parentFolder(const QString& relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relativePath.left(slash);
}

bool QVScanCatalogueMove::moveFiles(QVDatabase& db, const QList<FileMove>& moves, QList<qint64>& removedFileIds)
{
    if (moves.isEmpty())
        return true;
    QSet<qint64> moving;
    for (const FileMove& move : moves)
        moving.insert(move.fileId);
    QList<qint64> replaced;
    const bool moved = inTransaction(db, [&] {
        for (const FileMove& move : moves)
            if (const qint64 there = db.findImageFileIdByFolderId(move.folderId, move.fileName, nullptr, nullptr);
                there > 0 && !moving.contains(there) && !replaced.contains(there))
                replaced.append(there);
        // The files those rows stood for were renamed over: their marks are
        // left as for any file gone.
        QVScanLeftMarks::Leaving leaving = QVScanLeftMarks::Leaving::forScan(QVScanEnvironment::current());
        leaving.leavingTogether = QSet<qint64>(replaced.cbegin(), replaced.cend());
        for (const qint64 fileId : std::as_const(replaced))
            if (!QVScanCatalogueRemoval::removePhotoRows(db, fileId, leaving))
                return false;
        for (const FileMove& move : moves)
            if (!db.updateImageFileWithIdFolder(move.fileId, move.folderId, move.fileName)
                || !db.setFileIdentityWithFileId(move.fileId, move.device, move.inode))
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
    const qint64 made = db.findFolderIdByAliasId(aliasId, relativePath);
    return made > 0 ? made : db.insertFolderWithAliasId(aliasId, relativePath);
}

bool QVScanCatalogueMove::followRenumberedFiles(QVDatabase& db, qint64 folderId, const QString& folderPath,
                                                QList<qint64>& removedFileIds)
{
    struct Row {
        qint64 fileId = 0;
        QString fileName;
        qint64 fileSize = 0;
        double modificationDate = 0;
        platform::FileAttributes file;
    };
    QList<Row> rows;
    qsizetype renumbered = 0;
    {
        QVDatabaseResultSet result = db.executeQuery(
            QStringLiteral("select ImageFile.Id,ImageFile.FileName,ImageFile.FileSize,ImageFile.ModificationDate,"
                           "FileIdentity.Inode from ImageFile join FileIdentity on FileIdentity.FileId = ImageFile.Id "
                           "where ImageFile.FolderId = ?"),
            {folderId});
        // A folder of stable inodes ends at its first photo found holding
        // its recorded file.
        while (result.next()) {
            Row row{result.value(0).toLongLong(), result.value(1).toString(), result.value(2).toLongLong(),
                    platform::isAbsent(result.value(3)) ? 0.0 : result.value(3).toDouble(), {}};
            const std::optional<platform::FileAttributes> file =
                platform::FileAttributes::of(QDir(folderPath).filePath(row.fileName), false);
            if (!file || !file->isRegularFile)
                continue;
            if (file->inode == quint64(result.value(4).toLongLong())) {
                renumbered = 0;
                break;
            }
            row.file = *file;
            rows.append(row);
            ++renumbered;
        }
        result.close();
    }
    if (renumbered < 2)
        return false;
    // Only a volume that makes its inode numbers up (a FAT or exFAT card, a
    // share) numbers its files anew; elsewhere files that all hold other
    // inodes are other files put under the photos' names.
    const platform::VolumeInfo volumes = platform::VolumeInfo::current();
    const QString canonical = QFileInfo(folderPath).canonicalFilePath();
    if (const auto mount = volumes.mountForPath(canonical.isEmpty() ? folderPath : canonical);
        mount && platform::VolumeInfo::hasStableInodes(mount->fsType)
        && !platform::VolumeInfo::isNetworkFileSystem(mount->fsType, mount->source))
        return false;

    // Each file goes to one row: its own row when that row's size and time
    // are its, else the one row of its size and time whose own file is not
    // of them; a row left without one keeps its own name's file.
    const auto sameTime = [](const Row& row, const platform::FileAttributes& file) {
        return row.fileSize == file.size && row.modificationDate == file.modificationDate;
    };
    QList<qsizetype> fileOf(rows.size(), -1);
    QList<bool> fileTaken(rows.size(), false);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (sameTime(rows.at(i), rows.at(i).file)) {
            fileOf[i] = i;
            fileTaken[i] = true;
        }
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (fileOf.at(i) >= 0)
            continue;
        qsizetype match = -1;
        for (qsizetype j = 0; j < rows.size(); ++j) {
            if (fileTaken.at(j) || !sameTime(rows.at(i), rows.at(j).file))
                continue;
            match = match < 0 ? j : -2;
        }
        if (match >= 0) {
            fileOf[i] = match;
            fileTaken[match] = true;
        }
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (fileOf.at(i) < 0 && !fileTaken.at(i)) {
            fileOf[i] = i;
            fileTaken[i] = true;
        }
    }

    QList<FileMove> moves;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (fileOf.at(i) < 0)
            continue;
        const Row& target = rows.at(fileOf.at(i));
        if (fileOf.at(i) != i)
            moves.append({rows.at(i).fileId, folderId, target.fileName, target.file.device, target.file.inode});
        else if (!db.setFileIdentityWithFileId(rows.at(i).fileId, target.file.device, target.file.inode))
            return true;
    }
    moveFiles(db, moves, removedFileIds);
    return true;
}
