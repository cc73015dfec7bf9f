// The metadata edits on the started program with the real scan passes and
// the real ExifTool: ratings and keywords reach the files, the catalogue
// and the browser; flags and rotations the catalogue; failed writes are
// reported and change nothing; edited photos are regrouped or removed.
#include "QVMetadataEditRoadTestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "controls/QVProgressBar.h"
#include "controls/QVContentBaseView.h"
#include "controls/QVProgressIndicator.h"
#include "controls/QVSheet.h"
#include "core/QVDatabaseResultSet.h"
#include "mainwindow/QVFileProgressWindowController.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMetadataEditCommands.h"
#include "platform/FileAttributes.h"
#include "platform/Null.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVGroupItemChainArray.h"
#include "viewer/QVGeneralInfoView.h"
#include "viewer/QVMoreInfoContainerView.h"
#include "viewer/QVMoreInfoView.h"
#include "viewer/QVStarRatingCell.h"
#include "viewer/QVTagTokenField.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using larkspin::test::AlertAnswerer;
using larkspin::test::ImmutableFile;
using larkspin::test::ProgressSheetCanceller;
using larkspin::test::ProgressSheetWatcher;
using larkspin::test::waitUntil;

class MetadataEditRoadTest : public larkspin::test::MetadataEditRoadFixture {};

TEST_F(MetadataEditRoadTest, RatingThreeIsInTheFileTheCatalogueAndTheBadgeAndKeepsFileTags)
{
    startWithPhotos({"one.jpg", "two.jpg"});
    const QByteArray tags("red,holiday");
    ASSERT_EQ(::setxattr(QFile::encodeName(file("one.jpg")).constData(), "user.xdg.tags", tags.constData(),
                         size_t(tags.size()), 0),
              0);
    select({"one.jpg"});
    const QImage before = drawnBrowser();
    // A queue suspended by someone else stays so; the others run again.
    delegate->buildThumbOperationQueue()->setSuspended(true);

    trigger(13); // Ctrl+3

    EXPECT_EQ(fileValue(file("one.jpg"), "-Rating").toInt(), 3);
    EXPECT_FALSE(fileValue(file("two.jpg"), "-Rating").isValid());
    EXPECT_EQ(column("one.jpg", "FileStars").toInt(), 3);
    EXPECT_EQ(iptc("one.jpg", "StarRating").toInt(), 3);
    EXPECT_EQ(photo("one.jpg")->star(), 3u);
    // The catalogue follows the rewritten file, so the next scan re-reads nothing.
    const auto attributes = platform::FileAttributes::of(file("one.jpg"));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(column("one.jpg", "ModificationDate").toDouble(), attributes->modificationDate);
    EXPECT_EQ(column("one.jpg", "FileSize").toLongLong(), attributes->size);
    EXPECT_EQ(photo("one.jpg")->modifiedDate(), attributes->modificationDate);
    // The file manager's tags survive the tool's replacement of the file.
    char value[64] = {};
    const ssize_t length = ::getxattr(QFile::encodeName(file("one.jpg")).constData(), "user.xdg.tags", value, sizeof value);
    EXPECT_EQ(QByteArray(value, int(std::max<ssize_t>(length, 0))), tags);
    EXPECT_TRUE(delegate->buildThumbOperationQueue()->isSuspended());
    EXPECT_FALSE(delegate->scanOperationQueue()->isSuspended());
    EXPECT_FALSE(delegate->preloadThumbnailOperationQueue()->isSuspended());
    delegate->buildThumbOperationQueue()->setSuspended(false);

    // The star badge is drawn in the rated photo's cell, and nowhere else
    // did the browser change.
    const QImage after = drawnBrowser();
    ASSERT_EQ(after.size(), before.size());
    const QRectF cell = browser()->cellRectAtIndex(browser()->indexForImageFile(photo("one.jpg")))
                            .translated(0, -browser()->visibleRect().y());
    int changedInCell = 0;
    int changedElsewhere = 0;
    const double dpr = after.devicePixelRatio();
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (after.pixel(x, y) != before.pixel(x, y))
                ++(cell.contains(QPointF(x / dpr, y / dpr)) ? changedInCell : changedElsewhere);
    EXPECT_GT(changedInCell, 0);
    EXPECT_EQ(changedElsewhere, 0);

    // Rating it 3 again changes nothing: no photo needs it.
    const double date = column("one.jpg", "ModificationDate").toDouble();
    trigger(13);
    EXPECT_EQ(column("one.jpg", "ModificationDate").toDouble(), date);
}

