// A damaged catalogue found at the opening, set aside and read back into
// the new one: a library larger than the limit of the marks photos leave
// gets every mark back, and the alert counts them right.

#include "QVDatabaseTestSupport.h"
#include "QVPrivateCatalogueTestSupport.h"

#include "core/QVAliasMerge.h"
#include "core/QVCatalogueOpening.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVLeftMarks.h"
#include "platform/Localized.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

namespace {

using larkspin::test::CatalogueFixture;

class CatalogueOpeningTest : public ::testing::Test, public larkspin::test::PrivateCatalogue {
protected:
    void SetUp() override { setUpCatalogue(); }
    void TearDown() override { tearDownCatalogue(); }

    static QString files() { return QVDatabase::databasePathWithFileName(QStringLiteral("files.db")); }

    // `photos` flagged photos in one folder of one root, written as one
    // statement; then a leaf of an index of the photo rows overwritten,
    // which the opening's walk of the pages finds while every photo row
    // still reads.
    void writeDamagedLibrary(qint64 photos)
    {
        mkdir(QStringLiteral("Pictures"));
        {
            QVDatabase db(files());
            ASSERT_TRUE(db.open());
            db.checkTables_FilesDb();
            const qint64 root = db.insertFolderAliasWithData(platform::Bookmark::create(path(QStringLiteral("Pictures"))),
                                                             QVAliasTypeLocal, path(QStringLiteral("Pictures")), 0);
            ASSERT_GT(root, 0);
            const qint64 folder = db.insertFolderWithAliasId(root, QString());
            ASSERT_TRUE(larkspin::test::insertFlaggedPhotoRows(db, folder, photos, 0));
        }
        QVDatabase db(files());
        ASSERT_TRUE(db.open());
        const QVariantList leaves = CatalogueFixture::column(
            db, QStringLiteral("select pageno from dbstat where name = 'ImageFileSizeTime' and pagetype = 'leaf' "
                               "order by pageno"));
        ASSERT_GT(leaves.size(), 2);
        const qint64 page = leaves.at(leaves.size() / 2).toLongLong();
        db.close();
        ASSERT_TRUE(larkspin::test::writeBytes(files(), larkspin::test::randomBytes(4096, 7), (page - 1) * 4096));
    }
};

// More photos than the limit of the marks photos leave: all come back, and
// the alert says all only because all did.
TEST_F(CatalogueOpeningTest, EveryMarkOfALargeLibraryComesBackAndTheAlertCountsThem)
{
    constexpr qint64 kPhotos = 120000;
    static_assert(kPhotos > QVLeftMarks::keptLimit);
    writeDamagedLibrary(kPhotos);
    QVCatalogueOpening opening;
    opening.open();
    ASSERT_TRUE(opening.readBackOwed());
    QElapsedTimer timer;
    timer.start();
    opening.readBack();
    std::printf("read back %lld photos in %lld ms\n", kPhotos, timer.elapsed());
    QVDatabase& db = *opening.connections().mainFileDb;
    EXPECT_EQ(QVLeftMarks::count(db), kPhotos);
    EXPECT_EQ(CatalogueFixture::scalar(db, QStringLiteral("select count(distinct FileName) from LeftMarks where "
                                                          "FileFlag = 1 and AliasId = (select Id from FolderAlias)"))
                  .toLongLong(),
              kPhotos);
    const QList<QVCatalogueOpening::Alert> alerts = opening.alerts();
    ASSERT_EQ(alerts.size(), 1);
    const QString told = platform::localizedFormat(QStringLiteral("CatalogueSetAsideMarksKeptAll"), kPhotos);
    EXPECT_TRUE(alerts.first().text.contains(told)) << alerts.first().text.toStdString();
    EXPECT_FALSE(opening.readBackOwed());

    // A photo's leaving keeps the limit of its own kind of entry, and takes
    // none of those the read-back brought.
    QVLeftMarks::Entry left;
    left.fileId = 1;
    left.fileName = QStringLiteral("gone.jpg");
    left.flag = true;
    ASSERT_TRUE(QVLeftMarks::store(db, left));
    EXPECT_EQ(QVLeftMarks::count(db), kPhotos + 1);
}

// The window's writes while a large read-back writes (a folder added, a
// photo flagged, each on the main-thread connection that waits a few
// seconds at most): both are made between the read-back's steps, long
// before it ends, and both are there once it has.
TEST_F(CatalogueOpeningTest, TheWindowsWritesGoBetweenTheStepsOfAReadBack)
{
    constexpr qint64 kPhotos = 200000;
    writeDamagedLibrary(kPhotos);
    QVCatalogueOpening opening;
    opening.open();
    ASSERT_TRUE(opening.readBackOwed());
    QVDatabase& db = *opening.connections().mainFileDb;
    ASSERT_EQ(db.busyTimeout(), QVDatabase::mainThreadBusyTimeout);
    // A photo the window shows, of a folder catalogued before.
    mkdir(QStringLiteral("Shown"));
    const auto shown = QVAliasMerge::insertOrFind(
        db, {0, platform::Bookmark::create(path(QStringLiteral("Shown"))), path(QStringLiteral("Shown")), 0, 0});
    ASSERT_TRUE(shown);
    const qint64 photo = db.insertImageFileWithDictionary(
        {{"FolderId", db.insertFolderWithAliasId(shown->aliasId, QString())}, {"FileName", QStringLiteral("a.jpg")}});
    ASSERT_GT(photo, 0);

    std::atomic<qint64> stored = 0;
    std::thread readBack([&] { opening.readBack({}, [&](qint64 done, qint64) { stored = done; }); });
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return stored >= kPhotos / 10; }, 120000));
    mkdir(QStringLiteral("Added"));
    const auto added = QVAliasMerge::insertOrFind(
        db, {0, platform::Bookmark::create(path(QStringLiteral("Added"))), path(QStringLiteral("Added")), 0, 0});
    const bool flagged = db.beginTransaction() && db.updateImageFileWithIdFlag(photo, true) && db.commit();
    const qint64 marksMeanwhile = QVLeftMarks::count(db);
    readBack.join();

    ASSERT_TRUE(added);
    EXPECT_TRUE(added->added);
    EXPECT_TRUE(flagged);
    EXPECT_LT(marksMeanwhile, kPhotos);
    EXPECT_EQ(QVLeftMarks::count(db), kPhotos);
    EXPECT_EQ(CatalogueFixture::scalar(db, QStringLiteral("select FileFlag from ImageFile where Id = ?"), {photo}).toInt(),
              1);
    EXPECT_EQ(CatalogueFixture::scalar(db, QStringLiteral("select count(*) from FolderAlias")).toInt(), 3);
    EXPECT_FALSE(opening.readBackOwed());
}

} // namespace
