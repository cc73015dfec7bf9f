/*
 * Brings the catalogue and the shown photos in line with a set of renamed and changed folders.
 * Folder renames move their rows first; then each changed folder is looked up on disk and settled
 * into one QVScanMovedAway object, which the later steps share through a copy of the dictionary.
 * Only when all folders are in does the change settlement run, and only after it are the rows
 * still held as gone removed. Shown folders then get their moved and new photos, the result is
 * published, and the edits queued meanwhile run last.
 */
#include "scan/QVScanChangeOperation.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVOpenFileObject.h"
#include "core/QVUtilitiesAccess.h"
#include "platform/FileAttributes.h"
#include "platform/ImageSourceReadAhead.h"
#include "platform/Null.h"
#include "platform/OperationQueue.h"
#include "scan/QVScanCatalogueMove.h"
#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanChangeSettlement.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanFolderReconciler.h"
#include "scan/QVScanFolderSettlement.h"
#include "scan/QVScanLeftMarks.h"
#include "scan/QVScanMovedAway.h"
#include "scan/QVScanNewFileBatch.h"
#include "scan/QVScanSteps.h"

#include <QDir>
#include <QSet>

namespace {

// A folder of the change: its root, its path below the root and its path.
struct Touched {
    QVAliasObjectPtr root;
    QString relativePath;
    QString path;
    bool withFoldersBelow = false;
};

// `path` as a folder of a mounted root; none elsewhere.
std::optional<Touched> touchedAt(const QVScanEnvironment& environment, const QString& path, bool withFoldersBelow)
{
    // `relativePath` is filled by the lookup below and is empty for the root itself.
    QString relativePath;
    const QVAliasObjectPtr root =
        environment.aliasManager ? environment.aliasManager->appropriateAliasObjectForPath(path, &relativePath, false)
                                 : nullptr;
    // Folders of an unmounted root are left out, so that a volume that is away is not looked up
    // and its folders taken for gone.
    if (!root || !root->isMounted())
        return std::nullopt;
    // The path is cleaned because it serves as a key later: "a/b/" and "a/b" must count as one
    // folder.
    return Touched{root, relativePath, QDir::cleanPath(path), withFoldersBelow};
}

// The catalogued folders below `relativePath` of the root.
QStringList catalogueFoldersBelow(QVDatabase& db, qint64 aliasId, const QString& relativePath)
{
    QStringList below;
    QVDatabaseResultSet rows =
        db.executeQuery(QStringLiteral("select RelativePath from Folder where AliasId = ?"), {aliasId});
    while (rows.next()) {
        const QVariant relative = rows.value(0);
        const QString folder = platform::isAbsent(relative) ? QString() : relative.toString();
        // An empty `relativePath` stands for the root, which has every other folder below it. The
        // root's own row, whose path is empty, is left out in both cases.
        if (!folder.isEmpty() && (relativePath.isEmpty() || QVUtilitiesAccess::comparePath(relativePath, folder) == QVPathRelationAncestor))
            below.append(folder);
    }
    rows.close();
    return below;
}

} // namespace

QVScanChangeOperation::QVScanChangeOperation(QVariantMap dictionary)
    : QVScanAttachOperation(std::move(dictionary))
{
}

std::shared_ptr<QVScanChangeOperation> QVScanChangeOperation::changeOperationWithDictionary(const QVariantMap& dictionary)
{
    return std::make_shared<QVScanChangeOperation>(dictionary);
}

