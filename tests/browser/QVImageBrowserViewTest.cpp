// The browser at work: what it draws for photos with and without a
// thumbnail, the floating header bars, the preload bands and build
// priorities in both scroll directions, reloads that keep the selection and
// the user's place, the duplicates' auto-select and the selection walks.

#include "QVBrowserTestSupport.h"

#include "browser/QVImageBrowserEnvironment.h"
#include "browser/QVImageBrowserGroupHeadCell.h"
#include "browser/QVPathControl.h"
#include "browser/QVPreloadThumbnailOperation.h"
#include "browser/QVThumbnailBufferManager.h"
#include "controls/QVThemes.h"
#include "model/QVDuplicateAutoMarkRules.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVModelServices.h"
#include "platform/OperationQueue.h"
#include "scan/QVBuildThumbOperation.h"

#include "support/TestSupport.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

using namespace browsertest;

namespace {

QImage solid(const QColor& colour, int width = 200, int height = 150)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

class ImageBrowserViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVModelServices::reset();
        environment.preloadThumbnailOperationQueue = preloads;
        environment.buildThumbOperationQueue = builds;
        environment.thumbnailBufferManager = buffer;
        environment.autoMarkRules = std::make_shared<QVDuplicateAutoMarkRules>();
        preloads->setSuspended(true);
        builds->setSuspended(true);
        QVImageBrowserEnvironment::setOverride(environment);
        buffer->setBrowserProvider([this] { return pane.browser(); });
        QVThumbnailBufferManager::installPushThumbnailHook(buffer);
    }
    void TearDown() override
    {
        QVImageBrowserEnvironment::setOverride(std::nullopt);
        QVModelServices::reset();
        preloads->cancelAllOperations();
        builds->cancelAllOperations();
    }
    QVImageBrowserView* browser() const { return pane.browser(); }
    QVImageBrowserScrollArea* container() const { return pane.container.scrollView(); }
    // Groups of `counts` landscape photos each.
    QVGroupItem::List groups(const QList<int>& counts)
    {
        QVGroupItem::List list;
        for (const int count : counts)
            list.append(leaf(QStringLiteral("g%1").arg(list.size()), photos(count)));
        return list;
    }
    QImage shot() const { return browser()->grab().toImage(); }
    // The widget point of a document point.
    QPoint onScreen(const QPointF& document) const
    {
        return QPointF(document.x(), document.y() - pane.top()).toPoint();
    }
    // Photos named by the preload operations waiting in the queue, each
    // operation's first and last photo as browser positions.
    QList<QPair<QVImageBrowserIndex, QVImageBrowserIndex>> preloadSpans() const
    {
        QList<QPair<QVImageBrowserIndex, QVImageBrowserIndex>> spans;
        for (const auto& operation : preloads->operations()) {
            const auto preload = std::dynamic_pointer_cast<QVPreloadThumbnailOperation>(operation);
            const auto objects =
                preload->dictionary().value(QStringLiteral("PreloadThumbnailObjArray")).value<QVPreloadThumbnailObjectArray>();
            spans.append({browser()->indexForImageFile(objects.first()->imageFileItem()),
                          browser()->indexForImageFile(objects.last()->imageFileItem())});
        }
        return spans;
    }

    std::shared_ptr<platform::OperationQueue> preloads = platform::OperationQueue::create(1);
    std::shared_ptr<platform::OperationQueue> builds = platform::OperationQueue::create(1);
    std::shared_ptr<QVThumbnailBufferManager> buffer = std::make_shared<QVThumbnailBufferManager>(200);
    QVImageBrowserEnvironment environment;
    Pane pane{QSize(1000, 600)};
};

