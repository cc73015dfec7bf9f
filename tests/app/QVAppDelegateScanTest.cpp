// Scan requests, the pass counter, the scan dictionary and the catalogue
// edits queued for the scan thread.
#include "QVAppDelegateTestSupport.h"

#include "controls/QVProgressIndicator.h"
#include "core/QVAppDelegateScanDictionary.h"
#include "core/QVMutableNumber.h"
#include "core/QVOpenFiles.h"
#include "mainwindow/QVMainWindowController.h"
#include "platform/MainThread.h"
#include "platform/Predicate.h"
#include "platform/PredicateArchive.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <set>
#include <string>
#include <thread>

using namespace larkspin::test;

namespace {

class ScanTest : public HubFixture {
protected:
    // A started delegate over the roots vol/A and vol/B whose source list
    // selection the test sets.
    QVAppDelegate& startWithRoots(QVAppDelegateServices services)
    {
        addStoredRoot(QStringLiteral("vol/A"));
        addStoredRoot(QStringLiteral("vol/B"));
        mkdir(QStringLiteral("vol/A/sub"));
        mkdir(QStringLiteral("outside"));
        services.makeSourceList = [this](QVAppDelegate&) {
            auto list = std::make_shared<FixedSourceList>();
            sourceList = list.get();
            return list;
        };
        return start(std::move(services));
    }
    QVAppDelegate& startWithRoots() { return startWithRoots(recordingServices()); }

    void select(const QStringList& relatives)
    {
        QStringList paths;
        for (const QString& r : relatives)
            paths.append(path(r));
        sourceList->select(paths);
    }
    QStringList passRoots() const
    {
        QStringList roots;
        for (const QVariantMap& pass : recorder.scanPasses) {
            const auto alias = pass.value(QStringLiteral("AliasObject")).value<QVAliasObjectPtr>();
            QString root = alias ? alias->aliasPath().mid(base.size() + 1) : QString();
            if (pass.contains(QStringLiteral("RelativePath")))
                root += QLatin1Char('/') + pass.value(QStringLiteral("RelativePath")).toString();
            roots.append(root);
        }
        return roots;
    }
    // Re-scan pairs [folder path, recurse] of folders of the fixture.
    QVariantList rescanPairs(const QList<std::pair<const char*, bool>>& pairs) const
    {
        QVariantList list;
        for (const auto& [relative, recurse] : pairs)
            list.append(QVariant(QVariantList{path(QString::fromLatin1(relative)), recurse}));
        return list;
    }
    QVProgressIndicator* spinner() const { return delegate->mainWindowController()->progressIndicatorInStatusBar(); }

    FixedSourceList* sourceList = nullptr;
};

// Key sets as sorted standard strings, so that a failure prints them.
using KeySet = std::set<std::string>;
KeySet keysOf(const QVariantMap& map)
{
    KeySet keys;
    for (const QString& key : map.keys())
        keys.insert(key.toStdString());
    return keys;
}
KeySet setOf(const QStringList& list)
{
    KeySet keys;
    for (const QString& key : list)
        keys.insert(key.toStdString());
    return keys;
}

} // namespace

// The ignore rule: an unforced request for the folders of the last one (in
// any order) is ignored; before any scan the empty selection equals the
// absent one; a forced request always runs.
TEST_F(ScanTest, UnforcedRequestForTheSameFoldersIsIgnored)
{
    QVAppDelegate& d = startWithRoots();
    const struct {
        QStringList selection;
        bool force;
        bool runs;
    } steps[] = {
        {{}, false, false},
        {{}, true, true},
        {{"vol/A", "vol/B"}, false, true},
        {{"vol/B", "vol/A"}, false, false},
        {{"vol/B", "vol/A"}, true, true},
        {{"vol/A"}, false, true},
        {{}, false, true},
    };
    int resets = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.selection.join(QLatin1Char(',')).toStdString() + (step.force ? " forced" : ""));
        select(step.selection);
        d.scan(step.force);
        resets += step.runs ? 1 : 0;
        EXPECT_EQ(recorder.calls.count(QStringLiteral("resetBrowser")), resets);
    }
}

