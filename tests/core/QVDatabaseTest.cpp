// Catalogue operations against a small fixture catalogue on real files.

#include "QVDatabaseTestSupport.h"

#include "core/QVUtilities.h"
#include "platform/Null.h"
#include "support/TestSupport.h"

#include <QDateTime>

#include <functional>
#include <limits>

namespace {

using larkspin::test::CatalogueFixture;

// Exercises the inserts, readers, updates and deletes of QVDatabase on a real file that starts
// with one root and one folder. The tests write through one method and read back through another,
// or through plain SQL, so both the answer and the stored row are checked. The shared helpers work
// on the connection and ids that SetUp prepares, and a derived fixture adds triggers that count
// writes. Two tests at the end use the plain fixture instead, because they need a database that
// cannot be opened or one that refuses writes. Settings made through static functions of
// QVDatabase outlive a test, so the tests that make them also clear them.
class CatalogueOpsTest : public CatalogueFixture {
protected:
    // The root comes before the folder, because the folder row stores the root's id. A null
    // relative path stands for the root folder itself.
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        db = filesDb();
        aliasId = db->insertFolderAliasWithData(QByteArray("bookmark"), 0, QStringLiteral("/Pics"), 0);
        folderId = db->insertFolderWithAliasId(aliasId, QString());
        ASSERT_GT(aliasId, 0);
        ASSERT_GT(folderId, 0);
    }

    // A folder of 0 means the fixture's own folder, which works because real row ids start at 1.
    // Nothing is asserted here: a failed insert returns 0, and callers that depend on the id check
    // it.
    qint64 addImage(const QString& name, qint64 folder = 0)
    {
        return db->insertImageFileWithDictionary(
            {{"FolderId", folder ? folder : folderId}, {"FileName", name}, {"FileSize", 100},
             {"ModificationDate", 1000.5}, {"RotateAngle", 0.0}, {"FileStars", 0}, {"FileFlag", false}});
    }

    // With no such row, the reader's answer is invalid, toList() is empty and value(0) gives an
    // invalid QVariant. That differs from platform::null(), which means the row exists and holds
    // NULL.
    QVariant imageValue(qint64 id, const QString& column)
    {
        return db->imageFileDataWithIdAndFields(id, {column}).toList().value(0);
    }

    // A table name cannot be bound as a parameter, so it goes into the text; pass only fixed
    // names.
    qint64 count(const QString& table)
    {
        return scalar(*db, QStringLiteral("select count(*) from %1").arg(table)).toLongLong();
    }

    // Opened anew for each test; the helpers above use it without a check, so they work only after
    // SetUp.
    std::unique_ptr<QVDatabase> db;
    // Stays 0 if the insert in SetUp failed, which the assertion there catches.
    qint64 aliasId = 0;
    qint64 folderId = 0;
};

TEST_F(CatalogueOpsTest, ImageFileInsertTakesOnlyColumnsOfTheTable)
{
    // Nothing to insert is a failure, unlike the metadata inserts, where an empty dictionary still
    // makes a row.
    EXPECT_EQ(db->insertImageFileWithDictionary({}), 0);
    // One unknown key refuses the whole insert, although FileName alone would have been fine.
    EXPECT_EQ(db->insertImageFileWithDictionary({{"FileName", "a.jpg"}, {"Bogus", 1}}), 0);
    // Keys end up as column names in the SQL text, where binding is impossible, so they have to be
    // checked against the table's columns first.
    EXPECT_EQ(db->insertImageFileWithDictionary({{"FileName) values(1); drop table Tags; --", 1}}), 0);
    EXPECT_EQ(count(QStringLiteral("ImageFile")), 0);
    EXPECT_TRUE(db->isTableExist(QStringLiteral("Tags")));

    // A date is stored as seconds since 1970 in a double: 1400000000 s plus 250 ms is read back as
    // 1400000000.25.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1400000000, Qt::UTC).addMSecs(250);
    const qint64 id = db->insertImageFileWithDictionary(
        {{"FolderId", folderId}, {"FileName", "a.jpg"}, {"ModificationDate", modified},
         {"CreationDate", platform::null()}, {"FileFlag", false}, {"ImageWidth", 4000u}});
    ASSERT_GT(id, 0);
    EXPECT_EQ(db->lastInsertRowId(), id);
    // Without a field list the indexes below are positions in the table definition, so inserting a
    // column in the middle would shift them.
    const QVariantList row = db->imageFileDataWithIdAndFields(id).toList();
    ASSERT_EQ(row.size(), 19); // every column in schema order
    EXPECT_EQ(row[0].toLongLong(), id);
    EXPECT_EQ(row[2].toString(), QStringLiteral("a.jpg"));
    EXPECT_DOUBLE_EQ(row[4].toDouble(), 1400000000.25);
    // An explicit null() is accepted as a value and stored as NULL.
    EXPECT_TRUE(platform::isNull(row[5]));
    EXPECT_EQ(row[7].toLongLong(), 4000);
    EXPECT_EQ(row[15].toLongLong(), 0);
}

TEST_F(CatalogueOpsTest, RowReadersAnswerRequestedColumnsOrNone)
{
    const qint64 id = addImage(QStringLiteral("a.jpg"));
    ASSERT_TRUE(db->insertExifWithImageFileId(id, {{"FNumber", 2.8}}));
    // The values come in the order asked for, here FileSize before FileName, not in table order.
    EXPECT_EQ(db->imageFileDataWithIdAndFields(id, {"FileSize", "FileName"}).toList(),
              QVariantList({qint64(100), QStringLiteral("a.jpg")}));
    const QVariantList exif = db->exifDataWithFileIdAndFields(id).toList();
    ASSERT_EQ(exif.size(), 64);
    EXPECT_EQ(exif[0].toLongLong(), id);
    EXPECT_DOUBLE_EQ(exif[2].toDouble(), 2.8);
    EXPECT_TRUE(platform::isNull(exif[1]));
    // The folder was inserted with a null QString, which is stored as NULL and not as an empty
    // text.
    EXPECT_EQ(db->folderDataWithIdAndFields(folderId, {"AliasId", "RelativePath"}).toList(),
              QVariantList({aliasId, platform::null()}));

    // No row gives an invalid QVariant, so a caller can tell it from a row full of NULLs.
    EXPECT_FALSE(db->imageFileDataWithIdAndFields(id + 1).isValid());
    EXPECT_FALSE(db->gpsDataWithFileIdAndFields(id).isValid());
    // One unknown name voids the whole read; the valid FileName beside it is not answered alone.
    EXPECT_FALSE(db->imageFileDataWithIdAndFields(id, {"FileName", "1; drop table Exif"}).isValid());
    // Names are compared with exact case, though SQLite itself would accept "filename" for the
    // column.
    EXPECT_FALSE(db->imageFileDataWithIdAndFields(id, {"filename"}).isValid());
}

