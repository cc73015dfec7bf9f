// What a new catalogue is given of one that was set aside: its roots under
// new ids, and every photo's marks that can still be read, as left marks
// under the new ids of its root and keywords, however the old file is
// damaged (a page of another table, of the photo rows, of the tree above
// them, of the table list), with the pages its write-ahead log holds.

#include "QVCataloguePagesTestSupport.h"
#include "QVDatabaseTestSupport.h"

#include "core/QVCatalogueReadBack.h"
#include "core/QVDatabaseSchema.h"
#include "core/QVLeftMarks.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using larkspin::test::CatalogueFixture;
using larkspin::test::randomBytes;
using larkspin::test::writeBytes;

constexpr int kPhotos = 300;
constexpr int kPageSize = 4096;

// What photo `i` of the old catalogue was given, and where it was.
struct OldPhoto {
    QString fileName;
    QString root; // the root's bookmark
    QString relativePath;
    bool flag = false;
    double angle = 0;
    int orientation = 1;
    int stars = 0;
    QStringList keywords;
};

OldPhoto oldPhoto(int i)
{
    OldPhoto photo;
    photo.fileName = QStringLiteral("photo-%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
    photo.root = i < kPhotos / 2 ? QStringLiteral("bookmark A") : QStringLiteral("bookmark B");
    photo.relativePath = i < kPhotos / 2 ? QString() : QStringLiteral("trip/day 1");
    photo.flag = i % 2 == 0;
    photo.orientation = i % 7 == 0 ? 6 : 1;
    // A turn of the file's own orientation is not the user's.
    photo.angle = i % 3 == 0 ? 90 : photo.orientation == 6 ? -90 : 0;
    photo.stars = i % 5 == 0 ? 3 : 0;
    if (i % 4 == 0)
        photo.keywords = QStringList{QStringLiteral("Sea"), QStringLiteral("Sky")};
    return photo;
}

bool hasMarks(const OldPhoto& photo)
{
    QVLeftMarks::Entry entry;
    entry.flag = photo.flag;
    entry.rotateAngle = photo.angle;
    entry.orientation = photo.orientation;
    entry.stars = quint64(photo.stars);
    entry.tag = photo.keywords.join(QLatin1Char(','));
    return QVLeftMarks::hasMarks(entry, true);
}

class CatalogueReadBackTest : public CatalogueFixture {
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        writeOldCatalogue();
    }
    QString old() const { return pathOf(QStringLiteral("old.db")); }

    // Two roots (a third between them went), a folder in each, the photos
    // with their metadata, identities and keywords, closed.
    void writeOldCatalogue() const
    {
        auto db = connect(QStringLiteral("old.db"));
        db->checkTables_FilesDb();
        const qint64 a = db->insertFolderAliasWithData("bookmark A", 0, QStringLiteral("/Pics/A"), 0);
        const qint64 gone = db->insertFolderAliasWithData("bookmark X", 0, QStringLiteral("/Pics/X"), 0);
        const qint64 b = db->insertFolderAliasWithData("bookmark B", 2, QStringLiteral("/Volumes/B"), 1);
        ASSERT_TRUE(db->removeFolderAliasWithAliasId(gone));
        const qint64 folders[] = {db->insertFolderWithAliasId(a, QString()),
                                  db->insertFolderWithAliasId(b, QStringLiteral("trip/day 1"))};
        // Keyword ids the new catalogue does not give.
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("insert into Tags (Id,Tag,UseCount) values (5,'Sea',2),(9,'Sky',7)")));
        ASSERT_TRUE(db->beginTransaction());
        for (int i = 0; i < kPhotos; ++i) {
            const OldPhoto photo = oldPhoto(i);
            const qint64 id = db->insertImageFileWithDictionary(
                {{"FolderId", folders[i < kPhotos / 2 ? 0 : 1]},
                 {"FileName", photo.fileName},
                 {"FileSize", 100000 + i},
                 {"ModificationDate", 1700000000.25 + i},
                 {"UTIType", QStringLiteral("public.jpeg")},
                 {"RotateAngle", photo.angle},
                 {"FileFlag", photo.flag ? 1 : 0},
                 {"FileStars", photo.stars},
                 {"Tag", photo.keywords.isEmpty() ? platform::null() : QVariant(QStringLiteral("5,9"))}});
            ASSERT_GT(id, 0);
            ASSERT_TRUE(db->insertExifWithImageFileId(id, {{"LensModel", QStringLiteral("a lens of photo %1").arg(i)},
                                                           {"DateTimeOriginal", QStringLiteral("2024:05:01 10:00:00")}}));
            ASSERT_TRUE(db->insertTiffWithImageFileId(id, {{"Orientation", photo.orientation}}));
            ASSERT_TRUE(db->setFileIdentityWithFileId(id, 64769, 5000 + i, qint64(0x1234567800 + i)));
        }
        ASSERT_TRUE(db->commit());
    }
    // The pages of a table of the old file of a kind ("leaf", "internal").
    QList<qint64> pagesOf(const char* table, const char* kind) const
    {
        return larkspin::test::pagesOf(*connect(QStringLiteral("old.db")), table, kind);
    }
    qint64 cellsOf(qint64 page) const
    {
        auto db = connect(QStringLiteral("old.db"));
        return scalar(*db, QStringLiteral("select ncell from dbstat where pageno = ?"), {page}).toLongLong();
    }
    void damagePage(qint64 page, quint32 seed, qint64 from = 0) const
    {
        ASSERT_TRUE(writeBytes(old(), randomBytes(kPageSize - from, seed), (page - 1) * kPageSize + from));
    }

    // Gives the old file, its bytes `whole` damaged, to a new catalogue.
    QVCatalogueReadBack::Result giveBackDamaged(const QByteArray& whole, const std::function<void()>& damage)
    {
        EXPECT_TRUE(writeBytes(old(), whole));
        damage();
        QFile::remove(pathOf(QStringLiteral("files.db")));
        return giveBack();
    }
    // Gives the old file to a new catalogue; `entries` are then its left
    // marks by file name.
    QVCatalogueReadBack::Result giveBack()
    {
        entries.clear();
        newRoots.clear();
        newRootIds.clear();
        auto db = filesDb();
        const auto result = QVCatalogueReadBack::giveBack(old(), *db, 1800000000.0);
        QVDatabaseResultSet rows = db->executeQuery(QStringLiteral(
            "select FileName,AliasId,RelativePath,FileSize,ModificationDate,Device,Inode,Fingerprint,FileFlag,"
            "RotateAngle,Orientation,FileStars,Tag,LeftDate,FileId,MiddleFingerprint from LeftMarks"));
        while (rows.next()) {
            QVariantList row;
            for (int i = 0; i < 16; ++i)
                row << rows.value(i);
            entries.insert(row.first().toString(), row);
        }
        rows.close();
        for (const QVariant& root : column(*db, QStringLiteral("select Data from FolderAlias order by Id")))
            newRoots << root.toString();
        for (const QVariant& id : column(*db, QStringLiteral("select Id from FolderAlias order by Id")))
            newRootIds << id.toLongLong();
        tagTexts.clear();
        QVDatabaseResultSet tags = db->executeQuery(QStringLiteral("select Id,Tag from Tags"));
        while (tags.next())
            tagTexts.insert(tags.value(0).toString(), tags.value(1).toString());
        tags.close();
        return result;
    }
    // Photo `i` read back exactly as it was, or not at all.
    void expectGivenBack(int i, bool read)
    {
        const OldPhoto photo = oldPhoto(i);
        SCOPED_TRACE(photo.fileName.toStdString());
        if (!read || !hasMarks(photo)) {
            EXPECT_FALSE(entries.contains(photo.fileName));
            return;
        }
        ASSERT_TRUE(entries.contains(photo.fileName));
        const QVariantList& e = entries.value(photo.fileName);
        EXPECT_EQ(e.at(1).toLongLong(), newRootIds.value(newRoots.indexOf(photo.root)));
        EXPECT_EQ(e.at(2).toString(), photo.relativePath);
        EXPECT_EQ(e.at(3).toLongLong(), 100000 + i);
        EXPECT_DOUBLE_EQ(e.at(4).toDouble(), 1700000000.25 + i);
        EXPECT_EQ(e.at(5).toLongLong(), 64769);
        EXPECT_EQ(e.at(6).toLongLong(), 5000 + i);
        EXPECT_EQ(e.at(7).toLongLong(), 0x1234567800 + i);
        EXPECT_EQ(e.at(8).toInt(), photo.flag ? 1 : 0);
        EXPECT_DOUBLE_EQ(e.at(9).toDouble(), photo.angle);
        EXPECT_EQ(e.at(10).toInt(), photo.orientation);
        EXPECT_EQ(e.at(11).toInt(), photo.stars);
        QStringList keywords;
        for (const QString& id : e.at(12).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            keywords << tagTexts.value(id);
        EXPECT_EQ(keywords, photo.keywords);
        EXPECT_DOUBLE_EQ(e.at(13).toDouble(), 1800000000.0);
        // The old row's id means nothing in the new catalogue.
        EXPECT_EQ(e.at(14).toLongLong(), 0);
    }
    int withMarks(const std::function<bool(int)>& read = {}) const
    {
        int count = 0;
        for (int i = 0; i < kPhotos; ++i)
            count += (!read || read(i)) && hasMarks(oldPhoto(i)) ? 1 : 0;
        return count;
    }

    QHash<QString, QVariantList> entries;
    QStringList newRoots;
    QList<qint64> newRootIds;
    QHash<QString, QString> tagTexts;
};

