// Start-up, launch finish, the restored folder selection and shutdown of
// the application delegate.
#include "QVAppDelegateTestSupport.h"

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserTipView.h"
#include "controls/QVScrollView.h"
#include "core/QVOpenFiles.h"
#include "mainwindow/QVMainWindowController.h"
#include "support/TestSupport.h"
#include "viewer/QVImageBufferManager.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVLoadImageManager.h"
#include "viewer/QVProgressIndicatorView.h"
#include "viewer/QVThumbnailView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>

#include <atomic>
#include <mutex>
#include <thread>

using namespace larkspin::test;
namespace UD = platform::UserDefaults;

namespace {

class LaunchTest : public HubFixture {};

} // namespace

// The order of start-up as the neighbours' factories see it: queues before
// the thumbnail buffer before the build queue; the five connections open
// (both files checked) before the root folders load; the managers after the
// folder access and watch updates; the source and group lists after the
// main window.
TEST_F(LaunchTest, StartUpBuildsInOrder)
{
    addStoredRoot(QStringLiteral("vol/A"));
    QStringList order;
    QStringList problems;
    auto expect = [&](bool condition, const char* what) {
        if (!condition)
            problems.append(QString::fromLatin1(what));
    };
    QVAppDelegateServices s = recordingServices();
    s.makeThumbnailBufferManager = [&](int count) {
        const QVAppDelegate* d = QVAppDelegate::defaultAppDelegate();
        order << QStringLiteral("thumbnailBuffer %1").arg(count);
        expect(d->scanOperationQueue() && d->preloadThumbnailOperationQueue(), "scan and preload queues first");
        expect(!d->buildThumbOperationQueue() && !d->mainFileDb(), "build queue and connections after the buffer");
        expect(d->scanAttachedOperationArray() != nullptr, "attach list before the queues");
        return nullptr;
    };
    s.updateStartAccessURLs = [&](QVAppDelegate& d) {
        order << QStringLiteral("startAccess");
        for (const auto& db : {d.mainFileDb(), d.mainThumbDb(), d.scanFileDb(), d.preloadThumbDb(), d.buildThumbDb()})
            expect(db && db->isOpen(), "five connections open before the roots");
        expect(d.mainFileDb()->isTableExist(QStringLiteral("FolderAlias")), "files.db checked");
        expect(d.mainThumbDb()->isTableExist(QStringLiteral("Thumbnail")), "thumbnail.db checked");
        expect(d.fileSystemWatcher() != nullptr && d.imageImporterManager() != nullptr, "watcher and readers");
        expect(d.aliasManager() && d.aliasManager()->aliasArray().size() == 1, "roots loaded");
    };
    s.updateWatchPathsInBackground = [&](QVAppDelegate&) { order << QStringLiteral("watchPaths"); };
    s.makeScanFinishedManager = [&] {
        order << QStringLiteral("scanFinishedManager");
        return nullptr;
    };
    s.makeLoadImageManager = [&] {
        order << QStringLiteral("loadImageManager");
        return nullptr;
    };
    s.makeImageBufferManager = [&](bool fitIn, int count) {
        order << QStringLiteral("imageBuffer %1 %2").arg(fitIn).arg(count);
        return nullptr;
    };
    s.makePathHistory = [&] {
        order << QStringLiteral("pathHistory");
        return nullptr;
    };
    const auto makeSourceList = s.makeSourceList;
    s.makeSourceList = [&](QVAppDelegate& d) {
        order << QStringLiteral("sourceList");
        expect(d.mainWindowController() && d.mainWindowController()->window(), "main window loaded first");
        expect(d.geoManager() && d.autoMarkRules(), "managers before the main window");
        expect(UD::isArray(QStringLiteral("FavoriteGroupArrayArray")), "presets before the main window");
        return makeSourceList(d);
    };
    const auto makeGroupList = s.makeGroupList;
    s.makeGroupList = [&](QVAppDelegate& d) {
        order << QStringLiteral("groupList");
        return makeGroupList(d);
    };

    QVAppDelegate& d = start(s);
    EXPECT_EQ(order, (QStringList{"thumbnailBuffer 200", "startAccess", "watchPaths", "scanFinishedManager",
                                  "loadImageManager", "imageBuffer 1 15", "imageBuffer 0 1", "pathHistory",
                                  "sourceList", "groupList"}));
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("; ")).toStdString();
    EXPECT_FALSE(d.isAppDidFinishLaunch());
    EXPECT_TRUE(d.failedCatalogueFiles().isEmpty());
    EXPECT_TRUE(recorder.alerts.isEmpty());
    for (auto* queue : {d.scanOperationQueue().get(), d.preloadThumbnailOperationQueue().get(),
                        d.buildThumbOperationQueue().get()})
        EXPECT_EQ(queue->maxConcurrentOperationCount(), 1);
}