// Nested selected folders give one pass for the outer one, in either row
// order; a folder under no root gets none.
TEST_F(ScanTest, OnlyOutermostFoldersUnderMountedRootsArePassed)
{
    QVAppDelegate& d = startWithRoots();
    for (const QStringList& selection : {QStringList{"vol/A", "vol/A/sub"}, QStringList{"vol/A/sub", "vol/A"}}) {
        recorder.scanPasses.clear();
        select(selection);
        d.scan(true);
        EXPECT_EQ(d.selectedFolderPathArray(), QStringList{path(QStringLiteral("vol/A"))});
        EXPECT_EQ(passRoots(), QStringList{QStringLiteral("vol/A")});
    }
    recorder.scanPasses.clear();
    select({"vol/A/sub", "outside"});
    d.scan(true);
    EXPECT_EQ(passRoots(), QStringList{QStringLiteral("vol/A/sub")});
}

// The pass counter through a scan of two roots and a folder under none:
// two passes; the spinner stops at the second end, a third end changes
// nothing. The ends come from the passes on the scan queue.
TEST_F(ScanTest, PassCounterWithTwoRoots)
{
    QVAppDelegateServices services = recordingServices();
    std::atomic<bool> release{false};
    services.scanDatabaseOperation = [&](const QVariantMap& dictionary) {
        recorder.scanPasses.append(dictionary);
        return platform::Operation::withBlock([&] {
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            platform::performOnMainThread([] { QVAppDelegate::defaultAppDelegate()->scanFinished(); });
        });
    };
    QVAppDelegate& d = startWithRoots(services);
    // The passes must end even when an assertion below returns early.
    const std::shared_ptr<void> releaseAtExit(nullptr, [&](void*) { release = true; });
    d.mainWindowController()->showWindow();
    select({"vol/A", "vol/B", "outside"});
    d.scan(false);
    EXPECT_EQ(passRoots(), (QStringList{"vol/A", "vol/B"}));
    EXPECT_EQ(d.isScanning(), 2);
    EXPECT_TRUE(spinner()->isAnimating());
    EXPECT_EQ(QVAppDelegateStandIns::imageBrowserTip(d), 4);

    // A change queued meanwhile neither counts nor may end the scan early.
    d.attachScanFolderArray(rescanPairs({{"vol/A/sub", false}}));
    ASSERT_EQ(recorder.changeEdits.size(), 1);
    EXPECT_EQ(d.isScanning(), 2);

    release = true;
    ASSERT_TRUE(waitUntil([&] { return d.isScanning() == 0; }));
    EXPECT_FALSE(spinner()->isAnimating());
    EXPECT_EQ(QVAppDelegateStandIns::imageBrowserTip(d), 3);
    const int tips = recorder.tipUpdates;
    d.scanFinished();
    EXPECT_EQ(d.isScanning(), 0);
    EXPECT_EQ(recorder.tipUpdates, tips);

    // The end of a pass of an earlier request does not count for a newer one.
    const quint64 earlier = d.scanGeneration();
    release = false;
    d.scan(true);
    EXPECT_EQ(d.isScanning(), 2);
    d.scanFinished(earlier);
    EXPECT_EQ(d.isScanning(), 2);
    d.scanFinished(d.scanGeneration());
    EXPECT_EQ(d.isScanning(), 1);
    // Their own ends arrive before the delegate goes.
    release = true;
    ASSERT_TRUE(waitUntil([&] { return d.scanOperationQueue()->operationCount() == 0 && d.isScanning() == 0; }));
    QCoreApplication::processEvents();
}

// Without a scan pass to queue (none registered, or nothing selected) a
// request still clears and ends at once.
TEST_F(ScanTest, RequestWithoutPassesEndsAtOnce)
{
    QVAppDelegateServices services = recordingServices();
    services.scanDatabaseOperation = nullptr;
    QVAppDelegate& d = startWithRoots(services);
    select({"vol/A"});
    d.scan(false);
    EXPECT_EQ(d.isScanning(), 0);
    EXPECT_FALSE(spinner()->isAnimating());
    EXPECT_EQ(recorder.calls.count(QStringLiteral("resetBrowser")), 1);
    EXPECT_GE(recorder.tipUpdates, 2); // at the request and at its end
    // A forced empty request drops the working tree.
    select({});
    d.scan(true);
    EXPECT_FALSE(d.groupTreeDataSource()->workGroupItemArray());
}