// Damage that leaves every photo row readable, however far it reaches:
// every photo's marks come back, under the new roots and keywords.
TEST_F(CatalogueReadBackTest, EveryMarkComesBackWhereThePhotoRowsCanBeRead)
{
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const QList<Case> cases{
        {"nothing", [] {}},
        {"a page of the EXIF rows", [this] { damagePage(pagesOf("Exif", "leaf").at(2), 1); }},
        // The photo rows' own pages whole, the page that leads to them not:
        // they are found on their pages.
        {"the page above the photo rows", [this] {
             ASSERT_EQ(pagesOf("ImageFile", "internal").size(), 1);
             damagePage(pagesOf("ImageFile", "internal").first(), 2);
         }},
        // The file's header whole, its table list not.
        {"the table list", [this] { damagePage(1, 3, 100); }},
    };
    const QByteArray whole = larkspin::test::fileBytes(old());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = giveBackDamaged(whole, c.damage);
        EXPECT_EQ(newRoots, (QStringList{QStringLiteral("bookmark A"), QStringLiteral("bookmark B")}));
        EXPECT_TRUE(result.allRoots);
        EXPECT_TRUE(result.photosFound);
        EXPECT_EQ(result.photosRead, kPhotos);
        EXPECT_EQ(result.photosWithMarks, withMarks());
        EXPECT_EQ(result.photosLost, 0);
        EXPECT_EQ(entries.size(), withMarks());
        for (int i = 0; i < kPhotos; ++i)
            expectGivenBack(i, true);
    }
}

