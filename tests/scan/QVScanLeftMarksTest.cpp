// The marks a gone photo leaves, and how a new file takes those of the
// entry its change's settlement found it to be, once. A leaving photo's
// marks go to an unmarked copy in another folder instead, and a photo
// without marks leaves nothing.
#include "QVScanTestSupport.h"

#include "core/QVFileIdentity.h"
#include "core/QVLeftMarks.h"
#include "core/QVUtilitiesImage.h"
#include "platform/FileAttributes.h"
#include "platform/OperationQueue.h"
#include "scan/QVScanLeftMarks.h"
#include "scan/QVScanNewFileBatch.h"
#include "scan/QVScanSteps.h"

#include <sys/stat.h>

using scantest::ScanFixture;

namespace {

class LeftMarksFixture : public ScanFixture {
protected:
    // A new file's record as the walk makes it, for Photos/`relative` (with
    // that middle fingerprint, when given).
    QVariantMap recordOf(const QString& relative, qint32 orientation = 1,
                         std::optional<qint64> middle = std::nullopt)
    {
        const QString file = photoPath(relative);
        const platform::FileAttributes attributes = *platform::FileAttributes::of(file);
        const QVariantMap base{{"FolderId", addFolder(aliasId, QFileInfo(relative).path())},
                               {"FileName", QFileInfo(file).fileName()},
                               {"FileSize", attributes.size},
                               {"ModificationDate", attributes.modificationDate},
                               {"RotateAngle", QVUtilitiesImage::orientationToAngle(orientation)},
                               {"FileFlag", false},
                               {"FileStars", 0}};
        const std::optional<QVFileIdentity::Fingerprint> fingerprint = QVFileIdentity::fingerprintsOfFile(file);
        return {{"baseProperty", base},
                {"parentFolderPath", QFileInfo(file).path()},
                {"tiffProperty", QVariantMap{{"Orientation", orientation}}},
                {"fileIdentity", QVScanSteps::identityOf(attributes.device, attributes.inode, fingerprint->ends,
                                                        middle ? middle : fingerprint->middle)}};
    }
    // An entry for the file at Photos/`relative` as it is now.
    QVLeftMarks::Entry entryOf(const QString& relative)
    {
        const QString file = photoPath(relative);
        const platform::FileAttributes attributes = *platform::FileAttributes::of(file);
        QVLeftMarks::Entry entry;
        entry.aliasId = aliasId;
        entry.fileName = QFileInfo(file).fileName();
        entry.fileSize = attributes.size;
        entry.modificationDate = attributes.modificationDate;
        const std::optional<QVFileIdentity::Fingerprint> fingerprint = QVFileIdentity::fingerprintsOfFile(file);
        entry.fingerprint = fingerprint->ends;
        entry.middleFingerprint = fingerprint->middle;
        entry.flag = true;
        entry.rotateAngle = 90;
        entry.stars = 4;
        entry.tag = QStringLiteral("7");
        entry.leftDate = 1000;
        return entry;
    }
    qint64 store(const QVLeftMarks::Entry& entry)
    {
        EXPECT_TRUE(QVLeftMarks::store(*db, entry));
        return db->lastInsertRowId();
    }
    static bool always(const QString&) { return true; }
};

} // namespace

// Which entry a new file takes is its change's settlement's to say (a
// waiting mark is one of its candidates like any row): the file takes that
// entry's marks once, and none where the entry went meanwhile.
TEST_F(LeftMarksFixture, ANewFileTakesTheMarksOfTheEntryItsSettlementFoundItToBe)
{
    writeJpeg(QStringLiteral("new/found.jpg"), QSize(64, 48), Qt::darkRed);
    const qint64 chosen = store(entryOf(QStringLiteral("new/found.jpg")));
    const qint64 other = store(entryOf(QStringLiteral("new/found.jpg")));
    QVariantMap none = recordOf(QStringLiteral("new/found.jpg"));
    EXPECT_FALSE(QVScanLeftMarks::give(*db, none, always));
    QVariantMap record = recordOf(QStringLiteral("new/found.jpg"));
    QVScanLeftMarks::setWaitingMark(record, chosen);
    ASSERT_TRUE(QVScanLeftMarks::give(*db, record, always));
    EXPECT_EQ(record.value("baseProperty").toMap().value("FileFlag").toInt(), 1);
    EXPECT_FALSE(QVLeftMarks::entry(*db, chosen));
    EXPECT_TRUE(QVLeftMarks::entry(*db, other));
    // Taken once: a second file that names it takes nothing.
    QVariantMap again = recordOf(QStringLiteral("new/found.jpg"));
    QVScanLeftMarks::setWaitingMark(again, chosen);
    EXPECT_FALSE(QVScanLeftMarks::give(*db, again, always));
    EXPECT_EQ(again.value("baseProperty").toMap().value("FileFlag").toInt(), 0);
    // A batch of new files takes them in its insert.
    QVariantList records{recordOf(QStringLiteral("new/found.jpg"))};
    QVariantMap batched = records.first().toMap();
    QVScanLeftMarks::setWaitingMark(batched, other);
    records.first() = batched;
    const platform::Operation owner;
    QVScanNewFileBatch::insertRecords(*db, records, owner);
    ASSERT_EQ(records.size(), 1);
    const qint64 inserted = records.first().toMap().value(QStringLiteral("fileId")).toLongLong();
    EXPECT_EQ(db->imageFileDataWithIdAndFields(inserted, {QStringLiteral("FileFlag")}).toList().value(0).toInt(), 1);
    EXPECT_EQ(QVLeftMarks::count(*db), 0);
}