TEST_F(ImageBrowserViewTest, PlaceholderUntilTheBufferHoldsTheThumbnail)
{
    const QVGroupItem::List leaves = groups({3});
    pane.show(leaves);
    const QVImageFileItem::Ptr first = leaves[0]->imageFiles()->at(0);
    const QRectF area = QVImageBrowserLayout::thumbnailRectWithCellRect(browser()->cellRectAtIndex({0, 0}),
                                                                         browser()->metrics());
    // No thumbnail: a white dashed frame of the fitted size, the inside left
    // to the background.
    QImage image = shot();
    const QColor background = QVThemes::imageBrowserBackgroundColor(true);
    EXPECT_EQ(image.pixelColor(onScreen(area.center())), background);
    int white = 0;
    const int edge = onScreen(area.topLeft()).y() + 2; // inside the 3-point line
    for (int x = int(area.left()) + 10; x < int(area.right()) - 10; ++x)
        white += image.pixelColor(x, edge) == QColor(Qt::white) ? 1 : 0;
    EXPECT_GT(white, 40);              // dashes
    EXPECT_LT(white, area.width() - 30); // with gaps

    // The preloaded thumbnail enters the buffer at the photo's position and
    // is drawn in the cell.
    ASSERT_TRUE(first->applyPreloadThumbnail(solid(Qt::red), nullptr));
    EXPECT_EQ(buffer->bufferedIndexes().size(), 1);
    EXPECT_EQ(buffer->bufferedIndexes().first(), (QVImageBrowserIndex{0, 0}));
    browser()->setNeedsDisplay(true);
    image = shot();
    EXPECT_EQ(image.pixelColor(onScreen(area.center())), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(onScreen(area.topLeft() + QPointF(1, 1))), QColor(Qt::red));
}

TEST_F(ImageBrowserViewTest, StickyHeaderBarsFollowTheirGroups)
{
    pane.show(groups({20, 20, 20}));
    const QVImageBrowserLayout& l = browser()->layout();
    auto barTop = [&](int k) {
        return browser()->visibleGroupHeadCells().at(k)->mapTo(&pane.container, QPoint()).y() + pane.top();
    };
    // Inside group 0: its bar sits at the top with only its bottom line.
    pane.scrollTo(100);
    ASSERT_EQ(browser()->lastFirstGroupIndex(), 0);
    EXPECT_EQ(barTop(0), 100);
    EXPECT_EQ(browser()->visibleGroupHeadCells().first()->seperatorLineFlag(), quint32(QVBarEdgeBottom));
    // Group 0's end within 22 points of the top pushes its bar up: its
    // bottom stays 1 point below the group's end; group 1's bar sits on its
    // band with both lines.
    const double end0 = l.groupTop(1);
    pane.scrollTo(end0 - 10);
    ASSERT_EQ(browser()->visibleGroupHeadCells().size(), 2);
    EXPECT_EQ(barTop(0), end0 + 1 - 23);
    EXPECT_EQ(barTop(1), end0);
    EXPECT_EQ(browser()->visibleGroupHeadCells().at(1)->seperatorLineFlag(),
              quint32(QVBarEdgeTop | QVBarEdgeBottom));
    EXPECT_EQ(browser()->visibleGroupHeadCells().at(1)->groupItem(), browser()->leafGroupItemArray().at(1));
    // Bars of groups that left the view are kept for reuse.
    pane.scrollTo(l.groupTop(2) + 50);
    EXPECT_EQ(browser()->lastFirstGroupIndex(), 2);
    EXPECT_EQ(browser()->visibleGroupHeadCells().size(), 1);
    EXPECT_GE(browser()->groupHeadCellBuffer().size(), 1);
    // A click on a bar scrolls to its group's top (animated, being near).
    QVImageBrowserGroupHeadCell* bar = browser()->visibleGroupHeadCells().first();
    pane.scrollTo(l.groupTop(2) + 300);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    EXPECT_TRUE(container()->isScrolling());
    EXPECT_TRUE(larkspin::test::waitUntil([&] { return pane.top() == l.groupTop(2); }));
}

