#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace platform {

// The inotify watches of one event stream: a watch on every folder below the
// watched roots (added as folders appear, dropped as they go), and watches on
// the folders along the path to each root, so that a root that is moved or
// deleted, or whose parent is renamed, is reported as a root change and
// watched again once its path exists again. It turns the kernel's events into
// (path, flags) reports with the stream's flags. Folders are added through a
// work list that the owner works off in small steps, so that a large tree
// never holds up reading events; every new folder is listed after its watch
// is in place, so no file created in it is missed. Used by one thread only.
class FileSystemEventStreamWatchTree {
public:
    struct Sink {
        std::function<void(const QString& path, quint32 flags)> report;
        // The new path of a move whose old path in the watched trees was
        // read in the same buffer; without it, report takes the new path.
        std::function<void(const QString& from, const QString& to, quint32 flags)> reportMove;
        // A folder was left out because the watch limit was reached (other
        // refusals are told through leftOut() only).
        std::function<void()> watchLimitReached;
    };

    // `maxWatches` above 0 caps the watches below the kernel's own limit.
    FileSystemEventStreamWatchTree(int inotifyFd, int maxWatches, Sink sink);
    ~FileSystemEventStreamWatchTree();
    FileSystemEventStreamWatchTree(const FileSystemEventStreamWatchTree&) = delete;
    FileSystemEventStreamWatchTree& operator=(const FileSystemEventStreamWatchTree&) = delete;

    // Watches exactly these roots (clean absolute paths); an empty list drops
    // every watch. Watches of roots that stay are kept.
    void setRoots(const QStringList& roots);

    // Watches the folder and all below it anew: a volume was mounted or
    // unmounted there, so the folders at its path are others now.
    void rewatch(const QString& folder);

    // Handles one buffer read from the inotify descriptor.
    void handleEvents(const char* buffer, qsizetype length);

    bool hasPendingWork() const { return m_reconcileNeeded || !m_walk.empty(); }
    // Re-checks the roots when events asked for it, then adds up to
    // `maxFolders` folders of the work list.
    void work(int maxFolders);

    int watchCount() const { return static_cast<int>(m_watches.size()); }
    // Whether a folder was left out at the watch limit.
    bool isWatchLimitReached() const { return m_limitRefusals > 0; }
    // The folders left unwatched (at the limit, or refused otherwise), sorted;
    // the folders inside them are not walked.
    QStringList leftOut() const;
    // Changes whenever leftOut() does (it may change without it).
    quint64 leftOutVersion() const { return m_leftOutVersion; }

private:
    struct Watch {
        QString path;
        bool tree = false;  // a folder below a root (or a root)
        bool chain = false; // a folder on the path to a root
    };
    struct Root {
        QString path;
        std::optional<std::pair<quint64, quint64>> identity; // device, inode
        bool outer = false; // not inside another root
        bool quiet = false; // its volume went away: left to the mount handling
    };
    struct WalkItem {
        QString path;
        bool reportContents = false; // a new folder: its contents are new too
        bool resync = false;         // list it again even when watched
    };
    struct AddResult {
        int wd = -1;
        int error = 0;
    };

    void handleEvent(int wd, quint32 mask, quint32 cookie, const QString& name,
                     const QHash<quint32, std::pair<int, QString>>& movesTo);
    void handleTreeEntry(const QString& path, quint32 mask, quint32 cookie,
                         const QHash<quint32, std::pair<int, QString>>& movesTo);
    void overflow();
    void reconcileRoots();
    void updateChain();
    void walkOne(const WalkItem& item);
    void leaveOut(const QString& path, int error);
    void dropLeftOut(const QString& path);
    void dropLeftOutInside(const QString& path);

    AddResult addWatch(const QString& path, quint32 mask);
    void forget(int wd);
    void dropTree(int wd);
    void dropChain(int wd);
    void dropTreeUnder(const QString& path);
    void renameTree(const QString& from, const QString& to);
    void enqueue(WalkItem item);

    bool isUnderOuterRoot(const QString& path) const;
    bool isRootOrOnPathToRoot(const QString& path) const;
    bool isRoot(const QString& path) const;
    void report(const QString& path, quint32 flags);
    void reportMoveTo(const QString& path, quint32 flags, quint32 cookie);

    int m_fd;
    int m_maxWatches;
    // The old paths of the moves out of watched folders in the buffer being
    // handled, and in the one before it (the two halves of a move may be
    // read apart), by cookie.
    QHash<quint32, QString> m_movesFrom;
    QHash<quint32, QString> m_movesFromBefore;
    Sink m_sink;
    QList<Root> m_roots;
    QHash<int, Watch> m_watches;
    QHash<QString, int> m_treeByPath;
    QHash<QString, int> m_chainByPath;
    QHash<QString, int> m_leftOut; // the errno each was refused with
    quint64 m_leftOutVersion = 0;  // bumped whenever m_leftOut changes
    int m_limitRefusals = 0;       // the entries of m_leftOut refused with ENOSPC
    std::deque<WalkItem> m_walk;
    bool m_reconcileNeeded = false;
};

} // namespace platform
