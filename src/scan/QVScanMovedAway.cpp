#include "scan/QVScanMovedAway.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVPhotoIdentity.h"
#include "model/QVFolderMetadataRows.h"
#include "platform/FileAttributes.h"
#include "platform/Null.h"
#include "platform/OwnChangeRegistry.h"

namespace {

const QString kHeldColumns = QStringLiteral(
    "select ImageFile.Id,ImageFile.FolderId,Folder.AliasId,ImageFile.FileName,ImageFile.FileSize,"
    "ImageFile.ModificationDate,FileIdentity.Device,FileIdentity.Inode,ImageFile.MD5_1,ImageFile.MD5_2,"
    "FileIdentity.Fingerprint,FileIdentity.MiddleFingerprint,ImageFile.ImageWidth,ImageFile.ImageHeight,"
    "Exif.DateTimeOriginal,Exif.SubsecTimeOriginal "
    "from ImageFile left join FileIdentity on FileIdentity.FileId = ImageFile.Id "
    "left join Folder on Folder.Id = ImageFile.FolderId left join Exif on Exif.FileId = ImageFile.Id where ");

std::optional<std::pair<quint64, quint64>> pairOf(const QVariant& first, const QVariant& second)
{
    if (platform::isAbsent(first) || platform::isAbsent(second))
        return std::nullopt;
    return std::make_pair(quint64(first.toLongLong()), quint64(second.toLongLong()));
}

} // namespace

void QVScanMovedAway::read(QVDatabase& db, const QString& condition, qint64 id, bool contested)
{
    QVDatabaseResultSet rows = db.executeQuery(kHeldColumns + condition, {id});
    while (rows.next()) {
        Held held;
        held.fileId = rows.value(0).toLongLong();
        if (m_held.contains(held.fileId))
            continue;
        held.folderId = rows.value(1).toLongLong();
        held.aliasId = rows.value(2).toLongLong();
        held.fileName = rows.value(3).toString();
        held.fileSize = rows.value(4).toLongLong();
        held.modificationDate = rows.value(5).toDouble();
        held.identity = pairOf(rows.value(6), rows.value(7));
        held.digest = pairOf(rows.value(8), rows.value(9));
        if (!platform::isAbsent(rows.value(10)))
            held.fingerprint = rows.value(10).toLongLong();
        if (!platform::isAbsent(rows.value(11)))
            held.middleFingerprint = rows.value(11).toLongLong();
        held.pixelSize = QSize(rows.value(12).toInt(), rows.value(13).toInt());
        held.captureTime = QVPhotoIdentity::captureTimeOf({{QStringLiteral("DateTimeOriginal"), rows.value(14)},
                                                           {QStringLiteral("SubsecTimeOriginal"), rows.value(15)}});
        held.contested = contested;
        if (held.identity)
            m_byInode.insert(held.identity->second, held.fileId);
        m_byName.insert(held.fileName, held.fileId);
        m_order.append(held.fileId);
        m_held.insert(held.fileId, held);
    }
    rows.close();
}

void QVScanMovedAway::holdGone(QVDatabase& db, const QList<qint64>& folderIds, const QList<qint64>& fileIds)
{
    for (const qint64 folderId : folderIds) {
        if (m_folderIds.contains(folderId))
            continue;
        m_folderIds.append(folderId);
        read(db, QStringLiteral("ImageFile.FolderId = ?"), folderId, false);
    }
    for (const qint64 fileId : fileIds)
        read(db, QStringLiteral("ImageFile.Id = ?"), fileId, false);
}

void QVScanMovedAway::holdContested(QVDatabase& db, qint64 fileId)
{
    read(db, QStringLiteral("ImageFile.Id = ?"), fileId, true);
}

QVPhotoIdentity::Known QVScanMovedAway::knownOf(const Held& held)
{
    QVPhotoIdentity::Known known = QVPhotoIdentity::ofKept(held);
    known.captureTime = held.captureTime;
    known.pixelSize = held.pixelSize;
    return known;
}

bool QVScanMovedAway::sameContent(const Held& held, const QString& path)
{
    // Found by name or fingerprint: a stored digest must agree.
    std::optional<std::optional<std::pair<quint64, quint64>>> made;
    return QVPhotoIdentity::digestAgrees(QVPhotoIdentity::Likeness::Fingerprint, held.digest, path, made);
}

qint64 QVScanMovedAway::take(const QString& path, const QString& name, qint64 aliasId,
                             const platform::FileAttributes& file)
{
    Held* best = nullptr;
    int bestScore = -1;
    const auto consider = [&](Held& held, int score) {
        if (score > bestScore || (score == bestScore && held.fileId < best->fileId)) {
            best = &held;
            bestScore = score;
        }
    };
    const QVPhotoIdentity::Known found = QVPhotoIdentity::ofFile(name, file);
    for (auto it = m_byInode.constFind(file.inode); it != m_byInode.constEnd() && it.key() == file.inode; ++it) {
        Held& held = m_held[it.value()];
        if (!held.taken && QVPhotoIdentity::likeness(knownOf(held), found) == QVPhotoIdentity::Likeness::Inode)
            consider(held, (held.identity->first == file.device ? 2 : 0) + (held.fileName == name ? 1 : 0));
    }
    // A file copied to its new place and deleted from the old one, or one
    // on a volume whose inodes do not last (memory cards): a gone photo with
    // the same name, size and time (of the same root first), and the same
    // content when its digest is stored.
    if (!best) {
        for (auto it = m_byName.constFind(name); it != m_byName.constEnd() && it.key() == name; ++it) {
            Held& held = m_held[it.value()];
            if (!held.taken && !held.contested
                && QVPhotoIdentity::likeness(knownOf(held), found) >= QVPhotoIdentity::Likeness::NameSizeTime
                && sameContent(held, path))
                consider(held, held.aliasId == aliasId ? 1 : 0);
        }
    }
    if (!best)
        return 0;
    best->taken = true;
    return best->fileId;
}

