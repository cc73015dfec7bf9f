/*
 * Answers whether a catalogue folder or file belongs to what was opened, by id where that id was
 * met before and by path otherwise. A query bisects the opened folders first, then the cached ids
 * of folders inside and outside them, and falls back to matchPath, which compares paths and
 * records the outcome under the id. For files, the folder's own entry then decides by file id or
 * name. The private helpers take no lock and rely on the public methods holding it.
 */
#include "core/QVOpenFiles.h"

#include "core/QVUtilities.h"

#include <algorithm>

QVOpenFiles::QVOpenFiles(FolderList folders)
    : m_openFileArray(std::move(folders))
{
    // The bisections need the list in id order from the start.
    resortFolders();
}

QVOpenFiles::FolderList QVOpenFiles::openFileArray() const
{
    std::lock_guard lock(m_lock);
    return m_openFileArray;
}

void QVOpenFiles::setOpenFileArray(const FolderList& folders)
{
    std::lock_guard lock(m_lock);
    m_openFileArray = folders;
    resortFolders();
}

void QVOpenFiles::resortFolders()
{
    // Stable, so folders that still share id 0 keep the order they were given in.
    std::stable_sort(m_openFileArray.begin(), m_openFileArray.end(),
                     [](const auto& a, const auto& b) { return a->folderId() < b->folderId(); });
}

bool QVOpenFiles::containsId(const FolderList& list, qint64 folderId)
{
    const auto probe = std::make_shared<QVOpenFolderObject>(QString(), folderId);
    return QVSortFind::sortIndexOfObject(list, probe, QVariant(), false) != QVNotFound;
}

void QVOpenFiles::addId(FolderList& list, qint64 folderId)
{
    // Folders outside the catalogue share such ids, so an answer cached for one would be given to
    // another.
    if (folderId > 0)
        QVSortAdd::sortAddObject(list, std::make_shared<QVOpenFolderObject>(QString(), folderId), QVariant(), false,
                                 false);
}

QVOpenFolderObjectPtr QVOpenFiles::folderWithId(qint64 folderId) const
{
    // Opened folders not yet matched hold id 0 by default, and a search for 0 could hand back one
    // of them as the folder asked for.
    if (folderId <= 0)
        return {};
    const auto probe = std::make_shared<QVOpenFolderObject>(QString(), folderId);
    const qint64 index = QVSortFind::sortIndexOfObject(m_openFileArray, probe, QVariant(), false);
    return index == QVNotFound ? QVOpenFolderObjectPtr() : m_openFileArray.at(index);
}

std::pair<QVOpenFilesMatch, QVOpenFolderObjectPtr> QVOpenFiles::matchPath(qint64 folderId, const QString& folderPath,
                                                                        bool includeSubFolder)
{
    // The copy shares the entries, so an id set here reaches the member list too, while the
    // re-sort moves the pointers of the member list alone and leaves the loop and `entry` valid.
    const FolderList folders = m_openFileArray; // re-sorted below
    for (const QVOpenFolderObjectPtr& entry : folders) {
        const int r = QVUtilities::comparePath(entry->folderPath(), folderPath);
        if (r == QVPathRelationSame) {
            if (folderId > 0) {
                entry->setFolderId(folderId);
                resortFolders();
            }
            return {QVOpenFilesMatchFolder, entry};
        }
        // With /a opened whole, /a/b lies inside it; where files were opened in /a, /a/b does not
        // count.
        if (r == QVPathRelationAncestor && includeSubFolder && !entry->hasFiles()) {
            addId(m_openSubFolderArray, folderId);
            return {QVOpenFilesMatchSubFolder, nullptr};
        }
    }
    addId(m_notOpenFileArray, folderId);
    return {QVOpenFilesMatchNone, nullptr};
}

QVOpenFilesMatch QVOpenFiles::matchFolder(qint64 folderId, const QString& folderPath,
                                          std::optional<QVOpenFolderObject::FileList>* fileArray,
                                          QVOpenFileObjectPtr* focusOpenFileObj, bool includeSubFolder)
{
    std::lock_guard lock(m_lock);
    // Cleared first, so a subfolder match or no match leaves nothing of the caller's earlier
    // values.
    if (fileArray)
        fileArray->reset();
    if (focusOpenFileObj)
        focusOpenFileObj->reset();
    auto handOut = [&](const QVOpenFolderObject& entry) {
        if (fileArray)
            *fileArray = entry.fileArray();
        if (focusOpenFileObj)
            *focusOpenFileObj = entry.focusOpenFileObj();
    };

    if (folderId > 0) {
        if (const QVOpenFolderObjectPtr entry = folderWithId(folderId)) {
            handOut(*entry);
            return QVOpenFilesMatchFolder;
        }
        if (containsId(m_openSubFolderArray, folderId))
            return QVOpenFilesMatchSubFolder;
        if (containsId(m_notOpenFileArray, folderId))
            return QVOpenFilesMatchNone;
    }

    const auto [match, entry] = matchPath(folderId, folderPath, includeSubFolder);
    if (match == QVOpenFilesMatchFolder) {
        // A folder opened whole leaves `fileArray` at nullopt and hands out its focus file alone.
        if (entry->hasFiles())
            handOut(*entry);
        else if (focusOpenFileObj)
            *focusOpenFileObj = entry->focusOpenFileObj();
    }
    return match;
}

bool QVOpenFiles::matchFileInFolder(qint64 folderId, const QString& folderPath, qint64 fileId,
                                    const QString& fileName, bool includeSubFolder)
{
    std::lock_guard lock(m_lock);
    // The two id checks are bisections; the walk over names is left for a file id neither list
    // holds yet, and it records the id for the next query.
    auto matchInEntry = [&](QVOpenFolderObject& entry) {
        if (!entry.hasFiles())
            return true;
        if (entry.fileArrayContainsFileId(fileId))
            return true;
        if (entry.notFileArrayContainsFileId(fileId))
            return false;
        return entry.matchFileByName(fileId, fileName);
    };

    if (const QVOpenFolderObjectPtr entry = folderWithId(folderId))
        return matchInEntry(*entry);
    if (folderId > 0) {
        if (containsId(m_openSubFolderArray, folderId))
            return true;
        if (containsId(m_notOpenFileArray, folderId))
            return false;
    }

    const auto [match, entry] = matchPath(folderId, folderPath, includeSubFolder);
    if (match == QVOpenFilesMatchFolder)
        return !entry->hasFiles() || entry->matchFileByName(fileId, fileName);
    return match == QVOpenFilesMatchSubFolder;
}
