#pragma once

#include "core/QVOpenFolderObject.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// The answer of QVOpenFiles::matchFolder.
enum QVOpenFilesMatch : int {
    QVOpenFilesMatchFolder = 0,    // the folder itself was opened
    QVOpenFilesMatchSubFolder = 1, // it lies inside an opened whole folder
    QVOpenFilesMatchNone = -1,
};

// The image files and folders opened from outside, with the match queries
// that the scan passes and the large view ask. The queries fill id caches
// as they meet catalogue folders and files, so each later answer for the
// same id is one bisection instead of a walk with path comparisons. Ids of
// 0 or less (a folder or file not in the catalogue) are never cached.
// Safe from the main and the scan thread: each query holds the set's lock
// for its whole run.
class QVOpenFiles {
public:
    using FolderList = QList<QVOpenFolderObjectPtr>;

    explicit QVOpenFiles(FolderList folders = {});

    // The opened folders, in folder id order once they learnt their ids.
    FolderList openFileArray() const;
    void setOpenFileArray(const FolderList& folders);

    // Whether the catalogue folder (id, path) was opened itself (its file
    // list and focus file are handed out), lies inside an opened whole
    // folder (only with includeSubFolder), or neither.
    QVOpenFilesMatch matchFolder(qint64 folderId, const QString& folderPath,
                                 std::optional<QVOpenFolderObject::FileList>* fileArray,
                                 QVOpenFileObjectPtr* focusOpenFileObj, bool includeSubFolder);

    // Whether the catalogue file (id and name, in the folder of id / path)
    // is one of the opened files.
    bool matchFileInFolder(qint64 folderId, const QString& folderPath, qint64 fileId, const QString& fileName,
                           bool includeSubFolder);

private:
    void resortFolders();
    // The walk over the opened folders by path (ids are learnt and cached
    // on the way): the entry that is the folder, or whether an opened whole
    // folder holds it.
    std::pair<QVOpenFilesMatch, QVOpenFolderObjectPtr> matchPath(qint64 folderId, const QString& folderPath,
                                                                 bool includeSubFolder);
    QVOpenFolderObjectPtr folderWithId(qint64 folderId) const;
    static bool containsId(const FolderList& list, qint64 folderId);
    static void addId(FolderList& list, qint64 folderId);

    mutable std::mutex m_lock;
    FolderList m_openFileArray;
    FolderList m_openSubFolderArray;
    FolderList m_notOpenFileArray;
};

Q_DECLARE_METATYPE(std::shared_ptr<QVOpenFiles>)