// Photo rows written before the columns added to the catalogue since are
// shorter than today's: read from the pages of a file whose table list is
// damaged, they still give back every mark.
TEST_F(CatalogueReadBackTest, PhotoRowsOfAnOlderCatalogueAreReadFromThePages)
{
    {
        auto db = connect(QStringLiteral("old.db"));
        QStringList first;
        QStringList added;
        for (const QVDatabaseSchema::Column& c : QVDatabaseSchema::table(QStringLiteral("ImageFile"))->columns)
            (c.addedByCheck ? added : first) << QString::fromLatin1(c.name);
        ASSERT_FALSE(added.isEmpty());
        QStringList definitions;
        for (const QVDatabaseSchema::Column& c : QVDatabaseSchema::table(QStringLiteral("ImageFile"))->columns)
            if (!c.addedByCheck)
                definitions << QString::fromLatin1(c.name) + QLatin1Char(' ') + QString::fromLatin1(c.type);
        const QString columns = first.join(QLatin1Char(','));
        for (const QString& statement :
             {QStringLiteral("alter table ImageFile rename to WholeRows"),
              QStringLiteral("create table ImageFile (%1)").arg(definitions.join(QLatin1Char(','))),
              QStringLiteral("insert into ImageFile (%1) select %1 from WholeRows").arg(columns),
              QStringLiteral("drop table WholeRows")})
            ASSERT_TRUE(db->executeUpdate(statement)) << statement.toStdString();
        for (const QString& column : added)
            ASSERT_TRUE(db->executeUpdate(QStringLiteral("alter table ImageFile add column %1 INTEGER").arg(column)));
    }
    damagePage(1, 4, 100);
    const auto result = giveBack();
    EXPECT_EQ(result.photosRead, kPhotos);
    EXPECT_EQ(result.photosWithMarks, withMarks());
    for (int i = 0; i < kPhotos; ++i)
        expectGivenBack(i, true);
}

