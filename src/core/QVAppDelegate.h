#pragma once

#include "core/QVAppDelegateMainWindow.h"
#include "core/QVAppDelegateServices.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QAction;
class QMenu;
class QVAliasManager;
class QVCatalogueOpening;
class QVDatabase;
class QVDuplicateAutoMarkRules;
class QVExifToolManager;
class QVGeoManager;
class QVImageImporterManager;
class QVMainWindowController;
class QVOpenFiles;
class QVOpenFolderObject;
class QVSmartFilterPredicateWindowController;

namespace platform {
class MountMonitor;
class OperationQueue;
} // namespace platform

// The application delegate: the process-wide hub that owns, for the whole
// run, the settings the core reads, the five catalogue connections, the
// three serial work queues, the shared managers and the window controllers.
// It starts them in a fixed order (what belongs to the layers above is made
// through its services, which the composition root fills), restores the
// last folder selection when launching finishes, turns scan requests into
// work on the scan queue, takes files opened from outside, and takes
// everything down in order at shutdown. Main thread only unless noted.
class QVAppDelegate : public QObject {
    Q_OBJECT
public:
    // Without services (nothing of the layers above is made), or with the
    // given ones.
    explicit QVAppDelegate(QObject* parent = nullptr);
    explicit QVAppDelegate(QVAppDelegateServices services, QObject* parent = nullptr);
    ~QVAppDelegate() override;

    static QVAppDelegate* defaultAppDelegate();
    const QVAppDelegateServices& services() const { return m_services; }

    // ---- Start-up, launch finish and shutdown ---------------------------------
    void awakeFromNib();
    void applicationDidFinishLaunching();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // Takes everything down in order; nothing is written to the settings.
    // The catalogue files closed whole are recorded beside them as they
    // were closed (start-up walks a file's pages only when it changed).
    // Runs once (later calls, and the destructor after it, do nothing).
    void applicationWillTerminate();
    // Restores the saved folder selection ("LastSelectFolder").
    void doSelectLastFolder();

    // ---- Settings read at start-up ------------------------------------------
    bool recurseSubFolder() const { return m_recurseSubFolder; }
    void setRecurseSubFolder(bool value);
    quint64 filter() const { return m_filter; }
    void setFilter(quint64 value);
    qint32 sortType() const { return m_sortType; }
    void setSortType(qint32 value);
    bool descendingSort() const { return m_descendingSort; }
    void setDescendingSort(bool value);
    // The grouping levels. The setter writes only when handed another list
    // object than the one held (contents are not compared): a list held in a
    // shared_ptr is that object.
    std::shared_ptr<const QVariantList> groupTypeArray() const { return m_groupTypeArray; }
    void setGroupTypeArray(std::shared_ptr<const QVariantList> value);
    void setGroupTypeArray(const QVariantList& value);
    QVariantMap& groupOrderDict() { return m_groupOrderDict; }
    const QVariantMap& groupOrderDict() const { return m_groupOrderDict; }
    void setGroupOrderDict(const QVariantMap& value) { m_groupOrderDict = value; }
    bool dontAutoSyncIPTC() const { return m_dontAutoSyncIPTC.load(); }
    void setDontAutoSyncIPTC(bool value) { m_dontAutoSyncIPTC.store(value); }
    QString searchString() const { return m_searchString; }
    void setSearchString(const QString& value) { m_searchString = value; }
    // Both read by the scan queue too.
    bool recurseSubFolderForOpenFiles() const { return m_recurseSubFolderForOpenFiles.load(); }
    bool isSlideShowMode() const { return m_isSlideShowMode; }
    void setIsSlideShowMode(bool value) { m_isSlideShowMode = value; }
    bool isAppDidFinishLaunch() const { return m_isAppDidFinishLaunch; }
    // Prefix tests of the platform's version text for two desktop releases
    // of another system; NO on this one.
    bool is_10_10_OrLater() const { return m_is_10_10_OrLater; }
    bool is_10_9_OrLater() const { return m_is_10_9_OrLater; }

    // The saved smart filters, loaded from "SmartFilters" on first use and
    // edited in place by their owners afterwards.
    QVariantList& smartFilterPredicateArray();
    void setSmartFilterPredicateArray(const QVariantList& value);
    // The first record whose "isSelected" is true, else the first, else none.
    QVariant selectedSmartFilter();
    // Appends the smart-filter entries to `menu` (see QVSmartFilterMenu);
    // a chosen entry goes to the main window's smartFilterMenuClicked.
    // Answers the selected filter's entry, or null.
    QAction* loadSmartFilterMenu(QMenu* menu);

