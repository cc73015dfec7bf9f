// The hub's group list over the main window's data source: the working tree
// of a scan request, clearing both trees, dropping waiting publications, and
// a scan request of the started hub reaching the window.

#include "mainwindow/QVMainWindowTestSupport.h"

#include "QVAppDelegateTestSupport.h"
#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserTipView.h"
#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMainWindowGroupList.h"
#include "model/QVModelServices.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace mainwindowtest;
using larkspin::test::waitUntil;

namespace {

// Runs the event loop for about `ms` milliseconds with no condition to end it early. It serves the
// checks that something does not happen, where waitUntil would have nothing to wait for. The time
// is tested only between rounds of at most about 5 ms, so it can overrun slightly; with 0 it
// handles no events at all.
void spin(int ms = 50)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class MainWindowGroupListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The controller member already exists here, but its window is loaded only after the
        // reset, so it starts from fresh services. TearDown resets again while the controller is
        // still alive, since members are destroyed after it.
        QVModelServices::reset();
        controller.loadWindow();
        source = controller.groupTreeDataSource();
        // Counting the signal tells a dropped publication from one that was applied and left the
        // same rows.
        QObject::connect(source, &QVGroupTreeDataSource::groupItemArrayApplied, [this] { ++applied; });
    }
    void TearDown() override { QVModelServices::reset(); }

    QVMainWindowController controller;
    QVGroupTreeDataSource* source = nullptr;
    int applied = 0;
};

TEST_F(MainWindowGroupListTest, WorkingTreeAndClearingAreTheDataSources)
{
    QVMainWindowGroupList list(source);
    EXPECT_FALSE(list.workGroupItemArray());

    const QVWorkGroupItemArray work = list.makeWorkGroupItemArray();
    ASSERT_TRUE(work);
    EXPECT_TRUE(work->isEmpty());
    EXPECT_EQ(source->groupItemArray_work(), work);
    EXPECT_EQ(list.workGroupItemArray(), work);
    EXPECT_NE(list.makeWorkGroupItemArray(), work); // each request its own tree
    // Fetched again because the call above replaced the working tree; `work` is no longer the one
    // the source holds.
    const QVWorkGroupItemArray current = list.workGroupItemArray();

    push(*current, "/photos/a", 1, {"a1.jpg"});
    ASSERT_TRUE(publishAndWait(*source, current));
    ASSERT_EQ(source->rowCount(), 1);
    // Set beforehand so that the check after clearTrees shows the flag being reset, not merely
    // never set.
    source->setIsOutlineViewScrolled(true);

    list.clearTrees();
    EXPECT_FALSE(list.workGroupItemArray());
    EXPECT_FALSE(source->groupItemArray_work());
    EXPECT_TRUE(source->groupItemArray().isEmpty());
    EXPECT_EQ(source->rowCount(), 0);
    EXPECT_FALSE(source->isOutlineViewScrolled());

    // A publication posted before the trees were cleared is dropped.
    const QVWorkGroupItemArray next = list.makeWorkGroupItemArray();
    push(*next, "/photos/b", 1, {"b1.jpg"});
    // Nothing between this call and clearTrees may run the event loop, or the publication could be
    // applied before the clearing that has to drop it.
    QVGroupTreeBuilder::publishWorkGroupItemArray(next, kGrouping, {}, source);
    list.clearTrees();
    spin();
    // The one counted is the first publication, for /photos/a; had the second got through, this
    // would be 2.
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(source->rowCount(), 0);
}

