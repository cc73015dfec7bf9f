#include "scan/QVScanFolderTask.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVFileIdentity.h"
#include "core/QVOpenFiles.h"
#include "core/QVPhotoIdentity.h"
#include "core/QVScanRoot.h"
#include "core/QVStringExt.h"
#include "platform/FileAttributes.h"
#include "platform/Null.h"
#include "platform/ImageSourceReadAhead.h"
#include "platform/RawFileNames.h"
#include "platform/OperationQueue.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanFinishedObject.h"
#include "scan/QVScanCatalogueMove.h"
#include "scan/QVScanFinishedTrigger.h"
#include "scan/QVScanFolderReconciler.h"
#include "scan/QVScanCataloguedSizes.h"
#include "scan/QVScanMovedAway.h"
#include "scan/QVScanNewFileBatch.h"
#include "scan/QVScanSteps.h"
#include "scan/QVUndecodableNameReport.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using platform::FileAttributes;

// What an entry of a folder is. Symbolic links are followed for files only,
// and only to files inside a root folder.
enum class EntryKind { Folder, LinkToFolder, File, Other };

EntryKind entryKind(const QString& path, std::optional<FileAttributes>* file, const QVScanEnvironment& environment)
{
    std::optional<FileAttributes> own = FileAttributes::of(path, false);
    if (!own)
        return EntryKind::Other;
    if (own->isDirectory)
        return EntryKind::Folder;
    if (own->isSymbolicLink) {
        own = FileAttributes::of(path, true);
        if (own && !own->isDirectory && QVScanSteps::leadsOutOfRoots(environment, path))
            return EntryKind::Other;
        if (!own)
            return EntryKind::Other;
        if (own->isDirectory)
            return EntryKind::LinkToFolder;
    }
    if (!own->isRegularFile)
        return EntryKind::Other;
    *file = own;
    return EntryKind::File;
}

// The opened files a walk is limited to ("OpenFilesOpenFileObjArray"): a
// list of opened-file objects, or a variant list of them.
QVOpenFolderObject::FileList openFileObjects(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QVOpenFolderObject::FileList>())
        return value.value<QVOpenFolderObject::FileList>();
    QVOpenFolderObject::FileList files;
    for (const QVariant& entry : value.toList()) {
        if (const auto file = entry.value<QVOpenFileObjectPtr>())
            files.append(file);
    }
    return files;
}

QString childPath(const QString& folderPath, const QString& name)
{
    return folderPath.endsWith(QLatin1Char('/')) ? folderPath + name : folderPath + QLatin1Char('/') + name;
}

// One entry of a folder listing, looked at once.
struct ListedEntry {
    QString name;
    QString path;
    EntryKind kind = EntryKind::Other;
    std::optional<FileAttributes> file;
};

// The entries of a folder by name. Without QDir::Hidden, names starting
// with "." are left out. Stops early when `cancelled` answers true.
QList<ListedEntry> listFolder(const QString& folderPath, const QVScanEnvironment& environment,
                              const std::function<bool()>& cancelled)
{
    const QStringList names =
        QDir(folderPath).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QList<ListedEntry> entries;
    entries.reserve(names.size());
    QStringList tooLong;
    for (const QString& name : names) {
        if (cancelled())
            break;
        ListedEntry entry{name, childPath(folderPath, name)};
        entry.kind = entryKind(entry.path, &entry.file, environment);
        if (entry.kind == EntryKind::Other && QVUndecodableNameReport::isTooLongToOpen(entry.path))
            tooLong.append(name);
        entries.append(std::move(entry));
    }
    // The listing leaves out names that are not UTF-8 (they cannot be
    // opened by their text); the folder's raw names tell which they were.
    if (!cancelled()) {
        QVUndecodableNameReport::shared().add(folderPath, platform::RawFileNames::undecodableNamesIn(folderPath));
        QVUndecodableNameReport::shared().addTooLong(folderPath, tooLong);
    }
    return entries;
}

// The names of a folder's photo rows.
QSet<QString> cataloguedNames(QVDatabase& database, qint64 folderId, const platform::Operation& operation)
{
    QSet<QString> names;
    if (folderId <= 0)
        return names;
    QVDatabaseResultSet rows =
        database.executeQuery(QStringLiteral("select FileName from ImageFile where FolderId = ?"), {folderId});
    while (!operation.isCancelled() && rows.next())
        names.insert(rows.value(0).toString());
    rows.close();
    return names;
}

