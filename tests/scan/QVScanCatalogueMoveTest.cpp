// Rows carried to new paths: a folder with its subfolders (rows left at the
// target by an earlier folder go), the moves that are refused, the removal
// keeping a row that moved after it was listed as gone, when a file at a
// photo's path is no longer the photo's own, which held photo a file found
// elsewhere is, and how the rows of a card whose inodes were made anew
// find their files.
#include "QVScanTestSupport.h"

#include "core/QVFileIdentity.h"
#include "platform/FileAttributes.h"
#include "platform/ImageSource.h"
#include "platform/OwnChangeRegistry.h"
#include "scan/QVScanCatalogueMove.h"
#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanMovedAway.h"
#include "model/QVDuplidateGroupData.h"

#include <QFile>
#include <QHash>
#include <QProcess>

#include <algorithm>
#include <functional>
#include <optional>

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
    ASSERT_TRUE(QVScanCatalogueMove::moveFile(*db, moved, QVScanCatalogueMove::folderRow(*db, aliasId, "New", &insertLock),
                                              QStringLiteral("moved.jpg"), *file));
    // The other photo's row holds the identity of a file that is neither
    // (inode numbers may come one after another).
    const auto standing = platform::FileAttributes::of(photoPath(QStringLiteral("Old/replaced.jpg")), false);
    ASSERT_TRUE(standing);
    ASSERT_TRUE(db->setFileIdentityWithFileId(replaced, file->device,
                                              std::max(file->inode, standing->inode) + 1000));

    const QList<qint64> removed = QVScanCatalogueRemoval::removeRows(*db, environment, {}, {moved, replaced}, {});
    EXPECT_EQ(removed, QList<qint64>{replaced});
    EXPECT_EQ(folders(), (QStringList{"New: moved.jpg", "Old: "}));
    EXPECT_EQ(rowsOf("FileIdentity"), 1);
}