TEST_F(LeftMarksFixture, TheTurnAndTheRatingComeBackWhereTheyBelong)
{
    writeJpeg(QStringLiteral("a.jpg"));
    struct Case {
        const char* label;
        qint32 fileOrientation;
        bool ratingInCatalogue;
        double angle;
        int stars;
    };
    const QList<Case> cases = {
        {"same orientation, catalogue rating", 1, true, 90, 4},
        {"the file turned since: its own angle", 6, true, QVUtilitiesImage::orientationToAngle(6), 4},
        {"a rating read from the file stays the file's", 1, false, 90, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const qint64 entry = store(entryOf(QStringLiteral("a.jpg")));
        QVariantMap record = recordOf(QStringLiteral("a.jpg"), c.fileOrientation);
        QVScanLeftMarks::setWaitingMark(record, entry);
        ASSERT_TRUE(QVScanLeftMarks::give(*db, record, [&](const QString&) { return c.ratingInCatalogue; }));
        const QVariantMap base = record.value("baseProperty").toMap();
        EXPECT_EQ(base.value("RotateAngle").toDouble(), c.angle);
        EXPECT_EQ(base.value("FileStars").toInt(), c.stars);
        EXPECT_EQ(base.value("Tag").toString(), c.ratingInCatalogue ? "7" : "");
    }
}

TEST_F(LeftMarksFixture, ALeavingPhotoLeavesItsMarksOrHandsThemToItsCopyElsewhere)
{
    const qint64 folder = addFolder(aliasId);
    const qint64 copies = addFolder(aliasId, QStringLiteral("copies"));
    writeJpeg(QStringLiteral("copies/a.jpg"));
    const QString copyPath = photoPath(QStringLiteral("copies/a.jpg"));
    const platform::FileAttributes file = *platform::FileAttributes::of(copyPath);
    const auto photo = [&](qint64 folderId, bool flag) {
        const qint64 id = db->insertImageFileWithDictionary({{"FolderId", folderId},
                                                             {"FileName", "a.jpg"},
                                                             {"FileSize", file.size},
                                                             {"ModificationDate", file.modificationDate},
                                                             {"FileFlag", flag ? 1 : 0},
                                                             {"RotateAngle", 0}});
        EXPECT_TRUE(db->setFileIdentityWithFileId(id, file.device, file.inode + 1000 + quint64(id),
                                                  QVFileIdentity::fingerprintOfFile(copyPath)));
        return id;
    };
    const auto flagOf = [&](qint64 id) {
        return db->imageFileDataWithIdAndFields(id, {QStringLiteral("FileFlag")}).toList().value(0).toInt();
    };
    struct Case {
        const char* label;
        bool flagged;
        bool copyElsewhere;
        bool copyMarked;
        bool toOtherPhoto;
        int stored;
        int copyFlag;
    };
    const QList<Case> cases = {
        {"nothing to leave", false, true, false, true, 0, 0},
        {"left for the file", true, false, false, true, 1, 0},
        {"to the unmarked copy in another folder", true, true, false, true, 0, 1},
        {"a copy in the same folder keeps none", true, false, false, true, 1, 0},
        {"a marked copy keeps its own", true, true, true, true, 1, 1},
        {"the program's own Trash: left for the file", true, true, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const qint64 leaving = photo(folder, c.flagged);
        const qint64 copy = photo(c.copyElsewhere ? copies : folder, c.copyMarked);
        QVScanLeftMarks::Leaving rules = QVScanLeftMarks::Leaving::forScan(environment);
        rules.toOtherPhoto = c.toOtherPhoto;
        ASSERT_TRUE(QVScanLeftMarks::leave(*db, leaving, rules));
        EXPECT_EQ(QVLeftMarks::count(*db), c.stored);
        EXPECT_EQ(flagOf(copy), c.copyFlag);
        EXPECT_EQ(rules.given, c.copyFlag && !c.copyMarked ? QList<qint64>{copy} : QList<qint64>());
        if (c.stored) {
            const QList<QVLeftMarks::Entry> left =
                QVLeftMarks::entriesFor(*db, {{aliasId, QString()}}, {}, {}).value_or(QList<QVLeftMarks::Entry>());
            ASSERT_EQ(left.size(), 1);
            EXPECT_EQ(left.first().fileId, leaving);
            EXPECT_EQ(left.first().aliasId, aliasId);
            EXPECT_EQ(left.first().fingerprint, QVFileIdentity::fingerprintOfFile(copyPath));
        }
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("delete from LeftMarks")));
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("delete from ImageFile")));
    }
}

