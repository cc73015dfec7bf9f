// The main window's panes: the group list beside the region standing in for
// the browser, which lists the photos of the selected group and follows the
// publications, the selection and the clearing of the list.

#include "QVMainWindowTestSupport.h"

#include "controls/QVOutlineScrollView.h"
#include "mainwindow/QVMainWindowBrowserStandIn.h"
#include "controls/QVContentBaseView.h"
#include "controls/QVContentView.h"
#include "mainwindow/QVMainSplitView.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSourceOutlineView.h"
#include "mainwindow/QVSourceView.h"
#include "mainwindow/QVStatusBarView.h"
#include "model/QVGroupOutlineView.h"
#include "model/QVGroupView.h"
#include "model/QVModelServices.h"

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QSplitter>

#include <gtest/gtest.h>

using namespace mainwindowtest;
using larkspin::test::waitUntil;

namespace {

class MainWindowPanesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVModelServices::reset();
        controller.loadWindow();
        controller.window()->resize(900, 600);
        controller.showWindow();
        source = controller.groupTreeDataSource();
        browser = controller.imageBrowserView();
        ASSERT_TRUE(source && browser);
    }
    void TearDown() override { QVModelServices::reset(); }

    QStringList listedNames() const
    {
        QStringList names;
        for (int row = 0; row < browser->photoListView()->count(); ++row)
            names << browser->photoListView()->item(row)->text();
        return names;
    }
    QModelIndex rowOf(const QVGroupItem::Ptr& node) const { return source->indexForData(node->data().get()); }
    // As a click on the row does.
    void select(const QVGroupItem::Ptr& node) const
    {
        controller.groupOutlineView()->selectionModel()->select(
            rowOf(node), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    bool showsTip() const { return browser->currentWidget() == browser->tipView(); }

    QVMainWindowController controller;
    QVGroupTreeDataSource* source = nullptr;
    QVMainWindowBrowserStandIn* browser = nullptr;
};

TEST_F(MainWindowPanesTest, GroupListBesideTheBrowserShowingItsTipWhileEmpty)
{
    // The content view holds the content above the status bar and the bar.
    ASSERT_EQ(controller.window()->centralWidget(), controller.mainContentView());
    EXPECT_EQ(controller.contentBaseView()->parentWidget(), controller.mainContentView());
    EXPECT_EQ(controller.statusBarView()->parentWidget(), controller.mainContentView());
    EXPECT_EQ(controller.statusBarView()->geometry().bottom(), controller.mainContentView()->rect().bottom());
    EXPECT_EQ(controller.contentBaseView()->geometry().bottom() + 1, controller.statusBarView()->y());

    // Sidebar (folders above groups) | browser | info pane.
    QVMainSplitView* base = controller.baseSplitView();
    ASSERT_EQ(base->count(), 2);
    EXPECT_EQ(base->widget(0), controller.groupSplitView());
    EXPECT_EQ(base->widget(1), controller.thumbnailContainerView());
    EXPECT_EQ(controller.groupSplitView()->widget(0), controller.sourceContainerView());
    EXPECT_EQ(controller.groupSplitView()->widget(1), controller.groupView());
    EXPECT_EQ(controller.thumbnailSplitView()->widget(0), controller.thumbnailView());
    EXPECT_EQ(controller.thumbnailSplitView()->widget(1), controller.infoView());
    EXPECT_EQ(browser->parentWidget(), controller.thumbnailView());
    const auto inWindow = [this](QWidget* w) { return QRect(w->mapTo(controller.window(), QPoint()), w->size()); };
    EXPECT_LE(inWindow(controller.groupView()).right(), inWindow(browser).left());
    EXPECT_LE(inWindow(controller.sourceContainerView()).bottom(), inWindow(controller.groupView()).top());
    EXPECT_LE(inWindow(browser).right(), inWindow(controller.infoView()).left());
    EXPECT_GT(browser->width(), controller.groupView()->width());
    EXPECT_GT(controller.infoView()->width(), 0);

    EXPECT_EQ(controller.groupScrollView()->documentView(), controller.groupOutlineView());
    EXPECT_TRUE(controller.groupScrollView()->isGroupOutlineScrollView());
    EXPECT_EQ(controller.groupOutlineView()->model(), source);
    EXPECT_EQ(QVGroupTreeDataSource::mainDataSource(), source);
    EXPECT_EQ(source->browser(), browser);
    EXPECT_EQ(controller.groupOutlineView()->nextValidKeyView(), browser);
    EXPECT_EQ(browser->keyView(), browser);
    EXPECT_EQ(controller.groupOutlineView()->previousValidKeyView(), static_cast<QWidget*>(controller.sourceOutlineView()));

    EXPECT_EQ(source->rowCount(), 0);
    EXPECT_TRUE(showsTip());
    controller.setPlaceholderText(QStringLiteral("Choose a folder"));
    EXPECT_EQ(controller.placeholderView(), browser->tipView());
    EXPECT_EQ(browser->tipView()->text(), QStringLiteral("Choose a folder"));
}

TEST_F(MainWindowPanesTest, BrowserListsThePhotosOfTheSelectedGroupAcrossPublications)
{
    QVGroupTreeDataSource::WorkArray work = source->beginScanRequest(true);
    push(*work, "/photos/a", 1, {"a1.jpg", "a2.jpg"});
    push(*work, "/photos/a", 3, {"a3.jpg"});
    push(*work, "/photos/b", 2, {"b1.jpg"});
    ASSERT_TRUE(publishAndWait(*source, work));

    const QVGroupItem::List tree = source->groupItemArray();
    ASSERT_EQ(tree.size(), 2);
    EXPECT_EQ(rowTitles(*source), (QStringList{"a", "b"}));
    const QVGroupItem::Ptr a1 = tree.at(0)->childList()->at(0);
    const QVGroupItem::Ptr a3 = tree.at(0)->childList()->at(1);
    QVGroupOutlineView* outline = controller.groupOutlineView();
    for (const QVGroupItem::Ptr& node : tree) {
        EXPECT_TRUE(outline->isExpanded(rowOf(node)));
        EXPECT_EQ(source->rowCount(rowOf(node)), qsizetype(node->childList()->size()));
    }
    EXPECT_FALSE(outline->visualRect(rowOf(a3)).isEmpty()); // a child row is laid out

    // Nothing was selected: the first leaf is, as the browser's top group.
    EXPECT_FALSE(showsTip());
    EXPECT_EQ(source->selectedItem(), a1->data());
    EXPECT_EQ(listedNames(), (QStringList{"a1.jpg", "a2.jpg"}));

    struct Case {
        QVGroupItem::Ptr group;
        QStringList names;
    } cases[] = {
        {tree.at(0), {"a1.jpg", "a2.jpg", "a3.jpg"}}, // an inner group lists all its leaves
        {tree.at(1), {"b1.jpg"}},
        {a3, {"a3.jpg"}},
    };
    for (const Case& c : cases) {
        select(c.group);
        EXPECT_EQ(listedNames(), c.names) << c.group->displayName().toStdString();
        EXPECT_EQ(browser->shownImageFileItems().size(), c.names.size());
    }

    // The next publication keeps the selected group and lists its new photo.
    select(tree.at(1));
    push(*work, "/photos/b", 2, {"b2.jpg"});
    ASSERT_TRUE(publishAndWait(*source, work));
    EXPECT_EQ(source->selectedItem(), tree.at(1)->data());
    EXPECT_EQ(listedNames(), (QStringList{"b1.jpg", "b2.jpg"}));

    // A scan request empties the list and the tip comes back.
    source->beginScanRequest(false);
    EXPECT_TRUE(waitUntil([&] { return showsTip(); }));
    EXPECT_TRUE(listedNames().isEmpty());
    EXPECT_EQ(source->rowCount(), 0);
}

TEST_F(MainWindowPanesTest, CachedThumbnailIsTheRowIcon)
{
    QVGroupTreeDataSource::WorkArray work = source->beginScanRequest(true);
    push(*work, "/photos/c", 0, {"c1.jpg", "c2.jpg"});
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(work->first()->firstLeafGroupItem()->imageFiles()->first()->applyPreloadThumbnail(red, nullptr));
    ASSERT_TRUE(publishAndWait(*source, work));
    ASSERT_EQ(listedNames(), (QStringList{"c1.jpg", "c2.jpg"}));
    const QImage icon = browser->photoListView()->item(0)->icon().pixmap(32, 32).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2), QColor(Qt::red));

    if (const QByteArray path = qgetenv("LARKSPIN_MAIN_WINDOW_PNG"); !path.isEmpty()) {
        push(*work, "/photos/d", 5, {"d1.jpg", "d2.jpg", "d3.jpg"});
        push(*work, "/photos/d", 4, {"d4.jpg"});
        ASSERT_TRUE(publishAndWait(*source, work));
        controller.window()->grab().save(QString::fromLocal8Bit(path));
    }
}

} // namespace
