/*
 * Runs the catalogue pass over real files and prepared rows, and checks which rows it rereads,
 * keeps or removes, what it shows in the tree and which operations it queues next. A test starts
 * from scanDictionary(), adds a filter, a folder or opened files where needed, and runs the pass
 * either to its end or with its follow-ups taken for inspection. Rows are given columns that
 * differ from the file to make it look changed. Edits in attachList are drained by the pass
 * between its steps, which lets a test cancel it or sample the tree at a known point.
 */
#include "QVScanDatabaseOperationTestSupport.h"

#include "core/QVOpenFiles.h"
#include "platform/Null.h"
#include "scan/QVCheckScanAttachOperationOperation.h"
#include "scan/QVScanAttachOperation.h"
#include "scan/QVScanChangeOperation.h"
#include "scan/QVScanFolderReconciler.h"

#include <QDir>
#include <QFile>

using scantest::CataloguePassFixture;

namespace {

// An edit that runs `action` with its owner and queues itself again, so that
// every drain of the pass runs it once.
class RecurringEdit : public QVScanAttachOperation, public std::enable_shared_from_this<RecurringEdit> {
public:
    RecurringEdit(QVAppDelegateAttachListPtr list, std::function<void(platform::Operation&)> action)
        : m_list(std::move(list)), m_action(std::move(action)) {}
    void runWithOwnerNSOperation(platform::Operation& owner, bool) override
    {
        // The action runs before the edit goes back into the list, so an action that cancels the
        // pass still leaves the edit queued. A later pass on the same list would run it again
        // unless the list is emptied first.
        m_action(owner);
        queue();
    }
    // shared_from_this() needs a shared owner, so an edit must be created with std::make_shared
    // before it is queued. Once the list is gone this does nothing.
    void queue()
    {
        if (const QVAppDelegateAttachListPtr list = m_list.lock())
            list->append(shared_from_this());
    }

private:
    // The list holds the edit, so the edit holds the list only weakly.
    std::weak_ptr<QVAppDelegateAttachList> m_list;
    // Gets the operation that drains the list, here the running pass. The actions in this document
    // capture locals of their test by reference, so they must not run after the test body has
    // ended.
    std::function<void(platform::Operation&)> m_action;
};

} // namespace

// A file changed on disk is read again with the RatingPercent tags it holds
// now, whatever the row said.
TEST_F(CataloguePassFixture, ARereadRecordsTheRatingPercentTagsTheFileHoldsNow)
{
    const qint64 folder = addFolder(aliasId);
    // The expected number depends on which RatingPercent tags are present: gained.jpg has the XMP
    // and the EXIF one and gets 3, unknown.jpg only the EXIF one and gets 2. lost.jpg has a plain
    // Rating, which does not count, and gets 0. The stored values are all different from these, so
    // a row left alone would fail.
    const struct {
        const char* name;
        QStringList tags;
        QVariant stored;
        int recorded;
    } files[] = {
        {"gained.jpg", {"-XMP-microsoft:RatingPercent=50", "-EXIF:RatingPercent=50"}, 0, 3},
        {"lost.jpg", {"-XMP-xmp:Rating=2"}, 1, 0},
        {"unknown.jpg", {"-EXIF:RatingPercent=50"}, platform::null(), 2},
    };
    QList<qint64> ids;
    for (const auto& f : files) {
        const QString name = QLatin1String(f.name);
        writeJpeg(name);
        ASSERT_TRUE(exifTool(photoPath(name), f.tags)) << f.name;
        // The row is older than the file.
        ids << catalogueFile(folder, name, {{"FileSize", 1}, {"RatingPercentTags", f.stored}});
    }
    runToEnd(QVScanDatabaseOperation::scanDatabaseOperationWithDictionary(scanDictionary()));
    // ids was filled in the order of files, so one index serves both.
    for (qsizetype i = 0; i < ids.size(); ++i)
        EXPECT_EQ(columnOf(ids[i], "RatingPercentTags"), QVariant(files[i].recorded)) << files[i].name;
}

