// Publications on the main thread and the group list: deferral while lists
// scroll, a drag or a rubber band runs or a modal dialog is up (latest
// publication only), superseded scans, expansion, selection and scroll
// position across publications, row heights and the browser following the
// selection.

#include "QVGroupTreeTestSupport.h"

#include "controls/QVOutlineScrollView.h"
#include "controls/QVOutlineView.h"
#include "model/QVGroupTreeBrowser.h"
#include "model/QVGroupTreePublicationQueue.h"
#include "model/QVModelServices.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using grouptest::treeText;
using grouptest::waitUntil;

namespace {

// Stands in for the photo browser. A test sets the public flags to make the source believe
// something is moving, and reads the counters and the scroll list to see what the source asked
// for. Nothing here signals a change of a flag, so the source has to find out by asking again.
class TestBrowser : public QVGroupTreeBrowser {
public:
    bool scrolling = false, dragging = false, rubberBanding = false, stripScrolling = false;
    bool ignoreFollow = false;
    QList<std::pair<double, bool>> scrolls;
    int viewDataUpdates = 0, reloads = 0, infoUpdates = 0, selectChanges = 0, scrollCaptures = 0;
    // How long showing a tree takes.
    int showMs = 0;

    bool isScrolling() const override { return scrolling; }
    bool isDragging() const override { return dragging; }
    bool isRubberBanding() const override { return rubberBanding; }
    bool isStripScrolling() const override { return stripScrolling; }
    // Each leaf's header lies at 100 times its photo count (one row each).
    double groupItemPosition(const QVGroupItem::Ptr& leaf) const override
    {
        // The photo count doubles as a position, so a test picks the scroll target by the number
        // of photos it pushes: 49 photos lie at 4900.
        return 100.0 * double(leaf->imageFileCount());
    }
    double thumbnailSize() const override { return 100; }
    void scrollToPosition(double y, bool animation) override { scrolls.append({y, animation}); }
    void setIgnoreScrollGroupOutlineView(bool ignore) override { ignoreFollow = ignore; }
    void updateImageBrowserViewData(const QVGroupItem::List&) override
    {
        ++viewDataUpdates;
        // Sleeping here blocks the main thread in the middle of applying a tree, so the time
        // counts as part of that tree's cost.
        if (showMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(showMs));
    }
    void reloadData() override { ++reloads; }
    void updateInfo() override { ++infoUpdates; }
    double scrollPointY() const override { return 0; }
    void preloadThumbnail() override {}
    void adjustBuildThumb() override {}
    void syncSelectForGroupOutlineView() override {}
    void updateLargeViewData() override {}
    void updateImageBrowserTipView() override {}
    void selectDidChange() override { ++selectChanges; }
    void updateScrollCapture() override { ++scrollCaptures; }
};

// Photos grouped by folder (type 5) and rating (type 12), in memory.
void push(QVGroupItem::List& work, const QString& folder, int stars, int photos = 1)
{
    // The counter is static, so ids keep rising across calls and tests in one run and two pushed
    // photos never share an id.
    static qint64 nextId = 1;
    for (int i = 0; i < photos; ++i) {
        QVGroupTreeDataSource::PushArgs args;
        args.imageFileItem = QVImageFileItem::imageFileItemWithId(nextId, 1, QStringLiteral("p%1.jpg").arg(nextId), 1, 1);
        ++nextId;
        // The caller's list is changed in place. Repeated pushes of a folder and rating add to the
        // nodes already there instead of starting a new tree.
        args.workGroupItemArray = &work;
        // The type and data arrays run in parallel, outermost level first: a folder node with one
        // child for each rating. A folder with a single rating therefore adds two nodes to the
        // tree.
        args.groupTypeArray = {5, 12};
        args.groupDataArray = {folder, qint64(stars)};
        args.groupOrderDict = {{"5", true}, {"12", true}};
        QVGroupTreeDataSource::pushImageFileItemToWorkGroupItemArray(args);
    }
}

class GroupTreePublishTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVModelServices::reset();
        source.setBrowser(&browser);
        // The counter is raised on each applied tree and is not reset by a new scan, so tests
        // either compare with the running total or set it to 0 themselves.
        QObject::connect(&source, &QVGroupTreeDataSource::groupItemArrayApplied, [this] { ++applied; });
        // The source remembers this list as the current scan. Only publications made from it are
        // applied, so a test that starts another scan must store the new list in work.
        work = source.beginScanRequest(true);
    }
    void TearDown() override { QVModelServices::reset(); }

    // Uses whatever list work holds at the time of the call. It only hands the tree over; the
    // source applies it later, when events are processed.
    void publish(const QVariantMap& dict = {}) { QVGroupTreeBuilder::publishWorkGroupItemArray(work, {5, 12}, dict, &source); }
    // Runs the event loop for a fixed time, to show that something does not happen. For things
    // that must happen, use waitUntil, which ends as soon as its condition holds.
    static void spin(int ms = 50)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // A tree of a large library that takes 12 ms to apply, applied: it
    // holds the trees after it back.
    void applySlowLargeTree()
    {
        push(*work, "/big", 1, 20000);
        browser.showMs = 12;
        publish();
        // A failed ASSERT leaves only this helper, not the test that called it. Callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE so that they stop too.
        ASSERT_TRUE(waitUntil([&] { return applied == 1; }));
    }

    // The browser is declared before the source, so it is destroyed after it. The source keeps
    // using the browser it was given and must not outlive it.
    TestBrowser browser;
    QVGroupTreeDataSource source;
    QVGroupTreeDataSource::WorkArray work;
    int applied = 0;
};