TEST_F(ImageBrowserViewTest, PreloadBandsFollowTheScrollDirection)
{
    // Rows of 173 + 15 points, five photos a row: plenty of rows.
    pane.show(groups({200}));
    preloads->cancelAllOperations();
    const double h = browser()->height();
    const auto spanOf = [&](double top, double bottom) {
        const auto range = browser()->visibleRange(top, bottom);
        qint64 first = 0, last = 0;
        browser()->groupIndex(0, &first, &last, range.begin, range.end);
        return QPair<QVImageBrowserIndex, QVImageBrowserIndex>{{0, first}, {0, last}};
    };
    browser()->preloadThumbnailWithPosition(1200, 1);
    const auto down = preloadSpans();
    ASSERT_EQ(down.size(), 2);
    EXPECT_EQ(down.at(0), spanOf(1200 + h, 1200 + 1.5 * h)); // ahead first
    EXPECT_EQ(down.at(1), spanOf(1200 - 0.5 * h, 1200));

    browser()->preloadThumbnailWithPosition(1200, -1);
    const auto up = preloadSpans();
    ASSERT_EQ(up.size(), 2); // the earlier ones were cancelled
    EXPECT_EQ(up.at(0), spanOf(1200 - 0.5 * h, 1200));
    EXPECT_EQ(up.at(1), spanOf(1200 + h, 1200 + 1.5 * h));

    // When both bands hold their thumbnails the queue keeps what it had.
    const QVGroupItem::ImageList all = *browser()->leafGroupItemArray().first()->imageFiles();
    for (const QVImageFileItem::Ptr& photo : all)
        photo->applyPreloadThumbnail(solid(Qt::blue, 4, 3), nullptr);
    browser()->preloadThumbnailWithPosition(2000, 1);
    EXPECT_EQ(preloadSpans(), up);
}

TEST_F(ImageBrowserViewTest, BuildPrioritiesForTheVisibleAndTheNextPage)
{
    pane.show(groups({200}));
    const QVGroupItem::ImageList all = *browser()->leafGroupItemArray().first()->imageFiles();
    auto buildOf = [&](const QVImageFileItem::Ptr& photo) {
        auto operation = std::make_shared<QVBuildThumbOperation>();
        operation->setFileId(photo->fileId());
        builds->addOperation(operation);
        return operation;
    };
    using P = platform::Operation::Priority;
    const double h = browser()->height();
    struct Probe {
        std::shared_ptr<QVBuildThumbOperation> first, second;
    };
    pane.scrollTo(1880); // rows 10 and on are visible
    const auto visibleRange = browser()->visibleRange(pane.top(), pane.top() + h);
    const auto belowRange = browser()->visibleRange(pane.top() + h, pane.top() + 2 * h);
    const auto aboveRange = browser()->visibleRange(pane.top() - h, pane.top());
    const QVImageFileItem::Ptr visible = all.at(visibleRange.begin.item + 1);
    const QVImageFileItem::Ptr below = all.at(belowRange.end.item);
    const QVImageFileItem::Ptr above = all.at(aboveRange.begin.item + 2);
    const QVImageFileItem::Ptr far = all.at(190);
    const Probe v{buildOf(visible), buildOf(visible)};
    const Probe b{buildOf(below), nullptr};
    const Probe a{buildOf(above), nullptr};
    const Probe f{buildOf(far), nullptr};
    auto removal = platform::Operation::withBlock([] {});
    builds->addOperation(removal);

    // Scrolling down: the next page is the one below.
    browser()->adjustBuildThumb();
    EXPECT_TRUE(builds->isSuspended()); // left as it was found
    EXPECT_EQ(v.first->queuePriority(), P::VeryHigh);
    EXPECT_EQ(v.second->queuePriority(), P::VeryLow);
    EXPECT_EQ(b.first->queuePriority(), P::High);
    EXPECT_EQ(a.first->queuePriority(), P::VeryLow);
    EXPECT_EQ(f.first->queuePriority(), P::VeryLow);
    EXPECT_EQ(removal->queuePriority(), P::VeryLow);

    // Scrolling up: the page above is next.
    pane.scrollTo(1800);
    ASSERT_TRUE(browser()->scrollDirection());
    EXPECT_EQ(b.first->queuePriority(), P::VeryLow);
    EXPECT_EQ(a.first->queuePriority(), P::High);

    // A running queue is left running: a first operation holds it busy.
    std::atomic<bool> open = false;
    auto gate = platform::Operation::withBlock([&open] {
        while (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    gate->setQueuePriority(P::VeryHigh);
    builds->addOperation(gate);
    builds->setSuspended(false);
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return gate->isExecuting(); }));
    browser()->adjustBuildThumb();
    EXPECT_FALSE(builds->isSuspended());
    builds->setSuspended(true);
    open = true;
    gate->waitUntilFinished();

    // In the large view nothing is reordered.
    environment.isLargeViewMode = true;
    QVImageBrowserEnvironment::setOverride(environment);
    f.first->setQueuePriority(P::Normal);
    browser()->adjustBuildThumb();
    EXPECT_EQ(f.first->queuePriority(), P::Normal);
}

