/*
 * Runs the catalogue half of a scan and decides what is done now and what is queued. main puts the
 * shared helper objects into the dictionary, visits the folders, publishes, settles the removals
 * and then queues the follow-ups, in that order. visitFolder either reconciles a folder at once
 * or, while opened files are shown, files it in one of two lists of deferred entries.
 * queueFollowUps turns those lists and the opened folders into operations, so that what the user
 * opened is queued ahead of the rest. Cancellation is checked between the stages, and a cancelled
 * run queues nothing.
 */
#include "scan/QVScanDatabaseOperation.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVOpenFiles.h"
#include "core/QVScanRoot.h"
#include "core/QVUtilitiesAccess.h"
#include "platform/Guarded.h"
#include "platform/Null.h"
#include "scan/QVScanDatabaseFolderIdOperation.h"
#include "scan/QVScanFolderReconciler.h"
#include "scan/QVScanCataloguedSizes.h"
#include "scan/QVScanMovedAway.h"
#include "scan/QVScanSteps.h"

namespace {

// The disk-pass maker, set from any thread and read on the scan thread.
platform::Guarded<QVScanDatabaseOperation::ScanFolderOperationFactory>& factoryHolder()
{
    static platform::Guarded<QVScanDatabaseOperation::ScanFolderOperationFactory> holder;
    return holder;
}

// A catalogued folder of a root: its id and its path below the root (null
// for the root itself).
struct FolderRow {
    qint64 id = 0;
    QString relativePath;
};

// Reads all rows into memory and closes the result before returning, so no query stays open while
// the folders are reconciled on the same connection. Cancelling ends the loop early with a partial
// list, so callers check isCancelled before using a row. The query sets no order, and the visits
// follow whatever order the database gives.
QList<FolderRow> folderRowsOfRoot(QVDatabase& db, qint64 aliasId, const platform::Operation& owner)
{
    QList<FolderRow> rows;
    QVDatabaseResultSet result =
        db.executeQuery(QStringLiteral("select Id,RelativePath from Folder where AliasId = ?"), {aliasId});
    while (!owner.isCancelled() && result.next()) {
        const QVariant relative = result.value(1);
        rows.append({result.value(0).toLongLong(), platform::isAbsent(relative) ? QString() : relative.toString()});
    }
    result.close();
    return rows;
}

// A new list for each call, so two follow-up dictionaries do not fill the same one. Copying a
// dictionary copies just the pointer.
QVariant newPropertyArray() { return QVariant::fromValue(std::make_shared<QVariantList>()); }

} // namespace

// The working lists of one run: the removals and the two lists of deferred
// folder entries.
struct QVScanDatabaseOperation::Lists {
    QList<qint64> removeFolderArray;
    QList<qint64> removeFileArray;
    QVariantList focusList;
    QVariantList deferredList;
};

QVScanDatabaseOperation::QVScanDatabaseOperation(QVariantMap dictionary)
    : m_dictionary(std::move(dictionary))
{
}

QVScanDatabaseOperation::~QVScanDatabaseOperation() = default;

std::shared_ptr<QVScanDatabaseOperation>
QVScanDatabaseOperation::scanDatabaseOperationWithDictionary(const QVariantMap& dictionary)
{
    return std::make_shared<QVScanDatabaseOperation>(dictionary);
}

void QVScanDatabaseOperation::setScanFolderOperationFactory(ScanFolderOperationFactory factory)
{
    factoryHolder().set(std::move(factory));
}

// Built from m_dictionary on first use, so main inserts its shared objects before calling this.
// The const methods below use m_reconciler directly and need it to exist already.
QVScanFolderReconciler& QVScanDatabaseOperation::reconciler()
{
    if (!m_reconciler)
        m_reconciler = std::make_unique<QVScanFolderReconciler>(*this, m_dictionary);
    return *m_reconciler;
}

void QVScanDatabaseOperation::checkAttachedOperation(const QVAppDelegateAttachListPtr& attachList)
{
    QVScanSteps::drainAttachQueue(attachList, *this);
}

QVariantList QVScanDatabaseOperation::scanWithFolderId(qint64 folderId, const QString& folderPath,
                                                       const std::optional<QVOpenFolderObject::FileList>& fileArray,
                                                       const QVOpenFileObjectPtr& focusOpenFileObject,
                                                       QList<qint64>& removeFolderArray,
                                                       QList<qint64>& removeFileArray)
{
    return reconciler().reconcileFolder(folderId, folderPath, std::nullopt, {fileArray, focusOpenFileObject},
                                        removeFolderArray, removeFileArray);
}

