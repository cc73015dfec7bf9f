// Following the disk: the rules that turn a delivery of file-system events
// into catalogue edits and source-list refreshes, the same road under a
// running stream on real folders, the watch and access lists, and volumes
// that come and go (a fake mount table).
#include "QVAppDelegateTestSupport.h"

#include "core/QVAppDelegateFileSystemEvents.h"
#include "core/QVUtilities.h"
#include "controls/QVOutlineScrollView.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSourceTreeDataSource.h"
#include "platform/MountMonitor.h"
#include "scan/QVExifToolManager.h"
#include "support/TestPhoto.h"
#include "support/TestSupport.h"

#include <QMainWindow>
#include <QStatusBar>

using namespace larkspin::test;

namespace {

using Flag = platform::FileSystemEventStream::Flag;
using Events = QVAppDelegateFileSystemEvents;

// The main window's source list, logging what is asked of it for
// following the disk (paths relative to the fixture's folder); its
// refreshes answer what the test sets.
class RecordingSourceList : public QVSourceTreeDataSource {
public:
    RecordingSourceList(QVAppDelegate& delegate, QString base)
        : QVSourceTreeDataSource(delegate)
        , m_base(std::move(base))
    {
        if (QVMainWindowController* controller = delegate.mainWindowController())
            setOutlineView(controller->sourceOutlineView(), controller->sourceScrollView());
    }

    bool refreshChilden(const QString& folderPath, bool recursive) override
    {
        log << QStringLiteral("refresh ") + relative(folderPath) + (recursive ? QStringLiteral(" R") : QString());
        return refreshAnswer;
    }
    void reloadCategoryItem() override
    {
        log << QStringLiteral("categories");
        QVSourceTreeDataSource::reloadCategoryItem();
    }
    void refreshAliasObject(const QVAliasObjectPtr& aliasObject) override
    {
        log << QStringLiteral("refresh root ") + aliasObject->displayName();
    }

    void reloadData() override
    {
        log << (ignoreSelectionChanged() ? QStringLiteral("reload quietly") : QStringLiteral("reload"));
        QVSourceTreeDataSource::reloadData();
    }
    void selectRowIndexes(const QList<int>& rows) override
    {
        if (ignoreResolveAliasObject())
            log << QStringLiteral("select unresolved");
        QVSourceTreeDataSource::selectRowIndexes(rows);
    }
    void notifySelectionChanged() override
    {
        log << (ignoreResolveAliasObject() ? QStringLiteral("replay unresolved") : QStringLiteral("replay"));
        QVSourceTreeDataSource::notifySelectionChanged();
    }

    QString relative(const QString& path) const { return path.mid(m_base.size() + 1); }

    QStringList log;
    bool refreshAnswer = false;

private:
    QString m_base;
};

class FileSystemEventsTest : public HubFixture {
protected:
    // Roots vol/A (with vol/A/sub) and vol/B, and a folder outside them.
    void addRoots()
    {
        addStoredRoot(QStringLiteral("vol/A"));
        addStoredRoot(QStringLiteral("vol/B"));
        mkdir(QStringLiteral("vol/A/sub"));
        mkdir(QStringLiteral("outside"));
    }

    // A started delegate whose stream watches every mounted root (its
    // services first given to `adjust`).
    QVAppDelegate& startDelegate(const std::function<void(QVAppDelegateServices&)>& adjust = {})
    {
        QVAppDelegateServices s = recordingServices();
        if (adjust)
            adjust(s);
        s.makeSourceList = [this](QVAppDelegate& d) {
            auto made = std::make_shared<RecordingSourceList>(d, base);
            list = made.get();
            return made;
        };
        for (auto [hook, name] : {std::pair{&QVAppDelegateServices::updateStartAccessURLs, "access"},
                                  std::pair{&QVAppDelegateServices::updateWatchPathsInBackground, "watch"}}) {
            const QVAppDelegateServices::Action original = s.*hook;
            s.*hook = [this, original, name = QString::fromLatin1(name)](QVAppDelegate& d) {
                hooks << name;
                original(d);
            };
        }
        QVAppDelegate& d = start(std::move(s));
        EXPECT_TRUE(waitForWatchedRoots(d.aliasManager()->getMonitorPathArray()));
        return d;
    }
    QVAppDelegate& startWithRoots()
    {
        addRoots();
        return startDelegate();
    }

