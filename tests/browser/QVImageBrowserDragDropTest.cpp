// Photos leaving and entering the browser: the drag of the selected files
// (its data, image and badge), and the pane's drop side (what it takes from
// other programs, what it refuses, and where the taken paths go).

#include "QVBrowserTestSupport.h"

#include "browser/QVImageBrowserDragTipView.h"
#include "browser/QVImageBrowserEnvironment.h"
#include "core/QVDatabase.h"
#include "model/QVModelServices.h"
#include "support/TestPhoto.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace browsertest;

namespace {

// A browser whose photos lie in a catalogued folder, so that their paths
// can be asked for, and a drag that is recorded instead of run.
class DragOutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString root = dir.filePath(QStringLiteral("root"));
        ASSERT_TRUE(QDir().mkpath(root));
        QVDatabase::setRootPathResolver([root](qint64) { return root; });
        db = std::make_shared<QVDatabase>(dir.filePath(QStringLiteral("files.db")));
        ASSERT_TRUE(db->open());
        db->checkTables_FilesDb();
        const qint64 alias = db->insertFolderAliasWithData(QByteArray("bookmark"), 0, root, 0);
        folderId = db->insertFolderWithAliasId(alias, QString());
        ASSERT_GT(folderId, 0);
        rootPath = root;
        QVModelServices::reset();
        QVImageBrowserEnvironment environment;
        environment.mainFileDb = db;
        QVImageBrowserEnvironment::setOverride(environment);
        browser()->setDragStarter([this](QDrag* drag) {
            Started started;
            started.urls = drag->mimeData()->urls();
            started.text = drag->mimeData()->text();
            started.image = drag->pixmap().toImage();
            started.hotSpot = drag->hotSpot();
            started.draggingDuring = browser()->isDragging();
            started.drag = drag;
            drags.append(started);
        });
    }
    void TearDown() override
    {
        QVImageBrowserEnvironment::setOverride(std::nullopt);
        QVModelServices::reset();
        QVDatabase::setRootPathResolver({});
    }
    QVImageBrowserView* browser() const { return pane.browser(); }
    QVGroupItem::ImageList catalogued(int count, const QString& prefix)
    {
        QVGroupItem::ImageList list;
        for (int i = 0; i < count; ++i) {
            auto item = QVImageFileItem::imageFileItemWithId(++nextId, folderId, prefix + QString::number(i) + ".jpg",
                                                             2048, 0);
            item->setImageSize(QSizeF(400, 300));
            list.append(item);
        }
        return list;
    }
    QUrl urlOf(const QVImageFileItem::Ptr& photo) const
    {
        return QUrl::fromLocalFile(rootPath + QLatin1Char('/') + photo->fileName());
    }
    QPointF thumbnailOf(const QVImageBrowserIndex& index) const
    {
        return QVImageBrowserLayout::thumbnailRectWithCellRect(browser()->cellRectAtIndex(index), browser()->metrics())
                   .center()
            - QPointF(0, pane.top());
    }
    void mouse(QEvent::Type type, const QPointF& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        sendMouse(browser(), type, point, modifiers);
    }
    // Presses at `from` and moves 4 points right.
    void dragFrom(const QPointF& from, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, from, modifiers);
        mouse(QEvent::MouseMove, from + QPointF(4, 0), modifiers);
    }
    static bool hasRed(const QImage& image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 0 && c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    return true;
            }
        return false;
    }

    struct Started {
        QList<QUrl> urls;
        QString text;
        QImage image;
        QPoint hotSpot;
        bool draggingDuring = false;
        QPointer<QDrag> drag;
    };
    QTemporaryDir dir;
    QString rootPath;
    std::shared_ptr<QVDatabase> db;
    qint64 folderId = 0;
    qint64 nextId = 100;
    Pane pane{QSize(1000, 600)};
    QList<Started> drags;
};

} // namespace

