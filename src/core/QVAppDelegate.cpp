/*
 * Carries the application from start to quit: it reads the settings, opens the catalogue, makes
 * the managers and windows through the hooks of m_services, and takes everything down again in a
 * fixed order. In between it turns the selected folders into scan passes on a serial queue, puts
 * catalogue edits on that same queue, and leads files opened from outside to a folder of the
 * source list. m_scanGeneration and m_isScanning tie the passes to the request they belong to, so
 * late reports of an earlier request count for nothing. Work from other threads is handed to the
 * main thread before it touches the delegate's fields.
 */
#include "core/QVAppDelegate.h"

#include "controls/QVProgressIndicator.h"
#include "controls/QVStatusBarLabel.h"
#include "core/QVAliasManager.h"
#include "core/QVAppDelegateScanDictionary.h"
#include "core/QVAppDelegateStandIns.h"
#include "core/QVCatalogueFileCheck.h"
#include "core/QVCatalogueOpening.h"
#include "core/QVCatalogueReadBack.h"
#include "core/QVDatabase.h"
#include "core/QVLastSelectFolder.h"
#include "core/QVOpenFiles.h"
#include "core/QVOpenPathCheck.h"
#include "core/QVScanRoot.h"
#include "core/QVSmartFilterMenu.h"
#include "core/QVStringExt.h"
#include "core/QVUtilities.h"
#include "platform/DelayedCalls.h"
#include "platform/DesktopApplications.h"
#include "platform/ImageReaderLostFiles.h"
#include "platform/ImageReaderPool.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/MountMonitor.h"
#include "platform/OperationQueue.h"
#include "platform/PredicateArchive.h"
#include "platform/ReverseGeocoder.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <future>

namespace {
// The delegate constructed last. A later one replaces it, and the destructor clears it just when
// it still points to the object going away.
QVAppDelegate* g_delegate = nullptr;
namespace UD = platform::UserDefaults;

// Runs a hook of m_services when one is set and does nothing otherwise, so the callers need no
// check of their own. A result of the hook is dropped; hooks whose answer matters are called
// directly.
template <typename Hook, typename... Args>
void call(const Hook& hook, Args&&... args)
{
    if (hook)
        hook(std::forward<Args>(args)...);
}

// Stores a setting's new value and, when it changed, writes it at once.
template <typename T>
void storeSetting(T& field, T value, const char* key, const QVariant& stored)
{
    // An unchanged value ends here, which spares the write and the synchronize.
    if (field == value)
        return;
    field = value;
    UD::setObject(QString::fromLatin1(key), stored);
    UD::synchronize();
}

// The counterpart of call for factories: the product, or a null pointer when no factory is set.
// The return type is taken from the factory, so a factory used here must return something a
// nullptr converts to.
template <typename Factory, typename... Args>
auto make(const Factory& factory, Args&&... args) -> decltype(factory(std::forward<Args>(args)...))
{
    return factory ? factory(std::forward<Args>(args)...) : nullptr;
}

// Runs what waits for the alerts open now to be seen once each of them
// not on screen yet was painted there (at once when there is none). An end
// asked for meanwhile closes them unseen: it never runs then.
class AfterAlertsSeen : public QObject {
public:
    // Collects the visible alerts whose window is not exposed yet and puts one watch on all of
    // them. With none to wait for, `then` runs before this returns; otherwise it runs from the
    // event loop, later.
    static void start(QObject* owner, std::function<void()> then)
    {
        QList<QWidget*> waiting;
        // A widget without a window handle counts as not exposed, so an alert just shown is waited
        // for as well.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String(QVAppDelegateStandIns::alertName) && widget->isVisible()
                && !(widget->windowHandle() && widget->windowHandle()->isExposed()))
                waiting.append(widget);
        if (waiting.isEmpty()) {
            then();
            return;
        }
        // The owner is the watch's parent, so it goes with the owner at the latest; before that it
        // deletes itself once its work is done or given up.
        auto* watch = new AfterAlertsSeen(owner, std::move(then));
        for (QWidget* widget : std::as_const(waiting)) {
            watch->m_waiting.insert(widget);
            widget->installEventFilter(watch);
            // Closed before it was painted: not seen.
            connect(widget, &QObject::destroyed, watch, [watch] { watch->deleteLater(); });
        }
    }

private:
    AfterAlertsSeen(QObject* owner, std::function<void()> then)
        : QObject(owner)
        , m_then(std::move(then))
    {
    }
    // Counts an alert as seen at its first paint event. It answers false in every case, so the
    // event goes on to the widget as if nobody watched.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The order of the two tests matters: other events must not take the widget out of
        // m_waiting. A second paint of the same widget finds it gone from the set and is ignored.
        if (event->type() != QEvent::Paint || !m_waiting.remove(watched))
            return false;
        watched->removeEventFilter(this);
        // A quit was asked for: the watch goes away and m_then is dropped without being run.
        if (platform::TerminationSignals::requested()) {
            deleteLater();
        } else if (m_waiting.isEmpty()) {
            deleteLater();
            // m_then is emptied before it is called, so it cannot run a second time should the
            // call lead back here.
            std::exchange(m_then, {})();
        }
        return false;
    }

    std::function<void()> m_then;
    // The alerts not painted yet, used as identities. The callback is due when the last one leaves
    // the set.
    QSet<QObject*> m_waiting;
};

} // namespace

QVAppDelegate::QVAppDelegate(QObject* parent)
    : QVAppDelegate(QVAppDelegateServices(), parent)
{
}

QVAppDelegate::QVAppDelegate(QVAppDelegateServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    g_delegate = this;
}

// Ends the application's work if that has not happened yet. After a regular quit m_terminated is
// set already and the first call returns at once.
QVAppDelegate::~QVAppDelegate()
{
    applicationWillTerminate();
    if (g_delegate == this)
        g_delegate = nullptr;
}

QVAppDelegate* QVAppDelegate::defaultAppDelegate() { return g_delegate; }

// ---- Settings ---------------------------------------------------------------

QVariantList QVAppDelegate::filteredGroupTypeArray(const QVariant& stored)
{
    // Something stored that is not a list gives the default {3, 5}. A list is taken as it is and
    // filtered, so it may well come out empty; the default does not step in then.
    const int id = stored.metaType().id();
    if (id != QMetaType::QVariantList && id != QMetaType::QStringList)
        return {3, 5};
    QVariantList result;
    for (const QVariant& entry : stored.toList()) {
        bool ok = false;
        const qint64 value = entry.toLongLong(&ok);
        // Drops entries that are no number or are 65 and above: {3, "x", 65, 16} becomes {3, 16}.
        // The value 65 is put in by groupTypeArrayForScan for its own case and is not accepted
        // from the settings.
        if (ok && value < 65)
            result.append(value);
    }
    return result;
}

// The presets in menu-independent, fixed order: seven pairs with a geocoder, six without, since
// {3, 14} is then left out.
QVariantList QVAppDelegate::defaultGroupPresets(bool canUseGeocoder)
{
    QVariantList presets;
    // The pair is wrapped in a QVariant by hand. Appending a bare QVariantList would add its two
    // numbers to the outer list instead of one nested entry.
    presets.append(QVariant(QVariantList{3, 5}));
    if (canUseGeocoder)
        presets.append(QVariant(QVariantList{3, 14}));
    presets.append(QVariant(QVariantList{3, 16}));
    presets.append(QVariant(QVariantList{3, 18}));
    presets.append(QVariant(QVariantList{3, 21}));
    presets.append(QVariant(QVariantList{3, 26}));
    presets.append(QVariant(QVariantList{16, 18}));
    return presets;
}

// Fills the fields directly instead of through the setters, which would write each value back to
// the settings while it is being read.
void QVAppDelegate::readSettings()
{
    m_recurseSubFolder = UD::boolValue(QStringLiteral("RecurseSubFolder"), true);
    // Not read from the settings: it starts out true in each run.
    m_recurseSubFolderForOpenFiles = true;
    m_groupTypeArray = std::make_shared<const QVariantList>(
        filteredGroupTypeArray(UD::object(QStringLiteral("GroupTypeArray"))));
    m_groupOrderDict = UD::dictionaryValue(QStringLiteral("groupOrder"));
    m_dontAutoSyncIPTC = UD::boolValue(QStringLiteral("dontAutoSyncIPTC"), false);
    m_sortType = static_cast<qint32>(UD::integerValue(QStringLiteral("SortType"), 1));
    m_descendingSort = UD::boolValue(QStringLiteral("DescendingSort"), false);
    // A set of bits. In the scan requests below, bit 4 replaces the grouping and bit 8 brings in
    // the selected smart filter.
    m_filter = static_cast<quint64>(UD::integerValue(QStringLiteral("Filter"), 0));
}

