#include "scan/QVScanFolderTask.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVOpenFiles.h"
#include "core/QVScanRoot.h"
#include "platform/FileAttributes.h"
#include "platform/OperationQueue.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanFinishedObject.h"
#include "scan/QVScanFinishedTrigger.h"
#include "scan/QVScanNewFileBatch.h"
#include "scan/QVScanSteps.h"

#include <QDir>

namespace {

using platform::FileAttributes;

// What an entry of a folder is. Symbolic links are followed for files only.
enum class EntryKind { Folder, LinkToFolder, File, Other };

EntryKind entryKind(const QString& path, std::optional<FileAttributes>* file)
{
    std::optional<FileAttributes> own = FileAttributes::of(path, false);
    if (!own)
        return EntryKind::Other;
    if (own->isDirectory)
        return EntryKind::Folder;
    if (own->isSymbolicLink) {
        own = FileAttributes::of(path, true);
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

} // namespace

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

    bool cancelled() const { return operation.isCancelled(); }
    void drain() { task.checkAttachedOperation(context.attachOperationArray, operation); }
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

    // A regular file: read and queued for insertion when it is an image file
    // not yet in the catalogue. A catalogued file is left alone whatever its
    // size and date (the catalogue pass checks it), so it is looked up
    // before a reader opens it.
    void visitFile(const QString& path, const QString& name, const FileAttributes& attributes)
    {
        if (cancelled())
            return;
        if (!folderIsNew && knownFolderId() > 0) {
            qint64 storedSize = 0;
            double storedDate = 0;
            if (context.database->findImageFileIdByFolderId(folderId, name, &storedSize, &storedDate) > 0)
                return;
        }
        const QVScanSteps::Importer importer =
            environment.imageImporterManager ? environment.imageImporterManager->imageImporterForImageURL(path)
                                             : QVScanSteps::Importer();
        if (!importer || cancelled() || !ensureFolderRow() || cancelled())
            return;
        const QVScanSteps::NewFile file{path,         importer, folderId, folderPath, name, attributes.size,
                                        attributes.modificationDate};
        const std::optional<QVariantMap> record = QVScanSteps::readImageFileProperties(
            file, operation, *context.database,
            task.ignoreCheckAttachOperation() ? QVAppDelegateAttachListPtr() : context.attachOperationArray,
            environment.dontAutoSyncIPTC);
        if (record)
            context.imageFilePropertyArray->append(*record);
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

    void enumerate()
    {
        trigger->increaseStatusCount();
        QList<std::shared_ptr<QVScanFolderTask>> children;
        {
            // Without QDir::Hidden, names starting with "." are left out.
            const QStringList names =
                QDir(folderPath).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& name : names) {
                if (cancelled())
                    break;
                drain();
                const QString path = childPath(folderPath, name);
                std::optional<FileAttributes> file;
                const EntryKind kind = entryKind(path, &file);
                if (kind == EntryKind::LinkToFolder)
                    continue;
                if (kind == EntryKind::Folder) {
                    if (context.recurseSubFolder) {
                        if (auto child = childTask(name))
                            children.append(child);
                    }
                    continue;
                }
                if (kind == EntryKind::File)
                    visitFile(path, name, *file);
                batchTest(false);
            }
        }
        for (const auto& child : std::as_const(children)) {
            if (cancelled())
                break;
            child->runWithOperation(operation);
        }
        if (!cancelled())
            trigger->decreaseStatusCountWithOperation(operation);
    }

    void walkOpenedFiles(const QVOpenFolderObject::FileList& files)
    {
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString name = files.at(i)->fileName();
            const QString path = childPath(folderPath, name);
            std::optional<FileAttributes> file;
            if (!name.isEmpty() && entryKind(path, &file) == EntryKind::File)
                visitFile(path, name, *file);
            batchTest(i == files.size() - 1);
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
