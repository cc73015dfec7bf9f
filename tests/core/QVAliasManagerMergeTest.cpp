// One root per folder: which two bookmarks are one folder, a root added
// where the catalogue already holds one of its folder, and a catalogue that
// holds one folder twice mended as it loads, its folders, photos and
// waiting marks kept under the one root.

#include "QVAliasTestSupport.h"

#include "core/QVAliasMerge.h"
#include "core/QVLeftMarks.h"

namespace {

using larkspin::test::RootsFixture;
using Row = QVAliasCatalogue::FolderAliasRow;

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// A root row of a bookmark of this record, at `reservePath`.
Row rowOf(const platform::Bookmark::Record& record, const QString& reservePath = QString())
{
    return {0, platform::Bookmark::encode(record), reservePath.isNull() ? record.path : reservePath, 0, 0};
}

platform::Bookmark::Record recordAt(const QString& path, quint64 inode, const char* uuid = "D15C-0001",
                                    const char* type = "ext4")
{
    platform::Bookmark::Record record;
    record.path = path;
    record.device = 2049;
    record.inode = inode;
    record.creationDate = 1700000000;
    record.fsUuid = QString::fromLatin1(uuid);
    record.fsType = QString::fromLatin1(type);
    record.mountPoint = u("/media/card");
    record.mountRoot = u("/");
    record.pathInVolume = path.mid(12);
    return record;
}

class QVAliasManagerMergeTest : public RootsFixture {
protected:
    qint64 count(const QString& sql) { return scalar(*db, sql).toLongLong(); }
    QStringList photosOf(qint64 aliasId, const QString& relativePath)
    {
        QStringList names;
        for (const QVariant& name :
             column(*db, u("select FileName from ImageFile where FolderId in (select Id from Folder where AliasId = ? "
                           "and ifnull(RelativePath, '') = ?) order by FileName"),
                    {aliasId, relativePath}))
            names << name.toString();
        return names;
    }
};

TEST_F(QVAliasManagerMergeTest, BookmarksAreOneFolderByPlaceOrByInodeThatLasts)
{
    const QString card = u("/media/card/DCIM");
    struct Case {
        const char* name;
        Row other;
        bool same;
    };
    const Row first = rowOf(recordAt(card, 77));
    const QList<Case> cases{
        {"the same place, the folder made again", rowOf(recordAt(card, 78)), true},
        {"the folder renamed since", rowOf(recordAt(u("/media/card/Camera"), 77)), true},
        {"another folder", rowOf(recordAt(u("/media/card/Other"), 78)), false},
        {"the same place on another volume", rowOf(recordAt(card, 77, "AAAA-BBBB")), false},
        {"another folder of the same number on a volume whose numbers do not last",
         rowOf(recordAt(u("/media/card/Other"), 77, "D15C-0001", "vfat")), false},
        {"no bookmark, the same path", Row{0, "no bookmark", card, 0, 0}, true},
        {"no bookmark, another path", Row{0, "no bookmark", u("/media/card/Other"), 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QVAliasMerge::isSameFolder(first, c.other), c.same);
        EXPECT_EQ(QVAliasMerge::isSameFolder(c.other, first), c.same);
    }
}

// A folder added where the catalogue holds its root already (one that a
// read-back gave after the list was loaded) is that root, in the adder's
// transaction or one of its own.
TEST_F(QVAliasManagerMergeTest, ARootIsAddedOnlyWhereTheCatalogueHasNoneOfItsFolder)
{
    mkdir(u("vol/Pics"));
    mkdir(u("vol/Trips"));
    const qint64 pics = addRootRow(u("vol/Pics"));
    const auto manager = loadManager();
    const auto again = manager->insertRoot(platform::Bookmark::create(path(u("vol/Pics"))), QVAliasTypeLocal,
                                           path(u("vol/Pics")));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->added);
    EXPECT_EQ(again->aliasId, pics);
    ASSERT_TRUE(db->beginTransaction());
    const auto trips =
        QVAliasMerge::insertOrFind(*db, {0, platform::Bookmark::create(path(u("vol/Trips"))), path(u("vol/Trips")), 0, 0});
    ASSERT_TRUE(db->commit());
    ASSERT_TRUE(trips);
    EXPECT_TRUE(trips->added);
    EXPECT_EQ(count(u("select count(*) from FolderAlias")), 2);
}

// Two rows for one folder: loading makes them one root, the first, with
// the folders, photos and waiting marks of both; a photo in both keeps the
// first root's row (the other's leaves with its thumbnail), and the root is
// removed from the list only when both rows were.
TEST_F(QVAliasManagerMergeTest, OneFolderHeldTwiceIsMendedAsTheRootsLoad)
{
    mkdir(u("vol/Pics/Sub"));
    mkdir(u("vol/Other"));
    const qint64 first = addRootRow(u("vol/Pics"), QVAliasTypeLocal, QVAliasStateTrashed);
    const qint64 other = addRootWithRows(u("vol/Other"));
    const qint64 second = addRootRow(u("vol/Pics"));
    const qint64 top = addFolder(first);
    addImage(top, u("a.jpg"));
    const qint64 kept = addImage(top, u("b.jpg"));
    const qint64 secondTop = addFolder(second);
    const qint64 twice = addImage(secondTop, u("b.jpg"));
    ASSERT_TRUE(db->setFileIdentityWithFileId(twice, 64769, 4242));
    addImage(secondTop, u("c.jpg"));
    addImage(addFolder(second, u("Sub")), u("d.jpg"));
    QVLeftMarks::Entry entry;
    entry.aliasId = second;
    entry.fileName = u("gone.jpg");
    entry.flag = true;
    ASSERT_TRUE(QVLeftMarks::store(*db, entry));

    const auto manager = loadManager();
    ASSERT_EQ(manager->aliasArray().size(), 2);
    EXPECT_EQ(manager->aliasArray().first()->aliasId(), first);
    EXPECT_FALSE(manager->aliasArray().first()->isTrashed());
    EXPECT_EQ(count(u("select count(*) from FolderAlias")), 2);
    EXPECT_EQ(photosOf(first, u("")), (QStringList{u("a.jpg"), u("b.jpg"), u("c.jpg")}));
    EXPECT_EQ(photosOf(first, u("Sub")), QStringList{u("d.jpg")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from ImageFile where Id = %1").arg(kept)), 1);
    for (const char* table : {"ImageFile", "Exif", "Tiff", "FileIdentity"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where %2 = %3")
                            .arg(QString::fromLatin1(table), QString::fromLatin1(qstrcmp(table, "ImageFile") ? "FileId" : "Id"))
                            .arg(twice)),
                  0)
            << table;
    EXPECT_EQ(queuedThumbnailRemovals, QList<QList<qint64>>{{twice}});
    EXPECT_EQ(count(QStringLiteral("select count(*) from LeftMarks where AliasId = %1").arg(first)), 1);
    EXPECT_EQ(rowCounts(other), rowsOfFullRoot());
    // Mended once: a second load finds one row per folder.
    loadManager();
    EXPECT_EQ(count(u("select count(*) from FolderAlias")), 2);
}

} // namespace