void QVAppDelegate::writeDefaultGroupPresetsIfAbsent()
{
    // A stored array is left alone, whatever it holds; a value of another kind is replaced by the
    // presets.
    if (UD::isArray(QStringLiteral("FavoriteGroupArrayArray")))
        return;
    UD::setObject(QStringLiteral("FavoriteGroupArrayArray"), defaultGroupPresets(platform::ReverseGeocoder::isAvailable()));
    UD::synchronize();
}

void QVAppDelegate::setRecurseSubFolder(bool value)
{
    storeSetting(m_recurseSubFolder, value, "RecurseSubFolder", value);
}

void QVAppDelegate::setDescendingSort(bool value) { storeSetting(m_descendingSort, value, "DescendingSort", value); }

void QVAppDelegate::setFilter(quint64 value)
{
    storeSetting(m_filter, value, "Filter", static_cast<qulonglong>(value));
}

void QVAppDelegate::setSortType(qint32 value) { storeSetting(m_sortType, value, "SortType", value); }

// Compares pointers, not contents: the same shared list is no change, while an equal list under
// another pointer is stored again.
void QVAppDelegate::setGroupTypeArray(std::shared_ptr<const QVariantList> value)
{
    if (value == m_groupTypeArray)
        return;
    m_groupTypeArray = std::move(value);
    // A null pointer is a valid value here and is written as an empty list.
    UD::setObject(QStringLiteral("GroupTypeArray"), m_groupTypeArray ? *m_groupTypeArray : QVariantList());
    UD::synchronize();
}

// Wraps the list in a new pointer, so this form goes through to the settings even when the
// contents are the same as before.
void QVAppDelegate::setGroupTypeArray(const QVariantList& value)
{
    setGroupTypeArray(std::make_shared<const QVariantList>(value));
}

// Reads the stored list at the first use and hands out a reference to the delegate's own copy. A
// caller that changes it changes what the menus and scans see, but nothing is written to the
// settings here.
QVariantList& QVAppDelegate::smartFilterPredicateArray()
{
    if (!m_smartFiltersLoaded) {
        // A flag of its own, not a test for an empty list: a user without smart filters would
        // otherwise cause a read at each call.
        m_smartFiltersLoaded = true;
        m_smartFilterPredicateArray = UD::arrayValue(QStringLiteral("SmartFilters"));
    }
    return m_smartFilterPredicateArray;
}

void QVAppDelegate::setSmartFilterPredicateArray(const QVariantList& value)
{
    // Marks the list as loaded, or the first reader would fetch the stored one and overwrite the
    // value set here.
    m_smartFiltersLoaded = true;
    m_smartFilterPredicateArray = value;
}

QVariant QVAppDelegate::selectedSmartFilter()
{
    // The first record marked "isSelected" wins. Without a mark the first record stands in, and an
    // empty list gives an invalid QVariant, which callers must expect.
    const QVariantList& filters = smartFilterPredicateArray();
    for (const QVariant& record : filters)
        if (record.toMap().value(QStringLiteral("isSelected")).toBool())
            return record;
    return filters.isEmpty() ? QVariant() : filters.first();
}

QAction* QVAppDelegate::loadSmartFilterMenu(QMenu* menu)
{
    // The menu may outlive the delegate, so the click handler holds a guarded pointer. It also
    // looks up the main window at the click, so the menu can be filled before there is one.
    const QPointer<QVAppDelegate> self(this);
    return QVSmartFilterMenu::loadSmartFilterMenu(menu, smartFilterPredicateArray(), [self](QAction* item) {
        if (self && self->m_mainWindow)
            self->m_mainWindow->smartFilterMenuClicked(item);
    });
}

double QVAppDelegate::currentBackingScaleFactor() const
{
    // The window's own ratio comes first, as it may lie on another screen than the primary one;
    // 1.0 is the answer without window and screen.
    if (m_mainWindow && m_mainWindow->window())
        return m_mainWindow->window()->devicePixelRatioF();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 1.0;
}

int QVAppDelegate::thumbnailSize() const
{
    const double scale = m_mainWindow && m_mainWindow->window() ? m_mainWindow->window()->devicePixelRatioF()
                                                                 : m_backingScaleFactor;
    return scale > 1.0 ? 512 : 256;
}

// ---- Start-up -------------------------------------------------------------------

void QVAppDelegate::openConnections()
{
    // The connections and the two findings about the files are copied into the delegate, because
    // m_catalogueOpening is released as soon as its alerts are told.
    m_catalogueOpening = std::make_unique<QVCatalogueOpening>();
    m_catalogueOpening->open();
    const QVCatalogueOpening::Connections& made = m_catalogueOpening->connections();
    m_mainFileDb = made.mainFileDb;
    m_mainThumbDb = made.mainThumbDb;
    m_scanFileDb = made.scanFileDb;
    m_preloadThumbDb = made.preloadThumbDb;
    m_buildThumbDb = made.buildThumbDb;
    m_failedCatalogueFiles = m_catalogueOpening->failedCatalogueFiles();
    m_thumbnailStoreKnownGood = m_catalogueOpening->thumbnailStoreKnownGood();
}

// Answers true when nothing remains to be waited for: no read-back is owed, or it ended within the
// wait. On false it goes on in its own queue, the scan queue is held, and readBackEnded does the
// rest later.
bool QVAppDelegate::startReadBack()
{
    if (!m_catalogueOpening || !m_catalogueOpening->readBackOwed())
        return true;
    // How long the start waits for a read-back before it shows the window
    // beside it: a small library's is over by then, and its roots and
    // alert come with the start as ever. The tests of the other road set
    // it below 0 (never waits).
    bool waitsForIt = false;
    // waitsForIt turns true when the variable holds a number. A value of -1 then skips the wait
    // altogether, 200 waits that long, and an unset or unreadable one leaves 1500 ms.
    const int setWait = qEnvironmentVariableIntValue("LARKSPIN_TEST_READBACK_WAIT_MS", &waitsForIt);
    const auto wait = std::chrono::milliseconds(waitsForIt ? setWait : 1500);
    // Shared with the operation, which may still need it long after this function has returned.
    auto ended = std::make_shared<std::promise<void>>();
    const std::shared_future<void> done = ended->get_future().share();
    m_readBackStop = std::make_shared<std::atomic<bool>>(false);
    m_readBackQueue = platform::OperationQueue::create(1);
    // A plain pointer, so m_catalogueOpening must outlive the operation. It does: it is released
    // either after the read-back has ended, or at quit after stopReadBack has waited for it.
    QVCatalogueOpening* opening = m_catalogueOpening.get();
    const std::shared_ptr<std::atomic<bool>> stop = m_readBackStop;
    m_readBack = m_readBackQueue->addOperation([this, opening, stop, ended] {
        opening->readBack(
            [stop] { return stop->load() || platform::TerminationSignals::requested(); },
            [this](qint64 stored, qint64 total) {
                // Comes from the operation's thread. The posted call finds no window or no
                // m_readBack in some cases, and showReadBackProgress then ignores it.
                platform::performOnMainThread([this, stored, total] { showReadBackProgress(stored, total); }, this);
            });
        // The promise is what the wait below looks at. The posted readBackEnded cannot serve for
        // that, since the main thread is blocked in the wait and runs no posted calls.
        ended->set_value();
        platform::performOnMainThread([this] { readBackEnded(); }, this);
    });
    // Ended in time. Clearing m_readBack also turns the readBackEnded call already posted into one
    // that does nothing, so the end is not handled twice.
    if (wait.count() >= 0 && done.wait_for(wait) == std::future_status::ready) {
        m_readBack.reset();
        m_readBackQueue.reset();
        return true;
    }
    qWarning("The read-back of the catalogue set aside goes on beside the window.");
    // Needs the scan queue to exist, so the queues are made before this function is called. The
    // hold is given up in readBackEnded or stopReadBack.
    m_scanHoldForReadBack = m_scanOperationQueue->hold();
    return false;
}

void QVAppDelegate::showReadBackProgress(qint64 done, qint64 total)
{
    // Reports can arrive before the window is made or after the read-back was settled; neither may
    // change the status text.
    if (!m_readBack || !m_mainWindow)
        return;
    m_mainWindow->setStartWorkText(
        total <= 0 ? platform::localized("CatalogueReadingBackStarts")
                   : platform::localizedFormat(QStringLiteral("CatalogueReadingBack"),
                                               QVStatusBarLabel::humanStringOfCount(done),
                                               QVStatusBarLabel::humanStringOfCount(total)));
}

