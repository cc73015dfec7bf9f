// An edit of the main window made while a catalogue pass holds older copies
// of the photos' rows (a deferred folder pass, or the folder a pass is
// walking) survives the pass: what the pass writes and shows comes from the
// rows as the catalogue holds them when it reaches each photo.
#include "QVScanDatabaseOperationTestSupport.h"

#include "scan/QVScanSteps.h"

using scantest::CataloguePassFixture;

namespace {

QVImageFileItem::Ptr itemInTree(const QVWorkGroupItemArray& work, const QString& name)
{
    for (const QVGroupItem::Ptr& node : *work) {
        const QVGroupItem::List leaves = node->isLeafNode() ? QVGroupItem::List{node}
                                                            : node->leafGroupItemArray().value_or(QVGroupItem::List());
        for (const QVGroupItem::Ptr& leaf : leaves)
            for (const QVImageFileItem::Ptr& item : leaf->imageFiles().value_or(QVGroupItem::ImageList()))
                if (item->fileName() == name)
                    return item;
    }
    return nullptr;
}

} // namespace

TEST_F(CataloguePassFixture, EditsMadeAfterTheRowsWereReadSurviveTheDeferredPass)
{
    const qint64 trip = addFolder(aliasId, QStringLiteral("Trip"));
    QMap<QString, qint64> ids;
    for (const char* name : {"rated.jpg", "flagged.jpg", "unrecorded.jpg"}) {
        const QString relative = QStringLiteral("Trip/") + QLatin1String(name);
        writeJpeg(relative);
        ids.insert(QLatin1String(name), catalogueFile(trip, relative));
    }
    platform::Operation reader;
    const QVariantList rows =
        QVScanSteps::readFolderRows(*db, QVScanSteps::folderRowsQuery(0, 1, false), trip, reader);
    ASSERT_EQ(rows.size(), 3);

    // Since then: a rating written into the file and recorded with the
    // file's new size and date, and a flag; a flag only; and a file
    // rewritten whose new date the catalogue has not taken yet, flagged.
    const QString rated = photoPath(QStringLiteral("Trip/rated.jpg"));
    ASSERT_TRUE(exifTool(rated, {QStringLiteral("-Rating=3")}));
    const auto now = *platform::FileAttributes::of(rated);
    ASSERT_TRUE(db->updateImageFileWithId(ids["rated.jpg"], now.size, now.modificationDate));
    ASSERT_TRUE(db->updateImageFileWithIdStar(ids["rated.jpg"], 3));
    ASSERT_TRUE(db->updateImageFileWithIdFlag(ids["rated.jpg"], true));
    ASSERT_TRUE(db->updateImageFileWithIdFlag(ids["flagged.jpg"], true));
    ASSERT_TRUE(exifTool(photoPath(QStringLiteral("Trip/unrecorded.jpg")), {QStringLiteral("-Rating=2")}));
    ASSERT_TRUE(db->updateImageFileWithIdFlag(ids["unrecorded.jpg"], true));

    QVariantMap dictionary = scanDictionary();
    dictionary.insert(QStringLiteral("ScanDatabaseFolderIdArray"),
                      QVariantList{QVScanDatabaseFolderIdOperation::folderEntry(trip, photoPath("Trip"), rows)});
    runToEnd(QVScanDatabaseFolderIdOperation::scanDatabaseFolderIdOperationWithDictionary(dictionary));

    // The catalogue keeps every edit; the photo whose row already followed
    // its file is not read again (its marker width stays).
    EXPECT_EQ(columnOf(ids["rated.jpg"], "FileStars").toInt(), 3);
    EXPECT_EQ(columnOf(ids["rated.jpg"], "ModificationDate").toDouble(), now.modificationDate);
    EXPECT_EQ(columnOf(ids["rated.jpg"], "ImageWidth").toInt(), kMarkerWidth);
    for (const char* name : {"rated.jpg", "flagged.jpg", "unrecorded.jpg"})
        EXPECT_EQ(columnOf(ids[QLatin1String(name)], "FileFlag").toInt(), 1) << name;
    // The one rewritten behind the catalogue's back is read again, flag kept.
    EXPECT_NE(columnOf(ids["unrecorded.jpg"], "ImageWidth").toInt(), kMarkerWidth);

    // What the pass shows carries the edits too.
    ASSERT_EQ(photosInTree(), 3u);
    for (const char* name : {"rated.jpg", "flagged.jpg", "unrecorded.jpg"}) {
        const QVImageFileItem::Ptr item = itemInTree(work, QLatin1String(name));
        ASSERT_TRUE(item) << name;
        EXPECT_TRUE(item->flagged()) << name;
    }
    EXPECT_EQ(itemInTree(work, QStringLiteral("rated.jpg"))->star(), 3u);
}

TEST_F(CataloguePassFixture, APhotoRemovedAfterItsRowWasReadIsNotShownByTheDeferredPass)
{
    const qint64 trip = addFolder(aliasId, QStringLiteral("Trip"));
    writeJpeg(QStringLiteral("Trip/kept.jpg"));
    writeJpeg(QStringLiteral("Trip/trashed.jpg"));
    catalogueFile(trip, QStringLiteral("Trip/kept.jpg"));
    const qint64 trashed = catalogueFile(trip, QStringLiteral("Trip/trashed.jpg"));
    platform::Operation reader;
    const QVariantList rows =
        QVScanSteps::readFolderRows(*db, QVScanSteps::folderRowsQuery(0, 1, false), trip, reader);
    ASSERT_TRUE(db->removeImageFileWithFileId(trashed));

    QVariantMap dictionary = scanDictionary();
    dictionary.insert(QStringLiteral("ScanDatabaseFolderIdArray"),
                      QVariantList{QVScanDatabaseFolderIdOperation::folderEntry(trip, photoPath("Trip"), rows)});
    runToEnd(QVScanDatabaseFolderIdOperation::scanDatabaseFolderIdOperationWithDictionary(dictionary));
    EXPECT_EQ(photosInTree(), 1u);
    EXPECT_TRUE(itemInTree(work, QStringLiteral("kept.jpg")));
    EXPECT_EQ(catalogueNames(), QStringList({"kept.jpg"}));
}