// The rows of a selection in one query: the key first, in id order, only
// the photos asked for and that have a row; nothing for a name outside the
// schema.
TEST_F(CatalogueOpsTest, RowsOfManyFilesComeInOneQueryInIdOrder)
{
    const qint64 a = addImage(QStringLiteral("a.jpg"));
    const qint64 b = addImage(QStringLiteral("b.jpg"));
    const qint64 c = addImage(QStringLiteral("c.jpg"));
    // The row of c goes in before that of a, so the id order expected below cannot come from the
    // order of insertion.
    ASSERT_TRUE(db->insertExifWithImageFileId(c, {{"FNumber", 2.8}}));
    ASSERT_TRUE(db->insertExifWithImageFileId(a, {{"FNumber", 4.0}}));
    // Collects all rows. A refused query gives a result whose next() is false at once, so refusal
    // shows up as an empty list.
    const auto rows = [this](const QString& table, const QList<qint64>& ids, const QStringList& fields) {
        QList<QVariantList> answered;
        QVDatabaseResultSet result = db->rowsWithFileIds(table, ids, fields);
        while (result.next())
            answered.append(result.rowArray());
        return answered;
    };
    // The ids are passed as c, a and one without a row; a comes first and the unknown id is
    // skipped silently. The key leads each row although only FileName was asked for, so a caller
    // can match rows to photos.
    EXPECT_EQ(rows("ImageFile", {c, a, c + 100}, {"FileName"}),
              (QList<QVariantList>{{a, QStringLiteral("a.jpg")}, {c, QStringLiteral("c.jpg")}}));
    // b has no Exif row and is missing from the answer, so the result can be shorter than the id
    // list and must not be matched by position.
    EXPECT_EQ(rows("Exif", {a, b, c}, {"FNumber"}), (QList<QVariantList>{{a, 4.0}, {c, 2.8}}));
    EXPECT_EQ(rows("Exif", {c}, {}).value(0).size(), 64); // every column, the key first
    // An empty selection must answer nothing, not fall back to every row of the table.
    EXPECT_TRUE(rows("ImageFile", {}, {"FileName"}).isEmpty());
    EXPECT_TRUE(rows("ImageFile", {a}, {"FileName", "1; drop table Exif"}).isEmpty());
    EXPECT_TRUE(rows("Exif; drop table Tags", {a}, {}).isEmpty());
    EXPECT_TRUE(db->isTableExist(QStringLiteral("Tags")));
    EXPECT_EQ(count(QStringLiteral("Exif")), 2);
}

// The five metadata inserts and their readers behave alike.
struct MetadataKind {
    // Also used as the file name of the test image and as the trace text of a failure.
    const char* table;
    // Member pointers let one loop run the same checks against all five pairs of insert and
    // reader.
    bool (QVDatabase::*insert)(qint64, const QVariantMap&);
    QVariant (QVDatabase::*read)(qint64, const QStringList&);
    const char* column;
    // Given in the type it is to be read back in, for instance the text "200" for ISOSpeedRatings
    // but a double for Latitude, since the stored value is compared with it directly.
    QVariant value;
};

TEST_F(CatalogueOpsTest, MetadataInsertsOneRowPerFileAndDropUnknownTags)
{
    const MetadataKind kinds[] = {
        {"Exif", &QVDatabase::insertExifWithImageFileId, &QVDatabase::exifDataWithFileIdAndFields, "ISOSpeedRatings", "200"},
        {"ExifAux", &QVDatabase::insertExifAuxWithImageFileId, &QVDatabase::exifAuxDataWithFileIdAndFields, "LensID", "42"},
        {"Tiff", &QVDatabase::insertTiffWithImageFileId, &QVDatabase::tiffDataWithFileIdAndFields, "Make", "Maker"},
        {"IPTC", &QVDatabase::insertIPTCWithImageFileId, &QVDatabase::iptcDataWithFileIdAndFields, "StarRating", qint64(4)},
        {"GPS", &QVDatabase::insertGPSWithImageFileId, &QVDatabase::gpsDataWithFileIdAndFields, "Latitude", 48.5},
    };
    // Its closing parenthesis would end the column list of an insert if the name were pasted into
    // the SQL.
    const QString hostile = QStringLiteral("x) ; drop table ImageFile; --");
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.table);
        const qint64 id = addImage(QString::fromLatin1(kind.table));
        const QString column = QString::fromLatin1(kind.column);
        // A tag name from a file that is no column is left out; the row is
        // still written.
        EXPECT_TRUE((db.get()->*kind.insert)(
            id, {{column, kind.value}, {hostile, 1}, {"FileId", 999}, {"NoSuchTag", "x"}}));
        EXPECT_TRUE(db->isTableExist(QStringLiteral("ImageFile")));
        // FileId reads back as id and not 999: the id passed as argument wins over a key of that
        // name in the dictionary.
        EXPECT_EQ((db.get()->*kind.read)(id, {"FileId", column}).toList(), QVariantList({id, kind.value}));
        // A second row for the same file fails and keeps the first.
        EXPECT_FALSE((db.get()->*kind.insert)(id, {{column, platform::null()}}));
        // The refused insert carried NULL for this column, so the old value still being there
        // shows that nothing was replaced.
        EXPECT_EQ((db.get()->*kind.read)(id, {column}).toList(), QVariantList({kind.value}));
        // An empty dictionary makes a row holding only the id.
        const qint64 other = addImage(QStringLiteral("empty-") + QString::fromLatin1(kind.table));
        // An empty row records only the id, and its other columns read as NULL.
        EXPECT_TRUE((db.get()->*kind.insert)(other, {}));
        EXPECT_EQ((db.get()->*kind.read)(other, {"FileId", column}).toList(), QVariantList({other, platform::null()}));
    }
    // Five kinds with two images each. The count also shows that no refused or odd metadata insert
    // touched ImageFile.
    EXPECT_EQ(count(QStringLiteral("ImageFile")), 10);
}