// The main-thread end of a read-back that went on beside the window. It loads the roots that came
// with it, refreshes what depends on them, lets the scans go and tells the alerts, in this order.
void QVAppDelegate::readBackEnded()
{
    // Ended within the start's wait, or stopped at quit.
    if (!m_readBack || m_terminated)
        return;
    m_readBack.reset();
    m_readBackQueue.reset();
    if (m_mainWindow)
        m_mainWindow->setStartWorkText(QString());
    // The roots came with the marks: they load and show now (those the
    // window added meanwhile stay as they are, with their scans), and the
    // last folders shown are shown again, which scans them.
    if (m_aliasManager) {
        // The roots come first: folder access, the watch list and the source list below are all
        // derived from them.
        m_aliasManager->loadAddedAlias();
        call(m_services.updateStartAccessURLs, *this);
        call(m_services.updateWatchPathsInBackground, *this);
        if (m_sourceList) {
            m_sourceList->reloadCategoryItem();
            m_sourceList->reloadData();
        }
    }
    // Let go only now, so that scans held back so far start with the added roots in place.
    m_scanHoldForReadBack.reset();
    // Before the launch has finished, applicationDidFinishLaunching selects the last folders
    // itself. A launch for opened files keeps the selection those led to.
    if (m_isAppDidFinishLaunch && !m_launchedFromOpenFile)
        doSelectLastFolder();
    if (m_catalogueOpening) {
        for (const QVCatalogueOpening::Alert& alert : m_catalogueOpening->readBackAlerts())
            call(m_services.showAlert, *this, alert.message, alert.text);
        QVCatalogueReadBack::endHereForTest("alerting");
        // The callback is fetched here because m_catalogueOpening is released just below, while
        // the alerts may still be waiting for their first paint.
        AfterAlertsSeen::start(this, m_catalogueOpening->readBackAlertsShown());
    }
    m_catalogueOpening.reset();
}

// Ends a read-back that is still going on, and blocks until it has stopped. Does nothing when none
// runs.
void QVAppDelegate::stopReadBack()
{
    if (!m_readBack)
        return;
    // What is not given stays owed: the next start gives it.
    m_readBackStop->store(true);
    // The operation uses `this` and the catalogue opening through plain pointers, so neither may
    // go before it has returned.
    m_readBack->waitUntilFinished();
    m_readBack.reset();
    m_readBackQueue.reset();
    m_scanHoldForReadBack.reset();
}

// Builds the whole application, with each step relying on earlier ones: queues before the
// read-back that holds one, catalogue before the root folders, managers before the hooks that
// reach them, window before the lists and the screen measures.
void QVAppDelegate::awakeFromNib()
{
    // Version marks of another system's releases: never on this one.
    m_is_10_10_OrLater = false;
    m_is_10_9_OrLater = false;
    // No files opened from outside yet.
    m_openRequests.clear();
    // Volume mounts and unmounts, as the workspace announces them.
    m_mountMonitor = new platform::MountMonitor(this);
    connect(m_mountMonitor, &platform::MountMonitor::volumeDidMount, this, [this](const QString& mountPoint) {
        call(m_services.volumesDidMount, *this, QVariantMap{{QStringLiteral("NSDevicePath"), mountPoint}});
    });
    connect(m_mountMonitor, &platform::MountMonitor::volumeDidUnmount, this, [this](const QString& mountPoint) {
        call(m_services.volumesDidUnmount, *this, QVariantMap{{QStringLiteral("NSDevicePath"), mountPoint}});
    });
    // The settings.
    readSettings();
    // The list of catalogue edits waiting for the scan queue.
    m_scanAttachedOperationArray = std::make_shared<QVAppDelegateAttachList>();
    // The serial scan, preload and build queues, and the thumbnail buffer.
    m_scanOperationQueue = platform::OperationQueue::create(1);
    m_preloadQueue = platform::OperationQueue::create(1);
    m_thumbnailBufferManager = make(m_services.makeThumbnailBufferManager, 200);
    m_buildQueue = platform::OperationQueue::create(1);
    // The five catalogue connections, the table checks first; a write that
    // finds the catalogue unwritable is told on the main thread.
    openConnections();
    // Stands after the queues and before the root folders on purpose: a read-back that ends within
    // the wait has its roots ready for loadAlias below.
    const bool readBackDone = startReadBack();
    // The files the image readers were lost on, kept beside the catalogue
    // so that no run pays for them again.
    m_unreadableFilesPath = QVDatabase::databasePathWithFileName(QStringLiteral("unreadable-files"));
    // The path is remembered as well, since at quit the store path is cleared just when it is
    // still this one.
    platform::ImageReaderLostFiles::setStorePath(m_unreadableFilesPath);
    // Writes happen on several threads, so the report is posted to the main thread, where the scan
    // state and the alerts live.
    QVDatabase::setStorageFailureHandler([this](const QString& path, const QString& reason) {
        platform::performOnMainThread([this, path, reason] { catalogueWriteFailed(path, reason); }, this);
    });
    QVDatabase::setBusyFailureHandler([this](const QString&) {
        // On the delegate's own thread the call is made directly, and from another thread it is
        // posted; either way catalogueWriteGivenUp runs on the main thread.
        if (QThread::currentThread() == thread())
            catalogueWriteGivenUp();
        else
            platform::performOnMainThread([this] { catalogueWriteGivenUp(); }, this);
    });
    // The file-system watcher: made here, started once the watch list is
    // known.
    m_fileSystemWatcher = std::make_unique<platform::FileSystemEventStream>(
        [this](const QList<platform::FileSystemEvent>& events) {
            call(m_services.fileSystemEventsOccurred, *this, events);
        });
    // The reader registry and the root folders, loaded and resolved (roots
    // removed while loading have their thumbnails removed on the build
    // queue); folder access and the watch list follow them.
    m_imageImporterManager = make(m_services.makeImageImporterManager);
    m_aliasManager = m_services.makeAliasManager ? m_services.makeAliasManager(*this) : nullptr;
    // No factory, or one that answered null: the manager is then made here on the main connection,
    // so the code below can use m_aliasManager unchecked.
    if (!m_aliasManager)
        m_aliasManager = std::make_shared<QVAliasManager>(m_mainFileDb);
    m_aliasManager->loadAlias();
    call(m_services.updateStartAccessURLs, *this);
    call(m_services.updateWatchPathsInBackground, *this);
    // The managers, then the process-wide hooks that reach them.
    m_scanFinishedManager = make(m_services.makeScanFinishedManager);
    m_loadImageManager = make(m_services.makeLoadImageManager);
    m_fitInImageBufferManager = make(m_services.makeImageBufferManager, true, 15);
    m_actualSizeImageBufferManager = make(m_services.makeImageBufferManager, false, 1);
    m_pathHistory = make(m_services.makePathHistory);
    m_geoManager = make(m_services.makeGeoManager, *this);
    m_autoMarkRules = make(m_services.makeAutoMarkRules);
    m_exifToolManager = make(m_services.makeExifToolManager);
    call(m_services.installHooks, *this);
    // Tells applicationWillTerminate that there are hooks of this delegate to remove.
    m_hooksInstalled = true;
    // The grouping presets, when none are stored.
    writeDefaultGroupPresetsIfAbsent();
    // The main window with its own set-up, its source list and group list.
    m_mainWindow = make(m_services.makeMainWindow);
    // The list factories receive the delegate, whose main window is set by now.
    m_sourceList = make(m_services.makeSourceList, *this);
    m_groupList = make(m_services.makeGroupList, *this);
    // The screen: backing scale factor and size.
    setBackingScaleFactor(currentBackingScaleFactor());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_screenRect = screen->geometry();
        // The longer side, so 1920 for a screen of 1920 by 1080 and also for the same one turned
        // upright.
        m_maxScreenSize = std::max(m_screenRect.width(), m_screenRect.height());
    } else {
        m_screenRect = QRectF();
        m_maxScreenSize = 0;
    }
    // The external editor's menu item.
    updateOpenWithExternalEditorMenu();

    // A catalogue that could not be used is never used in silence; the
    // read-back that goes on beside the window tells its part as it ends.
    for (const QVCatalogueOpening::Alert& alert :
         readBackDone ? m_catalogueOpening->alerts() : m_catalogueOpening->openingAlerts())
        call(m_services.showAlert, *this, alert.message, alert.text);
    // Nothing needs the opening any more once its alerts are told. In the other case it stays
    // until readBackEnded, as the operation still works with it.
    if (readBackDone) {
        QVCatalogueReadBack::endHereForTest("alerting");
        AfterAlertsSeen::start(this, m_catalogueOpening->readBackAlertsShown());
        m_catalogueOpening.reset();
    } else {
        // A total of 0 selects the text for a read-back that is starting, until the first counts
        // come in.
        showReadBackProgress(0, 0);
    }
    // Without the reader program no image can be read: decoding never moves
    // into this process instead, where one hostile file could end it.
    if (!platform::ImageReaderPool::isAvailable()) {
        const QString program = platform::ImageReaderPool::expectedProgram();
        qCritical("The image reader %s is missing or cannot be run: no image can be read.", qUtf8Printable(program));
        call(m_services.showAlert, *this, platform::localized("ReaderMissing"),
             platform::localizedFormat(QStringLiteral("ReaderMissingInfo"), program));
    }
}

