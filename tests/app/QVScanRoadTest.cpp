// The road of a scan request through the started hub with the real scan
// passes: selecting a root folder catalogues its photos, shows their groups
// in the window and stops the spinner once the last pass has ended; a forced
// scan after changes on disk reconciles them.
#include "QVScanRoadTestSupport.h"
#include "core/QVAppDelegateFileSystemEvents.h"
#include "platform/FileSystemEventStream.h"
#include "platform/ImageReaderLostFiles.h"
#include "platform/ImageReaderProcessTestSupport.h"
#include "support/TestPhoto.h"
#include "support/TestRawFile.h"
#include "support/TestSupport.h"

#include "controls/QVProgressIndicator.h"
#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainWindowController.h"
#include "model/QVGroupTreeDataSource.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVUndecodableNameReport.h"

#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QListWidget>

#include <cerrno>

#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using larkspin::test::waitUntil;

class ScanRoadTest : public larkspin::test::ScanRoadFixture {
protected:
    QStringList catalogueNames() const
    {
        QStringList names;
        QVDatabaseResultSet rows =
            delegate->mainFileDb()->executeQuery(QStringLiteral("select FileName from ImageFile order by FileName"));
        while (rows.next())
            names << rows.value(0).toString();
        return names;
    }
    // "name WxH date make model" of each catalogued photo, by name.
    QStringList cataloguedFacts() const
    {
        QStringList facts;
        QVDatabaseResultSet rows = delegate->mainFileDb()->executeQuery(QStringLiteral(
            "select FileName, ImageWidth, ImageHeight, Exif.DateTimeOriginal, Tiff.Make, Tiff.Model from ImageFile "
            "left join Exif on Exif.FileId = ImageFile.Id left join Tiff on Tiff.FileId = ImageFile.Id "
            "order by FileName"));
        while (rows.next())
            facts << QStringLiteral("%1 %2x%3 %4 %5 %6")
                         .arg(rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString(),
                              rows.value(3).toString(), rows.value(4).toString(), rows.value(5).toString());
        return facts;
    }
    // The stored thumbnails by file name.
    QMap<QString, QImage> thumbnails() const
    {
        QMap<qint64, QString> names;
        QVDatabaseResultSet files =
            delegate->mainFileDb()->executeQuery(QStringLiteral("select Id, FileName from ImageFile"));
        while (files.next())
            names.insert(files.value(0).toLongLong(), files.value(1).toString());
        QMap<QString, QImage> images;
        QVDatabaseResultSet rows =
            delegate->mainThumbDb()->executeQuery(QStringLiteral("select FileId, Data from Thumbnail"));
        while (rows.next())
            images.insert(names.value(rows.value(0).toLongLong()), QImage::fromData(rows.value(1).toByteArray()));
        return images;
    }
    // Starts with the root folder `relative` selected, its notices recorded
    // as "message|text".
    QVAppDelegate& startWithNotices(const QString& relative, QStringList* notices)
    {
        addStoredRoot(relative);
        QVAppDelegateServices services = withFixedSourceList(QVAppComposition::services());
        services.showAlert = [notices](QVAppDelegate&, const QString& message, const QString& text) {
            *notices << message + QLatin1Char('|') + text;
        };
        QVAppDelegate& d = start(services);
        fixedSourceList->select({path(relative)});
        return d;
    }
    // Scans the root folder `relative` until its photos and thumbnails are in.
    void scanRoot(const QString& relative, int photos)
    {
        addStoredRoot(relative);
        QVAppDelegate& d = start(withFixedSourceList(QVAppComposition::services()));
        fixedSourceList->select({path(relative)});
        d.scan(false);
        ASSERT_TRUE(waitUntil([&] { return idle() && thumbnails().size() == photos; }, 30000))
            << cataloguedFacts().join(QLatin1Char('\n')).toStdString();
    }
};