// The files of a listing that the walk reads: regular files not in the
// catalogue yet. Read ahead in parallel, their reads cost the walk little
// more than taking the answers.
QStringList filesToRead(const QList<ListedEntry>& entries, const QSet<QString>& catalogued)
{
    QStringList paths;
    for (const ListedEntry& entry : entries)
        if (entry.kind == EntryKind::File && !catalogued.contains(entry.name))
            paths.append(entry.path);
    return paths;
}

// One folder's listing, made on the walk's thread or, for a subfolder
// listed ahead, by a background worker; whichever comes first makes it, the
// other waits for it. Gives the read-ahead the folder's new files.
class FolderListing {
public:
    FolderListing(QString folderPath, QVScanEnvironment environment, QSet<QString> catalogued, bool readsFiles,
                  platform::ImageSourceReadAhead::PathSetter setPaths, std::function<bool()> cancelled)
        : m_folderPath(std::move(folderPath))
        , m_environment(std::move(environment))
        , m_catalogued(std::move(catalogued))
        , m_readsFiles(readsFiles)
        , m_setPaths(std::move(setPaths))
        , m_cancelled(std::move(cancelled))
    {
    }

    // The listing, made now unless it is made or being made already.
    const QList<ListedEntry>& entries()
    {
        std::unique_lock lock(m_mutex);
        if (m_state == State::Waiting) {
            m_state = State::Running;
            lock.unlock();
            QList<ListedEntry> made = list();
            lock.lock();
            m_entries = std::move(made);
            m_state = State::Done;
            m_done.notify_all();
        }
        m_done.wait(lock, [this] { return m_state == State::Done; });
        return m_entries;
    }

    // Lists the folder on a background worker.
    static void listInBackground(const std::shared_ptr<FolderListing>& listing)
    {
        platform::OperationQueue::globalBackground()->addOperation([listing] { listing->entries(); });
    }

private:
    QList<ListedEntry> list() const
    {
        QList<ListedEntry> entries = listFolder(m_folderPath, m_environment, m_cancelled);
        m_setPaths(m_readsFiles && !m_cancelled() ? filesToRead(entries, m_catalogued) : QStringList());
        return entries;
    }

    enum class State { Waiting, Running, Done };

    const QString m_folderPath;
    const QVScanEnvironment m_environment;
    const QSet<QString> m_catalogued;
    const bool m_readsFiles;
    const platform::ImageSourceReadAhead::PathSetter m_setPaths;
    const std::function<bool()> m_cancelled;
    std::mutex m_mutex;
    std::condition_variable m_done;
    State m_state = State::Waiting;
    QList<ListedEntry> m_entries;
};

} // namespace

// A folder's listing made before its walk, with its new files already
// being read ahead: a parent lists its next subfolder in the background
// while the one before is walked, so that the readers never wait for the
// walk to reach a folder.
struct QVScanFolderTask::Prepared {
    QString folderPath;
    // The names of the folder's photo rows, as they were before any edit
    // drained since (QVScanSteps::drainedEditCount() then differs from
    // `editsBefore`).
    QSet<QString> catalogued;
    quint64 editsBefore = 0;
    std::unique_ptr<platform::ImageSourceReadAhead> readAhead;
    std::shared_ptr<FolderListing> listing;
};

// The state of one run of a task.
struct QVScanFolderTask::Walk {
    QVScanFolderTask& task;
    platform::Operation& operation;
    QVScanContext context;
    QVScanEnvironment environment;
    QVScanFinishedTrigger::Ptr trigger;
    QString folderPath;
    qint64 folderId = 0;
    bool folderLookedUp = false;
    bool folderIsNew = false;