TEST_F(CataloguePassFixture, ChangedFilesAreRereadAndASecondScanReadsNothingAgain)
{
    const qint64 folder = addFolder(aliasId);
    for (const char* name : {"same.jpg", "grown.jpg", "touched.jpg"})
        writeJpeg(QLatin1String(name));
    // Both files have an image's name but cannot be decoded. The first begins like a JPEG and is
    // kept as a photo that cannot be read now; the second has nothing of an image and loses its
    // row.
    for (const auto& [name, bytes] : {std::pair{"broken.jpg", QByteArray("\xff\xd8\xff\xe0 not a whole image")},
                                      std::pair{"text.jpg", QByteArray("not an image at all")}}) {
        QFile file(photoPath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The result is dereferenced without a check, so this may be called only for files that exist,
    // never for gone.jpg.
    const auto real = [&](const char* name) { return *platform::FileAttributes::of(photoPath(QLatin1String(name))); };
    // Each row starts out matching its file except for the columns given here. grown.jpg is off by
    // one byte and touched.jpg by 0.25 in its time, so even such small differences must lead to a
    // reread. The digests 7 and 9 are there to show that a reread clears them.
    const struct {
        const char* name;
        QVariantMap columns;
        bool reread; // rows rewritten and thumbnail rebuilt
        bool removed;
    } cases[] = {
        {"same.jpg", {}, false, false},
        {"grown.jpg", {{"FileSize", real("grown.jpg").size + 1}, {"MD5_1", 7}, {"MD5_2", 9}}, true, false},
        {"touched.jpg", {{"ModificationDate", real("touched.jpg").modificationDate - 0.25}}, true, false},
        {"gone.jpg", {}, false, true},
        // Changed, but nothing can be read of it: kept as stored, tried again next time.
        {"broken.jpg", {{"FileSize", 1}}, false, false},
        // Changed into what is no image: gone.
        {"text.jpg", {{"FileSize", 1}}, false, true},
    };
    QList<qint64> ids;
    for (const auto& c : cases) {
        ids << catalogueFile(folder, QLatin1String(c.name), c.columns);
        storeMarkerThumbnail(ids.last());
    }

    runToEnd(QVScanDatabaseOperation::scanDatabaseOperationWithDictionary(scanDictionary()));
    // ids and cases share their index, because the rows were added in the order of the table.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        if (c.removed) {
            // A column of a row that no longer exists comes back as an invalid QVariant.
            EXPECT_FALSE(columnOf(ids[i], "Id").isValid());
            EXPECT_TRUE(thumbnail(ids[i]).isNull());
            continue;
        }
        // The width tells whether the row was rewritten: 64 comes from the file, kMarkerWidth is
        // what an untouched row still holds. The marker thumbnail tells the same of the thumbnail.
        EXPECT_EQ(columnOf(ids[i], "ImageWidth").toLongLong(), c.reread ? 64 : kMarkerWidth);
        EXPECT_EQ(thumbnail(ids[i]) == "marker", !c.reread);
        if (c.reread) {
            EXPECT_EQ(columnOf(ids[i], "FileSize").toLongLong(), real(c.name).size);
            // A digest belongs to the content it was computed from, so it must not outlive a
            // reread.
            EXPECT_TRUE(platform::isNull(columnOf(ids[i], "MD5_1")));
            // The stored metadata rows were replaced by the file's.
            EXPECT_EQ(count(QStringLiteral("select count(*) from Exif where FileId = %1 and ExposureTime = 0.5").arg(ids[i])), 0);
        }
    }
    // Four of the six are shown: same, grown, touched and broken. A photo that cannot be read now
    // still counts.
    EXPECT_EQ(photosInTree(), 4u);
    EXPECT_EQ(orphanRows(), 0);

    // Nothing changed since: no row is rewritten, no thumbnail rebuilt.
    for (const qint64 id : std::as_const(ids)) {
        // The markers are put back over the reread values, so that a rewrite by the second scan
        // would show.
        db->updateImageFileWithId(id, QVariantMap{{"ImageWidth", kMarkerWidth}});
        thumbDb->updateThumbnailWithFileId(id, "marker");
    }
    work->clear();
    runToEnd(QVScanDatabaseOperation::scanDatabaseOperationWithDictionary(scanDictionary()));
    // Indexes 3 and 5 are left out, as gone.jpg and text.jpg lost their rows in the first scan.
    // broken.jpg still differs from its row, but with nothing to read from it the markers stay.
    for (const qint64 id : {ids[0], ids[1], ids[2], ids[4]}) {
        EXPECT_EQ(columnOf(id, "ImageWidth").toLongLong(), kMarkerWidth) << id;
        EXPECT_EQ(thumbnail(id), "marker") << id;
    }
    EXPECT_EQ(photosInTree(), 4u);
}

