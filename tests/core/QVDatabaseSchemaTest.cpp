// Catalogue files: location, table definitions, and the check and migration
// that run at start-up, on real temporary files.

#include "QVDatabaseTestSupport.h"

#include "core/QVDatabaseSchema.h"
#include "core/QVFileIdentity.h"
#include "core/QVLeftMarks.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <string_view>

namespace {

using larkspin::test::CatalogueFixture;

// Checks where the catalogue files lie, how their tables are defined, and what the start-up check
// does with new, old and incomplete files. The small readers below fetch the schema and rows back
// through SQLite itself, so the tests compare the real file with QVDatabaseSchema or with literal
// expectations. Tests of older files first build one over a plain connection in an inner block;
// the block's end drops that connection, and filesDb() then opens the file as the next start
// would. The order matters, because filesDb() already runs the check and would create the current
// tables first.
struct ColumnInfo {
    QString name;
    QString type;
    bool notNull;
    bool primaryKey;
};

std::vector<ColumnInfo> tableInfo(QVDatabase& db, const QString& table)
{
    std::vector<ColumnInfo> columns;
    QVDatabaseResultSet rows = db.executeQuery(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (rows.next())
        columns.push_back({rows.value(QStringLiteral("name")).toString(),
                           rows.value(QStringLiteral("type")).toString(),
                           rows.value(QStringLiteral("notnull")).toInt() != 0,
                           rows.value(QStringLiteral("pk")).toInt() != 0});
    return columns;
}

// Ordering by rowid lists the tables in the order they were created; a table dropped and made
// again moves to the end. sqlite_sequence is left out because SQLite makes it by itself for
// AUTOINCREMENT keys.
QStringList tableNames(QVDatabase& db)
{
    QStringList names;
    for (const QVariant& v : CatalogueFixture::column(
             db, QStringLiteral("select name from sqlite_master where type = 'table' "
                                "and name != 'sqlite_sequence' order by rowid")))
        names << v.toString();
    return names;
}

// Returns every row, so a comparison with a one-element list also proves that no second version
// row was added. NULL becomes "<null>" to keep it apart from an empty text.
QStringList versionRows(QVDatabase& db)
{
    QStringList rows;
    for (const QVariant& v : CatalogueFixture::column(db, QStringLiteral("select Version from Version")))
        rows << (platform::isNull(v) ? QStringLiteral("<null>") : v.toString());
    return rows;
}

// The whole schema text plus every row of every table, to see that nothing
// changed.
QString dump(QVDatabase& db)
{
    QString text;
    for (const QVariant& sql : CatalogueFixture::column(
             db, QStringLiteral("select sql from sqlite_master order by name")))
        text += sql.toString() + QLatin1Char('\n');
    for (const QString& table : tableNames(db)) {
        QVDatabaseResultSet rows = db.executeQuery(QStringLiteral("select * from %1").arg(table));
        // The bar after each value keeps neighbours apart: "a" and "bc" would otherwise read the
        // same as "ab" and "c".
        while (rows.next())
            for (const QVariant& v : rows.rowArray())
                text += v.toString() + QLatin1Char('|');
    }
    return text;
}

// "create table ImageFile" of a file from before the digest columns.
QString oldImageFileStatement()
{
    // A copy, so cutting columns here leaves the shared definition as it is.
    QVDatabaseSchema::Table table = *QVDatabaseSchema::table(QStringLiteral("ImageFile"));
    // The current table has 19 columns. Keeping 16 drops indexes 16 to 18: MD5_1, MD5_2 and
    // RatingPercentTags, which the migration has to add back.
    table.columns.resize(16);
    return QVDatabaseSchema::createStatement(table);
}

// Adds nothing to the fixture, so a test here starts without tables until it calls filesDb() or a
// check itself.
class CatalogueSchemaTest : public CatalogueFixture {};

TEST_F(CatalogueSchemaTest, PathsLieInLarkspinFolderOfDataHome)
{
    const QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    // XDG_DATA_HOME has to point at a scratch folder by now, since this removes its Larkspin
    // folder with all contents. With the folder gone, the isDir() check below proves that asking
    // for a path creates it.
    QDir(dataHome + QStringLiteral("/Larkspin")).removeRecursively();
    const QString path = QVDatabase::databasePathWithFileName(QStringLiteral("files.db"));
    EXPECT_EQ(path, dataHome + QStringLiteral("/Larkspin/files.db"));
    EXPECT_TRUE(QFileInfo(dataHome + QStringLiteral("/Larkspin")).isDir());

    // Asking for a database by name only ties it to its path; opening is a separate step.
    const auto db = QVDatabase::databaseWithFileName(QStringLiteral("thumbnail.db"));
    EXPECT_EQ(db->databasePath(), dataHome + QStringLiteral("/Larkspin/thumbnail.db"));
    EXPECT_FALSE(db->isOpen());
}

TEST_F(CatalogueSchemaTest, FirstStartCreatesEveryTableAsDefined)
{
    auto files = filesDb();
    auto thumbs = connect(QStringLiteral("thumbnail.db"));
    thumbs->checkTables_Thumbnail();

    // Compared as a list, so the order of creation counts as well as the names.
    EXPECT_EQ(tableNames(*files),
              QStringList({"Version", "FolderAlias", "Folder", "ImageFile", "Exif", "Tiff", "IPTC",
                           "GPS", "Geo", "ExifAux", "Tags", "FileIdentity", "LeftMarks", "ReadBack"}));
    EXPECT_EQ(tableNames(*thumbs), QStringList({"Version", "Thumbnail"}));
    // The two files carry separate version numbers; raising one must not touch the other.
    EXPECT_EQ(versionRows(*files), QStringList{"1.0.2"});
    EXPECT_EQ(versionRows(*thumbs), QStringList{"1.0.1"});

    // Column counts as the file format lists them (key column included).
    const std::vector<std::pair<QString, int>> counts{
        {"Version", 1}, {"FolderAlias", 5}, {"Folder", 3},  {"ImageFile", 19},
        {"Exif", 64},   {"Tiff", 19},       {"IPTC", 59},   {"GPS", 32},
        {"Geo", 4},     {"ExifAux", 13},    {"Tags", 3},    {"Thumbnail", 4}};
    // These counts are literals on purpose. The next loop compares the file with the definitions
    // it was made from, so a column lost from a definition would pass there and is caught only
    // here.
    for (const auto& [table, count] : counts) {
        QVDatabase& db = table == QLatin1String("Thumbnail") ? *thumbs : *files;
        EXPECT_EQ(int(tableInfo(db, table).size()), count) << table.toStdString();
    }

    // Every column of the files equals its definition: name, type, key.
    for (const auto* tables : {&QVDatabaseSchema::filesDbTables(), &QVDatabaseSchema::thumbnailDbTables()}) {
        // The file is chosen by the address of the table list, which works because each function
        // hands out a reference to the same list on every call.
        QVDatabase& db = tables == &QVDatabaseSchema::filesDbTables() ? *files : *thumbs;
        for (const auto& table : *tables) {
            const auto info = tableInfo(db, QString::fromLatin1(table.name));
            // Fatal, because the loop below indexes both lists with the same i.
            ASSERT_EQ(info.size(), table.columns.size()) << table.name;
            for (size_t i = 0; i < info.size(); ++i) {
                const QString declared = QString::fromLatin1(table.columns[i].type);
                EXPECT_EQ(info[i].name, QString::fromLatin1(table.columns[i].name));
                // A definition holds type and constraints in one text, while table_info reports
                // the type alone. From "INTEGER PRIMARY KEY" only "INTEGER" is compared here; the
                // constraints are matched against the pk and notnull flags below.
                EXPECT_EQ(info[i].type, declared.section(QLatin1Char(' '), 0, 0));
                EXPECT_EQ(info[i].primaryKey, declared.contains(QLatin1String("PRIMARY KEY")));
                EXPECT_EQ(info[i].notNull, declared.contains(QLatin1String("NOT NULL")));
            }
        }
    }

    // Spot checks by position against the file format.
    const struct {
        const char* table;
        int position; // 1-based
        const char* name;
        const char* type;
    } spots[] = {{"Exif", 49, "FocalLenIn35mmFilm", "INTEGER"}, {"Exif", 64, "LensSerialNumber", "TEXT"},
                 {"Exif", 34, "FlashEnergy", "DOUBLE"},         {"IPTC", 49, "StarRating", "INTEGER"},
                 {"IPTC", 36, "Country_PrimaryLocationCode", "TEXT"}, {"GPS", 32, "Differential", "INTEGER"},
                 {"Tiff", 19, "PrimaryChromaticities", "TEXT"}, {"ExifAux", 13, "ImageStabilization", "DOUBLE"},
                 {"ImageFile", 5, "ModificationDate", "DOUBLE"}, {"Geo", 4, "AddressDict", "BLOB"}};
    for (const auto& spot : spots) {
        const auto info = tableInfo(*files, QString::fromLatin1(spot.table));
        // Stops before a position past the last column is read. Positions count from 1, hence the
        // "- 1" below.
        ASSERT_GE(int(info.size()), spot.position);
        EXPECT_EQ(info[spot.position - 1].name, QString::fromLatin1(spot.name)) << spot.table;
        EXPECT_EQ(info[spot.position - 1].type, QString::fromLatin1(spot.type)) << spot.name;
    }

    // Keys: AUTOINCREMENT everywhere but on Tags.
    const QString tagsSql =
        scalar(*files, QStringLiteral("select sql from sqlite_master where name = 'Tags'")).toString();
    const QString fileSql =
        scalar(*files, QStringLiteral("select sql from sqlite_master where name = 'ImageFile'")).toString();
    // table_info does not show AUTOINCREMENT, so the stored create statement is searched instead.
    // Without that word SQLite may hand out the id of a deleted last row again.
    EXPECT_FALSE(tagsSql.contains(QLatin1String("AUTOINCREMENT")));
    EXPECT_TRUE(fileSql.contains(QLatin1String("AUTOINCREMENT")));
}

// Older files: every case ends at version "1.0.2" with both digest columns,
// NULL in the rows that were there, and the existing rows otherwise intact.
struct MigrationCase {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest demands.
    const char* name;
    std::vector<const char*> setup; // statements beside the old ImageFile table
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MigrationCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const MigrationCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs its one test body once per MigrationCase, each time with a fixture of its own.
class CatalogueMigrationTest : public CatalogueFixture,
                               public ::testing::WithParamInterface<MigrationCase> {};

TEST_P(CatalogueMigrationTest, BringsOldFileToCurrentVersion)
{
    {
        auto old = connect();
        ASSERT_TRUE(old->executeUpdate(oldImageFileStatement()));
        // The first row of a new table, so it gets Id 1, the id read back after the migration.
        ASSERT_TRUE(old->executeUpdate(QStringLiteral(
            "insert into ImageFile (FolderId, FileName, FileSize) values (4, 'a.jpg', 10)")));
        // Runs after the row is in place, so digest columns added by a case hold NULL for it, just
        // like those the migration adds.
        for (const char* sql : GetParam().setup)
            ASSERT_TRUE(old->executeUpdate(QString::fromLatin1(sql))) << sql;
    }
    auto db = filesDb();

    EXPECT_EQ(versionRows(*db), QStringList{"1.0.2"});
    const auto info = tableInfo(*db, QStringLiteral("ImageFile"));
    // 16 old columns plus three. The cases that already have one or both digest columns must also
    // end at 19, so a column that is present is not added twice.
    ASSERT_EQ(info.size(), 19u);
    // ALTER TABLE appends at the end, so the order of the additions decides these positions.
    EXPECT_EQ(info[16].name, QStringLiteral("MD5_1"));
    EXPECT_EQ(info[17].name, QStringLiteral("MD5_2"));
    EXPECT_EQ(info[18].name, QStringLiteral("RatingPercentTags"));
    for (const size_t added : {16u, 17u, 18u})
        EXPECT_EQ(info[added].type, QStringLiteral("INTEGER"));
    const QVariantList row =
        db->imageFileDataWithIdAndFields(1, {"FolderId", "FileName", "FileSize", "MD5_1", "MD5_2", "RatingPercentTags"})
            .toList();
    // Fatal, since a refused or empty read gives an empty list and the indexing below would run
    // past it.
    ASSERT_EQ(row.size(), 6);
    EXPECT_EQ(row[0].toLongLong(), 4);
    EXPECT_EQ(row[1].toString(), QStringLiteral("a.jpg"));
    EXPECT_EQ(row[2].toLongLong(), 10);
    // NULL, not 0, marks the digest as not known for a row from before the column.
    EXPECT_TRUE(platform::isNull(row[3]));
    EXPECT_TRUE(platform::isNull(row[4]));
    EXPECT_TRUE(platform::isNull(row[5]));
    // The missing tables were made as well.
    EXPECT_EQ(tableNames(*db).size(), 14);
}

// The cases vary two things: what the Version table says (older, nearly right, empty, NULL,
// absent) and which digest columns exist. '1.0.2 ' with its trailing space differs from '1.0.2'
// and must be replaced by the exact text. All cases share the expectations in the test body, so a
// new case needs only a name and its statements.
INSTANTIATE_TEST_SUITE_P(
    OldFiles, CatalogueMigrationTest,
    ::testing::Values(
        MigrationCase{"OlderVersionRow",
                      {"create table Version (Version TEXT)", "insert into Version values ('1.0.1')"}},
        MigrationCase{"VersionTextNotExact",
                      {"create table Version (Version TEXT)", "insert into Version values ('1.0.2 ')"}},
        MigrationCase{"VersionTableWithoutRow", {"create table Version (Version TEXT)"}},
        MigrationCase{"NullVersionRow",
                      {"create table Version (Version TEXT)", "insert into Version values (NULL)"}},
        MigrationCase{"OldVersionDigestsPresent",
                      {"create table Version (Version TEXT)", "insert into Version values ('1.0.0')",
                       "alter table ImageFile add column MD5_1 INTEGER",
                       "alter table ImageFile add column MD5_2 INTEGER"}},
        MigrationCase{"OnlyOneDigestPresent",
                      {"create table Version (Version TEXT)", "insert into Version values ('1.0.1')",
                       "alter table ImageFile add column MD5_1 INTEGER"}},
        // A file without a version table counts as current, yet it still
        // gets the digest columns it lacks.
        MigrationCase{"NoVersionTable", {}},
        MigrationCase{"CurrentVersionWithoutDigests",
                      {"create table Version (Version TEXT)", "insert into Version values ('1.0.2')"}}),
    [](const ::testing::TestParamInfo<MigrationCase>& info) { return std::string(info.param.name); });

TEST_F(CatalogueSchemaTest, MissingTablesAreAddedAndRowsKept)
{
    {
        auto db = filesDb();
        // This row goes with its table when Tags is dropped below, while the folder row has to
        // survive.
        ASSERT_GT(db->insertTag(QStringLiteral("beach")), 0);
        ASSERT_GT(db->insertFolderWithAliasId(1, QStringLiteral("2014")), 0);
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("drop table Geo")));
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("drop table Tags")));
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("drop table ExifAux")));
    }
    auto db = filesDb();
    // The first eight tables were never dropped and keep their places; the remade ones come after
    // all that stayed.
    EXPECT_EQ(tableNames(*db).mid(0, 8),
              QStringList({"Version", "FolderAlias", "Folder", "ImageFile", "Exif", "Tiff", "IPTC", "GPS"}));
    const QStringList names = tableNames(*db);
    // The order of the remade tables is left open here. The set only demands 14 different names.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 14);
    EXPECT_EQ(db->findFolderIdByAliasId(1, QStringLiteral("2014")), 1);
    EXPECT_EQ(db->insertTag(QStringLiteral("new")), 1); // Tags was empty again
    EXPECT_EQ(versionRows(*db), QStringList{"1.0.2"});
}

