// The road of a scan request through the started hub with the real scan
// passes: selecting a root folder catalogues its photos, shows their groups
// in the window and stops the spinner once the last pass has ended; a forced
// scan after changes on disk reconciles them.
#include "QVScanRoadTestSupport.h"
#include "support/TestPhoto.h"
#include "support/TestRawFile.h"
#include "support/TestSupport.h"

#include "controls/QVProgressIndicator.h"
#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainWindowController.h"
#include "model/QVGroupTreeDataSource.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVUndecodableNameReport.h"

#include <QImage>
#include <QMap>
#include <QListWidget>

#include <fcntl.h>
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
    addStoredRoot(QStringLiteral("vol/A"));
    QVAppDelegateServices services = withFixedSourceList(QVAppComposition::services());
    QStringList notices;
    services.showAlert = [&notices](QVAppDelegate&, const QString& message, const QString& text) {
        notices << message + QLatin1Char('|') + text;
    };
    QVAppDelegate& d = start(services);
    fixedSourceList->select({path(QStringLiteral("vol/A"))});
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

} // namespace