// The program's large view: one loading manager (one decode at a time), the
// fitted buffer of 15 and the full-size one of 1; the controller is made on
// first use with its four panes, and the end of a scan reaches it.
TEST_F(LaunchTest, TheLargeViewsManagersAndController)
{
    QVAppDelegate& d = start();
    ASSERT_NE(d.loadImageManager(), nullptr);
    EXPECT_EQ(d.loadImageManager()->maxConcurrentCount(), 1);
    ASSERT_NE(d.fitInImageBufferManager(), nullptr);
    EXPECT_TRUE(d.fitInImageBufferManager()->isFitIn());
    EXPECT_EQ(d.fitInImageBufferManager()->getBufferCount(), 15);
    ASSERT_NE(d.actualSizeImageBufferManager(), nullptr);
    EXPECT_FALSE(d.actualSizeImageBufferManager()->isFitIn());
    EXPECT_EQ(d.actualSizeImageBufferManager()->getBufferCount(), 1);
    const auto controller = d.imageViewController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(d.imageViewController(), controller);
    EXPECT_EQ(controller->imageContainerView()->allImageView().size(), 4);
    QVImageView* pane = controller->imageContainerView()->firstImageView();
    pane->progressIndicatorView()->qvstartAnimation();
    controller->thumbnailView()->setShouldStopAnimation(true);
    d.scanFinished(); // no scan runs: nothing is counted down
    EXPECT_FALSE(pane->progressIndicatorView()->isHidden());
    d.services().imageViewControllerScanFinished(*controller);
    EXPECT_TRUE(pane->progressIndicatorView()->isHidden());
    EXPECT_FALSE(controller->thumbnailView()->shouldStopAnimation());
}

// Shutdown: the preload, scan and build queues are each resumed, cancelled
// and waited for in that order, with every connection still open; then the
// connections close. Nothing is written to the settings.
// An animated wheel scroll of a list holds the thumbnail builds until it ends.
TEST_F(LaunchTest, ListScrollsHoldTheThumbnailBuilds)
{
    QVAppDelegate& d = start();
    QVScrollView::setBuildQueueSuspended(true);
    EXPECT_TRUE(d.buildThumbOperationQueue()->isSuspended());
    QVScrollView::setBuildQueueSuspended(false);
    EXPECT_FALSE(d.buildThumbOperationQueue()->isSuspended());
}

TEST_F(LaunchTest, ShutdownStopsQueuesInOrderThenClosesConnections)
{
    QVAppDelegate& d = start();
    const QList<std::shared_ptr<QVDatabase>> connections{d.mainFileDb(), d.mainThumbDb(), d.scanFileDb(),
                                                         d.preloadThumbDb(), d.buildThumbDb()};
    std::mutex mutex;
    QStringList stopped;
    std::atomic<int> running{0};

    // Operations that run until the queue cancels them and then note which
    // queue they belong to and whether the connections were still open.
    struct Waiter : platform::Operation {
        Waiter(QString n, std::mutex& m, QStringList& log, std::atomic<int>& count,
               QList<std::shared_ptr<QVDatabase>> dbs)
            : name(std::move(n)), mutex(m), stopped(log), running(count), connections(std::move(dbs))
        {
        }
        void main() override
        {
            ++running;
            while (!isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bool open = true;
            for (const auto& db : connections)
                open = open && db->isOpen();
            std::lock_guard lock(mutex);
            stopped.append(name + (open ? QString() : QStringLiteral(" (closed)")));
        }
        QString name;
        std::mutex& mutex;
        QStringList& stopped;
        std::atomic<int>& running;
        QList<std::shared_ptr<QVDatabase>> connections;
    };
    d.preloadThumbnailOperationQueue()->addOperation(
        std::make_shared<Waiter>(QStringLiteral("preload"), mutex, stopped, running, connections));
    d.scanOperationQueue()->addOperation(
        std::make_shared<Waiter>(QStringLiteral("scan"), mutex, stopped, running, connections));
    d.buildThumbOperationQueue()->addOperation(
        std::make_shared<Waiter>(QStringLiteral("build"), mutex, stopped, running, connections));
    ASSERT_TRUE(waitUntil([&] { return running.load() == 3; }));
    // A suspended queue with a waiting operation must be resumed, or the
    // wait would never end.
    d.buildThumbOperationQueue()->setSuspended(true);
    bool waitingRan = false;
    d.buildThumbOperationQueue()->addOperation([&] { waitingRan = true; });

    QFile settingsFile(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Larkspin"),
                                 QStringLiteral("Larkspin"))
                           .fileName());
    UD::synchronize();
    const QByteArray settingsBefore = settingsFile.open(QIODevice::ReadOnly) ? settingsFile.readAll() : QByteArray();
    settingsFile.close();

    d.applicationWillTerminate();
    EXPECT_EQ(stopped, (QStringList{"preload", "scan", "build"}));
    EXPECT_FALSE(waitingRan);
    for (const auto& db : connections)
        EXPECT_FALSE(db->isOpen());
    EXPECT_FALSE(d.mainFileDb());
    EXPECT_FALSE(d.scanOperationQueue());
    EXPECT_FALSE(d.scanAttachedOperationArray());
    EXPECT_EQ(d.mainWindowController(), nullptr);

    UD::synchronize();
    const QByteArray settingsAfter = settingsFile.open(QIODevice::ReadOnly) ? settingsFile.readAll() : QByteArray();
    EXPECT_EQ(settingsAfter, settingsBefore);
}

