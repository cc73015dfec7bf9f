// The view and display commands of the main window: the slider mappings
// and zoom steps, the style toggles and their settings, the size and
// spacing sliders, the go-to commands, and the large view's share of the
// commands (badges, zoom, the strip refresh, leaving it) over a stand-in
// large view.

#include "QVMainWindowTestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "controls/QVContentView.h"
#include "controls/QVToolbar.h"
#include "mainwindow/QVDisplayCommands.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMainWindowLargeView.h"
#include "mainwindow/QVMainWindowSlideShow.h"
#include "mainwindow/QVSlideShowCommands.h"
#include "mainwindow/QVSourceView.h"
#include "model/QVModelServices.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QSlider>

#include <gtest/gtest.h>

#include <memory>

using namespace mainwindowtest;
namespace UD = platform::UserDefaults;
using DC = QVDisplayCommands;

namespace {

const QStringList kDisplayKeys = {"ImageBrowserViewStyle", "ImageBrowserViewStyleVersion", "ThumbnailSize",
                                  "ThumbSpaceScale"};

TEST(DisplayMappingsTest, SlidersAndZoomStepsMeetTheirEnds)
{
    struct Case {
        double from;
        double to;
    };
    // Size to slider: 64 at the left end, the detent around 160, 256 at the right.
    for (const Case& c : {Case{64, 0}, Case{159, 45}, Case{160, 50}, Case{161, 55}, Case{208, 78}, Case{256, 100}})
        EXPECT_EQ(DC::thumbSizeToSlider(c.from), c.to) << c.from;
    for (const Case& c : {Case{0, 64}, Case{44, 158}, Case{45, 160}, Case{47, 160}, Case{55, 160}, Case{56, 162},
                          Case{100, 256}})
        EXPECT_EQ(DC::sliderToThumbSize(c.from), c.to) << c.from;
    // Spacing: 0.2 at the left end, 1.0 in the middle, 3.0 at the right.
    for (const Case& c : {Case{0.2, 0}, Case{0.6, 25}, Case{1, 50}, Case{2, 75}, Case{3, 100}})
        EXPECT_DOUBLE_EQ(DC::thumbSpaceScaleToSlider(c.from), c.to) << c.from;
    for (const Case& c : {Case{0, 0.2}, Case{25, 0.6}, Case{50, 1}, Case{75, 2}, Case{100, 3}})
        EXPECT_DOUBLE_EQ(DC::sliderToThumbSpaceScale(c.from), c.to) << c.from;
    // Zoom steps of 9 stop once at 160 and stay within 64..256.
    for (const Case& c : {Case{155, 160}, Case{160, 169}, Case{250, 256}, Case{256, 256}, Case{64, 73}})
        EXPECT_EQ(DC::zoomedInThumbnailSize(c.from), c.to) << c.from;
    for (const Case& c : {Case{165, 160}, Case{160, 151}, Case{70, 64}, Case{64, 64}, Case{256, 247}})
        EXPECT_EQ(DC::zoomedOutThumbnailSize(c.from), c.to) << c.from;
}

TEST(DisplayMappingsTest, SortItemsSetTheirNaturalDirection)
{
    struct Case {
        qint64 tag;
        qint32 type;
        bool descending;
    };
    // From name, ascending; the dates sort newest first.
    for (const Case& c : {Case{1, 1, false}, Case{2, 2, false}, Case{3, 3, true}, Case{4, 4, true},
                          Case{5, 5, false}, Case{6, 6, false}, Case{8, 0, false}, Case{10, 1, false},
                          Case{11, 1, true}}) {
        qint32 type = 1;
        bool descending = false;
        ASSERT_TRUE(DC::arrangedSort(c.tag, &type, &descending)) << c.tag;
        EXPECT_EQ(type, c.type) << c.tag;
        EXPECT_EQ(descending, c.descending) << c.tag;
    }
    qint32 type = 4;
    bool descending = true;
    EXPECT_FALSE(DC::arrangedSort(7, &type, &descending));
    EXPECT_TRUE(DC::arrangedSort(10, &type, &descending));
    EXPECT_EQ(type, 4); // the direction alone keeps the type
    EXPECT_FALSE(descending);
}

TEST(DisplayMappingsTest, TipKindFirstMatchWins)
{
    struct Case {
        bool folders;
        bool selection;
        bool groups;
        qint64 scanning;
        qint64 kind;
    };
    for (const Case& c : {Case{false, true, true, 1, 1}, Case{true, false, true, 1, 2}, Case{true, true, true, 1, 0},
                          Case{true, true, false, 2, 4}, Case{true, true, false, 0, 3},
                          Case{true, true, false, -1, 3}})
        EXPECT_EQ(DC::imageBrowserTipKind(c.folders, c.selection, c.groups, c.scanning), c.kind)
            << c.folders << c.selection << c.groups << c.scanning;
}

// A large view the window can show: its view, panes and strip record what
// the commands ask.
class FakeLargeView : public QVMainWindowLargeView {
public:
    struct FakePane : Pane {
        QStringList calls;
        void zoomInAtPoint(const std::optional<QPointF>& point) override
        {
            calls << (point ? "zoomIn@point" : "zoomIn");
        }
        void zoomOutAtPoint(const std::optional<QPointF>&) override { calls << "zoomOut"; }
        void fitInWithAnimation(bool animation) override { calls << (animation ? "fitIn animated" : "fitIn"); }
        void actualSize() override { calls << "actualSize"; }
        void stopProgressIndicator() override { calls << "stopSpinner"; }
        bool shouldShowNavigation() const override { return true; }
    };