// Whether the file at a photo's path is the one its row records, for each
// kind of row and file: another inode is contested, whatever its size and
// time (a program's save and a file put in the photo's place look alike).
TEST_F(CatalogueMoveFixture, AFileWithAnotherInodeIsNotTheRecordedOne)
{
    writeJpeg(QStringLiteral("here.jpg"));
    const QString here = photoPath(QStringLiteral("here.jpg"));
    const auto file = platform::FileAttributes::of(here, false);
    ASSERT_TRUE(file);
    const qint64 folderId = addFolder(aliasId);
    struct Case {
        const char* label;
        std::optional<std::pair<quint64, quint64>> stored; // the row's identity
        bool sameSizeAndTime;
        bool ownWrite;
        bool photoFile;
    };
    const quint64 other = file->inode + 1;
    const Case cases[] = {
        {"no identity stored", std::nullopt, false, false, true},
        {"same inode", std::pair{file->device, file->inode}, false, false, true},
        {"same inode on a volume numbered anew", std::pair{file->device + 1, file->inode}, false, false, true},
        {"another inode with the row's size and time", std::pair{file->device, other}, true, false, false},
        {"another inode, size and time", std::pair{file->device, other}, false, false, false},
        {"another inode while the program writes it", std::pair{file->device, other}, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const qint64 fileId = addImage(folderId, QString::fromLatin1(c.label));
        if (c.sameSizeAndTime) {
            ASSERT_TRUE(db->updateImageFileWithId(fileId, file->size, file->modificationDate));
        }
        if (c.stored) {
            ASSERT_TRUE(db->setFileIdentityWithFileId(fileId, c.stored->first, c.stored->second));
        }
        std::optional<platform::OwnChangeRegistry::Scope> writing;
        if (c.ownWrite)
            writing.emplace(platform::OwnChangeRegistry::shared(), QStringList{here});
        EXPECT_EQ(QVScanMovedAway::isRecordedFile(*db, fileId, here, *file), c.photoFile);
        // A file taken as the photo's is the one its row names from now on,
        // unless the program's own write is still under way.
        const auto identity = db->fileIdentityWithFileId(fileId);
        if (c.photoFile && !c.ownWrite)
            EXPECT_EQ(identity, std::make_optional(std::pair{file->device, file->inode}));
        else
            EXPECT_EQ(identity, c.stored);
    }
}

// Which held photo a file found by the walk is: by its recorded inode (of
// two hard links, the one of the same name), else a gone photo of the same
// root by name, size and time, with the stored digest agreeing.
TEST_F(CatalogueMoveFixture, AFileFoundIsTheHeldPhotoOfItsInodeElseOfItsNameSizeTimeAndContent)
{
    writeJpeg(QStringLiteral("found.jpg"));
    const QString found = photoPath(QStringLiteral("found.jpg"));
    const auto file = platform::FileAttributes::of(found, false);
    ASSERT_TRUE(file);
    quint64 digest1 = 0;
    quint64 digest2 = 0;
    ASSERT_TRUE(QVDuplidateGroupData::digestOfFile(found, &digest1, &digest2));
    const qint64 folderId = addFolder(aliasId, QStringLiteral("Old"));
    // A gone row named `name`, recorded with `inode` (0: none) and with the
    // file's size and time; `digest` 1: the file's, 2: another's.
    const auto held = [&](const char* name, quint64 inode, int digest) {
        const qint64 id = addImage(folderId, QLatin1String(name));
        EXPECT_TRUE(db->updateImageFileWithId(id, file->size, file->modificationDate));
        if (inode) {
            EXPECT_TRUE(db->setFileIdentityWithFileId(id, file->device, inode));
        }
        if (digest) {
            EXPECT_TRUE(db->executeUpdate(QStringLiteral("update ImageFile set MD5_1 = ?, MD5_2 = ? where Id = ?"),
                                          {qint64(digest1), qint64(digest == 1 ? digest2 : digest2 + 1), id}));
        }
        return id;
    };
    const quint64 other = file->inode + 1;
    struct Case {
        const char* label;
        std::function<QList<qint64>()> rows; // held rows; the first is the one expected, or none
        bool taken;
        qint64 root; // 0: the file's root
    };
    const Case cases[] = {
        {"hard links: the one of the same name",
         [&] { return QList<qint64>{held("found.jpg", file->inode, 0), held("link.jpg", file->inode, 0)}; }, true, 0},
        {"the inode over a name", [&] { return QList<qint64>{held("x.jpg", file->inode, 0), held("found.jpg", other, 0)}; },
         true, 0},
        {"by name without a digest", [&] { return QList<qint64>{held("found.jpg", other, 0)}; }, true, 0},
        {"by name and the same digest", [&] { return QList<qint64>{held("found.jpg", 0, 1)}; }, true, 0},
        {"by name and another digest", [&] { return QList<qint64>{held("found.jpg", other, 2)}; }, false, 0},
        {"by name in another root", [&] { return QList<qint64>{held("found.jpg", other, 0)}; }, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QList<qint64> rows = c.rows();
        QVScanMovedAway away;
        away.holdGone(*db, {}, rows);
        EXPECT_EQ(away.take(found, QStringLiteral("found.jpg"), aliasId + c.root, *file), c.taken ? rows.first() : 0);
        QVScanLeftMarks::Leaving leaving;
        for (const qint64 id : rows)
            ASSERT_TRUE(QVScanCatalogueRemoval::removePhotoRows(*db, id, leaving));
    }
}

// A card's folder whose inode numbers were made anew (one of them equal to
// its old one by chance) and whose files were swapped, re-timed, saved anew
// and replaced while the program was closed: each row takes the file that
// agrees with it by size and time, by content, or by capture time, two
// files of one size and time are told by their content (two scans of one
// size and time by what lies between their ends), and the row of the file
// replaced by another picture leaves, its marks waiting.
TEST_F(CatalogueMoveFixture, RowsOfARenumberedCardFollowTheirFilesByWhatAgrees)
{
    mkdir(QStringLiteral("vol/Photos/Card"));
    table.mount({path(QStringLiteral("vol/Photos/Card")), QStringLiteral("fuseblk"), QStringLiteral("/dev/fake-card")});
    const qint64 card = addFolder(aliasId, QStringLiteral("Card"));
    const auto at = [this](const QString& name) { return photoPath(QStringLiteral("Card/") + name); };
    const auto setTime = [&](const QString& name, const char* when) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-d"), QLatin1String(when), at(name)}), 0);
    };
    const QStringList names{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg"};
    for (qsizetype i = 0; i < names.size(); ++i) {
        writeJpeg(QStringLiteral("Card/") + names.at(i), QSize(64 + 8 * int(i), 48),
                  QColor::fromHsv(int(i) * 40, 255, 200));
        ASSERT_TRUE(exifTool(at(names.at(i)), {QStringLiteral("-DateTimeOriginal=2021:05:0%1 10:00:00").arg(i + 1)}));
        setTime(names.at(i), QStringLiteral("2021-05-0%1 10:00:00").arg(i + 1).toLatin1().constData());
    }
    // c and d: one size and one time, other pictures.
    {
        QFile c(at(QStringLiteral("c.jpg")));
        QFile d(at(QStringLiteral("d.jpg")));
        const qint64 size = std::max(c.size(), d.size());
        ASSERT_TRUE(c.resize(size) && d.resize(size));
        setTime(QStringLiteral("c.jpg"), "2021-05-03 10:00:00");
        setTime(QStringLiteral("d.jpg"), "2021-05-03 10:00:00");
    }
    // i and j: scans of one size and time whose first and last 64 KiB agree.
    for (const char* name : {"i.tif", "j.tif"}) {
        QByteArray bytes(600 * 1024, char(0x80));
        bytes.replace(250 * 1024, 100 * 1024, QByteArray(100 * 1024, name[0]));
        ASSERT_TRUE(larkspin::test::writeBytes(at(QLatin1String(name)), bytes));
        setTime(QLatin1String(name), "2021-05-09 10:00:00");
    }
    const QStringList scans{"i.tif", "j.tif"};
    QHash<QString, qint64> rowOf;
    for (const QString& name : names + scans) {
        const auto file = platform::FileAttributes::of(at(name), false);
        ASSERT_TRUE(file);
        const qint64 id = db->insertImageFileWithDictionary({{"FolderId", card},
                                                              {"FileName", name},
                                                              {"FileSize", qint64(file->size)},
                                                              {"ModificationDate", file->modificationDate},
                                                              {"FileFlag", 1}});
        ASSERT_GT(id, 0);
        if (names.contains(name)) {
            const QVariantMap exif =
                platform::ImageSource::properties(at(name), 0).value(QStringLiteral("{Exif}")).toMap();
            ASSERT_FALSE(exif.value(QStringLiteral("DateTimeOriginal")).toString().isEmpty());
            ASSERT_TRUE(db->insertExifWithImageFileId(
                id, {{QStringLiteral("DateTimeOriginal"), exif.value(QStringLiteral("DateTimeOriginal"))}}));
        }
        // Recorded at the last mount: e.jpg's number comes again.
        const quint64 inode = name == QLatin1String("e.jpg") ? file->inode : file->inode + 1000;
        const auto fingerprint = QVFileIdentity::fingerprintsOfFile(at(name));
        ASSERT_TRUE(fingerprint);
        ASSERT_TRUE(db->setFileIdentityWithFileId(id, file->device, inode, fingerprint->ends, fingerprint->middle));
        rowOf.insert(name, id);
    }
    const auto swap = [&](const QString& one, const QString& other) {
        ASSERT_TRUE(QFile::rename(at(one), at(QStringLiteral("t"))));
        ASSERT_TRUE(QFile::rename(at(other), at(one)));
        ASSERT_TRUE(QFile::rename(at(QStringLiteral("t")), at(other)));
    };
    swap(QStringLiteral("a.jpg"), QStringLiteral("b.jpg"));
    swap(QStringLiteral("c.jpg"), QStringLiteral("d.jpg"));
    swap(QStringLiteral("i.tif"), QStringLiteral("j.tif"));
    // Another picture in f's place; g given a new time; h saved anew by an
    // editor (other pixels, its capture time kept).
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("f.jpg"))));
    writeJpeg(QStringLiteral("Card/f.jpg"), QSize(200, 100), Qt::darkRed);
    setTime(QStringLiteral("g.jpg"), "2022-01-01 10:00:00");
    {
        const QString h = at(QStringLiteral("h.jpg"));
        QImage image(h);
        image.fill(Qt::white);
        ASSERT_TRUE(image.save(at(QStringLiteral("h.new.jpg")), "JPEG", 50));
        ASSERT_TRUE(exifTool(at(QStringLiteral("h.new.jpg")), {QStringLiteral("-DateTimeOriginal=2021:05:08 10:00:00")}));
        ASSERT_TRUE(QFile::remove(h));
        ASSERT_TRUE(QFile::rename(at(QStringLiteral("h.new.jpg")), h));
    }

    QList<qint64> stale;
    ASSERT_TRUE(QVScanCatalogueMove::followRenumberedFiles(*db, card, path(QStringLiteral("vol/Photos/Card")), stale));
    const QHash<QString, QString> expected{{"a.jpg", "b.jpg"}, {"b.jpg", "a.jpg"}, {"c.jpg", "d.jpg"},
                                           {"d.jpg", "c.jpg"}, {"e.jpg", "e.jpg"}, {"g.jpg", "g.jpg"},
                                           {"h.jpg", "h.jpg"}, {"i.tif", "j.tif"}, {"j.tif", "i.tif"}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const qint64 id = rowOf.value(it.key());
        EXPECT_EQ(db->imageFileDataWithIdAndFields(id, {QStringLiteral("FileName")}).toList().value(0).toString(),
                  it.value());
        const auto file = platform::FileAttributes::of(at(it.value()), false);
        ASSERT_TRUE(file);
        using Identity = std::pair<quint64, quint64>;
        EXPECT_EQ(db->fileIdentityWithFileId(id).value_or(Identity()), Identity(file->device, file->inode));
    }
    const qint64 replaced = rowOf.value(QStringLiteral("f.jpg"));
    EXPECT_TRUE(db->imageFileDataWithIdAndFields(replaced, {QStringLiteral("FileName")}).toList().isEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from LeftMarks where FileId = %1").arg(replaced)), 1);
    EXPECT_EQ(stale, QList<qint64>{replaced});
    EXPECT_EQ(orphanRows(), 0);

    // Found again as they are now, the files kept their numbers: nothing
    // more to follow.
    stale.clear();
    EXPECT_FALSE(QVScanCatalogueMove::followRenumberedFiles(*db, card, path(QStringLiteral("vol/Photos/Card")), stale));
}