// The connection reuses an insert's statement for the next insert with the
// same keys only.
TEST_F(CatalogueOpsTest, InsertsWithOtherKeysOfTheSameCountGetTheirOwnColumns)
{
    const qint64 a = addImage(QStringLiteral("a.jpg"));
    const qint64 b = addImage(QStringLiteral("b.jpg"));
    const qint64 c = addImage(QStringLiteral("c.jpg"));
    ASSERT_TRUE(db->insertTiffWithImageFileId(a, {{"Make", "One"}, {"Model", "M1"}}));
    // Two keys like the insert before, but only Make is a column. A statement matched by the
    // number of keys alone would put "x" into Model; the NULL read back for b shows that it does
    // not.
    ASSERT_TRUE(db->insertTiffWithImageFileId(b, {{"Make", "Two"}, {"NoSuchTag", "x"}}));
    // The same keys as for a, now after a different insert in between, so switching back is
    // covered as well.
    ASSERT_TRUE(db->insertTiffWithImageFileId(c, {{"Make", "Three"}, {"Model", "M3"}}));
    EXPECT_EQ(db->tiffDataWithFileIdAndFields(a, {"Make", "Model"}).toList(), QVariantList({"One", "M1"}));
    EXPECT_EQ(db->tiffDataWithFileIdAndFields(b, {"Make", "Model"}).toList(), QVariantList({"Two", platform::null()}));
    EXPECT_EQ(db->tiffDataWithFileIdAndFields(c, {"Make", "Model"}).toList(), QVariantList({"Three", "M3"}));

    const QVariantMap valid{{"FolderId", folderId}, {"FileName", "d.jpg"}};
    const QVariantMap bogus{{"FolderId", folderId}, {"Bogus", "e.jpg"}};
    EXPECT_GT(db->insertImageFileWithDictionary(valid), 0);
    EXPECT_EQ(db->insertImageFileWithDictionary(bogus), 0);
    // Refused twice in a row, so that the first refusal leaves no statement behind that would let
    // the second one through. Both have as many keys as the valid insert just before.
    EXPECT_EQ(db->insertImageFileWithDictionary(bogus), 0);
    // Again two keys, this time FolderId and FileSize. The 7 has to land in FileSize while
    // FileName stays NULL.
    const qint64 f = db->insertImageFileWithDictionary({{"FolderId", folderId}, {"FileSize", 7}});
    ASSERT_GT(f, 0);
    EXPECT_EQ(db->imageFileDataWithIdAndFields(f, {"FileName", "FileSize"}).toList(),
              QVariantList({platform::null(), qint64(7)}));
}

TEST_F(CatalogueOpsTest, MappedIPTCWithHostileTagIsStored)
{
    const qint64 id = addImage(QStringLiteral("a.jpg"));
    // Maps names as they stand in a photo to column names: "Caption/Abstract" becomes
    // Caption_Abstract, and the keyword list becomes the single text "a,b". The strange first key
    // must not keep the other two from being stored.
    const QVariantMap columns = QVUtilities::databaseDictFromIPTCPropDict(
        {{"x) ; drop table ImageFile; --", "boom"}, {"Caption/Abstract", "Sea"}, {"Keywords", QStringList{"a", "b"}}});
    EXPECT_TRUE(db->insertIPTCWithImageFileId(id, columns));
    EXPECT_EQ(db->iptcDataWithFileIdAndFields(id, {"Caption_Abstract", "Keywords"}).toList(),
              QVariantList({QStringLiteral("Sea"), QStringLiteral("a,b")}));
    EXPECT_EQ(count(QStringLiteral("ImageFile")), 1);
}

TEST_F(CatalogueOpsTest, DeletesTouchOnlyTheirTable)
{
    // Each table's name with the method that deletes from it; the loops below use the list both
    // for the deletion and for checking every table afterwards.
    const std::vector<std::pair<const char*, bool (QVDatabase::*)(qint64)>> deletes{
        {"ImageFile", &QVDatabase::removeImageFileWithFileId}, {"Exif", &QVDatabase::removeExifWithFileId},
        {"ExifAux", &QVDatabase::removeExifAuxWithFileId},     {"Tiff", &QVDatabase::removeTiffWithFileId},
        {"IPTC", &QVDatabase::removeIPTCWithFileId},           {"GPS", &QVDatabase::removeGPSWithFileId}};
    for (const auto& [table, remove] : deletes) {
        SCOPED_TRACE(table);
        // A new photo each round with a row in all six tables, so exactly one row should go.
        // Earlier rounds leave photos of the same name in the folder, which the insert allows.
        const qint64 id = addImage(QStringLiteral("d.jpg"));
        db->insertExifWithImageFileId(id, {});
        db->insertExifAuxWithImageFileId(id, {});
        db->insertTiffWithImageFileId(id, {});
        db->insertIPTCWithImageFileId(id, {});
        db->insertGPSWithImageFileId(id, {});
        EXPECT_TRUE((db.get()->*remove)(id));
        for (const auto& [other, unused] : deletes) {
            // ImageFile has its own key Id, while the metadata tables refer to it by FileId.
            const QString key = qstrcmp(other, "ImageFile") == 0 ? QStringLiteral("Id") : QStringLiteral("FileId");
            const qint64 left =
                scalar(*db, QStringLiteral("select count(*) from %1 where %2 = ?").arg(QString::fromLatin1(other), key), {id})
                    .toLongLong();
            // Comparing the pointers is enough, as both names come from the same list. Deleting
            // the ImageFile row leaves the five metadata rows behind, so removing a photo
            // completely takes a call for each table.
            EXPECT_EQ(left, other == table ? 0 : 1) << other;
        }
    }
    // The folder can go although photos of the earlier rounds still name it; the delete neither
    // refuses nor follows them.
    EXPECT_TRUE(db->removeFolderWithFolderId(folderId));
    EXPECT_FALSE(db->folderDataWithIdAndFields(folderId).isValid());
    EXPECT_TRUE(db->removeFolderAliasWithAliasId(aliasId));
    EXPECT_EQ(count(QStringLiteral("FolderAlias")), 0);
    EXPECT_TRUE(db->removeImageFileWithFileId(12345)); // no row matched: still YES
}

