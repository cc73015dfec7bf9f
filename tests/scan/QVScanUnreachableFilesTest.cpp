// Photos that cannot be looked at (a folder without permissions, a volume
// that went away) keep their rows, flags and ratings through a catalogue
// pass and an existence check: only files that are certainly gone lose
// their rows.
#include "QVScanDatabaseOperationTestSupport.h"

#include "platform/FileAccessTestSupport.h"
#include "platform/VolumeInfo.h"
#include "scan/QVCheckFileItemExistAttachOperation.h"
#include "scan/QVScanSteps.h"

#include <QImage>

#include <sys/stat.h>

using scantest::CataloguePassFixture;
using scantest::LoggingEdit;

namespace {

class UnreachableFixture : public CataloguePassFixture {
protected:
    // The existence check of the working tree, run here in a drain.
    void check()
    {
        platform::Operation owner;
        attachList->append(QVCheckFileItemExistAttachOperation::checkFileItemExistAttachOperationWithDictionary(
            scanDictionary()));
        QVScanSteps::drainAttachQueue(attachList, owner);
        buildQueue->waitUntilAllOperationsAreFinished();
    }
    static void writeJpegAt(const QString& file)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(file, "JPEG", 80));
    }
    // Each photo's flag and stars as "flag/stars", in id order.
    QStringList flagsAndStars()
    {
        QStringList values;
        QVDatabaseResultSet rows =
            db->executeQuery(QStringLiteral("select FileFlag, FileStars from ImageFile order by Id"));
        while (rows.next())
            values << QStringLiteral("%1/%2").arg(rows.value(0).toInt()).arg(rows.value(1).toInt());
        return values;
    }
};

// Gives a folder its permissions back, whatever happens to the test.
struct ModeRestorer {
    QByteArray path;
    ~ModeRestorer() { ::chmod(path.constData(), 0755); }
};

} // namespace

TEST_F(UnreachableFixture, AFolderThatCannotBeReadKeepsItsPhotosThroughAPassAndACheck)
{
    writeJpeg(QStringLiteral("Locked/flagged.jpg"));
    writeJpeg(QStringLiteral("Locked/Inner/deep.jpg"));
    addFolder(aliasId);
    const qint64 locked = addFolder(aliasId, QStringLiteral("Locked"));
    const qint64 inner = addFolder(aliasId, QStringLiteral("Locked/Inner"));
    const qint64 flagged =
        catalogueFile(locked, QStringLiteral("Locked/flagged.jpg"), {{"FileFlag", 1}, {"FileStars", 4}});
    catalogueFile(inner, QStringLiteral("Locked/Inner/deep.jpg"), {{"FileFlag", 1}});
    storeMarkerThumbnail(flagged);
    const QStringList before = flagsAndStars();

    // Locked itself can still be looked at; its photo and Inner cannot.
    const ModeRestorer restore{QFile::encodeName(photoPath(QStringLiteral("Locked")))};
    ASSERT_EQ(::chmod(restore.path.constData(), 0), 0);
    const larkspin::test::WithoutFileOverride obeyPermissions;
    if (const QString reason = obeyPermissions.whyNotDenied(photoPath(QStringLiteral("Locked"))); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();

    runPassAndTakeFollowUps(scanDictionary());
    EXPECT_EQ(flagsAndStars(), before);
    EXPECT_EQ(rowsOf("Folder"), 3);
    EXPECT_EQ(rowsOf("Exif"), 2);
    EXPECT_EQ(thumbnail(flagged), QByteArray("marker"));
    // Shown with what the catalogue knows of them.
    EXPECT_EQ(photosInTree(), 2u);

    check();
    EXPECT_EQ(flagsAndStars(), before);
    EXPECT_EQ(rowsOf("Folder"), 3);
    EXPECT_EQ(thumbnail(flagged), QByteArray("marker"));
    EXPECT_EQ(photosInTree(), 2u);
    EXPECT_EQ(orphanRows(), 0);
}

TEST_F(UnreachableFixture, AVolumeThatGoesAwayDuringAPassKeepsItsRowsThroughTheCheckToo)
{
    mkdir(QStringLiteral("tmpvol"));
    larkspin::test::PrivateTmpfs volume(path(QStringLiteral("tmpvol")));
    if (!volume.whyNotMounted().isEmpty())
        GTEST_SKIP() << volume.whyNotMounted().toStdString();
    // This root lives on the system's own mount table, where the tmpfs is.
    const platform::VolumeInfo::Sources fake = platform::VolumeInfo::sources();
    platform::VolumeInfo::setSources(platform::VolumeInfo::Sources());
    const std::shared_ptr<void> restoreSources(nullptr, [fake](void*) { platform::VolumeInfo::setSources(fake); });

    writeJpegAt(path(QStringLiteral("tmpvol/Photos/a.jpg")));
    writeJpegAt(path(QStringLiteral("tmpvol/Photos/Sub/b.jpg")));
    const qint64 rootId = addRootRow(QStringLiteral("tmpvol/Photos"));
    manager = loadManager();
    alias = manager->findAliasObjectById(rootId);
    ASSERT_TRUE(alias && alias->isMounted());
    installEnvironment();
    const qint64 top = addFolder(rootId);
    const qint64 sub = addFolder(rootId, QStringLiteral("Sub"));
    const auto row = [](const QString& file, const QVariantMap& columns) {
        const auto attributes = platform::FileAttributes::of(file);
        QVariantMap values = columns;
        values.insert(QStringLiteral("FileName"), QFileInfo(file).fileName());
        values.insert(QStringLiteral("FileSize"), attributes ? attributes->size : 0);
        values.insert(QStringLiteral("ModificationDate"), attributes ? attributes->modificationDate : 0.0);
        return values;
    };
    ASSERT_GT(db->insertImageFileWithDictionary(
                  row(path(QStringLiteral("tmpvol/Photos/a.jpg")), {{"FolderId", top}, {"FileFlag", 1}})),
              0);
    ASSERT_GT(db->insertImageFileWithDictionary(
                  row(path(QStringLiteral("tmpvol/Photos/Sub/b.jpg")), {{"FolderId", sub}, {"FileStars", 5}})),
              0);
    const QStringList before = flagsAndStars();
    ASSERT_EQ(before, (QStringList{"1/0", "0/5"}));

    // Mounted: both photos are shown, nothing changes.
    runPassAndTakeFollowUps(scanDictionary());
    ASSERT_EQ(photosInTree(), 2u);

    // The volume goes away in the middle of the next pass: its files and
    // folders look gone, but its rows stay.
    QStringList log;
    attachList->append(std::make_shared<LoggingEdit>(&log, QStringLiteral("unplug"), [&] {
        EXPECT_TRUE(volume.unmount());
    }));
    runPassAndTakeFollowUps(scanDictionary());
    ASSERT_EQ(log, QStringList{"unplug*"});
    EXPECT_EQ(flagsAndStars(), before);
    EXPECT_EQ(rowsOf("Folder"), 2);

    // The program has not yet heard of the unmount: the check of the shown
    // photos finds their files missing, and still keeps their rows.
    ASSERT_TRUE(alias->isMounted());
    check();
    EXPECT_EQ(flagsAndStars(), before);
    EXPECT_EQ(rowsOf("Folder"), 2);
    EXPECT_EQ(orphanRows(), 0);
}
