// The thumbnails of photos whose files the program rewrote itself: a rating
// of many photos changes every file's size and date, and every thumbnail
// stays shown with nothing rebuilt; a thumbnail stale for another reason is
// rebuilt through the build queue instead of staying blank.
#include "QVMetadataEditRoadTestSupport.h"

#include "core/QVAppDelegateServices.h"
#include "core/QVDatabase.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMetadataEditCommands.h"
#include "scan/QVExifToolManager.h"

#include <QFile>
#include <QTimer>

namespace {

using larkspin::test::AlertAnswerer;
using larkspin::test::waitUntil;

class EditedThumbnailsRoadTest : public larkspin::test::MetadataEditRoadFixture {
protected:
    // A stand-in for the tool that writes fast: it lists JPEG as writable
    // and appends a byte to every file it is asked to write, run once or
    // kept running; asked to read the files again ("-j"), it gives nothing.
    void useAppendingTool()
    {
        useStandInTool("#!/bin/sh\n"
                     "case \"$1\" in -listwf|-listr) printf 'Extensions:\\n  JPG JPEG\\n'; exit 0;; esac\n"
                     "case \"$1\" in -s|-j) printf '[{}]\\n'; exit 0;; esac\n"
                     // Kept running, it reads each command's arguments a line
                     // at a time and answers the ready lines it is asked for.
                     "if [ \"$1\" = -stay_open ]; then\n"
                     "  skip=; prev=; read=\n"
                     "  while IFS= read -r a; do\n"
                     "    if [ \"$prev\" = -stay_open ] && [ \"$a\" = False ]; then exit 0; fi\n"
                     "    prev=$a\n"
                     "    case \"$a\" in\n"
                     "    -execute*) n=${a#-execute}; read=; printf '{ready%s}\\n' \"$n\"; printf '{ready%s 0}\\n' \"$n\" >&2;;\n"
                     "    -echo4) skip=1;;\n"
                     "    -j) read=1;;\n"
                     "    -*) ;;\n"
                     "    *) if [ -n \"$skip\" ]; then skip=; elif [ -z \"$read\" ] && [ -f \"$a\" ]; then printf x >> \"$a\"; fi;;\n"
                     "    esac\n"
                     "  done\n"
                     "  exit 0\n"
                     "fi\n"
                     "for a in \"$@\"; do case \"$a\" in -*) ;; *) [ -f \"$a\" ] && printf x >> \"$a\";; esac; done\n");
    }
    bool thumbnailsSettled() const
    {
        return delegate->buildThumbOperationQueue()->operationCount() == 0
            && delegate->preloadThumbnailOperationQueue()->operationCount() == 0;
    }
    // The shown photos whose stored thumbnail is not theirs.
    QStringList photosWithoutThumbnail() const
    {
        QStringList names;
        for (const QVGroupItem::Ptr& leaf : browser()->leafGroupItemArray())
            for (const QVImageFileItem::Ptr& photo : *leaf->imageFiles())
                if (!photo->isThumbnailExist(delegate->mainThumbDb().get()))
                    names << photo->fileName();
        return names;
    }
    // The photos in the visible band, and how many of them hold no
    // decoded thumbnail.
    std::pair<int, int> visibleAndBlank() const
    {
        int visible = 0, blank = 0;
        const QRectF shown = browser()->visibleRect();
        const QVGroupItem::List leaves = browser()->leafGroupItemArray();
        for (qint64 g = 0; g < leaves.size(); ++g)
            for (qint64 i = 0; i < leaves.at(g)->imageFiles()->size(); ++i)
                if (browser()->cellRectAtIndex({g, i}).intersects(shown)) {
                    ++visible;
                    blank += leaves.at(g)->imageFiles()->at(i)->thumbnailImage().isNull() ? 1 : 0;
                }
        return {visible, blank};
    }
};

TEST_F(EditedThumbnailsRoadTest, RatingTwoThousandPhotosKeepsEveryThumbnailAndAStaleOneIsRebuilt)
{
    useAppendingTool();
    const QStringList names = startWithSelectedPhotos(2000);
    ASSERT_TRUE(waitUntil([&] { return thumbnailsSettled(); }, 120000));
    ASSERT_TRUE(photosWithoutThumbnail().isEmpty());
    const qint64 sizeBefore = photo(names.first())->fileSize();

    AlertAnswerer alerts;
    trigger(12); // Ctrl+2
    ASSERT_TRUE(waitUntil([&] { return idle() && thumbnailsSettled(); }, 120000));
    QCoreApplication::processEvents();

    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(photo(names.first())->fileSize(), quint64(sizeBefore + 1)); // the file was rewritten
    EXPECT_EQ(column(names.last(), "FileStars").toInt(), 2);
    const QStringList without = photosWithoutThumbnail();
    EXPECT_EQ(without.size(), 0) << without.mid(0, 5).join(QLatin1Char(' ')).toStdString();
    const auto [visible, blank] = visibleAndBlank();
    EXPECT_GT(visible, 0);
    EXPECT_EQ(blank, 0);

    // A thumbnail recorded for another state of its file (changed while the
    // program did not look) is built again for what the catalogue holds.
    const QVImageFileItem::Ptr first = browser()->imageFileAtIndex({0, 0});
    ASSERT_TRUE(first);
    ASSERT_TRUE(delegate->mainThumbDb()->executeUpdate(QStringLiteral("update Thumbnail set FileSize = 1 where FileId = ?"),
                                                       {first->fileId()}));
    first->clearThumbnailRef();
    browser()->reloadData();
    EXPECT_TRUE(waitUntil([&] { return first->isThumbnailExist(delegate->mainThumbDb().get()); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return thumbnailsSettled() && visibleAndBlank().second == 0; }, 30000));
}

// While a rating's files are written and its rows recorded, the main thread
// goes on serving its events, also between the slices of the record (each
// one short transaction); every photo ends recorded.
TEST_F(EditedThumbnailsRoadTest, TheWindowIsServedWhileTheRowsAreRecorded)
{
    useAppendingTool();
    const QStringList names = startWithSelectedPhotos(200);
    QVMetadataEditCommands::setRecordSliceNs(0); // a photo a slice
    QList<QVImageFileItem::Ptr> photos;
    for (const QString& name : names)
        photos << photo(name);
    int ticks = 0, ticksWhileRecording = 0;
    bool inTransactionAtATick = false;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        ++ticks;
        const auto rated = std::count_if(photos.cbegin(), photos.cend(), [](const auto& p) { return p->star() == 3; });
        ticksWhileRecording += rated > 0 && rated < photos.size() ? 1 : 0;
        inTransactionAtATick = inTransactionAtATick || delegate->mainFileDb()->inTransaction();
    });
    heartbeat.start();
    AlertAnswerer alerts;
    trigger(13); // Ctrl+3
    heartbeat.stop();
    QVMetadataEditCommands::setRecordSliceNs(QVMetadataEditCommands::defaultRecordSliceNs);

    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(ticks, ticksWhileRecording);
    EXPECT_GT(ticksWhileRecording, 0);
    // No transaction stays open while the window is served.
    EXPECT_FALSE(inTransactionAtATick);
    EXPECT_FALSE(delegate->mainFileDb()->inTransaction());
    for (const QString& name : {names.first(), names.at(99), names.last()}) {
        EXPECT_EQ(column(name, "FileStars").toInt(), 3) << name.toStdString();
        EXPECT_EQ(photo(name)->star(), 3u) << name.toStdString();
    }
}