void QVAppDelegate::applicationDidFinishLaunching()
{
    // After a start by opened files the window and the selection are left to openPaths, which does
    // both itself for requests that came before the launch had finished.
    if (!m_launchedFromOpenFile) {
        showMainWindow();
        doSelectLastFolder();
    } else {
        call(m_services.updateImageBrowserTipView, *this);
    }
    // Set last: application() copies this flag into each request, and a request made up to here
    // has to count as part of the launch.
    m_isAppDidFinishLaunch = true;
}

void QVAppDelegate::showMainWindow()
{
    if (m_mainWindow)
        m_mainWindow->showWindow();
}

void QVAppDelegate::bringMainWindowToFront()
{
    if (QMainWindow* window = m_mainWindow ? m_mainWindow->window() : nullptr) {
        window->raise();
        window->activateWindow();
    }
}

// Opens the way down to an item, outermost folder first: for c in a/b/c it expands a, then b. The
// item itself stays as it is. Both the item and m_sourceList must exist.
void QVAppDelegate::expandAncestorsOfItem(const QVAppDelegateSourceList::ItemPtr& item)
{
    QList<QVAppDelegateSourceList::ItemPtr> ancestors;
    for (auto parent = item->parentItem(); parent; parent = parent->parentItem())
        ancestors.prepend(parent);
    for (const auto& ancestor : std::as_const(ancestors))
        m_sourceList->expandItem(ancestor);
}

// Selects the folders saved from the last time. Paths that no longer exist, or that belong to no
// root folder, are passed over; when none remains, the selection is left alone and just the tip
// view is updated.
void QVAppDelegate::doSelectLastFolder()
{
    const QStringList paths = QVLastSelectFolder::paths();

    QList<int> rows;
    if (m_sourceList && m_aliasManager) {
        for (const QString& path : std::as_const(paths)) {
            if (path.isEmpty() || !QFileInfo::exists(path))
                continue;
            QString relativePath;
            const QVAliasObjectPtr alias = m_aliasManager->appropriateAliasObjectForPath(path, &relativePath, false);
            if (!alias)
                continue;
            const auto item = m_sourceList->folderItemWithAliasObject(alias, relativePath, true);
            if (!item)
                continue;
            // The ancestors are expanded before the row is asked for, since rows count what the
            // list shows.
            expandAncestorsOfItem(item);
            const int row = m_sourceList->rowForItem(item);
            // Two saved paths can lead to the same item, and its row must go into the selection
            // once. A negative row means there is none to select.
            if (row >= 0 && !rows.contains(row))
                rows.append(row);
        }
    }
    if (!rows.isEmpty()) {
        // The selection handling saves the selection and starts the scan.
        m_sourceList->selectRowIndexes(rows);
        // Scrolls to the topmost of them: for rows 7, 3 and 5 that is 3.
        m_sourceList->scrollRowToVisible(*std::min_element(rows.cbegin(), rows.cend()));
    }
    call(m_services.updateImageBrowserTipView, *this);
}

// ---- Shutdown ---------------------------------------------------------------------

void QVAppDelegate::applicationWillTerminate()
{
    // Quit and the destructor both come here, and the first one does the work. The order below is
    // what makes it sound: whatever can still start work goes first, then the running operations,
    // then the connections they use, then the managers.
    if (m_terminated)
        return;
    m_terminated = true;
    // Requests still waiting for their delay are dropped, so no file is opened into an application
    // being taken down.
    platform::DelayedCalls::cancel(this, QStringLiteral("handleOpenFiles"));
    // Comes before the loop because it also gives up the hold on the scan queue, which the loop is
    // about to wait for.
    stopReadBack();

    // Each queue in turn: resumed, cancelled, waited for, released.
    for (std::shared_ptr<platform::OperationQueue>* queue : {&m_preloadQueue, &m_scanOperationQueue, &m_buildQueue}) {
        // The pointers are null for a delegate that was never started. A queue is resumed before
        // the wait, so that a suspended one can run empty.
        if (*queue) {
            (*queue)->setSuspended(false);
            (*queue)->cancelAllOperations();
            (*queue)->waitUntilAllOperationsAreFinished();
            queue->reset();
        }
        // The edits still waiting hold the list in their dictionaries: they
        // leave it, or list and edits would keep each other.
        if (queue == &m_scanOperationQueue && m_scanAttachedOperationArray) {
            m_scanAttachedOperationArray->takeAll();
            m_scanAttachedOperationArray.reset();
        }
    }
    // The sweep ran on the build queue, which has been emptied above, so there is nothing left to
    // wait for.
    m_thumbnailSweep.reset();
    if (m_thumbnailStoreCheck) {
        // A walk that ended by itself went over every page.
        if (m_thumbnailStoreCheck->isFinished() && !m_thumbnailStoreCheck->isCancelled())
            m_thumbnailStoreKnownGood = true;
        // The check runs on the global background queue, which the loop above does not touch. It
        // needs its own cancel and wait.
        m_thumbnailStoreCheck->cancel();
        m_thumbnailStoreCheck->waitUntilFinished();
        m_thumbnailStoreCheck.reset();
    }
    // The connections, after no operation can use them any more.
    // A delegate that never started leaves the hooks others installed.
    if (m_hooksInstalled)
        call(m_services.removeHooks);
    // Both handlers captured `this` and are process-wide, so they have to go before the delegate
    // does.
    QVDatabase::setStorageFailureHandler({});
    QVDatabase::setBusyFailureHandler({});
    // Collected before the connections are closed, as the paths are read from them. The catalogue
    // file qualifies unless it failed at the opening.
    QStringList wholeFiles;
    if (m_mainFileDb && !m_failedCatalogueFiles.contains(QStringLiteral("files.db")))
        wholeFiles << m_mainFileDb->databasePath();
    // The thumbnail store needs more: its pages must be known good, either from the opening or
    // from a check that ran to its end in this run.
    if (m_mainThumbDb && m_thumbnailStoreKnownGood && !m_failedCatalogueFiles.contains(QStringLiteral("thumbnail.db")))
        wholeFiles << m_mainThumbDb->databasePath();
    for (std::shared_ptr<QVDatabase>* db : {&m_mainFileDb, &m_mainThumbDb, &m_scanFileDb, &m_preloadThumbDb, &m_buildThumbDb}) {
        if (*db)
            (*db)->close();
        db->reset();
    }
    // Each file known whole as it is now closed: the next start need not
    // walk its pages unless it changes before.
    if (!wholeFiles.isEmpty())
        QVCatalogueOpening::recordCleanQuit(wholeFiles);
    // Managers, buffers, controllers and the watcher (its destruction
    // stops its event stream).
    m_smartFilterWindowController.reset();
    m_preferencesWindowController.reset();
    m_slideShowViewController.reset();
    m_imageViewController.reset();
    m_groupList.reset();
    m_sourceList.reset();
    m_mainWindow.reset();
    m_exifToolManager.reset();
    m_autoMarkRules.reset();
    m_geoManager.reset();
    m_pathHistory.reset();
    m_actualSizeImageBufferManager.reset();
    m_fitInImageBufferManager.reset();
    m_loadImageManager.reset();
    m_scanFinishedManager.reset();
    m_aliasManager.reset();
    m_imageImporterManager.reset();
    m_thumbnailBufferManager.reset();
    m_fileSystemWatcher.reset();
    delete m_mountMonitor;
    // Cleared after the delete so that nothing finds the old pointer. For a delegate that never
    // started it was null, and deleting null does nothing.
    m_mountMonitor = nullptr;
    m_openFiles.reset();
    // Folder access.
    for (const QUrl& url : std::as_const(m_startAccessURLArray))
        QVUtilities::stopAccessingSecurityScopedResource(url);
    m_startAccessURLArray.clear();
    m_lastScanArray.reset();
    m_smartFilterPredicateArray.clear();
    // The files the readers were lost on are kept in their file until the
    // next start reads them.
    if (!m_unreadableFilesPath.isEmpty() && platform::ImageReaderLostFiles::storePath() == m_unreadableFilesPath)
        platform::ImageReaderLostFiles::setStorePath({});
}

// ---- Small operations -------------------------------------------------------------

std::shared_ptr<QVImageViewController> QVAppDelegate::imageViewController()
{
    // Made at the first request and kept until quit. scanFinished looks at the field instead of
    // calling this, so a scan does not bring the controller into being.
    if (!m_imageViewController)
        m_imageViewController = make(m_services.makeImageViewController);
    return m_imageViewController;
}