    // Edge in pixels of the thumbnails scans build: 512 on a high-density
    // main window, else 256.
    int thumbnailSize() const;
    double backingScaleFactor() const { return m_backingScaleFactor; }
    void setBackingScaleFactor(double value) { m_backingScaleFactor = std::min(value, 2.0); }
    QRectF screenRect() const { return m_screenRect; }
    double maxScreenSize() const { return m_maxScreenSize; }

    // The grouping presets written when "FavoriteGroupArrayArray" is absent.
    static QVariantList defaultGroupPresets(bool canUseGeocoder);
    // Filters a stored "GroupTypeArray": entries of 65 and more are dropped.
    static QVariantList filteredGroupTypeArray(const QVariant& stored);

    // ---- What start-up makes ------------------------------------------------------
    // Main-thread connections, and the one background connection per queue.
    std::shared_ptr<QVDatabase> mainFileDb() const { return m_mainFileDb; }
    std::shared_ptr<QVDatabase> mainThumbDb() const { return m_mainThumbDb; }
    std::shared_ptr<QVDatabase> scanFileDb() const { return m_scanFileDb; }
    std::shared_ptr<QVDatabase> preloadThumbDb() const { return m_preloadThumbDb; }
    std::shared_ptr<QVDatabase> buildThumbDb() const { return m_buildThumbDb; }
    // The catalogue files whose connection could not be opened and set up at
    // start-up (one alert names them).
    QStringList failedCatalogueFiles() const { return m_failedCatalogueFiles; }

    std::shared_ptr<platform::OperationQueue> scanOperationQueue() const { return m_scanOperationQueue; }
    std::shared_ptr<platform::OperationQueue> preloadThumbnailOperationQueue() const { return m_preloadQueue; }
    std::shared_ptr<platform::OperationQueue> buildThumbOperationQueue() const { return m_buildQueue; }
    // The catalogue edits waiting for the scan thread.
    QVAppDelegateAttachListPtr scanAttachedOperationArray() const { return m_scanAttachedOperationArray; }
    // Held while a root folder row is inserted and the folders of nested
    // roots are re-pointed (disk pass and the add-folder command); any thread.
    std::mutex& insertFolderAliasLock() { return m_insertFolderAliasLock; }

    std::shared_ptr<QVThumbnailBufferManager> thumbnailBufferManager() const { return m_thumbnailBufferManager; }
    std::shared_ptr<QVImageImporterManager> imageImporterManager() const { return m_imageImporterManager; }
    std::shared_ptr<QVAliasManager> aliasManager() const { return m_aliasManager; }
    std::shared_ptr<QVScanFinishedManager> scanFinishedManager() const { return m_scanFinishedManager; }
    std::shared_ptr<QVLoadImageManager> loadImageManager() const { return m_loadImageManager; }
    std::shared_ptr<QVImageBufferManager> fitInImageBufferManager() const { return m_fitInImageBufferManager; }
    std::shared_ptr<QVImageBufferManager> actualSizeImageBufferManager() const
    {
        return m_actualSizeImageBufferManager;
    }
    std::shared_ptr<QVPathHistory> pathHistory() const { return m_pathHistory; }
    std::shared_ptr<QVGeoManager> geoManager() const { return m_geoManager; }
    std::shared_ptr<QVDuplicateAutoMarkRules> autoMarkRules() const { return m_autoMarkRules; }
    // The ExifTool bridge, or null when the tool is not installed.
    std::shared_ptr<QVExifToolManager> exifToolManager() const { return m_exifToolManager; }
    platform::FileSystemEventStream* fileSystemWatcher() const { return m_fileSystemWatcher.get(); }
    platform::MountMonitor* mountMonitor() const { return m_mountMonitor; }

    QVAppDelegateMainWindow* mainWindow() const { return m_mainWindow.get(); }
    // The main window as its own controller class, for the layers that
    // include that class's header.
    template <typename Controller = QVMainWindowController>
    Controller* mainWindowController() const
    {
        return dynamic_cast<Controller*>(m_mainWindow.get());
    }
    QVAppDelegateSourceList* sourceTreeDataSource() const { return m_sourceList.get(); }
    QVAppDelegateGroupList* groupTreeDataSource() const { return m_groupList.get(); }