    // The folder's listing and the names of its rows, read before the walk.
    std::shared_ptr<Prepared> prepared;
    // The photos the catalogue pass found gone, and those of them found
    // here under a new path.
    std::shared_ptr<QVScanMovedAway> movedAway;
    QVOpenFolderObject::FileList movedHere;
    // The folders photos moved here came from, and the names of this
    // folder's listing taken by such photos.
    QSet<qint64> carriedFrom;
    QSet<QString> claimed;
    // Whether each image file of the listing is new here, as the look for
    // moved files found before any file was read.
    QHash<QString, bool> newHere;
    // Whether each root asked about is mounted where it was.
    QHash<qint64, bool> rootsPresent;
    // What the files' reads left to free, freed off this thread in bunches.
    QVariantList released;
    static constexpr qsizetype releasedLimit = 64;

    ~Walk() { QVScanSteps::releaseInBackground(released); }

    bool cancelled() const { return operation.isCancelled(); }
    void drain() { task.checkAttachedOperation(context.attachOperationArray, operation); }
    // Whether the folder has a row named `name` by the names read with the
    // listing; false when it has none or an edit may have changed them.
    bool isCatalogued(const QString& name) const
    {
        return prepared && prepared->editsBefore == QVScanSteps::drainedEditCount()
            && prepared->catalogued.contains(name);
    }
    void completeAtOnce()
    {
        trigger->increaseStatusCount();
        trigger->decreaseStatusCountWithOperation(operation);
    }

    // The folder's catalogue row, looked up once; 0 when there is none yet.
    qint64 knownFolderId()
    {
        if (!folderLookedUp) {
            folderLookedUp = true;
            folderId = context.database->findFolderIdByAliasId(context.aliasObject->aliasId(), context.relativePath);
        }
        return folderId;
    }

    bool holding() const { return movedAway && !movedAway->isEmpty(); }

    // Whether the folder has a row named `name` that is not held.
    bool hasRowNotHeld(const QString& name)
    {
        if (!holding()) {
            qint64 storedSize = 0;
            double storedDate = 0;
            return context.database->findImageFileIdByFolderId(folderId, name, &storedSize, &storedDate) > 0;
        }
        QVDatabaseResultSet rows = context.database->executeQuery(
            QStringLiteral("select Id from ImageFile where FolderId = ? and FileName = ?"), {folderId, name});
        bool found = false;
        while (!found && rows.next())
            found = !movedAway->holds(rows.value(0).toLongLong());
        rows.close();
        return found;
    }

    // The folder's row, made at its first new image file (under the
    // folder-row lock); false when there is none and none could be made.
    bool ensureFolderRow()
    {
        if (knownFolderId() > 0)
            return true;
        std::unique_lock<std::mutex> lock;
        if (environment.insertFolderAliasLock)
            lock = std::unique_lock(*environment.insertFolderAliasLock);
        if (!cancelled())
            folderId = context.database->insertFolderWithAliasId(context.aliasObject->aliasId(), context.relativePath);
        folderIsNew = folderId > 0;
        return folderIsNew;
    }

    // Whether the folder has no row named `name` that another look settles:
    // a catalogued file is left alone whatever its size and date (the
    // catalogue pass checks it), so it is looked up before a reader opens
    // it; a name whose row is held may hold the photo's own file saved anew,
    // or another photo's file.
    bool isNewHere(const QString& name)
    {
        if (folderIsNew || knownFolderId() <= 0)
            return true;
        if (isCatalogued(name) && !holding())
            return false;
        return !hasRowNotHeld(name);
    }

    // Whether a file of that name may be an image file, by its extension
    // alone (its reader is not asked for yet).
    bool isImageName(const QString& name) const
    {
        const QString extension = QVStringExt::pathExtension(name);
        return !extension.isEmpty() && environment.imageImporterManager
            && environment.imageImporterManager->imageImporterClassForImageUTI(QVStringExt::extentionToUTI(extension));
    }

    // Whether a root is mounted where it was, asked once a walk: only then
    // may its photos' rows be taken for files found here.
    bool isRootPresent(qint64 aliasId)
    {
        const auto known = rootsPresent.constFind(aliasId);
        if (known != rootsPresent.constEnd())
            return *known;
        const QVAliasObjectPtr root =
            environment.aliasManager ? environment.aliasManager->findAliasObjectById(aliasId) : nullptr;
        const bool present = root && root->isStillResolved();
        rootsPresent.insert(aliasId, present);
        return present;
    }

