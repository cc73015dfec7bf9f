// The road of files opened from outside: grouping the paths into opened
// folders, the 0.3 s wait of each start's request, the selection, the
// added root and the folder panel.
#include "QVAppDelegateTestSupport.h"

#include "core/QVOpenFiles.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSourceListCommands.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMainWindow>

#include <sys/stat.h>

using namespace larkspin::test;

namespace {

class OpenFilesRoadTest : public HubFixture {
protected:
    void SetUp() override
    {
        HubFixture::SetUp();
        for (const char* file : {"vol/A/x.jpg", "vol/A/y.jpg", "vol/A/sub/z.jpg", "loose/one/p.jpg",
                                 "loose/two/q.jpg", "loose/whole/r.jpg"})
            touch(QString::fromLatin1(file));
    }
    QStringList paths(const QStringList& relatives) const
    {
        QStringList list;
        for (const QString& r : relatives)
            list.append(path(r));
        return list;
    }
    // The entries as "folder: file file" texts relative to the fixture.
    QStringList describe(const QList<QVOpenFolderObjectPtr>& entries) const
    {
        QStringList texts;
        for (const auto& entry : entries) {
            QString text = entry->folderPath().mid(base.size() + 1);
            if (const auto files = entry->fileArray())
                for (const auto& f : *files)
                    text += QLatin1Char(' ') + f->fileName();
            if (const auto focus = entry->focusOpenFileObj())
                text += QStringLiteral(" focus ") + focus->fileName();
            texts.append(text);
        }
        return texts;
    }
};

} // namespace