    QWidget* view() const override { return m_view.get(); }
    QWidget* infoView() const override { return m_info; }
    QList<QAction*> imageViewToolbarItems() const override { return toolbarItems; }
    quint64 style() const override { return largeStyle; }
    void setStyle(quint64 style) override { largeStyle = style; }
    bool isCompareMode() const override { return compare; }
    Pane* focusImageView() const override { return const_cast<FakePane*>(&panes[0]); }
    QList<Pane*> visibleImageView() const override
    {
        return {const_cast<FakePane*>(&panes[0]), const_cast<FakePane*>(&panes[1])};
    }
    QList<Pane*> allImageView() const override
    {
        QList<Pane*> all;
        for (const FakePane& pane : panes)
            all << const_cast<FakePane*>(&pane);
        return all;
    }
    void setGridType(int gridType) override { calls << QString("grid %1").arg(gridType); }
    void updateGridSegmentControl() override { calls << "gridControl"; }
    void clearAllImageViewFixedFileItem(bool includePinned) override
    {
        calls << (includePinned ? "clearFixed+pinned" : "clearFixed");
    }
    void clearAllImageViewPin() override { calls << "clearPins"; }
    bool isNavigationViewHidden() const override { return navigationHidden; }
    void setNavigationViewHidden(bool hidden) override { navigationHidden = hidden; }
    void image_View_PhotoBin(QObject*) override { calls << "photoBin"; }
    void showPrevNextButton(bool show, double delay) override
    {
        calls << QString("prevNext %1 %2").arg(show).arg(delay);
    }
    QVGroupItem::ImageList fileItemArray1() const override { return strip; }
    void setFileItemArray1(const QVGroupItem::ImageList& list) override
    {
        strip = list;
        ++stripSets;
    }
    void clearFileItemArray() override { strip.clear(); }
    QVGroupItem::Ptr groupItem() const override { return stripGroup; }
    void setGroupItem(const QVGroupItem::Ptr& group) override { stripGroup = group; }
    qint64 focusIndex() const override { return focus; }
    bool canGo(int) const override { return !strip.isEmpty(); }
    void navigateToPreviousImage() override { calls << "previous"; }
    void navigateToNextImage() override { calls << "next"; }
    void navigateToFirstImage() override { calls << "first"; }
    void navigateToLastImage() override { calls << "last"; }
    void cancelAllImageLoading() override { calls << "cancelLoading"; }
    void clearImageBuffers() override { calls << "clearBuffers"; }