    platform::FileSystemEventStream* watcher() const { return delegate->fileSystemWatcher(); }
    bool waitForWatchedRoots(const QStringList& paths) const
    {
        return waitUntil([&] {
            return QVUtilities::isEqualPathArray(watcher()->paths(), paths) && watcher()->isSettled();
        });
    }

    // Selects the folders in the source list (which scans them), then
    // forgets what was recorded so far.
    void select(const QStringList& relatives)
    {
        QList<QVAppDelegateSourceList::ItemPtr> items;
        for (const QString& r : relatives) {
            QString relativePath;
            const auto alias = delegate->aliasManager()->appropriateAliasObjectForPath(path(r), &relativePath, false);
            ASSERT_TRUE(alias) << r.toStdString();
            const auto item = list->folderItemWithAliasObject(alias, relativePath, true);
            ASSERT_TRUE(item) << r.toStdString();
            for (auto parent = item->parentItem(); parent; parent = parent->parentItem())
                list->expandItem(parent);
            items << item;
        }
        QList<int> rows;
        for (const auto& item : std::as_const(items))
            rows << list->rowForItem(item);
        list->selectRowIndexes(rows);
        forget();
    }
    void forget()
    {
        recorder.scanPasses.clear();
        recorder.changeEdits.clear();
        recorder.checkEdits.clear();
        list->log.clear();
        hooks.clear();
    }

    // Delivers the events, and settles what they gathered at once.
    void deliver(const QList<std::pair<const char*, quint32>>& events)
    {
        QList<platform::FileSystemEvent> list;
        for (const auto& [relative, flags] : events)
            list << platform::FileSystemEvent{quint64(list.size() + 1), QDateTime::currentDateTime(),
                                              path(QString::fromLatin1(relative)), flags};
        Events::fileSystemEventsOccurred(*delegate, list);
        Events::settlePendingChange(*delegate);
    }

    // The folders the changes settled so far touched, relative to the
    // fixture, " R" with the folders below; sorted.
    QStringList changed() const
    {
        QStringList folders;
        for (const QVariantMap& edit : recorder.changeEdits)
            for (const QVariant& entry : edit.value(QStringLiteral("ChangedFolderArray")).toList())
                folders << list->relative(entry.toList().value(0).toString())
                        + (entry.toList().value(1).toBool() ? QStringLiteral(" R") : QString());
        folders.sort();
        return folders;
    }
    // The folders those changes carried whole: "from > to".
    QStringList folderMoves() const
    {
        QStringList moves;
        for (const QVariantMap& edit : recorder.changeEdits)
            for (const QVariant& entry : edit.value(QStringLiteral("MovedFolderArray")).toList())
                moves << QStringLiteral("%1 > %2").arg(list->relative(entry.toList().value(0).toString()),
                                                      list->relative(entry.toList().value(1).toString()));
        return moves;
    }
    QStringList accessed() const
    {
        QStringList folders;
        for (const QUrl& url : delegate->startAccessURLArray())
            folders << list->relative(url.toLocalFile());
        return folders;
    }

    void copyPhoto(const QString& relative) const
    {
        QFile::remove(path(relative));
        ASSERT_TRUE((larkspin::test::TestPhoto{"Maker", "Model", 1, "2015:05:05 15:05:05"}.write(path(relative),
                                                                                               {300, 200})));
    }
    void rename(const QString& from, const QString& to) const
    {
        ASSERT_TRUE(QFile::rename(path(from), path(to))) << from.toStdString();
    }