class GoneFolderTest : public CataloguePassFixture, public testing::WithParamInterface<quint64> {};

TEST_P(GoneFolderTest, TakesAllItsRowsAndTheFlaggedFilterReadsOnlyFlaggedRowsAndEndsTheScan)
{
    const quint64 filter = GetParam();
    // The lowest bit of the filter limits the pass to flagged rows.
    const bool flaggedOnly = filter & 1;
    const qint64 top = addFolder(aliasId);
    mkdir(QStringLiteral("vol/Photos/Sub"));
    const qint64 sub = addFolder(aliasId, QStringLiteral("Sub"));
    writeJpeg(QStringLiteral("kept.jpg"));
    writeJpeg(QStringLiteral("plain.jpg"));
    const qint64 kept = catalogueFile(top, QStringLiteral("kept.jpg"), {{"FileFlag", 1}});
    catalogueFile(top, QStringLiteral("plain.jpg"));
    const qint64 lostFlagged = catalogueFile(top, QStringLiteral("lost-flagged.jpg"), {{"FileFlag", 1}});
    const qint64 lostPlain = catalogueFile(top, QStringLiteral("lost-plain.jpg"));
    const QList<qint64> inSub{catalogueFile(sub, QStringLiteral("Sub/a.jpg"), {{"FileFlag", 1}}),
                              catalogueFile(sub, QStringLiteral("Sub/b.jpg"))};
    for (const qint64 id : {kept, lostFlagged, lostPlain, inSub[0], inSub[1]})
        storeMarkerThumbnail(id);
    // Removed only now, so that the rows of Sub describe a folder that was there when they were
    // added.
    remove(QStringLiteral("vol/Photos/Sub"));

    QVariantMap dictionary = scanDictionary();
    dictionary.insert(QStringLiteral("Filter"), QVariant::fromValue<quint64>(filter));
    const auto followUps = runPassAndTakeFollowUps(dictionary);

    // Under the filter no walk follows that could find a missing photo at a
    // new path: every missing row, flagged or not, and every gone folder
    // wait for a scan without it. Without the filter the walk's end takes
    // what it did not find, a gone folder with every row.
    const QStringList expected = flaggedOnly
        ? QStringList{"a.jpg", "b.jpg", "kept.jpg", "lost-flagged.jpg", "lost-plain.jpg", "plain.jpg"}
        : QStringList{"kept.jpg", "plain.jpg"};
    EXPECT_EQ(catalogueNames(), expected);
    // The row of Sub goes only without the filter; the row of the root folder stays in both runs.
    EXPECT_EQ(rowsOf("Folder"), flaggedOnly ? 2 : 1);
    EXPECT_EQ(orphanRows(), 0);
    for (const qint64 id : {lostFlagged, lostPlain, inSub[0], inSub[1]})
        EXPECT_EQ(thumbnail(id).isNull(), !flaggedOnly) << id;
    // Only files that exist are shown: kept.jpg alone under the filter, since plain.jpg is not
    // flagged, and both without it.
    EXPECT_EQ(photosInTree(), flaggedOnly ? 1u : 2u);
    // Without the filter a disk walk follows, so the scan is not over when the pass is. Under the
    // filter nothing follows, and the pass itself must report the end, exactly once.
    EXPECT_EQ(describeAll(followUps),
              flaggedOnly ? QStringList() : QStringList{QStringLiteral("disk /")});
    EXPECT_EQ(scanEnds.load(), flaggedOnly ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Filters, GoneFolderTest, testing::Values(quint64(0), quint64(1)));

TEST_F(CataloguePassFixture, CancelMidwayLeavesNoOrphansAndTheNextPassCompletes)
{
    const qint64 top = addFolder(aliasId);
    const qint64 gone = addFolder(aliasId, QStringLiteral("Gone"));
    for (int i = 0; i < 30; ++i)
        catalogueFile(top, QStringLiteral("lost%1.jpg").arg(i));
    catalogueFile(gone, QStringLiteral("Gone/g.jpg"));
    // The third drain comes before the eleventh row of the first folder.
    int drains = 0;
    // Drains one and two come before the folder and after its rows were read. The cancel thus
    // arrives when ten of the thirty missing files have been looked at.
    std::make_shared<RecurringEdit>(attachList, [&](platform::Operation& owner) {
        if (++drains == 3)
            owner.cancel();
    })->queue();

    const auto followUps = runPassAndTakeFollowUps(scanDictionary());
    EXPECT_EQ(drains, 3);
    EXPECT_TRUE(followUps.isEmpty());
    // All 31 rows, thirty lost ones and g.jpg, are still there: the ten files already found
    // missing cost no row when the pass is cancelled.
    EXPECT_EQ(rowsOf("ImageFile"), 31);
    EXPECT_EQ(orphanRows(), 0);
    EXPECT_EQ(scanEnds.load(), 0);

    // The edit queued itself again after cancelling. Emptying the list lets the second pass run
    // without it.
    attachList->takeAll();
    EXPECT_EQ(describeAll(runPassAndTakeFollowUps(scanDictionary())),
              QStringList{QStringLiteral("disk /")});
    EXPECT_EQ(rowsOf("ImageFile"), 0);
    // The root folder's row stays although it has no photos left; the row of Gone goes with its
    // folder.
    EXPECT_EQ(rowsOf("Folder"), 1);
    EXPECT_EQ(orphanRows(), 0);
}

TEST_F(CataloguePassFixture, EditsQueuedDuringAPassRunBetweenItsSteps)
{
    const qint64 top = addFolder(aliasId);
    for (int i = 0; i < 25; ++i) {
        // Two digits with a leading zero make the order of the names the order of the numbers.
        const QString name = QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        writeJpeg(name);
        catalogueFile(top, name);
    }
    QList<quint64> photosAtDrain;
    // Each drain notes how many photos the tree holds at that moment.
    std::make_shared<RecurringEdit>(attachList, [&](platform::Operation&) { photosAtDrain << photosInTree(); })->queue();
    // The push time is set 1000 ahead of now, so the time that has passed cannot reach a limit
    // during the test.
    QVariantMap dictionary = scanDictionary();
    // No publication by time in between: only the drain cadence counts.
    dictionary.insert(QStringLiteral("PushImageFileItemTime"),
                      QVariant::fromValue(QVMutableNumber::mutableNumberWithNumber(QVScanContext::now() + 1000)));
    // With 25 photos, ten rows are done when the 11th is reached and 21 when the 22nd is, hence
    // the samples 10 and 21. The last drain sees all 25.
    runPassAndTakeFollowUps(dictionary);
    // Before the folder, after its rows were read, before the 11th and the
    // 22nd row (every eleventh), and before the final publication.
    EXPECT_EQ(photosAtDrain, (QList<quint64>{0, 0, 10, 21, 25}));
}

TEST_F(CataloguePassFixture, VisitsTheFolderWithItsSubfoldersAndTheRootsNestedInIt)
{
    for (const char* folder : {"Trip/Inner", "Trip/Nested", "Other"})
        mkdir(QStringLiteral("vol/Photos/") + QLatin1String(folder));
    // Trip/Nested is a root of its own that lies inside the first root, so its rows belong to
    // another alias than those of Trip.
    const qint64 nestedId = addRootRow(QStringLiteral("vol/Photos/Trip/Nested"));
    // The earlier manager does not know the new root row. It is loaded again first, then the alias
    // is taken from it, and then the environment is installed with both.
    manager = loadManager();
    alias = manager->findAliasObjectById(aliasId);
    installEnvironment();
    // One row of a file that is gone in each folder: a visited folder loses it.
    const struct {
        qint64 root;
        const char* folder;
        const char* file;
    } folders[] = {{aliasId, nullptr, "top.jpg"},
                   {aliasId, "Trip", "trip.jpg"},
                   {aliasId, "Trip/Inner", "inner.jpg"},
                   {aliasId, "Other", "other.jpg"},
                   {nestedId, nullptr, "nested.jpg"}};
    for (const auto& f : folders)
        catalogueFile(addFolder(f.root, f.folder ? QLatin1String(f.folder) : QString()), QLatin1String(f.file));
    // The order matters, as both runs share one catalogue. Without subfolders only trip.jpg goes,
    // which leaves inner.jpg and nested.jpg for the second run to take; the other way round the
    // first run would leave nothing to tell them apart.
    for (const bool recurse : {false, true}) {
        QVariantMap dictionary = scanDictionary();
        dictionary.insert(QStringLiteral("RelativePath"), QStringLiteral("Trip"));
        dictionary.insert(QStringLiteral("RecurseSubFolder"), recurse);
        runPassAndTakeFollowUps(dictionary);
        EXPECT_EQ(catalogueNames(), recurse ? QStringList({"other.jpg", "top.jpg"})
                                            : QStringList({"inner.jpg", "nested.jpg", "other.jpg", "top.jpg"}))
            << recurse;
    }
}

TEST(QVScanFolderReconcilerRule, PublicationThrottle)
{
    // 400 waiting photos do not publish at once, 401 do. For a single photo, 1.01 seconds are
    // enough before the first publication, but after one 1.5 are too few and 2.01 enough. With
    // nothing waiting no time is long enough, while a focused photo publishes at once even at
    // count 0.
    const struct {
        quint64 count;
        double elapsed;
        bool pushed;
        bool focus;
        bool publish;
    } cases[] = {
        {400, 0.0, false, false, false}, {401, 0.0, true, false, true},
        {1, 1.01, false, false, true},   {1, 1.5, true, false, false},
        {1, 2.01, true, false, true},    {0, 60.0, false, false, false},
        {0, 0.0, true, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVScanFolderReconciler::shouldPublish(c.count, c.elapsed, c.pushed, c.focus), c.publish)
            << c.count << " " << c.elapsed << " " << c.pushed << " " << c.focus;
}

namespace {

// One set of opened files and a filter, with the follow-ups expected in the order they are queued
// and the number of scan ends reported.
struct OpenedCase {
    const char* name;
    quint64 filter;
    bool focusOnly; // one file opened in Trip (as "B.JPG"), else a.jpg of Trip and the whole of Other
    QStringList followUps;
    int scanEnds;
};

} // namespace

class OpenedFilesTest : public CataloguePassFixture, public testing::WithParamInterface<OpenedCase> {};

TEST_P(OpenedFilesTest, QueuesTheFollowUpsInOrder)
{
    const OpenedCase& c = GetParam();
    const qint64 top = addFolder(aliasId);
    const qint64 trip = addFolder(aliasId, QStringLiteral("Trip"));
    const qint64 inner = addFolder(aliasId, QStringLiteral("Trip/Inner"));
    const qint64 other = addFolder(aliasId, QStringLiteral("Other"));
    const struct {
        qint64 folder;
        const char* file;
    } files[] = {{top, "x.jpg"}, {trip, "Trip/a.jpg"}, {trip, "Trip/b.jpg"}, {inner, "Trip/Inner/c.jpg"},
                 {other, "Other/d.jpg"}};
    // Only Trip/b.jpg is flagged, so it is the one photo the flagged filter can show.
    for (const auto& f : files) {
        writeJpeg(QLatin1String(f.file));
        catalogueFile(f.folder, QLatin1String(f.file), {{"FileFlag", QLatin1String(f.file) == "Trip/b.jpg" ? 1 : 0}});
    }
    const auto tripEntry = std::make_shared<QVOpenFolderObject>(photoPath(QStringLiteral("Trip")));
    QVOpenFiles::FolderList opened{tripEntry};
    if (c.focusOnly) {
        // The name differs from the catalogued b.jpg in case only, so the focused file must be
        // found without regard to case.
        tripEntry->setFocusOpenFileObj(QVOpenFileObject::openFileObjectWithFileName(QStringLiteral("B.JPG")));
    } else {
        // The entry of Trip names one file, the entry of Other none, which stands for the whole
        // folder.
        tripEntry->addFile(QVOpenFileObject::openFileObjectWithFileName(QStringLiteral("a.jpg")));
        opened << std::make_shared<QVOpenFolderObject>(photoPath(QStringLiteral("Other")));
    }
    QVariantMap dictionary = scanDictionary();
    dictionary.insert(QStringLiteral("Filter"), QVariant::fromValue<quint64>(c.filter));
    dictionary.insert(QStringLiteral("OpenFiles"), QVariant::fromValue(std::make_shared<QVOpenFiles>(opened)));

    const auto followUps = runPassAndTakeFollowUps(dictionary);
    EXPECT_EQ(describeAll(followUps), c.followUps);
    EXPECT_EQ(scanEnds.load(), c.scanEnds);
    // The deferred passes reconcile the rest: every photo is shown once.
    EXPECT_EQ(photosInTree(), c.filter & 1 ? 1u : 5u);
    // The focused photo was published at once, before anything follows.
    if (c.filter == 0 && c.focusOnly) {
        // An empty list or a first operation of another kind gives a null pointer, which the
        // assertion catches before the dictionary is read.
        const auto first = std::dynamic_pointer_cast<scantest::RecordedDiskPass>(followUps.value(0));
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->dictionary.value(QStringLiteral("IsPushedImageFile")).toBool());
    }
}

// Without the filter a disk walk of the whole root comes last and no scan end is reported yet. The
// flagged case queues no disk walk and expects one end. The lambda turns the case name into part
// of the test name, so names must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenedFilesTest,
    testing::Values(OpenedCase{"focus",
                               0,
                               true,
                               {"disk Trip opened B.JPG", "deferred Trip+1,Inner", "disk Trip opened",
                                "deferred Photos,Other", "disk /"},
                               0},
                    OpenedCase{"focusFlagged", 1, true, {"deferred Inner", "deferred Photos,Other"}, 1},
                    OpenedCase{"twoFolders",
                               0,
                               false,
                               {"disk Trip opened a.jpg", "disk Other opened", "deferred Photos,Trip+1,Inner",
                                "disk /"},
                               0}),
    [](const testing::TestParamInfo<OpenedCase>& info) { return std::string(info.param.name); });