// A rating sends the RatingPercent tags the scan found in each file as plain
// values, in runs of their own, and copies them onto themselves only where
// the catalogue does not know them; every file ends with the tags it held.
TEST_F(MetadataEditRoadTest, RatingPercentTagsTheScanFoundAreWrittenAsPlainValues)
{
    // The real tool, with what it is sent kept in a log.
    const QString log = path(QStringLiteral("sent.log"));
    useStandInTool("#!/bin/sh\ntee -a '" + QFile::encodeName(log) + "' | exec /usr/bin/exiftool \"$@\"\n");
    const struct {
        const char* name;
        QStringList tags;
        bool xmp; // what the file holds
        bool exif;
    } files[] = {
        {"xmp.jpg", {"-XMP-microsoft:RatingPercent=20"}, true, false},
        {"exif.jpg", {"-EXIF:RatingPercent=20"}, false, true},
        {"plain.jpg", {}, false, false},
        {"unknown.jpg", {"-XMP-microsoft:RatingPercent=20"}, true, false},
    };
    QStringList names;
    for (const auto& f : files)
        names << QLatin1String(f.name);
    startWithPhotos(names, {5}, [&](const QString& written) {
        for (const auto& f : files) {
            if (written.endsWith(QLatin1Char('/') + QLatin1String(f.name)) && !f.tags.isEmpty()) {
                EXPECT_TRUE(exifTool(written, f.tags)) << f.name;
            }
        }
    });
    // As for a row of an older catalogue.
    ASSERT_TRUE(db().updateImageFileWithId(photo(QStringLiteral("unknown.jpg"))->fileId(),
                                           QVariantMap{{"RatingPercentTags", platform::null()}}));
    select(names);
    trigger(12); // Ctrl+2

    for (const auto& f : files) {
        EXPECT_EQ(column(QLatin1String(f.name), "FileStars").toInt(), 2) << f.name;
        QProcess tool;
        tool.start(QString::fromLatin1(QVExifToolManager::systemToolPath),
                   {"-T", "-n", "-Rating", "-XMP-microsoft:RatingPercent", "-EXIF:RatingPercent", file(QLatin1String(f.name))});
        ASSERT_TRUE(tool.waitForFinished(20000));
        EXPECT_EQ(tool.readAllStandardOutput().trimmed(),
                  QByteArray("2\t") + (f.xmp ? "25" : "-") + '\t' + (f.exif ? "25" : "-"))
            << f.name;
    }
    // One command per kind of file; the copy only for the unknown one.
    QFile sent(log);
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    QList<QStringList> commands{{}};
    for (const QByteArray& line : sent.readAll().split('\n')) {
        if (line.startsWith("-execute"))
            commands.append(QStringList());
        else if (!line.isEmpty())
            commands.last().append(QString::fromUtf8(line));
    }
    const auto commandOf = [&](const char* name) {
        for (const QStringList& command : commands)
            if (command.contains(file(QLatin1String(name))))
                return command.filter(QStringLiteral("RatingPercent"));
        return QStringList{QStringLiteral("none")};
    };
    EXPECT_EQ(commandOf("xmp.jpg"), QStringList{"-XMP-microsoft:RatingPercent=25"});
    EXPECT_EQ(commandOf("exif.jpg"), QStringList{"-EXIF:RatingPercent=25"});
    EXPECT_EQ(commandOf("plain.jpg"), QStringList());
    EXPECT_EQ(commandOf("unknown.jpg").size(), 2);
    EXPECT_TRUE(commandOf("unknown.jpg").first().contains(QLatin1String("<${"))) << commandOf("unknown.jpg").join(' ').toStdString();
}

