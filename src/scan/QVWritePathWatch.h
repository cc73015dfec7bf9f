#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The names of the files of a write, watched in their folders from before
// the files are checked until the tool is done with them: a
// name that something creates, removes or renames (but for the tool's own
// rename of its temporary file over it) may hold another file than the one
// checked, and the tool may have written that one. So is every name of a
// folder that is itself moved or removed meanwhile, and every name when the
// system dropped events. Inotify; where the system's limits refuse it,
// nothing is watched and nothing is told (isWatching()). Another machine's
// changes on a network volume are not seen. One thread at a time.
//
// A folder further up renamed, removed or mounted over moves no watched
// folder, and its events come to none of them: what tells it is that a
// folder's path leads to another folder than the one watched (by device
// and inode), or to a folder where none was. Each folder's path is looked
// at again as its names are asked about, one look per folder of the paths
// asked: no folder above is watched, whatever the depth of the photos.
class QVWritePathWatch {
public:
    explicit QVWritePathWatch(const QStringList& paths);
    ~QVWritePathWatch();
    QVWritePathWatch(const QVWritePathWatch&) = delete;
    QVWritePathWatch& operator=(const QVWritePathWatch&) = delete;

    bool isWatching() const { return m_fd >= 0; }
    // Those of `paths` whose names changed hands since the watch began (or
    // since their restart()), as the events read now tell, and those whose
    // folder's path leads to another folder now; each call adds what came
    // since.
    QSet<QString> changedPaths(const QStringList& paths);
    // Watches `paths` anew from now on: what happened to their names until
    // now no longer counts. Answers those of them whose folder's path leads
    // to another folder now than the one watched: what happens to their
    // names there is not seen, and a file found there is not the one of
    // the path watched.
    QSet<QString> restart(const QStringList& paths);

private:
    struct Folder {
        QHash<QString, QString> paths; // file name -> path
    };
    // What a folder's path led to as the watch began.
    struct FolderPath {
        // The folder watched (device, inode); none when no folder was there.
        std::optional<std::pair<quint64, quint64>> identity;
        // The path led to another folder while its watch was set: which
        // one is watched is not known.
        bool unsure = false;
    };
    void readEvents();
    // Those of `paths` whose folder's path leads to another folder now.
    QSet<QString> movedFolderPaths(const QStringList& paths) const;

    int m_fd = -1;
    QHash<int, Folder> m_folders; // by watch descriptor
    QHash<QString, FolderPath> m_folderPaths; // by the folder's path
    QHash<QString, QString> m_folderOfPath;   // path -> its folder's path
    // Renames from a temporary file of the tool seen, by their cookie.
    QHash<quint32, QString> m_toolRenames;
    QSet<QString> m_changed;
};
