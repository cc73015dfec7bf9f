#include "scan/QVScanWalkEnd.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVOpenFileObject.h"
#include "core/QVPhotoIdentity.h"
#include "core/QVScanRoot.h"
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

#include <algorithm>
#include <map>


namespace {

using platform::FileAttributes;

// What the folders below the roots hold of held photos' files: the regular
// files whose inode is one of `inodes`, by inode, and those named one of
// `names`, by name, found by listing the folders (the listing gives each
// name's inode without a look at the file); hidden names and links are
// passed over, and so is `skipped` (the folder just walked) with all below
// it. Stops once every inode was met and no name is asked, or `cancelled`
// answers true.
struct FoundElsewhere {
    QMultiHash<quint64, QString> byInode;
    QMultiHash<QString, QString> byName;
};
FoundElsewhere filesElsewhere(const QStringList& roots, const QString& skipped, QSet<quint64> inodes,
                              const QSet<QString>& names, const std::function<bool()>& cancelled)
{
    FoundElsewhere found;
    QStringList folders = roots;
    while (!folders.isEmpty() && (!inodes.isEmpty() || !names.isEmpty()) && !cancelled()) {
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
            const QString name = QFile::decodeName(entry->d_name);
            const QString path = QDir(folder).filePath(name);
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                const std::optional<FileAttributes> look = FileAttributes::of(path, false);
                type = !look ? DT_UNKNOWN : look->isDirectory ? DT_DIR : look->isRegularFile ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                folders.append(path);
                continue;
            }
            if (type != DT_REG)
                continue;
            if (inodes.contains(entry->d_ino))
                found.byInode.insert(entry->d_ino, path);
            if (names.contains(name))
                found.byName.insert(name, path);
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

    // The held photos' own files looked for in the other folders of the
    // roots: those of the gone photos by inode (moved while the program was
    // closed), and, for the photos that a file was kept for, by name, size
    // and time too (a copy kept at home while the card was shot again).
    const QList<QVScanMovedAway::Kept> kept = away.takeKept();
    const QList<QVScanMovedAway::Sought> sought = away.sought();
    QSet<quint64> inodes;
    for (const QVScanMovedAway::Sought& photo : sought)
        inodes.insert(photo.inode);
    QSet<QString> names;
    for (const QVScanMovedAway::Kept& file : kept)
        if (const QVScanMovedAway::Held* held = away.heldPhoto(file.fileId); held && away.holds(file.fileId))
            names.insert(held->recorded.fileName);
    FoundElsewhere found;
    if ((!inodes.isEmpty() || !names.isEmpty()) && environment.aliasManager && context.aliasObject) {
        QStringList roots;
        for (const QVAliasObjectPtr& root : environment.aliasManager->aliasArray())
            if (const QString path = root->aliasPath(); root->isMounted() && !path.isEmpty() && FileAttributes::of(path))
                roots.append(path);
        // A root inside another is listed with it.
        roots.removeIf([&](const QString& path) {
            return std::any_of(roots.cbegin(), roots.cend(), [&](const QString& other) {
                return QVUtilitiesAccess::comparePath(path, other) == QVPathRelationInside;
            });
        });
        const QString walked = QVScanRoot{context.aliasObject, context.relativePath}.folderPath();
        found = filesElsewhere(roots, walked, inodes, names, cancelled);
    }
    if (cancelled())
        return;

    // Gone photos moved while the program was closed follow their files.
    for (const QVScanMovedAway::Sought& photo : sought) {
        for (auto it = found.byInode.constFind(photo.inode); it != found.byInode.constEnd() && it.key() == photo.inode;
             ++it) {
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
    if (cancelled())
        return;

    // The files kept for held photos: a photo whose own file was found
    // nowhere takes its file, read again into its row; one whose file was
    // found elsewhere leaves the file new.
    const auto ownFileElsewhere = [&](const QVScanMovedAway::Held& held) {
        const QString& name = held.recorded.fileName;
        for (auto it = found.byName.constFind(name); it != found.byName.constEnd() && it.key() == name; ++it)
            if (const std::optional<FileAttributes> file = FileAttributes::of(it.value(), false);
                file && QVPhotoIdentity::sameSizeAndTime(held.recorded, QVPhotoIdentity::ofFile(name, *file)))
                return true;
        return false;
    };
    std::map<qint64, std::pair<QString, QVOpenFolderObject::FileList>> taking;
    for (const QVScanMovedAway::Kept& file : kept) {
        if (cancelled())
            return;
        const QString path = QDir(file.folderPath).filePath(file.fileName);
        const std::optional<FileAttributes> attributes = FileAttributes::of(path, false);
        if (!attributes || !attributes->isRegularFile)
            continue;
        const qint64 folderId = file.folderId > 0
            ? file.folderId
            : QVScanCatalogueMove::folderRow(db, file.aliasId, file.relativePath, environment.insertFolderAliasLock);
        if (folderId <= 0)
            continue;
        const QVScanMovedAway::Held* held = away.heldPhoto(file.fileId);
        if (held && away.holds(file.fileId) && !ownFileElsewhere(*held)) {
            if (!anotherRowAt(db, away, folderId, file.fileName, file.fileId)
                && QVScanCatalogueMove::moveFile(db, file.fileId, folderId, file.fileName, *attributes)) {
                away.markFound(file.fileId);
                taking[folderId].first = file.folderPath;
                taking[folderId].second.append(QVOpenFileObject::openFileObjectWithFileName(file.fileName));
            }
            continue;
        }
        const QVScanSteps::Importer importer = environment.imageImporterManager
            ? environment.imageImporterManager->imageImporterForImageURL(path)
            : QVScanSteps::Importer();
        if (!importer || !context.imageFilePropertyArray || anotherRowAt(db, away, folderId, file.fileName, 0))
            continue;
        const QVScanSteps::NewFile newFile{path,          importer,         folderId,
                                           file.folderPath, file.fileName,  attributes->size,
                                           attributes->modificationDate, attributes->device, attributes->inode};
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