TEST_F(MetadataEditRoadTest, KeywordsWithCommasAccentsCaseAndRepeats)
{
    startWithPhotos({"one.jpg", "two.jpg"});
    select({"one.jpg", "two.jpg"});
    const QString longToken(30, QChar(0x20AC)); // 90 bytes of UTF-8
    controller()->tagChanged({QStringLiteral("Crème Brûlée"), QStringLiteral("a,b"), QStringLiteral("crème brûlée"),
                              QStringLiteral("Crème Brûlée"), longToken});
    EXPECT_EQ(controller()->window()->focusWidget(), browser());

    const QStringList expected{QStringLiteral("Crème Brûlée"), QStringLiteral("a,b"), QStringLiteral("crème brûlée"),
                               QString(21, QChar(0x20AC))};
    for (const char* name : {"one.jpg", "two.jpg"}) {
        QStringList inFile;
        for (const QVariant& keyword : fileValue(file(QLatin1String(name)), "-Keywords").toList())
            inFile << keyword.toString();
        EXPECT_EQ(inFile, expected) << name;
        EXPECT_EQ(iptc(QLatin1String(name), "Keywords").toString(), expected.join(QLatin1Char(',')));
    }
    // Both spellings are one keyword row, standing twice in the photo's ids.
    const qint64 ile = db().findTagIdByTag(QStringLiteral("crème brûlée"));
    const qint64 ab = db().findTagIdByTag(QStringLiteral("a,b"));
    const qint64 euro = db().findTagIdByTag(expected.last());
    ASSERT_TRUE(ile > 0 && ab > 0 && euro > 0);
    const QString ids = QStringLiteral("%1,%2,%1,%3").arg(ile).arg(ab).arg(euro);
    EXPECT_EQ(column("one.jpg", "Tag").toString(), ids);
    EXPECT_EQ(column("two.jpg", "Tag").toString(), ids);
    const auto useCount = [this](qint64 id) {
        QVDatabaseResultSet rows = db().executeQuery(QStringLiteral("select UseCount from Tags where Id = ?"), {id});
        return rows.next() ? rows.value(0).toLongLong() : -1;
    };
    EXPECT_EQ(useCount(ile), 2);
    EXPECT_EQ(useCount(ab), 1);

    // The same keywords again change no photo but count once more.
    const double date = column("one.jpg", "ModificationDate").toDouble();
    controller()->tagChanged({QStringLiteral("a,b")});
    controller()->tagChanged({QStringLiteral("a,b")});
    EXPECT_EQ(useCount(ab), 3);
    EXPECT_EQ(column("one.jpg", "Tag").toString(), QString::number(ab));
    const double afterOnce = column("one.jpg", "ModificationDate").toDouble();
    EXPECT_NE(afterOnce, date);
    EXPECT_EQ(fileValue(file("one.jpg"), "-Keywords").toString(), "a,b");

    // No token clears the keywords in the file and the catalogue.
    controller()->tagChanged({});
    EXPECT_FALSE(fileValue(file("one.jpg"), "-Keywords").isValid());
    EXPECT_TRUE(platform::isAbsent(column("one.jpg", "Tag")));
    EXPECT_TRUE(platform::isAbsent(iptc("one.jpg", "Keywords")));
}

TEST_F(MetadataEditRoadTest, WithDontAutoSyncIPTCOnlyTheCatalogueChanges)
{
    QVAppDelegate& d = startWithPhotos({"one.jpg"});
    d.setDontAutoSyncIPTC(true);
    const auto before = platform::FileAttributes::of(file("one.jpg"));
    select({"one.jpg"});
    trigger(14); // Ctrl+4
    EXPECT_EQ(column("one.jpg", "FileStars").toInt(), 4);
    EXPECT_EQ(photo("one.jpg")->star(), 4u);
    EXPECT_FALSE(fileValue(file("one.jpg"), "-Rating").isValid());
    EXPECT_EQ(platform::FileAttributes::of(file("one.jpg"))->modificationTimeNs, before->modificationTimeNs);
    EXPECT_FALSE(d.scanOperationQueue()->isSuspended());
}