    std::unique_ptr<QWidget> m_view = std::make_unique<QWidget>();
    QWidget* m_info = nullptr;
    QList<QAction*> toolbarItems;
    quint64 largeStyle = 0;
    bool compare = false;
    bool navigationHidden = false;
    FakePane panes[4];
    QStringList calls;
    QVGroupItem::ImageList strip;
    qint64 focus = 0;
    QVGroupItem::Ptr stripGroup;
    int stripSets = 0;
};

class DisplayCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& key : kDisplayKeys)
            UD::remove(key);
        QVModelServices::reset();
        load();
    }
    void TearDown() override
    {
        QVMainWindowLargeView::setProvider({});
        // The window gives the stand-in's view back before it goes.
        if (QMainWindow* window = controller->window(); window->centralWidget() == largeView.view()) {
            window->takeCentralWidget()->setParent(nullptr);
            window->setCentralWidget(mainContent);
        }
        controller.reset();
        QVModelServices::reset();
    }
    void load()
    {
        controller.reset();
        controller = std::make_unique<QVMainWindowController>();
        controller->loadWindow();
        controller->window()->resize(1000, 700);
        controller->showWindow();
        browser = controller->imageBrowserView();
    }
    QAction* item(int top, int tag) const { return controller->menuAction(top, tag); }
    DC& commands() const { return *controller->displayCommands(); }

    // The photos a1..a3 in one group, b1 in another.
    void showPhotos()
    {
        QVGroupTreeDataSource* source = controller->groupTreeDataSource();
        QVGroupTreeDataSource::WorkArray work = source->beginScanRequest(true);
        push(*work, "/photos/a", 1, {"a1.jpg", "a2.jpg", "a3.jpg"});
        push(*work, "/photos/b", 1, {"b1.jpg"});
        ASSERT_TRUE(publishAndWait(*source, work));
    }
    QStringList selectedNames() const
    {
        QStringList names;
        for (const QVImageFileItem::Ptr& photo : browser->selectedFileArray(true))
            names << photo->fileName();
        return names;
    }
    static QStringList names(const QVGroupItem::ImageList& photos)
    {
        QStringList list;
        for (const QVImageFileItem::Ptr& photo : photos)
            list << photo->fileName();
        return list;
    }

    // Shows the stand-in large view as the window's content.
    void showLargeView()
    {
        largeView.m_info = new QWidget(largeView.view());
        QVMainWindowLargeView::setProvider([this] { return &largeView; });
        QMainWindow* window = controller->window();
        mainContent = window->takeCentralWidget();
        window->setCentralWidget(largeView.view());
        ASSERT_EQ(DC::shownLargeView(*controller), &largeView);
        QCoreApplication::processEvents(); // the items follow the mode
    }

    std::unique_ptr<QVMainWindowController> controller;
    QVImageBrowserView* browser = nullptr;
    FakeLargeView largeView;
    QWidget* mainContent = nullptr;
};

TEST_F(DisplayCommandsTest, StyleBitsToggleAndAreSavedWithTheirVersion)
{
    // A first launch shows 15 with both badges, the shadow's bit included.
    ASSERT_EQ(browser->style(), 111u);
    const quint64 bits[] = {2, 4, 8, 32, 64, 1, 16};
    for (int tag = 1; tag <= 7; ++tag) {
        const quint64 before = browser->style();
        item(QVMainMenu::View, tag)->trigger();
        EXPECT_EQ(browser->style(), before ^ bits[tag - 1]) << tag;
        EXPECT_EQ(UD::integerValue("ImageBrowserViewStyle", -1), qint64(browser->style())) << tag;
        EXPECT_EQ(UD::integerValue("ImageBrowserViewStyleVersion", 0), 1) << tag;
        EXPECT_EQ(item(QVMainMenu::View, tag)->isChecked(), bool(browser->style() & bits[tag - 1])) << tag;
    }
    // Every bit flipped once: the badges are off and stay off at the next
    // launch, now that the version is stored.
    EXPECT_EQ(browser->style(), 111u ^ 127u);
    load();
    EXPECT_EQ(browser->style(), 16u);
    item(QVMainMenu::View, 7)->trigger();
    EXPECT_EQ(browser->style(), 0u);
}

