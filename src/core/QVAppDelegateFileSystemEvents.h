#pragma once

#include "core/QVAliasObject.h"
#include "platform/FileSystemEventStream.h"

#include <QList>
#include <QString>
#include <QVariantMap>

class QVAppDelegate;
struct QVAppDelegateServices;

// How the application delegate follows the disk while the program runs: the
// file-system event stream over the mounted root folders, volumes mounted
// and unmounted, and the list of root folders held under access. Changes
// inside the selected folders become catalogue edits for the scan thread
// (re-scans of the touched folders, a check of the shown photos); changes to
// folders refresh the source list; changes to roots and volumes re-resolve
// the roots and update the access and watch lists. Main thread only, unless
// noted.
struct QVAppDelegateFileSystemEvents {
    // Puts the operations below into the delegate's hooks.
    static void install(QVAppDelegateServices& services);

    // Updates the watched list from a background thread and returns at once;
    // of several updates, the latest request's list is the one watched.
    static void updateWatchPathsInBackground(QVAppDelegate& delegate);
    // Watches the root-folder manager's watch list (the paths of the mounted
    // roots that are not zombies), restarting the stream only when the list
    // changed; an empty list stops it. The first time the kernel's watch
    // limit leaves folders unwatched, the status line says so.
    static void updateWatchPaths(QVAppDelegate& delegate);
    // Says in the main window's status line that the watch limit left
    // folders unwatched (what the stream announces once).
    static void watchLimitReached(QVAppDelegate& delegate);
    // The folders the stream cannot watch now (what it announces once its
    // watches are added, and after each change; empty when all are
    // watched). The first time in the run that some are, a notice says how
    // many and how to raise the system's limit; while some are, they are
    // looked at again every unwatched rescan interval and whenever the
    // program comes to the front (rescanUnwatched).
    static void foldersUnwatched(QVAppDelegate& delegate, const QStringList& folders);
    // The selected folders at or inside the unwatched ones are scanned
    // again, as for changes that went unseen.
    static void rescanUnwatched(QVAppDelegate& delegate);
    static constexpr int defaultUnwatchedRescanIntervalMs = 60000;
    // For tests.
    static void setUnwatchedRescanIntervalMs(int intervalMs);
    // Starts access to the roots that need it now and stops it for those
    // that no longer do, keeping the list as startAccessURLArray.
    static void updateStartAccessURLs(QVAppDelegate& delegate);

    // One delivery of the stream, against the selected folders: a root's
    // own path changing re-resolves the roots there; a folder created,
    // removed or renamed re-lists the source list around it, and when it
    // lies in a selected folder a removal asks for a check of the shown
    // photos and a rename for a check and a recursive re-scan of it; an
    // image file modified, removed or renamed in a selected folder asks for
    // a re-scan of its folder and, when it went away, a check; changes that
    // went unseen (must-scan events) ask for a check and a recursive
    // re-scan of the selected folders they cover. A folder or image file
    // moved inside the watched trees (both halves of the move seen) has its
    // catalogue rows carried to the new path. Afterwards, in order:
    // roots re-resolved update the access and watch lists and rebuild the
    // source list's categories, changed folder lists reload the source
    // list, then the moves, the check and the re-scans are queued.
    static void fileSystemEventsOccurred(QVAppDelegate& delegate, const QList<platform::FileSystemEvent>& events);
    // A volume was mounted or unmounted ("NSDevicePath": its mount point).
    static void volumesDidMount(QVAppDelegate& delegate, const QVariantMap& notification);
    static void volumesDidUnmount(QVAppDelegate& delegate, const QVariantMap& notification);

private:
    static void volumesDidChange(QVAppDelegate& delegate, const QVAliasArray& changed, bool replay);
    // A volume mounted or unmounted at a folder below a root that is not
    // its own: the folders there are watched anew and scanned again.
    static void volumeChangedInsideRoot(QVAppDelegate& delegate, const QVariantMap& notification);
};
