#pragma once

#include "platform/OwnChangeRegistry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {

// One change on disk, as a delivery of FileSystemEventStream hands it over.
struct FileSystemEvent {
    // Grows with every event of the stream, across restarts; never 0.
    quint64 eventId = 0;
    // When the first change of this delivery at this path was read.
    QDateTime date;
    // Absolute, without a trailing "/" (except for "/" itself).
    QString path;
    // FileSystemEventStream::Flag bits.
    quint32 flags = 0;
    // At the new path of a file or folder moved inside the watched trees
    // (ItemRenamed): its old path, when the two halves of the move were read
    // together; else empty.
    QString movedFrom;
};

struct FileSystemEventStreamOptions {
    // How long changes are collected before one delivery hands them over,
    // counted from the first change of the delivery.
    int latencyMs = 1000;
    // Above 0: at most this many watches (the kernel's own limit always applies).
    int maxWatches = 0;
    // Changes at these paths are not reported; null reports all but the
    // metadata tool's temporary files.
    std::shared_ptr<OwnChangeRegistry> ownChanges = OwnChangeRegistry::shared();
};

// A stream of file-level events from every folder below a list of root
// folders, on inotify. A reader thread keeps a watch on each folder (adding
// new ones, the large initial walk included, on that thread, so the caller
// never waits for it) and collects the events; after the latency it hands
// them to the handler on the main thread, in the default run-loop mode only
// (not while a modal dialog, popup menu or drag runs), as one non-empty
// list, coalesced to one event per path and kind, in the order the paths
// first changed. The program's own changes are left out. Changes to the path
// of a root itself (the root, or a folder above it, moved or deleted, or a
// folder appearing at the root's path again) come as RootChanged at the
// root's path, and the root is watched again as soon as its path names a
// folder. All members are safe from any thread; no delivery starts after
// stop() or the destructor.
class FileSystemEventStream {
public:
    enum Flag : quint32 {
        // Everything at and below the path may have changed unseen: the
        // kernel's queue overflowed (with KernelDropped, one event per root)
        // or the folder could not be watched at the watch limit.
        MustScanSubDirs = 0x00000001,
        KernelDropped = 0x00000004,
        RootChanged = 0x00000020,
        ItemCreated = 0x00000100,
        ItemRemoved = 0x00000200,
        // Both the old and the new path of a move get one.
        ItemRenamed = 0x00000800,
        ItemModified = 0x00001000,
        ItemIsFile = 0x00010000,
        ItemIsDir = 0x00020000,
        ItemIsSymlink = 0x00040000,
    };

    using Handler = std::function<void(const QList<FileSystemEvent>& events)>;

    explicit FileSystemEventStream(Handler handler, FileSystemEventStreamOptions options = {});
    ~FileSystemEventStream();
    FileSystemEventStream(const FileSystemEventStream&) = delete;
    FileSystemEventStream& operator=(const FileSystemEventStream&) = delete;

    // Watches exactly `paths` from now on (events from now on only); roots
    // already watched keep their watches. An empty list stops the stream.
    void start(const QStringList& paths);
    void stop();

    // Compares `paths` with the watched list and, when they differ, starts
    // on `paths`, all as one step under the stream's lock, so that of two
    // updates from different threads the later one is what is watched.
    // Without `isEqual` the lists are compared as sets of exact texts.
    // Answers whether the watched list changed.
    using PathListEquality = std::function<bool(const QStringList& watched, const QStringList& paths)>;
    bool updatePaths(const QStringList& paths, const PathListEquality& isEqual = {});

    // Watches `folder` (inside the roots) and everything below it anew: a
    // volume was mounted or unmounted there, and what its path holds is
    // another folder now (no watch sees a mount).
    void rewatch(const QString& folder);

    // The list given to the last start (as given); empty while stopped.
    QStringList paths() const;
    bool isRunning() const;

    // Runs once in the stream's life, on the main thread as deliveries do,
    // the first time a folder is left unwatched at the watch limit (to say
    // so in the status line).
    void setWatchLimitHandler(std::function<void()> handler);
    // Whether some folder of the current roots is left unwatched at the
    // watch limit.
    bool isWatchLimitReached() const;
    // Runs on the main thread as deliveries do with the folders left
    // unwatched (at the limit or for another refusal; the folders inside
    // them are not watched either), once the watches are all added and
    // whenever that list changes after; an empty list once all are watched
    // again.
    void setUnwatchedFoldersHandler(std::function<void(const QStringList& folders)> handler);
    // The folders left unwatched, sorted.
    QStringList unwatchedFolders() const;

    // For tests, process-wide: from now on a folder's watch fails with the
    // errno `failure` answers for its path (0: it is added as usual).
    static void setWatchFailureForTesting(std::function<int(const QString& path)> failure);
    static int watchFailureForTesting(const QString& path);

    // Whether the reader thread has taken the latest start or stop and
    // finished adding the watches it knows of.
    bool isSettled() const;
    int watchCount() const;
    quint64 latestEventId() const;

    // For tests: while suspended the reader thread reads no events, so that
    // the kernel's queue fills up.
    void setReadingSuspendedForTesting(bool suspended);

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace platform