TEST_F(DisplayCommandsTest, SizeSliderSnapsZoomStepsAndSpacingIsSaved)
{
    QSlider* slider = commands().thumbnailSizeSlider();
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->value(), 50);
    struct Case {
        int value;
        int shown;
        double size;
    };
    for (const Case& c : {Case{47, 50, 160}, Case{56, 56, 162}, Case{44, 44, 158}, Case{0, 0, 64},
                          Case{100, 100, 256}}) {
        slider->setValue(c.value);
        EXPECT_EQ(slider->value(), c.shown) << c.value;
        EXPECT_EQ(browser->thumbnailSize(), c.size) << c.value;
        EXPECT_EQ(UD::doubleValue("ThumbnailSize", 0), c.size) << c.value;
    }

    // Zoom steps stop at the detent and show on the slider.
    browser->setThumbnailSize(155);
    QAction* zoomIn = item(QVMainMenu::View, 22);
    QAction* zoomOut = item(QVMainMenu::View, 23);
    zoomIn->trigger();
    EXPECT_EQ(browser->thumbnailSize(), 160);
    EXPECT_EQ(slider->value(), 50);
    zoomIn->trigger();
    EXPECT_EQ(browser->thumbnailSize(), 169);
    EXPECT_EQ(UD::doubleValue("ThumbnailSize", 0), 169);
    EXPECT_EQ(slider->value(), 59);
    browser->setThumbnailSize(70);
    zoomOut->trigger();
    EXPECT_EQ(browser->thumbnailSize(), 64);
    EXPECT_EQ(slider->value(), 0);

    // The spacing slider of the View menu.
    QSlider* spacing = commands().thumbSpaceSlider();
    ASSERT_TRUE(spacing);
    spacing->setValue(75);
    EXPECT_DOUBLE_EQ(browser->thumbnailSpaceScale(), 2.0);
    EXPECT_DOUBLE_EQ(UD::doubleValue("ThumbSpaceScale", 0), 2.0);
    browser->setThumbnailSpaceScale(3.0);
    Q_EMIT controller->mainMenu()->menu(QVMainMenu::View)->aboutToShow();
    EXPECT_EQ(spacing->value(), 100);
    EXPECT_DOUBLE_EQ(browser->thumbnailSpaceScale(), 3.0); // showing it changes nothing
}

TEST_F(DisplayCommandsTest, GoToCommandsSelectAndShowTheirPhoto)
{
    showPhotos();
    auto go = [this](int tag) {
        item(QVMainMenu::Go, tag)->trigger();
        return selectedNames();
    };
    EXPECT_EQ(go(5), QStringList{"a1.jpg"}); // first
    EXPECT_EQ(go(4), QStringList{"a2.jpg"}); // next
    EXPECT_EQ(go(10), QStringList{"a3.jpg"}); // last in group
    EXPECT_EQ(go(8), QStringList{"b1.jpg"}); // next group
    EXPECT_EQ(go(8), QStringList{"b1.jpg"}); // no group after: nothing moves
    EXPECT_EQ(go(7), QStringList{"a1.jpg"}); // previous group
    EXPECT_EQ(go(6), QStringList{"b1.jpg"}); // last
    EXPECT_EQ(go(3), QStringList{"a3.jpg"}); // previous
    EXPECT_EQ(go(9), QStringList{"a1.jpg"}); // first in group
}

