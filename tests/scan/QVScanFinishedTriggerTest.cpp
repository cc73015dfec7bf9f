/*
 * Checks how a scan decides that it is finished. Triggers form a tree that mirrors the folders:
 * each holds a count of open units, and a child whose count reaches 0 lowers its parent. When the
 * root's count reaches 0, the final step stores and shows the records still waiting in the scan
 * dictionary and, depending on the case, reports the end, which the tests read from scanEnds. The
 * later tests run whole disk passes to the same counter and pin down how finished folders compare.
 */
#include "QVDiskPassTestSupport.h"

#include "scan/QVScanFinishedManager.h"
#include "scan/QVScanFinishedObject.h"
#include "scan/QVScanFinishedTrigger.h"
#include "scan/QVScanFolderOperation.h"
#include "scan/QVScanSteps.h"

using disktest::DiskPassFixture;

namespace {

class TriggerTest : public DiskPassFixture {
protected:
    // A null parent makes a root trigger; the default empty path stands for the alias's root
    // folder.
    QVScanFinishedTrigger::Ptr trigger(const QVScanFinishedTrigger::Ptr& parent, const QString& relativePath = {})
    {
        return QVScanFinishedTrigger::scanFinishedTriggerWithParent(
            parent, QVScanFinishedObject::scanFinishedObjectWithAliasObject(alias, relativePath));
    }
    // The new-file record of Photos/`name`, read as the disk pass reads it.
    QVariantMap record(const QString& name, qint64 folderId)
    {
        // The file has to be on disk first, because the optional attributes read from it are
        // dereferenced directly below.
        writeJpeg(name);
        const QString file = photoPath(name);
        platform::Operation reader;
        const auto attributes = platform::FileAttributes::of(file);
        const QVScanSteps::NewFile newFile{file,
                                           QVImageImporterManager::sharedManager()->imageImporterForImageURL(file),
                                           folderId,
                                           alias->aliasPath(),
                                           name,
                                           attributes->size,
                                           attributes->modificationDate};
        return *QVScanSteps::readImageFileProperties(newFile, reader, *db, attachList, false);
    }
};

} // namespace

