#include "scan/QVScanFolderTask.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVOpenFiles.h"
#include "core/QVScanRoot.h"
#include "platform/FileAttributes.h"
#include "platform/ImageSourceReadAhead.h"
#include "platform/OperationQueue.h"
#include "scan/QVScanChangeSettlement.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanFinishedObject.h"
#include "scan/QVScanFinishedTrigger.h"
#include "scan/QVScanFolderListing.h"
#include "scan/QVScanFolderReconciler.h"
#include "scan/QVScanFolderSettlement.h"
#include "scan/QVScanLeftMarks.h"
#include "scan/QVScanMovedAway.h"
#include "scan/QVScanNewFileBatch.h"
#include "scan/QVScanSteps.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using platform::FileAttributes;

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

using ListedEntry = QVScanFolderListing::Entry;
using EntryKind = QVScanFolderListing::Kind;

// The names of a folder's photo rows, but those held away from their paths
// (`movedAway`, when given).
QSet<QString> cataloguedNames(QVDatabase& database, qint64 folderId, const platform::Operation& operation,
                              const QVScanMovedAway* movedAway)
{
    QSet<QString> names;
    if (folderId <= 0)
        return names;
    QVDatabaseResultSet rows =
        database.executeQuery(QStringLiteral("select FileName, Id from ImageFile where FolderId = ?"), {folderId});
    while (!operation.isCancelled() && rows.next())
        if (!movedAway || !movedAway->holds(rows.value(1).toLongLong()))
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
                  platform::ImageSourceReadAhead::PathSetter setPaths, std::function<bool()> cancelled,
                  std::optional<QSet<QString>> newNames = std::nullopt)
        : m_folderPath(std::move(folderPath))
        , m_environment(std::move(environment))
        , m_catalogued(std::move(catalogued))
        , m_readsFiles(readsFiles)
        , m_setPaths(std::move(setPaths))
        , m_cancelled(std::move(cancelled))
        , m_newNames(std::move(newNames))
    {
    }

    // The listing the folder's part of the change took already: its new
    // files are read ahead at once.
    void takeListed(QList<ListedEntry> entries)
    {
        const std::lock_guard lock(m_mutex);
        m_entries = std::move(entries);
        m_readable = true;
        m_state = State::Done;
        m_setPaths(m_readsFiles && !m_cancelled() ? toRead(m_entries) : QStringList());
    }

    // The listing, made now unless it is made or being made already.
    const QList<ListedEntry>& entries()
    {
        std::unique_lock lock(m_mutex);
        if (m_state == State::Waiting) {
            m_state = State::Running;
            lock.unlock();
            bool readable = true;
            QList<ListedEntry> made = list(readable);
            lock.lock();
            m_entries = std::move(made);
            m_readable = readable;
            m_state = State::Done;
            m_done.notify_all();
        }
        m_done.wait(lock, [this] { return m_state == State::Done; });
        return m_entries;
    }

    // Whether the folder could be read (once the listing is made).
    bool isReadable()
    {
        entries();
        const std::lock_guard lock(m_mutex);
        return m_readable;
    }

    // Lists the folder on a background worker.
    static void listInBackground(const std::shared_ptr<FolderListing>& listing)
    {
        platform::OperationQueue::globalBackground()->addOperation([listing] { listing->entries(); });
    }

private:
    QList<ListedEntry> list(bool& readable) const
    {
        QList<ListedEntry> entries = QVScanFolderListing::list(m_folderPath, m_environment, m_cancelled, &readable);
        m_setPaths(m_readsFiles && !m_cancelled() ? toRead(entries) : QStringList());
        return entries;
    }

    QStringList toRead(const QList<ListedEntry>& entries) const
    {
        if (!m_newNames)
            return filesToRead(entries, m_catalogued);
        QStringList paths;
        for (const ListedEntry& entry : entries)
            if (entry.kind == EntryKind::File && m_newNames->contains(entry.name))
                paths.append(entry.path);
        return paths;
    }

    enum class State { Waiting, Running, Done };

    const QString m_folderPath;
    const QVScanEnvironment m_environment;
    const QSet<QString> m_catalogued;
    const bool m_readsFiles;
    const platform::ImageSourceReadAhead::PathSetter m_setPaths;
    const std::function<bool()> m_cancelled;
    // The files the change's settlement found new (none: those without a
    // row).
    const std::optional<QSet<QString>> m_newNames;
    std::mutex m_mutex;
    std::condition_variable m_done;
    State m_state = State::Waiting;
    QList<ListedEntry> m_entries;
    bool m_readable = true;
};

} // namespace