qint64 QVScanMovedAway::takeByFingerprint(const QString& path, qint64 aliasId, qint64 fileSize, qint64 fingerprint,
                                          const std::optional<qint64>& middleFingerprint)
{
    Held* best = nullptr;
    for (const qint64 fileId : std::as_const(m_order)) {
        Held& held = m_held[fileId];
        QVPhotoIdentity::Known found;
        found.fileSize = fileSize;
        found.fingerprint = fingerprint;
        found.middleFingerprint = middleFingerprint;
        if (held.taken || held.contested
            || QVPhotoIdentity::likeness(knownOf(held), found) != QVPhotoIdentity::Likeness::Fingerprint)
            continue;
        if (!best || (held.aliasId == aliasId && best->aliasId != aliasId))
            best = &held;
    }
    if (!best || !sameContent(*best, path))
        return 0;
    best->taken = true;
    return best->fileId;
}

qint64 QVScanMovedAway::takeByName(const QSet<qint64>& folderIds, const QString& name)
{
    for (auto it = m_byName.constFind(name); it != m_byName.constEnd() && it.key() == name; ++it) {
        Held& held = m_held[it.value()];
        if (!held.taken && !held.contested && folderIds.contains(held.folderId)) {
            held.taken = true;
            return held.fileId;
        }
    }
    return 0;
}

qint64 QVScanMovedAway::heldOfSameCapture(qint64 folderId, const QVPhotoIdentity::Known& found) const
{
    qint64 same = 0;
    for (const qint64 fileId : m_order) {
        const Held& held = m_held[fileId];
        if (held.taken || held.folderId != folderId || !QVPhotoIdentity::isSameCapture(knownOf(held), found))
            continue;
        if (same != 0)
            return 0;
        same = fileId;
    }
    return same;
}

void QVScanMovedAway::defer(qint64 fileId, const QVariantMap& record) { m_deferred.append({fileId, record}); }

QList<std::pair<qint64, QVariantMap>> QVScanMovedAway::takeDeferred() { return std::exchange(m_deferred, {}); }

qint64 QVScanMovedAway::folderOf(qint64 fileId) const
{
    const auto found = m_held.constFind(fileId);
    return found == m_held.constEnd() ? 0 : found->folderId;
}

bool QVScanMovedAway::holds(qint64 fileId) const
{
    const auto found = m_held.constFind(fileId);
    return found != m_held.constEnd() && !found->taken;
}

bool QVScanMovedAway::holdsContestedAt(qint64 folderId, const QString& fileName) const
{
    for (auto it = m_byName.constFind(fileName); it != m_byName.constEnd() && it.key() == fileName; ++it) {
        const Held& held = m_held[it.value()];
        if (held.contested && !held.taken && held.folderId == folderId)
            return true;
    }
    return false;
}

QList<QVScanMovedAway::Place> QVScanMovedAway::contested(bool taken) const
{
    QList<Place> places;
    for (const qint64 fileId : m_order) {
        const Held& held = m_held[fileId];
        if (held.contested && held.taken == taken)
            places.append({held.fileId, held.folderId, held.fileName});
    }
    return places;
}

QList<QVScanMovedAway::Sought> QVScanMovedAway::sought() const
{
    QList<Sought> found;
    for (const qint64 fileId : m_order) {
        const Held& held = m_held[fileId];
        if (!held.contested && !held.taken && held.identity)
            found.append({fileId, held.identity->first, held.identity->second, held.fileSize, held.modificationDate});
    }
    return found;
}

void QVScanMovedAway::markFound(qint64 fileId)
{
    const auto found = m_held.find(fileId);
    if (found != m_held.end())
        found->taken = true;
}

QList<qint64> QVScanMovedAway::goneFileIds() const
{
    QList<qint64> ids;
    for (const qint64 fileId : m_order) {
        const Held& held = m_held[fileId];
        if (!held.contested && !held.taken)
            ids.append(fileId);
    }
    return ids;
}

bool QVScanMovedAway::isRecordedFile(QVDatabase& db, qint64 fileId, const QString& path,
                                     const platform::FileAttributes& file, QVFolderMetadataRows* folderRows)
{
    std::optional<std::pair<quint64, quint64>> stored;
    if (folderRows) {
        const QVariantMap row =
            folderRows->firstRow(QStringLiteral("FileIdentity"), {QStringLiteral("Device"), QStringLiteral("Inode")}, fileId);
        if (!row.isEmpty())
            stored = pairOf(row.value(QStringLiteral("Device")), row.value(QStringLiteral("Inode")));
    } else {
        stored = db.fileIdentityWithFileId(fileId);
    }
    if (stored && stored->first == file.device && stored->second == file.inode)
        return true;
    // The metadata writes replace the file before the row is updated.
    if (platform::OwnChangeRegistry::shared()->isOwnChange(path))
        return true;
    QVPhotoIdentity::Known recorded;
    recorded.identity = stored;
    if (QVPhotoIdentity::atPath(recorded, QVPhotoIdentity::ofFile(QString(), file)) == QVPhotoIdentity::AtPath::Contested)
        return false;
    // A volume numbered anew keeps its inodes.
    db.setFileIdentityWithFileId(fileId, file.device, file.inode);
    return true;
}