void QVScanDatabaseOperation::main()
{
    // The photos found away from their paths are held for the walks that
    // follow (the disk pass of the root last), which look for them at new
    // paths; under the flagged filter no walk follows.
    if ((m_dictionary.value(QStringLiteral("Filter")).toULongLong() & 1) == 0 && !m_reconciler)
        m_dictionary.insert(QStringLiteral("MovedAwayRows"), QVariant::fromValue(std::make_shared<QVScanMovedAway>()));
    // The walks that follow look for a new file's earlier row only among
    // photos of its size.
    if (!m_dictionary.contains(QStringLiteral("CataloguedSizes")))
        m_dictionary.insert(QStringLiteral("CataloguedSizes"),
                            QVariant::fromValue(std::make_shared<QVScanCataloguedSizes>()));
    QVScanFolderReconciler& folders = reconciler();
    if (!folders.context().database)
        return;
    Lists lists;
    visitFolders(lists);
    // Runs even after a cancel, unlike the removals, whose lists may then be incomplete.
    folders.finalPublish();
    if (isCancelled())
        return;
    folders.settleMissing(lists.removeFolderArray, lists.removeFileArray);
    if (isCancelled())
        return;
    // Comes last so that the follow-ups are queued after the missing rows have been settled.
    queueFollowUps(lists);
}

void QVScanDatabaseOperation::visitFolders(Lists& lists)
{
    const QVScanContext& context = reconciler().context();
    const QVAliasObjectPtr& root = context.aliasObject;
    if (!root)
        return;
    QVDatabase& db = *context.database;
    const QString& relativePath = context.relativePath;

    if (!context.recurseSubFolder) {
        const qint64 folderId = db.findFolderIdByAliasId(root->aliasId(), relativePath);
        const QString path = QVAliasManager::pathWithAliasObject(root, relativePath);
        // Id 0 means the folder is not catalogued. An empty path means the root could not be
        // resolved, and skipping the visit keeps the folder out of the removal lists.
        if (folderId != 0 && !path.isEmpty())
            visitFolder(folderId, path, lists);
        return;
    }

    for (const FolderRow& row : folderRowsOfRoot(db, root->aliasId(), *this)) {
        if (isCancelled())
            return;
        // When a subfolder is scanned, the root's own row (empty path) lies above it and is
        // skipped, as is a row that comparePath answers with a negative number. With an empty
        // relativePath all rows pass.
        if (!relativePath.isEmpty()
            && (row.relativePath.isEmpty() || QVUtilitiesAccess::comparePath(relativePath, row.relativePath) < 0))
            continue;
        const QString path = QVAliasManager::pathWithAliasObject(root, row.relativePath);
        if (!path.isEmpty())
            visitFolder(row.id, path, lists);
    }
    if (isCancelled())
        return;
    // The mounted roots nested in this folder hold their own folder rows.
    const std::shared_ptr<QVAliasManager>& aliasManager = reconciler().environment().aliasManager;
    if (!aliasManager)
        return;
    // No path filter is needed here: a nested root lies wholly inside the scanned folder, so all
    // its rows are visited, each path being built from the nested root and not the outer one.
    for (const QVAliasObjectPtr& nested : aliasManager->findSubAliasByAliasObject(root, relativePath)) {
        if (isCancelled())
            return;
        for (const FolderRow& row : folderRowsOfRoot(db, nested->aliasId(), *this)) {
            if (isCancelled())
                return;
            const QString path = QVAliasManager::pathWithAliasObject(nested, row.relativePath);
            if (!path.isEmpty())
                visitFolder(row.id, path, lists);
        }
    }
}

// Without opened files the folder is reconciled in full at once. Otherwise an opened folder has
// just its opened files reconciled now, and the remaining rows are deferred; any other folder is
// deferred whole, without a query.
void QVScanDatabaseOperation::visitFolder(qint64 folderId, const QString& folderPath, Lists& lists)
{
    const std::shared_ptr<QVOpenFiles>& openFiles = reconciler().context().openFiles;
    if (!openFiles) {
        scanWithFolderId(folderId, folderPath, std::nullopt, nullptr, lists.removeFolderArray,
                         lists.removeFileArray);
        return;
    }
    std::optional<QVOpenFolderObject::FileList> fileArray;
    QVOpenFileObjectPtr focus;
    const QVOpenFilesMatch match = openFiles->matchFolder(
        folderId, folderPath, &fileArray, &focus, reconciler().environment().recurseSubFolderForOpenFiles);
    if (match == QVOpenFilesMatchFolder) {
        const QVariantList later =
            scanWithFolderId(folderId, folderPath, fileArray, focus, lists.removeFolderArray, lists.removeFileArray);
        // The leftover rows travel with the entry, so the deferred pass need not read them again.
        // With a focus file they go to the list that is queued first.
        if (!later.isEmpty())
            (focus ? lists.focusList : lists.deferredList)
                .append(QVariant(QVScanDatabaseFolderIdOperation::folderEntry(folderId, folderPath, later)));
        return;
    }
    bool inFocusedFolder = false;
    if (match == QVOpenFilesMatchSubFolder) {
        const QList<QVOpenFolderObjectPtr> opened = openFiles->openFileArray();
        // A subfolder of the opened folder shares its priority when exactly one folder was opened
        // and it has a focus file. This is the same test that queueFollowUps uses to queue
        // focusList.
        inFocusedFolder = opened.size() == 1 && opened.first()->focusOpenFileObj();
    }
    (inFocusedFolder ? lists.focusList : lists.deferredList)
        .append(QVariant(QVScanDatabaseFolderIdOperation::folderEntry(folderId, folderPath)));
}