TEST_F(GroupTreePublishTest, WaitsWhileAnythingMovesThenAppliesOnlyTheLatest)
{
    // Pointers to members let one scenario run for each of the four reasons to wait.
    bool TestBrowser::*flags[] = {&TestBrowser::scrolling, &TestBrowser::dragging, &TestBrowser::rubberBanding,
                                  &TestBrowser::stripScrolling};
    for (bool TestBrowser::*flag : flags) {
        // A new scan empties the shown tree, so the check for an empty list below also holds in
        // the later rounds, after a tree has already been applied.
        work = source.beginScanRequest(true);
        applied = 0;
        browser.*flag = true;
        push(*work, "/a", 1);
        publish();
        push(*work, "/b", 2);
        publish();
        spin();
        EXPECT_EQ(applied, 0);
        EXPECT_TRUE(source.groupItemArray().isEmpty());
        // Clearing the flag sends no event. The tree can only appear because the source keeps
        // checking by itself.
        browser.*flag = false;
        ASSERT_TRUE(waitUntil([&] { return applied > 0; }));
        // Leaves time for the first publication to turn up as well, which would raise the count to
        // 2.
        spin();
        EXPECT_EQ(applied, 1);
        // Two folders with one rating each make four nodes, and treeText writes one bracket for
        // each node. The first publication alone would give 2.
        EXPECT_EQ(treeText(source.groupItemArray()).count('('), 4) << treeText(source.groupItemArray()).toStdString();
    }
}