    QVFileIdentity::Search search(bool byIdentity, std::optional<qint64> fingerprint)
    {
        QVFileIdentity::Search search;
        search.byInode = byIdentity;
        search.byName = byIdentity;
        search.fingerprint = fingerprint;
        search.aliasId = context.aliasObject->aliasId();
        search.skip = [this](qint64 fileId) { return movedAway && movedAway->isHeld(fileId); };
        search.isRootPresent = [this](qint64 aliasId) { return isRootPresent(aliasId); };
        return search;
    }

    // Moves photo row `fileId` here as `name`, the file it is; the folder it
    // came from is noted. False when it could not be moved.
    bool moveHere(qint64 fileId, const QString& name, const FileAttributes& attributes)
    {
        qint64 from = movedAway ? movedAway->folderOf(fileId) : 0;
        if (from == 0)
            from = context.database->imageFileDataWithIdAndFields(fileId, {QStringLiteral("FolderId")})
                       .toList()
                       .value(0)
                       .toLongLong();
        if (cancelled() || !ensureFolderRow()
            || !QVScanCatalogueMove::moveFile(*context.database, fileId, folderId, name, attributes))
            return false;
        if (from > 0 && from != folderId)
            carriedFrom.insert(from);
        movedHere.append(QVOpenFileObject::openFileObjectWithFileName(name));
        return true;
    }

    // Whether a photo of the catalogue may be a file of `size` (the
    // catalogue's earlier rows all have their files' sizes).
    bool mayBeCatalogued(qint64 size)
    {
        return !context.cataloguedSizes || context.cataloguedSizes->mayHold(*context.database, size);
    }

    // A photo's own file found here: a held photo of this scan, else a
    // photo of any root whose path no longer holds it, by its inode or by
    // its name, size and time. Its row moves here (a row at this name stays
    // held: it is never removed to make room).
    bool claim(const QString& path, const QString& name, const FileAttributes& attributes)
    {
        if (!isImageName(name))
            return false;
        qint64 movedId = holding() ? movedAway->take(path, name, context.aliasObject->aliasId(), attributes) : 0;
        if (movedId == 0 && mayBeCatalogued(attributes.size))
            movedId = QVFileIdentity::claimant(*context.database, path, attributes, search(true, std::nullopt));
        return movedId > 0 && moveHere(movedId, name, attributes);
    }

    // A photo of a folder whose other photos were found here, named as this
    // file and gone from its path: its file, saved anew on the way (the
    // catalogue pass of this folder reads it again).
    bool carryByName(const QString& name, const FileAttributes& attributes)
    {
        if (carriedFrom.isEmpty())
            return false;
        qint64 movedId = holding() ? movedAway->takeByName(carriedFrom, name) : 0;
        for (auto from = carriedFrom.cbegin(); movedId == 0 && from != carriedFrom.cend(); ++from) {
            const qint64 there = context.database->findImageFileIdByFolderId(*from, name, nullptr, nullptr);
            if (there <= 0 || (movedAway && movedAway->isHeld(there)))
                continue;
            const QString folder = context.database->pathOfFolderId(*from);
            const QVariant aliasId =
                context.database->folderDataWithIdAndFields(*from, {QStringLiteral("AliasId")}).toList().value(0);
            if (!folder.isEmpty() && FileAttributes::lookup(QDir(folder).filePath(name)).isGone()
                && isRootPresent(aliasId.toLongLong()))
                movedId = there;
        }
        return movedId > 0 && moveHere(movedId, name, attributes);
    }

    // After the read: a gone photo of this file's size and content, under
    // another name or with another time.
    bool claimByContent(const QString& path, const QString& name, const FileAttributes& attributes,
                        const QVariantMap& record)
    {
        const QVariant fingerprint = record.value(QStringLiteral("fileIdentity")).toList().value(2);
        if (platform::isAbsent(fingerprint))
            return false;
        qint64 movedId = holding() ? movedAway->takeByFingerprint(path, context.aliasObject->aliasId(),
                                                                  attributes.size, fingerprint.toLongLong())
                                   : 0;
        if (movedId == 0 && mayBeCatalogued(attributes.size))
            movedId = QVFileIdentity::claimant(*context.database, path, attributes,
                                               search(false, fingerprint.toLongLong()));
        return movedId > 0 && moveHere(movedId, name, attributes);
    }