// The order inside the dialog matters: the publication arrives on the first turn of the dialog's
// loop, and 50 ms later the cancel comes before the reject. The other way round, the end of the
// dialog could release the publication first.
TEST_F(MainWindowGroupListTest, CancellingDropsThePublicationWaitingForAModalDialog)
{
    QVMainWindowGroupList list(source);
    const QVWorkGroupItemArray work = list.makeWorkGroupItemArray();
    push(*work, "/photos/a", 1, {"a1.jpg"});
    QVGroupTreeDataSource::Publication publication;
    publication.workGroupItemArray = work;
    // Built by hand from the pushed folder, so the publication can be delivered directly at a
    // chosen moment instead of through the builder.
    publication.groupItemArray = {work->first()->copyWithParent(nullptr)};
    QDialog dialog;
    QTimer::singleShot(0, &dialog, [&] {
        // Arriving while the dialog runs, it waits for the dialog's end.
        source->groupItemArrayDidFinish(publication);
        QTimer::singleShot(50, &dialog, [&] {
            list.cancelDelayedRequests();
            dialog.reject();
        });
    });
    dialog.exec();
    // Time for a publication that survived the cancel to be applied, so that a count of 0 means
    // dropped and not merely late.
    spin(100);
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(source->rowCount(), 0);
    EXPECT_EQ(list.workGroupItemArray(), work); // cancelling keeps the working tree
}

TEST_F(MainWindowGroupListTest, WithoutItsDataSourceTheListIgnoresRequests)
{
    auto* own = new QVGroupTreeDataSource;
    QVMainWindowGroupList list(own);
    // Shows the list working while its source lives, so the empty results below come from the
    // deletion.
    ASSERT_TRUE(list.makeWorkGroupItemArray());
    delete own;
    EXPECT_FALSE(list.workGroupItemArray());
    EXPECT_FALSE(list.makeWorkGroupItemArray());
    // Nothing to compare here: these two calls pass by returning without touching the deleted
    // source.
    list.clearTrees();
    list.cancelDelayedRequests();
}

// The started hub: its scan request hands the passes the window's working
// tree, whose publication the window shows; an empty selection clears it.
class HubGroupListTest : public larkspin::test::HubFixture {};

TEST_F(HubGroupListTest, ScanRequestFillsTheWindowsGroupList)
{
    addStoredRoot(QStringLiteral("vol/A"));
    QVAppDelegate& d = start(withFixedSourceList(recordingServices()));
    larkspin::test::FixedSourceList* sourceList = fixedSourceList;
    QVMainWindowController* controller = d.mainWindowController();
    QVGroupTreeDataSource* source = controller->groupTreeDataSource();
    ASSERT_TRUE(dynamic_cast<QVMainWindowGroupList*>(d.groupTreeDataSource()));
    // The publication below names no target and goes to the main data source, so that has to be
    // this window's.
    EXPECT_EQ(QVGroupTreeDataSource::mainDataSource(), source);

    sourceList->select({path(QStringLiteral("vol/A"))});
    d.scan(false);
    // The pass is recorded and the test does its work by hand, using the tree taken from the
    // recorded parameters.
    ASSERT_EQ(recorder.scanPasses.size(), 1);
    const auto work = recorder.scanPasses.first().value("WorkGroupItemArray").value<QVWorkGroupItemArray>();
    ASSERT_TRUE(work);
    EXPECT_EQ(work, source->groupItemArray_work());

    // What the catalogue pass would insert and publish.
    push(*work, path(QStringLiteral("vol/A")), 2, {"one.jpg", "two.jpg"});
    QVGroupTreeBuilder::publishWorkGroupItemArray(work, kGrouping, {}); // to the main data source
    QVImageBrowserView* browser = controller->imageBrowserView();
    QVImageBrowserTipView* tip = controller->imageBrowserContainerView()->tipView();
    ASSERT_TRUE(waitUntil([&] { return browser->itemCount(true) == 2; }));
    EXPECT_EQ(rowTitles(*source), QStringList{"A"});
    EXPECT_EQ(tip->tipKind(), QVImageBrowserTipView::None);

    sourceList->select({});
    d.scan(true);
    // The tree and its rows are gone as soon as scan returns, while the browser is given turns of
    // the event loop to follow.
    EXPECT_FALSE(source->groupItemArray_work());
    EXPECT_EQ(source->rowCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return browser->itemCount(true) == 0; }));
    EXPECT_EQ(tip->tipKind(), QVImageBrowserTipView::NoSelection);
    EXPECT_FALSE(tip->isHidden());
}

} // namespace