// A catalogue folder that cannot be made (a file stands where it should
// be) shows one alert naming both files instead of running on silently.
TEST_F(LaunchTest, CatalogueThatCannotOpenShowsOneAlert)
{
    touch(QStringLiteral("blocked"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("blocked"))));
    QVAppDelegate& d = start();
    EXPECT_EQ(d.failedCatalogueFiles(), (QStringList{"files.db", "thumbnail.db"}));
    ASSERT_EQ(recorder.alerts.size(), 1);
    EXPECT_EQ(recorder.alerts.first(), platform::localized("CatalogueCantOpen"));
}

// "LastSelectFolder" read when launching finishes: one text is a list of
// one path, folders that are gone or under no root are skipped, and with
// nothing left nothing is selected and no scan starts.
TEST_F(LaunchTest, LastSelectFolderIsRestored)
{
    struct Case {
        const char* name;
        std::function<QVariant(HubFixture&)> stored;
        QStringList selected; // relative to the fixture's folder
    };
    const QList<Case> cases{
        {"one string", [](HubFixture& f) { return QVariant(f.path(QStringLiteral("vol/A/sub"))); }, {"vol/A/sub"}},
        {"missing and foreign paths skipped",
         [](HubFixture& f) {
             return QVariant(QStringList{f.path(QStringLiteral("vol/A/gone")), f.path(QStringLiteral("vol/other")),
                                         f.path(QStringLiteral("vol/B")), QString()});
         },
         {"vol/B"}},
        {"two roots", [](HubFixture& f) { return QVariant(QStringList{f.path("vol/B"), f.path("vol/A")}); },
         {"vol/A", "vol/B"}},
        {"nothing left", [](HubFixture& f) { return QVariant(QStringList{f.path(QStringLiteral("vol/gone"))}); },
         {}},
        {"not a list", [](HubFixture&) { return QVariant(42); }, {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A catalogue of its own for each case.
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data%1").arg(++index))));
        clearSettings();
        recorder = Recorder();
        addStoredRoot(QStringLiteral("vol/A"));
        addStoredRoot(QStringLiteral("vol/B"));
        mkdir(QStringLiteral("vol/A/sub"));
        mkdir(QStringLiteral("vol/other"));
        UD::setObject(QStringLiteral("LastSelectFolder"), c.stored(*this));
        QVAppDelegate& d = start();
        d.applicationDidFinishLaunching();
        EXPECT_TRUE(d.isAppDidFinishLaunch());
        EXPECT_TRUE(d.mainWindowController()->window()->isVisible());

        QStringList expected;
        for (const QString& relative : c.selected)
            expected.append(path(relative));
        EXPECT_EQ(selectedPaths(), expected);
        EXPECT_EQ(recorder.scanPasses.size(), expected.size());
        EXPECT_GE(recorder.tipUpdates, 1);
        if (!expected.isEmpty()) {
            // The selection handling saved the selection again, as a list.
            EXPECT_EQ(UD::object(QStringLiteral("LastSelectFolder")).toStringList(), expected);
            EXPECT_EQ(d.mainWindowController()->window()->windowTitle(),
                      expected.size() == 1 ? QFileInfo(expected.first()).fileName()
                                           : platform::localizedFormat(QStringLiteral("Multiple Folders"), 2ull));
        }
        delegate.reset();
        recorder = Recorder();
    }
}

// A root renamed while the program was closed is found under its new name,
// and the folders stored as selected under the old one (the root itself,
// or a folder inside it) follow it: the start shows them selected.
TEST_F(LaunchTest, FoldersOfARootRenamedWhileClosedAreShownSelected)
{
    const struct {
        const char* stored;
        const char* selected;
    } cases[] = {{"vol/A", "vol/Renamed"}, {"vol/A/sub", "vol/Renamed/sub"}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data%1").arg(++index))));
        clearSettings();
        recorder = Recorder();
        QDir(path(QStringLiteral("vol"))).removeRecursively();
        mkdir(QStringLiteral("vol/A/sub"));
        addStoredRoot(QStringLiteral("vol/A"));
        UD::setObject(QStringLiteral("LastSelectFolder"), QStringList{path(QLatin1String(c.stored))});
        ASSERT_TRUE(QDir().rename(path(QStringLiteral("vol/A")), path(QStringLiteral("vol/Renamed"))));

        QVAppDelegate& d = start();
        d.applicationDidFinishLaunching();
        const QString selected = path(QLatin1String(c.selected));
        EXPECT_EQ(selectedPaths(), QStringList{selected});
        EXPECT_EQ(UD::object(QStringLiteral("LastSelectFolder")).toStringList(), QStringList{selected});
        EXPECT_EQ(d.mainWindowController()->window()->windowTitle(), QFileInfo(selected).fileName());
        EXPECT_EQ(recorder.scanPasses.size(), 1);
        delegate.reset();
    }
}

// An open request that arrives before launching finishes: launch finish
// shows no window and selects nothing; the batch does both later.
TEST_F(LaunchTest, OpenRequestBeforeLaunchFinishShowsNoFolderAtLaunch)
{
    addStoredRoot(QStringLiteral("vol/A"));
    addStoredRoot(QStringLiteral("vol/B"));
    UD::setObject(QStringLiteral("LastSelectFolder"), QStringList{path(QStringLiteral("vol/B"))});
    QVAppDelegate& d = start();
    d.application(nullptr, {path(QStringLiteral("vol/A"))});
    d.applicationDidFinishLaunching();
    EXPECT_FALSE(d.mainWindowController()->window()->isVisible());
    EXPECT_TRUE(selectedPaths().isEmpty());
    EXPECT_TRUE(recorder.scanPasses.isEmpty());
    EXPECT_EQ(recorder.tipUpdates, 1);

    ASSERT_TRUE(waitUntil([&] { return !selectedPaths().isEmpty(); }));
    EXPECT_EQ(selectedPaths(), QStringList{path(QStringLiteral("vol/A"))});
    EXPECT_TRUE(d.mainWindowController()->window()->isVisible());
    EXPECT_EQ(recorder.largeViewEntries, 1);
    ASSERT_TRUE(d.openFiles());
    EXPECT_EQ(recorder.scanPasses.size(), 1);
    EXPECT_TRUE(recorder.scanPasses.first().contains(QStringLiteral("OpenFiles")));
}

// The browser's tip says there is no root folder yet.
TEST_F(LaunchTest, BrowserTipShowsThatThereIsNoFolder)
{
    QVAppDelegate& d = start();
    d.applicationDidFinishLaunching();
    EXPECT_EQ(QVAppDelegateStandIns::imageBrowserTip(d), 1);
    const QVImageBrowserTipView* tip = d.mainWindowController()->imageBrowserContainerView()->tipView();
    EXPECT_EQ(tip->tipKind(), QVImageBrowserTipView::NoRoot);
    EXPECT_FALSE(tip->isHidden());
    EXPECT_FALSE(tip->taggedView()->isHidden());
    EXPECT_EQ(d.mainWindowController()->window()->windowTitle(), platform::localized("Larkspin"));
}

// The external-editor menu title follows "ExternalEditor": an executable or
// a desktop entry other than this program.
TEST_F(LaunchTest, ExternalEditorTitle)
{
    touch(QStringLiteral("apps/photo-editor.AppImage"));
    touch(QStringLiteral("apps/not-a-program"));
    QFile::setPermissions(path(QStringLiteral("apps/photo-editor.AppImage")), QFile::ReadOwner | QFile::ExeOwner);
    QFile entry(path(QStringLiteral("apps/retouch.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Retouch Studio\nExec=retouch %F\n");
    entry.close();
    const struct {
        QVariant editor;
        QString title;
    } cases[] = {
        {QVariant(), platform::localized("OpenWithExternalEditor")},
        {path(QStringLiteral("apps/gone")), platform::localized("OpenWithExternalEditor")},
        {QCoreApplication::applicationFilePath(), platform::localized("OpenWithExternalEditor")},
        {path(QStringLiteral("apps/not-a-program")), platform::localized("OpenWithExternalEditor")},
        {path(QStringLiteral("apps/photo-editor.AppImage")),
         platform::localizedFormat(QStringLiteral("OpenWithExternalEditor_AppPath"), QStringLiteral("photo-editor"))},
        {path(QStringLiteral("apps/retouch.desktop")),
         platform::localizedFormat(QStringLiteral("OpenWithExternalEditor_AppPath"), QStringLiteral("Retouch Studio"))},
    };
    for (const auto& c : cases) {
        if (c.editor.isValid())
            UD::setObject(QStringLiteral("ExternalEditor"), c.editor);
        else
            UD::remove(QStringLiteral("ExternalEditor"));
        EXPECT_EQ(QVAppDelegate::openWithExternalEditorMenuTitle(), c.title) << c.editor.toString().toStdString();
    }
}
