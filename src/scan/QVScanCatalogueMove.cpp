#include "scan/QVScanCatalogueMove.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVFileIdentity.h"
#include "platform/FileAttributes.h"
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
    QString fileName;
    qint64 fileSize = 0;
    double modificationDate = 0;
    quint64 inode = 0;
    std::optional<qint64> fingerprint;
    // The regular file at the row's name; none when there is none.
    std::optional<platform::FileAttributes> file;
};

// When a photo was taken, as "DateTimeOriginal" and its sub-seconds; empty
// where that is not known.
struct CaptureTime {
    QString dateTime;
    QString subseconds;
    bool isKnown() const { return !dateTime.isEmpty(); }
    // The same moment: the sub-seconds count where both have them.
    bool agrees(const CaptureTime& other) const
    {
        return isKnown() && dateTime == other.dateTime
            && (subseconds.isEmpty() || other.subseconds.isEmpty() || subseconds == other.subseconds);
    }
};

CaptureTime recordedCaptureTime(QVDatabase& db, qint64 fileId)
{
    QVDatabaseResultSet result = db.executeQuery(
        QStringLiteral("select DateTimeOriginal,SubsecTimeOriginal from Exif where FileId = ?"), {fileId});
    CaptureTime time;
    if (result.next())
        time = {platform::isAbsent(result.value(0)) ? QString() : result.value(0).toString().trimmed(),
                platform::isAbsent(result.value(1)) ? QString() : result.value(1).toString().trimmed()};
    result.close();
    return time;
}

CaptureTime captureTimeOfFile(const QString& path)
{
    const std::shared_ptr<QVImageImporterManager> importers = QVScanEnvironment::current().imageImporterManager;
    const QVImageImporterManager::Importer importer = importers ? importers->imageImporterForImageURL(path) : nullptr;
    if (!importer)
        return {};
    const QVariantMap exif =
        QVImageImporterManager::propertiesAtIndex(0, importer, true, {}).value(QStringLiteral("{Exif}")).toMap();
    return {exif.value(QStringLiteral("DateTimeOriginal")).toString().trimmed(),
            exif.value(QStringLiteral("SubsecTimeOriginal")).toString().trimmed()};
}

// What is known of whether a file found under one of a renumbered folder's
// names is a row's photo, weakest first. Only an agreement of the file's
// content or capture time makes it the row's; its name alone never does.
enum class Agreement { None, CaptureTime, SizeAndTime, Fingerprint, SizeTimeAndFingerprint };

// Whether `file` agrees with `row`, from its size and time and, where
// asked, its fingerprint (`fingerprint`: the file's, read by the caller
// only where size and time leave the answer open) and capture time.
Agreement agreementOf(const RenumberedRow& row, const platform::FileAttributes& file,
                      const std::optional<qint64>& fingerprint, const CaptureTime& recorded,
                      const CaptureTime& found)
{
    const bool sameTime = row.fileSize == file.size && row.modificationDate == file.modificationDate;
    const bool sameContent = row.fingerprint && fingerprint && *row.fingerprint == *fingerprint;
    if (sameTime && sameContent)
        return Agreement::SizeTimeAndFingerprint;
    if (sameContent)
        return Agreement::Fingerprint;
    if (sameTime)
        return Agreement::SizeAndTime;
    return recorded.agrees(found) ? Agreement::CaptureTime : Agreement::None;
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
                           "FileIdentity.Inode,FileIdentity.Fingerprint from ImageFile join FileIdentity on "
                           "FileIdentity.FileId = ImageFile.Id where ImageFile.FolderId = ?"),
            {folderId});
        while (result.next()) {
            const QVariant fingerprint = result.value(5);
            rows.append({result.value(0).toLongLong(), result.value(1).toString(), result.value(2).toLongLong(),
                         platform::isAbsent(result.value(3)) ? 0.0 : result.value(3).toDouble(),
                         quint64(result.value(4).toLongLong()),
                         platform::isAbsent(fingerprint) ? std::nullopt : std::optional(fingerprint.toLongLong()),
                         std::nullopt});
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
            platform::FileAttributes::of(folder.filePath(row.fileName), false);
        if (!file || !file->isRegularFile)
            continue;
        row.file = file;
        if (file->inode == row.inode && file->size == row.fileSize
            && file->modificationDate == row.modificationDate) {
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
            cached = QVFileIdentity::fingerprintOfFile(folder.filePath(rows.at(j).fileName));
        return *cached;
    };
    const auto agrees = [&](qsizetype i, qsizetype j, Agreement least, const std::optional<qint64>& fingerprint,
                            const CaptureTime& recorded = {}, const CaptureTime& found = {}) {
        return rows.at(j).file && agreementOf(rows.at(i), *rows.at(j).file, fingerprint, recorded, found) >= least;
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
            if (agrees(i, j, Agreement::SizeAndTime, std::nullopt)) {
                bySizeAndTime[i].append(j);
                ++claimants[j];
            }
    // The rows whose file could not be told by its content from another of
    // its size and time: their stored thumbnails may show the other.
    QList<bool> uncertain(count, false);
    for (qsizetype i = 0; i < count; ++i) {
        QList<qsizetype>& choices = bySizeAndTime[i];
        const bool shared = choices.size() > 1
            || std::any_of(choices.cbegin(), choices.cend(), [&](qsizetype j) { return claimants.at(j) > 1; });
        if (!shared)
            continue;
        QList<qsizetype> same;
        if (rows.at(i).fingerprint)
            for (const qsizetype j : std::as_const(choices))
                if (agrees(i, j, Agreement::SizeTimeAndFingerprint, fingerprintOf(j)))
                    same.append(j);
        // Without a fingerprint of the row's, or with one that none of them
        // has (it may predate a change that kept size and time), the size
        // and time stand.
        if (same.isEmpty())
            uncertain[i] = true;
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
        if (fileOf.at(i) < 0 && rows.at(i).fingerprint)
            take(i, untakenAgreeing([&](qsizetype j) { return agrees(i, j, Agreement::Fingerprint, fingerprintOf(j)); }));
    std::vector<std::optional<CaptureTime>> captureTimes(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        if (fileOf.at(i) >= 0)
            continue;
        const CaptureTime recorded = recordedCaptureTime(db, rows.at(i).fileId);
        if (!recorded.isKnown())
            continue;
        const QList<qsizetype> choices = untakenAgreeing([&](qsizetype j) {
            auto& found = captureTimes[size_t(j)];
            if (!found)
                found = captureTimeOfFile(folder.filePath(rows.at(j).fileName));
            return agrees(i, j, Agreement::CaptureTime, std::nullopt, recorded, *found);
        });
        // Photos of one burst may share a capture time: another name's file
        // is taken only when it is the one.
        if (choices.contains(i) || choices.size() == 1)
            take(i, choices);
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
        moves.append({row.fileId, folderId, target.fileName, target.file->device, target.file->inode});
        if (uncertain.at(i))
            staleThumbnailIds.append(row.fileId);
    }
    moveFiles(db, moves, staleThumbnailIds, leaving);
    return true;
}