TEST_F(CatalogueOpsTest, ImageFileUpdatesRoundTrip)
{
    const qint64 id = addImage(QStringLiteral("a.jpg"));
    // Above the signed 64-bit range of SQLite. The bits are kept, so 2^64 - 8 is stored as -8, and
    // toULongLong() turns it back into the same large number.
    const quint64 bigHalf = std::numeric_limits<quint64>::max() - 7;
    // The cases share one row and run in order. "empty tag" needs the tag written just before it,
    // and "name" leaves the b.jpg that the last check expects.
    const struct {
        const char* what;
        // A closure, because the update methods take different arguments and several are overloads
        // of one name.
        std::function<bool()> update;
        const char* column;
        QVariant expected;
    } cases[] = {
        {"rotate", [&] { return db->updateImageFileWithIdRotateAngle(id, 90); }, "RotateAngle", 90.0},
        {"size", [&] { return db->updateImageFileWithId(id, qint64(1) << 40, 7.25); }, "FileSize", qint64(1) << 40},
        {"flag", [&] { return db->updateImageFileWithIdFlag(id, true); }, "FileFlag", qint64(1)},
        {"star", [&] { return db->updateImageFileWithIdStar(id, 4); }, "FileStars", qint64(4)},
        {"tag", [&] { return db->updateImageFileWithIdTag(id, QStringLiteral("3,7")); }, "Tag", QStringLiteral("3,7")},
        {"empty tag", [&] { return db->updateImageFileWithIdTag(id, QString()); }, "Tag", platform::null()},
        {"name", [&] { return db->updateImageFileWithIdFileName(id, QStringLiteral("b.jpg")); }, "FileName", QStringLiteral("b.jpg")},
        {"data", [&] { return db->updateImageFileWithId(id, QVariantMap{{"MD5_1", bigHalf}, {"MD5_2", quint64(5)}, {"ColorModel", "RGB"}}); },
         "ColorModel", QStringLiteral("RGB")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.update());
        EXPECT_EQ(imageValue(id, QString::fromLatin1(c.column)), c.expected);
    }
    // Written by the "size" case together with the file size; no later case changes it.
    EXPECT_EQ(imageValue(id, QStringLiteral("ModificationDate")), 7.25);
    EXPECT_EQ(imageValue(id, QStringLiteral("MD5_1")).toULongLong(), bigHalf);
    EXPECT_EQ(imageValue(id, QStringLiteral("MD5_2")).toULongLong(), 5u);
    // The empty tag text was stored as NULL, and the reader answers a null string for it.
    EXPECT_TRUE(db->tagWithFileId(id).isNull());

    // An update without any column is refused, not counted as done.
    EXPECT_FALSE(db->updateImageFileWithId(id, QVariantMap{}));
    // The unknown key refuses the whole update, so c.jpg is not written either and the name stays
    // b.jpg.
    EXPECT_FALSE(db->updateImageFileWithId(id, QVariantMap{{"FileName", "c.jpg"}, {"Nope = 1, FileName", "x"}}));
    EXPECT_EQ(imageValue(id, QStringLiteral("FileName")).toString(), QStringLiteral("b.jpg"));
}

TEST_F(CatalogueOpsTest, AddRotateAngleKeepsIntegerRemainderWithSign)
{
    // The sum is cut to an integer and its remainder by 360 keeps the sign: 270 + 90 gives 0, -270
    // - 180 = -450 gives -90 and not 270, and 180 + 270 = 450 gives 90. Adding 0 still drops the
    // fraction, so 90.5 becomes 90. A NULL angle stays NULL.
    const struct {
        QVariant stored;
        double add;
        QVariant expected;
    } cases[] = {{270.0, 90, 0.0}, {0.0, -90, -90.0}, {90.5, 0, 90.0}, {-270.0, -180, -90.0},
                 {180.0, 270, 90.0}, {platform::null(), 90, platform::null()}};
    for (const auto& c : cases) {
        const qint64 id = addImage(QStringLiteral("r.jpg"));
        ASSERT_TRUE(db->updateImageFileWithId(id, QVariantMap{{"RotateAngle", c.stored}}));
        // True even when the stored angle is NULL and stays so; the answer tells that the
        // statement ran, not that the angle changed.
        EXPECT_TRUE(db->updateImageFileWithIdAddRotateAngle(id, c.add));
        EXPECT_EQ(imageValue(id, QStringLiteral("RotateAngle")), c.expected)
            << c.stored.toString().toStdString() << " + " << c.add;
    }
}

// Keeping the IPTC row in step writes only what differs; a temporary
// trigger counts the writes.
class CatalogueIPTCTest : public CatalogueOpsTest {
protected:
    // The table and triggers are temporary, so they belong to this connection and leave the
    // catalogue file alone. The trigger has to name main.IPTC, since it lives in the temporary
    // schema itself. Each row inserted or updated adds one row to the log, so even an update that
    // stores an equal value is counted.
    void SetUp() override
    {
        CatalogueOpsTest::SetUp();
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("create temp table writes (n INTEGER)")));
        for (const char* event : {"insert", "update"})
            ASSERT_TRUE(db->executeUpdate(
                QStringLiteral("create temp trigger log_%1 after %1 on main.IPTC begin insert into writes values (1); end")
                    .arg(QString::fromLatin1(event))));
    }
    // Writes since the last call of fileWith(), which empties the log.
    qint64 writes() { return count(QStringLiteral("writes")); }
    // A file with no IPTC row (`initial` none) or a row holding `initial`.
    qint64 fileWith(const char* column, const QVariant& initial)
    {
        // An invalid `initial` means no row at all, while platform::null() means a row whose
        // column is NULL; the cases below depend on this difference.
        const qint64 id = addImage(QStringLiteral("i.jpg"));
        if (initial.isValid())
            db->insertIPTCWithImageFileId(id, {{QString::fromLatin1(column), initial}});
        // The insert above was logged too, so the log is emptied last and only the tested call
        // counts.
        db->executeUpdate(QStringLiteral("delete from writes"));
        return id;
    }
};