// A file from before the middle fingerprint: its photos' fingerprints and
// its waiting marks keep their values and gain an empty middle, which any
// file's middle agrees with.
TEST_F(CatalogueSchemaTest, StoredFingerprintsKeepTheirValuesAndGainAnEmptyMiddle)
{
    {
        auto old = connect();
        for (const char* name : {"FileIdentity", "LeftMarks"}) {
            // A copy again, shortened in the loop below without changing the shared definition.
            QVDatabaseSchema::Table table = *QVDatabaseSchema::table(QString::fromLatin1(name));
            // (As the table was before its middle was kept.)
            while (table.columns.back().name != std::string_view("MiddleFingerprint"))
                table.columns.pop_back();
            // The loop stops with MiddleFingerprint last, so this removes it too, along with the
            // later columns already gone. The loop needs the column to exist in both definitions;
            // otherwise it would empty the list and read back() of nothing.
            table.columns.pop_back();
            ASSERT_TRUE(old->executeUpdate(QVDatabaseSchema::createStatement(table)));
        }
        ASSERT_TRUE(old->executeUpdate(
            QStringLiteral("insert into FileIdentity (FileId, Device, Inode, Fingerprint) values (1, 2, 3, 44)")));
        ASSERT_TRUE(old->executeUpdate(QStringLiteral("insert into LeftMarks (FileId, FileName, FileSize, Fingerprint, "
                                                      "FileFlag, LeftDate) values (1, 'a.tif', 10, 44, 1, ?)"),
                                       {double(QDateTime::currentSecsSinceEpoch())}));
    }
    auto db = filesDb();
    for (const char* name : {"FileIdentity", "LeftMarks"}) {
        const auto info = tableInfo(*db, QString::fromLatin1(name));
        ASSERT_FALSE(info.empty());
        EXPECT_TRUE(std::any_of(info.cbegin(), info.cend(),
                                [](const auto& column) { return column.name == QStringLiteral("MiddleFingerprint"); }))
            << name;
    }
    EXPECT_EQ(db->fingerprintWithFileId(1), 44);
    // The 10 is the FileSize of the row inserted above. If the read gives no answer, value_or
    // makes the list empty and the size check fails, instead of a missing value being used.
    const QList<QVLeftMarks::Entry> waiting =
        QVLeftMarks::entriesFor(*db, {}, {}, {10}).value_or(QList<QVLeftMarks::Entry>());
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting.first().fingerprint, 44);
    EXPECT_FALSE(waiting.first().middleFingerprint);
    EXPECT_TRUE(QVFileIdentity::middlesAgree(waiting.first().middleFingerprint, 5));
}

