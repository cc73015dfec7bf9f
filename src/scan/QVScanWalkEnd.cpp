#include "scan/QVScanWalkEnd.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVOpenFileObject.h"
#include "core/QVUtilitiesAccess.h"
#include "platform/FileAttributes.h"
#include "platform/OperationQueue.h"
#include "scan/QVScanCatalogueMove.h"
#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanFolderReconciler.h"
#include "scan/QVScanLeftMarks.h"
#include "scan/QVScanMovedAway.h"
#include "scan/QVScanNewFileBatch.h"
#include "scan/QVScanSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <dirent.h>

#include <map>

namespace {

using platform::FileAttributes;

// The regular files below the roots whose inode is one of `inodes`, by
// inode, found by listing the folders (the listing gives each name's inode
// without a look at the file); hidden names and links are passed over, and
// so is `skipped` (the root just walked) with all below it. Stops once every
// inode was met or `cancelled` answers true.
QMultiHash<quint64, QString> filesWithInodes(const QStringList& roots, const QString& skipped, QSet<quint64> inodes,
                                             const std::function<bool()>& cancelled)
{
    QMultiHash<quint64, QString> found;
    QStringList folders = roots;
    while (!folders.isEmpty() && !inodes.isEmpty() && !cancelled()) {
        const QString folder = folders.takeLast();
        const QVPathRelation relation = QVUtilitiesAccess::comparePath(folder, skipped);
        if (relation == QVPathRelationSame || relation == QVPathRelationInside)
            continue;
        DIR* dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const QString path = QDir(folder).filePath(QFile::decodeName(entry->d_name));
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                const std::optional<FileAttributes> look = FileAttributes::of(path, false);
                type = !look ? DT_UNKNOWN : look->isDirectory ? DT_DIR : look->isRegularFile ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR)
                folders.append(path);
            else if (type == DT_REG && inodes.contains(entry->d_ino))
                found.insert(entry->d_ino, path);
        }
        ::closedir(dir);
    }
    return found;
}

// Whether a row other than `fileId` stands at `fileName` of folder row
// `folderId` (another photo's row moved onto the path during the walk).
bool anotherRowAt(QVDatabase& db, qint64 folderId, const QString& fileName, qint64 fileId)
{
    QVDatabaseResultSet rows = db.executeQuery(
        QStringLiteral("select Id from ImageFile where FolderId = ? and FileName = ? and Id <> ? limit 1"),
        {folderId, fileName, fileId});
    const bool found = rows.next();
    rows.close();
    return found;
}

} // namespace

QVScanWalkEnd::QVScanWalkEnd(platform::Operation& owner, QVariantMap& dictionary)
    : m_owner(owner)
    , m_dictionary(dictionary)
{
}

void QVScanWalkEnd::settleOtherPictures(const QList<qint64>& fileIds,
                                        const QHash<qint64, std::pair<quint64, quint64>>& recordedBefore)
{
    if (fileIds.isEmpty())
        return;
    const QVScanContext context = QVScanContext::fromDictionary(m_dictionary);
    const QVScanEnvironment environment = QVScanEnvironment::current();
    QVDatabase& db = *context.database;
    struct Place {
        qint64 folderId = 0;
        QString folderPath;
        QString fileName;
    };
    QList<Place> places;
    for (const qint64 fileId : fileIds) {
        const QVariantList row =
            db.imageFileDataWithIdAndFields(fileId, {QStringLiteral("FolderId"), QStringLiteral("FileName")}).toList();
        if (row.size() == 2)
            places.append({row.at(0).toLongLong(), db.pathOfFolderId(row.at(0).toLongLong()), row.at(1).toString()});
    }
    // The rows go together, before the files under their names are
    // inserted, so that no path has two rows.
    QVScanLeftMarks::Leaving leaving = QVScanLeftMarks::Leaving::forScan(environment);
    leaving.leavingTogether = QSet<qint64>(fileIds.cbegin(), fileIds.cend());
    if (!db.beginTransaction())
        return;
    bool ok = true;
    for (const qint64 fileId : fileIds) {
        if (const auto before = recordedBefore.constFind(fileId); before != recordedBefore.cend())
            ok = ok && db.setFileIdentityWithFileId(fileId, before->first, before->second);
        ok = ok && !m_owner.isCancelled() && QVScanCatalogueRemoval::removePhotoRows(db, fileId, leaving);
    }
    if (!ok || !db.commit()) {
        db.rollback();
        return;
    }
    QVScanSteps::requestThumbnailRemoval(context, fileIds);
    QVScanLeftMarks::showGiven(context, leaving.given);
    if (!context.imageFilePropertyArray)
        return;
    for (const Place& place : std::as_const(places)) {
        if (m_owner.isCancelled() || place.folderPath.isEmpty())
            return;
        if (db.findImageFileIdByFolderId(place.folderId, place.fileName, nullptr, nullptr) > 0)
            continue;
        const QString path = QDir(place.folderPath).filePath(place.fileName);
        const std::optional<FileAttributes> file = FileAttributes::of(path, false);
        const QVScanSteps::Importer importer = environment.imageImporterManager && file && file->isRegularFile
            ? environment.imageImporterManager->imageImporterForImageURL(path)
            : QVScanSteps::Importer();
        if (!importer)
            continue;
        const QVScanSteps::NewFile newFile{path,           importer,   place.folderId,         place.folderPath,
                                           place.fileName, file->size, file->modificationDate, file->device,
                                           file->inode};
        const std::optional<QVariantMap> record = QVScanSteps::readImageFileProperties(
            newFile, m_owner, db, context.attachOperationArray, environment.dontAutoSyncIPTC);
        if (record)
            context.imageFilePropertyArray->append(*record);
    }
}