TEST_F(MetadataEditRoadTest, AFileTheToolCannotReplaceFailsWithTheAlertAndChangesNothing)
{
    startWithPhotos({"one.jpg", "two.jpg", "three.jpg"});
    // Tests run as root, for whom no permission bit stops a write: the
    // immutable attribute does.
    ImmutableFile locked(file("one.jpg"));
    if (!locked.isSet())
        GTEST_SKIP() << "the file system does not take the immutable attribute here";
    AlertAnswerer alerts;
    select({"one.jpg", "two.jpg"});
    trigger(12);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_TRUE(alerts.texts.first().contains(file("one.jpg"))) << alerts.texts.first().toStdString();
    EXPECT_EQ(column("one.jpg", "FileStars").toInt(), 0);
    EXPECT_TRUE(platform::isAbsent(iptc("one.jpg", "StarRating")));
    EXPECT_EQ(photo("one.jpg")->star(), 0u);
    // The other photo of the run is written.
    EXPECT_EQ(column("two.jpg", "FileStars").toInt(), 2);
    EXPECT_EQ(fileValue(file("two.jpg"), "-Rating").toInt(), 2);

    // A run whose transaction cannot begin reports every photo, although
    // the files were rewritten.
    select({"two.jpg", "three.jpg"});
    ASSERT_TRUE(db().beginTransaction());
    trigger(15);
    db().rollback();
    ASSERT_EQ(alerts.texts.size(), 2);
    EXPECT_TRUE(alerts.texts.last().contains(QLatin1String("2 photos"))) << alerts.texts.last().toStdString();
    // It says that the files were written and only the catalogue was not.
    EXPECT_EQ(alerts.texts.last(),
              "2 photos were written, but the catalogue could not record the change: the catalogue refused the "
              "change.");
    EXPECT_EQ(column("two.jpg", "FileStars").toInt(), 2);
    EXPECT_EQ(photo("three.jpg")->star(), 0u);
    EXPECT_EQ(fileValue(file("three.jpg"), "-Rating").toInt(), 5);
}

// A write onto a disk with no room left (a small file system in memory,
// filled): the alert says that the disk of the photos' folder is full, for
// one photo and for several, and nothing changes.
TEST_F(MetadataEditRoadTest, AWriteOntoAFullDiskSaysThatTheDiskOfItsFolderIsFull)
{
    const larkspin::test::SmallFileSystem disk(path(QStringLiteral("vol/A")), 512 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    startWithPhotos({"one.jpg", "two.jpg"});
    ASSERT_TRUE(disk.fill());
    AlertAnswerer alerts;
    select({"one.jpg"});
    trigger(12);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.informativeTexts.first(),
              QStringLiteral("The disk of the folder “%1” is full: there was no room for the rewritten file.")
                  .arg(path(QStringLiteral("vol/A"))));
    select({"one.jpg", "two.jpg"});
    trigger(13);
    ASSERT_EQ(alerts.texts.size(), 2);
    EXPECT_EQ(alerts.informativeTexts.last(),
              QStringLiteral("The disk of the folder “%1” is full: there was no room for the rewritten files.")
                  .arg(path(QStringLiteral("vol/A"))));
    EXPECT_EQ(expectRowsAgreeWithFiles({"one.jpg", "two.jpg"}, 3), 0);
}

