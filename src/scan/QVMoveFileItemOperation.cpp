#include "scan/QVMoveFileItemOperation.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVFileIdentity.h"
#include "platform/FileAttributes.h"
#include "platform/MainThread.h"
#include "scan/QVScanCatalogueMove.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanSteps.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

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
        // The renames of one delivery come in no set order, and a name may be
        // passed through (a to t, b to a, t to b): each photo renamed away
        // follows its own file (the one its row records) to whichever new
        // name of the delivery holds it now, so that photos swapping names
        // keep their own rows.
        QList<std::pair<QString, QString>> files;
        for (const QVariant& entry : dictionary().value(QStringLiteral("MovedPathArray")).toList()) {
            const QVariantList pair = entry.toList();
            if (pair.size() != 2)
                continue;
            const QString from = pair.at(0).toString();
            const QString to = pair.at(1).toString();
            const std::optional<platform::FileAttributes> file = platform::FileAttributes::of(to, false);
            if (file && file->isDirectory) {
                const Place source = placeOf(*environment.aliasManager, from);
                const Place target = placeOf(*environment.aliasManager, to);
                if (source.root && target.root)
                    moved |= QVScanCatalogueMove::moveFolder(db, source.root->aliasId(), source.relativePath,
                                                             target.root->aliasId(), target.relativePath, removed);
                continue;
            }
            files.append({from, to});
        }
        // The image files now at the new names (a photo renamed to what is no
        // image file any more leaves the catalogue through the existence
        // check).
        QHash<QString, platform::FileAttributes> arrived;
        QMultiHash<quint64, QString> arrivedByInode;
        for (const auto& [from, to] : std::as_const(files)) {
            if (arrived.contains(to) || !environment.imageImporterManager
                || !environment.imageImporterManager->imageImporterForImageURL(to))
                continue;
            if (const std::optional<platform::FileAttributes> file = platform::FileAttributes::of(to, false);
                file && file->isRegularFile) {
                arrived.insert(to, *file);
                arrivedByInode.insert(file->inode, to);
            }
        }
        QList<QVScanCatalogueMove::FileMove> moves;
        QSet<QString> leaving;
        QSet<QString> taken;
        for (const auto& [from, to] : std::as_const(files)) {
            if (leaving.contains(from))
                continue;
            leaving.insert(from);
            const Place source = placeOf(*environment.aliasManager, from);
            if (!source.root)
                continue;
            const qint64 folderId =
                db.findFolderIdByAliasId(source.root->aliasId(), QVScanCatalogueMove::parentFolder(source.relativePath));
            const qint64 fileId =
                folderId > 0 ? db.findImageFileIdByFolderId(folderId, QFileInfo(from).fileName(), nullptr, nullptr) : 0;
            if (fileId <= 0)
                continue;
            // Where the row's own file is now: by its recorded inode, the
            // rename's own new name first (another hard link may be among
            // them); a row of an older file without one takes the rename's.
            QString destination;
            if (const auto identity = db.fileIdentityWithFileId(fileId)) {
                const auto holds = [&](const QString& path) {
                    const auto found = arrived.constFind(path);
                    return found != arrived.constEnd() && found->inode == identity->second;
                };
                if (holds(from))
                    continue;
                if (holds(to))
                    destination = to;
                for (auto it = arrivedByInode.constFind(identity->second);
                     destination.isEmpty() && it != arrivedByInode.constEnd() && it.key() == identity->second; ++it)
                    destination = it.value();
            } else if (arrived.contains(to)) {
                destination = to;
            }
            if (destination.isEmpty() || destination == from || taken.contains(destination))
                continue;
            taken.insert(destination);
            const Place target = placeOf(*environment.aliasManager, destination);
            if (!target.root)
                continue;
            const qint64 targetFolderId =
                QVScanCatalogueMove::folderRow(db, target.root->aliasId(),
                                               QVScanCatalogueMove::parentFolder(target.relativePath),
                                               environment.insertFolderAliasLock);
            const platform::FileAttributes& file = arrived[destination];
            if (targetFolderId > 0)
                moves.append({fileId, targetFolderId, QFileInfo(destination).fileName(), file.device, file.inode});
        }
        moved |= !moves.isEmpty() && QVScanCatalogueMove::moveFiles(db, moves, removed);
    }
    QVScanSteps::requestThumbnailRemoval(context, removed);
    if (m_finished)
        platform::performOnMainThreadInDefaultMode([finished = m_finished, moved] { finished(moved); });
}