void QVScanWalkEnd::settle(const std::function<void()>& drain)
{
    const QVScanContext context = QVScanContext::fromDictionary(m_dictionary);
    const QVScanEnvironment environment = QVScanEnvironment::current();
    if (!context.movedAway || !context.database)
        return;
    QVScanMovedAway& away = *context.movedAway;
    QVDatabase& db = *context.database;
    const auto cancelled = [this] { return m_owner.isCancelled(); };
    QList<qint64> lost;
    QList<qint64> otherPictures;

    // Contested photos that no file found elsewhere took: their own file
    // is the one at their path. It is recorded as theirs, then read again
    // as any changed file.
    std::map<qint64, QVOpenFolderObject::FileList> inPlace;
    QList<QVScanMovedAway::Place> inPlacePaths;
    // The identities recorded before, of the photos whose path's file is
    // recorded as theirs now (for those found to be other pictures).
    QHash<qint64, std::pair<quint64, quint64>> recordedBefore;
    // The new files held back for a photo they are by capture time: the
    // photo's row goes to its file saved anew when nothing else took it.
    for (const auto& [fileId, record] : away.takeDeferred()) {
        if (cancelled())
            return;
        const QVariantMap base = record.value(QStringLiteral("baseProperty")).toMap();
        const qint64 folderId = base.value(QStringLiteral("FolderId")).toLongLong();
        const QString name = base.value(QStringLiteral("FileName")).toString();
        const QString path = QDir(record.value(QStringLiteral("parentFolderPath")).toString()).filePath(name);
        const std::optional<FileAttributes> file = FileAttributes::of(path, false);
        if (away.holds(fileId) && file && file->isRegularFile
            && db.findImageFileIdByFolderId(folderId, name, nullptr, nullptr) == 0
            && QVScanCatalogueMove::moveFile(db, fileId, folderId, name, *file)) {
            away.markFound(fileId);
            inPlace[folderId].append(QVOpenFileObject::openFileObjectWithFileName(name));
        } else if (context.imageFilePropertyArray) {
            context.imageFilePropertyArray->append(record);
        }
    }
    for (const QVScanMovedAway::Place& place : away.contested(false)) {
        if (cancelled())
            return;
        const QString folder = db.pathOfFolderId(place.folderId);
        if (folder.isEmpty())
            continue;
        const qint64 there = db.findImageFileIdByFolderId(place.folderId, place.fileName, nullptr, nullptr);
        const FileAttributes::Lookup file = FileAttributes::lookup(QDir(folder).filePath(place.fileName));
        if (there != place.fileId || anotherRowAt(db, place.folderId, place.fileName, place.fileId) || file.isGone()
            || (file.attributes && !file.attributes->isRegularFile)) {
            lost.append(place.fileId);
            continue;
        }
        if (!file.attributes)
            continue;
        if (const std::optional<std::pair<quint64, quint64>> before = db.fileIdentityWithFileId(place.fileId))
            recordedBefore.insert(place.fileId, *before);
        if (db.setFileIdentityWithFileId(place.fileId, file.attributes->device, file.attributes->inode)) {
            inPlace[place.folderId].append(QVOpenFileObject::openFileObjectWithFileName(place.fileName));
            inPlacePaths.append(place);
        }
    }
    for (const auto& [folderId, names] : inPlace) {
        if (cancelled())
            return;
        QVScanFolderReconciler reconciler(m_owner, m_dictionary);
        QList<qint64> goneFolders;
        QList<qint64> goneFiles;
        reconciler.reconcileFolder(folderId, db.pathOfFolderId(folderId), std::nullopt, {names, nullptr}, goneFolders,
                                   goneFiles);
        reconciler.finalPublish();
        lost.append(goneFiles);
        otherPictures.append(reconciler.otherPictures());
    }
    if (cancelled())
        return;
    settleOtherPictures(otherPictures, recordedBefore);
    // Their paths' files are queued as new already.
    inPlacePaths.removeIf(
        [&otherPictures](const QVScanMovedAway::Place& place) { return otherPictures.contains(place.fileId); });

    // The files left where contested photos were found elsewhere, which the
    // walk passed over while the photo might still have been theirs, and
    // those at the paths of photos read again in place whose rows left
    // meanwhile (a folder of made-up inodes whose rows were matched anew
    // found none of them the photo's).
    for (const QVScanMovedAway::Place& place : away.contested(true) + inPlacePaths) {
        if (cancelled())
            return;
        const QString folder = db.pathOfFolderId(place.folderId);
        const QString path = QDir(folder).filePath(place.fileName);
        const std::optional<FileAttributes> file = folder.isEmpty() ? std::nullopt : FileAttributes::of(path);
        if (!file || !file->isRegularFile || db.findImageFileIdByFolderId(place.folderId, place.fileName, nullptr, nullptr) > 0)
            continue;
        const QVScanSteps::Importer importer = environment.imageImporterManager
            ? environment.imageImporterManager->imageImporterForImageURL(path)
            : QVScanSteps::Importer();
        if (!importer || !context.imageFilePropertyArray)
            continue;
        const QVScanSteps::NewFile newFile{path,       importer,
                                           place.folderId, folder,
                                           place.fileName, file->size,
                                           file->modificationDate, file->device,
                                           file->inode};
        const std::optional<QVariantMap> record = QVScanSteps::readImageFileProperties(
            newFile, m_owner, db, context.attachOperationArray, environment.dontAutoSyncIPTC);
        if (!record)
            return;
        context.imageFilePropertyArray->append(*record);
    }
    QVScanNewFileBatch::insertRemainingImageFiles(context, m_dictionary, m_owner, drain);
    if (cancelled())
        return;

    // Gone photos moved to another root while the program was closed.
    const QList<QVScanMovedAway::Sought> sought = away.sought();
    if (!sought.isEmpty() && environment.aliasManager && context.aliasObject) {
        QSet<quint64> devices;
        QSet<quint64> inodes;
        for (const QVScanMovedAway::Sought& photo : sought) {
            devices.insert(photo.device);
            inodes.insert(photo.inode);
        }
        const QString walked = context.aliasObject->aliasPath();
        QStringList roots;
        for (const QVAliasObjectPtr& root : environment.aliasManager->aliasArray()) {
            const QString path = root->aliasPath();
            const std::optional<FileAttributes> folder = path.isEmpty() ? std::nullopt : FileAttributes::of(path);
            const QVPathRelation relation = QVUtilitiesAccess::comparePath(path, walked);
            if (root == context.aliasObject || !folder || !devices.contains(folder->device)
                || relation == QVPathRelationSame || relation == QVPathRelationInside)
                continue;
            roots.append(path);
        }
        const QMultiHash<quint64, QString> found = filesWithInodes(roots, walked, inodes, cancelled);
        for (const QVScanMovedAway::Sought& photo : sought) {
            for (auto it = found.constFind(photo.inode); it != found.constEnd() && it.key() == photo.inode; ++it) {
                const std::optional<FileAttributes> file = FileAttributes::of(it.value(), false);
                if (!file || file->device != photo.device || file->size != photo.fileSize
                    || !(file->modificationDate == photo.modificationDate))
                    continue;
                QString relative;
                const QVAliasObjectPtr root =
                    environment.aliasManager->appropriateAliasObjectForPath(it.value(), &relative, false);
                const qint64 folderId = root ? QVScanCatalogueMove::folderRow(db, root->aliasId(),
                                                                              QVScanCatalogueMove::parentFolder(relative),
                                                                              environment.insertFolderAliasLock)
                                             : 0;
                const QString name = QFileInfo(it.value()).fileName();
                if (folderId > 0 && db.findImageFileIdByFolderId(folderId, name, nullptr, nullptr) == 0
                    && QVScanCatalogueMove::moveFile(db, photo.fileId, folderId, name, *file)) {
                    away.markFound(photo.fileId);
                    break;
                }
            }
        }
    }
    if (cancelled())
        return;

    QList<qint64> gone = away.goneFileIds();
    gone.append(lost);
    QList<qint64> given;
    const QList<qint64> removed =
        QVScanCatalogueRemoval::removeRows(db, environment, away.folderIds(), gone, cancelled, &given);
    if (cancelled())
        return;
    QVScanSteps::requestThumbnailRemoval(context, removed);
    QVScanLeftMarks::showGiven(context, given);
}
