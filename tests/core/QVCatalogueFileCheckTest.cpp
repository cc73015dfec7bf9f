// The start-up look at a catalogue file: which files are used, which are
// not (and why), and moving one aside without replacing anything.

#include "QVDatabaseTestSupport.h"

#include "core/QVCatalogueFileCheck.h"
#include "core/QVDatabaseSchema.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>

namespace {

using larkspin::test::CatalogueFixture;
using larkspin::test::fileBytes;
using larkspin::test::randomBytes;
using larkspin::test::writeBytes;
using larkspin::test::writeRandomBytesInTheMiddle;
using Outcome = QVCatalogueFileCheck::Outcome;

// The helpers open a connection of their own and let it go on return, so the file is closed when
// it is looked at. They pass just the file name to connect, so a path given to them must lie in
// the fixture's folder.
class CatalogueFileCheckTest : public CatalogueFixture {
protected:
    // A checked catalogue holding a root and `photos` photo rows with their
    // metadata, closed.
    void writeCatalogue(const QString& path, int photos) const
    {
        auto db = connect(QFileInfo(path).fileName());
        // This creates the tables, so it has to come before the first insert.
        db->checkTables_FilesDb();
        const qint64 alias = db->insertFolderAliasWithData("bookmark", 0, QStringLiteral("/Pics"), 0);
        const qint64 folder = db->insertFolderWithAliasId(alias, QString());
        // One transaction holds all the photos, which spares a commit for every row.
        ASSERT_TRUE(db->beginTransaction());
        for (int i = 0; i < photos; ++i) {
            const qint64 id = db->insertImageFileWithDictionary(
                {{"FolderId", folder}, {"FileName", QStringLiteral("p%1.jpg").arg(i)}, {"FileSize", 1000 + i}});
            // The metadata row hangs on the id the photo was just given.
            db->insertExifWithImageFileId(id, {{"LensModel", QStringLiteral("lens %1").arg(i)}});
        }
        ASSERT_TRUE(db->commit());
    }
    void execute(const QString& path, const QList<const char*>& statements) const
    {
        auto db = connect(QFileInfo(path).fileName());
        // A failed ASSERT leaves just the function it stands in. The case that called this would
        // go on and be inspected in a half-made state, so look at the first failure reported.
        for (const char* statement : statements)
            ASSERT_TRUE(db->executeUpdate(QString::fromLatin1(statement))) << statement;
    }
};

// Files that are used as they are (an older catalogue's missing columns are
// the table check's to add), and files that never are, each with its reason.
TEST_F(CatalogueFileCheckTest, TellsOwnFilesFromUnusableOnes)
{
    const auto& filesTables = QVDatabaseSchema::filesDbTables();
    const auto& thumbnailTables = QVDatabaseSchema::thumbnailDbTables();
    // One row of the table below: how to make the file, which tables it should have, and what the
    // check must say.
    struct Case {
        const char* name;
        // Called with a path where nothing exists yet. It returns nothing, as the ASSERT macros
        // need.
        std::function<void(const QString& path)> make;
        const std::vector<QVDatabaseSchema::Table>* tables; // the file's own
        Outcome outcome;
        // Empty for usable files. Every text contains the empty one, so the loop checks separately
        // that no reason is given.
        const char* reason; // a part of it
    };
    // A missing and an empty file are usable, as nothing in them can be lost. The further cases
    // change one thing at a time, so that the reason names that change.
    const QList<Case> cases{
        {"missing", [](const QString&) {}, &filesTables, Outcome::Usable, ""},
        {"empty", [](const QString& path) { ASSERT_TRUE(writeBytes(path, {})); }, &filesTables, Outcome::Usable, ""},
        {"catalogue with photos", [this](const QString& path) { writeCatalogue(path, 300); }, &filesTables,
         Outcome::Usable, ""},
        {"older catalogue", [this](const QString& path) {
             auto db = connect(QFileInfo(path).fileName());
             // A copy of the schema's table, as cutting columns off the original would change it
             // for every later case.
             QVDatabaseSchema::Table photos = *QVDatabaseSchema::table(QStringLiteral("ImageFile"));
             photos.columns.resize(16); // before the digests
             ASSERT_TRUE(db->executeUpdate(QVDatabaseSchema::createStatement(photos)));
         },
         &filesTables, Outcome::Usable, ""},
        {"older thumbnails", [this](const QString& path) {
             // This table has two columns and the file has nothing else, yet it is accepted as an
             // older one.
             auto db = connect(QFileInfo(path).fileName());
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table Thumbnail (FileId INTEGER NOT NULL PRIMARY "
                                                          "KEY, Data BLOB)")));
         },
         &thumbnailTables, Outcome::Usable, ""},
        {"later catalogue with a column and a table of its own", [this](const QString& path) {
             writeCatalogue(path, 3);
             auto db = connect(QFileInfo(path).fileName());
             // The last part has two digits, which a comparison as text gets wrong: "1.0.10" sorts
             // before "1.0.2".
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("update Version set Version = '1.0.10'")));
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("alter table ImageFile add column Rating INTEGER")));
             // A table of its own is fine in a later catalogue. The same table makes the thumbnail
             // file below unusable.
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table Albums (Name TEXT)")));
         },
         &filesTables, Outcome::Usable, ""},
        {"later catalogue lacking a column of ours", [this](const QString& path) {
             // A later version may add to the tables but not lack what this program uses. Tags is
             // made again with a Name column and without the expected ones, so the higher number
             // doesn't help.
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
             // With 300 photos the file has many pages, so the bytes in the middle spoil its
             // contents and leave the header whole. That is why the reason is "damaged" and not
             // "not a database".
             writeCatalogue(path, 300);
             ASSERT_TRUE(writeRandomBytesInTheMiddle(path, 11));
         },
         &filesTables, Outcome::Unusable, "damaged"},
        {"a table of ours with other columns", [this](const QString& path) {
             // Two table names match, but the columns of ImageFile are those of some other
             // program. Matching names alone must not be enough to write into the file.
             auto db = connect(QFileInfo(path).fileName());
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table Version (Version TEXT)")));
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table ImageFile (Id INTEGER PRIMARY KEY, "
                                                          "Path TEXT, Caption TEXT)")));
         },
         &filesTables, Outcome::Unusable, "“ImageFile” has columns"},
        {"a table of ours lacking a column", [this](const QString& path) {
             // ReservePath is missing here. The older ImageFile above lacks just its last columns
             // and is accepted, so not every missing column is treated alike.
             auto db = connect(QFileInfo(path).fileName());
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table FolderAlias (Id INTEGER PRIMARY KEY, Data "
                                                          "BLOB, Type INTEGER, State INTEGER)")));
         },
         &filesTables, Outcome::Unusable, "“FolderAlias” has columns"},
        {"a table that is not ours", [this](const QString& path) {
             // The thumbnail tables are made properly first, which leaves Albums as the one thing
             // to object to.
             auto db = connect(QFileInfo(path).fileName());
             db->checkTables_Thumbnail();
             ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table Albums (Name TEXT)")));
         },
         &thumbnailTables, Outcome::Unusable, "table “Albums” that"},
        {"the other file's tables",
         [this](const QString& path) { connect(QFileInfo(path).fileName())->checkTables_FilesDb(); },
         &thumbnailTables, Outcome::Unusable, "table “FolderAlias” that"},
        // What stands in for a table of ours, or runs on our writes.
        {"a view in place of a table of ours", [this](const QString& path) {
             // The table has to go first, as SQLite doesn't allow a table and a view of the same
             // name. Afterwards queries on ImageFile would still run, but they would read the rows
             // of Folder.
             writeCatalogue(path, 3);
             execute(path, {"drop table ImageFile", "create view ImageFile as select * from Folder"});
         },
         &filesTables, Outcome::Unusable, "view “ImageFile” in place of"},
        {"a view named as a table of ours but for its case", [this](const QString& path) {
             // SQLite ignores case in names, so a query on Tags would reach this view. The check
             // has to compare names the same way.
             writeCatalogue(path, 3);
             execute(path, {"drop table Tags", "create view TAGS as select 1 as Id"});
         },
         &filesTables, Outcome::Unusable, "view “TAGS” in place of"},
        {"a trigger on a table of ours", [this](const QString& path) {
             // The tables are all as they should be, but with this trigger the next photo inserted
             // would delete every folder row.
             writeCatalogue(path, 3);
             execute(path, {"create trigger wipe after insert on ImageFile begin delete from Folder; end"});
         },
         &filesTables, Outcome::Unusable, "trigger “wipe” on Larkspin’s table “ImageFile”"},
        {"a later catalogue with a trigger on a table of ours", [this](const QString& path) {
             // The higher version doesn't excuse a trigger on a table this program writes to: here
             // any update of a folder would empty the Folder table.
             writeCatalogue(path, 3);
             execute(path, {"update Version set Version = '2.0'",
                            "create trigger wipe after update on Folder begin delete from Folder; end"});
         },
         &filesTables, Outcome::Unusable, "trigger “wipe” on"},
        {"a later catalogue with a view and a trigger of its own", [this](const QString& path) {
             // The view and the trigger concern Albums alone, so writes to the known tables never
             // set them off. This is the counterpart of the two cases before it.
             writeCatalogue(path, 3);
             execute(path, {"update Version set Version = '2.0'", "create table Albums (Name TEXT)",
                            "create view Named as select Name from Albums",
                            "create trigger counted after insert on Albums begin select 1; end"});
         },
         &filesTables, Outcome::Usable, ""},
        {"a table of ours with a generated column", [this](const QString& path) {
             // All the names are there, but SQLite refuses writes to a generated column, so an
             // insert that gives ReservePath would fail. Comparing names alone would miss this.
             execute(path, {"create table FolderAlias (Id INTEGER PRIMARY KEY AUTOINCREMENT, Data BLOB, Type INTEGER, "
                            "ReservePath TEXT GENERATED ALWAYS AS ('/') VIRTUAL, State INTEGER)"});
         },
         &filesTables, Outcome::Unusable, "“FolderAlias” has columns"},
        {"a table of ours without row ids", [this](const QString& path) {
             // The columns can be right and the table still unfit: inserts into a table without
             // row ids don't update SQLite's last insert id.
             execute(path, {"create table Tags (Id INTEGER NOT NULL PRIMARY KEY, Tag TEXT, UseCount INTEGER) "
                            "without rowid"});
         },
         &filesTables, Outcome::Unusable, "“Tags” isn’t a plain table"},
        // What is not a file is told as what it is, and never opened (a
        // named pipe opened for reading would hold the start for good).
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }, &filesTables, Outcome::NotAFile,
         "” is a folder, not a file"},
        {"a named pipe", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         &filesTables, Outcome::NotAFile, "” is a named pipe, not a file"},
        {"a named pipe as its write-ahead log", [this](const QString& path) {
             // The catalogue itself is whole. SQLite opens the log together with it, so the files
             // beside it have to be looked at before anything is opened.
             writeCatalogue(path, 3);
             ASSERT_EQ(::mkfifo(QFile::encodeName(path + QStringLiteral("-wal")).constData(), 0600), 0);
         },
         &filesTables, Outcome::NotAFile, "-wal” is a named pipe"},
        {"a link to a folder", [this](const QString& path) {
             // The link's target is made first, so that this is a link to a folder and not one to
             // nothing.
             ASSERT_TRUE(QDir().mkdir(pathOf(QStringLiteral("folder"))));
             ASSERT_TRUE(QFile::link(pathOf(QStringLiteral("folder")), path));
         },
         &filesTables, Outcome::NotAFile, "” is a link to a folder, not a file"},
        {"a link to nothing", [this](const QString& path) {
             // The target is never made. QFileInfo::exists follows links and answers false here as
             // it does for a missing file, yet a missing file is usable and this must not be.
             ASSERT_TRUE(QFile::link(pathOf(QStringLiteral("gone.db")), path));
         },
         &filesTables, Outcome::NotAFile, "” is a link to nothing, not a file"},
        {"a link to a catalogue", [this](const QString& path) {
             // A link is no obstacle in itself: when it leads to a regular file, that file is
             // judged.
             writeCatalogue(pathOf(QStringLiteral("target.db")), 3);
             ASSERT_TRUE(QFile::link(pathOf(QStringLiteral("target.db")), path));
         },
         &filesTables, Outcome::Usable, ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case has a name of its own, since a folder, pipe, link or log left by one would
        // spoil the next.
        const QString path = pathOf(QStringLiteral("case%1.db").arg(index++));
        c.make(path);
        // The tables are the ones the case names, because the same contents can be right for one
        // file and wrong for the other.
        const auto finding = QVCatalogueFileCheck::inspect(path, *c.tables);
        EXPECT_EQ(finding.outcome, c.outcome) << c.name << ": " << finding.reason.toStdString();
        EXPECT_TRUE(finding.reason.contains(QString::fromUtf8(c.reason))) << c.name << ": "
                                                                         << finding.reason.toStdString();
        // A reason is given exactly when the file can't be used, so callers may rely on either
        // one.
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
    // Three different seeds and sizes, so files that swapped places would be noticed.
    const QByteArray main = randomBytes(8192, 1), wal = randomBytes(4096, 2), shm = randomBytes(1024, 3);
    ASSERT_TRUE(writeBytes(path, main));
    ASSERT_TRUE(writeBytes(path + QStringLiteral("-wal"), wal));
    ASSERT_TRUE(writeBytes(path + QStringLiteral("-shm"), shm));
    // An earlier copy of that day, and a leftover log of a second one.
    ASSERT_TRUE(writeBytes(stem, "first"));
    // The main name with "-2" is free, but its log is not. Moving there would replace that log, so
    // the number is skipped: the plain name is taken, "-2" is taken in part, and "-3" is the first
    // that is free for all three.
    ASSERT_TRUE(writeBytes(stem + QStringLiteral("-2-wal"), "second's log"));

    int error = -1;
    const QString kept = QVCatalogueFileCheck::setAside(path, QDate(2026, 12, 25), &error);
    EXPECT_EQ(kept, stem + QStringLiteral("-3"));
    EXPECT_EQ(fileBytes(kept), main);
    EXPECT_EQ(fileBytes(kept + QStringLiteral("-wal")), wal);
    EXPECT_EQ(fileBytes(kept + QStringLiteral("-shm")), shm);
    EXPECT_EQ(fileBytes(stem), QByteArray("first"));
    EXPECT_EQ(fileBytes(stem + QStringLiteral("-2-wal")), QByteArray("second's log"));
    // The old names must all be free afterwards. A log left behind would otherwise lie beside the
    // next catalogue made at this path.
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(QFileInfo::exists(path + QString::fromLatin1(suffix))) << suffix;

    // A file without companions moves alone; a missing one cannot move.
    ASSERT_TRUE(writeBytes(path, "next"));
    // Another day, so the plain dated name is free again and no number is added.
    EXPECT_EQ(QVCatalogueFileCheck::setAside(path, QDate(2026, 12, 26)), path + QStringLiteral(".broken-2026-12-26"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".broken-2026-12-26-wal")));
    // The file has just been moved away, so there is nothing at the path: the answer is a null
    // name, and the error tells why.
    EXPECT_TRUE(QVCatalogueFileCheck::setAside(path, QDate(2026, 12, 26), &error).isNull());
    EXPECT_EQ(error, ENOENT);
}

