#include "scan/QVScanCatalogueRemoval.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVPhotoIdentity.h"
#include "platform/FileAttributes.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanSteps.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <optional>

namespace {

// The first column of every row of a query with one id bound; nullopt when
// the query failed.
std::optional<QList<qint64>> idsOf(QVDatabase& db, const QString& sql, qint64 id)
{
    QVDatabaseResultSet rows = db.executeQuery(sql, {id});
    if (!rows.isValid())
        return std::nullopt;
    QList<qint64> ids;
    while (rows.next())
        ids.append(rows.value(0).toLongLong());
    const bool failed = rows.failed();
    rows.close();
    if (failed)
        return std::nullopt;
    return ids;
}

// Whether the rows of a photo or folder may go now: its root must still be
// where it resolved to. Each folder and each root is asked once.
class RootCheck {
public:
    RootCheck(QVDatabase& db, const QVScanEnvironment& environment)
        : m_db(db)
        , m_manager(environment.aliasManager)
    {
    }

    bool folderMayLoseRows(qint64 folderId)
    {
        if (!m_manager)
            return true;
        const auto known = m_folders.constFind(folderId);
        if (known != m_folders.constEnd())
            return known.value();
        const std::optional<QList<qint64>> aliasIds =
            idsOf(m_db, QStringLiteral("select AliasId from Folder where Id = ?"), folderId);
        // A folder row that cannot be read keeps its photos; photos whose
        // folder row is gone belong to no root.
        const bool allowed = aliasIds && (aliasIds->isEmpty() || rootMayLoseRows(aliasIds->first()));
        m_folders.insert(folderId, allowed);
        return allowed;
    }

    bool photoMayLoseRows(qint64 fileId)
    {
        if (!m_manager)
            return true;
        const std::optional<QList<qint64>> folderIds =
            idsOf(m_db, QStringLiteral("select FolderId from ImageFile where Id = ?"), fileId);
        return folderIds && (folderIds->isEmpty() || folderMayLoseRows(folderIds->first()));
    }

private:
    bool rootMayLoseRows(qint64 aliasId)
    {
        const auto known = m_roots.constFind(aliasId);
        if (known != m_roots.constEnd())
            return known.value();
        const QVAliasObjectPtr root = m_manager->findAliasObjectById(aliasId);
        const bool allowed = root && root->isStillResolved();
        m_roots.insert(aliasId, allowed);
        return allowed;
    }

    QVDatabase& m_db;
    std::shared_ptr<QVAliasManager> m_manager;
    QHash<qint64, bool> m_folders;
    QHash<qint64, bool> m_roots;
};

// A row listed as gone may have been moved to a new folder or name since
// it was listed (a move of the program's own, a folder renamed on disk):
// what its row says now is looked at again. A folder keeps its rows when a
// folder is at its path now; a photo when the file at its path now is the
// one whose device and inode its row holds. Without a path (the root does
// not resolve) the listing stands.
bool folderStillThere(QVDatabase& db, qint64 folderId)
{
    const QString path = db.pathOfFolderId(folderId);
    const std::optional<platform::FileAttributes> folder =
        path.isEmpty() ? std::nullopt : platform::FileAttributes::lookup(path).attributes;
    return folder && folder->isDirectory;
}

bool photoStillThere(QVDatabase& db, qint64 fileId)
{
    const std::optional<QVPhotoIdentity::Known> recorded = QVPhotoIdentity::ofRow(db, fileId);
    const qint64 folderId =
        db.imageFileDataWithIdAndFields(fileId, {QStringLiteral("FolderId")}).toList().value(0).toLongLong();
    if (!recorded || !recorded->identity || folderId <= 0)
        return false;
    const QString folder = db.pathOfFolderId(folderId);
    const QString path = folder.isEmpty() ? QString() : QDir(folder).filePath(recorded->fileName);
    const std::optional<platform::FileAttributes> file =
        path.isEmpty() ? std::nullopt : platform::FileAttributes::lookup(path).attributes;
    if (!file || file->device != recorded->identity->first)
        return false;
    // Its own file, unless that holds no image now (written over in place);
    // on a volume whose inodes are only places, its own file only while its
    // size and time are the row's (another picture takes the place's inode);
    // changed, only while no other row stands at its path (a new file that
    // got the inode of the photo's, freed, is a photo of its own).
    const QVPhotoIdentity::AtPath at = QVPhotoIdentity::atPath(*recorded, QVPhotoIdentity::ofFile(recorded->fileName, *file));
    bool otherRow = false;
    if (at == QVPhotoIdentity::AtPath::Changed) {
        QVDatabaseResultSet rows = db.executeQuery(
            QStringLiteral("select Id from ImageFile where FolderId = ? and FileName = ? and Id <> ? limit 1"),
            {folderId, recorded->fileName, fileId});
        otherRow = rows.next();
        rows.close();
    }
    const bool changedInPlace =
        at == QVPhotoIdentity::AtPath::Changed && !otherRow && QVPhotoIdentity::inodesLastAt(path);
    return (at == QVPhotoIdentity::AtPath::Unchanged || changedInPlace)
        && !(file->isRegularFile && QVScanSteps::holdsNoImage(path));
}

} // namespace

