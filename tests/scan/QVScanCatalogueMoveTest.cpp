// Rows carried to new paths: a folder with its subfolders (rows left at the
// target by an earlier folder go), the moves that are refused, and the
// removal keeping a row that moved after it was listed as gone.
#include "QVScanTestSupport.h"

#include "platform/FileAttributes.h"
#include "scan/QVScanCatalogueMove.h"
#include "scan/QVScanCatalogueRemoval.h"

using scantest::ScanFixture;

namespace {

class CatalogueMoveFixture : public ScanFixture {
protected:
    // "relative path: photo names" of every folder row of the root, sorted.
    QStringList folders()
    {
        QStringList rows;
        for (const qint64 folderId : db->folderIdsOfAliasId(aliasId)) {
            const QString relative =
                db->folderDataWithIdAndFields(folderId, {QStringLiteral("RelativePath")}).toList().value(0).toString();
            QStringList names;
            const QList<qint64> photos = QVScanCatalogueRemoval::photoIdsOfFolder(*db, folderId).value_or(QList<qint64>());
            for (const qint64 fileId : photos)
                names << db->imageFileDataWithIdAndFields(fileId, {QStringLiteral("FileName")}).toList().value(0).toString();
            names.sort();
            rows << relative + QStringLiteral(": ") + names.join(QLatin1Char(','));
        }
        rows.sort();
        return rows;
    }
};

} // namespace

TEST_F(CatalogueMoveFixture, AFolderTakesItsSubfoldersAndReplacesWhatAnEarlierFolderLeft)
{
    const qint64 a = addImage(addFolder(aliasId, QStringLiteral("X")), QStringLiteral("a.jpg"));
    const qint64 b = addImage(addFolder(aliasId, QStringLiteral("X/S")), QStringLiteral("b.jpg"));
    addImage(addFolder(aliasId, QStringLiteral("XY")), QStringLiteral("c.jpg"));
    const qint64 stale = addImage(addFolder(aliasId, QStringLiteral("Z/S")), QStringLiteral("d.jpg"));

    QList<qint64> removed;
    ASSERT_TRUE(QVScanCatalogueMove::moveFolder(*db, aliasId, QStringLiteral("X"), aliasId, QStringLiteral("Z"), removed));
    EXPECT_EQ(removed, QList<qint64>{stale});
    EXPECT_EQ(folders(), (QStringList{"XY: c.jpg", "Z/S: b.jpg", "Z: a.jpg"}));
    EXPECT_EQ(rowsOf("Exif"), 3);
    EXPECT_EQ(orphanRows(), 0);
    // The photos keep their rows.
    EXPECT_EQ(db->imageFileDataWithIdAndFields(a, {QStringLiteral("FileName")}).toList().value(0), "a.jpg");
    EXPECT_EQ(db->imageFileDataWithIdAndFields(b, {QStringLiteral("FileName")}).toList().value(0), "b.jpg");

    // Refused, and nothing changes: the root's own row, into itself, out of
    // a folder that has no row, onto its own parent.
    const QStringList before = folders();
    for (const auto& [from, to] : {std::pair{"", "W"}, std::pair{"Z", "Z/T"}, std::pair{"Nothing", "W"},
                                   std::pair{"Z/S", "Z"}}) {
        EXPECT_FALSE(QVScanCatalogueMove::moveFolder(*db, aliasId, QString::fromLatin1(from), aliasId,
                                                     QString::fromLatin1(to), removed))
            << from << " -> " << to;
        EXPECT_EQ(folders(), before);
    }
}

TEST_F(CatalogueMoveFixture, TheRemovalKeepsAPhotoThatMovedAfterItWasListed)
{
    writeJpeg(QStringLiteral("New/moved.jpg"));
    writeJpeg(QStringLiteral("Old/replaced.jpg"));
    const qint64 moved = addImage(addFolder(aliasId, QStringLiteral("Old")), QStringLiteral("moved.jpg"));
    const qint64 oldFolder = db->findFolderIdByAliasId(aliasId, QStringLiteral("Old"));
    const qint64 replaced = addImage(oldFolder, QStringLiteral("replaced.jpg"));
    const auto file = platform::FileAttributes::of(photoPath(QStringLiteral("New/moved.jpg")), false);
    ASSERT_TRUE(file);
    QList<qint64> none;
    ASSERT_TRUE(QVScanCatalogueMove::moveFile(*db, moved, QVScanCatalogueMove::folderRow(*db, aliasId, "New", &insertLock),
                                              QStringLiteral("moved.jpg"), *file, none));
    // The other photo's row holds another file's identity.
    ASSERT_TRUE(db->setFileIdentityWithFileId(replaced, file->device, file->inode + 1));

    const QList<qint64> removed = QVScanCatalogueRemoval::removeRows(*db, environment, {}, {moved, replaced}, {});
    EXPECT_EQ(removed, QList<qint64>{replaced});
    EXPECT_EQ(folders(), (QStringList{"New: moved.jpg", "Old: "}));
    EXPECT_EQ(rowsOf("FileIdentity"), 1);
}