TEST_F(ImageBrowserViewTest, ReloadKeepsTheSelectionAndTheAnchorInPlace)
{
    QVGroupItem::List leaves = groups({40, 40});
    pane.show(leaves);
    pane.scrollTo(browser()->layout().groupTop(1) + 400);
    // Select a photo in view: the selection change anchors on it.
    const auto range = browser()->visibleRange(pane.top(), pane.top() + browser()->height());
    const QVImageFileItem::Ptr chosen = browser()->imageFileAtIndex({range.begin.group, range.begin.item + 7});
    ASSERT_TRUE(chosen);
    browser()->gotoIndex(browser()->indexForImageFile(chosen));
    const double before = browser()->cellRectAtIndex(browser()->indexForImageFile(chosen)).top() - pane.top();
    ASSERT_TRUE(browser()->scrollCapture());
    EXPECT_EQ(browser()->scrollCapture()->imageFileItem(), chosen);

    // A publication adds photos above it, in the first group.
    QVGroupItem::ImageList grown = *leaves[0]->imageFiles();
    grown.append(photos(13, 300, 400));
    QVGroupItem::List republished{leaf("g0", grown), leaf("g1", *leaves[1]->imageFiles())};
    republished[1]->setData(leaves[1]->data());
    pane.show(republished);

    const QVImageBrowserIndex now = browser()->indexForImageFile(chosen);
    ASSERT_TRUE(now.isValid());
    EXPECT_EQ(browser()->cellRectAtIndex(now).top() - pane.top(), before);
    EXPECT_TRUE(chosen->isSelected());
    EXPECT_EQ(browser()->selectCount(true), 1u);
    EXPECT_EQ(browser()->firstSelectItem(false), now);

    // A capture that finds no anchor leaves the scroll point alone.
    const double top = pane.top();
    browser()->setScrollCapture(QVImageBrowserViewScrollCapture::imageBrowserViewScrollCaptureWithType(
        0, nullptr, photo(1, 1), 0));
    browser()->reloadData();
    EXPECT_EQ(pane.top(), top);
}

TEST_F(ImageBrowserViewTest, CaptureModesChooseTheirAnchors)
{
    QVGroupItem::List leaves = groups({60});
    pane.show(leaves);
    pane.scrollTo(600);
    const QVGroupItem::ImageList& all = *leaves[0]->imageFiles();
    const auto range = browser()->visibleRange(pane.top(), pane.top() + browser()->height());
    // Nothing selected: the header of a cut group is no candidate, the
    // nearest cell to the centre wins.
    auto nearest = browser()->captureScrollWithMode(QVImageBrowserView::CaptureNearest);
    ASSERT_TRUE(nearest && nearest->imageFileItem());
    // A selected photo anywhere in view is preferred.
    const QVImageFileItem::Ptr corner = all.at(range.begin.item);
    corner->setIsSelected(true);
    nearest = browser()->captureScrollWithMode(QVImageBrowserView::CaptureNearest);
    EXPECT_EQ(nearest->imageFileItem(), corner);
    // Mode 1 passes over the selected first photos; its anchor row stands
    // 23 points below the top after the reload.
    auto unselected = browser()->captureScrollWithMode(QVImageBrowserView::CaptureFirstUnselected);
    EXPECT_EQ(unselected->imageFileItem(), all.at(range.begin.item + 1));
    const double height = browser()->cellRectAtIndex({0, range.begin.item + 1}).height();
    EXPECT_EQ(unselected->offset(), -(std::nearbyint(height / 2) + 23));
    // Every photo from the top on selected: the end of the content.
    for (qsizetype i = range.begin.item; i < all.size(); ++i)
        all.at(i)->setIsSelected(true);
    unselected = browser()->captureScrollWithMode(QVImageBrowserView::CaptureFirstUnselected);
    EXPECT_EQ(unselected->type(), QVImageBrowserViewScrollCapture::End);
    browser()->setScrollCapture(unselected);
    browser()->reloadData();
    EXPECT_EQ(pane.top(), browser()->contentHeight() - browser()->height());
    // Mode 2 centres the first selected photo; without a selection, none.
    EXPECT_EQ(browser()->captureScrollWithMode(QVImageBrowserView::CaptureFirstSelected)->offset(),
              -browser()->height() / 2);
    browser()->selectAll(false, true);
    EXPECT_FALSE(browser()->captureScrollWithMode(QVImageBrowserView::CaptureFirstSelected));
    pane.show({});
    EXPECT_FALSE(browser()->captureScrollWithMode(QVImageBrowserView::CaptureNearest));
}