TEST_F(TriggerTest, RootOfTwoSubfoldersCountsThreeAndCompletesOnceAtTheLastLowering)
{
    // 0 and 1 are the subfolders' triggers, 2 the root's own unit.
    const QList<QList<int>> orders{{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
    for (const QList<int>& order : orders) {
        scanEnds = 0;
        platform::Operation owner;
        const auto root = trigger(nullptr);
        // The dictionary is set on the root alone; the subfolder triggers only pass their
        // completion upwards.
        root->setScanDictionary(scanDictionary());
        root->increaseStatusCount();
        QList<QVScanFinishedTrigger::Ptr> units;
        for (const char* sub : {"A", "B"}) {
            // Neither creating a child nor raising the child's own count raises the parent, so the
            // root is raised by hand for each subfolder: 1 for itself plus 2 gives the 3 expected
            // below.
            root->increaseStatusCount();
            units << trigger(root, QString::fromLatin1(sub));
            units.last()->increaseStatusCount();
        }
        units << root;
        EXPECT_EQ(root->statusCount(), 3u);
        // With order 2, 0, 1 the root's own unit goes first (3 to 2), then A reaches 0 and lowers
        // the root to 1, then B lowers it to 0. The end may be reported only at that third step,
        // whichever unit comes last.
        for (qsizetype i = 0; i < order.size(); ++i) {
            units.at(order.at(i))->decreaseStatusCountWithOperation(owner);
            EXPECT_EQ(scanEnds, i == order.size() - 1 ? 1 : 0) << order.at(0) << order.at(1) << order.at(2);
        }
        // A count at 0 stays there and fires nothing more.
        root->decreaseStatusCountWithOperation(owner);
        EXPECT_EQ(root->statusCount(), 0u);
        EXPECT_EQ(scanEnds, 1);
    }
}

TEST_F(TriggerTest, FinalStepInsertsAndShowsWhatIsLeftAndEndsUnlessOpenedFilesOrCancelled)
{
    const struct {
        const char* name;
        bool openFiles;
        bool cancelled;
        quint64 filter;
        int ends;
        qint64 catalogued;
        // Serves both as the number of thumbnail rows expected and as the choice between a tree
        // with one photo and an empty one.
        int shown;
    } cases[] = {
        {"plain", false, false, 0, 1, 1, 1},
        {"opened files", true, false, 0, 0, 1, 1},
        {"cancelled", false, true, 0, 0, 0, 0},
        // New files are unflagged: inserted, not shown, no thumbnail.
        {"flagged only", false, false, 1, 1, 1, 0},
    };
    const qint64 folder = addFolder(aliasId);
    for (const auto& c : cases) {
        // Rows, thumbnails, tree and counter outlive a turn of the loop, so each case has to start
        // by emptying them.
        db->executeUpdate(QStringLiteral("delete from ImageFile"));
        thumbDb->executeUpdate(QStringLiteral("delete from Thumbnail"));
        work->clear();
        scanEnds = 0;
        QVariantMap dictionary = scanDictionary();
        dictionary.insert(QStringLiteral("IsOpenFilesScanFolder"), c.openFiles);
        dictionary.insert(QStringLiteral("Filter"), QVariant::fromValue(c.filter));
        // The dictionary holds a shared pointer, so the record appended here is seen by the
        // trigger, and the emptied list can be checked through the same pointer afterwards.
        const auto records = dictionary.value(QStringLiteral("ImageFilePropertyArray")).value<std::shared_ptr<QVariantList>>();
        records->append(record(QStringLiteral("a.jpg"), folder));

        platform::Operation owner;
        if (c.cancelled)
            owner.cancel();
        const auto root = trigger(nullptr);
        root->setScanDictionary(dictionary);
        // Raising to 1 and lowering to 0 runs the final step without any folder walk; the owner
        // passed in carries the cancellation.
        root->increaseStatusCount();
        root->decreaseStatusCountWithOperation(owner);
        // The tree and the thumbnail rows are compared only once the build queue has run dry.
        buildQueue->waitUntilAllOperationsAreFinished();

        EXPECT_EQ(scanEnds, c.ends) << c.name;
        EXPECT_EQ(rowsOf("ImageFile"), c.catalogued) << c.name;
        EXPECT_EQ(grouptest::treeText(*work), c.shown ? QStringLiteral("Photos(1)") : QString()) << c.name;
        EXPECT_EQ(thumbnailRows(), c.shown) << c.name;
        // The waiting list is emptied even when cancelled, where the record is dropped without
        // leaving a row.
        EXPECT_TRUE(records->isEmpty()) << c.name;
    }
}

TEST_F(TriggerTest, UnmountedRootEndsAtOnceCancelledWalkNeverEnds)
{
    // Real photos in the root and in a subfolder give the zero checks at the end their meaning: a
    // walk that carried on would have something to catalogue.
    writeJpeg(QStringLiteral("a.jpg"));
    writeJpeg(QStringLiteral("Sub/b.jpg"));
    QStringList log;

    QVariantMap unmounted = scanDictionary();
    // Same alias id but an empty path, which is how a root that is not mounted is presented to the
    // pass.
    unmounted.insert(QStringLiteral("AliasObject"), QVariant::fromValue(root(aliasId, QString())));
    ASSERT_TRUE(runWithin(QVScanFolderOperation::scanFolderOperationWithDictionary(unmounted)));
    EXPECT_EQ(scanEnds, 1);

    // Cancelled at the walk's first drain.
    const auto pass = QVScanFolderOperation::scanFolderOperationWithDictionary(scanDictionary());
    queueEdit(std::make_shared<disktest::LoggingEdit>(&log, QStringLiteral("cancel"), [&] { pass->cancel(); }));
    ASSERT_TRUE(runWithin(pass));
    EXPECT_EQ(log, QStringList({"cancel*"}));
    // The counter was not reset after the unmounted run, so 1 here means the cancelled pass added
    // no end of its own.
    EXPECT_EQ(scanEnds, 1);
    EXPECT_EQ(rowsOf("ImageFile"), 0);
    EXPECT_TRUE(work->isEmpty());
}

TEST_F(TriggerTest, ManagerKeepsNothingAndFinishedFoldersCompareByPath)
{
    QVScanFinishedManager manager;
    manager.scanFinished(QVScanFinishedObject(alias, QStringLiteral("A")));
    EXPECT_TRUE(manager.scanFinishedArray().isEmpty());

    const QVAliasObjectPtr other = root(aliasId + 1, path(QStringLiteral("vol/Other")));
    // Answers: 0 for the same folder, 1 when the other folder lies below this one, -1 when this
    // one lies below the other, -2 when neither contains the other or the aliases differ. A null
    // path is the root, so null against "A" gives 1, while "A" against "B" gives -2.
    const struct {
        QVAliasObjectPtr otherAlias;
        const char* path;
        const char* otherPath;
        int answer;
    } cases[] = {
        {other, "A", "A", -2},        {alias, nullptr, nullptr, 0}, {alias, nullptr, "A", 1},
        {alias, "A", nullptr, -1},    {alias, "A", "A/B", 1},       {alias, "A/B", "A", -1},
        {alias, "A", "B", -2},        {alias, "A/B", "A/B", 0},
    };
    for (const auto& c : cases) {
        const QVScanFinishedObject one(alias, c.path ? QString::fromLatin1(c.path) : QString());
        const QVScanFinishedObject two(c.otherAlias, c.otherPath ? QString::fromLatin1(c.otherPath) : QString());
        EXPECT_EQ(one.compare(two), c.answer) << (c.path ? c.path : "-") << " " << (c.otherPath ? c.otherPath : "-");
    }
}