// The marks that waited in the old file come back from its pages with the
// fingerprint they wait with, its middle too (rows of as many columns as a
// TIFF row).
TEST_F(CatalogueReadBackTest, WaitingMarksAreReadFromThePagesWithTheirFingerprints)
{
    {
        auto db = connect(QStringLiteral("old.db"));
        QVLeftMarks::Entry entry;
        entry.aliasId = 1;
        entry.fileName = QStringLiteral("waiting.jpg");
        entry.fileSize = 4242;
        entry.modificationDate = 1700000000.5;
        entry.fingerprint = 77;
        entry.middleFingerprint = 78;
        entry.flag = true;
        entry.leftDate = 1799999000.0;
        ASSERT_TRUE(QVLeftMarks::store(*db, entry));
    }
    damagePage(1, 5, 100);
    giveBack();
    ASSERT_TRUE(entries.contains(QStringLiteral("waiting.jpg")));
    const QVariantList& e = entries.value(QStringLiteral("waiting.jpg"));
    EXPECT_EQ(e.at(3).toLongLong(), 4242);
    EXPECT_EQ(e.at(7).toLongLong(), 77);
    EXPECT_EQ(e.at(15).toLongLong(), 78);
}

// A damaged page of photo rows costs those rows alone: the others come back,
// and the count of those lost is what the other tables show was there.
TEST_F(CatalogueReadBackTest, ADamagedPageOfPhotoRowsCostsItsRowsAlone)
{
    const QList<qint64> leaves = pagesOf("ImageFile", "leaf");
    ASSERT_GE(leaves.size(), 4);
    const qint64 lost = cellsOf(leaves.at(2));
    damagePage(leaves.at(2), 4);
    const auto result = giveBack();
    EXPECT_EQ(result.photosRead, kPhotos - lost);
    EXPECT_EQ(result.photosLost, lost);
    EXPECT_TRUE(result.allRoots);
    // The rows of one page: one run of photos.
    QList<int> missing;
    for (int i = 0; i < kPhotos; ++i)
        if (hasMarks(oldPhoto(i)) && !entries.contains(oldPhoto(i).fileName))
            missing << i;
    ASSERT_FALSE(missing.isEmpty());
    EXPECT_LE(missing.last() - missing.first(), lost);
    const auto read = [&](int i) { return i < missing.first() || i > missing.last() || entries.contains(oldPhoto(i).fileName); };
    EXPECT_EQ(result.photosWithMarks, withMarks(read));
    for (int i = 0; i < kPhotos; ++i)
        expectGivenBack(i, read(i));
}

// Marks still in the write-ahead log, when a crash left one beside a file
// whose table list is damaged: the log's pages are read over the file's.
TEST_F(CatalogueReadBackTest, MarksInTheLogAreReadWithTheFilesPages)
{
    const QString live = pathOf(QStringLiteral("live.db"));
    ASSERT_TRUE(QFile::copy(old(), live));
    {
        auto db = connect(QStringLiteral("live.db"));
        // The first write after the copy rewrites the header page too:
        // folded into the file, so that the log holds photo rows alone.
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("update ImageFile set FileStars = 4")));
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("update ImageFile set FileFlag = 1")));
        copyWithLog(live, old());
    }
    ASSERT_GT(QFileInfo(old() + QStringLiteral("-wal")).size(), 0);
    damagePage(1, 5, 100);
    const auto result = giveBack();
    EXPECT_EQ(result.photosRead, kPhotos);
    EXPECT_EQ(result.photosWithMarks, kPhotos);
    EXPECT_EQ(entries.size(), kPhotos);
    for (const QVariantList& entry : std::as_const(entries)) {
        EXPECT_EQ(entry.at(8).toInt(), 1);
        EXPECT_EQ(entry.at(11).toInt(), 4);
    }
}

