// Rows carried to new paths: a folder with its subfolders (rows left at the
// target by an earlier folder go), the moves that are refused, the removal
// keeping a row that moved after it was listed as gone, which held photo a
// file found elsewhere is, and how the rows of a card whose inodes were
// made anew find their files when its folder is settled.
#include "QVScanTestSupport.h"

#include "core/QVFileIdentity.h"
#include "platform/FileAttributes.h"
#include "platform/ImageSource.h"
#include "platform/OwnChangeRegistry.h"
#include "scan/QVScanCatalogueMove.h"
#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanChangeSettlement.h"
#include "scan/QVScanFolderSettlement.h"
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

    struct Settled {
        bool settled = false;
        qint64 folderId = 0;
        // The names of the folder's files rows came to.
        QStringList movedHere;
    };
    // Settles the folder at `relative` below the root as a scan whose walk
    // is that folder does, with `away` as what the scan holds.
    Settled settle(qint64 folderId, const QString& relative, const std::shared_ptr<QVScanMovedAway>& away)
    {
        QVariantMap dictionary = scanDictionary();
        dictionary.insert(QStringLiteral("MovedAwayRows"), QVariant::fromValue(away));
        const QVScanContext context = QVScanContext::fromDictionary(dictionary);
        const QVScanEnvironment environment = QVScanEnvironment::current();
        const auto owner = platform::Operation::withBlock([] {});
        const QString folder = photoPath(relative);
        Settled settled;
        settled.settled = QVScanFolderSettlement(*owner, context, environment)
                              .settle(folderId, folder, aliasId, relative)
                              .settled
            && QVScanChangeSettlement(*owner, context, environment).settle({folder}).settled;
        settled.folderId = db->findFolderIdByAliasId(aliasId, relative);
        settled.movedHere = away->takeMovedHere(folder);
        return settled;
    }
    QString nameOf(qint64 fileId)
    {
        return db->imageFileDataWithIdAndFields(fileId, {QStringLiteral("FileName")}).toList().value(0).toString();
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

// Which held photo a file of a folder being settled is: by its recorded
// inode (of two hard links, the one of the same name), else a gone photo by
// name, size and time, with the stored digest agreeing.
TEST_F(CatalogueMoveFixture, AFileFoundIsTheHeldPhotoOfItsInodeElseOfItsNameSizeTimeAndContent)
{
    writeJpeg(QStringLiteral("New/found.jpg"));
    const QString found = photoPath(QStringLiteral("New/found.jpg"));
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
    };
    const Case cases[] = {
        {"hard links: the one of the same name",
         [&] { return QList<qint64>{held("found.jpg", file->inode, 0), held("link.jpg", file->inode, 0)}; }, true},
        {"the inode over a name", [&] { return QList<qint64>{held("x.jpg", file->inode, 0), held("found.jpg", other, 0)}; },
         true},
        {"by name without a digest", [&] { return QList<qint64>{held("found.jpg", other, 0)}; }, true},
        {"by name and the same digest", [&] { return QList<qint64>{held("found.jpg", 0, 1)}; }, true},
        {"by name and another digest", [&] { return QList<qint64>{held("found.jpg", other, 2)}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QList<qint64> rows = c.rows();
        const auto away = std::make_shared<QVScanMovedAway>();
        away->holdGone(*db, {}, rows);
        const Settled outcome = settle(0, QStringLiteral("New"), away);
        EXPECT_TRUE(outcome.settled);
        EXPECT_EQ(outcome.movedHere, c.taken ? QStringList{QStringLiteral("found.jpg")} : QStringList());
        if (c.taken) {
            EXPECT_EQ(nameOf(rows.first()), QStringLiteral("found.jpg"));
            EXPECT_FALSE(away->holds(rows.first()));
            EXPECT_EQ(db->imageFileDataWithIdAndFields(rows.first(), {QStringLiteral("FolderId")}).toList().value(0).toLongLong(),
                      outcome.folderId);
        }
        QVScanLeftMarks::Leaving leaving;
        for (const qint64 id : rows)
            ASSERT_TRUE(QVScanCatalogueRemoval::removePhotoRows(*db, id, leaving));
    }
}

// A card's folder whose inode numbers were made anew (one of them equal to
// its old one by chance) and whose files were swapped, re-timed, saved anew
// and replaced while the program was closed: each row takes the file that
// agrees with it by content, by name, size and time, or by capture time,
// two files of one size and time are told by their content (two scans of
// one size and time by what lies between their ends), the file saved anew
// is its photo's where the photo's own file is found nowhere else, and the
// row of the file replaced by another picture gets no file, held until the
// walk's end.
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

    const auto away = std::make_shared<QVScanMovedAway>();
    ASSERT_TRUE(settle(card, QStringLiteral("Card"), away).settled);
    const QHash<QString, QString> expected{{"a.jpg", "b.jpg"}, {"b.jpg", "a.jpg"}, {"c.jpg", "d.jpg"},
                                           {"d.jpg", "c.jpg"}, {"e.jpg", "e.jpg"}, {"g.jpg", "g.jpg"},
                                           {"h.jpg", "h.jpg"}, {"i.tif", "j.tif"}, {"j.tif", "i.tif"}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const qint64 id = rowOf.value(it.key());
        EXPECT_EQ(nameOf(id), it.value());
        const auto file = platform::FileAttributes::of(at(it.value()), false);
        ASSERT_TRUE(file);
        using Identity = std::pair<quint64, quint64>;
        EXPECT_EQ(db->fileIdentityWithFileId(id).value_or(Identity()), Identity(file->device, file->inode));
        EXPECT_FALSE(away->holds(id));
    }
    const qint64 replaced = rowOf.value(QStringLiteral("f.jpg"));
    EXPECT_TRUE(away->holds(replaced));
    EXPECT_TRUE(away->isNew(path(QStringLiteral("vol/Photos/Card")), QStringLiteral("f.jpg")));
    EXPECT_EQ(orphanRows(), 0);

    // Settled again as they are now, every row keeps its file.
    const auto again = std::make_shared<QVScanMovedAway>();
    ASSERT_TRUE(settle(card, QStringLiteral("Card"), again).settled);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(nameOf(rowOf.value(it.key())), it.value());
    EXPECT_TRUE(again->holds(replaced));
}