TEST_F(MetadataEditRoadTest, FailureAlertsNamePhotosWithTheirReasons)
{
    // Twelve files the tool cannot replace, one with a long name, and one
    // it can.
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names << QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    names << QString(120, QLatin1Char('n')) + QStringLiteral(".jpg") << QStringLiteral("fine.jpg");
    startWithPhotos(names);
    std::vector<std::unique_ptr<ImmutableFile>> locked;
    for (qsizetype i = 0; i < 13; ++i) {
        locked.push_back(std::make_unique<ImmutableFile>(file(names.at(i))));
        if (!locked.back()->isSet())
            GTEST_SKIP() << "the file system does not take the immutable attribute here";
    }
    AlertAnswerer alerts;

    // One photo: its path in the text, the tool's reason below it.
    select({names.first()});
    trigger(12);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_TRUE(alerts.texts.first().contains(file(names.first())));
    EXPECT_FALSE(alerts.informativeTexts.first().isEmpty());
    EXPECT_FALSE(alerts.informativeTexts.first().startsWith(QLatin1String("Error"))) << alerts.informativeTexts.first().toStdString();
    EXPECT_TRUE(alerts.details.first().isEmpty());

    // Thirteen failed among fourteen: the count, then ten of them with the
    // reason each, then how many more.
    select(names);
    trigger(13);
    ASSERT_EQ(alerts.texts.size(), 2);
    EXPECT_EQ(alerts.texts.last(), "The rating could not be written into 13 photos.");
    const QStringList lines = alerts.details.last().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 11) << alerts.details.last().toStdString();
    // Each line names a failed photo, and a reason of its own that names no
    // other photo.
    for (qsizetype i = 0; i < 10; ++i) {
        const qsizetype colon = lines.at(i).indexOf(QLatin1String(".jpg: "));
        ASSERT_GT(colon, 0) << lines.at(i).toStdString();
        const QString path = lines.at(i).left(colon + 4);
        const QString reason = lines.at(i).mid(colon + 6);
        EXPECT_TRUE(names.contains(QFileInfo(path).fileName())) << lines.at(i).toStdString();
        EXPECT_FALSE(reason.isEmpty());
        for (const QString& other : names) {
            if (other != QFileInfo(path).fileName()) {
                EXPECT_FALSE(reason.contains(QLatin1Char('/') + other)) << lines.at(i).toStdString();
            }
        }
    }
    EXPECT_EQ(lines.last(), "and 3 more");
    EXPECT_TRUE(alerts.detailsFit.last());
    EXPECT_EQ(column("fine.jpg", "FileStars").toInt(), 3);
}

TEST_F(MetadataEditRoadTest, TenFilesShowTheProgressSheetWithItsCountAndBar)
{
    const QStringList names = startWithSelectedPhotos(10);
    ProgressSheetWatcher watch;
    trigger(11);
    const QStringList& lines = watch.lines;
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().endsWith(QLatin1String(" of 10")));
    EXPECT_EQ(lines.last(), "Writing ratings: 10 of 10");
    EXPECT_DOUBLE_EQ(watch.lastBar, 1.0);
    for (const QString& name : names)
        EXPECT_EQ(column(name, "FileStars").toInt(), 1) << name.toStdString();
    EXPECT_EQ(QVSheet::currentSheet(controller()->window()), nullptr);
}

TEST_F(MetadataEditRoadTest, CancelAfterTheFirstBatchKeepsWhatWasWrittenAndReportsNothing)
{
    const QStringList names = startWithSelectedPhotos(30);
    // Two batches at a time, so that some are still waiting when Cancel comes.
    delegate->exifToolManager()->setConcurrentWrites(2);
    AlertAnswerer alerts;
    ProgressSheetCanceller watch(
        [](const QString& line) { return !line.startsWith(QLatin1String("Writing ratings: 0 ")); });
    trigger(15);
    watch.stop();
    ASSERT_TRUE(watch.cancelled);
    // The batches with the tool when Cancel came end without the window.
    EXPECT_TRUE(waitUntil([&] { return !delegate->scanOperationQueue()->isHeld(); }, 30000));
    EXPECT_TRUE(alerts.texts.isEmpty());
    // Each photo's catalogue rating is what its file holds; the batches not
    // begun when Cancel came wrote nothing.
    const int written = expectRowsAgreeWithFiles(names, 5);
    EXPECT_GE(written, 3);
    EXPECT_LT(written, 30);
    EXPECT_EQ(QVSheet::currentSheet(controller()->window()), nullptr);
    EXPECT_FALSE(delegate->scanOperationQueue()->isSuspended());
}