TEST_F(CatalogueIPTCTest, RatingIsWrittenOnlyWhenItDiffers)
{
    // A rating of 0 or less means no rating. It makes no row where there is none and changes
    // nothing where the column is NULL, but it turns a stored 3 into NULL with one write. A rating
    // equal to the stored one writes nothing.
    const struct {
        QVariant initial; // none: no row
        qint64 rating;
        qint64 expectedWrites;
        QVariant expected; // none: still no row
    } cases[] = {
        {QVariant(), 0, 0, QVariant()},           {QVariant(), -2, 0, QVariant()},
        {QVariant(), 3, 1, qint64(3)},            {platform::null(), 0, 0, platform::null()},
        {platform::null(), 2, 1, qint64(2)},      {qint64(3), 0, 1, platform::null()},
        {qint64(3), 3, 0, qint64(3)},             {qint64(3), 5, 1, qint64(5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial.toString().toStdString() + " -> " + std::to_string(c.rating));
        const qint64 id = fileWith("StarRating", c.initial);
        // Having nothing to write still counts as success.
        EXPECT_TRUE(db->updateOrInsertIPTCWithImageFileId(id, c.rating));
        EXPECT_EQ(writes(), c.expectedWrites);
        // With no row the reader's list is empty, so value(0) is invalid and matches the
        // QVariant() of the first two cases.
        EXPECT_EQ(db->iptcDataWithFileIdAndFields(id, {"StarRating"}).toList().value(0), c.expected);
    }
}

TEST_F(CatalogueIPTCTest, KeywordsAreWrittenOnlyWhenTheyDiffer)
{
    // Texts that differ only in case count as equal: "beach,rome" writes nothing and the stored
    // "Beach,Rome" keeps its spelling. An empty text equals a stored NULL and clears a stored
    // text. Unlike a rating of 0, it does make a row when the file has none.
    const struct {
        QVariant initial;
        QString tags;
        qint64 expectedWrites;
        QVariant expected;
    } cases[] = {
        {QVariant(), QString(), 1, platform::null()},  // an empty text still makes the row
        {QVariant(), QStringLiteral("a,b"), 1, QStringLiteral("a,b")},
        {QStringLiteral("Beach,Rome"), QStringLiteral("beach,rome"), 0, QStringLiteral("Beach,Rome")},
        {QStringLiteral("a"), QString(), 1, platform::null()},
        {platform::null(), QStringLiteral(""), 0, platform::null()},
        {platform::null(), QStringLiteral("x"), 1, QStringLiteral("x")},
        {QStringLiteral("a"), QStringLiteral("a,b"), 1, QStringLiteral("a,b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial.toString().toStdString() + " -> " + c.tags.toStdString());
        const qint64 id = fileWith("Keywords", c.initial);
        EXPECT_TRUE(db->updateOrInsertIPTCWithImageFileId(id, c.tags));
        EXPECT_EQ(writes(), c.expectedWrites);
        EXPECT_EQ(db->iptcDataWithFileIdAndFields(id, {"Keywords"}).toList().value(0), c.expected);
    }
}

TEST_F(CatalogueOpsTest, KeywordsLookupCountAndCompletionOrder)
{
    const qint64 beach = db->insertTag(QStringLiteral("beach"));
    const qint64 berlin = db->insertTag(QStringLiteral("Berlin"));
    const qint64 rome = db->insertTag(QStringLiteral("Rome"));
    const qint64 its = db->insertTag(QStringLiteral("it's"));
    // Ids rise in the order of insertion, and none is 0, the value for a failed insert.
    ASSERT_TRUE(beach > 0 && berlin > beach && rome > berlin && its > rome);
    EXPECT_TRUE(db->increaseTagCountWithTagId(berlin));
    EXPECT_TRUE(db->increaseTagCountWithTagId(berlin));
    EXPECT_TRUE(db->increaseTagCountWithTagId(rome));
    // A new keyword starts with a count of 1, so two increases make 3. Rome stands at 2 and the
    // other two at 1.
    EXPECT_EQ(scalar(*db, QStringLiteral("select UseCount from Tags where Id = ?"), {berlin}).toLongLong(), 3);

    EXPECT_EQ(db->findTagIdByTag(QStringLiteral("BEACH")), beach);
    // Case is ignored but a trailing space is not, so callers have to trim the text themselves.
    EXPECT_EQ(db->findTagIdByTag(QStringLiteral("beach ")), 0);
    EXPECT_EQ(db->tagWithTagId(rome), QStringLiteral("Rome"));
    EXPECT_TRUE(db->tagWithTagId(999).isNull());

    // Both keywords contain "be" in some case. Berlin comes first because its count of 3 beats the
    // 1 of beach.
    EXPECT_EQ(db->completionArrayByTag(QStringLiteral("BE"), 20), QStringList({"Berlin", "beach"}));
    EXPECT_EQ(db->completionArrayByTag(QStringLiteral("be"), 1), QStringList({"Berlin"}));
    EXPECT_EQ(db->completionArrayByTag(QStringLiteral("'"), 20), QStringList({"it's"}));
    // Found inside "it's", so the typed text may match anywhere and not only at the start.
    EXPECT_EQ(db->completionArrayByTag(QStringLiteral("t's"), 0), QStringList({"it's"}));
    // A limit of 0 means no limit, as does the -1 below.
    EXPECT_EQ(db->completionArrayByTag(QString(), 0).size(), 4);
    EXPECT_EQ(db->completionArrayByTag(QString(), -1).first(), QStringLiteral("Berlin"));
    EXPECT_TRUE(db->completionArrayByTag(QStringLiteral("zz"), 20).isEmpty());
}

// The typed text is matched as it stands, LIKE's wildcards included.
TEST_F(CatalogueOpsTest, CompletionTakesWildcardsLiterally)
{
    for (const char* tag : {"50%_off", "5000", "a\\b", "ab"})
        ASSERT_GT(db->insertTag(QString::fromLatin1(tag)), 0);
    // Without escaping, the percent sign would match any ending and "5000" would be found as well.
    EXPECT_EQ(db->completionArrayByTag(QStringLiteral("0%"), 0), QStringList{"50%_off"});
    // An unescaped underscore stands for any one character and would match all four keywords.
    EXPECT_EQ(db->completionArrayByTag(QStringLiteral("_"), 0), QStringList{"50%_off"});
    // The backslash needs the same care, since it may serve as the escape character itself; "ab"
    // must not be found.
    EXPECT_EQ(db->completionArrayByTag(QStringLiteral("a\\"), 0), QStringList{"a\\b"});
}

TEST_F(CatalogueOpsTest, KeywordTextsOfAnIdList)
{
    const qint64 rome = db->insertTag(QStringLiteral("rome"));
    const qint64 beach = db->insertTag(QStringLiteral("Beach"));
    // The third insert into an empty table, so it has id 3, which the "abc,3" case below names
    // literally. Another keyword inserted before this one would break that case.
    db->insertTag(QString()); // an empty keyword text is skipped
    const QString both = QStringLiteral("%1,%2").arg(rome).arg(beach);
    // Holds a QVariant because the id text comes straight from a column and may be NULL or missing
    // altogether.
    const struct {
        QVariant ids;
        bool sort;
        // Ids without a keyword (7), parts that are no number (abc) and empty keywords (3) drop
        // out without leaving a stray comma.
        QString expected;
    } cases[] = {
        {QStringLiteral("7,%1").arg(beach), false, QStringLiteral("Beach")},
        {both, false, QStringLiteral("rome,Beach")},
        {both, true, QStringLiteral("Beach,rome")},
        {QStringLiteral("abc,3,%1").arg(rome), false, QStringLiteral("rome")},
        {platform::null(), true, QString()},
        {QVariant(), false, QString()},
        {QStringLiteral(""), false, QString()},
    };
    for (const auto& c : cases) {
        const QString text = QVUtilities::tagIdStringToTagString(c.ids, db.get(), c.sort);
        EXPECT_EQ(text, c.expected) << c.ids.toString().toStdString();
        // Checked apart from the comparison, because QString treats null and empty as equal there.
        // The answer must be an empty text, not a null one, even with no ids.
        EXPECT_FALSE(text.isNull());
    }
}

TEST_F(CatalogueOpsTest, FolderRowsAndRootType)
{
    const qint64 trips = db->insertFolderWithAliasId(aliasId, QStringLiteral("Trips"));
    EXPECT_EQ(db->findFolderIdByAliasId(aliasId, QString()), folderId);
    // An empty path and a null path both mean the root folder, so either form finds the same row.
    EXPECT_EQ(db->findFolderIdByAliasId(aliasId, QStringLiteral("")), folderId);
    EXPECT_EQ(db->findFolderIdByAliasId(aliasId, QStringLiteral("Trips")), trips);
    // Paths are matched with exact case, unlike keywords.
    EXPECT_EQ(db->findFolderIdByAliasId(aliasId, QStringLiteral("trips")), 0);
    EXPECT_EQ(db->findFolderIdByAliasId(aliasId + 1, QStringLiteral("Trips")), 0);

    const qint64 other = db->insertFolderAliasWithData(QByteArray(), 2, QStringLiteral("/Volumes/X"), 1);
    // Moves the folder to another root and renames it in one update; the row keeps its id, so the
    // photos that refer to it need no change.
    EXPECT_TRUE(db->updateFolderWithId(trips, other, QStringLiteral("Rome")));
    EXPECT_EQ(db->findFolderIdByAliasId(other, QStringLiteral("Rome")), trips);
    // The path goes back to the empty one, and the lookup must find the row again just as if it
    // had been inserted so.
    EXPECT_TRUE(db->updateFolderWithId(trips, other, QString()));
    EXPECT_EQ(db->findFolderIdByAliasId(other, QString()), trips);

    EXPECT_EQ(db->getAliasTypeByFolderId(trips), 2);
    EXPECT_EQ(db->getAliasTypeByFolderId(folderId), 0);
    // An unknown folder answers -1, because 0 is itself a type, as the line above shows.
    EXPECT_EQ(db->getAliasTypeByFolderId(9999), -1);

    // The overload is chosen by the argument's type: the unsigned 0 sets the last column, which
    // was inserted as 1, and the string below sets the path. A plain signed 0 could be ambiguous
    // between them.
    EXPECT_TRUE(db->updateFolderAliasWithId(other, 0u));
    EXPECT_TRUE(db->updateFolderAliasWithId(other, QStringLiteral("/Volumes/Y")));
    QVDatabaseResultSet rows = db->executeQuery(QStringLiteral("select * from FolderAlias where Id = ?"), {other});
    ASSERT_TRUE(rows.next());
    // The empty QByteArray was stored as NULL, and the type 2 is untouched by both updates.
    EXPECT_EQ(rows.rowArray(), QVariantList({other, platform::null(), qint64(2), QStringLiteral("/Volumes/Y"), qint64(0)}));
}

TEST_F(CatalogueOpsTest, PathOfFolderIdJoinsMountedRootAndRelativePath)
{
    const qint64 unmounted = db->insertFolderAliasWithData(QByteArray(), 2, QStringLiteral("/Volumes/Card"), 0);
    const qint64 atSlash = db->insertFolderAliasWithData(QByteArray(), 0, QStringLiteral("/"), 0);
    // The resolver is shared by all connections and captures this test's variables by reference,
    // so it has to be taken away again before the test ends. A null answer stands for a root that
    // is not mounted.
    QVDatabase::setRootPathResolver([&](qint64 id) {
        if (id == aliasId)
            return QStringLiteral("/Pics");
        if (id == atSlash)
            return QStringLiteral("/");
        return QString();
    });
    // A slash is put between root and path only where one is missing, so "/" and "home" give
    // "/home". An empty relative path gives the root without a slash at the end. The unmounted
    // root, the root 777 without a row and the unknown folder 4242 all give a null path.
    const struct {
        qint64 folder;
        QString expected;
    } cases[] = {
        {folderId, QStringLiteral("/Pics")},
        {db->insertFolderWithAliasId(aliasId, QStringLiteral("Trips/Rome")), QStringLiteral("/Pics/Trips/Rome")},
        {db->insertFolderWithAliasId(atSlash, QStringLiteral("home")), QStringLiteral("/home")},
        {db->insertFolderWithAliasId(unmounted, QStringLiteral("DCIM")), QString()},
        {db->insertFolderWithAliasId(777, QString()), QString()},
        {4242, QString()},
    };
    for (const auto& c : cases) {
        const QString path = db->pathOfFolderId(c.folder);
        EXPECT_EQ(path, c.expected) << c.folder;
        // The comparison above would take an empty string for a null one, but callers need null as
        // the sign that there is no path.
        EXPECT_EQ(path.isNull(), c.expected.isNull()) << c.folder;
    }
    QVDatabase::setRootPathResolver({});
    // With no resolver set, even the folder that had a path a moment ago has none.
    EXPECT_TRUE(db->pathOfFolderId(folderId).isNull());
}

TEST_F(CatalogueOpsTest, ImageFileLookupMatchesNamesExactly)
{
    // Two names that differ only in case are two photos, as on a file system that respects case.
    const qint64 upper = addImage(QStringLiteral("IMG_1.JPG"));
    const qint64 lower = addImage(QStringLiteral("img_1.jpg"));
    ASSERT_NE(upper, lower);
    qint64 size = -1;
    double date = -1;
    EXPECT_EQ(db->findImageFileIdByFolderId(folderId, QStringLiteral("img_1.jpg"), &size, &date), lower);
    EXPECT_EQ(size, 100);
    EXPECT_DOUBLE_EQ(date, 1000.5);
    // Reset so that the check below can tell whether a failed lookup wrote to it.
    size = -1;
    EXPECT_EQ(db->findImageFileIdByFolderId(folderId, QStringLiteral("Img_1.jpg"), &size, &date), 0);
    EXPECT_EQ(size, -1); // untouched when nothing was found
    EXPECT_EQ(db->findImageFileIdByFolderId(folderId + 1, QStringLiteral("IMG_1.JPG"), nullptr, nullptr), 0);
    // This overload takes size and date as conditions instead of filling them in. The name alone
    // is not enough: with 101 instead of the stored 100 bytes the same photo is not found.
    EXPECT_EQ(db->findImageFileIdByFolderId(folderId, QStringLiteral("IMG_1.JPG"), qint64(100), 1000.5), upper);
    EXPECT_EQ(db->findImageFileIdByFolderId(folderId, QStringLiteral("IMG_1.JPG"), qint64(101), 1000.5), 0);
}

TEST_F(CatalogueOpsTest, IdListsOfARoot)
{
    const qint64 sub = db->insertFolderWithAliasId(aliasId, QStringLiteral("sub"));
    const qint64 otherRoot = db->insertFolderAliasWithData(QByteArray(), 0, QStringLiteral("/Other"), 0);
    const qint64 otherFolder = db->insertFolderWithAliasId(otherRoot, QString());
    const qint64 a = addImage(QStringLiteral("a.jpg"));
    const qint64 b = addImage(QStringLiteral("b.jpg"), sub);
    const qint64 c = addImage(QStringLiteral("c.jpg"), otherFolder);
    // Photos of the root's folder and of its subfolder come together, while c under the other root
    // stays out.
    EXPECT_EQ(db->imageFileIdsOfAliasId(aliasId), QList<qint64>({a, b}));
    EXPECT_EQ(db->folderIdsOfAliasId(aliasId), QList<qint64>({folderId, sub}));
    EXPECT_EQ(db->imageFileIdsOfAliasId(otherRoot), QList<qint64>({c}));
    // An unknown root gives an empty list, the same as a root without photos.
    EXPECT_TRUE(db->imageFileIdsOfAliasId(999).isEmpty());
    EXPECT_TRUE(db->folderIdsOfAliasId(999).isEmpty());
}

TEST_F(CatalogueOpsTest, GeoAndThumbnailRows)
{
    const qint64 geo = db->insertGeoWithLongitudeData("lon", "lat", "addr");
    ASSERT_GT(geo, 0);
    // Changes the two coordinates only; the address from the insert is still there in the row
    // below.
    EXPECT_TRUE(db->updateGeoWithGeoId(geo, "lon2", "lat2"));
    QVDatabaseResultSet rows = db->executeQuery(QStringLiteral("select * from Geo"));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.rowArray(), QVariantList({geo, QByteArray("lon2"), QByteArray("lat2"), QByteArray("addr")}));
    // Only one row was fetched, so the statement has not reached its end and would keep its read
    // of the file open.
    rows.close();

    auto thumbs = connect(QStringLiteral("thumbnail.db"));
    thumbs->checkTables_Thumbnail();
    EXPECT_TRUE(thumbs->insertThumbnailWithFileId(5, "jpeg"));
    // The file already has a thumbnail, so the insert fails and keeps it; replacing one takes the
    // update below.
    EXPECT_FALSE(thumbs->insertThumbnailWithFileId(5, "png"));
    EXPECT_EQ(thumbs->thumbnailDataWithFileIdAndFields(5, {"FileId"}).toList(), QVariantList({qint64(5)}));
    EXPECT_TRUE(thumbs->updateThumbnailWithFileId(5, "png"));
    EXPECT_EQ(thumbs->thumbnailDataWithFileIdAndFields(5, {"FileId", "Data"}).toList(),
              QVariantList({qint64(5), QByteArray("png")}));
    EXPECT_TRUE(thumbs->removeThumbnailWithFileId(5));
    // After the delete there is no row, so the reader's answer is invalid again.
    EXPECT_FALSE(thumbs->thumbnailDataWithFileIdAndFields(5).isValid());
}

TEST_F(CatalogueOpsTest, TransactionsCommitAndRollBack)
{
    EXPECT_FALSE(db->inTransaction());
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_TRUE(db->inTransaction());
    // Transactions do not nest. The refused call leaves the first one open, which is why the
    // rollback below still works.
    EXPECT_FALSE(db->beginTransaction());
    addImage(QStringLiteral("gone.jpg"));
    // Takes the insert above with it, as the count of 0 shows.
    EXPECT_TRUE(db->rollback());
    EXPECT_EQ(count(QStringLiteral("ImageFile")), 0);
    ASSERT_TRUE(db->beginTransaction());
    addImage(QStringLiteral("kept.jpg"));
    EXPECT_TRUE(db->commit());
    // The commit before has ended the transaction, so there is nothing left to commit.
    EXPECT_FALSE(db->commit());
    EXPECT_EQ(count(QStringLiteral("ImageFile")), 1);
}

TEST_F(CatalogueOpsTest, ValuesComeBackByKind)
{
    // One column for each kind of value SQLite stores, and a bound text whose quote must need no
    // escaping.
    QVDatabaseResultSet rows = db->executeQuery(
        QStringLiteral("select NULL as n, '' as e, 'ü' as t, x'00ff' as b, 7 as i, 2.5 as r, ? as bound"),
        {QStringLiteral("it's")});
    ASSERT_TRUE(rows.isValid());
    ASSERT_TRUE(rows.next());
    EXPECT_TRUE(platform::isNull(rows.value(0)));
    EXPECT_EQ(rows.value(1).toString(), QString());
    // The comparison above cannot tell empty from null, so this makes sure that '' is not read as
    // NULL.
    EXPECT_FALSE(rows.value(1).toString().isNull());
    EXPECT_EQ(rows.value(QStringLiteral("t")).toString(), QStringLiteral("ü"));
    // The length is given because the first byte is zero; without it the array would end before
    // that byte.
    EXPECT_EQ(rows.value(3).toByteArray(), QByteArray("\x00\xff", 2));
    EXPECT_EQ(rows.value(4).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(rows.value(5).toDouble(), 2.5);
    EXPECT_EQ(rows.rowDictionary().value(QStringLiteral("bound")).toString(), QStringLiteral("it's"));
    // An unknown column gives an invalid value, which differs from platform::null() for a column
    // holding NULL.
    EXPECT_FALSE(rows.value(QStringLiteral("missing")).isValid());
    EXPECT_FALSE(rows.next());
    // next() answers false both at the end and on an error; failed() tells which one it was.
    EXPECT_FALSE(rows.failed());

    // None for text and data is bound as NULL; an empty text stays a text.
    QVDatabaseResultSet bound = db->executeQuery(
        QStringLiteral("select ? is null, ? is null, ? is null, ?"),
        {QString(), QByteArray(), QStringLiteral(""), QVariant::fromValue(quint64(1) << 63)});
    // The first two flags are 1 for the null string and null byte array, the third is 0 for the
    // empty text. 2^63 does not fit a signed number, and its bits read back as the smallest one.
    ASSERT_TRUE(bound.next());
    EXPECT_EQ(bound.rowArray(), QVariantList({qint64(1), qint64(1), qint64(0), std::numeric_limits<qint64>::min()}));

    EXPECT_FALSE(db->executeQuery(QStringLiteral("select nonsense from nowhere")).isValid());
    EXPECT_FALSE(db->executeQuery(QStringLiteral("select ?"), {}).next()); // argument count differs

    // The attached file's path is bound, so a quote in it is harmless.
    EXPECT_TRUE(db->attachThumbnailDatabase(pathOf(QStringLiteral("it's thumbs.db"))));
    // Works only if the file really was attached under the name Thumbnail, so it confirms the call
    // above.
    EXPECT_TRUE(db->executeUpdate(QStringLiteral("create table Thumbnail.Probe (x INTEGER)")));
}

// Uses the plain fixture, since there is no catalogue to prepare. Each call has to give its usual
// value for failure instead of crashing.
TEST_F(CatalogueFixture, FailedOpenAnswersFailureValues)
{
    // Runs once after a failed open() and once with open() never called; callers must see the same
    // answers in both cases.
    for (bool tryOpen : {true, false}) {
        // SQLite creates a missing file but no missing folders, so this path cannot be opened.
        QVDatabase db(pathOf(QStringLiteral("missing-folder/deeper/files.db")));
        if (tryOpen) {
            EXPECT_FALSE(db.open());
        }
        EXPECT_FALSE(db.isOpen());
        // The checks return nothing, so all that can be asked of them is to come back and leave no
        // table behind.
        db.checkTables_FilesDb();
        db.checkTables_Thumbnail();
        EXPECT_FALSE(db.isTableExist(QStringLiteral("Version")));
        EXPECT_FALSE(db.beginTransaction());
        EXPECT_FALSE(db.commit());
        EXPECT_EQ(db.insertImageFileWithDictionary({{"FileName", "a"}}), 0);
        EXPECT_EQ(db.insertTag(QStringLiteral("a")), 0);
        EXPECT_EQ(db.insertFolderWithAliasId(1, QString()), 0);
        EXPECT_FALSE(db.insertExifWithImageFileId(1, {}));
        EXPECT_FALSE(db.updateImageFileWithIdStar(1, 3));
        // The cast picks the rating overload over the one that takes keywords.
        EXPECT_FALSE(db.updateOrInsertIPTCWithImageFileId(1, qint64(3)));
        EXPECT_FALSE(db.removeGPSWithFileId(1));
        EXPECT_EQ(db.findTagIdByTag(QStringLiteral("a")), 0);
        EXPECT_TRUE(db.tagWithFileId(1).isNull());
        EXPECT_EQ(db.getAliasTypeByFolderId(1), -1);
        EXPECT_FALSE(db.imageFileDataWithIdAndFields(1).isValid());
        EXPECT_TRUE(db.completionArrayByTag(QStringLiteral("a"), 0).isEmpty());
        EXPECT_TRUE(db.pathOfFolderId(1).isNull());
        EXPECT_TRUE(db.imageFileIdsOfAliasId(1).isEmpty());
        // The helper outside the class has to cope with a closed database as well and gives an
        // empty text.
        EXPECT_EQ(QVUtilities::tagIdStringToTagString(QStringLiteral("1"), &db, false), QString());
        EXPECT_FALSE(db.executeQuery(QStringLiteral("select 1")).next());
        EXPECT_EQ(db.lastInsertRowId(), 0);
    }
}

// A full or read-only catalogue fails every later write the same way: the
// log names each file and reason once, until the next scan request forgets
// them, while the handler hears of every failure.
TEST_F(CatalogueFixture, EachCauseOfFailedWritesIsLoggedOnce)
{
    larkspin::test::LogCapture log;
    int told = 0;
    // Shared by all connections and bound to a local counter, so it is cleared at the end of the
    // test; a later failure would otherwise write to a variable that is gone.
    QVDatabase::setStorageFailureHandler([&](const QString&, const QString&) { ++told; });
    // The list of reported failures is shared too. Emptying it first keeps an earlier test from
    // silencing the lines expected here.
    QVDatabase::forgetReportedStorageFailures();
    auto files = filesDb();
    auto other = connect(QStringLiteral("other.db"));
    other->checkTables_FilesDb();
    // Makes this connection refuse every write with SQLite's read-only error, without changing the
    // file's permissions.
    ASSERT_TRUE(files->executeUpdate(QStringLiteral("PRAGMA query_only = 1")));
    ASSERT_TRUE(other->executeUpdate(QStringLiteral("PRAGMA query_only = 1")));
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(files->insertTag(QStringLiteral("t%1").arg(i)));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(other->insertTag(QStringLiteral("t%1").arg(i)));
    // Searches the log anew at each call, so the counts below grow as failures are added.
    const auto failures = [&] { return log.lines(QStringLiteral("cannot be written")); };
    // 55 failures but two lines: the same reason in two files counts as two causes.
    ASSERT_EQ(failures().size(), 2) << failures().join('\n').toStdString();
    EXPECT_TRUE(failures().at(0).contains(pathOf(QStringLiteral("files.db")) + QStringLiteral(" cannot be written: "
                                                                                            "attempt to write a "
                                                                                            "readonly database")));
    EXPECT_TRUE(failures().at(1).contains(pathOf(QStringLiteral("other.db"))));
    // 50 from the first file and 5 from the second. The handler is called whether or not a line
    // was logged.
    EXPECT_EQ(told, 55);

    // The file full: another reason of the same file, a line of its own.
    ASSERT_TRUE(files->executeUpdate(QStringLiteral("PRAGMA query_only = 0")));
    // Setting the limit to the present number of pages keeps the file from growing, which SQLite
    // reports as a full disk.
    const qint64 pages = scalar(*files, QStringLiteral("PRAGMA page_count")).toLongLong();
    ASSERT_TRUE(files->executeUpdate(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
    // 64 KiB in each of three columns is far more than the free room in a nearly empty catalogue,
    // so each insert needs new pages.
    const QByteArray big(64 * 1024, 'x');
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(files->insertGeoWithLongitudeData(big, big, big), 0);
    ASSERT_EQ(failures().size(), 3);
    EXPECT_TRUE(failures().at(2).contains(QStringLiteral("database or disk is full")));

    // Forgotten (a new scan request): told once more.
    QVDatabase::forgetReportedStorageFailures();
    // The first failure after forgetting is logged and the second is not, so the lines go from 3
    // to 4.
    EXPECT_EQ(files->insertGeoWithLongitudeData(big, big, big), 0);
    EXPECT_EQ(files->insertGeoWithLongitudeData(big, big, big), 0);
    EXPECT_EQ(failures().size(), 4);
    // 55 read-only failures, 10 with the file full and the last 2.
    EXPECT_EQ(told, 67);
    QVDatabase::setStorageFailureHandler({});
}

} // namespace
