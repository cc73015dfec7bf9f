// A catalogue that cannot be written, on the started program: a scan that
// finds it read-only stops at the first failed write with one alert that
// names the catalogue's folder and the reason, keeping nothing half-written,
// and the next scan once there is room catalogues everything; an edit whose
// file was written but whose catalogue row was not says exactly that.
#include "QVMetadataEditRoadTestSupport.h"

#include "core/QVAppDelegateServices.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "support/TestSupport.h"

namespace {

using larkspin::test::AlertAnswerer;
using larkspin::test::waitUntil;

class CatalogueWriteFailureRoadTest : public larkspin::test::MetadataEditRoadFixture {
protected:
    void SetUp() override
    {
        MetadataEditRoadFixture::SetUp();
        adjustServices = [this](QVAppDelegateServices& services) {
            services.showAlert = [this](QVAppDelegate&, const QString& message, const QString& text) {
                alerts << message + QLatin1Char('|') + text;
            };
        };
    }
    qint64 photoRows() const
    {
        QVDatabaseResultSet rows = db().executeQuery(QStringLiteral("select count(*) from ImageFile"));
        return rows.next() ? rows.value(0).toLongLong() : -1;
    }
    QStringList alerts;
};

TEST_F(CatalogueWriteFailureRoadTest, AnUnwritableCatalogueStopsTheScanWithOneAlertAndTheNextScanCataloguesAll)
{
    QVAppDelegate& d = startWithPhotos({QStringLiteral("a.jpg")});
    ASSERT_EQ(photoRows(), 1);
    // The scan's connection may not write the file: a read-only disk to it.
    QVDatabase& scanDb = *d.scanFileDb();
    ASSERT_TRUE(scanDb.executeUpdate(QStringLiteral("PRAGMA query_only = 1")));
    for (int i = 0; i < 40; ++i)
        writeJpeg(QStringLiteral("vol/A/n%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    d.scan(true);
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty() && idle(); }, 30000)) << alerts.join(' ').toStdString();
    ASSERT_EQ(alerts.size(), 1);
    const QString folder = QFileInfo(db().databasePath()).absolutePath();
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("“%1”").arg(folder))) << alerts.first().toStdString();
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("attempt to write a readonly database")))
        << alerts.first().toStdString();
    EXPECT_EQ(d.isScanning(), 0);
    EXPECT_EQ(photoRows(), 1); // the batch that did not fit left nothing

    // Writable again: the next scan brings the catalogue in line, silently.
    ASSERT_TRUE(scanDb.executeUpdate(QStringLiteral("PRAGMA query_only = 0")));
    d.scan(true);
    EXPECT_TRUE(waitUntil([&] { return idle() && photoRows() == 41; }, 30000)) << photoRows();
    EXPECT_EQ(alerts.size(), 1);
}

// A thumbnail store that takes no write fails the thumbnail of every photo
// the same way: the log says so once per scan request, not once a photo.
TEST_F(CatalogueWriteFailureRoadTest, AnUnwritableThumbnailStoreIsLoggedOncePerScan)
{
    QVAppDelegate& d = startWithPhotos({QStringLiteral("a.jpg")});
    ASSERT_TRUE(waitUntil([&] { return d.buildThumbOperationQueue()->operationCount() == 0; }));
    ASSERT_TRUE(d.buildThumbDb()->executeUpdate(QStringLiteral("PRAGMA query_only = 1")));
    for (int i = 0; i < 40; ++i)
        writeJpeg(QStringLiteral("vol/A/n%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    larkspin::test::LogCapture log;
    const QString line = QVDatabase::databasePathWithFileName(QStringLiteral("thumbnail.db"))
        + QStringLiteral(" cannot be written: attempt to write a readonly database");
    const auto logged = [&] { return log.lines(line).size(); };
    // Every photo shown asks for its thumbnail, and each build fails.
    const auto settled = [&] {
        drawnBrowser();
        return idle() && listedPhotos().size() == 41 && d.buildThumbOperationQueue()->operationCount() == 0
            && d.preloadThumbnailOperationQueue()->operationCount() == 0;
    };
    for (int scan = 1; scan <= 2; ++scan) {
        d.scan(true);
        ASSERT_TRUE(waitUntil([&] { return settled() && logged() >= scan; }, 30000))
            << scan << ": " << log.lines().join('\n').toStdString();
        ASSERT_TRUE(waitUntil(settled, 30000));
        EXPECT_EQ(logged(), scan) << log.lines().join('\n').toStdString();
    }
    EXPECT_LE(alerts.size(), 1);
    ASSERT_TRUE(d.buildThumbDb()->executeUpdate(QStringLiteral("PRAGMA query_only = 0")));
}

TEST_F(CatalogueWriteFailureRoadTest, ARatingWrittenIntoTheFileButNotTheCatalogueSaysSo)
{
    startWithSelectedPhotos(2);
    const qint64 sizeBefore = QFileInfo(file(QStringLiteral("p00.jpg"))).size();
    // The catalogue turns read-only for the window's connection.
    ASSERT_TRUE(db().executeUpdate(QStringLiteral("PRAGMA query_only = 1")));
    AlertAnswerer answered;
    trigger(13); // Ctrl+3
    ASSERT_TRUE(waitUntil([&] { return !answered.texts.isEmpty() && idle(); }, 30000));
    ASSERT_TRUE(db().executeUpdate(QStringLiteral("PRAGMA query_only = 0")));

    ASSERT_EQ(answered.texts.size(), 1) << answered.texts.join('\n').toStdString();
    EXPECT_EQ(answered.texts.first(),
              QStringLiteral("2 photos were written, but the catalogue could not record the change: "
                             "attempt to write a readonly database."));
    EXPECT_NE(QFileInfo(file(QStringLiteral("p00.jpg"))).size(), sizeBefore); // the file took the rating
    EXPECT_EQ(fileValue(file(QStringLiteral("p00.jpg")), "-Rating").toInt(), 3);
    EXPECT_EQ(column(QStringLiteral("p00.jpg"), "FileStars").toInt(), 0);      // the catalogue did not
    EXPECT_TRUE(alerts.isEmpty()); // the scan's alert is not the edit's
}

} // namespace