TEST_F(MetadataEditRoadTest, RegroupAndRemovalRequestsCarryTheScanStateInForce)
{
    QVAppDelegate& d = startWithPhotos({"a.jpg"}, {12, 5});
    select({"a.jpg"});
    QVMetadataEditCommands commands(d, *controller());
    const QVMetadataEditCommands::Chains chains = browser()->selectedFileGroupTreeArray(
        [](const QVGroupItem::Ptr&, const QVImageFileItem::Ptr& item) { return item->isSelected(); }, true);
    ASSERT_EQ(chains.size(), 1);

    // A smart filter whose predicate cannot be read, and no search text.
    d.setSmartFilterPredicateArray(
        {QVariantMap{{"name", "broken"}, {"isSelected", true}, {"predicate", QByteArray("not an archive")}}});
    d.setFilter(8 | 2);
    QVariantMap regroup = commands.regroupDictionary(chains, nullptr, true);
    EXPECT_EQ(regroup.value("GroupTypeArray").toList(), QVariantList({12, 5}));
    EXPECT_EQ(regroup.value("Filter").toULongLong(), 10u);
    EXPECT_TRUE(regroup.value("UpdateScrollCapture").toBool());
    EXPECT_EQ(regroup.value("UpdateFileItemArray").value<QVGroupItemChainArray>().size(), 1);
    for (const char* key : {"Database", "WorkGroupItemArray", "SortType", "DescendingSort", "AttachOperationArray",
                            "GroupOrderDict"})
        EXPECT_TRUE(regroup.contains(QLatin1String(key))) << key;
    EXPECT_FALSE(regroup.contains("SmartFilterPredicate"));
    EXPECT_FALSE(regroup.contains("SearchString"));
    EXPECT_FALSE(commands.regroupTest({11}, {QStringLiteral("Flagged")}).regroup);
    EXPECT_TRUE(commands.regroupTest({11, 5}, {}).regroup);

    d.setSearchString(QStringLiteral("a"));
    regroup = commands.regroupDictionary(chains, nullptr, false);
    EXPECT_EQ(regroup.value("SearchString").toString(), "a");
    EXPECT_FALSE(regroup.contains("UpdateScrollCapture"));

    // In the duplicates view the grouping in force is [65].
    d.setFilter(4);
    const QVariantMap removal = commands.removalDictionary(chains);
    EXPECT_EQ(removal.value("GroupTypeArray").toList(), QVariantList({65}));
    EXPECT_EQ(removal.value("GroupItemArray").value<QVGroupItemChainArray>().size(), 1);
    EXPECT_EQ(removal.keys(), QStringList({"AttachOperationArray", "GroupItemArray", "GroupOrderDict",
                                           "GroupTypeArray", "WorkGroupItemArray"}));
    d.setFilter(0);
    d.setSmartFilterPredicateArray({});
}