// The upkeep of "thumbnail.db" waits for the run's first scan, runs once on
// the build queue, and is queued again when a new scan cancelled it.
TEST_F(ScanTest, ThumbnailUpkeepFollowsTheFirstScanOnce)
{
    QVAppDelegateServices services = recordingServices();
    services.scanDatabaseOperation = nullptr;
    int made = 0;
    std::atomic<bool> release{false};
    services.makeThumbnailSweep = [&](QVAppDelegate&) {
        ++made;
        return platform::Operation::withBlock([&] {
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    };
    QVAppDelegate& d = startWithRoots(services);
    const std::shared_ptr<void> releaseAtExit(nullptr, [&](void*) { release = true; });
    EXPECT_EQ(made, 0);
    select({"vol/A"});
    d.scan(false);
    EXPECT_EQ(made, 1);
    d.scan(true);
    EXPECT_EQ(made, 2);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return d.buildThumbOperationQueue()->operationCount() == 0; }));
    d.scan(true);
    EXPECT_EQ(made, 2);
}

// The scan variant: every pair in place with its value, each pass's copy
// with its root and relative path; the optional keys only when they apply;
// the duplicates view groups by [65].
TEST_F(ScanTest, ScanDictionaryKeysAndValues)
{
    QVAppDelegate& d = startWithRoots();
    select({"vol/A/sub", "vol/B"});
    d.scan(false);
    ASSERT_EQ(recorder.scanPasses.size(), 2);
    const QVariantMap& first = recorder.scanPasses.at(0);
    const QVariantMap& second = recorder.scanPasses.at(1);
    KeySet expected = setOf(QVAppDelegateScanDictionary::scanKeys());
    expected.insert("AliasObject");
    EXPECT_EQ(keysOf(second), expected);
    expected.insert("RelativePath");
    EXPECT_EQ(keysOf(first), expected);
    EXPECT_EQ(first.value(QStringLiteral("RelativePath")).toString(), QStringLiteral("sub"));

    EXPECT_EQ(first.value("Database").value<std::shared_ptr<QVDatabase>>(), d.scanFileDb());
    EXPECT_EQ(first.value("OperationQueue").value<std::shared_ptr<platform::OperationQueue>>(),
              d.scanOperationQueue());
    EXPECT_EQ(first.value("BuilidThumbOperationQueue").value<std::shared_ptr<platform::OperationQueue>>(),
              d.buildThumbOperationQueue());
    EXPECT_EQ(first.value("BuilidThumbDatabase").value<std::shared_ptr<QVDatabase>>(), d.buildThumbDb());
    EXPECT_EQ(first.value("AttachOperationArray").value<QVAppDelegateAttachListPtr>(),
              d.scanAttachedOperationArray());
    EXPECT_EQ(first.value("WorkGroupItemArray").value<QVWorkGroupItemArray>(),
              d.groupTreeDataSource()->workGroupItemArray());
    EXPECT_EQ(first.value("GroupTypeArray").toList(), (QVariantList{3, 5}));
    EXPECT_EQ(first.value("SortType").toULongLong(), 1u);
    EXPECT_FALSE(first.value("DescendingSort").toBool());
    EXPECT_EQ(first.value("Filter").toULongLong(), 0u);
    EXPECT_TRUE(first.value("RecurseSubFolder").toBool());
    EXPECT_EQ(first.value("BuildThumbSize").toInt(), d.thumbnailSize());
    EXPECT_TRUE(first.value("ScanFinishedArray").toList().isEmpty());
    const auto count = first.value("PushImageFileItemCount").value<std::shared_ptr<QVMutableNumber>>();
    ASSERT_TRUE(count);
    EXPECT_EQ(count->number().toULongLong(), 0u);
    // The passes of one request share the counters.
    EXPECT_EQ(second.value("PushImageFileItemCount").value<std::shared_ptr<QVMutableNumber>>(), count);
    const auto time = first.value("PushImageFileItemTime").value<std::shared_ptr<QVMutableNumber>>();
    ASSERT_TRUE(time);
    EXPECT_NEAR(time->number().toDouble(), QDateTime::currentMSecsSinceEpoch() / 1000.0, 60.0);

    // Duplicates view, search text, a selected smart filter and opened
    // files add their keys.
    const auto predicate = platform::Predicate::predicateWithFormat(QStringLiteral("FileName CONTAINS \"x\""));
    ASSERT_TRUE(predicate);
    d.setSmartFilterPredicateArray({QVariantMap{{"name", "x"},
                                                {"isSelected", true},
                                                {"predicate", platform::PredicateArchive::archivedData(predicate)}}});
    d.setFilter(4 | 8);
    d.setSearchString(QStringLiteral("beach"));
    d.setOpenFiles(std::make_shared<QVOpenFiles>());
    recorder.scanPasses.clear();
    d.scan(true);
    ASSERT_EQ(recorder.scanPasses.size(), 2);
    const QVariantMap& full = recorder.scanPasses.at(1);
    EXPECT_EQ(full.value("GroupTypeArray").toList(), QVariantList{65});
    EXPECT_EQ(full.value("SearchString").toString(), QStringLiteral("beach"));
    EXPECT_EQ(full.value("OpenFiles").value<std::shared_ptr<QVOpenFiles>>(), d.openFiles());
    const auto decoded = full.value("SmartFilterPredicate").value<platform::PredicatePtr>();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->predicateFormat(), predicate->predicateFormat());

    // A record without predicate data adds no predicate.
    d.setSmartFilterPredicateArray({QVariantMap{{"name", "x"}, {"isSelected", true}}});
    recorder.scanPasses.clear();
    d.scan(true);
    EXPECT_FALSE(recorder.scanPasses.at(0).contains(QStringLiteral("SmartFilterPredicate")));
}

