#include "scan/QVScanMovedAway.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "model/QVFolderMetadataRows.h"
#include "platform/FileAttributes.h"
#include "platform/OwnChangeRegistry.h"

namespace {

const QString kHeldColumns = QStringLiteral(
    "select ImageFile.Id,ImageFile.FileSize,ImageFile.ModificationDate,FileIdentity.Device,FileIdentity.Inode "
    "from ImageFile join FileIdentity on FileIdentity.FileId = ImageFile.Id where ");

} // namespace

std::shared_ptr<QVScanMovedAway> QVScanMovedAway::hold(QVDatabase& db, const QList<qint64>& folderIds,
                                                       const QList<qint64>& fileIds)
{
    auto held = std::make_shared<QVScanMovedAway>();
    held->m_folderIds = folderIds;
    held->m_fileIds = fileIds;
    const auto read = [&](const QString& condition, qint64 id) {
        QVDatabaseResultSet rows = db.executeQuery(kHeldColumns + condition, {id});
        while (rows.next()) {
            const Identity identity{quint64(rows.value(3).toLongLong()), quint64(rows.value(4).toLongLong())};
            held->m_held.insert(identity,
                                {rows.value(0).toLongLong(), rows.value(1).toLongLong(), rows.value(2).toDouble()});
            held->m_heldIds.insert(rows.value(0).toLongLong());
        }
        rows.close();
    };
    for (const qint64 folderId : folderIds)
        read(QStringLiteral("ImageFile.FolderId = ?"), folderId);
    for (const qint64 fileId : fileIds)
        read(QStringLiteral("ImageFile.Id = ?"), fileId);
    return held->m_held.isEmpty() ? nullptr : held;
}

qint64 QVScanMovedAway::take(const platform::FileAttributes& file)
{
    const auto found = m_held.constFind(Identity{file.device, file.inode});
    // The same file only when nothing about it changed; exact comparison of
    // the stored date.
    if (found == m_held.constEnd() || found->fileSize != qint64(file.size)
        || !(found->modificationDate == file.modificationDate))
        return 0;
    const qint64 fileId = found->fileId;
    m_held.erase(found);
    m_heldIds.remove(fileId);
    return fileId;
}

bool QVScanMovedAway::isPhotoFile(QVDatabase& db, qint64 fileId, const QString& path,
                                  const platform::FileAttributes& file, QVFolderMetadataRows* folderRows)
{
    std::optional<std::pair<quint64, quint64>> stored;
    if (folderRows) {
        const QVariantMap row =
            folderRows->firstRow(QStringLiteral("FileIdentity"), {QStringLiteral("Device"), QStringLiteral("Inode")}, fileId);
        if (!row.isEmpty())
            stored = std::make_pair(quint64(row.value(QStringLiteral("Device")).toLongLong()),
                                    quint64(row.value(QStringLiteral("Inode")).toLongLong()));
    } else {
        stored = db.fileIdentityWithFileId(fileId);
    }
    if (stored && stored->first == file.device && stored->second == file.inode)
        return true;
    // The metadata writes replace the file before the row is updated.
    if (platform::OwnChangeRegistry::shared()->isOwnChange(path))
        return true;
    if (stored && stored->second != file.inode) {
        const QVariantList row =
            db.imageFileDataWithIdAndFields(fileId, {QStringLiteral("FileSize"), QStringLiteral("ModificationDate")})
                .toList();
        if (row.size() != 2 || row.at(0).toLongLong() != qint64(file.size)
            || !(row.at(1).toDouble() == file.modificationDate))
            return false;
    }
    // A volume numbered anew keeps its inodes.
    db.setFileIdentityWithFileId(fileId, file.device, file.inode);
    return true;
}