TEST_F(OpenFilesRoadTest, PathsAreGroupedIntoOpenedFolders)
{
    const struct {
        const char* name;
        QStringList given;
        QStringList entries;
    } cases[] = {
        {"two files of one folder", {"vol/A/x.jpg", "vol/A/y.jpg"}, {"vol/A x.jpg y.jpg"}},
        {"a file named twice", {"vol/A/x.jpg", "vol/A/x.jpg"}, {"vol/A x.jpg"}},
        {"folder then file inside", {"vol/A", "vol/A/sub/z.jpg"}, {"vol/A"}},
        {"file then its folder", {"vol/A/x.jpg", "vol/A"}, {"vol/A"}},
        {"inner folder then outer", {"vol/A/sub", "vol/A"}, {"vol/A"}},
        {"outer folder covers inner", {"vol/A", "vol/A/sub"}, {"vol/A"}},
        {"files of an inner folder stay with an outer one of files",
         {"vol/A/x.jpg", "vol/A/sub"},
         {"vol/A x.jpg", "vol/A/sub"}},
        {"missing paths skipped", {"vol/A/gone.jpg", "loose/one/p.jpg", "nowhere"}, {"loose/one p.jpg"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(QVAppDelegate::openFolderEntriesForPaths(paths(c.given))), c.entries) << c.name;
}

// Two starts 0.1 s apart, each naming a file of one root: both are handled
// 0.3 s after the last, each as a request of its own in turn: the folder
// shown focused on the first file, then again, its scan forced, on the
// second. The paths one start names stay one request (one entry for both
// files).
TEST_F(OpenFilesRoadTest, RequestsOfStartsCloseTogetherAreEachTheirOwn)
{
    addStoredRoot(QStringLiteral("vol/A"));
    QVAppDelegate& d = start();
    d.application(nullptr, paths({"vol/A/x.jpg"}));
    d.applicationDidFinishLaunching();
    QElapsedTimer sinceLast;
    waitUntil([] { return false; }, 100); // the second request comes 0.1 s later
    d.application(nullptr, paths({"vol/A/y.jpg"}));
    sinceLast.start();
    ASSERT_TRUE(waitUntil([&] { return recorder.largeViewEntries > 0; }, 5000));
    // Counted from the second request (the first one's delay would have
    // ended 0.2 s after it); the event loop's timers may fire up to 5 %
    // early.
    EXPECT_GE(sinceLast.elapsed(), QVAppDelegate::kOpenFilesBatchDelayMs * 95 / 100 - 10);
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(recorder.largeViewEntries, 2);
    EXPECT_EQ(recorder.scanPasses.size(), 2);
    EXPECT_EQ(selectedPaths(), QStringList{path(QStringLiteral("vol/A"))});
    ASSERT_TRUE(d.openFiles());
    EXPECT_EQ(describe(d.openFiles()->openFileArray()), QStringList{QStringLiteral("vol/A focus y.jpg")});

    d.application(nullptr, paths({"vol/A/x.jpg", "vol/A/y.jpg"}));
    ASSERT_TRUE(waitUntil([&] { return recorder.largeViewEntries == 3; }, 5000));
    EXPECT_EQ(describe(d.openFiles()->openFileArray()), QStringList{QStringLiteral("vol/A x.jpg y.jpg")});
}

// A second start hands a folder over while the first start's request
// still waits, each naming a folder under no root: each folder becomes a
// root of its own, with no panel asking for the folder that holds both.
TEST_F(OpenFilesRoadTest, AFolderHandedOverWhileTheFirstStartsRequestWaitsBecomesARoot)
{
    QVAppDelegate& d = start();
    d.application(nullptr, paths({"loose/one"}));
    d.applicationDidFinishLaunching();
    d.application(nullptr, paths({"loose/two"}));
    ASSERT_TRUE(waitUntil([&] { return recorder.largeViewEntries == 2; }, 5000))
        << recorder.panelFolders.join(' ').toStdString();
    EXPECT_TRUE(recorder.panelFolders.isEmpty());
    QStringList roots;
    for (const QVAliasObjectPtr& root : d.aliasManager()->aliasArray())
        roots.append(root->aliasPath());
    roots.sort();
    EXPECT_EQ(roots, paths({"loose/one", "loose/two"}));
    // The later request is the one shown.
    EXPECT_EQ(selectedPaths(), paths({"loose/two"}));
}

// One opened file: its folder is selected and shown whole, focused on it;
// the filter and the search text are cleared for the large view.
TEST_F(OpenFilesRoadTest, OneFileShowsItsFolderFocused)
{
    addStoredRoot(QStringLiteral("vol/A"));
    QVAppDelegate& d = start();
    d.applicationDidFinishLaunching();
    d.setFilter(1);
    d.setSearchString(QStringLiteral("beach"));
    d.application(nullptr, paths({"vol/A/sub/z.jpg"}), true, true);
    EXPECT_EQ(selectedPaths(), QStringList{path(QStringLiteral("vol/A/sub"))});
    ASSERT_TRUE(d.openFiles());
    EXPECT_EQ(describe(d.openFiles()->openFileArray()), QStringList{QStringLiteral("vol/A/sub focus z.jpg")});
    EXPECT_EQ(d.filter(), 0u);
    EXPECT_TRUE(d.searchString().isEmpty());
    EXPECT_EQ(recorder.calls.count(QStringLiteral("filterControl")), 1);
    EXPECT_EQ(recorder.calls.count(QStringLiteral("searchField")), 1);
    EXPECT_EQ(recorder.largeViewEntries, 1);
    ASSERT_EQ(recorder.scanPasses.size(), 1);
    EXPECT_EQ(recorder.scanPasses.first().value("Filter").toULongLong(), 0u);

    // The same folder again: the selection does not change, so the change
    // is replayed with a forced scan.
    d.application(nullptr, paths({"vol/A/sub/z.jpg"}), true, true);
    EXPECT_EQ(recorder.scanPasses.size(), 2);
    EXPECT_EQ(recorder.largeViewEntries, 2);
    EXPECT_FALSE(d.sourceTreeDataSource()->ignorePathArray());
}

// Files dropped on the browser take the road without the large view: the
// filter, the search text and the opened files stay.
TEST_F(OpenFilesRoadTest, DropOnTheBrowserKeepsFilterAndOpenFiles)
{
    addStoredRoot(QStringLiteral("vol/A"));
    QVAppDelegate& d = start();
    d.applicationDidFinishLaunching();
    d.setFilter(2);
    d.setSearchString(QStringLiteral("beach"));
    const auto earlier = std::make_shared<QVOpenFiles>();
    d.setOpenFiles(earlier);
    d.application(nullptr, paths({"vol/A/x.jpg", "vol/A/y.jpg"}), true, false);
    EXPECT_EQ(selectedPaths(), QStringList{path(QStringLiteral("vol/A"))});
    EXPECT_EQ(d.filter(), 2u);
    EXPECT_EQ(d.searchString(), QStringLiteral("beach"));
    EXPECT_EQ(d.openFiles(), earlier);
    EXPECT_EQ(recorder.largeViewEntries, 0);
}

// A folder under no root is added as a root without a panel, selected and
// scanned.
TEST_F(OpenFilesRoadTest, OpenedFolderUnderNoRootBecomesARoot)
{
    QVAppDelegate& d = start();
    d.applicationDidFinishLaunching();
    d.application(nullptr, paths({"loose/whole"}), true, true);
    EXPECT_TRUE(recorder.panelFolders.isEmpty());
    ASSERT_EQ(d.aliasManager()->aliasArray().size(), 1);
    EXPECT_EQ(d.aliasManager()->aliasArray().first()->aliasPath(), path(QStringLiteral("loose/whole")));
    EXPECT_EQ(selectedPaths(), QStringList{path(QStringLiteral("loose/whole"))});
    EXPECT_EQ(recorder.scanPasses.size(), 1);
    EXPECT_EQ(recorder.largeViewEntries, 1);
    EXPECT_EQ(d.mainWindowController()->window()->windowTitle(), QStringLiteral("whole"));
}

// Paths that cannot be opened (the command line's, another start's, a
// drop's): each is named with its reason in one alert, none becomes a root
// or starts a scan, and the paths that can be opened go their way.
TEST_F(OpenFilesRoadTest, PathsThatCannotBeOpenedAreNamedAndLeftOut)
{
    mkdir(QStringLiteral("locked/inside"));
    const QString locked = path(QStringLiteral("locked"));
    ::chmod(QFile::encodeName(locked).constData(), 0);
    const WithoutFileAccessOverride unprivileged;
    const struct {
        const char* name;
        QString path;
        const char* reason;
    } cases[] = {
        {"missing", path(QStringLiteral("nowhere")), "there is no file or folder there"},
        {"a file in a missing folder", path(QStringLiteral("gone/p.jpg")), "there is no file or folder there"},
        {"unreadable", locked, "it can’t be read (permission denied)"},
        {"a character device", QStringLiteral("/dev/null"), "it is neither a folder nor a file"},
    };
    QVAppDelegate& d = start();
    d.applicationDidFinishLaunching();
    QStringList all;
    QStringList lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.alerts.clear();
        recorder.alertTexts.clear();
        d.application(nullptr, {c.path}, true, true);
        EXPECT_EQ(recorder.alerts, QStringList{QStringLiteral("“%1” can’t be opened.").arg(c.path)});
        EXPECT_EQ(recorder.alertTexts,
                  QStringList{QStringLiteral("Larkspin can’t open it: %1.").arg(QString::fromUtf8(c.reason))});
        EXPECT_TRUE(d.aliasManager()->aliasArray().isEmpty());
        EXPECT_TRUE(recorder.scanPasses.isEmpty());
        all.append(c.path);
        lines.append(QStringLiteral("“%1”: %2").arg(c.path, QString::fromUtf8(c.reason)));
    }

    recorder.alerts.clear();
    recorder.alertTexts.clear();
    d.application(nullptr, all + paths({"loose/whole"}), true, true);
    EXPECT_EQ(recorder.alerts, QStringList{QStringLiteral("4 items can’t be opened.")});
    EXPECT_EQ(recorder.alertTexts, QStringList{lines.join(QLatin1Char('\n'))});
    ASSERT_EQ(d.aliasManager()->aliasArray().size(), 1);
    EXPECT_EQ(d.aliasManager()->aliasArray().first()->aliasPath(), path(QStringLiteral("loose/whole")));
    EXPECT_EQ(recorder.scanPasses.size(), 1);
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

// At launch, a request of only such paths shows the window with the saved
// selection, and the alert.
TEST_F(OpenFilesRoadTest, ALaunchWithOnlyPathsThatCannotBeOpenedRestoresTheSelection)
{
    QVAppDelegate& d = start();
    d.application(nullptr, {path(QStringLiteral("nowhere"))}, false, true);
    EXPECT_TRUE(d.mainWindowController()->window()->isVisible());
    EXPECT_GT(recorder.tipUpdates, 0);
    EXPECT_EQ(recorder.alerts.size(), 1);
    EXPECT_TRUE(d.aliasManager()->aliasArray().isEmpty());
}

// A root removed from the source list and added again is shown and
// watched again.
TEST_F(OpenFilesRoadTest, RemovedRootAddedAgainIsWatchedAgain)
{
    addStoredRoot(QStringLiteral("vol/A"), QVAliasStateTrashed);
    QVAppDelegate& d = start();
    const QVAliasObjectPtr root = d.aliasManager()->findAliasObjectByPath(path(QStringLiteral("vol/A")));
    ASSERT_TRUE(root && root->isZombie());
    EXPECT_TRUE(d.aliasManager()->getMonitorPathArray().isEmpty());

    QVSourceListCommands(d, QVSourceListCommands::sourceListOf(d)).doAddFolder(path(QStringLiteral("vol/A")));
    EXPECT_FALSE(root->isTrashed());
    EXPECT_FALSE(root->isZombie());
    EXPECT_EQ(d.aliasManager()->getMonitorPathArray(), QStringList{path(QStringLiteral("vol/A"))});
}

// A queue that keeps the catalogue busy beyond the window's bound: the
// folder is not added, and the user is told why; later it is.
TEST_F(OpenFilesRoadTest, AddingAFolderWhileTheCatalogueIsBusySaysSo)
{
    mkdir(QStringLiteral("vol/B"));
    QVAppDelegate& d = start();
    d.mainFileDb()->setBusyTimeout(100);
    QVDatabase holder(d.mainFileDb()->databasePath());
    ASSERT_TRUE(holder.open());
    ASSERT_TRUE(holder.beginTransaction());
    QVSourceListCommands(d, QVSourceListCommands::sourceListOf(d)).doAddFolder(path(QStringLiteral("vol/B")));
    EXPECT_TRUE(d.aliasManager()->aliasArray().isEmpty());
    EXPECT_EQ(recorder.alerts, QStringList{platform::localized("CatalogueBusy")});

    ASSERT_TRUE(holder.commit());
    QVSourceListCommands(d, QVSourceListCommands::sourceListOf(d)).doAddFolder(path(QStringLiteral("vol/B")));
    EXPECT_EQ(d.aliasManager()->aliasArray().size(), 1);
    EXPECT_EQ(recorder.alerts.size(), 1);
}

// Files of two sibling folders under no root: the panel opens at their
// parent. Cancelled at launch, the opened files are put back and the saved
// selection is restored; confirmed, the large view is entered.
TEST_F(OpenFilesRoadTest, SiblingFilesUnderNoRootAskWithAPanel)
{
    addStoredRoot(QStringLiteral("vol/A"));
    platform::UserDefaults::setObject(QStringLiteral("LastSelectFolder"), path(QStringLiteral("vol/A")));
    QVAppDelegate& d = start();
    const auto earlier = std::make_shared<QVOpenFiles>();
    d.setOpenFiles(earlier);
    d.application(nullptr, paths({"loose/one/p.jpg", "loose/two/q.jpg"}), false, true);
    ASSERT_EQ(recorder.panelFolders, QStringList{path(QStringLiteral("loose"))});
    EXPECT_TRUE(d.mainWindowController()->window()->isVisible());
    ASSERT_TRUE(d.openFiles());
    EXPECT_EQ(describe(d.openFiles()->openFileArray()),
              (QStringList{QStringLiteral("loose/one p.jpg"), QStringLiteral("loose/two q.jpg")}));
    recorder.panelCompletion(0);
    EXPECT_EQ(d.openFiles(), earlier);
    EXPECT_EQ(selectedPaths(), QStringList{path(QStringLiteral("vol/A"))});
    EXPECT_EQ(recorder.largeViewEntries, 0);

    // After launch a cancelled panel leaves the selection alone.
    d.applicationDidFinishLaunching();
    d.application(nullptr, paths({"loose/one/p.jpg", "loose/two/q.jpg"}), true, true);
    const QStringList before = selectedPaths();
    recorder.panelCompletion(0);
    EXPECT_EQ(selectedPaths(), before);
    d.application(nullptr, paths({"loose/one/p.jpg", "loose/two/q.jpg"}), true, true);
    recorder.panelCompletion(1);
    EXPECT_EQ(recorder.largeViewEntries, 1);
}

// The panel is a folder dialog on the main window at the common folder;
// cancelling it answers 0.
TEST_F(OpenFilesRoadTest, FolderPanelIsAFolderDialog)
{
    QVAppDelegate& d = start(QVAppComposition::services());
    d.applicationDidFinishLaunching();
    int result = -1;
    QVSourceListCommands(d, QVSourceListCommands::sourceListOf(d)).doAddFolder(path(QStringLiteral("loose")),
                                                                            [&](int r) { result = r; });
    QFileDialog* panel = d.mainWindowController()->window()->findChild<QFileDialog*>(QStringLiteral("AddFolderPanel"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(panel->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(panel->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(QFileInfo(panel->directory().absolutePath()).canonicalFilePath(), path(QStringLiteral("loose")));
    panel->reject();
    EXPECT_EQ(result, 0);
}