TEST_F(DisplayCommandsTest, LargeViewTakesItsBadgesZoomAndGoToCommands)
{
    // Outside the large view its own items are disabled.
    for (int tag : {9, 10, 12, 14, 25, 26, 28})
        EXPECT_FALSE(item(QVMainMenu::View, tag)->isEnabled()) << tag;
    showLargeView();
    for (int tag : {12, 25, 26, 28})
        EXPECT_TRUE(item(QVMainMenu::View, tag)->isEnabled()) << tag;
    // Fit, actual size and the slideshow want photos in the strip.
    for (int tag : {9, 10, 14})
        EXPECT_FALSE(item(QVMainMenu::View, tag)->isEnabled()) << tag;
    largeView.strip = {QVImageFileItem::imageFileItemWithId(1, 1, "a.jpg", 1, 1)};
    commands().updateMenuItems();
    for (int tag : {9, 10, 14})
        EXPECT_TRUE(item(QVMainMenu::View, tag)->isEnabled()) << tag;
    EXPECT_FALSE(item(QVMainMenu::View, 8)->isEnabled()); // spacing is the browser's
    EXPECT_FALSE(item(QVMainMenu::View, 13)->isEnabled());

    // The badges are the large view's; the other bits are the browser's
    // and wait for it (a shortcut fired in the large view does nothing).
    const quint64 browserStyle = browser->style();
    item(QVMainMenu::View, 4)->trigger();
    item(QVMainMenu::View, 5)->trigger();
    EXPECT_EQ(largeView.largeStyle, 96u);
    EXPECT_EQ(browser->style(), browserStyle);
    EXPECT_FALSE(UD::contains("ImageBrowserViewStyle"));
    item(QVMainMenu::View, 1)->trigger();
    EXPECT_EQ(browser->style(), browserStyle);

    // Zoom goes to the focus pane, in compare mode to every visible one;
    // the browser's size stays.
    const double size = browser->thumbnailSize();
    item(QVMainMenu::View, 22)->trigger();
    item(QVMainMenu::View, 9)->trigger();
    largeView.compare = true;
    item(QVMainMenu::View, 23)->trigger();
    item(QVMainMenu::View, 10)->trigger();
    EXPECT_EQ(largeView.panes[0].calls, (QStringList{"zoomIn", "fitIn animated", "zoomOut", "actualSize"}));
    EXPECT_EQ(largeView.panes[1].calls, (QStringList{"zoomOut", "actualSize"}));
    EXPECT_TRUE(largeView.panes[2].calls.isEmpty());
    EXPECT_EQ(browser->thumbnailSize(), size);

    // Items move the strip's focus; groups are not its.
    for (int tag : {3, 4, 5, 6, 7, 8, 9, 10})
        item(QVMainMenu::Go, tag)->trigger();
    item(QVMainMenu::View, 30)->trigger();
    item(QVMainMenu::View, 26)->trigger();
    EXPECT_EQ(largeView.calls, (QStringList{"previous", "next", "first", "last", "grid 2", "gridControl"}));
    EXPECT_TRUE(largeView.navigationHidden);
}

TEST_F(DisplayCommandsTest, StripFollowsTheRegroupingKeepingBrowserOrder)
{
    showPhotos();
    showLargeView();
    const QVGroupItem::List leaves = browser->leafGroupItemArray();
    ASSERT_EQ(leaves.size(), 2);
    const QVGroupItem::ImageList a = *leaves.at(0)->imageFiles();

    // A selection whose photos are all still shown stays as it is.
    largeView.strip = {a.at(2), a.at(0)};
    controller->updateLargeViewData();
    EXPECT_EQ(largeView.stripSets, 0);
    // One that lost a photo takes the rest in browser order.
    const QVImageFileItem::Ptr gone = QVImageFileItem::imageFileItemWithId(99, 1, "gone.jpg", 1, 1);
    largeView.strip = {a.at(2), gone, a.at(0)};
    controller->updateLargeViewData();
    EXPECT_EQ(names(largeView.strip), (QStringList{"a1.jpg", "a3.jpg"}));

    // A group's strip takes the shown group with the same data.
    const QVGroupItem::Ptr copy = QVGroupItem::groupItemWithParent(nullptr, leaves.at(1)->data());
    largeView.stripGroup = copy;
    largeView.strip = {};
    controller->updateLargeViewData();
    EXPECT_EQ(largeView.stripGroup, leaves.at(1));
    EXPECT_EQ(names(largeView.strip), QStringList{"b1.jpg"});
    // A group no longer shown keeps its group and loses its photos.
    largeView.stripGroup = QVGroupItem::groupItemWithParent(nullptr, 5, QString("/photos/z"));
    controller->updateLargeViewData();
    EXPECT_TRUE(largeView.strip.isEmpty());
}