// Looking at a file writes nothing: a file and write-ahead log left by a
// crash stay byte for byte as they were, whether they are used or not.
TEST_F(CatalogueFileCheckTest, TheLookWritesNeitherTheFileNorItsLog)
{
    // This catalogue serves as the source. The files inspected are copies of it, so damage never
    // reaches it.
    const QString live = pathOf(QStringLiteral("live.db"));
    writeCatalogue(live, 300);
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        const QString path = pathOf(QStringLiteral("files.db"));
        {
            // The copy is taken while the connection is open, as after a crash. Closing the last
            // connection would normally write the log back into the file and delete it.
            auto db = connect(QStringLiteral("live.db"));
            // This touches all 300 photo rows, so that there are changes waiting in the log.
            ASSERT_TRUE(db->executeUpdate(QStringLiteral("update ImageFile set FileSize = FileSize + 1")));
            copyWithLog(live, path);
        }
        // With an empty log the comparison below would prove little, so this makes sure there is
        // something to write back.
        ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
        if (damaged) {
            ASSERT_TRUE(writeRandomBytesInTheMiddle(path, 5));
        }
        // Read after the damage is done, so that any difference found later comes from the look
        // alone.
        QList<QByteArray> before;
        // The shared memory counts too, because simply opening a database with a write-ahead log
        // normally creates or changes it.
        for (const char* suffix : {"", "-wal", "-shm"})
            before << fileBytes(path + QString::fromLatin1(suffix));
        const auto finding = QVCatalogueFileCheck::inspect(path, QVDatabaseSchema::filesDbTables());
        // The outcome is checked along with the bytes, to show that the file was really judged and
        // not just left alone.
        EXPECT_EQ(finding.outcome, damaged ? Outcome::Unusable : Outcome::Usable) << finding.reason.toStdString();
        int i = 0;
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(fileBytes(path + QString::fromLatin1(suffix)), before.at(i++)) << suffix;
    }
}

} // namespace