// The data holds the selected photos of the unfolded groups in browser
// order, as file URLs and as plain paths; the drag ends the press.
TEST_F(DragOutTest, TheDragCarriesExactlyTheSelectedFiles)
{
    const QVGroupItem::ImageList a = catalogued(4, "a"), b = catalogued(2, "b"), c = catalogued(3, "c");
    pane.show({leaf("a", a), leaf("b", b, true), leaf("c", c)});
    for (const auto& photo : {a[0], a[2], b[0], c[1]})
        photo->setIsSelected(true);

    dragFrom(thumbnailOf({0, 2}));
    ASSERT_EQ(drags.size(), 1);
    const QList<QUrl> expected{urlOf(a[0]), urlOf(a[2]), urlOf(c[1])};
    EXPECT_EQ(drags[0].urls, expected);
    EXPECT_EQ(drags[0].text, QStringList({expected[0].toLocalFile(), expected[1].toLocalFile(),
                                          expected[2].toLocalFile()})
                                 .join(QLatin1Char('\n')));
    EXPECT_TRUE(drags[0].draggingDuring);
    EXPECT_FALSE(browser()->isDragging());
    // The selection is what was dragged; no band ran.
    EXPECT_FALSE(browser()->selectView());
    EXPECT_EQ(browser()->selectCount(true), 4u);
    // The image lies over the picture, the pointer where it was pressed.
    const QRectF area = browser()->dragImageRect({0, 2});
    EXPECT_EQ(drags[0].image.deviceIndependentSize(), area.size());
    const QPointF moved = thumbnailOf({0, 2}) + QPointF(4, pane.top());
    EXPECT_EQ(drags[0].hotSpot, (moved - area.topLeft()).toPoint());
    // Three files: the badge (there is no thumbnail, so nothing else).
    EXPECT_TRUE(hasRed(drags[0].image));

    // A command press on an unselected photo selects it, then drags.
    mouse(QEvent::MouseButtonRelease, thumbnailOf({0, 2}));
    dragFrom(thumbnailOf({2, 2}), Qt::ControlModifier);
    ASSERT_EQ(drags.size(), 2);
    EXPECT_EQ(drags[1].urls, (QList<QUrl>{urlOf(a[0]), urlOf(a[2]), urlOf(c[1]), urlOf(c[2])}));

    // One file: no badge.
    browser()->selectAll(false, true);
    dragFrom(thumbnailOf({0, 1}));
    ASSERT_EQ(drags.size(), 3);
    EXPECT_EQ(drags[2].urls, QList<QUrl>{urlOf(a[1])});
    EXPECT_FALSE(hasRed(drags[2].image));

    // A drop target reads the data after the drag has returned: each drag
    // lives until the next one starts.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(drags[0].drag);
    EXPECT_FALSE(drags[1].drag);
    ASSERT_TRUE(drags[2].drag);
    EXPECT_EQ(drags[2].drag->mimeData()->urls(), QList<QUrl>{urlOf(a[1])});
}

// A drag from empty space is a rubber band, and a press whose photo has no
// path (it is not in the catalogue) drags nothing: the press goes on.
TEST_F(DragOutTest, NothingIsDraggedWithoutAPathOrFromEmptySpace)
{
    QVGroupItem::ImageList photos = catalogued(2, "p");
    auto stray = QVImageFileItem::imageFileItemWithId(++nextId, folderId + 50, QStringLiteral("x.jpg"), 1, 0);
    stray->setImageSize(QSizeF(400, 300));
    photos.append(stray);
    pane.show({leaf("a", photos)});

    dragFrom(thumbnailOf({0, 2}));
    EXPECT_TRUE(drags.isEmpty());
    EXPECT_TRUE(browser()->isDragging());
    mouse(QEvent::MouseButtonRelease, thumbnailOf({0, 2}));
    EXPECT_FALSE(browser()->isDragging());

    const double gap = browser()->metrics().horizontalGap / 2;
    dragFrom(QPointF(gap, thumbnailOf({0, 0}).y()));
    EXPECT_TRUE(drags.isEmpty());
    EXPECT_TRUE(browser()->selectView());
    mouse(QEvent::MouseButtonRelease, QPointF(gap + 4, thumbnailOf({0, 0}).y()));
}

TEST(DragImageTest, SmallPicturesGetAThirtyPointAreaAroundTheirCentre)
{
    Pane pane;
    pane.browser()->setStyle(15); // small photos are not enlarged
    const QVGroupItem::ImageList list{photo(20, 12), photo(400, 300)};
    pane.show({leaf("a", list)});
    const QRectF area = QVImageBrowserLayout::thumbnailRectWithCellRect(pane.browser()->cellRectAtIndex({0, 0}),
                                                                        pane.browser()->metrics());
    const QRectF small = pane.browser()->dragImageRect({0, 0});
    EXPECT_EQ(small.size(), QSizeF(30, 30));
    EXPECT_EQ(small.center(), area.center());
    // A large picture keeps the rectangle it is drawn in.
    const QRectF large = pane.browser()->dragImageRect({0, 1});
    EXPECT_EQ(large.width(), area.width());
    EXPECT_EQ(large.height(), std::ceil(area.width() * 300 / 400));
}

// The badge: text width + 4, at least 20, at most the image width - 6, in
// the bottom-right corner 5 points in.
TEST(DragImageTest, TheCountBadgeIsSizedByItsText)
{
    const struct {
        const char* name;
        QSizeF image;
        QSizeF text;
        QRectF badge;
    } cases[] = {
        {"one digit on a large image", {160, 120}, {7, 13}, {135, 102, 20, 13}},
        {"a wider count", {160, 120}, {30, 13}, {121, 102, 34, 13}},
        {"a count wider than the image allows", {40, 30}, {60, 13}, {1, 12, 34, 13}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVImageBrowserView::dragBadgeRect(c.image, c.text), c.badge) << c.name;

    // The picture fills a drag image of its own proportions, turned.
    QImage thumbnail(40, 20, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::green);
    const QImage image = QVImageBrowserView::dragImage(QSizeF(20, 40), thumbnail, 90, false, 1, 1);
    EXPECT_EQ(image.size(), QSize(20, 40));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(17, 37), QColor(Qt::green));
    // Five files: the badge's red sits in the bottom-right corner.
    const QImage badged = QVImageBrowserView::dragImage(QSizeF(160, 120), QImage(), 0, false, 5, 1);
    EXPECT_EQ(badged.pixelColor(10, 10).alpha(), 0);
    // (Left of the digit, which is white.)
    EXPECT_GT(badged.pixelColor(138, 108).red(), 150);
    EXPECT_LT(badged.pixelColor(138, 108).green(), 90);
}

