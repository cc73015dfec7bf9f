// The catalogue half of Move to Trash: the trashed photos' rows of every
// table go in one transaction; a commit that fails takes none of them, and
// a transaction that cannot begin removes nothing and names no photo. Each
// photo goes whole or not at all, its waiting marks with it.

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVLeftMarks.h"
#include "mainwindow/QVTrashCommands.h"
#include "model/QVGroupItem.h"
#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const QStringList kTables = {"ImageFile", "Exif", "ExifAux", "Tiff", "IPTC", "GPS"};

class TrashCatalogueRemovalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(QVDatabase::databasePathWithFileName(QStringLiteral("trash-removal.db")));
        db = QVDatabase::databaseWithFileName(QStringLiteral("trash-removal.db"));
        ASSERT_TRUE(db->open());
        db->checkTables_FilesDb();
        for (qint64 id = 1; id <= 3; ++id) {
            ASSERT_TRUE(
                db->executeUpdate(QStringLiteral("insert into ImageFile (Id, FolderId, FileName) values (?, 1, ?)"),
                                  {id, QStringLiteral("p%1.jpg").arg(id)}));
            for (const QString& table : kTables.mid(1))
                ASSERT_TRUE(db->executeUpdate(QStringLiteral("insert into %1 (FileId) values (?)").arg(table), {id}));
        }
        // Photos 1 and 2 in one leaf, below a top-level group.
        const QVGroupItem::Ptr leaf = QVGroupItem::groupItemWithParent(nullptr, 5, QStringLiteral("A"));
        leaf->setImageFiles(QVGroupItem::ImageList{QVImageFileItem::imageFileItemWithId(1, 1, "p1.jpg", 0, 0),
                                                   QVImageFileItem::imageFileItemWithId(2, 1, "p2.jpg", 0, 0)});
        chains = {{QVGroupItem::groupItemWithParent(nullptr, 1, QStringLiteral("2026")), leaf}};
    }
    void TearDown() override
    {
        db->close();
        QFile::remove(db->databasePath());
    }
    // Rows of `id` in each table, in table order.
    QList<qint64> rows(qint64 id) const
    {
        QList<qint64> counts;
        for (const QString& table : kTables) {
            const QString key = table == QLatin1String("ImageFile") ? QStringLiteral("Id") : QStringLiteral("FileId");
            QVDatabaseResultSet result =
                db->executeQuery(QStringLiteral("select count(*) from %1 where %2 = ?").arg(table, key), {id});
            counts << (result.next() ? result.value(0).toLongLong() : -1);
        }
        return counts;
    }

    std::shared_ptr<QVDatabase> db;
    QList<QVGroupItem::Chain> chains;
    const QList<qint64> none = QList<qint64>(6, 0);
    const QList<qint64> all = QList<qint64>(6, 1);
};

TEST_F(TrashCatalogueRemovalTest, EveryTableLosesTheLeafsPhotosAndNothingElse)
{
    EXPECT_EQ(QVTrashCommands::removeCatalogueRows(*db, chains), (QList<qint64>{1, 2}));
    EXPECT_EQ(rows(1), none);
    EXPECT_EQ(rows(2), none);
    EXPECT_EQ(rows(3), all);
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(TrashCatalogueRemovalTest, AFailedCommitKeepsEveryRowButStillNamesThePhotos)
{
    // A reference checked only at the commit makes it fail after the
    // removals ran.
    ASSERT_TRUE(db->executeUpdate(QStringLiteral("pragma foreign_keys = on")));
    ASSERT_TRUE(db->executeUpdate(QStringLiteral(
        "create table Keep (FileId integer references ImageFile(Id) deferrable initially deferred)")));
    ASSERT_TRUE(db->executeUpdate(QStringLiteral("insert into Keep (FileId) values (2)")));
    // The thumbnails go all the same: the photos are named.
    EXPECT_EQ(QVTrashCommands::removeCatalogueRows(*db, chains), (QList<qint64>{1, 2}));
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(rows(1), all);
    EXPECT_EQ(rows(2), all);
}

TEST_F(TrashCatalogueRemovalTest, ATransactionThatCannotBeginRemovesNothing)
{
    // A transaction already open on the connection: no second one begins.
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_TRUE(QVTrashCommands::removeCatalogueRows(*db, chains).isEmpty());
    EXPECT_EQ(rows(1), all);
    EXPECT_TRUE(db->rollback());
    EXPECT_EQ(rows(2), all);
}

// A statement of one photo's removal fails: that photo keeps every row and
// leaves no marks, the other goes; when the next pass removes it, its marks
// wait once, for one file to take.
TEST_F(TrashCatalogueRemovalTest, APhotoThatCannotGoWholeKeepsItsRowsAndLeavesItsMarksOnce)
{
    ASSERT_TRUE(db->executeUpdate(QStringLiteral("update ImageFile set FileFlag = 1")));
    ASSERT_TRUE(db->executeUpdate(QStringLiteral(
        "create trigger KeepTiff before delete on Tiff when old.FileId = 1 begin select raise(abort, 'kept'); end")));
    EXPECT_EQ(QVTrashCommands::removeCatalogueRows(*db, chains), (QList<qint64>{2}));
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(rows(1), all);
    EXPECT_EQ(rows(2), none);
    const auto waiting = [this](qint64 id) {
        QVDatabaseResultSet result =
            db->executeQuery(QStringLiteral("select count(*) from LeftMarks where FileId = ?"), {id});
        return result.next() ? result.value(0).toLongLong() : -1;
    };
    EXPECT_EQ(waiting(1), 0);
    EXPECT_EQ(waiting(2), 1);

    ASSERT_TRUE(db->executeUpdate(QStringLiteral("drop trigger KeepTiff")));
    EXPECT_EQ(QVScanCatalogueRemoval::removeRows(*db, QVScanEnvironment(), {}, {1}, {}), QList<qint64>{1});
    EXPECT_EQ(rows(1), none);
    EXPECT_EQ(waiting(1), 1);
    EXPECT_EQ(QVLeftMarks::count(*db), 2);
}

} // namespace