TEST_F(GroupTreePublishTest, AScanFasterThanTheMainThreadKeepsTwoCopiesWaiting)
{
    // Each copy of the tree holds the group data of its first node; their
    // holders count the copies alive.
    push(*work, "/a", 1);
    // Copies of a tree make new nodes but share the group data. The use count therefore rises by
    // one with each copy alive, on top of the holders counted in held.
    const std::shared_ptr<QVGroupItemData> first = work->first()->data();
    const long held = first.use_count();
    // This list did not come from beginScanRequest, so the source treats it as belonging to
    // another scan: it may wait in the queue but is never applied.
    const QVGroupTreeDataSource::WorkArray superseded = std::make_shared<QVGroupItem::List>();
    push(*superseded, "/old", 1);
    publish();
    QVGroupTreeBuilder::publishWorkGroupItemArray(superseded, {5, 12}, {}, &source);
    // No events run inside this loop, so the main thread takes nothing. The first round adds a
    // second waiting copy, and each later round replaces that one.
    for (int i = 0; i < 5; ++i) {
        push(*work, QStringLiteral("/f%1").arg(i), i, 3);
        // The two requests sit in rounds 0 and 2, whose copies are replaced before they are shown.
        // They survive only if a replacing copy takes over what the replaced one asked for.
        publish({{"UpdateSelect", i == 0}, {"UpdateScrollCapture", i == 2}});
    }
    EXPECT_EQ(first.use_count(), held + 2);
    // Two copies of the current tree and the one of the superseded list.
    EXPECT_EQ(source.publicationQueue()->waitingCount(), 3);

    // The first copy, then the newest.
    QStringList trees;
    QObject::connect(&source, &QVGroupTreeDataSource::groupItemArrayApplied,
                     [&] { trees << treeText(source.groupItemArray()); });
    ASSERT_TRUE(waitUntil([&] { return applied == 2; }));
    spin();
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(source.publicationQueue()->waitingCount(), 0);
    // Only the copy now shown is left; the first one was released when the second took its place.
    EXPECT_EQ(first.use_count(), held + 1);
    ASSERT_EQ(trees.size(), 2);
    // The first copy holds "/a" and its rating. The newest adds five folders with a rating each: 2
    // + 5 * 2 = 12.
    EXPECT_EQ(trees.first().count('('), 2) << trees.first().toStdString();
    EXPECT_EQ(trees.last().count('('), 12) << trees.last().toStdString();
    // What the replaced copies asked for is done once.
    EXPECT_EQ(browser.selectChanges, 1);
    EXPECT_EQ(browser.scrollCaptures, 1);

    // The shown copy and the working tree share their photo lists until one
    // changes: then each keeps its own.
    const QString shown = treeText(source.groupItemArray());
    // The same folder and rating reach the existing leaf, which grows from 1 to 3 photos in the
    // working tree while the shown leaf must still count 1.
    push(*work, "/a", 1, 2);
    EXPECT_EQ(treeText(source.groupItemArray()), shown);
    // A reference to the shown leaf's own list, so the removal below really changes the shown
    // tree. The working leaf must keep its 3 photos.
    QVGroupItem::ImageList& shownLeaf = *source.groupItemArray().first()->firstLeafGroupItem()->imageFiles();
    shownLeaf.removeFirst();
    EXPECT_EQ(work->first()->firstLeafGroupItem()->imageFiles()->size(), 3);
}

TEST_F(GroupTreePublishTest, ASlowLargeTreeHoldsTheNextOneBack)
{
    ASSERT_NO_FATAL_FAILURE(applySlowLargeTree());
    // Trees that come sooner than ten times the last one's cost wait; the
    // newest replaces the waiting one and is applied when the time is up.
    push(*work, "/c", 2);
    publish();
    push(*work, "/d", 3);
    publish();
    // Applying took at least 12 ms, so the next tree is held back for at least 120 ms. After 40 ms
    // neither of the two may have been applied.
    spin(40);
    EXPECT_EQ(applied, 1);
    ASSERT_TRUE(waitUntil([&] { return applied == 2; }));
    // Long enough for the replaced "/c" tree to show up if it had kept a timer of its own.
    spin(300);
    EXPECT_EQ(applied, 2);
    // Three folders with one rating each: "/big", "/c" and "/d". All were pushed into the same
    // working list, so the newest copy contains the earlier ones too.
    EXPECT_EQ(treeText(source.groupItemArray()).count('('), 6) << treeText(source.groupItemArray()).toStdString();
    // A new scan starts without waiting.
    browser.showMs = 0;
    work = source.beginScanRequest(true);
    push(*work, "/e", 1);
    publish();
    // 60 ms is less than the 120 ms that the slow tree can impose, so the third application shows
    // that a new scan does not inherit the wait.
    spin(60);
    EXPECT_EQ(applied, 3);
}

TEST_F(GroupTreePublishTest, ATreeAppliedAtOnceDropsAnOlderOneStillWaitingForItsTime)
{
    ASSERT_NO_FATAL_FAILURE(applySlowLargeTree());
    // A tree comes while the last one's cost holds it back, then the newest
    // comes after that time is up but before the waiting one's timer fired.
    push(*work, "/c", 2);
    // Calls the final step directly, without the queue, so the test controls when each tree
    // arrives. This one comes too early and is kept for a timer.
    source.groupItemArrayDidFinish({work, QVGroupItem::copiesOfList(*work), {}, {}});
    // Sleeps without running events. The waiting time passes, but the timer of the "/c" tree
    // cannot fire yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    push(*work, "/d", 3);
    source.groupItemArrayDidFinish({work, QVGroupItem::copiesOfList(*work), {}, {}});
    // Checked before any events run: the second tree was applied inside the call itself.
    EXPECT_EQ(applied, 2);
    // Now an overdue timer gets its chance. If the waiting tree had not been dropped, it would
    // replace the newer one and raise the count to 3.
    spin(400);
    EXPECT_EQ(applied, 2);
    EXPECT_TRUE(treeText(source.groupItemArray()).contains(QStringLiteral("d(1)")))
        << treeText(source.groupItemArray()).toStdString();
}

