#include "scan/QVScanMovedAway.h"

#include "core/QVDatabase.h"

#include <QDir>

void QVScanMovedAway::read(QVDatabase& db, const QString& condition, qint64 id)
{
    const std::optional<QList<QVPhotoIdentity::RowOf>> rows = QVPhotoIdentity::ofRows(db, condition, {id});
    for (const QVPhotoIdentity::RowOf& row : rows.value_or(QList<QVPhotoIdentity::RowOf>())) {
        if (m_held.contains(row.fileId))
            continue;
        const Held held{row.fileId, row.folderId, row.aliasId, row.recorded};
        const QVPhotoIdentity::Known& known = held.recorded;
        if (known.identity)
            m_byInode.insert(known.identity->second, held.fileId);
        m_byName.insert(known.fileName, held.fileId);
        m_bySize.insert(known.fileSize.value_or(0), held.fileId);
        m_order.append(held.fileId);
        m_held.insert(held.fileId, held);
    }
}

void QVScanMovedAway::holdGone(QVDatabase& db, const QList<qint64>& folderIds, const QList<qint64>& fileIds)
{
    for (const qint64 folderId : folderIds) {
        if (m_folderIds.contains(folderId))
            continue;
        m_folderIds.append(folderId);
        read(db, QStringLiteral("ImageFile.FolderId = ?"), folderId);
    }
    for (const qint64 fileId : fileIds)
        read(db, QStringLiteral("ImageFile.Id = ?"), fileId);
}

QList<QVScanMovedAway::Held> QVScanMovedAway::candidatesFor(const QVPhotoIdentity::Known& found) const
{
    QSet<qint64> ids;
    if (found.identity)
        for (auto it = m_byInode.constFind(found.identity->second);
             it != m_byInode.cend() && it.key() == found.identity->second; ++it)
            if (QVPhotoIdentity::sameFile(m_held[*it].recorded, found))
                ids.insert(*it);
    for (auto it = m_byName.constFind(found.fileName); it != m_byName.cend() && it.key() == found.fileName; ++it)
        if (QVPhotoIdentity::likeness(m_held[*it].recorded, found) == QVPhotoIdentity::Likeness::NameSizeTime)
            ids.insert(*it);
    if (found.fingerprint && found.fileSize)
        for (auto it = m_bySize.constFind(*found.fileSize); it != m_bySize.cend() && it.key() == *found.fileSize; ++it)
            if (QVPhotoIdentity::sameContent(m_held[*it].recorded, found))
                ids.insert(*it);
    QList<Held> candidates;
    for (const qint64 id : std::as_const(ids))
        if (!m_held[id].taken)
            candidates.append(m_held[id]);
    return candidates;
}

bool QVScanMovedAway::holdsSize(qint64 fileSize) const
{
    for (auto it = m_bySize.constFind(fileSize); it != m_bySize.cend() && it.key() == fileSize; ++it)
        if (!m_held[*it].taken)
            return true;
    return false;
}

QList<QVScanMovedAway::Held> QVScanMovedAway::heldIn(const QSet<qint64>& folderIds, const QString& name) const
{
    QList<Held> found;
    for (auto it = m_byName.constFind(name); it != m_byName.cend() && it.key() == name; ++it) {
        const Held& held = m_held[*it];
        if (!held.taken && folderIds.contains(held.folderId))
            found.append(held);
    }
    return found;
}

bool QVScanMovedAway::holds(qint64 fileId) const
{
    const auto found = m_held.constFind(fileId);
    return found != m_held.constEnd() && !found->taken;
}

void QVScanMovedAway::markFound(qint64 fileId)
{
    const auto found = m_held.find(fileId);
    if (found != m_held.end())
        found->taken = true;
}

QList<QVScanMovedAway::Sought> QVScanMovedAway::sought() const
{
    QList<Sought> found;
    for (const qint64 fileId : m_order) {
        const Held& held = m_held[fileId];
        if (!held.taken && held.recorded.identity)
            found.append({fileId, held.recorded.identity->first, held.recorded.identity->second,
                          held.recorded.fileSize.value_or(0), held.recorded.modificationDate.value_or(0)});
    }
    return found;
}

QList<qint64> QVScanMovedAway::goneFileIds() const
{
    QList<qint64> ids;
    for (const qint64 fileId : m_order)
        if (!m_held[fileId].taken)
            ids.append(fileId);
    return ids;
}

void QVScanMovedAway::markSettled(const QString& folderPath) { m_settled.insert(QDir::cleanPath(folderPath)); }

bool QVScanMovedAway::isSettled(const QString& folderPath) const
{
    return m_settled.contains(QDir::cleanPath(folderPath));
}

void QVScanMovedAway::keep(const Kept& kept)
{
    m_kept.append(kept);
    m_keptPaths.insert(QDir(QDir::cleanPath(kept.folderPath)).filePath(kept.fileName));
}

bool QVScanMovedAway::isKept(const QString& folderPath, const QString& fileName) const
{
    return m_keptPaths.contains(QDir(QDir::cleanPath(folderPath)).filePath(fileName));
}

QList<QVScanMovedAway::Kept> QVScanMovedAway::takeKept()
{
    m_keptPaths.clear();
    return std::exchange(m_kept, {});
}

bool QVScanMovedAway::markShown(qint64 fileId)
{
    if (m_shown.contains(fileId))
        return false;
    m_shown.insert(fileId);
    return true;
}