// What tells a file again without reading it whole.
TEST_F(LeftMarksFixture, TheFingerprintFollowsTheContentAlone)
{
    const QString a = photoPath(QStringLiteral("a.bin"));
    const auto write = [](const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    QByteArray big(300 * 1024, 'x');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    write(a, big);
    const std::optional<qint64> first = QVFileIdentity::fingerprintOfFile(a);
    ASSERT_TRUE(first);
    // A copy under another name and time.
    const QString copy = photoPath(QStringLiteral("copy.bin"));
    write(copy, big);
    EXPECT_EQ(QVFileIdentity::fingerprintOfFile(copy), first);
    // A byte changed in its start or end, or one more byte, is another file.
    for (const qsizetype at : {qsizetype(10), big.size() - 10}) {
        QByteArray changed = big;
        changed[at] = char(changed.at(at) + 1);
        write(copy, changed);
        EXPECT_NE(QVFileIdentity::fingerprintOfFile(copy), first) << at;
    }
    write(copy, big + "y");
    EXPECT_NE(QVFileIdentity::fingerprintOfFile(copy), first);
    // Its ends are what the catalogue has stored since fingerprints were
    // first kept, so that those stored still tell their files.
    EXPECT_EQ(first, 3390409726159337129ll);
    // A file that differs only between its ends, in the first, the middle
    // or the last stretch of what lies between, has the same ends and
    // another middle.
    const std::optional<QVFileIdentity::Fingerprint> whole = QVFileIdentity::fingerprintsOfFile(a);
    ASSERT_TRUE(whole && whole->middle);
    EXPECT_EQ(whole->ends, *first);
    for (const qsizetype from : {qsizetype(70 * 1024), big.size() / 2 - 20 * 1024, big.size() - 100 * 1024}) {
        QByteArray changed = big;
        for (qsizetype at = from; at < from + 30 * 1024; ++at)
            changed[at] = char(changed.at(at) ^ 0x5a);
        write(copy, changed);
        const std::optional<QVFileIdentity::Fingerprint> other = QVFileIdentity::fingerprintsOfFile(copy);
        ASSERT_TRUE(other && other->middle) << from;
        EXPECT_EQ(other->ends, whole->ends) << from;
        EXPECT_NE(other->middle, whole->middle) << from;
    }
    // A file its ends hold whole has no middle.
    write(copy, big.left(128 * 1024));
    EXPECT_FALSE(QVFileIdentity::fingerprintsOfFile(copy)->middle);
    // A small file whole; nothing for what is not a readable regular file.
    write(copy, "small");
    EXPECT_TRUE(QVFileIdentity::fingerprintOfFile(copy));
    EXPECT_FALSE(QVFileIdentity::fingerprintOfFile(photoPath(QStringLiteral("missing.bin"))));
    const QString fifo = photoPath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(QVFileIdentity::fingerprintOfFile(fifo));
    ASSERT_TRUE(QFile::link(a, photoPath(QStringLiteral("link.bin"))));
    EXPECT_FALSE(QVFileIdentity::fingerprintOfFile(photoPath(QStringLiteral("link.bin"))));
    // The digest is read alike: neither waited for at a FIFO nor through a
    // link.
    EXPECT_TRUE(QVFileIdentity::digestOfFile(a));
    EXPECT_FALSE(QVFileIdentity::digestOfFile(fifo));
    EXPECT_FALSE(QVFileIdentity::digestOfFile(photoPath(QStringLiteral("link.bin"))));
}