// The dictionary stops at the first absent value: a check made while no
// working tree exists carries only its optional keys.
TEST_F(ScanTest, CheckDictionaryWithoutWorkingTree)
{
    EXPECT_EQ(keysOf(QVAppDelegateScanDictionary::dictionaryWithPairs(
                  {{"a", 1}, {"b", QVariant()}, {"c", 3}})),
              KeySet{"a"});
    QVAppDelegate& d = startWithRoots();
    d.checkFileItemExist();
    ASSERT_EQ(recorder.checkEdits.size(), 1);
    EXPECT_TRUE(recorder.checkEdits.first().isEmpty());
    d.setSearchString(QStringLiteral("beach"));
    d.checkFileItemExist();
    EXPECT_EQ(keysOf(recorder.checkEdits.at(1)), KeySet{"SearchString"});

    select({"vol/A"});
    d.scan(false);
    d.checkFileItemExist();
    KeySet expected = setOf(QVAppDelegateScanDictionary::checkKeys());
    expected.insert("SearchString");
    EXPECT_EQ(keysOf(recorder.checkEdits.at(2)), expected);
    EXPECT_EQ(d.isScanning(), 1); // the check raises no count
}

// Re-scans are changes: the subfolder flag is the pair's AND the setting's;
// paths in a trash folder are skipped; the shown folders go along; each
// change has its own publish counters and list of new files; the pass
// counter and the spinner stay as they are.
TEST_F(ScanTest, RescanRequests)
{
    QVAppDelegate& d = startWithRoots();
    mkdir(QStringLiteral("vol/A/.Trash/x"));
    d.setRecurseSubFolder(false);
    d.attachScanFolderArray(
        rescanPairs({{"vol/A/sub", true}, {"vol/A/.Trash/x", true}, {"outside", true}, {"vol/B", false}}));
    ASSERT_EQ(recorder.changeEdits.size(), 1);
    const QVariantMap first = recorder.changeEdits.at(0);
    EXPECT_EQ(first.value("ChangedFolderArray").toList(),
              (QVariantList{QVariant(QVariantList{path(QStringLiteral("vol/A/sub")), false}),
                            QVariant(QVariantList{path(QStringLiteral("outside")), false}),
                            QVariant(QVariantList{path(QStringLiteral("vol/B")), false})}));
    EXPECT_EQ(d.isScanning(), 0);
    EXPECT_FALSE(spinner()->isAnimating());

    d.setRecurseSubFolder(true);
    select({"vol/A"});
    d.scan(false);
    d.attachScanFolderArray(rescanPairs({{"vol/A/sub", true}}));
    ASSERT_EQ(recorder.changeEdits.size(), 2);
    const QVariantMap full = recorder.changeEdits.at(1);
    KeySet expected = setOf(QVAppDelegateScanDictionary::scanKeys());
    expected.insert({"ImageFilePropertyArray", "UpdateSelect", "ChangedFolderArray", "MovedFolderArray",
                     "SelectedFolderPathArray"});
    EXPECT_EQ(keysOf(full), expected);
    EXPECT_TRUE(full.value("RecurseSubFolder").toBool());
    EXPECT_EQ(full.value("ChangedFolderArray").toList(),
              QVariantList{QVariant(QVariantList{path(QStringLiteral("vol/A/sub")), true})});
    EXPECT_EQ(full.value("SelectedFolderPathArray").toStringList(), QStringList{path(QStringLiteral("vol/A"))});
    const auto properties = full.value("ImageFilePropertyArray").value<QVImageFilePropertyArray>();
    ASSERT_TRUE(properties);
    EXPECT_TRUE(properties->isEmpty());
    // Each change has publish counters of its own.
    d.attachScanFolderArray(rescanPairs({{"vol/B", true}}));
    const auto counter = [](const QVariantMap& m) {
        return m.value("PushImageFileItemCount").value<std::shared_ptr<QVMutableNumber>>();
    };
    ASSERT_TRUE(counter(full));
    EXPECT_NE(counter(full), counter(recorder.changeEdits.at(2)));
}

