#include "QVDiskPassTestSupport.h"

#include "core/QVDatabaseResultSet.h"
#include "core/QVOpenFiles.h"
#include "model/QVGroupTreeDataSource.h"
#include "platform/Null.h"
#include "scan/QVScanFolderOperation.h"
#include "scan/QVScanFolderTask.h"
#include "scan/QVScanNewFileBatch.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QUrl>

using disktest::DiskPassFixture;

namespace {

// The tree of a first scan: photos at the root, in a subfolder and in a
// subfolder of that, some tagged; a folder with no image; a hidden file and
// a hidden folder.
class DiskPassTest : public DiskPassFixture {
protected:
    void writeTree()
    {
        writeJpeg(QStringLiteral("a.jpg"), QSize(64, 48));
        writeJpeg(QStringLiteral("b.jpg"), QSize(40, 30));
        ASSERT_TRUE(exifTool(photoPath(QStringLiteral("b.jpg")),
                             {"-IPTC:Keywords=sea", "-IPTC:Keywords=sky", "-XMP:Rating=3"}));
        writeJpeg(QStringLiteral("Trip/c.jpg"), QSize(30, 20));
        ASSERT_TRUE(exifTool(photoPath(QStringLiteral("Trip/c.jpg")),
                             {"-GPSLatitude=43.46", "-GPSLatitudeRef=N", "-GPSLongitude=11.88",
                              "-GPSLongitudeRef=E"}));
        writeJpeg(QStringLiteral("Trip/Day2/d.jpg"));
        writeText(QStringLiteral("Notes/readme.txt"));
        writeJpeg(QStringLiteral(".hidden.jpg"));
        writeJpeg(QStringLiteral(".cache/e.jpg"));
    }
    void writeText(const QString& relative) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(photoPath(relative)).absolutePath()));
        QFile file(photoPath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image");
    }
    std::shared_ptr<QVScanFolderOperation> diskPass(const QVariantMap& dictionary)
    {
        return QVScanFolderOperation::scanFolderOperationWithDictionary(dictionary);
    }
    QVariant fileColumn(const QString& name, const char* column)
    {
        return scalar(*db, QStringLiteral("select %1 from ImageFile where FileName = '%2'")
                               .arg(QLatin1String(column), name));
    }
    QVariant gpsLatitudeOf(const QString& name)
    {
        return scalar(*db, QStringLiteral("select g.Latitude from GPS as g, ImageFile as i "
                                          "where g.FileId = i.Id and i.FileName = '%1'")
                               .arg(name));
    }
};

} // namespace