// Which folders count as renumbered: only on a volume of made-up inodes,
// and only where the files that kept their recorded inodes are not most.
TEST_F(CatalogueMoveFixture, AFolderIsRenumberedOnlyWhereFewFilesKeptTheirInodes)
{
    const struct {
        const char* label;
        const char* fsType;
        int kept;     // files that kept their recorded inodes
        int changed;  // files with other inodes than on record
        int numbered; // files with their recorded inodes but other sizes
        bool renumbered;
    } cases[] = {
        {"a card with one number that came again", "fuseblk", 1, 3, 0, true},
        {"an exFAT card, half kept", "exfat", 2, 2, 0, true},
        {"a FAT card whose numbers mostly stayed", "vfat", 3, 2, 0, false},
        {"a card whose names got their numbers back over other files", "fuse", 1, 0, 3, true},
        {"a FUSE share, one file", "fuse.sshfs", 0, 1, 0, false},
        {"a local volume", "ext4", 0, 4, 0, false},
    };
    int folderNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString relative = QStringLiteral("Card%1").arg(++folderNumber);
        mkdir(QStringLiteral("vol/Photos/") + relative);
        table.mount({path(QStringLiteral("vol/Photos/") + relative), QLatin1String(c.fsType),
                     QStringLiteral("/dev/fake-card%1").arg(folderNumber)});
        const qint64 folderId = addFolder(aliasId, relative);
        for (int i = 0; i < c.kept + c.changed + c.numbered; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            writeJpeg(relative + QLatin1Char('/') + name, QSize(40 + i, 30));
            const auto file = platform::FileAttributes::of(photoPath(relative + QLatin1Char('/') + name), false);
            ASSERT_TRUE(file);
            const bool otherInode = i >= c.kept && i < c.kept + c.changed;
            const bool otherSize = i >= c.kept + c.changed;
            const qint64 id = db->insertImageFileWithDictionary({{"FolderId", folderId},
                                                                  {"FileName", name},
                                                                  {"FileSize", qint64(file->size) + (otherSize ? 1 : 0)},
                                                                  {"ModificationDate", file->modificationDate}});
            ASSERT_TRUE(db->setFileIdentityWithFileId(id, file->device, file->inode + (otherInode ? 1000 : 0)));
        }
        QList<qint64> stale;
        EXPECT_EQ(QVScanCatalogueMove::followRenumberedFiles(*db, folderId, path(QStringLiteral("vol/Photos/") + relative),
                                                             stale),
                  c.renumbered);
        // Files of other sizes under their names, with nothing else to
        // tell them by, are other photos.
        EXPECT_EQ(stale.size(), c.renumbered ? c.numbered : 0);
    }
}