TEST_F(DisplayCommandsTest, LeavingTheLargeViewGivesTheWindowBackToTheBrowser)
{
    showPhotos();
    QWidget* info = controller->infoContainView();
    showLargeView();
    info->setParent(largeView.m_info);
    // The large view's toolbar: the browser's items out, two of its own in.
    QVToolbar* toolbar = controller->mainToolbar();
    const QList<QAction*> browserItems = controller->mainToolbarItems();
    for (int i = 0; i < browserItems.size(); ++i)
        toolbar->removeItemAtIndex(0);
    auto* grid = new QAction(toolbar);
    auto* rotate = new QAction(toolbar);
    toolbar->addAction(grid);
    toolbar->addAction(rotate);
    largeView.toolbarItems = {grid, rotate};
    largeView.strip = {browser->leafGroupItemArray().at(0)->imageFiles()->first()};

    item(QVMainMenu::View, 12)->trigger();
    EXPECT_EQ(controller->window()->centralWidget(), controller->mainContentView());
    EXPECT_EQ(mainContent, controller->mainContentView());
    EXPECT_FALSE(DC::shownLargeView(*controller));
    EXPECT_EQ(toolbar->items(), browserItems);
    EXPECT_EQ(info->parentWidget(), controller->infoView());
    EXPECT_TRUE(largeView.strip.isEmpty());
    EXPECT_EQ(largeView.calls, (QStringList{"cancelLoading", "clearBuffers", "clearFixed+pinned", "clearPins",
                                            "prevNext 0 0"}));
    for (const auto& pane : largeView.panes)
        EXPECT_EQ(pane.calls, QStringList{"stopSpinner"});
    // Back in the browser its items are the menu's again.
    EXPECT_FALSE(item(QVMainMenu::View, 12)->isEnabled());
    browser->leafGroupItemArray().at(0)->imageFiles()->first()->setIsSelected(true);
    browser->selectDidChange();
    EXPECT_TRUE(item(QVMainMenu::View, 13)->isEnabled());
    EXPECT_EQ(controller->window()->windowTitle(), "Larkspin");
}


// ---- The slideshow ---------------------------------------------------------------------------------

// A slideshow that records what the window hands it.
class FakeSlideShow : public QVMainWindowSlideShow {
public:
    void setFileItemArray(const QVGroupItem::ImageList& list) override { photos = list; }
    void setFileIndex(qint64 value) override { index = value; }
    QWidget* view() const override { return const_cast<QWidget*>(&window); }
    void play() override { ++plays; }

    QVGroupItem::ImageList photos;
    qint64 index = -1;
    int plays = 0;
    QWidget window;
};

class SlideShowCommandsTest : public DisplayCommandsTest {
protected:
    void SetUp() override
    {
        DisplayCommandsTest::SetUp();
        QVMainWindowSlideShow::setProvider([this] { return &show; });
    }
    void TearDown() override
    {
        show.window.hide();
        QVMainWindowSlideShow::setProvider({});
        DisplayCommandsTest::TearDown();
    }
    QVSlideShowCommands& slideShow() const { return *controller->findChild<QVSlideShowCommands*>(); }
    void select(const QStringList& wanted)
    {
        browser->selectAll(false, true);
        browser->enumerateFileItemUsingBlock([&](const QVGroupItem::Ptr&, const QVImageFileItem::Ptr& photo, bool*) {
            photo->setIsSelected(wanted.contains(photo->fileName()));
        });
    }
    // Starts a show and lets the delayed play run.
    void start()
    {
        item(QVMainMenu::View, 14)->trigger();
        QCoreApplication::processEvents();
    }

    FakeSlideShow show;
};

// The browser starts no show.
TEST_F(SlideShowCommandsTest, DisabledInTheBrowser)
{
    showPhotos();
    select({"a2.jpg"});
    commands().updateMenuItems();
    EXPECT_FALSE(item(QVMainMenu::View, 14)->isEnabled());
    slideShow().view_SlideshowView();
    QCoreApplication::processEvents();
    EXPECT_EQ(show.plays, 0);
    EXPECT_FALSE(show.window.isVisible());
}

// The show is the large view's strip, from its focus photo; leaving gives
// the large view the keyboard back.
TEST_F(SlideShowCommandsTest, TheLargeViewStartsFromItsStrip)
{
    showPhotos();
    showLargeView();
    const QVGroupItem::ImageList photos = *browser->leafGroupItemArray().at(0)->imageFiles();
    largeView.strip = photos;
    largeView.focus = 2;
    commands().updateMenuItems();
    ASSERT_TRUE(item(QVMainMenu::View, 14)->isEnabled());
    start();
    EXPECT_EQ(show.photos, photos);
    EXPECT_EQ(show.index, 2);
    EXPECT_EQ(show.plays, 1);
    EXPECT_TRUE(show.window.isVisible());
}

} // namespace
