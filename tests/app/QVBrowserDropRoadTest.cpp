// A photo dropped on the main window's browser from another program opens
// its folder, as files handed over from outside do, without the large view.
#include "QVAppDelegateTestSupport.h"

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainWindowController.h"
#include "support/TestPhoto.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>

using namespace larkspin::test;

namespace {

// Sends synthetic drag events to the browser's container pane of a launched delegate, then reads
// the outcome from the source list's selection and from the Recorder that the fixture's services
// fill.
class BrowserDropRoadTest : public HubFixture {};

} // namespace

TEST_F(BrowserDropRoadTest, APhotoDroppedFromOutsideOpensItsFolder)
{
    mkdir(QStringLiteral("vol/A/trip"));
    const QString photo = path(QStringLiteral("vol/A/trip/beach.jpg"));
    ASSERT_TRUE(TestPhoto().write(photo, QSize(64, 48)));
    addStoredRoot(QStringLiteral("vol/A"));
    QVAppDelegate& d = start();
    d.applicationDidFinishLaunching();
    // A filter set before the drop lets the last check show that opening the folder leaves it
    // alone.
    d.setFilter(2);

    auto* pane = QVImageBrowserContainerView::containerOf(d.mainWindowController()->imageBrowserView());
    ASSERT_TRUE(pane);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(photo)});
    const QPoint centre = pane->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(centre, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane, &drop);
    ASSERT_TRUE(drop.isAccepted());
    // Both copy and move are offered; answering move would tell the source program it may delete
    // its original.
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);

    // The whole list is compared, so exactly the photo's own folder must be selected, not the
    // stored root vol/A above it.
    ASSERT_TRUE(waitUntil([&] { return selectedPaths() == QStringList{path(QStringLiteral("vol/A/trip"))}; }));
    // Recorded passes run an empty block, so this proves a scan was requested, not that the photo
    // was catalogued.
    EXPECT_FALSE(recorder.scanPasses.isEmpty());
    EXPECT_EQ(recorder.largeViewEntries, 0);
    EXPECT_EQ(d.filter(), 2u);
}