TEST_F(ImageBrowserViewTest, AutoSelectKeepsOnePhotoOfEachDuplicateGroup)
{
    const QVGroupItem::ImageList three = photos(3);
    three.at(1)->setFlagged(true); // the flag rule keeps the second
    const QVGroupItem::List leaves{leaf("dup", three), leaf("single", photos(1))};
    pane.show(leaves);
    EXPECT_TRUE(browser()->autoSelectDuplicateGroupItem(leaves[0]));
    EXPECT_TRUE(three.at(0)->isSelected());
    EXPECT_FALSE(three.at(1)->isSelected());
    EXPECT_TRUE(three.at(2)->isSelected());
    EXPECT_FALSE(browser()->autoSelectDuplicateGroupItem(leaves[0]));
    EXPECT_FALSE(browser()->autoSelectDuplicateGroupItem(leaves[1])); // fewer than 2
    EXPECT_FALSE(browser()->autoSelectAllDuplicateGroupItem());

    // In the duplicates view the bars show both buttons; the path narrows.
    const int pathWidth = browser()->visibleGroupHeadCells().first()->pathControl()->width();
    environment.filter = 4;
    QVImageBrowserEnvironment::setOverride(environment);
    browser()->reloadData();
    QVImageBrowserGroupHeadCell* bar = browser()->visibleGroupHeadCells().first();
    EXPECT_TRUE(bar->autoSelectBtn()->isVisibleTo(bar));
    EXPECT_TRUE(bar->autoSelectAllBtn()->isVisibleTo(bar));
    EXPECT_LT(bar->pathControl()->width(), pathWidth);
}

TEST_F(ImageBrowserViewTest, SelectionWalksByTable)
{
    const QVGroupItem::List leaves{leaf("a", photos(4)), leaf("b", photos(3)), leaf("c", photos(2), true)};
    pane.show(leaves);
    auto p = [&](int g, int i) { return leaves[g]->imageFiles()->at(i); };
    auto selected = [&] {
        QList<QVImageBrowserIndex> list;
        browser()->enumerateFileItemUsingBlock([&](const QVGroupItem::Ptr&, const QVImageFileItem::Ptr& photo, bool*) {
            if (photo->isSelected())
                list.append(browser()->indexForImageFile(photo));
        });
        return list;
    };
    const struct {
        const char* name;
        std::function<bool()> command;
        bool changed;
        QList<QVImageBrowserIndex> result;
    } cases[] = {
        {"from after to", [&] { return browser()->selectFrom({1, 1}, {0, 2}, true, false); }, true,
         {{0, 2}, {0, 3}, {1, 0}, {1, 1}}},
        {"the same again", [&] { return browser()->selectFrom({0, 2}, {1, 1}, true, false); }, false,
         {{0, 2}, {0, 3}, {1, 0}, {1, 1}}},
        {"a negative group", [&] { return browser()->selectFrom({-1, 0}, {1, 1}, false, false); }, false,
         {{0, 2}, {0, 3}, {1, 0}, {1, 1}}},
        {"all in the same group", [&] { return browser()->selectAllInSameGroup(); }, true,
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}}},
        {"all, folded ones too", [&] { return browser()->selectAll(true, true); }, true,
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}}},
        {"none outside folded groups", [&] { return browser()->selectAll(false, false); }, true, {{2, 0}, {2, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.command(), c.changed);
        EXPECT_EQ(selected(), c.result);
    }
    EXPECT_EQ(browser()->selectCount(false), 0u);
    EXPECT_EQ(browser()->selectCount(true), 2u);
    EXPECT_FALSE(browser()->hasSelect(false));
    EXPECT_EQ(browser()->firstSelectItem(true), (QVImageBrowserIndex{2, 0}));
    EXPECT_EQ(browser()->itemCount(false), 7u);

    p(0, 1)->setIsSelected(true);
    p(1, 2)->setIsSelected(true);
    const auto chains = browser()->selectedFileGroupTreeArray(
        [](const QVGroupItem::Ptr&, const QVImageFileItem::Ptr& photo) { return photo->isSelected(); }, false);
    ASSERT_EQ(chains.size(), 2);
    EXPECT_EQ(chains[0].last()->data(), leaves[0]->data());
    EXPECT_EQ(*chains[0].last()->imageFiles(), QVGroupItem::ImageList{p(0, 1)});
    EXPECT_TRUE(browser()
                    ->selectedFileGroupTreeArray([](const QVGroupItem::Ptr&, const QVImageFileItem::Ptr&) { return false; },
                                                 true)
                    .isEmpty());
    EXPECT_EQ(browser()->selectedFileArray(true), (QVGroupItem::ImageList{p(0, 1), p(1, 2), p(2, 0), p(2, 1)}));
}