    // After the read: a photo of this folder held as away from its path
    // that this file is by its capture time (the photo saved anew by another
    // program on the way, its name swapped with another's). The walk may
    // still find the photo's own file, so the record waits for the walk's
    // end (QVScanWalkEnd), which gives it the photo's row, or inserts it.
    bool deferForSameCapture(const QVariantMap& record)
    {
        if (!holding() || knownFolderId() <= 0)
            return false;
        const qint64 heldId = movedAway->heldOfSameCapture(folderId, QVPhotoIdentity::ofRecord(record));
        if (heldId == 0)
            return false;
        movedAway->defer(heldId, record);
        return true;
    }

    // A regular file: read and queued for insertion when it is an image file
    // not yet in the catalogue, unless it is a catalogued photo's file
    // moved here (`claimTried`: the walk looked for that already).
    void visitFile(const QString& path, const QString& name, const FileAttributes& attributes, bool claimTried)
    {
        if (cancelled())
            return;
        if (const auto known = newHere.constFind(name); known != newHere.cend() ? !*known : !isNewHere(name))
            return;
        if (!claimTried && claim(path, name, attributes))
            return;
        if (carryByName(name, attributes))
            return;
        // The file at a contested photo's path is settled when the walk has
        // ended: the photo's own file saved anew, unless the photo was found
        // elsewhere meanwhile.
        if (holding() && knownFolderId() > 0 && movedAway->holdsContestedAt(folderId, name))
            return;
        const QVScanSteps::Importer importer =
            environment.imageImporterManager ? environment.imageImporterManager->imageImporterForImageURL(path)
                                             : QVScanSteps::Importer();
        if (!importer || cancelled() || !ensureFolderRow() || cancelled())
            return;
        const QVScanSteps::NewFile file{path,
                                        importer,
                                        folderId,
                                        folderPath,
                                        name,
                                        attributes.size,
                                        attributes.modificationDate,
                                        attributes.device,
                                        attributes.inode};
        const std::optional<QVariantMap> record = QVScanSteps::readImageFileProperties(
            file, operation, *context.database,
            task.ignoreCheckAttachOperation() ? QVAppDelegateAttachListPtr() : context.attachOperationArray,
            environment.dontAutoSyncIPTC, &released);
        if (record && !claimByContent(path, name, attributes, *record) && !deferForSameCapture(*record))
            context.imageFilePropertyArray->append(*record);
        if (released.size() >= releasedLimit)
            QVScanSteps::releaseInBackground(released);
    }

    // The files of the listing that are catalogued photos' files moved here,
    // looked for before any file is read: a folder moved whole carries its
    // photos saved anew on the way by their names (carryByName), whatever
    // the order of the listing.
    void claimMovedFiles(const QList<ListedEntry>& entries)
    {
        for (const ListedEntry& entry : entries) {
            if (cancelled())
                return;
            if (entry.kind != EntryKind::File || !isImageName(entry.name))
                continue;
            const bool isNew = isNewHere(entry.name);
            newHere.insert(entry.name, isNew);
            if (isNew && claim(entry.path, entry.name, *entry.file))
                claimed.insert(entry.name);
        }
    }

    // The photos moved into this folder, shown with their stored values as
    // the catalogue pass shows a catalogued folder's photos.
    void showMovedHere()
    {
        if (movedHere.isEmpty() || cancelled())
            return;
        QVScanFolderReconciler reconciler(operation, task.m_dictionary);
        QList<qint64> goneFolders;
        QList<qint64> goneFiles;
        reconciler.reconcileFolder(folderId, folderPath, std::nullopt, {movedHere, nullptr}, goneFolders, goneFiles);
        reconciler.finalPublish();
        movedHere.clear();
    }

    void batchTest(bool isLastOpenedFile)
    {
        const double now = QVScanContext::now();
        if (!QVScanNewFileBatch::shouldInsertBatch(context.imageFilePropertyArray->size(), now, context.pushTime(),
                                                   QVScanContext::isPushedImageFile(task.m_dictionary),
                                                   isLastOpenedFile))
            return;
        QVScanNewFileBatch::insertNewImageFileBatch(context, task.m_dictionary, operation, now, [this] { drain(); });
    }