// The marks that waited in the old catalogue are read as the photo rows
// are: past a damaged page above them from their own pages, and those of a
// damaged page of them counted as lost.
TEST_F(CatalogueReadBackTest, TheWaitingMarksAreReadLikeThePhotoRows)
{
    constexpr int kWaiting = 600;
    {
        auto db = connect(QStringLiteral("old.db"));
        const qint64 root = scalar(*db, QStringLiteral("select Id from FolderAlias where cast(Data as text) = 'bookmark A'")).toLongLong();
        ASSERT_TRUE(db->beginTransaction());
        for (int i = 0; i < kWaiting; ++i) {
            QVLeftMarks::Entry entry;
            entry.aliasId = root;
            entry.fileName = QStringLiteral("waiting-%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            entry.fileSize = 2000 + i;
            entry.flag = true;
            entry.leftDate = 1700000000;
            ASSERT_TRUE(QVLeftMarks::store(*db, entry));
        }
        ASSERT_TRUE(db->commit());
    }
    ASSERT_EQ(pagesOf("LeftMarks", "internal").size(), 1);
    const QList<qint64> leaves = pagesOf("LeftMarks", "leaf");
    ASSERT_GE(leaves.size(), 4);
    const qint64 onLeaf = cellsOf(leaves.at(2));
    struct Case {
        const char* name;
        std::function<void()> damage;
        qint64 read;
        qint64 lost;
    };
    const QList<Case> cases{
        {"the page above them", [&] { damagePage(pagesOf("LeftMarks", "internal").first(), 8); }, kWaiting, 0},
        {"a page of them", [&] { damagePage(leaves.at(2), 9); }, kWaiting - onLeaf, onLeaf},
        {"the table list", [&] { damagePage(1, 10, 100); }, kWaiting, 0},
    };
    const QByteArray whole = larkspin::test::fileBytes(old());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = giveBackDamaged(whole, c.damage);
        EXPECT_EQ(result.photosRead, kPhotos);
        EXPECT_EQ(result.photosLost, 0);
        EXPECT_EQ(result.waitingRead, c.read);
        EXPECT_EQ(result.waitingLost, c.lost);
        qint64 waiting = 0;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (!it.key().startsWith(QLatin1String("waiting-")))
                continue;
            ++waiting;
            EXPECT_EQ(it.value().at(1).toLongLong(), newRootIds.value(newRoots.indexOf(QStringLiteral("bookmark A"))));
            EXPECT_EQ(it.value().at(3).toLongLong(), 2000 + it.key().mid(8, 3).toInt());
            EXPECT_EQ(it.value().at(8).toInt(), 1);
        }
        EXPECT_EQ(waiting, c.read);
    }
}

// A file cut short has lost rows, how many is not known: the alert must
// not say that all photos keep their marks. What is read is right.
TEST_F(CatalogueReadBackTest, AFileCutShortHasLostRowsNotKnownHowMany)
{
    {
        auto db = connect(QStringLiteral("old.db"));
        QVLeftMarks::Entry entry;
        entry.aliasId = 1;
        entry.fileName = QStringLiteral("waiting.jpg");
        entry.flag = true;
        ASSERT_TRUE(QVLeftMarks::store(*db, entry));
    }
    const QByteArray whole = larkspin::test::fileBytes(old());
    // Cut within the photo rows, and before them.
    for (const auto& [kept, anyRead] : {std::pair{0.8, true}, std::pair{0.4, false}}) {
        SCOPED_TRACE(kept);
        const auto result = giveBackDamaged(whole.left(qsizetype(double(whole.size()) * kept) + 100), [] {});
        EXPECT_LT(result.photosRead, kPhotos);
        EXPECT_EQ(result.photosRead > 0, anyRead);
        EXPECT_EQ(result.photosLost, std::nullopt);
        EXPECT_EQ(result.waitingLost, std::nullopt);
        // A photo whose identity row was cut off is still given back.
        int given = 0;
        for (int i = 0; i < kPhotos; ++i) {
            if (!entries.contains(oldPhoto(i).fileName))
                continue;
            ++given;
            const QVariantList& e = entries.value(oldPhoto(i).fileName);
            EXPECT_EQ(e.at(3).toLongLong(), 100000 + i);
            EXPECT_EQ(e.at(8).toInt(), oldPhoto(i).flag ? 1 : 0);
            EXPECT_DOUBLE_EQ(e.at(9).toDouble(), oldPhoto(i).angle);
        }
        EXPECT_EQ(given > 0, anyRead);
        EXPECT_EQ(result.photosWithMarks, given);
    }
}

// Rows deleted by a connection that leaves their bytes on the pages set
// free: read from the pages, the deleted photos do not come back, and the
// catalogue's own connections overwrite what they delete.
TEST_F(CatalogueReadBackTest, DeletedRowsOnFreePagesDoNotComeBack)
{
    constexpr int kDeleted = 200;
    {
        auto db = connect(QStringLiteral("old.db"));
        EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA secure_delete")).toInt(), 1);
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("PRAGMA secure_delete=OFF")));
        for (const char* table : {"Exif", "Tiff", "FileIdentity"})
            ASSERT_TRUE(db->executeUpdate(QStringLiteral("delete from %1 where FileId <= %2").arg(table).arg(kDeleted)));
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("delete from ImageFile where Id <= %1").arg(kDeleted)));
    }
    {
        auto db = connect(QStringLiteral("old.db"));
        ASSERT_GT(scalar(*db, QStringLiteral("PRAGMA freelist_count")).toLongLong(), 10);
    }
    ASSERT_EQ(pagesOf("ImageFile", "internal").size(), 1);
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const QList<Case> cases{
        {"the table list", [this] { damagePage(1, 11, 100); }},
        {"the page above the photo rows", [this] { damagePage(pagesOf("ImageFile", "internal").first(), 12); }},
    };
    const QByteArray whole = larkspin::test::fileBytes(old());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = giveBackDamaged(whole, c.damage);
        EXPECT_EQ(result.photosRead, kPhotos - kDeleted);
        EXPECT_EQ(result.photosLost, 0);
        EXPECT_EQ(result.photosWithMarks, withMarks([](int i) { return i >= kDeleted; }));
        for (int i = 0; i < kPhotos; ++i)
            expectGivenBack(i, i >= kDeleted);
    }
}