// Each catalogue edit joins the attach list under its lock, and a checking
// operation over that list is queued for the scan queue.
TEST_F(ScanTest, EditsJoinTheAttachListAndAChecker)
{
    QVAppDelegate& d = startWithRoots();
    d.scanOperationQueue()->setSuspended(true);
    d.checkFileItemExist();
    d.attachScanFolderArray(rescanPairs({{"vol/B", true}}));
    EXPECT_EQ(d.scanAttachedOperationArray()->count(), 2);
    ASSERT_EQ(recorder.checkedAttachLists.size(), 2);
    EXPECT_EQ(recorder.checkedAttachLists.at(0), d.scanAttachedOperationArray());
    EXPECT_EQ(recorder.attachCountsWhenChecked, (QList<qsizetype>{1, 2}));
    EXPECT_EQ(d.scanOperationQueue()->operationCount(), 2);
    // A new scan cancels the checkers; the edits stay for the next drain.
    select({"vol/A"});
    d.scan(false);
    EXPECT_EQ(d.scanAttachedOperationArray()->count(), 2);
    EXPECT_EQ(d.scanAttachedOperationArray()->takeAll().size(), 2);
    EXPECT_EQ(d.scanAttachedOperationArray()->count(), 0);
}

// Reloading the source list keeps the selection when every row selected
// afterwards was selected before, also when some selected rows are gone.
TEST_F(ScanTest, ReloadKeepsTheRemainingSelection)
{
    addStoredRoot(QStringLiteral("vol/A"));
    addStoredRoot(QStringLiteral("vol/B"));
    platform::UserDefaults::setObject(QStringLiteral("LastSelectFolder"),
                                      QStringList{path(QStringLiteral("vol/A")), path(QStringLiteral("vol/B"))});
    QVAppDelegate& d = start();
    d.applicationDidFinishLaunching();
    ASSERT_EQ(selectedPaths().size(), 2);
    ASSERT_EQ(recorder.scanPasses.size(), 2);

    d.reloadSourceOutlineView();
    EXPECT_EQ(selectedPaths().size(), 2);
    EXPECT_EQ(recorder.scanPasses.size(), 2);

    QVAliasArray roots = d.aliasManager()->aliasArray();
    roots.removeLast();
    d.aliasManager()->setAliasArray(roots);
    d.sourceTreeDataSource()->reloadCategoryItem();
    d.reloadSourceOutlineView();
    EXPECT_EQ(selectedPaths(), QStringList{path(QStringLiteral("vol/A"))});
    EXPECT_EQ(recorder.scanPasses.size(), 2);
}

// The pairs of the three variants, in order and spelled as the operations
// read them.
TEST(ScanDictionary, VariantsListTheirPairsInOrder)
{
    EXPECT_EQ(QVAppDelegateScanDictionary::scanKeys(),
              (QStringList{"Database", "OperationQueue", "GroupTypeArray", "WorkGroupItemArray", "SortType",
                           "DescendingSort", "Filter", "RecurseSubFolder", "PushImageFileItemTime",
                           "PushImageFileItemCount", "ScanFinishedArray", "BuilidThumbOperationQueue",
                           "BuilidThumbDatabase", "BuildThumbSize", "AttachOperationArray", "GroupOrderDict"}));
    EXPECT_EQ(QVAppDelegateScanDictionary::checkKeys(),
              (QStringList{"WorkGroupItemArray", "GroupTypeArray", "SortType", "DescendingSort", "Filter",
                           "AttachOperationArray", "Database", "BuilidThumbDatabase", "BuilidThumbOperationQueue",
                           "BuildThumbSize", "GroupOrderDict"}));
    EXPECT_EQ(QVAppDelegateScanDictionary::rescanKeys(),
              (QStringList{"Database", "OperationQueue", "AliasObject", "GroupTypeArray", "WorkGroupItemArray",
                           "SortType", "DescendingSort", "Filter", "RecurseSubFolder", "PushImageFileItemTime",
                           "PushImageFileItemCount", "ScanFinishedArray", "BuilidThumbOperationQueue",
                           "BuilidThumbDatabase", "BuildThumbSize", "AttachOperationArray",
                           "ImageFilePropertyArray", "UpdateSelect", "GroupOrderDict"}));
}