    // Root folder URLs under access (kept by the folder-access handling).
    QList<QUrl> startAccessURLArray() const { return m_startAccessURLArray; }
    void setStartAccessURLArray(const QList<QUrl>& urls) { m_startAccessURLArray = urls; }

    // ---- Controllers made on first use, then kept -------------------------------
    std::shared_ptr<QVImageViewController> imageViewController();
    std::shared_ptr<QVSlideShowViewController> slideShowViewController();
    std::shared_ptr<QVPreferencesWindowController> preferencesWindowController();
    // The smart filter editor, made with its window on first use and kept.
    QVSmartFilterPredicateWindowController* smartFilterWindowController();

    void showPreferencesWindow(QObject* sender = nullptr);
    // Titles the external-editor menu item (the action tagged 13 in the menu
    // of the action tagged 2; the tag is the action's "tag" property).
    void updateOpenWithExternalEditorMenu();
    // The title that item gets from "ExternalEditor".
    static QString openWithExternalEditorMenuTitle();
    // ---- Menus rebuilt as they open ---------------------------------------------------
    // The main menu's Open With submenu (File 11), Share submenu (Photo 31),
    // Filter menu and smart-filter submenu (Filter 5); null without them.
    QMenu* openWithMenu() const;
    QMenu* shareMenu() const;
    QMenu* filterMenu() const;
    QMenu* contextSmartFilterMenu() const;
    // The copies of the Open With and Share submenus in a context menu
    // while it is shown (null otherwise): they are filled like the main
    // menu's when they open.
    QMenu* contextOpenWithMenu() const { return m_contextOpenWithMenu; }
    void setContextOpenWithMenu(QMenu* menu);
    QMenu* contextShareMenu() const { return m_contextShareMenu; }
    void setContextShareMenu(QMenu* menu);
    // Rebuilds a menu about to open from the current selection: the Open
    // With and Share menus (main or context), the smart-filter submenu (its
    // entries alone) and the Filter menu (its first five items, then the
    // entries); any other menu is left alone.
    void menuNeedsUpdate(QMenu* menu);
    // Shows the opened files in the large view.
    void enterLargeView();
    bool isLargeViewMode() const;

    // ---- Scan requests ----------------------------------------------------------------
    // Shows the photos of the selected folders: cancels running work, empties
    // the browser and the group list, and queues one catalogue pass per
    // selected folder under a mounted root. Unless forced, a request for the
    // folders of the last one is ignored.
    void scan(bool force);
    // The end of one pass; the last one stops the spinner.
    void scanFinished();
    // The end of a pass of the request numbered `generation`: an end that
    // arrives after a newer request was made is not that request's.
    void scanFinished(quint64 generation);
    // The number of the current scan request (any thread).
    quint64 scanGeneration() const { return m_scanGeneration.load(); }
    // Resumes and cancels the preload, scan and build queues and drops the
    // pending tree publications.
    void cancelScan();
    // A write of the catalogue at `path` failed because the file cannot be
    // written (`reason`): a running scan stops at once and the alert names
    // the catalogue's folder and the reason, once until the next scan
    // request. Edits report their own failures. Main thread.
    void catalogueWriteFailed(const QString& path, const QString& reason);
    // A main-thread write was given up after waiting for the catalogue:
    // the user is told that it was not written. Main thread.
    void catalogueWriteGivenUp();
    // The outermost of the folders selected in the source list, in row order.
    QStringList selectedFolderPathArray() const;
    // [65] in the duplicates view (filter bit 4), else the grouping levels.
    QVariantList groupTypeArrayForScan() const;
    // Queues a check of the shown photos against the disk.
    void checkFileItemExist();
    // Queues re-scans of folders: pairs [folder path, recurse (bool)], each
    // settled as a change (settleChange).
    void attachScanFolderArray(const QVariantList& pairs);
    // Queues the settlement of moves done on disk already: pairs [old path,
    // new path]. Both ends' folders are the change's; a folder moved whole
    // takes its rows along first.
    void moveCatalogueRows(const QVariantList& pairs);
    // Queues the settlement of a change seen on disk (QVScanChangeOperation):
    // the folders it touched (pairs [path, whether with the folders below
    // it]) and the folders moved whole inside the roots (pairs [from, to]),
    // against the folders shown now.
    void settleChange(const QVariantList& folders, const QVariantList& folderMoves);
    // Hands a catalogue edit to the scan queue: appended to the attach list
    // under its lock (after dropping a publication that waits for the views
    // to stand still), with a checking operation queued behind it.
    void enqueueAttachOperation(const QVAppDelegateAttachList::OperationPtr& operation);
    // Reloads the source list, keeping the selected rows that remain.
    void reloadSourceOutlineView();
    // Count of outstanding scan passes, 0 when idle.
    qint64 isScanning() const { return m_isScanning; }