TEST_F(MetadataEditRoadTest, RotationKindsAndRotationAsTakenFromEachOrientation)
{
    QStringList names;
    for (int orientation = 1; orientation <= 8; ++orientation)
        names << QStringLiteral("o%1.jpg").arg(orientation);
    startWithPhotos(names, {5}, [](const QString& path) {
        const QString orientation = QFileInfo(path).baseName().mid(1);
        EXPECT_TRUE(exifTool(path, {QStringLiteral("-Orientation#=") + orientation}));
    });
    const double asTaken[] = {0, 0, 180, 0, 0, -90, 0, 90};
    const auto angles = [&] {
        QList<double> list;
        for (const QString& name : names)
            list << photo(name)->rotateAngle();
        return list;
    };
    const auto stored = [&] {
        QList<double> list;
        for (const QString& name : names)
            list << column(name, "RotateAngle").toDouble();
        return list;
    };
    const QList<double> expected(std::begin(asTaken), std::end(asTaken));
    select(names);

    // Reset brings every photo to 0; reset again writes nothing.
    EXPECT_TRUE(controller()->doRotate(3));
    EXPECT_EQ(angles(), QList<double>(8, 0.0));
    EXPECT_EQ(stored(), QList<double>(8, 0.0));
    EXPECT_FALSE(controller()->doRotate(3));
    // As taken follows each stored orientation.
    EXPECT_TRUE(controller()->doRotate(2));
    EXPECT_EQ(angles(), expected);
    EXPECT_EQ(stored(), expected);
    EXPECT_FALSE(controller()->doRotate(2));

    // Turns keep the sign of the sum: right from 0 is -90, four rights are 0.
    select({"o1.jpg"});
    const QList<std::pair<int, double>> turns{{3, -90}, {3, -180}, {3, -270}, {3, 0}, {2, 90}, {3, 0}, {3, -90}, {2, 0}};
    for (const auto& [item, angle] : turns) {
        trigger(item);
        EXPECT_EQ(photo("o1.jpg")->rotateAngle(), angle);
        EXPECT_EQ(column("o1.jpg", "RotateAngle").toDouble(), angle);
    }
    // Nothing selected: nothing turns.
    select({});
    EXPECT_FALSE(controller()->doRotate(0));
    // The large view's form answers NO while it has no pane to turn.
    select({"o1.jpg"});
    EXPECT_FALSE(controller()->image_doRotate(0));
    EXPECT_EQ(photo("o1.jpg")->rotateAngle(), 0.0);
}