TEST_F(GroupTreePublishTest, TheWindowIsBehindWhileTwoCopiesOfItsTreeWait)
{
    push(*work, "/a", 1);
    // Copies are counted for each working list separately, so a list that published nothing is not
    // behind, whatever else waits.
    const QVGroupTreeDataSource::WorkArray other = std::make_shared<QVGroupItem::List>();
    EXPECT_FALSE(QVGroupTreeBuilder::isWindowBehind(work, &source));
    publish();
    EXPECT_FALSE(QVGroupTreeBuilder::isWindowBehind(work, &source));
    publish();
    // One waiting copy is normal; the limit is reached with the second, because from then on a
    // further publication only replaces the newest.
    EXPECT_TRUE(QVGroupTreeBuilder::isWindowBehind(work, &source));
    EXPECT_FALSE(QVGroupTreeBuilder::isWindowBehind(other, &source));
    // Once the window took the oldest there is room again.
    ASSERT_TRUE(waitUntil([&] { return applied >= 1; }));
    EXPECT_FALSE(QVGroupTreeBuilder::isWindowBehind(work, &source));
}

TEST_F(GroupTreePublishTest, WaitsForAModalDialog)
{
    push(*work, "/a", 1);
    QDialog dialog;
    // Starts at -1 so that a callback that never ran is not mistaken for 0 applied trees.
    int appliedDuringDialog = -1;
    // exec() returns only when the dialog closes, so the publication has to come from a timer that
    // runs inside the dialog's own event loop.
    QTimer::singleShot(0, &dialog, [&] {
        publish();
        // The dialog stays up for another 100 ms with events running, time enough for a source
        // that ignored it to apply the tree. Then reject() ends exec().
        QTimer::singleShot(100, &dialog, [&] {
            appliedDuringDialog = applied;
            dialog.reject();
        });
    });
    dialog.exec();
    EXPECT_EQ(appliedDuringDialog, 0);
    EXPECT_TRUE(waitUntil([&] { return applied == 1; }));
}

TEST_F(GroupTreePublishTest, PublicationOfASupersededScanIsDropped)
{
    // A second holder keeps the first scan's list alive after work moves on, as a scan that is
    // still running would.
    const QVGroupTreeDataSource::WorkArray old = work;
    push(*old, "/old", 1);
    work = source.beginScanRequest(true);
    push(*work, "/new", 1);
    publish();
    ASSERT_TRUE(waitUntil([&] { return applied == 1; }));
    // The late result arrives after the new scan's tree is on show and must not replace it.
    QVGroupTreeBuilder::publishWorkGroupItemArray(old, {5, 12}, {}, &source);
    spin();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(source.groupItemArray().first()->data()->value().toString(), "/new");

    // A publication waiting when the next scan starts is dropped as well.
    browser.scrolling = true;
    // The scrolling flag keeps this publication waiting, so it is still pending when the next scan
    // begins.
    publish();
    spin();
    work = source.beginScanRequest(true);
    browser.scrolling = false;
    spin();
    EXPECT_EQ(applied, 1);
    // The new scan has published nothing yet, so the list stays empty instead of showing the
    // dropped tree.
    EXPECT_TRUE(source.groupItemArray().isEmpty());
}

