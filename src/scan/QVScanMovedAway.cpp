/*
 * Keeps what one change has gathered: photo rows held away from their paths, the folders listed,
 * and the settlement's answers by folder. A row enters once and stays in `m_held`; finding its
 * file only sets `taken`, which `holds`, `heldRows` and `goneFileIds` filter on. Folder paths go
 * through `QDir::cleanPath` before they serve as keys, so differently spelled paths meet in one
 * entry. Listings and moved-here names are handed out once and then gone.
 */
#include "scan/QVScanMovedAway.h"

#include "core/QVDatabase.h"

#include <QDir>

void QVScanMovedAway::read(QVDatabase& db, const QString& condition, qint64 id)
{
    // A query that gives no answer counts as no rows, so nothing is held for it.
    const std::optional<QList<QVPhotoIdentity::RowOf>> rows = QVPhotoIdentity::ofRows(db, condition, {id});
    QHash<qint64, QString> folders;
    for (const QVPhotoIdentity::RowOf& row : rows.value_or(QList<QVPhotoIdentity::RowOf>())) {
        // `hold` would refuse the row as well; asking here spares the look at the disk.
        if (m_held.contains(row.fileId))
            continue;
        auto folder = folders.constFind(row.folderId);
        if (folder == folders.cend())
            folder = folders.insert(row.folderId, db.pathOfFolderId(row.folderId));
        Held held{row.fileId, row.folderId, row.aliasId, *folder, row.recorded};
        // With an empty folder path, `QDir` would resolve the name against the current directory,
        // so that case is decided without a look.
        held.placeEmpty = folder->isEmpty()
            || platform::FileAttributes::lookup(QDir(*folder).filePath(row.recorded.fileName), false).isGone();
        hold(held);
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

void QVScanMovedAway::hold(const Held& held)
{
    if (m_held.contains(held.fileId))
        return;
    // `m_order` and `m_held` grow together, so an id in the order list has its entry in the hash.
    m_order.append(held.fileId);
    m_held.insert(held.fileId, held);
}

bool QVScanMovedAway::holds(qint64 fileId) const
{
    const auto found = m_held.constFind(fileId);
    return found != m_held.constEnd() && !found->taken;
}

QList<QVScanMovedAway::Held> QVScanMovedAway::heldRows() const
{
    QList<Held> rows;
    for (const qint64 fileId : m_order)
        if (const Held& held = m_held[fileId]; !held.taken)
            rows.append(held);
    return rows;
}

void QVScanMovedAway::markFound(qint64 fileId)
{
    const auto found = m_held.find(fileId);
    if (found != m_held.end())
        found->taken = true;
}

void QVScanMovedAway::markGone(qint64 fileId)
{
    // A photo whose file was found earlier goes back to not taken and keeps its recorded data. One
    // never held gets an entry with only its id, which `heldRows` then answers too.
    const auto found = m_held.find(fileId);
    if (found != m_held.end()) {
        found->taken = false;
        return;
    }
    Held held;
    held.fileId = fileId;
    hold(held);
}

QList<qint64> QVScanMovedAway::goneFileIds() const
{
    QList<qint64> ids;
    for (const qint64 fileId : m_order)
        if (!m_held[fileId].taken)
            ids.append(fileId);
    return ids;
}

void QVScanMovedAway::addFolder(const Folder& folder)
{
    const QString path = QDir::cleanPath(folder.folderPath);
    if (!m_folders.contains(path))
        m_folderOrder.append(path);
    Folder& stored = m_folders[path];
    // A folder added again replaces the stored one but keeps its place in the order. The
    // assignment also brings the caller's spelling of the path, hence the cleaned one is set again
    // after it.
    stored = folder;
    stored.folderPath = path;
}

QVScanMovedAway::Folder* QVScanMovedAway::folder(const QString& folderPath)
{
    const auto found = m_folders.find(QDir::cleanPath(folderPath));
    return found == m_folders.end() ? nullptr : &*found;
}

std::optional<QList<QVScanFolderListing::Entry>> QVScanMovedAway::takeEntries(const QString& folderPath)
{
    Folder* listed = folder(folderPath);
    // The exchange leaves nullopt behind, so a second call answers none while the folder's names
    // stay available.
    return listed ? std::exchange(listed->entries, std::nullopt) : std::nullopt;
}

void QVScanMovedAway::markNew(const QString& folderPath, const QString& name, qint64 waitingMark)
{
    m_new[QDir::cleanPath(folderPath)].insert(name, waitingMark);
}

bool QVScanMovedAway::isNew(const QString& folderPath, const QString& name, qint64* waitingMark) const
{
    const auto folder = m_new.constFind(QDir::cleanPath(folderPath));
    if (folder == m_new.cend())
        return false;
    const auto found = folder->constFind(name);
    if (found == folder->cend())
        return false;
    // Written only for a new file; on a false answer the caller's value is untouched.
    if (waitingMark)
        *waitingMark = *found;
    return true;
}

QSet<QString> QVScanMovedAway::newNames(const QString& folderPath) const
{
    const QHash<QString, qint64> names = m_new.value(QDir::cleanPath(folderPath));
    QSet<QString> set;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        set.insert(it.key());
    return set;
}

void QVScanMovedAway::markMovedHere(const QString& folderPath, const QString& name)
{
    m_movedHere[QDir::cleanPath(folderPath)].append(name);
}

QStringList QVScanMovedAway::takeMovedHere(const QString& folderPath)
{
    return m_movedHere.take(QDir::cleanPath(folderPath));
}

void QVScanMovedAway::markSettled(const QString& folderPath) { m_settled.insert(QDir::cleanPath(folderPath)); }

bool QVScanMovedAway::isSettled(const QString& folderPath) const
{
    return m_settled.contains(QDir::cleanPath(folderPath));
}