namespace {

// The pane's drop side with a temporary folder, a JPEG and a text file.
class DropInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("folder"));
        ASSERT_TRUE(QDir().mkpath(folder));
        jpeg = dir.filePath(QStringLiteral("photo.jpg"));
        ASSERT_TRUE(larkspin::test::TestPhoto().write(jpeg, QSize(64, 48)));
        text = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a photo\n");
        file.close();
        QVImageBrowserEnvironment::setOverride(QVImageBrowserEnvironment());
        pane.container.setOpenDragURLArrayHandler([this](const QStringList& paths) { opened.append(paths); });
    }
    void TearDown() override { QVImageBrowserEnvironment::setOverride(std::nullopt); }

    static QMimeData* filesData(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(path.contains(QStringLiteral("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }
    // Sends a drag entering the pane with `paths`; answers whether it was taken.
    bool enter(const QStringList& paths, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        data.reset(filesData(paths));
        QDragEnterEvent event(QPoint(100, 100), actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&pane.container, &event);
        lastAction = event.dropAction();
        return event.isAccepted();
    }
    bool drop(Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        QDropEvent event(QPointF(100, 100), actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&pane.container, &event);
        lastAction = event.dropAction();
        return event.isAccepted();
    }
    bool tipShown() const { return pane.container.dragTipView()->isVisible(); }

    QTemporaryDir dir;
    QString folder, jpeg, text;
    Pane pane;
    std::unique_ptr<QMimeData> data;
    Qt::DropAction lastAction = Qt::IgnoreAction;
    QList<QStringList> opened;
};

} // namespace

TEST_F(DropInTest, FoldersAndPhotosFromOutsideOpenAtTheNextTurn)
{
    ASSERT_TRUE(enter({folder, text, jpeg}));
    // A copy, never a move: nothing is taken from the source.
    EXPECT_EQ(lastAction, Qt::CopyAction);
    EXPECT_EQ(pane.container.supportURLArray(), (QStringList{folder, jpeg}));
    EXPECT_TRUE(tipShown());
    EXPECT_EQ(pane.container.dragTipView()->geometry(), pane.container.rect());

    ASSERT_TRUE(drop());
    EXPECT_EQ(lastAction, Qt::CopyAction);
    EXPECT_FALSE(tipShown());
    EXPECT_TRUE(pane.container.supportURLArray().isEmpty());
    // Handed over one turn of the event loop later.
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(larkspin::test::waitUntil([this] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QStringList>{QStringList({folder, jpeg})});
}

TEST_F(DropInTest, NothingAcceptableIsRefusedWithoutATip)
{
    const struct {
        const char* name;
        QStringList paths;
        Qt::DropActions actions;
    } cases[] = {
        {"text files", {text, text}, Qt::CopyAction},
        {"a file that is not there", {dir.filePath(QStringLiteral("gone.jpg"))}, Qt::CopyAction},
        {"a web address", {QStringLiteral("https://example.org/photo.jpg")}, Qt::CopyAction},
        {"a source that only moves", {jpeg}, Qt::MoveAction},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(enter(c.paths, c.actions)) << c.name;
        EXPECT_FALSE(tipShown()) << c.name;
        EXPECT_TRUE(pane.container.supportURLArray().isEmpty()) << c.name;
        EXPECT_FALSE(drop(c.actions)) << c.name;
    }
    QApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());
}

// The browser's own drag is refused whatever it carries; a drag that
// leaves takes its paths and the tip with it.
TEST_F(DropInTest, OwnDragsAreRefusedAndALeavingDragForgets)
{
    data.reset(filesData({folder, jpeg}));
    EXPECT_EQ(pane.container.draggingEntered(data.get(), pane.browser()), Qt::IgnoreAction);
    EXPECT_FALSE(tipShown());
    EXPECT_TRUE(pane.container.supportURLArray().isEmpty());
    // The same data from another program is taken.
    EXPECT_EQ(pane.container.draggingEntered(data.get(), nullptr), Qt::CopyAction);

    ASSERT_TRUE(enter({folder}));
    QDragLeaveEvent leave;
    QApplication::sendEvent(&pane.container, &leave);
    EXPECT_FALSE(tipShown());
    EXPECT_TRUE(pane.container.supportURLArray().isEmpty());
    EXPECT_FALSE(drop());
    QApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());
}
