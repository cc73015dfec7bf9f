// The start-up look at a catalogue file: which files are used, which are
// not (and why), and moving one aside without replacing anything.

#include "QVDatabaseTestSupport.h"

#include "core/QVCatalogueFileCheck.h"
#include "core/QVDatabaseSchema.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <functional>

namespace {

using larkspin::test::CatalogueFixture;
using larkspin::test::fileBytes;
using larkspin::test::randomBytes;
using larkspin::test::writeBytes;
using larkspin::test::writeRandomBytesInTheMiddle;
using Outcome = QVCatalogueFileCheck::Outcome;

class CatalogueFileCheckTest : public CatalogueFixture {
protected:
    // A checked catalogue holding a root and `photos` photo rows with their
    // metadata, closed.
    void writeCatalogue(const QString& path, int photos) const
    {
        auto db = connect(QFileInfo(path).fileName());
        db->checkTables_FilesDb();
        const qint64 alias = db->insertFolderAliasWithData("bookmark", 0, QStringLiteral("/Pics"), 0);
        const qint64 folder = db->insertFolderWithAliasId(alias, QString());
        ASSERT_TRUE(db->beginTransaction());
        for (int i = 0; i < photos; ++i) {
            const qint64 id = db->insertImageFileWithDictionary(
                {{"FolderId", folder}, {"FileName", QStringLiteral("p%1.jpg").arg(i)}, {"FileSize", 1000 + i}});
            db->insertExifWithImageFileId(id, {{"LensModel", QStringLiteral("lens %1").arg(i)}});
        }
        ASSERT_TRUE(db->commit());
    }
};

// Files that are used as they are (an older catalogue's missing columns are
// the table check's to add), and files that never are, each with its reason.
TEST_F(CatalogueFileCheckTest, TellsOwnFilesFromUnusableOnes)
{
    const auto& filesTables = QVDatabaseSchema::filesDbTables();
    const auto& thumbnailTables = QVDatabaseSchema::thumbnailDbTables();
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        const std::vector<QVDatabaseSchema::Table>* tables; // the file's own
        Outcome outcome;
        const char* reason; // a part of it
    };
    const QList<Case> cases{
        {"missing", [](const QString&) {}, &filesTables, Outcome::Usable, ""},
        {"empty", [](const QString& path) { ASSERT_TRUE(writeBytes(path, {})); }, &filesTables, Outcome::Usable, ""},
        {"catalogue with photos", [this](const QString& path) { writeCatalogue(path, 300); }, &filesTables,
         Outcome::Usable, ""},
        {"older catalogue", [this](const QString& path) {
             auto db = connect(QFileInfo(path).fileName());
             QVDatabaseSchema::Table photos = *QVDatabaseSchema::table(QStringLiteral("ImageFile"));
             photos.columns.resize(16); // before the digests
             ASSERT_TRUE(db->executeUpdate(QVDatabaseSchema::createStatement(photos)));
         },
         &filesTables, Outcome::Usable, ""},
        {"older thumbnails", [this](const QString& path) {
             auto db = connect(QFileInfo(path).fileName());
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table Thumbnail (FileId INTEGER NOT NULL PRIMARY "
                                                          "KEY, Data BLOB)")));
         },
         &thumbnailTables, Outcome::Usable, ""},
        {"later catalogue with a column and a table of its own", [this](const QString& path) {
             writeCatalogue(path, 3);
             auto db = connect(QFileInfo(path).fileName());
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("update Version set Version = '1.0.10'")));
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("alter table ImageFile add column Rating INTEGER")));
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table Albums (Name TEXT)")));
         },
         &filesTables, Outcome::Usable, ""},
        {"later catalogue lacking a column of ours", [this](const QString& path) {
             writeCatalogue(path, 0);
             auto db = connect(QFileInfo(path).fileName());
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("update Version set Version = '2.0'")));
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("drop table Tags")));
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table Tags (Id INTEGER PRIMARY KEY, Name TEXT)")));
         },
         &filesTables, Outcome::Unusable, "“Tags” has columns"},
        {"random bytes only", [](const QString& path) { ASSERT_TRUE(writeBytes(path, randomBytes(65536, 7))); },
         &filesTables, Outcome::Unusable, "not a database"},
        {"random bytes in the middle", [this](const QString& path) {
             writeCatalogue(path, 300);
             ASSERT_TRUE(writeRandomBytesInTheMiddle(path, 11));
         },
         &filesTables, Outcome::Unusable, "damaged"},
        {"a table of ours with other columns", [this](const QString& path) {
             auto db = connect(QFileInfo(path).fileName());
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table Version (Version TEXT)")));
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table ImageFile (Id INTEGER PRIMARY KEY, "
                                                          "Path TEXT, Caption TEXT)")));
         },
         &filesTables, Outcome::Unusable, "“ImageFile” has columns"},
        {"a table of ours lacking a column", [this](const QString& path) {
             auto db = connect(QFileInfo(path).fileName());
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table FolderAlias (Id INTEGER PRIMARY KEY, Data "
                                                          "BLOB, Type INTEGER, State INTEGER)")));
         },
         &filesTables, Outcome::Unusable, "“FolderAlias” has columns"},
        {"a table that is not ours", [this](const QString& path) {
             auto db = connect(QFileInfo(path).fileName());
             db->checkTables_Thumbnail();
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table Albums (Name TEXT)")));
         },
         &thumbnailTables, Outcome::Unusable, "table “Albums” that"},
        {"the other file's tables",
         [this](const QString& path) { connect(QFileInfo(path).fileName())->checkTables_FilesDb(); },
         &thumbnailTables, Outcome::Unusable, "table “FolderAlias” that"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString path = pathOf(QStringLiteral("case%1.db").arg(index++));
        c.make(path);
        const auto finding = QVCatalogueFileCheck::inspect(path, *c.tables);
        EXPECT_EQ(finding.outcome, c.outcome) << c.name << ": " << finding.reason.toStdString();
        EXPECT_TRUE(finding.reason.contains(QString::fromUtf8(c.reason))) << c.name << ": "
                                                                         << finding.reason.toStdString();
        EXPECT_EQ(c.outcome == Outcome::Usable, finding.reason.isEmpty()) << c.name;
    }
}

