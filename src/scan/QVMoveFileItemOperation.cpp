#include "scan/QVMoveFileItemOperation.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "platform/FileAttributes.h"
#include "platform/MainThread.h"
#include "scan/QVScanCatalogueMove.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanSteps.h"

#include <QFileInfo>

namespace {

// A path as a root and the path below it.
struct Place {
    QVAliasObjectPtr root;
    QString relativePath;
};

Place placeOf(const QVAliasManager& manager, const QString& path)
{
    Place place;
    place.root = manager.appropriateAliasObjectForPath(path, &place.relativePath, false);
    return place;
}

QString parentOf(const QString& relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relativePath.left(slash);
}

} // namespace

QVMoveFileItemOperation::QVMoveFileItemOperation(QVariantMap dictionary, Finished finished)
    : QVScanAttachOperation(std::move(dictionary))
    , m_finished(std::move(finished))
{
}

void QVMoveFileItemOperation::runWithOwnerNSOperation(platform::Operation& owner, bool isLast)
{
    (void)isLast;
    // A move is carried even for a cancelled owner: the check queued behind
    // it would otherwise find the photo gone from its old path.
    (void)owner;
    const QVScanContext context = QVScanContext::fromDictionary(dictionary());
    const QVScanEnvironment environment = QVScanEnvironment::current();
    bool moved = false;
    QList<qint64> removed;
    if (context.database && environment.aliasManager) {
        QVDatabase& db = *context.database;
        for (const QVariant& entry : dictionary().value(QStringLiteral("MovedPathArray")).toList()) {
            const QVariantList pair = entry.toList();
            if (pair.size() != 2)
                continue;
            const QString from = pair.at(0).toString();
            const QString to = pair.at(1).toString();
            const Place source = placeOf(*environment.aliasManager, from);
            const Place target = placeOf(*environment.aliasManager, to);
            const std::optional<platform::FileAttributes> file = platform::FileAttributes::of(to, false);
            if (!source.root || !target.root || !file)
                continue;
            if (file->isDirectory) {
                moved |= QVScanCatalogueMove::moveFolder(db, source.root->aliasId(), source.relativePath,
                                                         target.root->aliasId(), target.relativePath, removed);
                continue;
            }
            const qint64 folderId = db.findFolderIdByAliasId(source.root->aliasId(), parentOf(source.relativePath));
            const qint64 fileId =
                folderId > 0 ? db.findImageFileIdByFolderId(folderId, QFileInfo(from).fileName(), nullptr, nullptr) : 0;
            if (fileId <= 0)
                continue;
            const qint64 targetFolderId = QVScanCatalogueMove::folderRow(
                db, target.root->aliasId(), parentOf(target.relativePath), environment.insertFolderAliasLock);
            if (targetFolderId > 0)
                moved |= QVScanCatalogueMove::moveFile(db, fileId, targetFolderId, QFileInfo(to).fileName(), *file,
                                                       removed);
        }
    }
    QVScanSteps::requestThumbnailRemoval(context, removed);
    if (m_finished)
        platform::performOnMainThreadInDefaultMode([finished = m_finished, moved] { finished(moved); });
}