TEST_F(ScanRoadTest, SelectingARootCataloguesShowsAndReconcilesItsPhotos)
{
    writeJpeg(QStringLiteral("vol/A/one.jpg"));
    writeJpeg(QStringLiteral("vol/A/Sub/two.jpg"));
    addStoredRoot(QStringLiteral("vol/A"));
    platform::UserDefaults::setObject(QStringLiteral("GroupTypeArray"), QVariantList{5});
    QVAppDelegate& d = start(withFixedSourceList(QVAppComposition::services()));
    larkspin::test::FixedSourceList* sourceList = fixedSourceList;

    sourceList->select({path(QStringLiteral("vol/A"))});
    d.scan(false);
    ASSERT_TRUE(waitUntil([&] { return idle() && !listedPhotos().isEmpty(); }, 20000));
    EXPECT_EQ(catalogueNames(), QStringList({"one.jpg", "two.jpg"}));
    QVGroupTreeDataSource* groups = d.mainWindowController()->groupTreeDataSource();
    EXPECT_EQ(groups->rowCount(), 2); // the folders A and Sub

    // One file goes, one comes; a forced scan reconciles both.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("vol/A/Sub/two.jpg"))));
    writeJpeg(QStringLiteral("vol/A/three.jpg"));
    d.scan(true);
    ASSERT_TRUE(waitUntil([&] { return idle() && catalogueNames() == QStringList({"one.jpg", "three.jpg"}); },
                          20000));
    ASSERT_TRUE(waitUntil([&] { return groups->rowCount() == 1; }, 5000));
    EXPECT_EQ(listedPhotos(), QStringList({"one.jpg", "three.jpg"}));
}

// Names that are not UTF-8 (Latin-1 names of old cameras) name files the
// program cannot open: the scan says so once, on standard error and in one
// notice with the folders, the count and the names escaped; the other
// files of those folders are catalogued as ever.
TEST_F(ScanRoadTest, NamesThatAreNotUtf8AreToldOnceAndTheOtherFilesCatalogued)
{
    QVUndecodableNameReport::shared().clear();
    writeJpeg(QStringLiteral("vol/A/good.jpg"));
    writeJpeg(QStringLiteral("vol/A/Sub/fine.jpg"));
    QFile source(path(QStringLiteral("vol/A/good.jpg")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray photo = source.readAll();
    const QList<QByteArray> rawNames{QFile::encodeName(path(QStringLiteral("vol/A/"))) + "caf\xE9.jpg",
                                     QFile::encodeName(path(QStringLiteral("vol/A/Sub/"))) + "\xC9t\xE9 1.jpg"};
    // Qt cannot name these files to remove them with the test's folder.
    const std::shared_ptr<void> removal(nullptr, [rawNames](void*) {
        for (const QByteArray& raw : rawNames)
            ::unlink(raw.constData());
    });
    for (const QByteArray& raw : rawNames) {
        const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, photo.constData(), size_t(photo.size())), ssize_t(photo.size()));
        ::close(fd);
    }
    QStringList notices;
    QVAppDelegate& d = startWithNotices(QStringLiteral("vol/A"), &notices);
    testing::internal::CaptureStderr();
    d.scan(false);
    const bool scanned = waitUntil([&] { return idle() && catalogueNames().size() == 2; }, 20000);
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(scanned);
    EXPECT_EQ(catalogueNames(), QStringList({"fine.jpg", "good.jpg"}));
    ASSERT_EQ(notices.size(), 1);
    const QString& notice = notices.first();
    EXPECT_TRUE(notice.contains(QStringLiteral("caf\\xE9.jpg"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("\\xC9t\\xE9 1.jpg"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(path(QStringLiteral("vol/A/Sub")))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("UTF-8"))) << notice.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("2 file(s) not catalogued"))) << errors.toStdString();

    // The next scan meets the same names and says nothing more.
    d.scan(true);
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 20000));
    EXPECT_EQ(notices.size(), 1);
}

