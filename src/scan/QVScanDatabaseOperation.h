#pragma once

#include "core/QVAppDelegateAttachList.h"
#include "core/QVOpenFolderObject.h"
#include "platform/OperationQueue.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QVScanFolderReconciler;

// The catalogue pass of one root folder, the first half of every scan (scan
// queue). It walks the root's catalogued folders (at "RelativePath", with
// its subfolders and the roots nested in it under "RecurseSubFolder") and
// reconciles each with the disk, removes the missing folders and files in
// one transaction, and queues the follow-ups on the scan queue: the disk
// passes that look for new files and, while files opened from outside are
// shown ("OpenFiles"), the disk passes of the opened files and the deferred
// catalogue passes of the other folders. With the flagged-only filter no
// disk pass follows and the pass sends the end of the scan itself.
class QVScanDatabaseOperation : public platform::Operation {
public:
    // Makes the disk pass of a follow-up dictionary (none: no disk pass).
    using ScanFolderOperationFactory = std::function<std::shared_ptr<platform::Operation>(const QVariantMap&)>;

    explicit QVScanDatabaseOperation(QVariantMap dictionary);
    ~QVScanDatabaseOperation() override;

    static std::shared_ptr<QVScanDatabaseOperation> scanDatabaseOperationWithDictionary(const QVariantMap& dictionary);

    // The maker of the disk passes the pass queues (any thread).
    static void setScanFolderOperationFactory(ScanFolderOperationFactory factory);

    void main() override;

    // Reconciles one catalogued folder, at once only the rows of `fileArray`
    // (or of the focus file) when given; answers the rows left for later.
    QVariantList scanWithFolderId(qint64 folderId, const QString& folderPath,
                                  const std::optional<QVOpenFolderObject::FileList>& fileArray,
                                  const QVOpenFileObjectPtr& focusOpenFileObject, QList<qint64>& removeFolderArray,
                                  QList<qint64>& removeFileArray);
    void checkAttachedOperation(const QVAppDelegateAttachListPtr& attachList);

    const QVariantMap& dictionary() const { return m_dictionary; }

private:
    struct Lists;
    QVScanFolderReconciler& reconciler();
    void visitFolders(Lists& lists);
    void visitFolder(qint64 folderId, const QString& folderPath, Lists& lists);
    void queueFollowUps(const Lists& lists);
    void queueDiskPass(const QVariantMap& dictionary) const;
    void queueDeferredPass(const QVariantList& entries) const;
    // The follow-up dictionary of an opened folder, under the root that
    // holds it; nullopt when no root does.
    std::optional<QVariantMap> openedFolderDictionary(const QVOpenFolderObjectPtr& entry) const;

    QVariantMap m_dictionary;
    std::unique_ptr<QVScanFolderReconciler> m_reconciler;
};
