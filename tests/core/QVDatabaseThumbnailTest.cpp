// "thumbnail.db": thumbnails shown only for the file they were built for,
// older files brought up to date, the sweep of thumbnails without a photo
// and the room given back.
#include "QVDatabaseTestSupport.h"

namespace {

using larkspin::test::CatalogueFixture;

// Each test has two databases open: files.db, which lists the photos, and thumbnail.db, which
// holds their pictures by the same FileId. Only the sweep needs both, and it is given files.db as
// a path, not as a connection.
class CatalogueThumbnailTest : public CatalogueFixture {
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        files = filesDb();
        thumbs = connect(QStringLiteral("thumbnail.db"));
        thumbs->checkTables_Thumbnail();
    }
    qint64 pragma(QVDatabase& db, const char* name)
    {
        return scalar(db, QStringLiteral("PRAGMA %1").arg(QLatin1String(name))).toLongLong();
    }
    QVariantList thumbnailIds() { return column(*thumbs, QStringLiteral("select FileId from Thumbnail order by FileId")); }

    std::unique_ptr<QVDatabase> files;
    std::unique_ptr<QVDatabase> thumbs;
};

} // namespace

TEST_F(CatalogueThumbnailTest, AThumbnailCountsOnlyForTheFileItWasBuiltFor)
{
    ASSERT_TRUE(thumbs->insertThumbnailWithFileId(1, "built", 100, 5.25));
    ASSERT_TRUE(thumbs->insertThumbnailWithFileId(2, "older")); // recorded nothing
    // Size and date must both match: for file 1, size 101 alone or date 5.5 alone already gives
    // nothing. File 2 was stored without either, so it answers for whatever size and date are
    // asked, and file 3 has no thumbnail. The dates are exact in binary, so comparing them for
    // equality is sound.
    const struct {
        qint64 fileId;
        qint64 size;
        double date;
        const char* data;
    } cases[] = {{1, 100, 5.25, "built"}, {1, 101, 5.25, ""}, {1, 100, 5.5, ""}, {2, 7, 1.0, "older"}, {3, 1, 1.0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileId * 1000 + c.size);
        EXPECT_EQ(thumbs->thumbnailDataWithFileId(c.fileId, c.size, c.date), QByteArray(c.data));
        EXPECT_EQ(thumbs->hasThumbnailWithFileId(c.fileId, c.size, c.date), qstrlen(c.data) > 0);
    }
    // A rebuild records the file as it is now.
    ASSERT_TRUE(thumbs->updateThumbnailWithFileId(1, "rebuilt", 101, 6.0));
    EXPECT_EQ(thumbs->thumbnailDataWithFileId(1, 101, 6.0), QByteArray("rebuilt"));
    // Comparing with an empty QByteArray would also accept a null one, so isNull asks for more
    // than the table above does.
    EXPECT_TRUE(thumbs->thumbnailDataWithFileId(1, 100, 5.25).isNull());
}

TEST_F(CatalogueThumbnailTest, AnOlderFileGetsTheColumnsAndKeepsItsThumbnails)
{
    auto old = connect(QStringLiteral("old.db"));
    ASSERT_TRUE(old->executeUpdate(QStringLiteral("create table Version (Version TEXT)")));
    ASSERT_TRUE(old->executeUpdate(QStringLiteral("create table Thumbnail (FileId INTEGER NOT NULL PRIMARY KEY, Data BLOB)")));
    // Inserted before the check, while the table still has two columns, so the row has to survive
    // the upgrade.
    ASSERT_TRUE(old->insertThumbnailWithFileId(4, "kept"));
    old->checkTables_Thumbnail();
    // The second call meets the columns already there; SQLite refuses to add a column twice.
    old->checkTables_Thumbnail();
    EXPECT_EQ(old->thumbnailDataWithFileIdAndFields(4, {"FileId", "Data", "FileSize", "ModificationDate"}).toList(),
              QVariantList({qint64(4), QByteArray("kept"), platform::null(), platform::null()}));
    EXPECT_TRUE(old->insertThumbnailWithFileId(5, "new", 1, 2.0));
}

