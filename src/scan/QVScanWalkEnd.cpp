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

// Whether a row other than `fileId` that is not held stands at `fileName`
// of folder row `folderId`.
bool anotherRowAt(QVDatabase& db, const QVScanMovedAway& away, qint64 folderId, const QString& fileName, qint64 fileId)
{
    QVDatabaseResultSet rows = db.executeQuery(
        QStringLiteral("select Id from ImageFile where FolderId = ? and FileName = ? and Id <> ?"),
        {folderId, fileName, fileId});
    bool found = false;
    while (!found && rows.next())
        found = !away.holds(rows.value(0).toLongLong());
    rows.close();
    return found;
}

} // namespace

QVScanWalkEnd::QVScanWalkEnd(platform::Operation& owner, QVariantMap& dictionary)
    : m_owner(owner)
    , m_dictionary(dictionary)
{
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

    // The files kept for held photos: a photo whose own file was found
    // nowhere takes its file, read again into its row; one found elsewhere
    // leaves the file new.
    std::map<qint64, std::pair<QString, QVOpenFolderObject::FileList>> taking;
    for (const QVScanMovedAway::Kept& kept : away.takeKept()) {
        if (cancelled())
            return;
        const QString path = QDir(kept.folderPath).filePath(kept.fileName);
        const std::optional<FileAttributes> file = FileAttributes::of(path, false);
        if (!file || !file->isRegularFile)
            continue;
        if (away.holds(kept.fileId)) {
            const qint64 folderId = kept.folderId > 0
                ? kept.folderId
                : QVScanCatalogueMove::folderRow(db, kept.aliasId, kept.relativePath, environment.insertFolderAliasLock);
            if (folderId > 0 && !anotherRowAt(db, away, folderId, kept.fileName, kept.fileId)
                && QVScanCatalogueMove::moveFile(db, kept.fileId, folderId, kept.fileName, *file)) {
                away.markFound(kept.fileId);
                taking[folderId].first = kept.folderPath;
                taking[folderId].second.append(QVOpenFileObject::openFileObjectWithFileName(kept.fileName));
            }
            continue;
        }
        const qint64 folderId = kept.folderId > 0
            ? kept.folderId
            : QVScanCatalogueMove::folderRow(db, kept.aliasId, kept.relativePath, environment.insertFolderAliasLock);
        const QVScanSteps::Importer importer = environment.imageImporterManager
            ? environment.imageImporterManager->imageImporterForImageURL(path)
            : QVScanSteps::Importer();
        if (folderId <= 0 || !importer || !context.imageFilePropertyArray
            || anotherRowAt(db, away, folderId, kept.fileName, 0))
            continue;
        const QVScanSteps::NewFile newFile{path,           importer,   folderId,               kept.folderPath,
                                           kept.fileName,  file->size, file->modificationDate, file->device,
                                           file->inode};
        if (const std::optional<QVariantMap> record = QVScanSteps::readImageFileProperties(
                newFile, m_owner, db, context.attachOperationArray, environment.dontAutoSyncIPTC))
            context.imageFilePropertyArray->append(*record);
    }
    QList<qint64> lost;
    for (const auto& [folderId, place] : taking) {
        if (cancelled())
            return;
        QVScanFolderReconciler reconciler(m_owner, m_dictionary);
        QList<qint64> goneFolders;
        reconciler.reconcileFolder(folderId, place.first, std::nullopt, {place.second, nullptr}, goneFolders, lost);
        reconciler.finalPublish();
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