    // ---- Files opened from outside ----------------------------------------------
    // A request of the platform to open files: the paths one start named
    // (on its command line, or handed over to this instance by a later
    // start). Requests are kept in turn and handled 0.3 s after the last
    // one, each on its own road as its start asked, with the launch flag it
    // came with: the paths of two starts are never opened as one request.
    // Answers success.
    bool application(QObject* application, const QStringList& paths);
    // The requests kept so far, each in turn.
    void handleOpenFiles();
    // The road of opened files, also taken by drops on the browser (launch
    // finished, no large view) and on the large view (finished, large view).
    // Paths that are missing, unreadable or neither folder nor file are left
    // out and named in an alert.
    void application(QObject* application, const QStringList& paths, bool appDidFinishLaunch,
                     bool enterLargeView);
    std::shared_ptr<QVOpenFiles> openFiles() const { return m_openFiles; }
    void setOpenFiles(const std::shared_ptr<QVOpenFiles>& openFiles) { m_openFiles = openFiles; }
    // Groups paths into opened folders (see application()); paths where
    // nothing exists are skipped.
    static QList<std::shared_ptr<QVOpenFolderObject>> openFolderEntriesForPaths(const QStringList& paths);

    // The delay of the kept open-files requests.
    static constexpr int kOpenFilesBatchDelayMs = 300;

Q_SIGNALS:
    // Each catalogue edit handed to the scan queue (tests follow the queue).
    void attachOperationQueued();

private:
    void readSettings();
    void writeDefaultGroupPresetsIfAbsent();
    double currentBackingScaleFactor() const;
    // The catalogue files looked at, set aside or filled anew as they must
    // be, and the five connections opened (QVCatalogueOpening).
    void openConnections();
    // Starts the read-back a catalogue set aside owes, on a queue of its
    // own, and waits a moment for it: YES when it ended (or none was owed)
    // before the roots load. A longer one goes on beside the window, its
    // progress in the status bar, and holds the scan queue until the
    // marks are in, so that every file the scan catalogues finds its marks
    // waiting.
    bool startReadBack();
    // On the main thread when a read-back that went on beside the window
    // ended: its roots load and show, the scans start, its alert comes.
    void readBackEnded();
    void showReadBackProgress(qint64 done, qint64 total);
    // Asks the read-back to stop and waits for it (at quit).
    void stopReadBack();
    void showMainWindow();
    void bringMainWindowToFront();
    void startStatusSpinner(bool start);
    // Queues the upkeep of "thumbnail.db" once a run, after the first scan;
    // again after the next scan when a new scan cancelled it.
    void sweepThumbnailsOnce();
    // Walks every page of "thumbnail.db" once a run, after the first scan,
    // on the background global queue: a damaged store is emptied and the
    // shown folders scanned again, which builds the thumbnails anew. Not
    // when the store is as the last clean quit left it.
    void checkThumbnailStoreOnce();
    // The selected smart filter's predicate while filter bit 8 is on; none
    // without one that decodes.
    QVariant smartFilterPredicateForScan();
    void expandAncestorsOfItem(const QVAppDelegateSourceList::ItemPtr& item);
    // Records a context menu's copy in `slot`, filled as it opens.
    void setContextMenu(QPointer<QMenu>& slot, QMenu* menu, const QMenu* mainMenu);
    // The road for paths that can be opened.
    void openPaths(QObject* application, const QStringList& paths, bool appDidFinishLaunch, bool enterLargeView);

    QVAppDelegateServices m_services;
    bool m_terminated = false;
    bool m_hooksInstalled = false;

    bool m_is_10_10_OrLater = false;
    bool m_is_10_9_OrLater = false;
    bool m_recurseSubFolder = true;
    quint64 m_filter = 0;
    qint32 m_sortType = 1;
    bool m_descendingSort = false;
    std::shared_ptr<const QVariantList> m_groupTypeArray;
    QVariantMap m_groupOrderDict;
    std::atomic<bool> m_dontAutoSyncIPTC{false};
    QString m_searchString;
    std::atomic<bool> m_recurseSubFolderForOpenFiles{true};
    bool m_isSlideShowMode = false;
    bool m_isAppDidFinishLaunch = false;
    bool m_smartFiltersLoaded = false;
    QVariantList m_smartFilterPredicateArray;
    double m_backingScaleFactor = 1.0;
    QRectF m_screenRect;
    double m_maxScreenSize = 0;