TEST_F(GroupTreePublishTest, RefreshOfChangedPhotosTakesTheRecordAndReloadsTheBrowser)
{
    // With no photos given, the browser is still reloaded, but its info is left alone.
    source.refreshImageFileItemWithPropertyArray({});
    EXPECT_EQ(browser.reloads, 1);
    EXPECT_EQ(browser.infoUpdates, 0);

    const auto photo = QVImageFileItem::imageFileItemWithId(1, 1, "a.jpg", 1, 1);
    photo->setIsSelected(true);
    const QVariantMap base{{"FileSize", 4096}, {"ModificationDate", 1.5e9}, {"ImageWidth", 640},
                           {"ImageHeight", 480}, {"RotateAngle", 90.0}, {"FileStars", 4}};
    // Each entry pairs a photo with its changes, and the record lies under "baseProperty". The
    // values are written into the photo object itself: width and height become one size, and
    // "FileStars" becomes the star count.
    source.refreshImageFileItemWithPropertyArray({{photo, {{"baseProperty", base}}}});
    EXPECT_EQ(photo->fileSize(), 4096u);
    EXPECT_EQ(photo->modifiedDate(), 1.5e9);
    EXPECT_EQ(photo->imageSize(), QSizeF(640, 480));
    EXPECT_EQ(photo->rotateAngle(), 90.0);
    EXPECT_EQ(photo->star(), 4u);
    EXPECT_EQ(browser.reloads, 2);
    EXPECT_EQ(browser.infoUpdates, 1);
}

class GroupListTest : public GroupTreePublishTest {
protected:
    void SetUp() override
    {
        // The base class must run first, because it starts the scan whose list is filled below.
        GroupTreePublishTest::SetUp();
        window.resize(220, 200);
        scroll = new QVOutlineScrollView(&window);
        scroll->setGeometry(0, 0, 220, 200);
        view = new QVOutlineView;
        scroll->setDocumentView(view);
        // The source gets the view once it sits in its scroll view, since it needs both: the view
        // for rows and selection, the scroll view for the position.
        source.setOutlineView(view, scroll);
        window.show();
        // Thirty folders named 10 to 39, each with a leaf of two photos and a leaf of one. That is
        // far more than 200 pixels can show, so the list can scroll.
        for (int f = 10; f < 40; ++f) {
            push(*work, QStringLiteral("/photos/%1").arg(f), 1, 2);
            push(*work, QStringLiteral("/photos/%1").arg(f), 4);
        }
    }

    // The count is the total of applied trees since the test began, not the number of new ones.
    // The short spin afterwards lets follow-up work of the list finish before rows are measured.
    void publishAndWait(int count)
    {
        publish();
        ASSERT_TRUE(waitUntil([&] { return applied == count; }));
        spin(20);
    }

    // Looks a row up by its group data, which copies of the tree share. A node from an earlier
    // publication therefore still finds its row in the current one.
    QModelIndex rowOf(const QVGroupItem::Ptr& node) const { return source.indexForData(node->data().get()); }

    // visualRect is relative to the viewport. Adding the viewport's own position gives a place in
    // the list that can be compared with the scroll point.
    double rowTopInList(const QModelIndex& index) const { return view->visualRect(index).top() + view->viewport()->y(); }

    QWidget window;
    QVOutlineScrollView* scroll = nullptr;
    QVOutlineView* view = nullptr;
};