// The view keeps its place through an edit of every photo that regroups
// them all (grouped by rating): the photo that was in view stays where it
// was on screen, instead of the view jumping to the last group.
TEST_F(EditedThumbnailsRoadTest, ARatingOfEveryPhotoKeepsThePhotoInViewWhereItIs)
{
    useAppendingTool();
    QStringList names;
    for (int i = 0; i < 400; ++i)
        names << QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
    startWithPhotos(names, {12});
    select(names);
    browser()->scrollView()->scrollToPoint(QPointF(0, browser()->contentHeight() / 2), false);
    QCoreApplication::processEvents();
    const auto anchor = [&]() -> std::pair<QString, double> {
        const QRectF shown = browser()->visibleRect();
        const QVGroupItem::List leaves = browser()->leafGroupItemArray();
        for (qint64 g = 0; g < leaves.size(); ++g)
            for (qint64 i = 0; i < leaves.at(g)->imageFiles()->size(); ++i) {
                const QRectF cell = browser()->cellRectAtIndex({g, i});
                if (cell.intersects(shown))
                    return {leaves.at(g)->imageFiles()->at(i)->fileName(), cell.top() - shown.top()};
            }
        return {};
    };
    const auto [name, offset] = anchor();
    ASSERT_FALSE(name.isEmpty());
    ASSERT_GT(browser()->visibleRect().top(), 0);

    AlertAnswerer alerts;
    trigger(14); // Ctrl+4
    ASSERT_TRUE(waitUntil([&] { return idle() && column(names.last(), "FileStars").toInt() == 4; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return shownGroups().size() == 1; }, 10000));
    QCoreApplication::processEvents();
    const QVImageBrowserIndex index = browser()->indexForImageFile(photo(name));
    ASSERT_TRUE(index.isValid());
    EXPECT_NEAR(browser()->cellRectAtIndex(index).top() - browser()->visibleRect().top(), offset, 1.0)
        << name.toStdString();
}

} // namespace