bool QVScanCatalogueRemoval::removePhotoRows(QVDatabase& db, qint64 fileId, QVScanLeftMarks::Leaving& leaving)
{
    // All or nothing within the caller's transaction: a caller that goes on
    // with the other photos and commits keeps no waiting entry, and no
    // marks given to another photo, of a photo whose rows stayed.
    if (!db.executeUpdate(QStringLiteral("savepoint PhotoRemoval")))
        return false;
    const qsizetype givenBefore = leaving.given.size();
    const bool removed = QVScanLeftMarks::leave(db, fileId, leaving) && db.removePhotoWithFileId(fileId);
    if (removed && db.executeUpdate(QStringLiteral("release PhotoRemoval")))
        return true;
    db.executeUpdate(QStringLiteral("rollback to PhotoRemoval"));
    db.executeUpdate(QStringLiteral("release PhotoRemoval"));
    leaving.given.resize(givenBefore);
    return false;
}

std::optional<QList<qint64>> QVScanCatalogueRemoval::photoIdsOfFolder(QVDatabase& db, qint64 folderId)
{
    return idsOf(db, QStringLiteral("select Id from ImageFile where FolderId = ?"), folderId);
}

QList<qint64> QVScanCatalogueRemoval::removeRows(QVDatabase& db, const QVScanEnvironment& environment,
                                                 const QList<qint64>& folderIds, const QList<qint64>& fileIds,
                                                 const std::function<bool()>& cancelled, QList<qint64>* given)
{
    const auto isCancelled = [&] { return cancelled && cancelled(); };
    RootCheck roots(db, environment);
    QList<qint64> photos;
    QSet<qint64> listed;
    const auto add = [&](qint64 fileId) {
        if (!listed.contains(fileId)) {
            listed.insert(fileId);
            photos.append(fileId);
        }
    };
    for (const qint64 fileId : fileIds)
        if (roots.photoMayLoseRows(fileId) && !photoStillThere(db, fileId))
            add(fileId);
    // A gone folder takes every photo row it still holds; a folder whose
    // photos cannot be listed stays.
    QList<qint64> folders;
    for (const qint64 folderId : folderIds) {
        if (folders.contains(folderId) || !roots.folderMayLoseRows(folderId) || folderStillThere(db, folderId))
            continue;
        const std::optional<QList<qint64>> held = photoIdsOfFolder(db, folderId);
        if (!held)
            continue;
        for (const qint64 fileId : *held)
            add(fileId);
        folders.append(folderId);
    }

    QList<qint64> removed;
    if (photos.isEmpty() && folders.isEmpty())
        return removed;
    QVScanLeftMarks::Leaving leaving = QVScanLeftMarks::Leaving::forScan(environment);
    leaving.leavingTogether = listed;
    for (qsizetype next = 0;;) {
        // Between two chunks a waiting main-thread edit goes first.
        if (next > 0)
            db.yieldToWaitingWriters();
        const qsizetype end = std::min(next + chunkSize, photos.size());
        const bool last = end == photos.size();
        if (!db.beginTransaction())
            break;
        bool ok = true;
        const qsizetype givenBefore = leaving.given.size();
        for (qsizetype i = next; ok && i < end; ++i)
            ok = !isCancelled() && removePhotoRows(db, photos.at(i), leaving);
        if (ok && last && !folders.isEmpty()) {
            ok = !isCancelled();
            for (qsizetype i = 0; ok && i < folders.size(); ++i)
                ok = db.removeFolderWithFolderId(folders.at(i));
        }
        if (!ok || !db.commit()) {
            db.rollback();
            leaving.given.resize(givenBefore);
            break;
        }
        removed.append(photos.mid(next, end - next));
        next = end;
        if (last)
            break;
    }
    if (given)
        given->append(leaving.given);
    return removed;
}