void QVScanChangeOperation::runWithOwnerNSOperation(platform::Operation& owner, bool isLast)
{
    (void)isLast;
    // The change's own state; the edits waiting behind it run after it, not
    // in the middle of it.
    QVariantMap dictionary = this->dictionary();
    // The object goes into the dictionary before the context is made, so that the steps given
    // either one find the same held rows and listings.
    const auto away = std::make_shared<QVScanMovedAway>();
    dictionary.insert(QStringLiteral("MovedAwayRows"), QVariant::fromValue(away));
    dictionary.insert(QStringLiteral("ImageFilePropertyArray"), QVariant::fromValue(std::make_shared<QVariantList>()));
    // Removed from this copy only: the queue is still in the operation's own dictionary, from
    // which the last step of this method drains it.
    dictionary.remove(QStringLiteral("AttachOperationArray"));
    const QVScanContext context = QVScanContext::fromDictionary(dictionary);
    const QVScanEnvironment environment = QVScanEnvironment::current();
    if (!context.database || !environment.aliasManager)
        return;
    QVDatabase& db = *context.database;
    const auto cancelled = [&owner] { return owner.isCancelled(); };

    // Folders renamed inside the roots take their rows along first: their
    // files are then at the rows' names. Their photos are shown anew at
    // their new paths (or leave the shown ones).
    QList<qint64> removed;
    QSet<qint64> reshown;
    QSet<QString> movedFolders;
    // A pair outside the mounted roots, or one whose rows could not be moved, is passed over
    // without stopping the others. Each move commits by itself, so a later cancel does not undo
    // it.
    for (const QVariant& entry : dictionary.value(QStringLiteral("MovedFolderArray")).toList()) {
        const QVariantList pair = entry.toList();
        const std::optional<Touched> from = touchedAt(environment, pair.value(0).toString(), false);
        const std::optional<Touched> to = touchedAt(environment, pair.value(1).toString(), false);
        if (!from || !to
            || !QVScanCatalogueMove::moveFolder(db, from->root->aliasId(), from->relativePath, to->root->aliasId(),
                                                to->relativePath, removed))
            continue;
        // Asked after the move, so these are the folders' new paths.
        QStringList below = catalogueFoldersBelow(db, to->root->aliasId(), to->relativePath);
        // The query gives only folders below the moved one, so the folder itself is added.
        below.prepend(to->relativePath);
        for (const QString& relative : std::as_const(below)) {
            const qint64 folderId = db.findFolderIdByAliasId(to->root->aliasId(), relative);
            for (const qint64 id : QVScanCatalogueRemoval::photoIdsOfFolder(db, folderId).value_or(QList<qint64>()))
                reshown.insert(id);
            // Cleaned in the same way as Touched::path, as these paths are compared with those of
            // the listed folders further down.
            movedFolders.insert(QDir::cleanPath(QVAliasManager::pathWithAliasObject(to->root, relative)));
        }
    }

    // Each folder the change touched, listed and its part taken: the files
    // of the shown ones are read and shown, those of the others only
    // settled.
    const QStringList selected = dictionary.value(QStringLiteral("SelectedFolderPathArray")).toStringList();
    const auto isShown = [&](const QString& path) {
        // With "p" selected, "p" itself is shown, and "p/q" only when subfolders are included.
        return std::any_of(selected.cbegin(), selected.cend(), [&](const QString& folder) {
            const QVPathRelation relation = QVUtilitiesAccess::comparePath(folder, path);
            return relation == QVPathRelationSame || (context.recurseSubFolder && relation == QVPathRelationAncestor);
        });
    };
    QList<Touched> folders;
    for (const QVariant& entry : dictionary.value(QStringLiteral("ChangedFolderArray")).toList()) {
        const QVariantList pair = entry.toList();
        if (const std::optional<Touched> touched = touchedAt(environment, pair.value(0).toString(), pair.value(1).toBool()))
            folders.append(*touched);
    }
    // One folder can be named by the change, by the catalogue and by its parent's listing; this
    // set keeps it from being settled twice.
    QSet<QString> seen;
    // The list grows while it is worked through, as folders below are appended at its end.
    while (!folders.isEmpty() && !cancelled()) {
        const Touched folder = folders.takeFirst();
        if (seen.contains(folder.path))
            continue;
        seen.insert(folder.path);
        const qint64 folderId = db.findFolderIdByAliasId(folder.root->aliasId(), folder.relativePath);
        // Catalogued folders below are queued before the disk is asked, so that when this folder
        // is gone they are still visited and their rows held as gone too.
        if (folder.withFoldersBelow)
            for (const QString& below : catalogueFoldersBelow(db, folder.root->aliasId(), folder.relativePath))
                if (const std::optional<Touched> touched =
                        touchedAt(environment, QVAliasManager::pathWithAliasObject(folder.root, below), true))
                    folders.append(*touched);
        const platform::FileAttributes::Lookup look = platform::FileAttributes::lookup(folder.path);
        // A path where something other than a folder now stands counts as a gone folder.
        if (look.isGone() || (look.attributes && !look.attributes->isDirectory)) {
            if (folderId > 0)
                away->holdGone(db, {folderId}, {});
            continue;
        }
        // The lookup failed without showing that the folder is gone, which proves nothing about
        // its files, so its rows are left alone.
        if (!look.exists())
            continue;
        QVScanFolderSettlement(owner, context, environment)
            .settle(folderId, folder.path, folder.root->aliasId(), folder.relativePath, std::nullopt,
                    isShown(folder.path));
        // The settlement has left its listing in `away`. It is needed to go further down, since
        // folders that have no row yet are known only from the disk and not from the query above.
        const QVScanMovedAway::Folder* listed = away->folder(folder.path);
        if (!folder.withFoldersBelow || !listed || !listed->entries)
            continue;
        for (const QVScanFolderListing::Entry& entry : *listed->entries)
            if (entry.kind == QVScanFolderListing::Kind::Folder)
                if (const std::optional<Touched> touched = touchedAt(environment, entry.path, true))
                    folders.append(*touched);
    }
    // Nothing held as gone has been removed by this method yet, so a cancel here leaves those rows
    // for a later scan.
    if (cancelled())
        return;

    // Runs once all folders are listed: a file missing from one folder and found in another can be
    // matched only when both are known.
    const QVScanChangeSettlement::Outcome outcome = QVScanChangeSettlement(owner, context, environment).settle({});
    // Without a settled outcome the rows held as gone may still have files somewhere, so none of
    // them may be removed.
    if (!outcome.settled)
        return;
    removed.append(outcome.removed);

    // The photos that move or leave leave the shown ones first.
    QSet<qint64> leaving(outcome.moved.cbegin(), outcome.moved.cend());
    // Photos of renamed folders leave too, although their rows stay, because they are shown again
    // at their new paths.
    leaving.unite(reshown);
    for (const qint64 id : away->goneFileIds())
        leaving.insert(id);
    for (const qint64 id : std::as_const(removed))
        leaving.insert(id);
    bool treeChanged = QVScanSteps::removeFromWorkTree(context, leaving) > 0;

    // The rows that got no file leave, their marks going to the photo that
    // is their file or waiting for it.
    QList<qint64> given;
    // Roots and paths are checked once more in there, and only the ids whose rows really went come
    // back. `removed` therefore never names a photo that was kept.
    removed.append(QVScanCatalogueRemoval::removeRows(db, environment, away->folderIds(), away->goneFileIds(),
                                                      cancelled, &given));

    // In the shown folders: the photos that came to files there, shown at
    // them (read again where their files changed), and the new files read
    // and shown.
    QList<qint64> noImage;
    // Does nothing: the queued edits wait until the whole change is done.
    const auto drain = [] {};
    for (const QString& path : away->folderPaths()) {
        if (cancelled())
            break;
        if (!isShown(path))
            continue;
        QVScanMovedAway::Folder* folder = away->folder(path);
        // The row may have been made after the folder was listed, so a missing id is looked up
        // again.
        const qint64 folderId = folder->folderId > 0
            ? folder->folderId
            : db.findFolderIdByAliasId(folder->aliasId, folder->relativePath);
        QVOpenFolderObject::FileList movedHere;
        for (const QString& name : away->takeMovedHere(path))
            movedHere.append(QVOpenFileObject::openFileObjectWithFileName(name));
        // (A folder moved whole shows all its photos anew.)
        const bool whole = movedFolders.contains(path);
        // Without a folder row there are no photo rows to reconcile; new files are still handled
        // below, where the row is made.
        if ((whole || !movedHere.isEmpty()) && folderId > 0) {
            QVScanFolderReconciler reconciler(owner, dictionary);
            QList<qint64> goneFolders;
            const QVScanFolderReconciler::Selection selection{
                whole ? std::nullopt : std::optional<QVOpenFolderObject::FileList>(movedHere), nullptr};
            reconciler.reconcileFolder(folderId, path, std::nullopt, selection, goneFolders, noImage);
            reconciler.finalPublish();
            treeChanged = true;
        }
        QStringList paths;
        QList<QVScanFolderListing::Entry> fresh;
        if (folder->entries)
            for (const QVScanFolderListing::Entry& entry : std::as_const(*folder->entries))
                if (entry.kind == QVScanFolderListing::Kind::File && entry.file && away->isNew(path, entry.name)) {
                    fresh.append(entry);
                    paths.append(entry.path);
                }
        if (fresh.isEmpty())
            continue;
        // A folder row is made only now that there is a new file to put in it, under the lock the
        // environment gives for such inserts.
        const qint64 targetId = folderId > 0 ? folderId
                                             : QVScanCatalogueMove::folderRow(db, folder->aliasId, folder->relativePath,
                                                                              environment.insertFolderAliasLock);
        if (targetId <= 0)
            continue;
        const platform::ImageSourceReadAhead readAhead(paths, QVScanSteps::newFilePreparation());
        for (const QVScanFolderListing::Entry& listed : std::as_const(fresh)) {
            const QVScanFolderListing::Entry* entry = &listed;
            if (cancelled())
                break;
            // A row that stands at its name meanwhile is its.
            if (db.findImageFileIdByFolderId(targetId, entry->name, nullptr, nullptr) > 0)
                continue;
            const QVScanSteps::Importer importer = environment.imageImporterManager
                ? environment.imageImporterManager->imageImporterForImageURL(entry->path)
                : QVScanSteps::Importer();
            // A file without an importer is only skipped, while one whose properties come back
            // empty below ends the loop for this folder.
            if (!importer)
                continue;
            const platform::FileAttributes& file = *entry->file;
            const QVScanSteps::NewFile newFile{entry->path,           importer,          targetId,   path,
                                               entry->name,           file.size,         file.modificationDate,
                                               file.device,           file.inode,        file.creationDate};
            std::optional<QVariantMap> record = QVScanSteps::readImageFileProperties(
                newFile, owner, db, nullptr, environment.dontAutoSyncIPTC);
            if (!record)
                break;
            // The file is already known to be new; it is asked about again only to fetch the id of
            // the mark waiting for it, which stays 0 when there is none.
            qint64 waitingMark = 0;
            away->isNew(path, entry->name, &waitingMark);
            QVScanLeftMarks::setWaitingMark(*record, waitingMark);
            context.imageFilePropertyArray->append(*record);
        }
        treeChanged = true;
    }
    // Also reached when a cancel broke off the loops above, so the records gathered until then are
    // still handed over before the cancel is looked at below.
    QVScanNewFileBatch::insertRemainingImageFiles(context, dictionary, owner, drain);
    if (!noImage.isEmpty()) {
        // A file that holds no image now holds no photo.
        QVScanSteps::removeFromWorkTree(context, QSet<qint64>(noImage.cbegin(), noImage.cend()));
        removed.append(QVScanCatalogueRemoval::removeRows(db, environment, {}, noImage, cancelled, &given));
    }
    if (cancelled())
        return;
    // By now `removed` holds the ids from the folder moves, the settlement and both removals, so
    // one request covers all their thumbnails.
    QVScanSteps::requestThumbnailRemoval(context, removed);
    // `leaving` is tested as well because photos may have left the catalogue without having been
    // among the shown ones.
    if (treeChanged || !leaving.isEmpty())
        context.publish(dictionary);
    // Comes after both removals, as either of them can give marks to other photos.
    QVScanLeftMarks::showGiven(context, given);
    // The edits queued meanwhile run now that the change is whole.
    QVScanSteps::drainAttachQueue(QVScanContext::fromDictionary(this->dictionary()).attachOperationArray, owner);
}