// Removes the tree below the open folder `fd` and closes it, by relative
// names, which also reaches paths too long to be named whole.
void removeTreeAt(int fd)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (::unlinkat(fd, name.constData(), 0) == 0)
            continue;
        const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (child >= 0)
            removeTreeAt(child);
        ::unlinkat(fd, name.constData(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

// A photo whose path is longer than the system opens is told in the same
// notice as names that are not UTF-8, with the folder that holds it; the
// photos beside it are catalogued.
TEST_F(ScanRoadTest, PathsTooLongToOpenAreToldWithTheirFolder)
{
    QVUndecodableNameReport::shared().clear();
    writeJpeg(QStringLiteral("vol/A/good.jpg"));
    QFile source(path(QStringLiteral("vol/A/good.jpg")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray photo = source.readAll();
    const QByteArray top = QFile::encodeName(path(QStringLiteral("vol/A")));
    const QByteArray deepName = "photo-deep.jpg";
    // Folders down to a path 10 bytes short of PATH_MAX, made one inside the
    // other by relative names; the photo's path there is too long.
    const int rootFd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(rootFd, 0);
    const std::shared_ptr<void> removal(nullptr, [top](void*) {
        const int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            removeTreeAt(fd);
    });
    QByteArray deepFolder = top;
    int fd = rootFd;
    while (deepFolder.size() < PATH_MAX - 10) {
        const QByteArray name(std::min<qsizetype>(200, PATH_MAX - 10 - deepFolder.size() - 1), 'd');
        ASSERT_EQ(::mkdirat(fd, name.constData(), 0755), 0);
        const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(child, 0);
        fd = child;
        deepFolder += '/' + name;
    }
    const int file = ::openat(fd, deepName.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, photo.constData(), size_t(photo.size())), ssize_t(photo.size()));
    ::close(file);
    ::close(fd);
    ASSERT_GE(deepFolder.size() + 1 + deepName.size(), PATH_MAX);

    QStringList notices;
    QVAppDelegate& d = startWithNotices(QStringLiteral("vol/A"), &notices);
    testing::internal::CaptureStderr();
    d.scan(false);
    const bool scanned = waitUntil([&] { return idle() && !notices.isEmpty(); }, 20000);
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(scanned);
    EXPECT_EQ(catalogueNames(), QStringList{"good.jpg"});
    ASSERT_EQ(notices.size(), 1);
    const QString& notice = notices.first();
    EXPECT_TRUE(notice.startsWith(platform::localized("TooLongPaths"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QString::fromLatin1(deepName))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QFile::decodeName(deepFolder))) << notice.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("1 file(s) or folder(s) not catalogued"))) << errors.toStdString();
}

// Formats of other readers: a JPEG XL photo and a raw whose sensor data
// cannot be decoded are catalogued with their facts and get thumbnails
// (the raw's from its embedded preview).
TEST_F(ScanRoadTest, JpegXlAndUndecodableRawPhotosAreCataloguedWithThumbnails)
{
    using larkspin::test::TestPhoto;
    using larkspin::test::TestRawFile;
    mkdir(QStringLiteral("vol/A"));
    const TestPhoto camera{"Maker", "Camera Two", 1, "2020:03:04 05:06:07"};
    ASSERT_TRUE(camera.writeJxl(path(QStringLiteral("vol/A/photo.jxl")), TestPhoto::pixels({640, 480})));
    QFile raw(path(QStringLiteral("vol/A/raw.dng")));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(TestRawFile::undecodableDng({3000, 2000}, TestPhoto{}.jpeg(TestPhoto::pixels({400, 300})), {400, 300}, 1,
                                          TestRawFile::PreviewIn::FirstDirectory));
    raw.close();

    scanRoot(QStringLiteral("vol/A"), 2);
    EXPECT_EQ(cataloguedFacts(), QStringList({"photo.jxl 640x480 2020:03:04 05:06:07 Maker Camera Two",
                                              "raw.dng 3000x2000  Maker Camera One"}));
    const QMap<QString, QImage> stored = thumbnails();
    for (const QString& name : {QStringLiteral("photo.jxl"), QStringLiteral("raw.dng")}) {
        const QImage thumbnail = stored.value(name);
        ASSERT_FALSE(thumbnail.isNull()) << name.toStdString();
        EXPECT_EQ(thumbnail.width(), 256) << name.toStdString();
        EXPECT_GT(QColor(thumbnail.pixel(10, 10)).red(), 200) << name.toStdString() << " shows the photo";
    }
}

// A Canon CR3, which exiv2 cannot parse, is catalogued with what libraw
// reads of it.
TEST_F(ScanRoadTest, CanonCr3IsCataloguedWithItsCameraDateAndSize)
{
    LARKSPIN_REQUIRE_CORPUS();
    mkdir(QStringLiteral("vol/A"));
    ASSERT_TRUE(QFile::copy(larkspin::test::corpusPath(QStringLiteral("formats/exiftool/images/CanonRaw.cr3")),
                            path(QStringLiteral("vol/A/CanonRaw.cr3"))));
    addStoredRoot(QStringLiteral("vol/A"));
    QVAppDelegate& d = start(withFixedSourceList(QVAppComposition::services()));
    fixedSourceList->select({path(QStringLiteral("vol/A"))});
    d.scan(false);
    ASSERT_TRUE(waitUntil([&] { return idle() && !catalogueNames().isEmpty(); }, 30000));
    EXPECT_EQ(cataloguedFacts(), QStringList{"CanonRaw.cr3 6024x4020 2018:02:21 12:08:56 Canon Canon EOS M50"});
}

// A CR3 of a body libraw does not know, without its sensor data: its facts
// come from the file's own boxes, its thumbnail and large view from the
// preview it embeds.
TEST_F(ScanRoadTest, CanonCr3OfANewerBodyHasItsFactsThumbnailAndLargeView)
{
    LARKSPIN_REQUIRE_CORPUS();
    mkdir(QStringLiteral("vol/A"));
    const QString file = path(QStringLiteral("vol/A/R6.CR3"));
    ASSERT_TRUE(
        QFile::copy(larkspin::test::corpusPath(QStringLiteral("formats/exiv2-cr3/Canon-R6-pruned.CR3")), file));
    scanRoot(QStringLiteral("vol/A"), 1);
    EXPECT_EQ(cataloguedFacts(), QStringList{"R6.CR3 3408x2272 2021:05:12 12:21:21 Canon Canon EOS R6"});
    QVDatabaseResultSet lens = delegate->mainFileDb()->executeQuery(QStringLiteral("select LensModel from Exif"));
    ASSERT_TRUE(lens.next());
    EXPECT_EQ(lens.value(0).toString(), QStringLiteral("RF70-200mm F2.8 L IS USM"));
    EXPECT_EQ(thumbnails().value(QStringLiteral("R6.CR3")).size(), QSize(256, 171));
    const auto importer = QVImageImporterManager::sharedManager()->imageImporterForImageURL(file);
    ASSERT_TRUE(importer);
    EXPECT_EQ(QVImageImporterManager::createImageWithMaxSize(0, 0, importer, {}).size(), QSize(1620, 1080));
}

// Files that hold a reader up (two the test reader holds, and two CR3 with
// a box of impossible length, which sent libraw round for ever) beside
// twenty good photos: every good photo has its row and thumbnail while the
// held files are still held; the held ones are catalogued with their name,
// size and type once their reader overran its bound, and no reader is
// asked about them again in that run; the next start asks once more, and
// held up again they are asked about no more at any start, for a scan, a
// thumbnail or a decode. The CR3 files are read by their own boxes.
TEST_F(ScanRoadTest, FilesThatHoldAReaderUpHoldUpNoOtherAndAreReadOnce)
{
    LARKSPIN_REQUIRE_CORPUS();
    const larkspin::test::ReaderModeGuard guard(true);
    const larkspin::test::HoldingReader reader;
    ASSERT_TRUE(reader.isValid());
    platform::ImageReaderPool::setMetadataTimeoutMs(8000);
    platform::ImageReaderPool::setImageTimeoutMs(8000);
    QStringList good;
    for (int i = 0; i < 20; ++i) {
        good << QStringLiteral("photo%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        writeJpeg(QStringLiteral("vol/A/") + good.last());
    }
    const QStringList held{QStringLiteral("held1.jpg"), QStringLiteral("held2.jpg")};
    for (const QString& name : held) {
        writeJpeg(QStringLiteral("vol/A/") + name);
        reader.hold(name);
    }
    QFile source(larkspin::test::corpusPath(QStringLiteral("formats/exiv2-cr3/Canon-R6-pruned.CR3")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray cr3 = source.readAll();
    for (const char* box : {"moov", "stsd"}) {
        QFile file(path(QStringLiteral("vol/A/%1.cr3").arg(QLatin1String(box))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(larkspin::test::TestRawFile::withImpossibleBoxLength(cr3, box));
    }
    const auto hasThumbnails = [&](const QStringList& names) {
        const QMap<QString, QImage> stored = thumbnails();
        return std::all_of(names.cbegin(), names.cend(), [&](const QString& name) { return stored.contains(name); });
    };

    addStoredRoot(QStringLiteral("vol/A"));
    const auto startAndScan = [&] {
        QVAppDelegate& d = start(withFixedSourceList(QVAppComposition::services()));
        fixedSourceList->select({path(QStringLiteral("vol/A"))});
        d.scan(false);
    };
    startAndScan();
    ASSERT_TRUE(waitUntil([&] { return hasThumbnails(good); }, 20000));
    EXPECT_EQ(reader.askedCount(held.at(0)), 1);
    EXPECT_EQ(reader.askedCount(held.at(1)), 1);
    const QStringList named = catalogueNames();
    EXPECT_FALSE(named.contains(held.at(0)) || named.contains(held.at(1))) << "still held";

    ASSERT_TRUE(waitUntil([&] { return idle() && catalogueNames().size() == 24; }, 30000))
        << catalogueNames().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(hasThumbnails({QStringLiteral("stsd.cr3")}));
    QVDatabaseResultSet rows = delegate->mainFileDb()->executeQuery(
        QStringLiteral("select FileName, FileSize, UTIType from ImageFile where FileName like 'held%' order by FileName"));
    for (const QString& name : held) {
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.value(0).toString(), name);
        EXPECT_EQ(rows.value(1).toLongLong(), QFileInfo(path(QStringLiteral("vol/A/") + name)).size());
        EXPECT_EQ(rows.value(2).toString(), QStringLiteral("public.jpeg"));
        EXPECT_TRUE(platform::ImageReaderLostFiles::isLost(path(QStringLiteral("vol/A/") + name)));
    }
    rows.close();
    for (const char* box : {"moov.cr3", "stsd.cr3"})
        EXPECT_FALSE(platform::ImageReaderLostFiles::isLost(path(QStringLiteral("vol/A/") + QLatin1String(box))));

    // After a restart the thumbnails missing ask once more, and the files
    // hold their readers up again.
    platform::ImageReaderPool::setMetadataTimeoutMs(1000);
    platform::ImageReaderPool::setImageTimeoutMs(1000);
    const auto bothLost = [&] {
        return std::all_of(held.cbegin(), held.cend(), [&](const QString& name) {
            return platform::ImageReaderLostFiles::isLost(path(QStringLiteral("vol/A/") + name));
        });
    };
    delegate.reset();
    startAndScan();
    EXPECT_FALSE(bothLost());
    ASSERT_TRUE(waitUntil([&] { return idle() && listedPhotos().size() == 24 && bothLost(); }, 30000));
    const int askedThen = reader.askedCount(held.at(0)) + reader.askedCount(held.at(1));
    EXPECT_GE(askedThen, 4);

    // After the next: a scan, the thumbnails missing and a decode.
    delegate.reset();
    startAndScan();
    ASSERT_TRUE(waitUntil([&] { return idle() && listedPhotos().size() == 24; }, 30000));
    EXPECT_TRUE(bothLost());
    const QString first = path(QStringLiteral("vol/A/") + held.at(0));
    const auto importer = QVImageImporterManager::sharedManager()->imageImporterForImageURL(first);
    ASSERT_TRUE(importer);
    EXPECT_TRUE(QVImageImporterManager::createImageWithMaxSize(0, 0, importer, {}).isNull());
    EXPECT_FALSE(hasThumbnails({held.at(0)}) || hasThumbnails({held.at(1)}));
    EXPECT_EQ(reader.askedCount(held.at(0)) + reader.askedCount(held.at(1)), askedThen);
}

// Folders whose watches the system refuses (at the watch limit, or for
// another reason): one notice in the run says how many and how to raise
// the limit; a photo added to one is catalogued at the next look on the
// timer, and at one when the program comes to the front.
TEST_F(ScanRoadTest, FoldersThatCannotBeWatchedAreToldOnceAndLookedAtAgain)
{
    using Events = QVAppDelegateFileSystemEvents;
    writeJpeg(QStringLiteral("vol/A/one.jpg"));
    writeJpeg(QStringLiteral("vol/A/Sub/two.jpg"));
    mkdir(QStringLiteral("vol/A/Other"));
    platform::FileSystemEventStream::setWatchFailureForTesting([](const QString& folder) {
        return folder.endsWith(QLatin1String("/Sub")) ? ENOSPC : folder.endsWith(QLatin1String("/Other")) ? EACCES : 0;
    });
    Events::setUnwatchedRescanIntervalMs(1000);
    const std::shared_ptr<void> restore(nullptr, [](void*) {
        platform::FileSystemEventStream::setWatchFailureForTesting({});
        Events::setUnwatchedRescanIntervalMs(Events::defaultUnwatchedRescanIntervalMs);
    });
    QStringList notices;
    QVAppDelegate& d = startWithNotices(QStringLiteral("vol/A"), &notices);
    d.scan(false);
    ASSERT_TRUE(waitUntil([&] { return idle() && catalogueNames().size() == 2 && !notices.isEmpty(); }, 20000));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains(QStringLiteral("2 folder(s)"))) << notices.first().toStdString();
    EXPECT_TRUE(notices.first().contains(QStringLiteral("sysctl fs.inotify.max_user_watches")));
    EXPECT_TRUE(notices.first().contains(path(QStringLiteral("vol/A/Other"))));

    writeJpeg(QStringLiteral("vol/A/Sub/three.jpg"));
    EXPECT_TRUE(waitUntil([&] { return catalogueNames().contains(QStringLiteral("three.jpg")); }, 10000));

    // Coming to the front looks at once.
    Events::setUnwatchedRescanIntervalMs(Events::defaultUnwatchedRescanIntervalMs);
    Events::foldersUnwatched(d, d.fileSystemWatcher()->unwatchedFolders());
    writeJpeg(QStringLiteral("vol/A/Other/four.jpg"));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(waitUntil([&] { return catalogueNames().contains(QStringLiteral("four.jpg")); }, 10000));
    EXPECT_EQ(notices.size(), 1);
}

} // namespace
