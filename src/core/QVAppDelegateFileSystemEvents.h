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
    // removed or renamed re-lists the source list around it. What changed
    // in or around the shown folders is gathered into one change: the
    // folder of every file that changed there (of any name: a file's kind
    // is its content's), both folders of a file moved in or out of them,
    // a folder renamed inside the roots (its rows carried along first) or
    // removed, with the folders below it, and the shown folders covered by
    // changes that went unseen (must-scan events), whole. Once the disk has
    // been quiet `changeQuietMs` (or five times that since the change
    // began), the change is settled as a start settles one
    // (QVAppDelegate::settleChange). Afterwards, in order: roots
    // re-resolved update the access and watch lists and rebuild the source
    // list's categories, and changed folder lists reload the source list.
    static void fileSystemEventsOccurred(QVAppDelegate& delegate, const QList<platform::FileSystemEvent>& events);
    // Settles what was gathered at once (for tests).
    static void settlePendingChange(QVAppDelegate& delegate);
    static constexpr int defaultChangeQuietMs = 400;
    // For tests.
    static void setChangeQuietMs(int quietMs);
    // A volume was mounted or unmounted ("NSDevicePath": its mount point).
    static void volumesDidMount(QVAppDelegate& delegate, const QVariantMap& notification);
    static void volumesDidUnmount(QVAppDelegate& delegate, const QVariantMap& notification);

private:
    static void volumesDidChange(QVAppDelegate& delegate, const QVAliasArray& changed, bool replay);
    // A volume mounted or unmounted at a folder below a root that is not
    // its own: the folders there are watched anew and scanned again.
    static void volumeChangedInsideRoot(QVAppDelegate& delegate, const QVariantMap& notification, bool mounted);
};