TEST_F(DiskPassTest, FirstScanCataloguesEveryImageWithMetadataTreeAndThumbnails)
{
    writeTree();
    QVGroupTreeDataSource shown;
    QVGroupTreeDataSource::setMainDataSource(&shown);
    shown.setGroupItemArray_work(work);

    ASSERT_TRUE(runWithin(diskPass(scanDictionary({5, 12}))));

    EXPECT_EQ(catalogueNames(), QStringList({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    EXPECT_EQ(cataloguedPaths(aliasId), QStringList({"Trip/Day2/d.jpg", "Trip/c.jpg", "a.jpg", "b.jpg"}));
    // The root, Trip and Trip/Day2; the folder with no image has no row.
    EXPECT_EQ(rowsOf("Folder"), 3);
    EXPECT_EQ(fileColumn(QStringLiteral("a.jpg"), "ImageWidth").toInt(), 64);
    EXPECT_EQ(fileColumn(QStringLiteral("b.jpg"), "FileStars").toInt(), 3);
    QStringList tags;
    for (const QString& id : fileColumn(QStringLiteral("b.jpg"), "Tag").toString().split(QLatin1Char(',')))
        tags << db->tagWithTagId(id.toLongLong());
    EXPECT_EQ(tags, QStringList({"sea", "sky"}));
    EXPECT_NEAR(gpsLatitudeOf(QStringLiteral("c.jpg")).toDouble(), 43.46, 1e-6);
    EXPECT_EQ(orphanRows(), 0);
    EXPECT_EQ(thumbnailRows(), 4);
    EXPECT_EQ(scanEnds, 1);

    const QString expected =
        QStringLiteral("Photos(2){3-Star(1) No Rating(1)} Trip(1){No Rating(1)} Day2(1){No Rating(1)}");
    EXPECT_EQ(grouptest::treeText(*work), expected);
    EXPECT_TRUE(larkspin::test::waitUntil([&] { return grouptest::treeText(shown.groupItemArray()) == expected; }))
        << grouptest::treeText(shown.groupItemArray()).toStdString();
    QVGroupTreeDataSource::setMainDataSource(nullptr);
}

// The catalogue records which RatingPercent tags each new file holds, so
// that a rating writes plain values into those alone; NULL for a type whose
// tags the readers do not see.
TEST_F(DiskPassTest, NewFilesRecordTheirRatingPercentTags)
{
    const struct {
        const char* name;
        QStringList tags; // written with the real tool
        QVariant recorded;
    } files[] = {
        {"xmp.jpg", {"-XMP-microsoft:RatingPercent=50"}, 1},
        {"exif.jpg", {"-EXIF:RatingPercent=50"}, 2},
        {"both.jpg", {"-XMP-microsoft:RatingPercent=50", "-EXIF:RatingPercent=50"}, 3},
        {"neither.jpg", {"-XMP-xmp:Rating=3"}, 0},
        {"drawn.bmp", {}, platform::null()},
    };
    for (const auto& f : files) {
        const QString name = QLatin1String(f.name);
        if (f.tags.isEmpty()) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            ASSERT_TRUE(image.save(photoPath(name), "BMP"));
        } else {
            writeJpeg(name);
            ASSERT_TRUE(exifTool(photoPath(name), f.tags)) << f.name;
        }
    }
    ASSERT_TRUE(runWithin(diskPass(scanDictionary())));
    for (const auto& f : files)
        EXPECT_EQ(fileColumn(QLatin1String(f.name), "RatingPercentTags"), f.recorded) << f.name;
}

TEST_F(DiskPassTest, LaterPassesInsertOnlyAddedAndRenamedFiles)
{
    writeTree();
    ASSERT_TRUE(runWithin(diskPass(scanDictionary())));
    const QList<qint64> before = rowCounts(aliasId);

    // A catalogued file written anew in place is its row's, read again and
    // shown by the walk's settlement like any change; its keywords are gone
    // with it. The others are left as they are.
    const qint64 rewritten = fileColumn(QStringLiteral("b.jpg"), "Id").toLongLong();
    writeJpeg(QStringLiteral("b.jpg"), QSize(80, 60));
    work->clear();
    ASSERT_TRUE(runWithin(diskPass(scanDictionary())));
    QList<qint64> withoutKeywords = before;
    withoutKeywords[6] = 0;
    EXPECT_EQ(rowCounts(aliasId), withoutKeywords);
    EXPECT_EQ(fileColumn(QStringLiteral("b.jpg"), "Id").toLongLong(), rewritten);
    EXPECT_EQ(fileColumn(QStringLiteral("b.jpg"), "ImageWidth").toInt(), 80);
    EXPECT_EQ(grouptest::treeText(*work), QStringLiteral("Photos(1)"));
    EXPECT_EQ(thumbnailRows(), 4);
    EXPECT_EQ(scanEnds, 2);
    work->clear();

    // The renamed file takes its row (and thumbnail) along: the file the
    // row records is no longer at the row's path. The added one is new.
    writeJpeg(QStringLiteral("Trip/new.jpg"));
    const qint64 renamed = fileColumn(QStringLiteral("a.jpg"), "Id").toLongLong();
    rename(QStringLiteral("vol/Photos/a.jpg"), QStringLiteral("vol/Photos/z.jpg"));
    ASSERT_TRUE(runWithin(diskPass(scanDictionary())));
    EXPECT_EQ(catalogueNames(), QStringList({"b.jpg", "c.jpg", "d.jpg", "new.jpg", "z.jpg"}));
    EXPECT_EQ(fileColumn(QStringLiteral("z.jpg"), "Id").toLongLong(), renamed);
    EXPECT_EQ(grouptest::treeText(*work), QStringLiteral("Photos(1) Trip(1)"));
    EXPECT_EQ(thumbnailRows(), 5);
    EXPECT_EQ(scanEnds, 3);
}

TEST_F(DiskPassTest, HiddenEntriesAndLinkedFoldersAreSkippedLinkedFilesFollowed)
{
    writeJpeg(QStringLiteral("Trip/c.jpg"));
    writeJpeg(QStringLiteral(".hidden.jpg"));
    writeJpeg(QStringLiteral(".cache/e.jpg"));
    // A loop back to the root, a link to a folder elsewhere, a link to a
    // file and a dangling link.
    ASSERT_TRUE(QFile::link(photoPath(QString()), photoPath(QStringLiteral("Trip/loop"))));
    ASSERT_TRUE(QFile::link(photoPath(QStringLiteral("Trip")), photoPath(QStringLiteral("TripLink"))));
    ASSERT_TRUE(QFile::link(photoPath(QStringLiteral("Trip/c.jpg")), photoPath(QStringLiteral("linked.jpg"))));
    ASSERT_TRUE(QFile::link(photoPath(QStringLiteral("gone.jpg")), photoPath(QStringLiteral("dangling.jpg"))));

    ASSERT_TRUE(runWithin(diskPass(scanDictionary()), 30)) << "the walk did not end";
    EXPECT_EQ(cataloguedPaths(aliasId), QStringList({"Trip/c.jpg", "linked.jpg"}));
    EXPECT_EQ(rowsOf("Folder"), 2);
    EXPECT_EQ(scanEnds, 1);
}

TEST_F(DiskPassTest, WithoutRecursionOnlyTheFolderItselfIsWalked)
{
    writeTree();
    QVariantMap dictionary = scanDictionary();
    dictionary.insert(QStringLiteral("RecurseSubFolder"), false);
    ASSERT_TRUE(runWithin(diskPass(dictionary)));
    EXPECT_EQ(cataloguedPaths(aliasId), QStringList({"a.jpg", "b.jpg"}));
    EXPECT_EQ(scanEnds, 1);
}

TEST(DiskPassBatchRule, InsertsOverTwoHundredOrAfterTheIntervalOrAtTheLastOpenedFile)
{
    const double t = 1.7e9;
    const struct {
        qsizetype pending;
        double now;
        bool pushed;
        bool lastOpened;
        bool inserts;
    } cases[] = {
        {201, t, false, false, true},      // more than 200
        {200, t, false, false, false},     // exactly 200, no time passed
        {5, t + 1.0, false, false, false}, // the interval is exceeded strictly
        {5, t + 1.01, false, false, true}, // 1.0 s before the first publication
        {5, t + 1.5, true, false, false},  // 2.0 s after it
        {5, t + 2.01, true, false, true},
        {1, t, false, true, true},         // the last opened file forces it
        {0, t + 10, true, true, false},    // nothing waits
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVScanNewFileBatch::shouldInsertBatch(c.pending, c.now, t, c.pushed, c.lastOpened), c.inserts)
            << c.pending << " " << c.now - t << " " << c.pushed << " " << c.lastOpened;
}

TEST_F(DiskPassTest, OpenedFilesWalkInsertsEverythingAtItsLastEntryAndSendsNoEnd)
{
    writeJpeg(QStringLiteral("a.jpg"));
    writeJpeg(QStringLiteral("b.jpg"));
    writeJpeg(QStringLiteral("c.jpg"));
    writeText(QStringLiteral("notes.txt"));
    QVariantMap dictionary = dictionaryWithoutTimedBatches();
    dictionary.insert(QStringLiteral("IsOpenFilesScanFolder"), true);
    const QVOpenFolderObject::FileList opened{QVOpenFileObject::openFileObjectWithFileName(QStringLiteral("b.jpg")),
                                              QVOpenFileObject::openFileObjectWithFileName(QStringLiteral("a.jpg")),
                                              QVOpenFileObject::openFileObjectWithFileName(QStringLiteral("notes.txt"))};
    dictionary.insert(QStringLiteral("OpenFilesOpenFileObjArray"), QVariant::fromValue(opened));

    ASSERT_TRUE(runWithin(diskPass(dictionary)));
    EXPECT_EQ(catalogueNames(), QStringList({"a.jpg", "b.jpg"}));
    EXPECT_TRUE(dictionary.value(QStringLiteral("ImageFilePropertyArray")).value<std::shared_ptr<QVariantList>>()->isEmpty());
    EXPECT_EQ(scanEnds, 0);
}

TEST_F(DiskPassTest, AFolderCoveredByTheOpenedFilesIsLeftToTheirWalk)
{
    writeTree();
    QVariantMap dictionary = scanDictionary();
    auto trip = std::make_shared<QVOpenFolderObject>(photoPath(QStringLiteral("Trip")));
    dictionary.insert(QStringLiteral("OpenFiles"), QVariant::fromValue(std::make_shared<QVOpenFiles>(QVOpenFiles::FolderList{trip})));
    ASSERT_TRUE(runWithin(diskPass(dictionary)));
    // Trip was opened whole, and Day2 lies inside it.
    EXPECT_EQ(cataloguedPaths(aliasId), QStringList({"a.jpg", "b.jpg"}));
    EXPECT_EQ(scanEnds, 1);
}

// Whatever the corpus holds, a walk over it ends, and every file that a
// reader is found for is catalogued. The camera photos and the format
// samples are walked; the damaged files are the readers' own tests (a walk
// over them takes minutes).
TEST_F(DiskPassTest, CorpusScanCataloguesEveryReadableImage)
{
    LARKSPIN_REQUIRE_CORPUS();
    const QStringList folders{QStringLiteral("cameras"), QStringLiteral("formats")};
    for (const QString& folder : folders) {
        const QString root = QFileInfo(larkspin::test::corpusPath(folder)).canonicalFilePath();
        const qint64 id = db->insertFolderAliasWithData(platform::Bookmark::create(root), QVAliasTypeLocal, root, 0);
        manager = loadManager();
        environment.aliasManager = manager;
        installEnvironment();
        const QVAliasObjectPtr alias = manager->findAliasObjectById(id);
        ASSERT_TRUE(alias && alias->isMounted()) << root.toStdString();

        QStringList readable;
        QDirIterator files(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (QVImageImporterManager::sharedManager()->imageImporterForImageURL(file))
                readable << QDir(root).relativeFilePath(file);
        }
        readable.sort();
        ASSERT_FALSE(readable.isEmpty()) << folder.toStdString();

        QVariantMap dictionary = scanDictionary();
        dictionary.insert(QStringLiteral("AliasObject"), QVariant::fromValue(alias));
        const int ends = scanEnds;
        ASSERT_TRUE(runWithin(diskPass(dictionary), 60)) << folder.toStdString();
        EXPECT_EQ(cataloguedPaths(id), readable) << folder.toStdString();
        EXPECT_EQ(scanEnds, ends + 1);
    }
}
