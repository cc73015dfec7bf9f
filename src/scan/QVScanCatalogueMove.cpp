#include "scan/QVScanCatalogueMove.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVFileIdentity.h"
#include "core/QVPhotoIdentity.h"
#include "platform/FileAttributes.h"
#include "platform/ImageOrientation.h"
#include "platform/Null.h"
#include "platform/VolumeInfo.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVImageImporterProtocol.h"
#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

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

// A photo row of a folder whose inodes may have been made anew, with the
// file now at its name.
struct RenumberedRow {
    qint64 fileId = 0;
    // What the row records (its capture time read only where asked).
    QVPhotoIdentity::Known recorded;
    // The regular file at the row's name; none when there is none.
    std::optional<platform::FileAttributes> file;
};

// The capture time and pixel size of the file at `path`, as a scan would
// record them (the sides of a transposed orientation swapped).
QVPhotoIdentity::Known captureOfFile(const QString& path)
{
    QVPhotoIdentity::Known known;
    const std::shared_ptr<QVImageImporterManager> importers = QVScanEnvironment::current().imageImporterManager;
    const QVImageImporterManager::Importer importer = importers ? importers->imageImporterForImageURL(path) : nullptr;
    if (!importer)
        return known;
    const QVariantMap properties = QVImageImporterManager::propertiesAtIndex(0, importer, true, {});
    known.captureTime = QVPhotoIdentity::captureTimeOf(properties.value(QStringLiteral("{Exif}")).toMap());
    known.pixelSize = QSize(properties.value(QStringLiteral("PixelWidth")).toInt(),
                            properties.value(QStringLiteral("PixelHeight")).toInt());
    if (platform::ImageOrientation::isTransposed(properties.value(QStringLiteral("Orientation")).toInt()))
        known.pixelSize.transpose();
    return known;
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

bool QVScanCatalogueMove::moveFiles(QVDatabase& db, const QList<FileMove>& moves, QList<qint64>& removedFileIds,
                                    const QList<qint64>& leavingFileIds)
{
    if (moves.isEmpty() && leavingFileIds.isEmpty())
        return true;
    QSet<qint64> moving;
    for (const FileMove& move : moves)
        moving.insert(move.fileId);
    QList<qint64> replaced;
    const bool moved = inTransaction(db, [&] {
        replaced = leavingFileIds;
        for (const FileMove& move : moves)
            if (const qint64 there = db.findImageFileIdByFolderId(move.folderId, move.fileName, nullptr, nullptr);
                there > 0 && !moving.contains(there) && !replaced.contains(there))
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
                                                QList<qint64>& staleThumbnailIds)
{
    QList<RenumberedRow> rows;
    {
        QVDatabaseResultSet result = db.executeQuery(
            QStringLiteral("select ImageFile.Id,ImageFile.FileName,ImageFile.FileSize,ImageFile.ModificationDate,"
                           "FileIdentity.Inode,FileIdentity.Fingerprint,FileIdentity.Device from ImageFile join "
                           "FileIdentity on FileIdentity.FileId = ImageFile.Id where ImageFile.FolderId = ?"),
            {folderId});
        while (result.next()) {
            RenumberedRow row;
            row.fileId = result.value(0).toLongLong();
            row.recorded.fileName = result.value(1).toString();
            row.recorded.fileSize = result.value(2).toLongLong();
            row.recorded.modificationDate = platform::isAbsent(result.value(3)) ? 0.0 : result.value(3).toDouble();
            row.recorded.identity =
                std::make_pair(quint64(result.value(6).toLongLong()), quint64(result.value(4).toLongLong()));
            if (const QVariant fingerprint = result.value(5); !platform::isAbsent(fingerprint))
                row.recorded.fingerprint = fingerprint.toLongLong();
            row.recorded.inodesLast = false;
            rows.append(row);
        }
        const bool failed = result.failed();
        result.close();
        if (failed)
            return false;
    }
    // A folder counts as one of lasting inodes when most of its photos'
    // files kept their recorded ones: a volume that numbers its files anew
    // (exFAT through FUSE counts from 4 at each mount, in the order they
    // are looked at) gives some names their old numbers again, whatever
    // file they hold now; a number kept counts only with the row's size
    // and time. Once they are more than half of the rows, the rest cannot
    // change that.
    qsizetype kept = 0;
    qsizetype changed = 0;
    const QDir folder(folderPath);
    for (RenumberedRow& row : rows) {
        const std::optional<platform::FileAttributes> file =
            platform::FileAttributes::of(folder.filePath(row.recorded.fileName), false);
        if (!file || !file->isRegularFile)
            continue;
        row.file = file;
        if (QVPhotoIdentity::atPath(row.recorded, QVPhotoIdentity::ofFile(row.recorded.fileName, *file, false))
            == QVPhotoIdentity::AtPath::Unchanged) {
            if (2 * ++kept > rows.size())
                return false;
        } else {
            ++changed;
        }
    }
    if (changed == 0 || kept > changed || kept + changed < 2)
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

    // Each row takes one file at the folder's names that agrees with it:
    // first by size and time (a photo whose size and time another name
    // holds went there: names swapped), their fingerprints read only where
    // several rows or files share one size and time; then, for the rows
    // left, by fingerprint (a file given a new time), then by capture time
    // (a photo saved anew by an editor). Of equal ones a row takes its own
    // name's file.
    const qsizetype count = rows.size();
    QList<qsizetype> fileOf(count, -1);
    QList<bool> taken(count, false);
    std::vector<std::optional<std::optional<qint64>>> fingerprints(static_cast<size_t>(count));
    const auto fingerprintOf = [&](qsizetype j) -> const std::optional<qint64>& {
        auto& cached = fingerprints[size_t(j)];
        if (!cached)
            cached = QVFileIdentity::fingerprintOfFile(folder.filePath(rows.at(j).recorded.fileName));
        return *cached;
    };
    // Whether the file at row j's name agrees with row i at least as
    // `least` does, by what is known of it so far (its fingerprint and
    // capture time where read).
    const auto agrees = [&](qsizetype i, qsizetype j, QVPhotoIdentity::Agreement least,
                            const std::optional<qint64>& fingerprint, const QString& captureTime = {},
                            const QSize& pixelSize = {}) {
        if (!rows.at(j).file)
            return false;
        QVPhotoIdentity::Known found =
            QVPhotoIdentity::ofFile(rows.at(j).recorded.fileName, *rows.at(j).file, false);
        found.fingerprint = fingerprint;
        found.captureTime = captureTime;
        found.pixelSize = pixelSize;
        return QVPhotoIdentity::agreement(rows.at(i).recorded, found) >= least;
    };
    // The file a row takes of `choices` not yet taken: its own name's, else
    // the first.
    const auto take = [&](qsizetype i, const QList<qsizetype>& choices) {
        qsizetype chosen = -1;
        for (const qsizetype j : choices)
            if (!taken.at(j) && (chosen < 0 || j == i))
                chosen = j;
        if (chosen >= 0) {
            fileOf[i] = chosen;
            taken[chosen] = true;
        }
    };

    QList<QList<qsizetype>> bySizeAndTime(count);
    QList<qsizetype> claimants(count, 0);
    for (qsizetype i = 0; i < count; ++i)
        for (qsizetype j = 0; j < count; ++j)
            if (agrees(i, j, QVPhotoIdentity::Agreement::SizeAndTime, std::nullopt)) {
                bySizeAndTime[i].append(j);
                ++claimants[j];
            }
    // The rows whose file could not be told by its content from another of
    // its size and time: their stored thumbnails may show the other.
    std::vector<bool> uncertain(static_cast<size_t>(count), false);
    for (qsizetype i = 0; i < count; ++i) {
        QList<qsizetype>& choices = bySizeAndTime[i];
        const bool shared = choices.size() > 1
            || std::any_of(choices.cbegin(), choices.cend(), [&](qsizetype j) { return claimants.at(j) > 1; });
        if (!shared)
            continue;
        QList<qsizetype> same;
        if (rows.at(i).recorded.fingerprint)
            for (const qsizetype j : std::as_const(choices))
                if (agrees(i, j, QVPhotoIdentity::Agreement::SizeTimeAndFingerprint, fingerprintOf(j)))
                    same.append(j);
        // Without a fingerprint of the row's, or with one that none of them
        // has (it may predate a change that kept size and time), the size
        // and time stand.
        if (same.isEmpty())
            uncertain[size_t(i)] = true;
        else
            choices = same;
    }
    QList<qsizetype> order;
    for (qsizetype i = 0; i < count; ++i)
        if (!bySizeAndTime.at(i).isEmpty())
            order.append(i);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return bySizeAndTime.at(a).size() < bySizeAndTime.at(b).size();
    });
    for (const qsizetype i : std::as_const(order))
        take(i, bySizeAndTime.at(i));

    const auto untakenAgreeing = [&](const auto& test) {
        QList<qsizetype> choices;
        for (qsizetype j = 0; j < count; ++j)
            if (!taken.at(j) && rows.at(j).file && test(j))
                choices.append(j);
        return choices;
    };
    for (qsizetype i = 0; i < count; ++i)
        if (fileOf.at(i) < 0 && rows.at(i).recorded.fingerprint)
            take(i, untakenAgreeing([&](qsizetype j) {
                     return agrees(i, j, QVPhotoIdentity::Agreement::Fingerprint, fingerprintOf(j));
                 }));
    std::vector<std::optional<QVPhotoIdentity::Known>> captures(static_cast<size_t>(count));
    const auto agreesInCapture = [&](qsizetype i, qsizetype j, QVPhotoIdentity::Agreement least) {
        auto& found = captures[size_t(j)];
        if (!found)
            found = captureOfFile(folder.filePath(rows.at(j).recorded.fileName));
        return agrees(i, j, least, std::nullopt, found->captureTime, found->pixelSize);
    };
    for (qsizetype i = 0; i < count; ++i) {
        if (fileOf.at(i) >= 0)
            continue;
        if (const std::optional<QVPhotoIdentity::Known> row = QVPhotoIdentity::ofRow(db, rows.at(i).fileId)) {
            rows[i].recorded.captureTime = row->captureTime;
            rows[i].recorded.pixelSize = row->pixelSize;
        }
        if (rows.at(i).recorded.captureTime.isEmpty())
            continue;
        const QList<qsizetype> choices = untakenAgreeing(
            [&](qsizetype j) { return agreesInCapture(i, j, QVPhotoIdentity::Agreement::CaptureTime); });
        // Photos of one burst may share a capture time: another name's file
        // is taken only when it is the one.
        if (choices.contains(i) || choices.size() == 1)
            take(i, choices);
    }
    // Last, a row's own name's file shifted in time (its size and pixel
    // size kept, only its capture time other).
    for (qsizetype i = 0; i < count; ++i)
        if (fileOf.at(i) < 0 && !taken.at(i) && rows.at(i).file && !rows.at(i).recorded.captureTime.isEmpty()
            && agreesInCapture(i, i, QVPhotoIdentity::Agreement::ShiftedInTime)) {
            fileOf[i] = i;
            taken[i] = true;
        }

    // A row that found no file is not the photo of the file at its name:
    // that file is new, and the row's marks wait for the photo's own file
    // (moveFiles leaves them). A row whose name holds nothing is left to the
    // pass, which finds its file gone.
    QList<FileMove> moves;
    QList<qint64> leaving;
    for (qsizetype i = 0; i < count; ++i) {
        const RenumberedRow& row = rows.at(i);
        if (fileOf.at(i) < 0) {
            if (row.file && !taken.at(i))
                leaving.append(row.fileId);
            continue;
        }
        const RenumberedRow& target = rows.at(fileOf.at(i));
        moves.append({row.fileId, folderId, target.recorded.fileName, target.file->device, target.file->inode});
        if (uncertain.at(size_t(i)))
            staleThumbnailIds.append(row.fileId);
    }
    moveFiles(db, moves, staleThumbnailIds, leaving);
    return true;
}