    RecordingSourceList* list = nullptr;
    QStringList hooks;
};

constexpr quint32 kFile = Flag::ItemIsFile;
constexpr quint32 kDir = Flag::ItemIsDir;
constexpr quint32 kOverflow = Flag::MustScanSubDirs | Flag::KernelDropped | Flag::ItemIsDir;

// A volume mounted, then unmounted, at a folder inside a root (a card
// mounted into the pictures folder) changes what that folder holds where no
// watch sees it: each time the shown root is scanned there again whole, and
// the root is watched anew, the volume's folders with it.
TEST_F(FileSystemEventsTest, AVolumeMountedInsideARootIsScannedThereAgain)
{
    mkdir(QStringLiteral("vol/A/card"));
    QVAppDelegate& d = startWithRoots();
    select({"vol/A"});
    EXPECT_TRUE(waitForWatchedRoots({path(QStringLiteral("vol/A")), path(QStringLiteral("vol/B"))}));
    const FakeVolumeTable::Volume card{path(QStringLiteral("vol/A/card")), QStringLiteral("vfat"),
                                       QStringLiteral("/dev/fake-card"), QStringLiteral("CA4D-0001")};
    for (const bool mount : {true, false}) {
        SCOPED_TRACE(mount ? "mounted" : "unmounted");
        forget();
        if (mount)
            table.mount(card);
        else
            table.unmount(card.mountPoint);
        d.mountMonitor()->checkNow();
        EXPECT_TRUE(waitUntil([&] { return !recorder.changeEdits.isEmpty(); }));
        EXPECT_EQ(changed(), QStringList{"vol/A/card R"});
        EXPECT_TRUE(waitForWatchedRoots({path(QStringLiteral("vol/A")), path(QStringLiteral("vol/B"))}));
    }
}

} // namespace