std::shared_ptr<QVSlideShowViewController> QVAppDelegate::slideShowViewController()
{
    // Made on demand like the image view's controller. Without a factory the answer is null, and
    // the next call tries again.
    if (!m_slideShowViewController)
        m_slideShowViewController = make(m_services.makeSlideShowViewController);
    return m_slideShowViewController;
}

std::shared_ptr<QVPreferencesWindowController> QVAppDelegate::preferencesWindowController()
{
    if (!m_preferencesWindowController)
        m_preferencesWindowController = make(m_services.makePreferencesWindowController);
    return m_preferencesWindowController;
}

// Returns a plain pointer: the delegate keeps the ownership, and the controller goes at quit.
QVSmartFilterPredicateWindowController* QVAppDelegate::smartFilterWindowController()
{
    if (!m_smartFilterWindowController)
        m_smartFilterWindowController = make(m_services.makeSmartFilterWindowController);
    return m_smartFilterWindowController.get();
}

void QVAppDelegate::showPreferencesWindow(QObject*)
{
    if (const auto controller = preferencesWindowController())
        call(m_services.showPreferencesWindow, *controller);
}

// ---- Menus rebuilt as they open -------------------------------------------------------------

namespace {

// The first action whose "tag" property equals `tag`, or null. An action without that property
// reads as 0, so 0 is no useful tag to look for.
QAction* taggedAction(const QList<QAction*>& actions, int tag)
{
    for (QAction* action : actions)
        if (action->property("tag").toInt() == tag)
            return action;
    return nullptr;
}

// The menu of the main menu's top-level item `top` (item 0), or the submenu
// of its item `item` (from the window's registry of menu actions).
QMenu* mainMenuAt(const QVAppDelegateMainWindow* mainWindow, int top, int item)
{
    QMainWindow* window = mainWindow ? mainWindow->window() : nullptr;
    if (!window)
        return nullptr;
    // Item 0 means the top-level menu itself, found by its tag in the menu bar; other items come
    // from the window's registry.
    QAction* action = item == 0 ? taggedAction(window->menuBar()->actions(), top) : mainWindow->menuAction(top, item);
    // Null for an action without a submenu, too, so callers have one case to handle for a missing
    // window, item or menu.
    return action ? action->menu<QMenu*>() : nullptr;
}

// The Filter menu's items above its smart-filter entries.
constexpr int kFilterMenuFixedItems = 5;

} // namespace

// Looked up anew at each call, and null as long as there is no main window. menuNeedsUpdate
// compares menus with this result.
QMenu* QVAppDelegate::openWithMenu() const { return mainMenuAt(m_mainWindow.get(), 2, 11); }

QMenu* QVAppDelegate::shareMenu() const { return mainMenuAt(m_mainWindow.get(), 6, 31); }

QMenu* QVAppDelegate::filterMenu() const { return mainMenuAt(m_mainWindow.get(), 8, 0); }

QMenu* QVAppDelegate::contextSmartFilterMenu() const { return mainMenuAt(m_mainWindow.get(), 8, 5); }

// Replaces the context menu kept in `slot` and moves the "about to show" connection along with it.
// The slot is a guarded pointer, so a menu destroyed meanwhile reads as null and needs no
// disconnect.
void QVAppDelegate::setContextMenu(QPointer<QMenu>& slot, QMenu* menu, const QMenu* mainMenu)
{
    // Setting the same menu again must not connect it twice, or it would be filled twice each time
    // it opens.
    if (slot == menu)
        return;
    if (slot)
        disconnect(slot, &QMenu::aboutToShow, this, nullptr);
    slot = menu;
    // The main menu's own submenu is filled already as it opens.
    if (menu && menu != mainMenu)
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
}

void QVAppDelegate::setContextOpenWithMenu(QMenu* menu) { setContextMenu(m_contextOpenWithMenu, menu, openWithMenu()); }

void QVAppDelegate::setContextShareMenu(QMenu* menu) { setContextMenu(m_contextShareMenu, menu, shareMenu()); }

// Fills a menu just before it shows, chosen by which menu it is. A main-menu entry and its
// context-menu twin share one branch; a menu that is none of the known ones is left untouched.
void QVAppDelegate::menuNeedsUpdate(QMenu* menu)
{
    // Needed for more than the hooks: without a main window the lookups below answer null as well,
    // and a null menu would match the first of them.
    if (!menu)
        return;
    if (menu == openWithMenu() || menu == m_contextOpenWithMenu) {
        if (m_services.updateOpenWithMenu)
            m_services.updateOpenWithMenu(*this, menu);
    } else if (menu == shareMenu() || menu == m_contextShareMenu) {
        if (m_services.updateShareMenu)
            m_services.updateShareMenu(*this, menu);
    } else if (menu == contextSmartFilterMenu()) {
        // Keeps no item, as this submenu consists of smart filters alone. The Filter menu below
        // keeps its first five and has the rest rebuilt.
        QVSmartFilterMenu::removeItemsAfter(menu, 0);
        loadSmartFilterMenu(menu);
    } else if (menu == filterMenu()) {
        QVSmartFilterMenu::removeItemsAfter(menu, kFilterMenuFixedItems);
        loadSmartFilterMenu(menu);
    }
}

QString QVAppDelegate::openWithExternalEditorMenuTitle()
{
    // Names the editor when the stored path leads to an application that is found; otherwise the
    // general title is used. In a name, "&" is doubled, because Qt takes a single one as the mark
    // of a shortcut letter: "A & B" is set as "A && B".
    const QString editor = UD::stringValue(QStringLiteral("ExternalEditor"));
    if (const auto application = platform::DesktopApplications().otherApplicationAtPath(editor))
        return platform::localizedFormat(QStringLiteral("OpenWithExternalEditor_AppPath"),
                                         QString(application->name()).replace(QLatin1Char('&'), QStringLiteral("&&")));
    return platform::localized("OpenWithExternalEditor");
}

void QVAppDelegate::updateOpenWithExternalEditorMenu()
{
    // Works on the menu tagged 2 and its action tagged 13. Without a window, menu or action there
    // is nothing to rename.
    QMenu* fileMenu = mainMenuAt(m_mainWindow.get(), 2, 0);
    if (QAction* editor = fileMenu ? taggedAction(fileMenu->actions(), 13) : nullptr)
        editor->setText(openWithExternalEditorMenuTitle());
}

void QVAppDelegate::enterLargeView() { call(m_services.openFilesEnterToLargeView, *this); }

bool QVAppDelegate::isLargeViewMode() const
{
    // The hook is asked only with a window in place. It takes the delegate as non-const, hence the
    // cast in this const method.
    if (!m_mainWindow || !m_mainWindow->window() || !m_services.isLargeViewMode)
        return false;
    return m_services.isLargeViewMode(const_cast<QVAppDelegate&>(*this));
}

// ---- Scan requests ------------------------------------------------------------------

QStringList QVAppDelegate::selectedFolderPathArray() const
{
    // Reduces the selection to its outermost folders, so that no folder is scanned twice.
    // Selecting /p/a, /p and /p/b in turn gives /p/a, then /p in its place, and /p/b is dropped
    // because /p covers it.
    QStringList paths;
    if (!m_sourceList)
        return paths;
    for (const auto& item : m_sourceList->selectedItemArray()) {
        const QString path = item ? item->folderPath() : QString();
        if (path.isEmpty())
            continue;
        bool dropped = false;
        // The index stays put after a removal, since the next path has slid into its place.
        for (qsizetype i = 0; i < paths.size();) {
            const QVPathRelation r = QVUtilities::comparePath(paths.at(i), path);
            if (r == QVPathRelationSame || r == QVPathRelationAncestor) {
                // The relation is that of the first argument to the second: here a path already
                // kept equals or contains the new one.
                dropped = true;
                break;
            }
            if (r == QVPathRelationInside)
                paths.removeAt(i);
            else
                ++i;
        }
        if (!dropped)
            paths.append(path);
    }
    return paths;
}

QVariantList QVAppDelegate::groupTypeArrayForScan() const
{
    // Bit 4 of the filter sets the user's grouping aside for this scan and groups by 65 alone. The
    // stored grouping is not changed.
    if (m_filter & 4)
        return {65};
    return m_groupTypeArray ? *m_groupTypeArray : QVariantList();
}

QVariant QVAppDelegate::smartFilterPredicateForScan()
{
    // An invalid QVariant stands for "no smart filter" throughout: with bit 8 not set, with no
    // record or predicate, and with data that cannot be unarchived.
    if (!(m_filter & 8))
        return {};
    const QVariant record = selectedSmartFilter();
    const QVariant data = record.toMap().value(QStringLiteral("predicate"));
    if (!data.isValid())
        return {};
    const platform::PredicatePtr predicate = platform::PredicateArchive::unarchivedPredicate(data.toByteArray());
    // A predicate that could not be read becomes an invalid QVariant, not one holding a null
    // pointer, so a receiver can go by validity.
    return predicate ? QVariant::fromValue(predicate) : QVariant();
}