TEST_F(ImageBrowserViewTest, SelectionsBySameFolder)
{
    // Group a: folders 1, 2, 1; group b: folders 1, 3.
    auto inFolder = [](qint64 folder) {
        static qint64 id = 100000;
        return QVImageFileItem::imageFileItemWithId(++id, folder, QStringLiteral("f.jpg"), 1, 0);
    };
    const QVGroupItem::ImageList a{inFolder(1), inFolder(2), inFolder(1)};
    const QVGroupItem::ImageList b{inFolder(1), inFolder(3)};
    pane.show({leaf("a", a), leaf("b", b)});
    EXPECT_FALSE(browser()->selectAllInSameFolder()); // nothing selected

    b.at(1)->setIsSelected(true);
    EXPECT_FALSE(browser()->selectAllInSameGroupAndFolder()); // no other photo of folder 3 in b
    a.at(0)->setIsSelected(true);
    EXPECT_TRUE(browser()->selectAllInSameGroupAndFolder());
    EXPECT_TRUE(a.at(2)->isSelected());
    EXPECT_FALSE(b.at(0)->isSelected()); // folder 1, but its group had no photo of folder 1 selected

    EXPECT_TRUE(browser()->selectAllInSameFolder());
    EXPECT_TRUE(b.at(0)->isSelected());
    EXPECT_FALSE(a.at(1)->isSelected());
    EXPECT_TRUE(browser()->selectAllInSameGroup());
    EXPECT_EQ(browser()->selectCount(true), 5u);
}

// Records the regions the browser paints.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QRegion take() { return std::exchange(painted, QRegion()); }
    QRegion painted;
};

TEST_F(ImageBrowserViewTest, AScrollPaintsOnlyTheExposedStrip)
{
    pane.show(groups({200}));
    pane.scrollTo(2000);
    PaintRecorder recorder(browser());
    const int w = browser()->width(), h = browser()->height();
    // Rows run on below the top bar: only it covers the band.
    pane.scrollTo(2040);
    EXPECT_EQ(recorder.take(), QRegion(0, h - 40, w, 40));
    pane.scrollTo(2000);
    EXPECT_EQ(recorder.take(), QRegion(0, 23, w, 40));
    // After a redisplay request the next paint is whole, scrolled or not.
    browser()->setNeedsDisplay(true);
    pane.scrollTo(2040);
    EXPECT_EQ(recorder.take().boundingRect(), QRect(0, 23, w, h - 23));
    // A scroll of a visible height or more paints everything.
    pane.scrollTo(2040 + h);
    EXPECT_EQ(recorder.take().boundingRect(), QRect(0, 23, w, h - 23));
}

} // namespace