    std::mutex m_insertFolderAliasLock;
    QVAppDelegateAttachListPtr m_scanAttachedOperationArray;
    std::shared_ptr<platform::OperationQueue> m_scanOperationQueue;
    std::shared_ptr<platform::OperationQueue> m_preloadQueue;
    std::shared_ptr<platform::OperationQueue> m_buildQueue;
    std::shared_ptr<platform::Operation> m_thumbnailSweep;
    std::shared_ptr<platform::Operation> m_thumbnailStoreCheck;
    std::shared_ptr<QVDatabase> m_mainFileDb;
    std::shared_ptr<QVDatabase> m_mainThumbDb;
    std::shared_ptr<QVDatabase> m_scanFileDb;
    std::shared_ptr<QVDatabase> m_preloadThumbDb;
    std::shared_ptr<QVDatabase> m_buildThumbDb;
    QStringList m_failedCatalogueFiles;
    // The opening of the catalogue, until its alerts are shown.
    std::unique_ptr<QVCatalogueOpening> m_catalogueOpening;
    // A read-back going on beside the window: its queue and operation, its
    // stop flag, and the hold on the scan queue until it ends.
    std::shared_ptr<platform::OperationQueue> m_readBackQueue;
    std::shared_ptr<platform::Operation> m_readBack;
    std::shared_ptr<std::atomic<bool>> m_readBackStop;
    std::shared_ptr<void> m_scanHoldForReadBack;
    // "thumbnail.db" is as the last clean quit left it, or its pages were
    // all walked this run: the next start need not walk them.
    bool m_thumbnailStoreKnownGood = false;
    bool m_catalogueWriteFailureTold = false;
    // When a write given up was last told.
    QElapsedTimer m_writeGivenUpTold;
    std::unique_ptr<platform::FileSystemEventStream> m_fileSystemWatcher;
    // Where the files the image readers were lost on are kept.
    QString m_unreadableFilesPath;
    platform::MountMonitor* m_mountMonitor = nullptr;

    std::shared_ptr<QVThumbnailBufferManager> m_thumbnailBufferManager;
    std::shared_ptr<QVImageImporterManager> m_imageImporterManager;
    std::shared_ptr<QVAliasManager> m_aliasManager;
    std::shared_ptr<QVScanFinishedManager> m_scanFinishedManager;
    std::shared_ptr<QVLoadImageManager> m_loadImageManager;
    std::shared_ptr<QVImageBufferManager> m_fitInImageBufferManager;
    std::shared_ptr<QVImageBufferManager> m_actualSizeImageBufferManager;
    std::shared_ptr<QVPathHistory> m_pathHistory;
    std::shared_ptr<QVGeoManager> m_geoManager;
    std::shared_ptr<QVDuplicateAutoMarkRules> m_autoMarkRules;
    std::shared_ptr<QVExifToolManager> m_exifToolManager;
    QList<QUrl> m_startAccessURLArray;

    std::shared_ptr<QVAppDelegateMainWindow> m_mainWindow;
    std::shared_ptr<QVAppDelegateSourceList> m_sourceList;
    std::shared_ptr<QVAppDelegateGroupList> m_groupList;
    std::shared_ptr<QVImageViewController> m_imageViewController;
    std::shared_ptr<QVSlideShowViewController> m_slideShowViewController;
    std::shared_ptr<QVPreferencesWindowController> m_preferencesWindowController;
    std::shared_ptr<QVSmartFilterPredicateWindowController> m_smartFilterWindowController;

    // Scan requests.
    std::optional<QStringList> m_lastScanArray;
    qint64 m_isScanning = 0;
    std::atomic<quint64> m_scanGeneration{0};

    // Files opened from outside: the requests not handled yet, each with
    // the launch flag it came with.
    struct OpenRequest {
        QPointer<QObject> application;
        QStringList paths;
        bool appDidFinishLaunch = false;
    };
    QList<OpenRequest> m_openRequests;
    bool m_launchedFromOpenFile = false;
    std::shared_ptr<QVOpenFiles> m_openFiles;
    QPointer<QMenu> m_contextOpenWithMenu;
    QPointer<QMenu> m_contextShareMenu;
};