    // The files a reader was held up on, once the photos read before them
    // are in the catalogue.
    void visitHeldUp(const QList<const ListedEntry*>& entries)
    {
        if (entries.isEmpty() || cancelled())
            return;
        batchTest(true);
        for (const ListedEntry* entry : entries) {
            if (cancelled())
                return;
            visitFile(entry->path, entry->name, *entry->file, true);
            batchTest(false);
        }
    }

    // The child task of a subfolder, under the root folder that holds it.
    std::shared_ptr<QVScanFolderTask> childTask(const QString& name)
    {
        if (!environment.aliasManager)
            return nullptr;
        QString relativePath;
        const QVAliasObjectPtr root =
            environment.aliasManager->appropriateAliasObjectForPath(childPath(folderPath, name), &relativePath, false);
        if (!root)
            return nullptr;
        trigger->increaseStatusCount();
        QVariantMap dictionary = task.m_dictionary;
        QVScanRoot{root, relativePath}.insertInto(dictionary);
        dictionary.insert(QStringLiteral("ScanFinishedTrigger"), QVariant::fromValue(trigger));
        return cancelled() ? nullptr : scanFolderTaskWithDictionary(dictionary);
    }

    // The folder's listing, and its new files read ahead: listed at once,
    // or in the background for a subfolder prepared ahead of its walk.
    std::shared_ptr<Prepared> prepare(bool inBackground)
    {
        auto made = std::make_shared<Prepared>();
        made->folderPath = folderPath;
        made->editsBefore = QVScanSteps::drainedEditCount();
        if (!folderIsNew && !cancelled())
            made->catalogued = cataloguedNames(*context.database, knownFolderId(), operation);
        made->readAhead = std::make_unique<platform::ImageSourceReadAhead>(QVScanSteps::newFilePreparation());
        // A worker may list only for an operation it can hold.
        const std::weak_ptr<platform::Operation> owner = operation.weak_from_this();
        inBackground = inBackground && !owner.expired();
        std::function<bool()> listingCancelled = [this] { return cancelled(); };
        if (inBackground) {
            listingCancelled = [owner] {
                const std::shared_ptr<platform::Operation> held = owner.lock();
                return !held || held->isCancelled();
            };
        }
        made->listing = std::make_shared<FolderListing>(folderPath, environment, made->catalogued,
                                                        environment.imageImporterManager && !cancelled(),
                                                        made->readAhead->pathSetter(), std::move(listingCancelled));
        if (inBackground)
            FolderListing::listInBackground(made->listing);
        else
            made->listing->entries();
        return made;
    }

    // The same for a subfolder's task, made on this thread before its walk.
    void prepareChild(QVScanFolderTask& child)
    {
        Walk walk{child, operation, QVScanContext::fromDictionary(child.m_dictionary), environment, {}, {}};
        if (!walk.context.aliasObject || !walk.context.aliasObject->isMounted() || !walk.context.database)
            return;
        walk.folderPath = QVScanRoot{walk.context.aliasObject, walk.context.relativePath}.folderPath();
        if (!walk.folderPath.isEmpty())
            child.m_prepared = walk.prepare(true);
    }

    void enumerate()
    {
        trigger->increaseStatusCount();
        QList<std::shared_ptr<QVScanFolderTask>> children;
        {
            prepared = std::move(task.m_prepared);
            if (!prepared || prepared->folderPath != folderPath)
                prepared = prepare(false);
            const QList<ListedEntry>& entries = prepared->listing->entries();
            claimMovedFiles(entries);
            // Files a reader is held up on come after the others.
            QList<const ListedEntry*> heldUp;
            for (const ListedEntry& entry : entries) {
                if (cancelled())
                    break;
                drain();
                if (entry.kind == EntryKind::LinkToFolder)
                    continue;
                if (entry.kind == EntryKind::Folder) {
                    if (context.recurseSubFolder) {
                        if (auto child = childTask(entry.name))
                            children.append(child);
                    }
                    continue;
                }
                if (entry.kind == EntryKind::File && !claimed.contains(entry.name)) {
                    if (platform::ImageSourceReadAhead::isHeldUp(entry.path))
                        heldUp.append(&entry);
                    else
                        visitFile(entry.path, entry.name, *entry.file, true);
                }
                batchTest(false);
            }
            visitHeldUp(heldUp);
            prepared.reset();
            showMovedHere();
        }
        for (qsizetype i = 0; i < children.size(); ++i) {
            if (cancelled())
                break;
            if (i + 1 < children.size())
                prepareChild(*children.at(i + 1));
            children.at(i)->runWithOperation(operation);
            children.at(i)->m_prepared.reset();
        }
        for (const auto& child : std::as_const(children))
            child->m_prepared.reset();
        if (!cancelled())
            trigger->decreaseStatusCountWithOperation(operation);
    }

