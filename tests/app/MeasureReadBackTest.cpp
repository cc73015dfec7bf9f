// How long a start takes to its window and to the last mark read back
// into the new catalogue, for a damaged catalogue of LARKSPIN_MEASURE
// photos (page 1 and a leaf of the photo rows overwritten), as the whole
// program runs it, and the longest write the read-back holds the catalogue
// for, beside what bare SQLite takes to write one of its steps and all of
// its marks in one transaction. Skipped unless LARKSPIN_MEASURE is set: a
// large library takes a minute to write.
#include "QVMetadataEditRoadTestSupport.h"

#include "core/QVDatabaseResultSet.h"
#include "core/QVLeftMarks.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>

namespace {

class MeasureReadBackTest : public larkspin::test::MetadataEditRoadFixture {};

TEST_F(MeasureReadBackTest, Measure)
{
    const qint64 photos = qgetenv("LARKSPIN_MEASURE").toLongLong();
    if (photos <= 0)
        GTEST_SKIP() << "set LARKSPIN_MEASURE to the number of photos to measure the read-back of";
    mkdir(QStringLiteral("vol/A"));
    addStoredRoot(QStringLiteral("vol/A"));
    const QString files = QVDatabase::databasePathWithFileName(QStringLiteral("files.db"));
    qint64 expected = 0;
    {
        QVDatabase db(files);
        ASSERT_TRUE(db.open());
        db.checkTables_FilesDb();
        const qint64 folder = db.insertFolderWithAliasId(1, QString());
        ASSERT_TRUE(db.beginTransaction());
        ASSERT_TRUE(db.executeUpdate(
            QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                           "insert into ImageFile (FolderId, FileName, FileSize, ModificationDate, UTIType, "
                           "ImageWidth, ImageHeight, FileFlag, RotateAngle) select ?, 'IMG_' || i || '.jpg', "
                           "2000000 + i, 1700000000 + i, 'public.jpeg', 6000, 4000, 1, 90 from n"),
            {photos, folder}));
        ASSERT_TRUE(db.executeUpdate(QStringLiteral(
            "insert into Exif (FileId, DateTimeOriginal, ExposureTime, FNumber) select Id, '2024:05:01 10:00:00', "
            "0.01, 2.8 from ImageFile")));
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("insert into Tiff (FileId, Orientation) select Id, 1 from ImageFile")));
        ASSERT_TRUE(db.executeUpdate(QStringLiteral(
            "insert into FileIdentity (FileId, Device, Inode, Fingerprint) select Id, 64769, 1000 + Id, Id * 7 from "
            "ImageFile")));
        ASSERT_TRUE(db.commit());
        QVDatabaseResultSet leaf = db.executeQuery(QStringLiteral(
            "select pageno, ncell from dbstat where name = 'ImageFile' and pagetype = 'leaf' order by pageno "
            "limit 1 offset 100"));
        ASSERT_TRUE(leaf.next());
        const qint64 page = leaf.value(0).toLongLong();
        expected = photos - leaf.value(1).toLongLong();
        leaf.close();
        db.close();
        ASSERT_TRUE(larkspin::test::writeBytes(files, larkspin::test::randomBytes(4096, 71), (page - 1) * 4096));
        ASSERT_TRUE(larkspin::test::writeBytes(files, larkspin::test::randomBytes(4096 - 100, 72), 100));
    }
    std::printf("catalogue %lld bytes\n", QFileInfo(files).size());
    QStringList alerts;
    QVAppDelegateServices services = withFixedSourceList(QVAppComposition::services());
    services.showAlert = [&alerts](QVAppDelegate&, const QString& message, const QString& text) {
        alerts << message + QStringLiteral(": ") + text;
    };
    larkspin::test::LogCapture log;
    QElapsedTimer timer;
    timer.start();
    start(services);
    controller()->showWindow();
    const qint64 window = timer.elapsed();
    QVDatabase reader(files);
    ASSERT_TRUE(reader.open());
    const auto count = [&] {
        QVDatabaseResultSet rows = reader.executeQuery(QStringLiteral("select count(*) from LeftMarks"));
        return rows.next() ? rows.value(0).toLongLong() : -1;
    };
    EXPECT_TRUE(larkspin::test::waitUntil([&] { return count() >= expected; }, 600000));
    const qint64 last = timer.elapsed();
    EXPECT_TRUE(larkspin::test::waitUntil([&] { return !alerts.isEmpty(); }, 60000));
    std::printf("photos %lld: window %lld ms, last mark back %lld ms, marks %lld of %lld\n%s\n%s\n", photos, window,
                last, count(), expected, qUtf8Printable(log.lines(QStringLiteral("Read back from")).join('\n')),
                qUtf8Printable(alerts.join('\n')));

    // Bare SQLite, on a catalogue of its own: one step's worth of entries,
    // and all of them at once, each in one transaction.
    QVDatabase bare(path(QStringLiteral("bare.db")));
    ASSERT_TRUE(bare.open());
    bare.checkTables_FilesDb();
    for (const qint64 entries : {qint64(4096), expected}) {
        QElapsedTimer held;
        held.start();
        ASSERT_TRUE(bare.beginTransaction());
        for (qint64 i = 0; i < entries; ++i) {
            QVLeftMarks::Entry entry;
            entry.aliasId = 1;
            entry.fileName = QStringLiteral("IMG_%1.jpg").arg(i);
            entry.fileSize = 2000000 + i;
            entry.modificationDate = 1700000000 + double(i);
            entry.identity = std::make_pair(quint64(64769), quint64(1000 + i));
            entry.fingerprint = i * 7;
            entry.flag = true;
            entry.rotateAngle = 90;
            ASSERT_TRUE(QVLeftMarks::store(bare, entry));
        }
        ASSERT_TRUE(bare.commit());
        std::printf("bare SQLite: %lld entries in one transaction, %lld ms\n", entries, held.elapsed());
    }
}

} // namespace