// Drops the waiting work of all three queues without waiting for what is running. An operation may
// therefore still end and report afterwards; the generation passed to scanFinished sorts such
// reports out.
void QVAppDelegate::cancelScan()
{
    for (const auto& queue : {m_preloadQueue, m_scanOperationQueue, m_buildQueue}) {
        if (queue) {
            // Resumed as well, so that the queue is ready for the work of the next request.
            queue->setSuspended(false);
            queue->cancelAllOperations();
        }
    }
    if (m_groupList)
        m_groupList->cancelDelayedRequests();
}

// Stops the running scan after a failed write and tells it once. Further failures of the same
// scan, and failures while no scan runs, are ignored here.
void QVAppDelegate::catalogueWriteFailed(const QString& path, const QString& reason)
{
    if (m_isScanning < 1 || m_catalogueWriteFailureTold)
        return;
    // Stays set until the next scan() clears it, so the many writes of one scan lead to one alert.
    m_catalogueWriteFailureTold = true;
    // Every pass stops where it is; a batch that did not fit was rolled
    // back whole, and the next scan brings the catalogue in line.
    ++m_scanGeneration;
    // The generation was raised just before this, so what the cancelled passes report with the old
    // number is ignored.
    cancelScan();
    m_isScanning = 0;
    startStatusSpinner(false);
    call(m_services.updateImageBrowserTipView, *this);
    const QString folder = QFileInfo(path).absolutePath();
    qCritical("The catalogue in %s cannot be written (%s): the scan stopped.", qUtf8Printable(folder),
              qUtf8Printable(reason));
    call(m_services.showAlert, *this, platform::localized("CatalogueCantWrite"),
         platform::localizedFormat(QStringLiteral("CatalogueCantWriteInfo"), folder, reason));
}

// Tells that a write gave up on a busy catalogue, at most once in ten seconds. The time counts
// from the last alert shown: with writes giving up at 0, 4 and 12 seconds, the first and the third
// are told.
void QVAppDelegate::catalogueWriteGivenUp()
{
    // One alert for the writes of a moment, however many gave up.
    if (m_terminated || (m_writeGivenUpTold.isValid() && m_writeGivenUpTold.elapsed() < 10000))
        return;
    m_writeGivenUpTold.start();
    call(m_services.showAlert, *this, platform::localized("CatalogueBusy"), platform::localized("CatalogueBusyInfo"));
}

void QVAppDelegate::startStatusSpinner(bool start)
{
    QVProgressIndicator* spinner = m_mainWindow ? m_mainWindow->progressIndicatorInStatusBar() : nullptr;
    if (!spinner)
        return;
    if (start)
        spinner->qvstartAnimation();
    else
        spinner->qvstopAnimation();
}

// Starts a new request: cancels the old one, empties the views, then queues one pass per selected
// folder that has a mounted root. Unforced, it does nothing while the selection is the one scanned
// last. awakeFromNib must have made the scan queue.
void QVAppDelegate::scan(bool force)
{
    const QStringList paths = selectedFolderPathArray();
    // Before the first scan the last selection reads as empty, so an empty selection starts
    // nothing then.
    if (!force && QVUtilities::isEqualPathArray(paths, m_lastScanArray.value_or(QStringList())))
        return;
    m_lastScanArray = paths;
    // Raised before the cancel below: from here on, passes of the former request count as stale.
    ++m_scanGeneration;
    m_catalogueWriteFailureTold = false;
    // Together with the flag above, this lets a catalogue that still cannot be written be reported
    // again for this request.
    QVDatabase::forgetReportedStorageFailures();

    cancelScan();
    if (m_thumbnailBufferManager)
        call(m_services.clearThumbnailBuffer, *m_thumbnailBufferManager);
    call(m_services.resetImageBrowserView, *this);
    if (m_groupList)
        m_groupList->clearTrees();
    call(m_services.updateImageBrowserViewData, *this);
    call(m_services.updateLargeViewData, *this);
    call(m_services.selectDidChange, *this);
    // From here on the number of passes queued for this request and not ended yet. The cancelled
    // ones are no longer part of it.
    m_isScanning = 0;

    if (!paths.isEmpty()) {
        const QVWorkGroupItemArray work = m_groupList ? m_groupList->makeWorkGroupItemArray() : nullptr;
        // Built once for the request; each pass gets a copy with its own root added, so all passes
        // share the same grouping, filter and settings.
        const QVariantMap dictionary = QVAppDelegateScanDictionary::scanDictionary(
            *this, work ? QVariant::fromValue(work) : QVariant(), smartFilterPredicateForScan());
        for (const QString& path : paths) {
            QString relativePath;
            const QVAliasObjectPtr alias =
                m_aliasManager ? m_aliasManager->appropriateAliasObjectForPath(path, &relativePath, false) : nullptr;
            // A folder whose root is unknown or not mounted gets no pass, and its rows are left as
            // they are.
            if (!alias || !alias->isMounted())
                continue;
            QVariantMap pass = dictionary;
            QVScanRoot{alias, relativePath}.insertInto(pass);
            const auto operation = make(m_services.scanDatabaseOperation, pass);
            if (!operation)
                continue;
            // Counted before it is queued, so the count includes the pass by the time it can end.
            ++m_isScanning;
            m_scanOperationQueue->addOperation(operation);
        }
    }

    call(m_services.updateImageBrowserTipView, *this);
    // Started even when no pass was queued; the block below then stops it again through
    // scanFinished.
    startStatusSpinner(true);
    if (m_isScanning == 0) {
        // No pass was queued: the request ends now, as if its one pass had.
        m_isScanning = 1;
        scanFinished();
    }
}

// The form for reports that carry the generation they were queued under. If a pass of request 4
// ends after scan() has moved on to 5, its report is dropped and cannot lower the new request's
// count.
void QVAppDelegate::scanFinished(quint64 generation)
{
    if (generation == m_scanGeneration.load())
        scanFinished();
}

void QVAppDelegate::scanFinished()
{
    // A count of 0 means the request was ended already, for instance by a failed write.
    if (m_isScanning < 1)
        return;
    // Only the last pass goes on from here: with three queued, the count goes 3, 2, 1 without
    // further effect and the third report ends the request.
    if (--m_isScanning > 0)
        return;
    if (m_imageViewController)
        call(m_services.imageViewControllerScanFinished, *m_imageViewController);
    call(m_services.updateImageBrowserTipView, *this);
    startStatusSpinner(false);
    call(m_services.scanRequestFinished, *this);
    // Both upkeep jobs start behind a finished request, so they do not compete with the scan the
    // user waits for.
    sweepThumbnailsOnce();
    checkThumbnailStoreOnce();
}

namespace {

// The walk over every page of the thumbnail store, on a connection of its
// own; a damaged store is emptied in place and `emptied` runs on the main
// thread.
class ThumbnailStoreCheck : public platform::Operation {
public:
    // Takes the path, not a connection, as the walk opens its own and leaves the main one alone.
    // `emptied` must cope with running after the delegate is gone.
    ThumbnailStoreCheck(QString path, std::function<void()> emptied)
        : m_path(std::move(path)), m_emptied(std::move(emptied))
    {
    }
    void main() override
    {
        // The cancel test is handed in so that a long walk can stop part way;
        // applicationWillTerminate waits for that.
        const QString reason =
            QVCatalogueFileCheck::emptyThumbnailStoreIfDamaged(m_path, [this] { return isCancelled(); });
        // A null reason means there is nothing to tell. After a cancel nothing is told either, as
        // the application is ending.
        if (reason.isNull() || isCancelled())
            return;
        qWarning("The thumbnail store %s cannot be used (%s): it was emptied, and the thumbnails are built anew.",
                 qUtf8Printable(m_path), qUtf8Printable(reason));
        platform::performOnMainThread(m_emptied);
    }

private:
    QString m_path;
    std::function<void()> m_emptied;
};

} // namespace

void QVAppDelegate::checkThumbnailStoreOnce()
{
    // One check per run: m_thumbnailStoreCheck stays set after it has ended. A store the opening
    // already knew to be good is not walked at all.
    if (m_thumbnailStoreKnownGood || m_thumbnailStoreCheck || !m_mainThumbDb || !m_mainThumbDb->isOpen())
        return;
    const QPointer<QVAppDelegate> self(this);
    m_thumbnailStoreCheck = std::make_shared<ThumbnailStoreCheck>(m_mainThumbDb->databasePath(), [self] {
        // The shown folders again: the scan builds every thumbnail anew.
        if (self && !self->m_terminated)
            self->scan(true);
    });
    // Runs on the global background queue, not on one of the delegate's own: cancelScan empties
    // those at each new scan, and the walk would seldom reach its end.
    m_thumbnailStoreCheck->setQueuePriority(platform::Operation::Priority::VeryLow);
    platform::OperationQueue::globalBackground()->addOperation(m_thumbnailStoreCheck);
}