TEST_F(MetadataEditRoadTest, FlagOnAMixedSelectionFlagsAllThenUnflaggingUnderTheFilterRemoves)
{
    QVAppDelegate& d = startWithPhotos({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    select({"a.jpg"});
    trigger(1);
    ASSERT_TRUE(photo("a.jpg")->flagged());

    // Two of three change, and the badge grows from the bottom centre to a
    // 60-point square in the middle of the browser's pane.
    select({"a.jpg", "b.jpg", "c.jpg"});
    {
        QVMetadataEditCommands commands(d, *controller());
        commands.flagClicked();
        EXPECT_EQ(commands.changedList().size(), 2);
    }
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        EXPECT_TRUE(photo(QLatin1String(name))->flagged()) << name;
        EXPECT_EQ(column(QLatin1String(name), "FileFlag").toInt(), 1) << name;
    }
    EXPECT_FALSE(photo("d.jpg")->flagged());
    QLabel* badge = QVMetadataEditCommands::flagBadgeView(controller()->thumbnailView(), false);
    ASSERT_TRUE(badge);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(QVMetadataEditCommands::flagBadgeState(), 1);
    const QRect pane = controller()->thumbnailView()->rect();
    const QRect middle(int(std::rint((pane.width() - 60) * 0.5)), int(std::rint((pane.height() - 60) * 0.5)), 60, 60);
    EXPECT_TRUE(waitUntil([&] { return badge->geometry() == middle; }, 2000)) << badge->geometry().x();
    ASSERT_TRUE(waitUntil([&] { return badge->isHidden(); }, 2000));
    EXPECT_EQ(QVMetadataEditCommands::flagBadgeState(), 0);

    // With the flagged-only filter, unflagging takes the photos out at once.
    d.setFilter(1);
    const qint64 a = photo("a.jpg")->fileId();
    select({"a.jpg", "b.jpg"});
    trigger(1);
    EXPECT_EQ(listedPhotos(), QStringList({"c.jpg", "d.jpg"}));
    EXPECT_EQ(db().imageFileDataWithIdAndFields(a, {QStringLiteral("FileFlag")}).toList().value(0).toInt(), 0);
    EXPECT_EQ(QVMetadataEditCommands::flagBadgeState(), -1);
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(listedPhotos(), QStringList({"c.jpg", "d.jpg"}));
}

TEST_F(MetadataEditRoadTest, ARegroupAfterARatingMovesThePhotoToItsNewGroup)
{
    startWithPhotos({"a.jpg", "b.jpg", "c.jpg"}, {12});
    ASSERT_EQ(shownGroups(), QList<QStringList>({{"a.jpg", "b.jpg", "c.jpg"}}));
    select({"b.jpg"});
    trigger(12);
    ASSERT_TRUE(waitUntil([&] { return shownGroups().size() == 2; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_TRUE(shownGroups().contains(QStringList({"b.jpg"})));
    EXPECT_TRUE(shownGroups().contains(QStringList({"a.jpg", "c.jpg"})));
    // The regroup found the edited photo where the scan put it: the shown
    // photo is the item the command changed.
    EXPECT_EQ(photo("b.jpg")->star(), 2u);
}

TEST_F(MetadataEditRoadTest, TheInfoPanelsShowTheSelectionAndTheirControlsEditIt)
{
    startWithPhotos({"one.jpg", "two.jpg"});
    controller()->generalInfo();
    QVGeneralInfoView* panel = controller()->generalInfoView();
    select({"one.jpg"});
    ASSERT_EQ(panel->selectedCount(), 1);
    EXPECT_EQ(panel->infoDict().value("FileName").toString(), "one.jpg");
    EXPECT_EQ(panel->infoDict().value("FileLocation").toString(), path(QStringLiteral("vol/A")));

    QTest::mouseClick(panel->flagButton(), Qt::LeftButton);
    EXPECT_EQ(column("one.jpg", "FileFlag").toInt(), 1);
    EXPECT_TRUE(panel->infoDict().value("FileFlag").toBool()); // refreshed after the command

    QTest::mouseClick(panel->ratingIndicator(), Qt::LeftButton, {}, QPoint(3 * 16 + 8, 8));
    EXPECT_EQ(fileValue(file("one.jpg"), "-Rating").toInt(), 4);
    EXPECT_EQ(panel->infoDict().value("FileStars").toInt(), 4);

    QVTagTokenField* keywords = panel->keywordsTokenField();
    keywords->setText(QStringLiteral("sea, sun"));
    Q_EMIT keywords->editingFinished();
    EXPECT_EQ(fileValue(file("one.jpg"), "-Keywords").toStringList(), (QStringList{"sea", "sun"}));
    EXPECT_EQ(keywords->text(), "sea,sun");
    EXPECT_FALSE(platform::isAbsent(column("one.jpg", "Tag")));
    EXPECT_TRUE(platform::isAbsent(column("two.jpg", "Tag")));

    // The metadata tab refreshes for the selection when it is shown.
    controller()->moreInfo();
    select({"one.jpg", "two.jpg"});
    EXPECT_EQ(controller()->moreInfoContainerView()->infoView()->selectCount(), 2u);
    EXPECT_EQ(panel->selectedCount(), 1); // the hidden tab is left alone
}

} // namespace

namespace {

TEST(MetadataEditSteps, TheProgressBarMovesWithTimeUntilTheFirstBatchThenWithTheCount)
{
    const struct {
        qint64 done;
        qint64 total;
        double seconds;
        double value;
    } cases[] = {{0, 12, 0, 0}, {0, 12, 1.5, 0.05}, {0, 12, 3, 0.1}, {0, 12, 9, 0.1},
                 {3, 12, 0.5, 0.325}, {12, 12, 4, 1.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(QVMetadataEditCommands::progressBarValue(c.done, c.total, c.seconds), c.value)
            << c.done << " " << c.seconds;
}

TEST(MetadataEditSteps, TurnsKeepTheSignOfTheSum)
{
    const struct {
        double angle;
        double delta;
        double turned;
    } cases[] = {{0, -90, -90}, {-90, 90, 0}, {-270, -90, 0}, {270, 90, 0}, {180, 90, 270}, {-180, -90, -270}};
    for (const auto& c : cases)
        EXPECT_EQ(QVMetadataEditCommands::turnedAngle(c.angle, c.delta), c.turned) << c.angle << " " << c.delta;
}

} // namespace