// What cannot be read at all gives nothing, and says so; what is not ours
// is not read.
TEST_F(CatalogueReadBackTest, WhatCannotBeReadOrIsNotOursGivesNothing)
{
    {
        auto db = connect(QStringLiteral("old.db"));
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("drop table ImageFile")));
        ASSERT_TRUE(db->executeUpdate(QStringLiteral(
            "create view ImageFile as select Id, 1 as FolderId, 'x.jpg' as FileName, 1 as FileFlag from FolderAlias")));
    }
    auto result = giveBack();
    EXPECT_EQ(newRoots.size(), 2);
    EXPECT_FALSE(result.photosFound);
    EXPECT_EQ(result.photosWithMarks, 0);
    EXPECT_TRUE(entries.isEmpty());

    ASSERT_TRUE(writeBytes(old(), randomBytes(65536, 6)));
    QFile::remove(pathOf(QStringLiteral("files.db")));
    result = giveBack();
    EXPECT_TRUE(newRoots.isEmpty());
    EXPECT_EQ(result.roots, 0);
    EXPECT_FALSE(result.allRoots);
    EXPECT_FALSE(result.photosFound);
    EXPECT_TRUE(entries.isEmpty());
}

// Something other than a regular file where the copy, or its log, should
// be (put there by another program, or left by a damaged disk) is never
// opened: a named pipe holds nothing up, no link is followed (not even to
// a sound copy), and a copy whose log is a pipe is read without it, told
// as not all read.
TEST_F(CatalogueReadBackTest, WhatIsNoRegularFileInTheCopysPlaceIsNotOpened)
{
    const QString sound = pathOf(QStringLiteral("sound.db"));
    ASSERT_TRUE(QFile::copy(old(), sound));
    const QString copy = pathOf(QStringLiteral("files.db.broken-2024-01-01"));
    struct Case {
        const char* name;
        std::function<void()> make;
        bool readsPhotos;
    };
    const auto fifo = [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); };
    const auto link = [](const QString& to, const QString& path) {
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(path).constData()), 0);
    };
    const QList<Case> cases{
        {"a named pipe", [&] { fifo(copy); }, false},
        {"a link to /dev/zero", [&] { link(QStringLiteral("/dev/zero"), copy); }, false},
        {"a link to a sound copy", [&] { link(sound, copy); }, false},
        {"a copy whose log is a named pipe",
         [&] {
             ASSERT_TRUE(QFile::copy(sound, copy));
             fifo(copy + QStringLiteral("-wal"));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& suffix : {QString(), QStringLiteral("-wal")})
            QFile::remove(copy + suffix);
        c.make();
        QFile::remove(pathOf(QStringLiteral("files.db")));
        auto db = filesDb();
        std::atomic<bool> done = false;
        QVCatalogueReadBack::Result result;
        std::thread reader([&] {
            result = QVCatalogueReadBack::giveBack(copy, *db, 1800000000.0);
            done = true;
        });
        QElapsedTimer timer;
        timer.start();
        while (!done && timer.elapsed() < 2000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(done) << "held up";
        // One held up on a pipe is let go: a writer comes and goes.
        while (!done && timer.elapsed() < 20000) {
            for (const QString& suffix : {QString(), QStringLiteral("-wal")})
                ::close(::open(QFile::encodeName(copy + suffix).constData(), O_WRONLY | O_NONBLOCK));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        reader.join();
        EXPECT_EQ(result.photosFound, c.readsPhotos);
        EXPECT_EQ(result.photosRead, c.readsPhotos ? kPhotos : 0);
        EXPECT_FALSE(result.allMarks());
    }
}

} // namespace
