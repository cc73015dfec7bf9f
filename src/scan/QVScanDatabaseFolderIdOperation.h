#pragma once

#include "core/QVAppDelegateAttachList.h"
#include "platform/OperationQueue.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class QVScanFolderReconciler;

// The deferred catalogue pass (scan queue): while files opened from outside
// are shown, the catalogue pass reconciles the opened files at once and
// hands the other folders of the root here, under
// "ScanDatabaseFolderIdArray": entries [folder id, folder path] or
// [folder id, folder path, rows still to reconcile]. Each folder is
// reconciled as the catalogue pass does it (the given rows without a query,
// else the folder's row query), the missing folders and files are removed
// in one transaction with their thumbnails, and no end of scan is sent.
class QVScanDatabaseFolderIdOperation : public platform::Operation {
public:
    explicit QVScanDatabaseFolderIdOperation(QVariantMap dictionary);
    ~QVScanDatabaseFolderIdOperation() override;

    static std::shared_ptr<QVScanDatabaseFolderIdOperation>
    scanDatabaseFolderIdOperationWithDictionary(const QVariantMap& dictionary);

    // A deferred folder entry as the catalogue pass hands it on.
    static QVariantList folderEntry(qint64 folderId, const QString& folderPath,
                                    const std::optional<QVariantList>& rows = std::nullopt);

    void main() override;

    // Reconciles one folder: `fileArray` are its rows (none: read them).
    void scanWithFolderId(qint64 folderId, const QString& folderPath, const std::optional<QVariantList>& fileArray,
                          QList<qint64>& removeFolderArray, QList<qint64>& removeFileArray);
    void checkAttachedOperation(const QVAppDelegateAttachListPtr& attachList);

    const QVariantMap& dictionary() const { return m_dictionary; }

private:
    QVScanFolderReconciler& reconciler();

    QVariantMap m_dictionary;
    std::unique_ptr<QVScanFolderReconciler> m_reconciler;
};
