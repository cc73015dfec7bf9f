#pragma once

#include "core/QVAppDelegateAttachList.h"
#include "core/QVAppDelegateGroupList.h"
#include "core/QVAppDelegateSourceList.h"
#include "platform/FileSystemEventStream.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QMenu;
class QVAliasManager;
class QVAppDelegate;
class QVAppDelegateMainWindow;
class QVDuplicateAutoMarkRules;
class QVExifToolManager;
class QVGeoManager;
class QVImageBufferManager;
class QVImageImporterManager;
class QVImageViewController;
class QVLoadImageManager;
class QVPathHistory;
class QVPreferencesWindowController;
class QVScanFinishedManager;
class QVSlideShowViewController;
class QVSmartFilterPredicateWindowController;
class QVThumbnailBufferManager;

namespace platform {
class Operation;
}

// The services of the other layers that the application delegate makes
// and calls: the reader registry, the managers, the thumbnail buffer and
// the browser, the main window and the group list, the scan passes and
// catalogue edits, the large view and its image loading, the main window's
// refresh operations and commands, the source list, the file-system and
// volume handling, and the process-wide hooks of the layers above. The
// composition root (src/app) fills the set from each layer's part
// (QVAppDelegateStandIns here, QVScanServices, QVBrowserServices,
// QVMainWindowServices) and hands it to the delegate; tests hand their own.
//
// A factory left empty, or answering null, means the service is not there:
// the delegate holds none and skips the calls that need it. Operation hooks
// left empty do nothing. Main thread only.
struct QVAppDelegateServices {
    using AttachOperation = QVAppDelegateAttachList::OperationPtr;
    using Action = std::function<void(QVAppDelegate& delegate)>;

    // ---- Made at start-up, in the delegate's order -------------------------
    // The decoded-thumbnail buffer with its capacity (200).
    std::function<std::shared_ptr<QVThumbnailBufferManager>(int bufferCount)> makeThumbnailBufferManager;
    // The image reader registry (also the process-wide one), made once the
    // connections are open.
    std::function<std::shared_ptr<QVImageImporterManager>()> makeImageImporterManager;
    // The root-folder manager on the main "files.db" connection, with the
    // removal of thumbnails of roots that went away; empty: a manager on
    // that connection whose removals leave the thumbnails.
    std::function<std::shared_ptr<QVAliasManager>(QVAppDelegate& delegate)> makeAliasManager;
    // The geocoding manager filled from the catalogue, the duplicates'
    // auto-mark rules, and the ExifTool bridge (also the process-wide one;
    // null when the tool is not installed).
    std::function<std::shared_ptr<QVGeoManager>(QVAppDelegate& delegate)> makeGeoManager;
    std::function<std::shared_ptr<QVDuplicateAutoMarkRules>()> makeAutoMarkRules;
    std::function<std::shared_ptr<QVExifToolManager>()> makeExifToolManager;
    // Installs the process-wide hooks through which the layers reach what
    // the delegate owns, once the managers exist; removeHooks takes them
    // away at shutdown, after the queues have stopped.
    Action installHooks;
    std::function<void()> removeHooks;
    // The main window controller, its window loaded.
    std::function<std::shared_ptr<QVAppDelegateMainWindow>()> makeMainWindow;
    // The scan-completion manager and its list for "ScanFinishedArray"
    // (an empty list without a manager).
    std::function<std::shared_ptr<QVScanFinishedManager>()> makeScanFinishedManager;
    std::function<QVariantList(QVScanFinishedManager& manager)> scanFinishedArray;
    // Image decoding for the large view and the slideshow, and the buffers
    // of decoded images (fitted: 15, full size: 1).
    std::function<std::shared_ptr<QVLoadImageManager>()> makeLoadImageManager;
    std::function<std::shared_ptr<QVImageBufferManager>(bool fitIn, int bufferCount)> makeImageBufferManager;
    // The back and forward history of folder selections.
    std::function<std::shared_ptr<QVPathHistory>()> makePathHistory;
    // The main window's source list and group list, made right after the
    // main window has loaded.
    std::function<std::shared_ptr<QVAppDelegateSourceList>(QVAppDelegate& delegate)> makeSourceList;
    std::function<std::shared_ptr<QVAppDelegateGroupList>(QVAppDelegate& delegate)> makeGroupList;