void QVAppDelegate::sweepThumbnailsOnce()
{
    // One sweep per run as long as it is not cancelled. cancelScan cancels the build queue's work,
    // this sweep included, and then the next finished scan makes a new one.
    if ((m_thumbnailSweep && !m_thumbnailSweep->isCancelled()) || !m_buildQueue)
        return;
    m_thumbnailSweep = make(m_services.makeThumbnailSweep, *this);
    if (m_thumbnailSweep)
        m_buildQueue->addOperation(m_thumbnailSweep);
}

// Puts a catalogue edit on the shared waiting list and queues a checker on the scan queue to see
// to it, so edits and scan passes take turns on one serial queue. A null operation is ignored,
// which lets callers pass on what a missing factory gave them.
void QVAppDelegate::enqueueAttachOperation(const QVAppDelegateAttachList::OperationPtr& operation)
{
    if (!operation || !m_scanAttachedOperationArray)
        return;
    // Declared outside the block so that the checker is queued after the lock is released; the
    // checker works with the same list.
    std::shared_ptr<platform::Operation> checker;
    {
        // The append and the making of the checker happen under one lock, so no other thread sees
        // the list between the two.
        std::lock_guard lock(m_scanAttachedOperationArray->mutex());
        if (m_groupList)
            m_groupList->cancelDelayedRequests();
        m_scanAttachedOperationArray->operations().append(operation);
        checker = make(m_services.checkScanAttachOperation, m_scanAttachedOperationArray);
    }
    if (checker)
        m_scanOperationQueue->addOperation(checker);
    // Sent for each edit put on the list, whether or not a checker was made for it.
    Q_EMIT attachOperationQueued();
}

void QVAppDelegate::checkFileItemExist()
{
    // Uses the group items the list has now, where scan() has new ones made: a check amends what
    // is shown and does not replace it.
    const QVWorkGroupItemArray work = m_groupList ? m_groupList->workGroupItemArray() : nullptr;
    const QVariantMap dictionary = QVAppDelegateScanDictionary::checkDictionary(
        *this, work ? QVariant::fromValue(work) : QVariant(), smartFilterPredicateForScan());
    enqueueAttachOperation(make(m_services.checkFileItemExistAttachOperation, dictionary));
}

void QVAppDelegate::attachScanFolderArray(const QVariantList& pairs)
{
    // Each pair is a folder path and whether its subfolders are meant too. Pairs that are too
    // short, empty paths and folders in the trash are left out.
    QVariantList folders;
    for (const QVariant& pair : pairs) {
        const QVariantList entry = pair.toList();
        if (entry.size() < 2)
            continue;
        const QString path = entry.at(0).toString();
        if (path.isEmpty() || QVStringExt::isTrashed(path))
            continue;
        // Subfolders are included when both the pair and the user's setting ask for it: {"/p",
        // true} goes on as {"/p", false} while the setting is off.
        folders.append(QVariant(QVariantList{path, entry.at(1).toBool() && m_recurseSubFolder}));
    }
    settleChange(folders, {});
}

// Expects the moves to have happened on disk, since it looks at the destination to tell a folder
// from a file. Moving /a/x.jpg to /b/x.jpg gives the folders /a and /b to look at. Moving the
// folder /a/d to /b/d gives the row move, then /b/d with its subfolders, and /a and /b without.
void QVAppDelegate::moveCatalogueRows(const QVariantList& pairs)
{
    // Both ends of each move are the change's; a folder moved whole takes
    // its rows along before its files are looked at.
    QVariantList folders;
    QVariantList folderMoves;
    for (const QVariant& entry : pairs) {
        const QVariantList pair = entry.toList();
        if (pair.size() != 2)
            continue;
        const QString from = pair.at(0).toString();
        const QString to = pair.at(1).toString();
        if (QFileInfo(to).isDir()) {
            folderMoves.append(QVariant(QVariantList{from, to}));
            folders.append(QVariant(QVariantList{to, true}));
        }
        folders.append(QVariant(QVariantList{QFileInfo(from).path(), false}));
        folders.append(QVariant(QVariantList{QFileInfo(to).path(), false}));
    }
    settleChange(folders, folderMoves);
}

// The common end of attachScanFolderArray and moveCatalogueRows. It packs the folders and moves
// into one operation, together with the selection as it is now, so that the operation does not
// have to ask the source list from another thread.
void QVAppDelegate::settleChange(const QVariantList& folders, const QVariantList& folderMoves)
{
    // Tested before the dictionary is put together, which unarchives the predicate and would be
    // wasted effort here.
    if ((folders.isEmpty() && folderMoves.isEmpty()) || !m_services.changeAttachOperation)
        return;
    const QVWorkGroupItemArray work = m_groupList ? m_groupList->workGroupItemArray() : nullptr;
    QVariantMap dictionary = QVAppDelegateScanDictionary::changeDictionary(
        *this, work ? QVariant::fromValue(work) : QVariant(), smartFilterPredicateForScan());
    dictionary.insert(QStringLiteral("ChangedFolderArray"), folders);
    dictionary.insert(QStringLiteral("MovedFolderArray"), folderMoves);
    dictionary.insert(QStringLiteral("SelectedFolderPathArray"), selectedFolderPathArray());
    enqueueAttachOperation(m_services.changeAttachOperation(dictionary));
}

void QVAppDelegate::reloadSourceOutlineView()
{
    if (!m_sourceList)
        return;
    // The selection is compared before and after, because reloading can leave rows selected that
    // now show other items.
    const auto before = m_sourceList->selectedItemArray();
    m_sourceList->reloadData();
    const auto after = m_sourceList->selectedItemArray();
    // Nothing new is selected: the selection stays, even if it shrank or is empty.
    if (std::all_of(after.cbegin(), after.cend(), [&](const auto& item) { return before.contains(item); }))
        return;
    QList<int> rows;
    for (const auto& item : after) {
        // Keeps what was selected before and still is: with A and B before, and A and C after,
        // just the row of A is selected again.
        const int row = before.contains(item) ? m_sourceList->rowForItem(item) : -1;
        if (row >= 0)
            rows.append(row);
    }
    m_sourceList->selectRowIndexes(rows);
}

// ---- Files opened from outside ------------------------------------------------------

bool QVAppDelegate::application(QObject* application, const QStringList& paths)
{
    // Keeps applicationDidFinishLaunching and readBackEnded from selecting the last folders over
    // the opened ones.
    m_launchedFromOpenFile = true;
    // A request of its own, whatever the earlier ones still waiting are:
    // another start's folder joined to them would be taken for one request
    // of several folders, which asks for their common folder.
    m_openRequests.append({application, paths, m_isAppDidFinishLaunch});
    const QString name = QStringLiteral("handleOpenFiles");
    // Each new request starts the delay over, so a burst of them is handled in one go once it has
    // died down.
    platform::DelayedCalls::cancel(this, name);
    platform::DelayedCalls::perform(this, name, kOpenFilesBatchDelayMs, [this] { handleOpenFiles(); });
    return true;
}

void QVAppDelegate::handleOpenFiles()
{
    // Taken one at a time: a request's road may run the event loop (an
    // alert, a panel), and a request that comes meanwhile waits its turn.
    while (!m_openRequests.isEmpty() && !m_terminated) {
        // Taken off the list before it is worked on, so a nested run of this loop cannot handle it
        // a second time. The loop also looks at m_terminated, as the application may quit during
        // such a nested event loop.
        const OpenRequest request = m_openRequests.takeFirst();
        application(request.application.data(), request.paths, request.appDidFinishLaunch, true);
    }
}