TEST_F(CatalogueSchemaTest, SecondStartChangesNothing)
{
    QString before;
    {
        auto db = filesDb();
        // Rows are added before the dump so that it covers contents as well as table definitions.
        const qint64 folder = db->insertFolderWithAliasId(1, QString());
        db->insertImageFileWithDictionary({{"FolderId", folder}, {"FileName", "x.jpg"}});
        before = dump(*db);
        auto thumbs = connect(QStringLiteral("thumbnail.db"));
        thumbs->checkTables_Thumbnail();
        // The second check runs on the same connection and must not add another version row.
        thumbs->checkTables_Thumbnail();
        EXPECT_EQ(versionRows(*thumbs), QStringList{"1.0.1"});
    }
    auto db = filesDb();
    EXPECT_EQ(dump(*db), before);
}

TEST_F(CatalogueSchemaTest, CheckInsideForeignTransactionChangesNothing)
{
    // A check whose transaction cannot begin (the connection already has
    // one) looks at no table.
    auto db = connect();
    ASSERT_TRUE(db->beginTransaction());
    db->checkTables_FilesDb();
    // Read inside the same transaction, where tables made by the check would already be visible,
    // so false means that none was created.
    EXPECT_FALSE(db->isTableExist(QStringLiteral("Version")));
    db->rollback();
}

TEST_F(CatalogueSchemaTest, IsTableExistAnswersByName)
{
    auto db = filesDb();
    EXPECT_TRUE(db->isTableExist(QStringLiteral("ImageFile")));
    EXPECT_FALSE(db->isTableExist(QStringLiteral("Thumbnail")));
    // Pasted between quotes in a query, this name would turn the condition into one true for every
    // table. It has to be compared as one plain name.
    EXPECT_FALSE(db->isTableExist(QStringLiteral("ImageFile' or '1'='1")));
}

} // namespace