// A change the watcher settled between the scan's steps, in a folder the
// scan's catalogue pass had not reached yet, showed a new photo already: the
// pass shows every photo once.
TEST_F(CataloguePassFixture, APhotoAChangeShowedBeforeThePassReachedItsFolderIsShownOnce)
{
    const qint64 folder = addFolder(aliasId);
    for (const char* name : {"a.jpg", "b.jpg"}) {
        writeJpeg(QLatin1String(name));
        catalogueFile(folder, QLatin1String(name));
    }
    // c.jpg gets no row here, so only the change can bring it into the catalogue before the pass
    // runs.
    writeJpeg(QStringLiteral("c.jpg"));
    QVariantMap change = scanDictionary();
    const QString path = QDir::cleanPath(photoPath(QString()));
    change.insert(QStringLiteral("ChangedFolderArray"), QVariantList{QVariant(QVariantList{path, false})});
    change.insert(QStringLiteral("SelectedFolderPathArray"), QStringList{path});
    // The change is run from the list by the check operation, with no scan under way, before the
    // catalogue pass is even built.
    attachList->append(QVScanChangeOperation::changeOperationWithDictionary(change));
    runToEnd(QVCheckScanAttachOperationOperation::checkScanAttachOperation(attachList));
    ASSERT_EQ(rowsOf("ImageFile"), 3);
    // Only c.jpg is shown so far. a.jpg and b.jpg have rows that the change had no reason to show,
    // and they wait for the pass.
    ASSERT_EQ(photosInTree(), 1u);

    runToEnd(QVScanDatabaseOperation::scanDatabaseOperationWithDictionary(scanDictionary()));
    // A pass that added c.jpg again would give four.
    EXPECT_EQ(photosInTree(), 3u);
}