    // ---- Made on first use --------------------------------------------------
    std::function<std::shared_ptr<QVImageViewController>()> makeImageViewController;
    std::function<std::shared_ptr<QVSlideShowViewController>()> makeSlideShowViewController;
    std::function<std::shared_ptr<QVPreferencesWindowController>()> makePreferencesWindowController;
    // The smart filter editor, its window loaded.
    std::function<std::shared_ptr<QVSmartFilterPredicateWindowController>()> makeSmartFilterWindowController;
    // Refreshes the preferences controls from the settings, then shows the window.
    std::function<void(QVPreferencesWindowController& controller)> showPreferencesWindow;

    // ---- Scan passes and catalogue edits (scan queue) ------------------------
    // The catalogue pass of one selected folder, made from its copy of the
    // scan dictionary; its end reaches QVAppDelegate::scanFinished().
    std::function<std::shared_ptr<platform::Operation>(const QVariantMap& dictionary)> scanDatabaseOperation;
    // The operation that drains the attach list when no scan pass did.
    std::function<std::shared_ptr<platform::Operation>(const QVAppDelegateAttachListPtr& attachList)>
        checkScanAttachOperation;
    // The check of the shown photos against the disk (check dictionary).
    std::function<AttachOperation(const QVariantMap& dictionary)> checkFileItemExistAttachOperation;
    // The settlement of a change seen on disk (change dictionary with
    // "ChangedFolderArray", "MovedFolderArray" and
    // "SelectedFolderPathArray").
    std::function<AttachOperation(const QVariantMap& dictionary)> changeAttachOperation;

    // ---- Thumbnails, browser and large view ----------------------------------
    std::function<void(QVThumbnailBufferManager& buffer)> clearThumbnailBuffer;
    // The upkeep of "thumbnail.db" on the build queue (thumbnails without a
    // photo row go, free room is given back), queued after the run's first
    // scan.
    std::function<std::shared_ptr<platform::Operation>(QVAppDelegate& delegate)> makeThumbnailSweep;
    // QVImageBrowserView::reset: forgets the anchor, pressed and edited
    // items and the scroll capture, scrolls to the top.
    Action resetImageBrowserView;
    // The end of a scan request, after its last pass: what the passes met
    // that the user should hear of (names that are not UTF-8).
    Action scanRequestFinished;
    // QVImageViewController::scanFinished, once the controller exists.
    std::function<void(QVImageViewController& controller)> imageViewControllerScanFinished;
    // Whether the main window shows the large view.
    std::function<bool(QVAppDelegate& delegate)> isLargeViewMode;

    // ---- Main window ------------------------------------------------------------
    Action updateImageBrowserTipView;
    Action updateImageBrowserViewData;
    Action updateLargeViewData;
    Action selectDidChange;
    Action updateFilterSegmentControl;
    Action updateGroupPathControl;
    Action updateGroupMenuButton;
    Action updateSearchField;
    // Fills the Open With or the Share menu (the main menu's, or a context
    // menu's copy) from the selection as it opens.
    std::function<void(QVAppDelegate& delegate, QMenu* menu)> updateOpenWithMenu;
    std::function<void(QVAppDelegate& delegate, QMenu* menu)> updateShareMenu;
    // Shows the opened files in the large view (nothing without openFiles).
    Action openFilesEnterToLargeView;
    // The add-folder command: adds the folder as a root folder (or shows the
    // one there), selects it in the source list and so scans it.
    std::function<void(QVAppDelegate& delegate, const QString& folderPath)> doAddFolder;
    // The folder panel at `folderPath` that asks which folder to add; the
    // completion gets 1 (a folder was chosen and is being added) or 0.
    std::function<void(QVAppDelegate& delegate, const QString& folderPath, std::function<void(int result)> completion)>
        doAddFolderWithCompletion;
    // One alert on the main window (or alone when it is not shown).
    std::function<void(QVAppDelegate& delegate, const QString& message, const QString& informativeText)> showAlert;

    // ---- File-system events, volumes and folder access -----------------------
    // Whether some image reader opens files of a type identifier.
    std::function<bool(QVAppDelegate& delegate, const QString& typeIdentifier)> hasImageImporterForType;
    std::function<void(QVAppDelegate& delegate, const QList<platform::FileSystemEvent>& events)>
        fileSystemEventsOccurred;
    Action updateStartAccessURLs;
    Action updateWatchPathsInBackground;
    // The volume-mounted and volume-unmounted notifications ("NSDevicePath":
    // the mount point).
    std::function<void(QVAppDelegate& delegate, const QVariantMap& notification)> volumesDidMount;
    std::function<void(QVAppDelegate& delegate, const QVariantMap& notification)> volumesDidUnmount;
};