QList<std::shared_ptr<QVOpenFolderObject>> QVAppDelegate::openFolderEntriesForPaths(const QStringList& paths)
{
    QList<QVOpenFolderObjectPtr> entries;
    for (const QString& given : paths) {
        const QFileInfo info(given);
        if (given.isEmpty() || !info.exists())
            continue;
        // Made absolute and tidied, so /p/./a/../b and /p/b compare as the same folder. Symbolic
        // links are not followed.
        const QString path = QDir::cleanPath(info.absoluteFilePath());
        if (info.isDir()) {
            bool covered = false;
            for (qsizetype i = 0; i < entries.size();) {
                const QVPathRelation r = QVUtilities::comparePath(path, entries.at(i)->folderPath());
                // The new folder is the entry's own or lies above it, so the entry is dropped,
                // opened files included. The index stays, as the list has moved up.
                if (r == QVPathRelationSame || r == QVPathRelationAncestor) {
                    entries.removeAt(i);
                    continue;
                }
                // Only a whole folder covers what lies in it. If /p is listed merely for a file in
                // it, an opened /p/sub still gets an entry of its own.
                if (r == QVPathRelationInside && !entries.at(i)->hasFiles()) {
                    covered = true;
                    break;
                }
                ++i;
            }
            if (!covered)
                entries.append(std::make_shared<QVOpenFolderObject>(path));
            continue;
        }
        const QString folder = QDir::cleanPath(info.absolutePath());
        const QString name = info.fileName();
        QVOpenFolderObjectPtr entry;
        bool covered = false;
        for (const QVOpenFolderObjectPtr& candidate : std::as_const(entries)) {
            const QVPathRelation r = QVUtilities::comparePath(candidate->folderPath(), folder);
            // A file in or below a folder opened whole adds nothing.
            if (!candidate->hasFiles() && (r == QVPathRelationSame || r == QVPathRelationAncestor)) {
                covered = true;
                break;
            }
            // Files of the same folder are gathered in one entry.
            if (candidate->hasFiles() && r == QVPathRelationSame) {
                entry = candidate;
                break;
            }
        }
        if (covered)
            continue;
        if (!entry) {
            entry = std::make_shared<QVOpenFolderObject>(folder);
            // An empty list, not a missing one: an entry without a list stands for a whole folder.
            entry->setFileArray(QVOpenFolderObject::FileList());
            entries.append(entry);
        }
        // The same file named twice is one opened file.
        const auto files = entry->fileArray().value_or(QVOpenFolderObject::FileList());
        if (std::none_of(files.cbegin(), files.cend(), [&](const auto& f) { return f->fileName() == name; }))
            entry->addFile(QVOpenFileObject::openFileObjectWithFileName(name));
    }
    return entries;
}

void QVAppDelegate::application(QObject* application, const QStringList& paths, bool appDidFinishLaunch,
                                bool enterLargeView)
{
    // Paths that cannot be opened are named in one alert, in front of the
    // window, and take no part in the road: no root is added for them.
    QStringList openable;
    // Splits the paths in two: the refused ones are returned with what the alert needs, the others
    // land in `openable`.
    const QList<QVOpenPathCheck::Refused> refused = QVOpenPathCheck::refusedPaths(paths, &openable);
    // Goes first, even with nothing left to open: at launch this is what shows the window and the
    // last folders, and the alert then comes up in front of them.
    openPaths(application, openable, appDidFinishLaunch, enterLargeView);
    if (refused.isEmpty())
        return;
    showMainWindow();
    bringMainWindowToFront();
    call(m_services.showAlert, *this, QVOpenPathCheck::alertMessage(refused),
         QVOpenPathCheck::alertInformativeText(refused));
}

// Finds the one folder that holds everything opened, then takes one of three ways: select it in
// the source list, add it as a root, or ask which folder to add. The opened files are noted before
// any of them, so that a scan started on the way can go by them.
void QVAppDelegate::openPaths(QObject*, const QStringList& paths, bool appDidFinishLaunch, bool enterLargeView)
{
    QList<QVOpenFolderObjectPtr> entries = openFolderEntriesForPaths(paths);
    // For requests that lead nowhere. At launch the window and the last folders still have to come
    // up; later the user's view is left as it is.
    auto restoreSelection = [&] {
        if (!appDidFinishLaunch) {
            showMainWindow();
            doSelectLastFolder();
        }
    };
    if (entries.isEmpty()) {
        restoreSelection();
        return;
    }

    // The folder that holds every entry, and whether it is not itself an
    // opened whole folder (then a panel asks which folder to add).
    QString common = entries.first()->folderPath();
    // Starts from the first entry: with single files in it, the user did not name the folder
    // itself. Two whole folders /p/a and /p/b turn it true as well, because their common folder /p
    // is neither of them.
    bool needsPanel = entries.first()->hasFiles();
    for (qsizetype i = 1; i < entries.size(); ++i) {
        const QString folder = entries.at(i)->folderPath();
        const QString ancestor = QVUtilities::ancestorOfPath(common, folder);
        if (QVUtilities::comparePath(ancestor, common) != QVPathRelationSame) {
            if (QVUtilities::comparePath(ancestor, folder) != QVPathRelationSame)
                needsPanel = true;
            common = ancestor;
        }
    }
    // Without a common folder there is nothing to select or add, and the request ends like an
    // empty one.
    if (common.isEmpty()) {
        restoreSelection();
        return;
    }

    // Kept for the panel further down, which may be cancelled.
    const std::shared_ptr<QVOpenFiles> previousOpenFiles = m_openFiles;
    std::shared_ptr<QVOpenFiles> opened;
    if (enterLargeView) {
        if (entries.size() == 1) {
            const auto files = entries.first()->fileArray();
            if (files && files->size() == 1) {
                // One opened file: the whole folder is shown, focused on it.
                entries.first()->setFocusOpenFileObj(files->first());
                // Without its list the entry counts as a whole folder; `files` is a copy, so the
                // focused file was safely read from it before.
                entries.first()->setFileArray(std::nullopt);
            }
        }
        opened = std::make_shared<QVOpenFiles>(entries);
        m_openFiles = opened;
    }

    QString relativePath;
    const QVAliasObjectPtr alias =
        m_aliasManager ? m_aliasManager->appropriateAliasObjectForPath(common, &relativePath, false) : nullptr;
    const QVAppDelegateSourceList::ItemPtr item =
        alias && m_sourceList ? m_sourceList->folderItemWithAliasObject(alias, relativePath, true) : nullptr;

    if (enterLargeView) {
        // A filter or search left from before would also apply to the opened files and could hide
        // them. setFilter writes the change to the settings, and the controls are then updated to
        // match.
        if (m_filter != 0) {
            setFilter(0);
            call(m_services.updateFilterSegmentControl, *this);
            call(m_services.updateGroupPathControl, *this);
            call(m_services.updateGroupMenuButton, *this);
        }
        if (!m_searchString.isEmpty()) {
            setSearchString(QString());
            call(m_services.updateSearchField, *this);
        }
    }

    // The large view when asked for, the main window shown at launch and
    // brought to the front.
    auto present = [&](bool enter) {
        if (enter)
            this->enterLargeView();
        if (!appDidFinishLaunch)
            showMainWindow();
        bringMainWindowToFront();
    };
    if (item) {
        expandAncestorsOfItem(item);
        const int row = m_sourceList->rowForItem(item);
        const auto selected = m_sourceList->selectedItemArray();
        // Selecting the selected row again would change nothing, so the source list is told to act
        // as if the selection had changed. Without the large view, scrolling to the row is enough.
        if (selected.size() == 1 && selected.first() == item) {
            if (enterLargeView) {
                // The same folder again: its scan is forced, since the opened
                // files changed.
                const bool ignore = m_sourceList->ignorePathArray();
                // Set for the length of this one notification; the former value is put back right
                // after it.
                m_sourceList->setIgnorePathArray(true);
                m_sourceList->notifySelectionChanged();
                m_sourceList->setIgnorePathArray(ignore);
            }
            m_sourceList->scrollRowToVisible(row);
        } else {
            // Changing the selection starts the scan. A row of -1 is no row and must not be
            // selected.
            if (row >= 0)
                m_sourceList->selectRowIndexes({row});
            m_sourceList->scrollRowToVisible(row);
        }
        present(enterLargeView);
        return;
    }

    // The common folder is one the user opened whole, so it becomes a root without a question.
    if (!needsPanel) {
        call(m_services.doAddFolder, *this, common);
        present(enterLargeView);
        return;
    }

    // Shows the window without the large view, which has to wait for the answer of the panel.
    present(false);
    // Noted now because the launch may finish while the panel is open, and the answer must be
    // judged by how things stood at the question.
    const bool launchedWhenAsked = m_isAppDidFinishLaunch;
    // The answer can come long after this function has returned, possibly when the delegate is
    // gone.
    const QPointer<QVAppDelegate> self(this);
    call(m_services.doAddFolderWithCompletion, *this, common,
         [self, launchedWhenAsked, enterLargeView, opened, previousOpenFiles](int result) {
             if (!self)
                 return;
             // A newer request may have set its own opened files in the meantime, so the former
             // ones are put back just when m_openFiles is still the set made here.
             if (result == 0) {
                 // A cancelled panel leaves the opened files as they were.
                 if (opened && self->m_openFiles == opened)
                     self->m_openFiles = previousOpenFiles;
                 // The question was asked during the launch and declined, so nothing is selected
                 // yet; the last folders fill the gap.
                 if (!launchedWhenAsked)
                     self->doSelectLastFolder();
             } else if (result == 1 && enterLargeView) {
                 self->enterLargeView();
             }
         });
}