TEST_F(GroupListTest, KeepsExpansionSelectionAndScrollAcrossPublications)
{
    publishAndWait(1);
    const QVGroupItem::List first = source.groupItemArray();
    ASSERT_EQ(first.size(), 30);
    EXPECT_EQ(source.rowCount(), 30);
    EXPECT_EQ(view->visualRect(rowOf(first.at(5))).height(), 20);
    for (const QVGroupItem::Ptr& node : first)
        EXPECT_TRUE(view->isExpanded(rowOf(node)));
    // The collapsed state is stored in the group data and not only in the view, so the next copy
    // of the tree can take it over.
    view->collapse(rowOf(first.at(1)));
    EXPECT_EQ(first.at(1)->data()->collapsed(), QVGroupItemData::Collapsed);

    // Selecting a row normally scrolls the browser. The flag suppresses this, so the check at the
    // end that the browser never moved stays meaningful.
    source.setIgnoreSelectionChanged(true);
    source.selectAndVisibleWithGroupItem(first.at(3));
    source.setIgnoreSelectionChanged(false);
    scroll->setQvScrollPoint(QPointF(0, 400));
    ASSERT_TRUE(source.isOutlineViewScrolled());
    const std::optional<QVOutlineViewScrollCapture> before = source.captureOutlineViewScroll();
    ASSERT_TRUE(before);
    const auto centreData = before->item();
    // The distance between the scroll point and the top of the captured row. This distance has to
    // stay the same when rows are added above, not the scroll point itself.
    const double offset = 400 - rowTopInList(source.indexForData(centreData.get()));

    // Two new groups above everything shown.
    for (int publication = 2; publication <= 3; ++publication) {
        // "/photos/02" and "/photos/03" sort before "/photos/10", so each publication pushes all
        // the old groups down by one.
        push(*work, QStringLiteral("/photos/0%1").arg(publication), 2);
        publishAndWait(publication);
        const QVGroupItem::List now = source.groupItemArray();
        // 30 groups and one more for each round: 31 after publication 2, 32 after publication 3.
        ASSERT_EQ(now.size(), 29 + publication);
        // The collapsed group began at index 1 and moves down by one each round, so its index
        // equals the publication number. The group after it was never collapsed and must still be
        // open.
        EXPECT_NE(now.at(publication).get(), first.at(1).get()); // new copies ...
        EXPECT_EQ(now.at(publication)->data(), first.at(1)->data()); // ... of the same groups
        EXPECT_FALSE(view->isExpanded(rowOf(now.at(publication))));
        EXPECT_TRUE(view->isExpanded(rowOf(now.at(publication + 1))));
        EXPECT_EQ(source.selectedItem(), first.at(3)->data());
        EXPECT_DOUBLE_EQ(scroll->qvScrollPoint().y() - rowTopInList(source.indexForData(centreData.get())), offset);
    }
    EXPECT_TRUE(browser.scrolls.isEmpty()); // restoring the selection never moves the browser
    EXPECT_EQ(browser.viewDataUpdates, 3);

    // Saves a picture of the list only if the variable names a file; it checks nothing.
    if (const QByteArray path = qgetenv("LARKSPIN_GROUP_LIST_PNG"); !path.isEmpty())
        window.grab().save(QString::fromLocal8Bit(path));
}

TEST_F(GroupListTest, RowsAreTallerInTheDuplicatesView)
{
    // The row height depends on the group types of the scan, asked for through this callback, and
    // not on the types the tree was published with. It has to be set before the tree is shown, and
    // TearDown resets it.
    QVModelServices::setGroupTypeArrayForScan([] { return QVariantList{65}; });
    publishAndWait(1);
    EXPECT_EQ(view->visualRect(rowOf(source.groupItemArray().first())).height(), 36);
}

TEST_F(GroupListTest, SelectionScrollsTheBrowserAnimatedBelowFiftyRows)
{
    // A fresh scan leaves out the thirty folders pushed by SetUp, so the three groups have the
    // indexes 0 to 2.
    work = source.beginScanRequest(true);
    push(*work, "/a", 1, 49);
    push(*work, "/b", 1, 50);
    push(*work, "/c", 1, 1);
    publishAndWait(1);
    const QVGroupItem::List tree = source.groupItemArray();
    // The fake browser stands at 0 with thumbnails of size 100, so a target of 4900 is 49 rows
    // away and is animated, while 5000 is 50 rows away and is jumped to.
    struct Case {
        int group;
        double target;
        bool animated;
    } cases[] = {{0, 4900, true}, {1, 5000, false}, {2, 100, true}};
    for (const Case& c : cases) {
        browser.scrolls.clear();
        // An animated scroll leaves this set, and the fake browser never ends one, so it is
        // cleared by hand before each case.
        browser.ignoreFollow = false;
        view->selectionModel()->select(rowOf(tree.at(c.group)), QItemSelectionModel::ClearAndSelect);
        ASSERT_EQ(browser.scrolls.size(), 1) << c.group;
        EXPECT_EQ(browser.scrolls.first(), std::make_pair(c.target, c.animated));
        EXPECT_EQ(browser.ignoreFollow, c.animated); // an animated scroll clears it when it ends
    }
    browser.scrolls.clear();
    // With the flag set, the row is still selected but the browser is not asked to scroll.
    source.setIgnoreSelectionChanged(true);
    view->selectionModel()->select(rowOf(tree.at(0)), QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(browser.scrolls.isEmpty());
}

} // namespace
