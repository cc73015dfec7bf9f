/*
 * Runs the deferred catalogue pass, which is handed its folders in the dictionary's
 * ScanDatabaseFolderIdArray. An entry holds a folder id and path, and may carry rows read earlier,
 * in which case the pass works from them instead of querying the folder. The tests write files and
 * rows, take files or folders away, run the pass to its end and compare the catalogue, the
 * thumbnails and the tree of shown photos.
 */
#include "QVScanDatabaseOperationTestSupport.h"

#include "scan/QVScanSteps.h"

using scantest::CataloguePassFixture;

namespace {

// The rows of a folder as the catalogue pass reads them.
QVariantList rowsOfFolder(QVDatabase& db, qint64 folderId, quint64 filter = 0)
{
    // The read needs an owning operation, and nothing cancels this local one.
    platform::Operation reader;
    return QVScanSteps::readFolderRows(db, QVScanSteps::folderRowsQuery(filter, 1, false), folderId, reader);
}

} // namespace

TEST_F(CataloguePassFixture, DeferredPassReconcilesGivenRowsWithoutAQueryAndOtherFoldersByTheirQuery)
{
    const qint64 trip = addFolder(aliasId, QStringLiteral("Trip"));
    const qint64 other = addFolder(aliasId, QStringLiteral("Other"));
    for (const char* file : {"Trip/a.jpg", "Trip/b.jpg", "Other/c.jpg", "Other/d.jpg"}) {
        writeJpeg(QLatin1String(file));
        catalogueFile(QLatin1String(file).startsWith(QLatin1String("Trip")) ? trip : other, QLatin1String(file));
    }
    // Gone since the catalogue pass read its row.
    const qint64 lost = catalogueFile(other, QStringLiteral("Other/lost.jpg"));
    storeMarkerThumbnail(lost);
    // Read before the pass is built, since the entry for Trip must carry rows and not a query.
    const QVariantList tripRows = rowsOfFolder(*db, trip);

    // Trip hands over its second row alone, while Other has no rows in its entry and is read by
    // query. That gives one photo from Trip and two from Other.
    QVariantMap dictionary = scanDictionary();
    dictionary.insert(QStringLiteral("ScanDatabaseFolderIdArray"),
                      QVariantList{QVScanDatabaseFolderIdOperation::folderEntry(trip, photoPath("Trip"),
                                                                                QVariantList{tripRows.value(1)}),
                                   QVScanDatabaseFolderIdOperation::folderEntry(other, photoPath("Other"))});
    const auto pass = QVScanDatabaseFolderIdOperation::scanDatabaseFolderIdOperationWithDictionary(dictionary);
    runToEnd(pass);

    // b.jpg only of Trip; all of Other but the lost file, which is removed.
    EXPECT_EQ(photosInTree(), 3u);
    // a.jpg is not shown, yet keeps its row: a photo left out of the given rows does not count as
    // gone.
    EXPECT_EQ(catalogueNames(), QStringList({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    EXPECT_TRUE(thumbnail(lost).isNull());
    EXPECT_TRUE(pass->dictionary().value(QStringLiteral("IsPushedImageFile")).toBool());
    EXPECT_EQ(QVScanContext::fromDictionary(dictionary).pushCount(), 0u);
    // A deferred pass neither ends the scan nor queues an operation after itself.
    EXPECT_EQ(scanEnds.load(), 0);
    EXPECT_EQ(scanQueue->operationCount(), 0);
}

TEST_F(CataloguePassFixture, DeferredPassRemovesAGoneFolderWithAllItsRowsButNotUnderTheFlaggedFilterOrWhenCancelled)
{
    mkdir(QStringLiteral("vol/Photos/Gone"));
    const qint64 gone = addFolder(aliasId, QStringLiteral("Gone"));
    const QList<qint64> ids{catalogueFile(gone, QStringLiteral("Gone/a.jpg"), {{"FileFlag", 1}}),
                            catalogueFile(gone, QStringLiteral("Gone/b.jpg"))};
    for (const qint64 id : ids)
        storeMarkerThumbnail(id);
    // The rows are read when this is called, so each run gets an entry that fits the catalogue and
    // filter of that moment.
    const auto dictionaryWithFilter = [&](quint64 filter) {
        QVariantMap dictionary = scanDictionary();
        dictionary.insert(QStringLiteral("Filter"), QVariant::fromValue<quint64>(filter));
        // The entry carries the rows as read under the filter.
        dictionary.insert(QStringLiteral("ScanDatabaseFolderIdArray"),
                          QVariantList{QVScanDatabaseFolderIdOperation::folderEntry(gone, photoPath("Gone"),
                                                                                    rowsOfFolder(*db, gone, filter))});
        return dictionary;
    };
    remove(QStringLiteral("vol/Photos/Gone"));

    const auto cancelled = QVScanDatabaseFolderIdOperation::scanDatabaseFolderIdOperationWithDictionary(dictionaryWithFilter(0));
    // Cancelled before main() runs, so the pass meets the cancel at its start and must leave both
    // rows and both thumbnails.
    cancelled->cancel();
    cancelled->main();
    buildQueue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(rowsOf("ImageFile"), 2);
    EXPECT_EQ(thumbnailRows(), 2);

    // Under the flagged filter no walk follows that could find the folder
    // elsewhere: its rows wait for a scan without the filter.
    runToEnd(QVScanDatabaseFolderIdOperation::scanDatabaseFolderIdOperationWithDictionary(dictionaryWithFilter(1)));
    EXPECT_EQ(rowsOf("Folder"), 1);
    EXPECT_EQ(rowsOf("ImageFile"), 2);
    EXPECT_EQ(thumbnailRows(), 2);

    // The same gone folder without the filter: the folder row, both photo rows, their dependent
    // rows and the thumbnails go together.
    runToEnd(QVScanDatabaseFolderIdOperation::scanDatabaseFolderIdOperationWithDictionary(dictionaryWithFilter(0)));
    EXPECT_EQ(rowsOf("Folder"), 0);
    EXPECT_EQ(rowsOf("ImageFile"), 0);
    EXPECT_EQ(orphanRows(), 0);
    EXPECT_EQ(thumbnailRows(), 0);
}