// The place is kept through the trees a start publishes one after another
// (groups added above, photos added above in the shown group) and through
// those of a regroup that follow a reset: the photo at the top of the view,
// or the selected photo in view, stays where it is on screen after each.
// The selection questions are answered again after any photo's selection
// changed and after a new tree, never from an older answer.
TEST_F(ImageBrowserViewTest, SelectionAnswersFollowSelectionsAndNewTrees)
{
    const QVGroupItem::ImageList a = photos(4), b = photos(3);
    pane.show({leaf("a", a), leaf("b", b)});
    EXPECT_EQ(browser()->selectCount(true), 0u);
    EXPECT_FALSE(browser()->hasSelect(true));
    b.at(1)->setIsSelected(true);
    EXPECT_EQ(browser()->selectCount(true), 1u);
    EXPECT_EQ(browser()->firstSelectItem(true), (QVImageBrowserIndex{1, 1}));
    a.at(2)->setIsSelected(true);
    EXPECT_EQ(browser()->selectCount(true), 2u);
    EXPECT_EQ(browser()->firstSelectItem(true), (QVImageBrowserIndex{0, 2}));
    EXPECT_EQ(browser()->selectedFileArray(true), (QVGroupItem::ImageList{a.at(2), b.at(1)}));
    // A tree without group a: its selected photo is no longer in the view.
    browser()->updateImageBrowserViewData({leaf("b", b)});
    EXPECT_EQ(browser()->selectCount(true), 1u);
    EXPECT_EQ(browser()->firstSelectItem(true), (QVImageBrowserIndex{0, 1}));
    EXPECT_EQ(browser()->selectedFileArray(false), (QVGroupItem::ImageList{b.at(1)}));
    b.at(1)->setIsSelected(false);
    EXPECT_FALSE(browser()->hasSelect(true));
    EXPECT_TRUE(browser()->selectedFileArray(true).isEmpty());
    a.at(2)->setIsSelected(false);
    browser()->setLeafGroupItemArray({});
}

TEST_F(ImageBrowserViewTest, PublishedTreesKeepThePhotoInViewWhereItIs)
{
    struct Case {
        const char* name;
        qsizetype selected; // in the shown group, -1 for none
    };
    for (const Case& c : {Case{"top photo", -1}, Case{"selected photo", 9}}) {
        SCOPED_TRACE(c.name);
        QVGroupTreeDataSource dataSource;
        dataSource.setBrowser(browser());
        browser()->reset();
        const QVGroupTreeDataSource::WorkArray work = dataSource.beginScanRequest(true);
        const QVGroupItem::ImageList shownPhotos = photos(30);
        if (c.selected >= 0)
            shownPhotos.at(c.selected)->setIsSelected(true);
        const QVImageFileItem::Ptr anchor = shownPhotos.at(std::max<qsizetype>(c.selected, 0));
        const QVGroupItem::ImageList above = photos(7), before = photos(25), first = photos(12);
        // Each tree is a new copy of every node, as a publication hands over.
        const auto publish = [&](const QList<QVGroupItem::ImageList>& lists, const QVGroupItem::ImageList& extra) {
            QVGroupItem::List tree;
            for (const QVGroupItem::ImageList& list : lists)
                tree.append(leaf(QStringLiteral("g%1").arg(tree.size()), &list == &lists.last() ? extra + list : list));
            dataSource.groupItemArrayDidFinish({work, tree, {}, {}});
            QApplication::processEvents();
        };
        const auto shownAt = [&] {
            const QVImageBrowserIndex index = browser()->indexForImageFile(anchor);
            return index.isValid() ? browser()->cellRectAtIndex(index).top() - pane.top() : -1e9;
        };
        publish({shownPhotos}, {});
        const double at = shownAt();
        ASSERT_GE(at, 0);
        ASSERT_LT(at, browser()->height());
        publish({before, shownPhotos}, {});
        EXPECT_EQ(shownAt(), at);
        publish({before, shownPhotos}, above);
        EXPECT_EQ(shownAt(), at);
        publish({first, before, shownPhotos}, above);
        EXPECT_EQ(shownAt(), at);
        EXPECT_GT(pane.top(), 0);

        // A regroup starts over from an empty browser at the top.
        browser()->reset();
        const QVGroupTreeDataSource::WorkArray regrouped = dataSource.beginScanRequest(true);
        browser()->updateImageBrowserViewData({});
        const auto regroup = [&](const QList<QVGroupItem::ImageList>& lists) {
            QVGroupItem::List tree;
            for (const QVGroupItem::ImageList& list : lists)
                tree.append(leaf(QStringLiteral("r%1").arg(tree.size()), list));
            dataSource.groupItemArrayDidFinish({regrouped, tree, {}, {}});
            QApplication::processEvents();
        };
        regroup({shownPhotos});
        const double regroupedAt = shownAt();
        ASSERT_GE(regroupedAt, 0);
        regroup({first, shownPhotos});
        EXPECT_EQ(shownAt(), regroupedAt);
        regroup({first, before + above, shownPhotos});
        EXPECT_EQ(shownAt(), regroupedAt);
        for (const QVImageFileItem::Ptr& item : shownPhotos)
            item->setIsSelected(false);
        browser()->setLeafGroupItemArray({});
        browser()->reset();
    }
}