// The file moves with its write-ahead log and shared memory under the
// first name of the day whose three files are all free; nothing earlier
// is replaced, and what moved is byte for byte what was there.
TEST_F(CatalogueFileCheckTest, SetAsideKeepsEveryEarlierCopy)
{
    const QString path = pathOf(QStringLiteral("files.db"));
    const QString stem = path + QStringLiteral(".broken-2026-12-25");
    const QByteArray main = randomBytes(8192, 1), wal = randomBytes(4096, 2), shm = randomBytes(1024, 3);
    ASSERT_TRUE(writeBytes(path, main));
    ASSERT_TRUE(writeBytes(path + QStringLiteral("-wal"), wal));
    ASSERT_TRUE(writeBytes(path + QStringLiteral("-shm"), shm));
    // An earlier copy of that day, and a leftover log of a second one.
    ASSERT_TRUE(writeBytes(stem, "first"));
    ASSERT_TRUE(writeBytes(stem + QStringLiteral("-2-wal"), "second's log"));

    int error = -1;
    const QString kept = QVCatalogueFileCheck::setAside(path, QDate(2026, 12, 25), &error);
    EXPECT_EQ(kept, stem + QStringLiteral("-3"));
    EXPECT_EQ(fileBytes(kept), main);
    EXPECT_EQ(fileBytes(kept + QStringLiteral("-wal")), wal);
    EXPECT_EQ(fileBytes(kept + QStringLiteral("-shm")), shm);
    EXPECT_EQ(fileBytes(stem), QByteArray("first"));
    EXPECT_EQ(fileBytes(stem + QStringLiteral("-2-wal")), QByteArray("second's log"));
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(QFileInfo::exists(path + QString::fromLatin1(suffix))) << suffix;

    // A file without companions moves alone; a missing one cannot move.
    ASSERT_TRUE(writeBytes(path, "next"));
    EXPECT_EQ(QVCatalogueFileCheck::setAside(path, QDate(2026, 12, 26)), path + QStringLiteral(".broken-2026-12-26"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".broken-2026-12-26-wal")));
    EXPECT_TRUE(QVCatalogueFileCheck::setAside(path, QDate(2026, 12, 26), &error).isNull());
    EXPECT_EQ(error, ENOENT);
}

// The roots of a damaged catalogue whose root table is still whole are read
// back; a root table of another shape gives none.
TEST_F(CatalogueFileCheckTest, RootsAreReadFromAWholeRootTableOnly)
{
    const QString path = pathOf(QStringLiteral("files.db"));
    writeCatalogue(path, 300);
    ASSERT_TRUE(writeRandomBytesInTheMiddle(path, 11));
    const auto roots = QVCatalogueFileCheck::readableRoots(path);
    ASSERT_TRUE(roots.has_value());
    ASSERT_EQ(roots->size(), 1);
    EXPECT_EQ(roots->first().data, QByteArray("bookmark"));
    EXPECT_EQ(roots->first().reservePath, QStringLiteral("/Pics"));

    const QString other = pathOf(QStringLiteral("other.db"));
    {
        auto db = connect(QStringLiteral("other.db"));
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table FolderAlias (Id INTEGER PRIMARY KEY, Url TEXT)")));
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("insert into FolderAlias (Url) values ('file:///Pics')")));
    }
    EXPECT_FALSE(QVCatalogueFileCheck::readableRoots(other).has_value());
    EXPECT_FALSE(QVCatalogueFileCheck::readableRoots(pathOf(QStringLiteral("random.db"))).has_value());
}

} // namespace