// The rules of a delivery: which folders a change touches. Every file's
// change counts (its kind is its content's), but for one just made empty.
TEST_F(FileSystemEventsTest, DeliveriesTouchTheFoldersOfTheirChange)
{
    startWithRoots();
    touch(QStringLiteral("vol/A/n.jpg"));
    copyPhoto(QStringLiteral("vol/A/sub/whole.jpg"));
    const struct {
        const char* name;
        QStringList selection;
        QList<std::pair<const char*, quint32>> events;
        QStringList changed;
    } cases[] = {
        {"new empty image with only the created bits", {"vol/A"}, {{"vol/A/n.jpg", Flag::ItemCreated | kFile}}, {}},
        {"image linked into place whole", {"vol/A"}, {{"vol/A/sub/whole.jpg", Flag::ItemCreated | kFile}},
         {"vol/A/sub"}},
        {"images modified in one folder", {"vol/A"},
         {{"vol/A/sub/a.jpg", Flag::ItemModified | kFile},
          {"vol/A/sub/b.JPG", Flag::ItemCreated | Flag::ItemModified | kFile},
          {"vol/A/sub/c.png", Flag::ItemModified | kFile}},
         {"vol/A/sub"}},
        {"images removed", {"vol/A"},
         {{"vol/A/a.jpg", Flag::ItemRemoved | kFile}, {"vol/A/sub/b.jpg", Flag::ItemRemoved | kFile}},
         {"vol/A", "vol/A/sub"}},
        {"image renamed: old and new name", {"vol/A"},
         {{"vol/A/a.jpg", Flag::ItemRenamed | kFile}, {"vol/A/b.jpg", Flag::ItemRenamed | kFile}}, {"vol/A"}},
        {"folder renamed after a change in it", {"vol/A"},
         {{"vol/A/sub/a.jpg", Flag::ItemModified | kFile}, {"vol/A/sub", Flag::ItemRenamed | kDir}},
         {"vol/A", "vol/A/sub R"}},
        {"any file; not a link, nor folders not shown", {"vol/A"},
         {{"vol/A/notes.txt", Flag::ItemModified | kFile},
          {"vol/A/link.jpg", Flag::ItemCreated | Flag::ItemIsSymlink},
          {"vol/B/a.jpg", Flag::ItemModified | kFile},
          {"outside/a.jpg", Flag::ItemRemoved | kFile}},
         {"vol/A"}},
        {"folder created", {"vol/A"}, {{"vol/A/new", Flag::ItemCreated | kDir}}, {}},
        {"selected folder removed", {"vol/A/sub"}, {{"vol/A/sub", Flag::ItemRemoved | kDir}},
         {"vol/A", "vol/A/sub R"}},
        {"folder above the selection removed", {"vol/A/sub"}, {{"vol/A", Flag::ItemRemoved | kDir}},
         {"vol", "vol/A R"}},
        {"overflow at the selected root", {"vol/A"}, {{"vol/A", kOverflow}, {"vol/B", kOverflow}}, {"vol/A R"}},
        {"overflow at the root of a selected folder", {"vol/A/sub", "vol/B"}, {{"vol/A", kOverflow}},
         {"vol/A/sub R"}},
        {"folder left unwatched in the selection", {"vol/A"},
         {{"vol/A/sub/deep", Flag::MustScanSubDirs | kDir}}, {"vol/A/sub/deep R"}},
        {"overflow at another root", {"vol/A"}, {{"vol/B", kOverflow}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selection);
        deliver(c.events);
        EXPECT_EQ(changed(), c.changed);
        EXPECT_TRUE(recorder.checkEdits.isEmpty());
        EXPECT_TRUE(hooks.isEmpty());
    }
}

// A folder or file moved inside the watched trees, both halves seen, is one
// change with both its folders; a folder moved whole takes its rows along.
TEST_F(FileSystemEventsTest, MovesSeenWholeAreOneChangeOfBothFolders)
{
    startWithRoots();
    const struct {
        const char* name;
        const char* from;
        const char* to;
        quint32 kind;
        QStringList changed;
        QStringList folderMoves;
    } cases[] = {
        {"folder", "vol/A/sub", "vol/A/moved", kDir, {"vol/A", "vol/A/moved R", "vol/A/sub R"},
         {"vol/A/sub > vol/A/moved"}},
        {"folder into another root", "vol/A/sub", "vol/B/sub", kDir, {"vol/A", "vol/A/sub R", "vol/B", "vol/B/sub R"},
         {"vol/A/sub > vol/B/sub"}},
        {"image file into a folder below", "vol/A/a.jpg", "vol/A/sub/b.jpg", kFile, {"vol/A", "vol/A/sub"}, {}},
        {"image file out of the shown folders", "vol/A/a.jpg", "vol/B/b.jpg", kFile, {"vol/A", "vol/B"}, {}},
        {"old half not seen", nullptr, "vol/A/in.jpg", kFile, {"vol/A"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        select({QStringLiteral("vol/A")});
        QList<platform::FileSystemEvent> events;
        if (c.from)
            events << platform::FileSystemEvent{1, QDateTime::currentDateTime(), path(QString::fromLatin1(c.from)),
                                                Flag::ItemRenamed | c.kind};
        events << platform::FileSystemEvent{2, QDateTime::currentDateTime(), path(QString::fromLatin1(c.to)),
                                            Flag::ItemRenamed | c.kind,
                                            c.from ? path(QString::fromLatin1(c.from)) : QString()};
        Events::fileSystemEventsOccurred(*delegate, events);
        EXPECT_TRUE(recorder.changeEdits.isEmpty()); // (not before the disk is quiet)
        Events::settlePendingChange(*delegate);
        EXPECT_EQ(recorder.changeEdits.size(), 1);
        EXPECT_EQ(changed(), c.changed);
        EXPECT_EQ(folderMoves(), c.folderMoves);
    }
}

// Folder events re-list the source list around them (reloaded once, when
// a list changed); a root whose own path changed is re-resolved, and the
// access list, the watch list and the source list follow it.
TEST_F(FileSystemEventsTest, FolderAndRootChangesRefreshTheSourceList)
{
    QVAppDelegate& d = startWithRoots();
    select({"vol/A"});
    const QList<std::pair<const char*, quint32>> folders = {{"vol/A/new", Flag::ItemCreated | kDir},
                                                            {"vol/A/sub", Flag::ItemRenamed | kDir}};
    deliver(folders);
    EXPECT_EQ(list->log, (QStringList{"refresh vol/A", "refresh vol/A"}));
    list->refreshAnswer = true;
    forget();
    deliver(folders);
    EXPECT_EQ(list->log, (QStringList{"refresh vol/A", "refresh vol/A", "reload"}));

    // A root-changed event at no root only re-lists.
    list->refreshAnswer = false;
    forget();
    deliver({{"outside", Flag::RootChanged}});
    EXPECT_EQ(list->log, QStringList{"refresh "});
    EXPECT_TRUE(hooks.isEmpty());

    forget();
    rename(QStringLiteral("vol/A"), QStringLiteral("vol/A2"));
    deliver({{"vol/A", Flag::RootChanged}});
    EXPECT_EQ(hooks, (QStringList{"access", "watch"}));
    EXPECT_EQ(list->log, (QStringList{"refresh vol", "categories", "reload"}));
    EXPECT_EQ(accessed(), (QStringList{"vol/A2", "vol/B"}));
    EXPECT_EQ(d.selectedFolderPathArray(), QStringList{path(QStringLiteral("vol/A2"))});
    EXPECT_TRUE(waitForWatchedRoots({path(QStringLiteral("vol/A2")), path(QStringLiteral("vol/B"))}));
    EXPECT_TRUE(recorder.changeEdits.isEmpty());
    EXPECT_TRUE(recorder.checkEdits.isEmpty());
}

// Under the running stream: an image created (copied, which links the
// finished file into place), modified, renamed and deleted outside the
// program, each settled as a change of its folder once the disk is quiet.
TEST_F(FileSystemEventsTest, FilesChangedOutsideTheProgramReachTheCatalogue)
{
    startWithRoots();
    select({"vol/A"});
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"created", [&] { copyPhoto(QStringLiteral("vol/A/new.jpg")); }},
        {"modified",
         [&] {
             QFile file(path(QStringLiteral("vol/A/new.jpg")));
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("trailing bytes");
         }},
        {"renamed", [&] { rename(QStringLiteral("vol/A/new.jpg"), QStringLiteral("vol/A/renamed.jpg")); }},
        {"deleted", [&] { ASSERT_TRUE(QFile::remove(path(QStringLiteral("vol/A/renamed.jpg")))); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        forget();
        step.change();
        EXPECT_TRUE(waitUntil([&] { return !recorder.changeEdits.isEmpty(); }));
        waitUntil([] { return false; }, 3 * Events::defaultChangeQuietMs);
        EXPECT_EQ(changed(), QStringList{"vol/A"});
        EXPECT_TRUE(recorder.checkEdits.isEmpty());
    }
}

// Under the running stream: a subfolder created and then filled, one moved
// out of the root, and the root itself renamed.
TEST_F(FileSystemEventsTest, FoldersChangedOutsideTheProgramReachTheCatalogue)
{
    QVAppDelegate& d = startWithRoots();
    select({"vol/A"});

    mkdir(QStringLiteral("vol/A/new"));
    EXPECT_TRUE(waitUntil([&] { return list->log.contains(QStringLiteral("refresh vol/A")); }));
    copyPhoto(QStringLiteral("vol/A/new/p.jpg"));
    EXPECT_TRUE(waitUntil([&] { return !recorder.changeEdits.isEmpty(); }));
    EXPECT_EQ(changed(), QStringList{"vol/A/new"});

    forget();
    rename(QStringLiteral("vol/A/sub"), QStringLiteral("outside/sub"));
    EXPECT_TRUE(waitUntil([&] { return !recorder.changeEdits.isEmpty(); }));
    EXPECT_EQ(changed(), (QStringList{"vol/A", "vol/A/sub R"}));
    EXPECT_TRUE(recorder.checkEdits.isEmpty());

    forget();
    rename(QStringLiteral("vol/A"), QStringLiteral("vol/Renamed"));
    EXPECT_TRUE(waitUntil([&] { return list->log.contains(QStringLiteral("categories")); }));
    EXPECT_EQ(hooks, (QStringList{"access", "watch"}));
    EXPECT_EQ(accessed(), (QStringList{"vol/Renamed", "vol/B"}));
    EXPECT_EQ(d.selectedFolderPathArray(), QStringList{path(QStringLiteral("vol/Renamed"))});
    EXPECT_TRUE(waitForWatchedRoots({path(QStringLiteral("vol/Renamed")), path(QStringLiteral("vol/B"))}));
}

// A rating the program writes through ExifTool comes back as no event; a
// change made outside afterwards still does.
TEST_F(FileSystemEventsTest, ARatingWrittenByTheProgramQueuesNothing)
{
    QVAppDelegate& d = startWithRoots();
    if (!d.exifToolManager())
        GTEST_SKIP() << "ExifTool is not installed";
    select({"vol/A"});
    copyPhoto(QStringLiteral("vol/A/own.jpg"));
    ASSERT_TRUE(waitUntil([&] { return !recorder.changeEdits.isEmpty(); }));
    forget();

    const auto written = d.exifToolManager()->writeProperty({{QStringLiteral("Rating"), 3}},
                                                           {path(QStringLiteral("vol/A/own.jpg"))});
    ASSERT_EQ(written.succeeded.size(), 1);
    copyPhoto(QStringLiteral("vol/A/sub/control.jpg"));
    EXPECT_TRUE(waitUntil([&] { return !recorder.changeEdits.isEmpty(); }));
    EXPECT_EQ(changed(), QStringList{"vol/A/sub"});
}

// Events the kernel dropped: the selected root is settled again whole.
TEST_F(FileSystemEventsTest, AnOverflowRescansTheSelectedRoot)
{
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
    const int queued = limit.readAll().trimmed().toInt();
    ASSERT_GT(queued, 0);
    mkdir(QStringLiteral("vol/A/flood"));
    startWithRoots();
    select({"vol/A"});

    watcher()->setReadingSuspendedForTesting(true);
    for (int i = 0; i < queued / 2 + 100; ++i) {
        QFile file(path(QStringLiteral("vol/A/flood/%1.txt").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    watcher()->setReadingSuspendedForTesting(false);
    EXPECT_TRUE(waitUntil([&] { return changed().contains(QStringLiteral("vol/A R")); }));
}

// The watched list follows the roots; a list read for an older request
// never replaces a newer one; an empty list stops the stream for good.
TEST_F(FileSystemEventsTest, WatchListFollowsTheRoots)
{
    QVAppDelegate& d = startWithRoots();
    const QVAliasArray roots = d.aliasManager()->aliasArray();
    EXPECT_EQ(watcher()->paths().size(), 2);

    d.aliasManager()->setAliasArray({roots.first()});
    Events::updateWatchPathsInBackground(d);
    d.aliasManager()->setAliasArray({});
    Events::updateWatchPaths(d);
    EXPECT_FALSE(watcher()->isRunning());
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(watcher()->isRunning());
    Events::updateWatchPaths(d);
    EXPECT_FALSE(watcher()->isRunning());
    EXPECT_TRUE(watcher()->paths().isEmpty());

    d.aliasManager()->setAliasArray(roots);
    Events::updateWatchPathsInBackground(d);
    EXPECT_TRUE(waitForWatchedRoots({path(QStringLiteral("vol/A")), path(QStringLiteral("vol/B"))}));

    // The watch limit is said in the status line.
    Events::watchLimitReached(d);
    EXPECT_EQ(d.mainWindowController()->window()->statusBar()->currentMessage(),
              platform::localized("WatchLimitReached"));
}

// Volumes from the mount table: an unmount drops the selected folders on
// it without a replay; mounting it again keeps the selection and replays
// it; a volume that holds no root changes nothing.
TEST_F(FileSystemEventsTest, VolumesMountedAndUnmountedUpdateTheRoots)
{
    const FakeVolumeTable::Volume second{path(QStringLiteral("vol2")), QStringLiteral("ext4"),
                                         QStringLiteral("/dev/fake-hub2"), QStringLiteral("D15C-0022")};
    mkdir(QStringLiteral("vol2"));
    table.mount(second);
    addRoots();
    addStoredRoot(QStringLiteral("vol2/C"));
    QVAppDelegate& d = startDelegate();
    select({"vol/A", "vol2/C"});
    EXPECT_EQ(accessed(), (QStringList{"vol/A", "vol/B", "vol2/C"}));

    table.unmount(second.mountPoint);
    d.mountMonitor()->checkNow();
    EXPECT_EQ(hooks, (QStringList{"access", "watch"}));
    EXPECT_EQ(list->log, (QStringList{"refresh root C", "reload quietly", "select unresolved"}));
    EXPECT_EQ(selectedPaths(), QStringList{path(QStringLiteral("vol/A"))});
    ASSERT_EQ(recorder.scanPasses.size(), 1); // the selection handling scanned what is left
    EXPECT_EQ(accessed(), (QStringList{"vol/A", "vol/B"}));
    EXPECT_TRUE(waitForWatchedRoots({path(QStringLiteral("vol/A")), path(QStringLiteral("vol/B"))}));

    // Back, its folder is shown again and scanned: what is on it now shows.
    forget();
    table.mount(second);
    d.mountMonitor()->checkNow();
    EXPECT_EQ(hooks, (QStringList{"access", "watch"}));
    EXPECT_EQ(list->log, (QStringList{"refresh root C", "reload quietly", "select unresolved"}));
    EXPECT_EQ(selectedPaths(), (QStringList{path(QStringLiteral("vol/A")), path(QStringLiteral("vol2/C"))}));
    ASSERT_EQ(recorder.scanPasses.size(), 2);
    EXPECT_EQ(accessed(), (QStringList{"vol/A", "vol/B", "vol2/C"}));
    EXPECT_TRUE(waitForWatchedRoots(
        {path(QStringLiteral("vol/A")), path(QStringLiteral("vol/B")), path(QStringLiteral("vol2/C"))}));

    // Another folder chosen while it was away: it comes back unshown.
    table.unmount(second.mountPoint);
    d.mountMonitor()->checkNow();
    EXPECT_EQ(selectedPaths(), QStringList{path(QStringLiteral("vol/A"))});
    select({"vol/B"});
    forget();
    table.mount(second);
    d.mountMonitor()->checkNow();
    EXPECT_EQ(list->log, (QStringList{"refresh root C", "reload quietly", "select unresolved", "replay unresolved"}));
    EXPECT_EQ(selectedPaths(), QStringList{path(QStringLiteral("vol/B"))});

    forget();
    mkdir(QStringLiteral("vol3"));
    table.mount({path(QStringLiteral("vol3")), QStringLiteral("ext4"), QStringLiteral("/dev/fake-hub3"),
                 QStringLiteral("D15C-0033")});
    d.mountMonitor()->checkNow();
    EXPECT_TRUE(hooks.isEmpty());
    EXPECT_TRUE(list->log.isEmpty());
}