    void walkOpenedFiles(const QVOpenFolderObject::FileList& files)
    {
        QList<ListedEntry> entries;
        entries.reserve(files.size());
        for (const QVOpenFileObjectPtr& opened : files) {
            ListedEntry entry{opened->fileName(), childPath(folderPath, opened->fileName())};
            if (!entry.name.isEmpty())
                entry.kind = entryKind(entry.path, &entry.file, environment);
            entries.append(std::move(entry));
        }
        QStringList paths;
        if (environment.imageImporterManager)
            paths = filesToRead(entries, cataloguedNames(*context.database, knownFolderId(), operation));
        const platform::ImageSourceReadAhead readAhead(paths, QVScanSteps::newFilePreparation());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ListedEntry& entry = entries.at(i);
            if (entry.kind == EntryKind::File)
                visitFile(entry.path, entry.name, *entry.file, false);
            batchTest(i == entries.size() - 1);
        }
    }
};

QVScanFolderTask::QVScanFolderTask(QVariantMap dictionary)
    : m_dictionary(std::move(dictionary))
{
}

std::shared_ptr<QVScanFolderTask> QVScanFolderTask::scanFolderTaskWithDictionary(const QVariantMap& dictionary)
{
    return std::make_shared<QVScanFolderTask>(dictionary);
}

void QVScanFolderTask::checkAttachedOperation(const QVAppDelegateAttachListPtr& attachList,
                                              platform::Operation& operation)
{
    if (!m_ignoreCheckAttachOperation)
        QVScanSteps::drainAttachQueue(attachList, operation);
}

void QVScanFolderTask::runWithOperation(platform::Operation& operation)
{
    const QVScanSteps::TagIdCacheScope tagIds;
    Walk walk{*this, operation, QVScanContext::fromDictionary(m_dictionary), QVScanEnvironment::current(), {}, {}};
    const auto parent = m_dictionary.value(QStringLiteral("ScanFinishedTrigger")).value<QVScanFinishedTrigger::Ptr>();
    walk.trigger = QVScanFinishedTrigger::scanFinishedTriggerWithParent(
        parent, QVScanFinishedObject::scanFinishedObjectWithAliasObject(walk.context.aliasObject, walk.context.relativePath));
    if (!parent)
        walk.trigger->setScanDictionary(m_dictionary);

    const QVScanContext& context = walk.context;
    if (!context.aliasObject || !context.operationQueue || !context.aliasObject->isMounted()) {
        walk.completeAtOnce();
        return;
    }
    walk.folderPath = QVScanRoot{context.aliasObject, context.relativePath}.folderPath();
    walk.movedAway = context.movedAway;
    // Without a connection or a record list nothing could be catalogued.
    if (walk.folderPath.isEmpty() || !context.database || !context.imageFilePropertyArray) {
        walk.completeAtOnce();
        return;
    }

    if (!context.isOpenFilesScanFolder && context.openFiles) {
        const qint64 folderId = walk.knownFolderId();
        std::optional<QVOpenFolderObject::FileList> files;
        QVOpenFileObjectPtr focus;
        const QVOpenFilesMatch match = context.openFiles->matchFolder(
            folderId, walk.folderPath, &files, &focus, walk.environment.recurseSubFolderForOpenFiles);
        // The opened-files walks cover a folder opened as a whole.
        if (match >= 0 && (!files || files->isEmpty())) {
            walk.completeAtOnce();
            return;
        }
    }

    walk.drain();
    const QVOpenFolderObject::FileList openedFiles =
        openFileObjects(m_dictionary.value(QStringLiteral("OpenFilesOpenFileObjArray")));
    if (!openedFiles.isEmpty())
        walk.walkOpenedFiles(openedFiles);
    else
        walk.enumerate();
}
