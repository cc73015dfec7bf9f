#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The names of the files of a write, watched in their folders from before
// the files are checked until the tool is done with them: a
// name that something creates, removes or renames (but for the tool's own
// rename of its temporary file over it) may hold another file than the one
// checked, and the tool may have written that one. So is every name of a
// folder that is itself moved or removed meanwhile, and every name when the
// system dropped events. Inotify; where the system's limits refuse it,
// nothing is watched and nothing is told (isWatching()). Another machine's
// changes on a network volume are not seen. One thread at a time.
class QVWritePathWatch {
public:
    explicit QVWritePathWatch(const QStringList& paths);
    ~QVWritePathWatch();
    QVWritePathWatch(const QVWritePathWatch&) = delete;
    QVWritePathWatch& operator=(const QVWritePathWatch&) = delete;

    bool isWatching() const { return m_fd >= 0; }
    // The paths whose names changed hands since the watch began (or since
    // their restart()), as the events read now tell; each call adds what
    // came since.
    QSet<QString> changedPaths();
    // Watches `paths` anew from now on: what happened to their names until
    // now no longer counts.
    void restart(const QStringList& paths);

private:
    struct Folder {
        QString path;
        QHash<QString, QString> paths; // file name -> path
    };
    void readEvents();

    int m_fd = -1;
    QHash<int, Folder> m_folders; // by watch descriptor
    // Renames from a temporary file of the tool seen, by their cookie.
    QHash<quint32, QString> m_toolRenames;
    QSet<QString> m_changed;
};