TEST_F(CatalogueThumbnailTest, TheSweepRemovesExactlyTheThumbnailsWithoutAPhoto)
{
    QList<qint64> photos;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        photos << files->insertImageFileWithDictionary({{"FolderId", 1}, {"FileName", name}});
    ASSERT_TRUE(files->removeImageFileWithFileId(photos.at(1)));
    // Four thumbnails for two remaining photos: b.jpg has lost its row and the last id never had
    // one, so the sweep counts 2 and leaves a.jpg and c.jpg.
    for (const qint64 id : {photos.at(0), photos.at(1), photos.at(2), photos.at(2) + 10})
        ASSERT_TRUE(thumbs->insertThumbnailWithFileId(id, "jpeg"));

    EXPECT_EQ(thumbs->removeThumbnailsWithoutImageFile(pathOf(QStringLiteral("files.db"))), 2);
    EXPECT_EQ(thumbnailIds(), QVariantList({photos.at(0), photos.at(2)}));
    EXPECT_EQ(thumbs->removeThumbnailsWithoutImageFile(pathOf(QStringLiteral("files.db"))), 0);

    // A path that holds no photo table is no list of photos.
    EXPECT_EQ(thumbs->removeThumbnailsWithoutImageFile(pathOf(QStringLiteral("nothing.db"))), -1);
    auto empty = connect(QStringLiteral("empty.db"));
    EXPECT_EQ(thumbs->removeThumbnailsWithoutImageFile(pathOf(QStringLiteral("empty.db"))), -1);
    // Reading a missing table as an empty list would have swept both remaining thumbnails.
    EXPECT_EQ(thumbnailIds().size(), 2);
    // The catalogue is left attached to nothing.
    EXPECT_EQ(column(*thumbs, QStringLiteral("select name from pragma_database_list")), QVariantList({"main"}));
}

TEST_F(CatalogueThumbnailTest, FreeRoomIsGivenBack)
{
    // Deletes 290 of 300 rows after the commit, leaving about 4.6 MB of free pages inside the
    // file. A failed ASSERT leaves only this lambda, not the test.
    const auto fill = [](QVDatabase& db, int rows) {
        ASSERT_TRUE(db.beginTransaction());
        for (int i = 1; i <= rows; ++i)
            ASSERT_TRUE(db.insertThumbnailWithFileId(i, QByteArray(16000, char('a' + i % 26))));
        ASSERT_TRUE(db.commit());
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("delete from Thumbnail where FileId > 10")));
    };
    // A new file shrinks bit by bit.
    EXPECT_EQ(pragma(*thumbs, "auto_vacuum"), 2);
    fill(*thumbs, 300);
    const qint64 before = pragma(*thumbs, "page_count");
    // Free pages are always fewer than all pages, so a threshold of the whole page count cannot be
    // reached.
    thumbs->reclaimFreePages(before); // not enough free room yet
    EXPECT_EQ(pragma(*thumbs, "page_count"), before);
    thumbs->reclaimFreePages(100);
    // Ten of 300 rows are a thirtieth of the data; a quarter leaves slack for the schema and
    // partly filled pages.
    EXPECT_LT(pragma(*thumbs, "page_count"), before / 4);
    EXPECT_EQ(pragma(*thumbs, "freelist_count"), 0);
    EXPECT_EQ(thumbnailIds().size(), 10);

    // A file made without it is rewritten once, and shrinks bit by bit
    // from then on.
    auto old = connect(QStringLiteral("old.db"));
    ASSERT_TRUE(old->executeUpdate(QStringLiteral("create table Thumbnail (FileId INTEGER NOT NULL PRIMARY KEY, Data BLOB)")));
    old->checkTables_Thumbnail();
    // SQLite changes a file from mode 0 to 2 only by a full VACUUM once it has tables, so checking
    // the tables leaves the mode as it was.
    EXPECT_EQ(pragma(*old, "auto_vacuum"), 0);
    fill(*old, 300);
    const qint64 oldBefore = pragma(*old, "page_count");
    old->reclaimFreePages(100);
    EXPECT_EQ(pragma(*old, "auto_vacuum"), 2);
    EXPECT_LT(pragma(*old, "page_count"), oldBefore / 4);
    EXPECT_EQ(column(*old, QStringLiteral("select count(*) from Thumbnail")), QVariantList({qint64(10)}));
}