// A folder's listing made before its walk, with its new files already
// being read ahead: a parent lists its next subfolder in the background
// while the one before is walked, so that the readers never wait for the
// walk to reach a folder.
struct QVScanFolderTask::Prepared {
    QString folderPath;
    // The names of the folder's photo rows not held away from their paths,
    // as they were before any edit drained since
    // (QVScanSteps::drainedEditCount() then differs from `editsBefore`).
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
    // The photos this scan's passes hold away from their paths, and the
    // rows the folder's settlement moved here from other folders.
    std::shared_ptr<QVScanMovedAway> movedAway;
    QVOpenFolderObject::FileList movedHere;
    // Whether the folder's settlement wrote rows since its names were read
    // with the listing.
    bool namesChanged = false;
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
        return prepared && !namesChanged && prepared->editsBefore == QVScanSteps::drainedEditCount()
            && prepared->catalogued.contains(name);
    }
    void completeAtOnce()
    {
        trigger->increaseStatusCount();
        trigger->decreaseStatusCountWithOperation(operation);
    }

    // The folder's row, looked up again: the change's settlement may have
    // made it.
    qint64 knownFolderIdAfterChange()
    {
        if (folderId <= 0)
            folderId = context.database->findFolderIdByAliasId(context.aliasObject->aliasId(), context.relativePath);
        folderLookedUp = true;
        return folderId;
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

    // Whether the file named `name` is new here: what the change's
    // settlement answered (and no row stands at its name meanwhile);
    // without a change, whether no row of the folder stands at its name (a
    // catalogued file is left alone whatever its size and date: the
    // catalogue pass reads it again). `waitingMark` takes the waiting mark
    // the file was found to be the photo of.
    bool isNewHere(const QString& name, qint64* waitingMark)
    {
        if (movedAway) {
            if (!movedAway->isNew(folderPath, name, waitingMark))
                return false;
            return folderIsNew || knownFolderId() <= 0 || !hasRowNotHeld(name);
        }
        if (folderIsNew || knownFolderId() <= 0)
            return true;
        if (isCatalogued(name))
            return false;
        return !hasRowNotHeld(name);
    }

    // The folder's part of the change: the files that plainly are their
    // rows settled, the rest held for the change's settlement, unless a
    // pass of this scan took it already.
    void settleHere(const QList<ListedEntry>& entries)
    {
        if (cancelled() || !movedAway || movedAway->isSettled(folderPath))
            return;
        const QVScanFolderSettlement::Outcome outcome =
            QVScanFolderSettlement(operation, context, environment)
                .settle(knownFolderId(), folderPath, context.aliasObject->aliasId(), context.relativePath, entries);
        if (outcome.settled)
            namesChanged = true;
    }

    // Before the walk reads a file: every folder below the walk's listed
    // and its part taken, then the whole change settled at once
    // (QVScanChangeSettlement), looking in the roots' other folders for
    // the held photos' files.
    void settleChange()
    {
        if (!movedAway || cancelled())
            return;
        QList<std::pair<QVAliasObjectPtr, QString>> folders{{context.aliasObject, context.relativePath}};
        while (!folders.isEmpty() && !cancelled()) {
            const auto [root, relativePath] = folders.takeFirst();
            const QString path = QVScanRoot{root, relativePath}.folderPath();
            if (path.isEmpty())
                continue;
            QList<ListedEntry> entries;
            if (QVScanMovedAway::Folder* listed = movedAway->folder(path); listed && listed->entries) {
                entries = *listed->entries;
            } else if (!movedAway->isSettled(path)) {
                bool readable = true;
                entries = QVScanFolderListing::list(path, environment, [this] { return cancelled(); }, &readable);
                if (!readable || cancelled())
                    continue;
                const qint64 id = context.database->findFolderIdByAliasId(root->aliasId(), relativePath);
                QVScanFolderSettlement(operation, context, environment)
                    .settle(id, path, root->aliasId(), relativePath, entries);
            }
            if (!context.recurseSubFolder || !environment.aliasManager)
                continue;
            for (const ListedEntry& entry : std::as_const(entries)) {
                if (entry.kind != EntryKind::Folder)
                    continue;
                QString childRelative;
                const QVAliasObjectPtr childRoot =
                    environment.aliasManager->appropriateAliasObjectForPath(entry.path, &childRelative, false);
                if (childRoot)
                    folders.append({childRoot, childRelative});
            }
        }
        if (cancelled())
            return;
        const QVScanChangeSettlement::Outcome outcome =
            QVScanChangeSettlement(operation, context, environment).settle({folderPath});
        namesChanged = true;
        // (Rows that came here may have made the folder's row.)
        folderLookedUp = false;
        if (!outcome.removed.isEmpty())
            QVScanSteps::requestThumbnailRemoval(context, outcome.removed);
    }

    // A regular file: read and queued for insertion when it is an image file
    // that no row of the folder is.
    void visitFile(const QString& path, const QString& name, const FileAttributes& attributes)
    {
        qint64 waitingMark = 0;
        if (cancelled() || !isNewHere(name, &waitingMark))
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
                                        attributes.inode,
                                        attributes.creationDate};
        std::optional<QVariantMap> record = QVScanSteps::readImageFileProperties(
            file, operation, *context.database,
            task.ignoreCheckAttachOperation() ? QVAppDelegateAttachListPtr() : context.attachOperationArray,
            environment.dontAutoSyncIPTC, &released);
        if (record) {
            QVScanLeftMarks::setWaitingMark(*record, waitingMark);
            context.imageFilePropertyArray->append(*record);
        }
        if (released.size() >= releasedLimit)
            QVScanSteps::releaseInBackground(released);
    }

    // The photos that came to files of this folder, shown with their stored
    // values (read again where their files changed) as the catalogue pass
    // shows a catalogued folder's photos.
    void showMovedHere()
    {
        if (movedAway)
            for (const QString& name : movedAway->takeMovedHere(folderPath))
                movedHere.append(QVOpenFileObject::openFileObjectWithFileName(name));
        if (movedHere.isEmpty() || cancelled())
            return;
        folderId = knownFolderIdAfterChange();
        QVScanFolderReconciler reconciler(operation, task.m_dictionary);
        QList<qint64> goneFolders;
        QList<qint64> goneFiles;
        reconciler.reconcileFolder(folderId, folderPath, std::nullopt, {movedHere, nullptr}, goneFolders, goneFiles);
        reconciler.finalPublish();
        movedHere.clear();
        // A file that holds no image now holds no photo: its row leaves at
        // the walk's end, its marks waiting for the photo's file.
        if (movedAway)
            for (const qint64 id : std::as_const(goneFiles))
                movedAway->markGone(id);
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
            visitFile(entry->path, entry->name, *entry->file);
            batchTest(false);
        }
    }

    // The child task of a subfolder, under the root folder that holds it.
    std::shared_ptr<QVScanFolderTask> childTask(const QString& name)
    {
        if (!environment.aliasManager)
            return nullptr;
        QString relativePath;
        const QVAliasObjectPtr root = environment.aliasManager->appropriateAliasObjectForPath(
            QVScanFolderListing::childPath(folderPath, name), &relativePath, false);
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
            made->catalogued = cataloguedNames(*context.database, knownFolderId(), operation, context.movedAway.get());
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
        std::optional<QSet<QString>> newNames;
        std::optional<QList<ListedEntry>> listed;
        if (movedAway) {
            newNames = movedAway->newNames(folderPath);
            listed = movedAway->takeEntries(folderPath);
        }
        made->listing = std::make_shared<FolderListing>(folderPath, environment, made->catalogued,
                                                        environment.imageImporterManager && !cancelled(),
                                                        made->readAhead->pathSetter(), std::move(listingCancelled),
                                                        std::move(newNames));
        if (listed)
            made->listing->takeListed(std::move(*listed));
        else if (inBackground)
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
        walk.movedAway = walk.context.movedAway;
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
            if (prepared->listing->isReadable())
                settleHere(entries);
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
                if (entry.kind == EntryKind::File) {
                    if (platform::ImageSourceReadAhead::isHeldUp(entry.path))
                        heldUp.append(&entry);
                    else
                        visitFile(entry.path, entry.name, *entry.file);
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
            ListedEntry entry{opened->fileName(), QVScanFolderListing::childPath(folderPath, opened->fileName())};
            if (!entry.name.isEmpty())
                entry.kind = QVScanFolderListing::kindOf(entry.path, &entry.file, environment);
            entries.append(std::move(entry));
        }
        // The opened files' folder settled at once, as far as the change is
        // listed now: the walk of the whole folder that follows settles the
        // rest.
        if (movedAway) {
            bool readable = true;
            const QList<ListedEntry> listing =
                QVScanFolderListing::list(folderPath, environment, [this] { return cancelled(); }, &readable);
            if (readable) {
                settleHere(listing);
                const QVScanChangeSettlement::Outcome outcome =
                    QVScanChangeSettlement(operation, context, environment).settle({});
                if (!outcome.removed.isEmpty())
                    QVScanSteps::requestThumbnailRemoval(context, outcome.removed);
            }
        }
        showMovedHere();
        QStringList paths;
        if (environment.imageImporterManager)
            paths = filesToRead(entries,
                                cataloguedNames(*context.database, knownFolderId(), operation, context.movedAway.get()));
        const platform::ImageSourceReadAhead readAhead(paths, QVScanSteps::newFilePreparation());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ListedEntry& entry = entries.at(i);
            if (entry.kind == EntryKind::File)
                visitFile(entry.path, entry.name, *entry.file);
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
    const auto parent = m_dictionary.value(QStringLiteral("ScanFinishedTrigger")).value<QVScanFinishedTrigger::Ptr>();
    // Every walk is a change of its own, settled once, unless it follows
    // the catalogue passes of one.
    if (!parent && !QVScanContext::fromDictionary(m_dictionary).movedAway)
        m_dictionary.insert(QStringLiteral("MovedAwayRows"), QVariant::fromValue(std::make_shared<QVScanMovedAway>()));
    Walk walk{*this, operation, QVScanContext::fromDictionary(m_dictionary), QVScanEnvironment::current(), {}, {}};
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
    if (!openedFiles.isEmpty()) {
        walk.walkOpenedFiles(openedFiles);
        return;
    }
    // The walk's own folder settles the change of the whole walk before any
    // file is read.
    if (!parent)
        walk.settleChange();
    walk.enumerate();
}