std::optional<QVariantMap> QVScanDatabaseOperation::openedFolderDictionary(const QVOpenFolderObjectPtr& entry) const
{
    const std::shared_ptr<QVAliasManager>& aliasManager = m_reconciler->environment().aliasManager;
    QString relativePath;
    const QVAliasObjectPtr root =
        aliasManager ? aliasManager->appropriateAliasObjectForPath(entry->folderPath(), &relativePath, false)
                     : nullptr;
    if (!root)
        return std::nullopt;
    // A copy, so the shared objects that main inserted are the same ones in each follow-up, while
    // the root, the flag and the property list below are replaced for this folder alone.
    QVariantMap dictionary = m_dictionary;
    QVScanRoot{root, relativePath}.insertInto(dictionary);
    dictionary.insert(QStringLiteral("IsOpenFilesScanFolder"), true);
    // A file list inherited from the scan's own dictionary must not narrow this pass; the caller
    // inserts the right one afterwards if there is one.
    dictionary.remove(QStringLiteral("OpenFilesOpenFileObjArray"));
    dictionary.insert(QStringLiteral("ImageFilePropertyArray"), newPropertyArray());
    return dictionary;
}

void QVScanDatabaseOperation::queueDiskPass(const QVariantMap& dictionary) const
{
    const QVScanContext& context = m_reconciler->context();
    // Calls a local copy of the maker, so replacing it from another thread does not affect this
    // call. A maker that answers null queues nothing.
    const ScanFolderOperationFactory factory = factoryHolder().get();
    if (!factory || !context.operationQueue)
        return;
    if (const std::shared_ptr<platform::Operation> operation = factory(dictionary))
        context.operationQueue->addOperation(operation);
}

void QVScanDatabaseOperation::queueDeferredPass(const QVariantList& entries) const
{
    const QVScanContext& context = m_reconciler->context();
    if (entries.isEmpty() || !context.operationQueue)
        return;
    QVariantMap dictionary = m_dictionary;
    dictionary.insert(QStringLiteral("ScanDatabaseFolderIdArray"), entries);
    context.operationQueue->addOperation(
        QVScanDatabaseFolderIdOperation::scanDatabaseFolderIdOperationWithDictionary(dictionary));
}

// With a focus file the order is: disk pass for that file, deferred entries around it, disk pass
// of its whole folder, the other deferred entries, and last the disk pass of the root. Without
// one, each opened folder gets a single disk pass with its files before the deferred entries.
void QVScanDatabaseOperation::queueFollowUps(const Lists& lists)
{
    const QVScanContext& context = m_reconciler->context();
    // Tests the lowest bit alone, so other filters may be combined with it: 5 counts as flagged, 4
    // does not.
    const bool flaggedOnly = (context.filter & 1) != 0;
    const auto queueOpenedFolder = [&](const QVOpenFolderObjectPtr& entry,
                                       const std::optional<QVOpenFolderObject::FileList>& files) {
        if (flaggedOnly)
            return;
        std::optional<QVariantMap> dictionary = openedFolderDictionary(entry);
        if (!dictionary)
            return;
        // The key is left out for an absent or empty list, so the pass is not tied to particular
        // files.
        if (files && !files->isEmpty())
            dictionary->insert(QStringLiteral("OpenFilesOpenFileObjArray"), QVariant::fromValue(*files));
        queueDiskPass(*dictionary);
    };

    if (context.openFiles) {
        const QList<QVOpenFolderObjectPtr> opened = context.openFiles->openFileArray();
        const QVOpenFileObjectPtr focus = opened.size() == 1 ? opened.first()->focusOpenFileObj() : nullptr;
        if (focus) {
            queueOpenedFolder(opened.first(), QVOpenFolderObject::FileList{focus});
            queueDeferredPass(lists.focusList);
            queueOpenedFolder(opened.first(), std::nullopt);
        } else {
            for (const QVOpenFolderObjectPtr& entry : opened)
                queueOpenedFolder(entry, entry->fileArray());
        }
        // Also reached under the flagged filter: the lambda above holds back just the disk passes,
        // and the deferred catalogue passes are still queued.
        queueDeferredPass(lists.deferredList);
    }

    if (flaggedOnly) {
        // No disk pass follows whose completion would end the scan.
        if (m_reconciler->environment().scanFinished)
            m_reconciler->environment().scanFinished();
        return;
    }
    QVariantMap dictionary = m_dictionary;
    dictionary.insert(QStringLiteral("ImageFilePropertyArray"), newPropertyArray());
    // Set explicitly, because this dictionary covers the scanned root itself and not an opened
    // folder.
    dictionary.insert(QStringLiteral("IsOpenFilesScanFolder"), false);
    queueDiskPass(dictionary);
}
