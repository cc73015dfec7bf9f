/*
 * Reconciles the catalogue folders listed in its dictionary, one after another, and settles what
 * is missing at the end. main unpacks each entry for scanWithFolderId, which passes it to a
 * reconciler built on first use and kept by the operation. Two id lists gather the removals across
 * the folders, so they are settled in one call after the final publication.
 */
#include "scan/QVScanDatabaseFolderIdOperation.h"

#include "scan/QVScanFolderReconciler.h"
#include "scan/QVScanSteps.h"

QVScanDatabaseFolderIdOperation::QVScanDatabaseFolderIdOperation(QVariantMap dictionary)
    : m_dictionary(std::move(dictionary))
{
}

QVScanDatabaseFolderIdOperation::~QVScanDatabaseFolderIdOperation() = default;

std::shared_ptr<QVScanDatabaseFolderIdOperation>
QVScanDatabaseFolderIdOperation::scanDatabaseFolderIdOperationWithDictionary(const QVariantMap& dictionary)
{
    return std::make_shared<QVScanDatabaseFolderIdOperation>(dictionary);
}

QVariantList QVScanDatabaseFolderIdOperation::folderEntry(qint64 folderId, const QString& folderPath,
                                                          const std::optional<QVariantList>& rows)
{
    QVariantList entry{QVariant::fromValue<qint64>(folderId), folderPath};
    // The QVariant wrapper keeps the rows as one third element; appended bare, Qt would splice
    // them in one by one. Rows [a, b] give [id, path, [a, b]]. An empty list still makes three
    // elements, which main takes as rows given, while two elements mean they must be read.
    if (rows)
        entry.append(QVariant(*rows));
    return entry;
}

QVScanFolderReconciler& QVScanDatabaseFolderIdOperation::reconciler()
{
    if (!m_reconciler)
        m_reconciler = std::make_unique<QVScanFolderReconciler>(*this, m_dictionary);
    return *m_reconciler;
}

void QVScanDatabaseFolderIdOperation::checkAttachedOperation(const QVAppDelegateAttachListPtr& attachList)
{
    QVScanSteps::drainAttachQueue(attachList, *this);
}

void QVScanDatabaseFolderIdOperation::scanWithFolderId(qint64 folderId, const QString& folderPath,
                                                       const std::optional<QVariantList>& fileArray,
                                                       QList<qint64>& removeFolderArray,
                                                       QList<qint64>& removeFileArray)
{
    reconciler().reconcileFolder(folderId, folderPath, fileArray, {}, removeFolderArray, removeFileArray);
}

void QVScanDatabaseFolderIdOperation::main()
{
    QVScanFolderReconciler& folders = reconciler();
    QList<qint64> removeFolderArray;
    QList<qint64> removeFileArray;
    const QVariantList entries = m_dictionary.value(QStringLiteral("ScanDatabaseFolderIdArray")).toList();
    for (const QVariant& value : entries) {
        const QVariantList entry = value.toList();
        if (entry.size() < 2)
            continue;
        folders.checkAttachedOperation();
        const std::optional<QVariantList> rows =
            entry.size() > 2 ? std::optional<QVariantList>(entry.at(2).toList()) : std::nullopt;
        scanWithFolderId(entry.at(0).toLongLong(), entry.at(1).toString(), rows, removeFolderArray, removeFileArray);
    }
    folders.finalPublish();
    // A cancelled run drops its collected removals here, although its final publication has
    // already been made.
    if (isCancelled())
        return;
    folders.settleMissing(removeFolderArray, removeFileArray);
}
