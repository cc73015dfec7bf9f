// The edit engine on its own, with no window: a rating written through the
// real ExifTool into photos of the scan fixture's catalogue, recorded as
// the batches end; what it does with a photo whose file cannot be written,
// whose path another file or picture takes (also on a FAT card), or whose
// disk is full; an edit after a Cancel, into the files or into the
// catalogue only.
#include "QVScanEditTestSupport.h"

#include "core/QVDatabase.h"
#include "core/QVFileIdentity.h"
#include "core/QVPhotoIdentity.h"
#include "platform/ImageSource.h"
#include "platform/Localized.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVMetadataEditEngine.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace edittest;

namespace {

// A FAT card: an image made by mkfs.vfat, mounted through fusefat (which
// numbers the files by their place) for its lifetime.
class FatCard {
public:
    FatCard(const QString& image, const QString& mountPoint)
        : m_mountPoint(mountPoint)
    {
        QProcess make;
        make.start(QStringLiteral("mkfs.vfat"), {QStringLiteral("-C"), image, QStringLiteral("8192")});
        if (!make.waitForFinished(20000) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0) {
            m_whyNot = QStringLiteral("mkfs.vfat could not make a card image (is dosfstools installed?)");
            return;
        }
        QProcess mount;
        mount.start(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, mountPoint});
        if (!mount.waitForFinished(20000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
            m_whyNot = QStringLiteral("fusefat could not mount the card (is it installed, and /dev/fuse usable?)");
            return;
        }
        m_mounted = true;
    }
    ~FatCard()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_mountPoint});
    }
    FatCard(const FatCard&) = delete;
    FatCard& operator=(const FatCard&) = delete;
    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }

private:
    QString m_mountPoint;
    bool m_mounted = false;
    QString m_whyNot;
};

class MetadataEditEngineTest : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        tool = QVExifToolManager::createWithToolPath(QString::fromLatin1(QVExifToolManager::systemToolPath));
        if (!tool)
            GTEST_SKIP() << "no exiftool";
    }
    // A run of `rating`, written by `bridgeWrite` when one is given (into
    // the catalogue only without `files`).
    QVMetadataEditEngine::Ptr ratingRun(const QVMetadataEditEngine::Chains& chains, qint64 rating,
                                        QVMetadataEditEngine::BridgeWrite bridgeWrite = {}, bool files = true)
    {
        QVMetadataEditEngine::Environment environment;
        environment.fileDb = db;
        if (files) {
            environment.thumbDb = thumbDb;
            environment.manager = tool;
            environment.queues = {scanQueue};
        }
        QVMetadataEditEngine::ValueWrite write;
        write.bridgeWrite = [rating](QVExifToolManager& manager, const QStringList& paths,
                                     const QVExifToolManager::WriteJobPtr& job,
                                     QVExifToolManager::ResultBlock resultBlock) {
            manager.rating(rating, paths, 3, std::move(resultBlock), job);
        };
        if (bridgeWrite)
            write.bridgeWrite = std::move(bridgeWrite);
        write.valueWrite = [rating](QVDatabase& catalogue, qint64 fileId) {
            return catalogue.updateImageFileWithIdStar(fileId, quint32(rating));
        };
        write.itemUpdate = [rating](const QVImageFileItem::Ptr& item) { item->setStar(quint64(rating)); };
        return QVMetadataEditEngine::create(environment, chains, write);
    }
    // A run of 4 whose batches are checked through `check`, given the run's
    // own check and the batch (to act just before it or after it).
    using Check = std::function<QVExifToolManager::Admission(const QVExifToolManager::AdmitPaths& admit,
                                                             const QStringList& batch)>;
    QVMetadataEditEngine::Ptr ratingRunCheckedThrough(const QVMetadataEditEngine::Chains& chains, Check check)
    {
        return ratingRun(chains, 4,
                         [check = std::move(check)](QVExifToolManager& manager, const QStringList& paths,
                                                    const QVExifToolManager::WriteJobPtr& job,
                                                    QVExifToolManager::ResultBlock resultBlock) {
                             job->admit = [check, admit = job->admit](const QStringList& batch) {
                                 return check(admit, batch);
                             };
                             manager.rating(4, paths, 3, std::move(resultBlock), job);
                         });
    }
    enum class When { BeforeTheCheck, AfterTheCheck };
    // A run of 4 that does `change` to its files once, before the check of
    // its batch or after it (while the tool writes).
    QVMetadataEditEngine::Ptr ratingRunChanging(const QVMetadataEditEngine::Chains& chains, When when,
                                                std::function<void()> change)
    {
        const auto done = std::make_shared<std::atomic<bool>>(false);
        return ratingRunCheckedThrough(
            chains, [when, done, change = std::move(change)](const QVExifToolManager::AdmitPaths& admit,
                                                             const QStringList& batch) {
                const auto changeOnce = [&] {
                    if (!done->exchange(true))
                        change();
                };
                if (when == When::BeforeTheCheck)
                    changeOnce();
                const QVExifToolManager::Admission admission = admit(batch);
                changeOnce();
                return admission;
            });
    }
    // A run of 4 started, and cancelled once the tool has its batch, whose
    // result is not taken until `opened` is ready.
    QVMetadataEditEngine::Ptr cancelledWithTheTool(const QVMetadataEditEngine::Chains& chains,
                                                   const std::shared_future<void>& opened)
    {
        const auto withTheTool = std::make_shared<std::atomic<bool>>(false);
        const QVMetadataEditEngine::Ptr run = ratingRun(
            chains, 4,
            [opened, withTheTool](QVExifToolManager& manager, const QStringList& paths,
                                  const QVExifToolManager::WriteJobPtr& job,
                                  QVExifToolManager::ResultBlock resultBlock) {
                manager.rating(
                    4, paths, 3,
                    [opened, withTheTool, resultBlock](const QStringList& succeeded,
                                                       const std::optional<QStringList>& failed,
                                                       const QVExifToolManager::WriteReport& report) {
                        *withTheTool = true;
                        opened.wait();
                        resultBlock(succeeded, failed, report);
                    },
                    job);
            });
        run->start();
        EXPECT_TRUE(larkspin::test::waitUntil([&] { return withTheTool->load(); }, 30000));
        run->cancel();
        return run;
    }
    // Steps the run on this thread, serving its main-thread calls, until it ends.
    static bool runToItsEnd(const QVMetadataEditEngine::Ptr& run)
    {
        QElapsedTimer clock;
        clock.start();
        while (!run->isFinished() && clock.elapsed() < 60000) {
            if (!run->step())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return run->isFinished();
    }
    // Photos of these names in one group, and its chain.
    QVMetadataEditEngine::Chains chainOfNew(const QStringList& names, QList<Photo>& photos)
    {
        for (const QString& name : names) {
            writeJpeg(name);
            photos << addPhoto(name);
        }
        return chainOfGrouped(photos);
    }
    // The photos grouped, and their chain.
    QVMetadataEditEngine::Chains chainOfGrouped(const QList<Photo>& photos)
    {
        group(photos, scanDictionary({5}));
        QVGroupItem::ImageList items;
        for (const Photo& photo : photos)
            items << photo.item;
        return {chainOf(leafOf(*work, items.first()), items)};
    }
    // The rows of the photos, whose files are in `folder`, record them by
    // device and inode when `byInode`; the identities they then hold.
    QHash<qint64, std::optional<std::pair<quint64, quint64>>> identitiesOf(const QList<Photo>& photos,
                                                                          const QString& folder, bool byInode)
    {
        QHash<qint64, std::optional<std::pair<quint64, quint64>>> identities;
        for (const Photo& photo : photos) {
            const auto file = platform::FileAttributes::of(photoPath(folder + photo.item->fileName()));
            EXPECT_TRUE(file);
            if (file && byInode) {
                EXPECT_TRUE(db->setFileIdentityWithFileId(photo.item->fileId(), file->device, file->inode));
            }
            identities.insert(photo.item->fileId(), db->fileIdentityWithFileId(photo.item->fileId()));
        }
        return identities;
    }
    // A row in `folderId` of the file at Photos/`relative` as a scan records
    // it: its pixel size, capture time, and identity with its content
    // fingerprint.
    Photo addScannedPhoto(const QString& relative, qint64 folderId = 0)
    {
        const QString path = photoPath(relative);
        const QVScanSteps::NewFileConversion read =
            QVScanSteps::convertNewFileProperties(path, platform::ImageSource::properties(path, 0));
        QVariantMap columns;
        for (const QString& key : {QStringLiteral("ImageWidth"), QStringLiteral("ImageHeight")})
            columns.insert(key, read.columns.value(key));
        const Photo photo = addPhoto(QFileInfo(path).fileName(), columns, folderId);
        EXPECT_TRUE(db->insertExifWithImageFileId(photo.item->fileId(),
                                                  read.metadata.value(QStringLiteral("exifProperty")).toMap()));
        const auto file = platform::FileAttributes::of(path);
        EXPECT_TRUE(file);
        if (file) {
            EXPECT_TRUE(
                db->setFileIdentityWithFileId(photo.item->fileId(), file->device, file->inode, read.fingerprint));
        }
        return photo;
    }
    // The rating in the file at `path`, as the tool reads it.
    static int fileRating(const QString& path)
    {
        QProcess tool;
        tool.start(QString::fromLatin1(QVExifToolManager::systemToolPath), {"-s3", "-n", "-Rating", path});
        tool.waitForFinished(20000);
        return tool.readAllStandardOutput().trimmed().toInt();
    }
    // The RatingPercent tags of the file at `path`, by group and name.
    static QVariantMap percentTags(const QString& path)
    {
        QProcess tool;
        tool.start(QString::fromLatin1(QVExifToolManager::systemToolPath),
                   {"-j", "-n", "-G1", "-XMP-microsoft:RatingPercent", "-EXIF:RatingPercent", path});
        tool.waitForFinished(20000);
        return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject().toVariantMap();
    }
    // The row still names its own file as it was: its identity and size.
    void expectRowKeptItsFile(const Photo& photo, const std::optional<std::pair<quint64, quint64>>& identity)
    {
        EXPECT_EQ(db->fileIdentityWithFileId(photo.item->fileId()), identity);
        EXPECT_EQ(db->imageFileDataWithIdAndFields(photo.item->fileId(), {QStringLiteral("FileSize")})
                      .toList()
                      .value(0)
                      .toLongLong(),
                  photo.row.value(QStringLiteral("FileSize")).toLongLong());
    }
    // The photo's rating refused as another file's: nothing written into
    // the file at `path` or the row, which keeps the file it recorded.
    void expectRefusedAsAnotherFile(const QVMetadataEditEngine& run, const Photo& photo, const QString& path,
                                    const std::optional<std::pair<quint64, quint64>>& identity)
    {
        EXPECT_EQ(run.failedList(), QVGroupItem::ImageList{photo.item});
        EXPECT_EQ(run.failures().value(photo.item.get()).reason.toStdString(),
                  platform::localized("FailureAnotherFileAtPath").toStdString());
        EXPECT_EQ(fileRating(path), 0);
        EXPECT_EQ(stars(photo), 0);
        expectRowKeptItsFile(photo, identity);
    }
    int stars(const Photo& photo) const
    {
        return db->imageFileDataWithIdAndFields(photo.item->fileId(), {QStringLiteral("FileStars")})
            .toList()
            .value(0)
            .toInt();
    }

    std::shared_ptr<QVExifToolManager> tool;
};

} // namespace

TEST_F(MetadataEditEngineTest, ARatingReachesFilesRowsAndItemsAndAPhotoWithoutItsFileFails)
{
    QList<Photo> photos;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
        writeJpeg(QString::fromLatin1(name));
        photos << addPhoto(QString::fromLatin1(name));
    }
    const Photo gone = addPhoto(QStringLiteral("gone.jpg"));
    photos << gone;
    group(photos, scanDictionary({5}));
    QVGroupItem::ImageList items;
    for (const Photo& photo : photos)
        items << photo.item;
    const QVMetadataEditEngine::Chains chains{chainOf(leafOf(*work, items.first()), items)};

    const QVMetadataEditEngine::Ptr run = ratingRun(chains, 4);
    EXPECT_EQ(run->total(), 5);
    run->start();
    EXPECT_TRUE(scanQueue->isHeld());
    ASSERT_TRUE(runToItsEnd(run));
    EXPECT_FALSE(scanQueue->isHeld());
    EXPECT_EQ(run->processedCount(), 5);

    for (const Photo& photo : photos.mid(0, 4)) {
        SCOPED_TRACE(photo.item->fileName().toStdString());
        EXPECT_EQ(stars(photo), 4);
        EXPECT_EQ(photo.item->star(), 4u);
        // The row follows the tool's new file: its size, date and identity.
        const auto file = platform::FileAttributes::of(photoPath(photo.item->fileName()));
        ASSERT_TRUE(file);
        EXPECT_EQ(photo.item->fileSize(), quint64(file->size));
        EXPECT_EQ(db->fileIdentityWithFileId(photo.item->fileId()),
                  std::make_optional(std::pair<quint64, quint64>{file->device, file->inode}));
        // And the fingerprint of its new content.
        const std::optional<qint64> fingerprint =
            QVFileIdentity::fingerprintOfFile(photoPath(photo.item->fileName()));
        ASSERT_TRUE(fingerprint);
        EXPECT_EQ(db->fingerprintWithFileId(photo.item->fileId()), fingerprint);
    }
    EXPECT_EQ(run->changedList().size(), 4);
    // The photo without its file keeps its row, leaves its chain and says why.
    EXPECT_EQ(stars(gone), 0);
    EXPECT_EQ(run->failedList(), QVGroupItem::ImageList{gone.item});
    EXPECT_FALSE(run->failures().value(gone.item.get()).reason.isEmpty());
    EXPECT_FALSE(run->chains().first().last()->imageFiles()->contains(gone.item));
    EXPECT_EQ(run->chains().first().last()->imageFiles()->size(), 4);
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(MetadataEditEngineTest, AFileTheBridgeNeverRanIsNotWrittenThoughItsTimeChanged)
{
    QList<Photo> photos;
    const QVMetadataEditEngine::Chains chains = chainOfNew({QStringLiteral("a.jpg")}, photos);
    // Something else touches the file meanwhile; the bridge refuses it without a run.
    const QVMetadataEditEngine::Ptr run = ratingRun(
        chains, 4,
        [](QVExifToolManager&, const QStringList& paths, const QVExifToolManager::WriteJobPtr&,
           const QVExifToolManager::ResultBlock& resultBlock) {
            QVExifToolManager::WriteReport report;
            report.exitStatus = 1;
            for (const QString& path : paths) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
                report.reasons.insert(path, QStringLiteral("blocked"));
                report.notRun.insert(path);
            }
            resultBlock({}, paths, report);
        });
    run->start();
    ASSERT_TRUE(runToItsEnd(run));
    EXPECT_EQ(stars(photos.first()), 0);
    EXPECT_EQ(run->failedList(), QVGroupItem::ImageList{photos.first().item});
    EXPECT_EQ(run->failures().value(photos.first().item.get()).reason, QStringLiteral("blocked"));
    EXPECT_FALSE(run->failures().value(photos.first().item.get()).fileWritten);
}

TEST_F(MetadataEditEngineTest, AWriteStartedWhileACancelledOneEndsBeginsOnceItHasEndedAndHoldsTheQueuesTill)
{
    QList<Photo> photos;
    const QVMetadataEditEngine::Chains chains = chainOfNew({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}, photos);
    // The first run's batch is with the tool when Cancel comes, and its
    // result is not taken until the gate opens.
    std::promise<void> gate;
    const QVMetadataEditEngine::Ptr first = cancelledWithTheTool(chains, gate.get_future().share());

    // The user rates again at once: the second run waits, the queue stays held.
    std::atomic<int> secondSent{0}; // 1: after the first ended, 2: before
    const QVMetadataEditEngine* firstRun = first.get();
    const QVMetadataEditEngine::Ptr second = ratingRun(
        chains, 2,
        [firstRun, &secondSent](QVExifToolManager& manager, const QStringList& paths,
                                const QVExifToolManager::WriteJobPtr& job,
                                QVExifToolManager::ResultBlock resultBlock) {
            // (The first run's end comes before this one is sent off.)
            secondSent = firstRun->isFinished() ? 1 : 2;
            manager.rating(2, paths, 3, std::move(resultBlock), job);
        });
    second->start();
    for (int i = 0; i < 10; ++i) {
        second->step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(secondSent.load(), 0);
    EXPECT_TRUE(scanQueue->isHeld());
    EXPECT_FALSE(first->isFinished());

    gate.set_value();
    ASSERT_TRUE(runToItsEnd(second));
    EXPECT_TRUE(first->isFinished());
    EXPECT_EQ(secondSent.load(), 1);
    EXPECT_FALSE(scanQueue->isHeld());
    for (const Photo& photo : std::as_const(photos)) {
        SCOPED_TRACE(photo.item->fileName().toStdString());
        EXPECT_EQ(stars(photo), 2);
        EXPECT_EQ(photo.item->star(), 2u);
    }
}

// Photos renamed between the check of their files and the tool's write
// (a.jpg -> c.jpg, z.jpg -> a.jpg, or the two swapped), or before the
// check: no row records the file of another photo, whether the rows know
// their files by inode or by size and time; the photos fail and say why. A
// file another program saved anew at a photo's path is still the photo's.
TEST_F(MetadataEditEngineTest, APhotoWhosePathAnotherFileTookIsNotRecordedFromIt)
{
    enum class Change { MoveIn, Swap, SaveAnew };
    const struct Case {
        const char* name;
        bool identities;
        Change change;
        When when;
    } cases[] = {
        {"moved in after the check", false, Change::MoveIn, When::AfterTheCheck},
        {"moved in after the check, rows by inode", true, Change::MoveIn, When::AfterTheCheck},
        {"swapped after the check, rows by inode", true, Change::Swap, When::AfterTheCheck},
        {"moved in before the check", false, Change::MoveIn, When::BeforeTheCheck},
        {"moved in before the check, rows by inode", true, Change::MoveIn, When::BeforeTheCheck},
        {"swapped before the check, rows by inode", true, Change::Swap, When::BeforeTheCheck},
        {"saved anew before the check, rows by inode", true, Change::SaveAnew, When::BeforeTheCheck},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString prefix = QString::number(++n);
        const QString a = prefix + QStringLiteral("a.jpg");
        const QString z = prefix + QStringLiteral("z.jpg");
        writeJpeg(a, QSize(64, 48), Qt::darkCyan);
        writeJpeg(z, QSize(96, 80), Qt::darkRed);
        QList<Photo> photos{addPhoto(a), addPhoto(z)};
        const auto identities = identitiesOf(photos, QString(), c.identities);
        const QVMetadataEditEngine::Chains chains = chainOfGrouped(photos);
        const auto renames = [&] {
            const QString parked = photoPath(prefix + QStringLiteral("parked"));
            if (c.change == Change::SaveAnew) {
                // As a program saves: a new file renamed over the old one.
                writeJpeg(prefix + QStringLiteral("parked"), QSize(64, 48), Qt::darkGreen);
                ASSERT_EQ(
                    ::rename(QFile::encodeName(parked).constData(), QFile::encodeName(photoPath(a)).constData()), 0);
                return;
            }
            const bool swap = c.change == Change::Swap;
            QFile::rename(photoPath(a), swap ? parked : photoPath(prefix + QStringLiteral("c.jpg")));
            QFile::rename(photoPath(z), photoPath(a));
            if (swap)
                QFile::rename(parked, photoPath(z));
        };
        std::atomic<bool> renamed{false};
        const QVMetadataEditEngine::Ptr run = ratingRunChanging(chains, c.when, [&] {
            renames();
            renamed = true;
        });
        run->start();
        ASSERT_TRUE(runToItsEnd(run));
        ASSERT_TRUE(renamed.load());

        if (c.change == Change::SaveAnew) {
            for (const Photo& photo : std::as_const(photos)) {
                SCOPED_TRACE(photo.item->fileName().toStdString());
                EXPECT_EQ(stars(photo), 4);
                const auto file = platform::FileAttributes::of(photoPath(photo.item->fileName()));
                ASSERT_TRUE(file);
                EXPECT_EQ(db->fileIdentityWithFileId(photo.item->fileId()),
                          std::make_optional(std::pair<quint64, quint64>{file->device, file->inode}));
            }
            EXPECT_TRUE(run->failedList().isEmpty());
            continue;
        }
        const QString reason = platform::localized(c.when == When::BeforeTheCheck ? "FailureAnotherFileAtPath"
                                                                                   : "FailureFileReplacedDuringWrite");
        EXPECT_TRUE(run->changedList().isEmpty());
        for (const Photo& photo : std::as_const(photos)) {
            SCOPED_TRACE(photo.item->fileName().toStdString());
            EXPECT_EQ(stars(photo), 0);
            EXPECT_EQ(photo.item->star(), 0u);
            EXPECT_TRUE(run->failedList().contains(photo.item));
            // (Z's path is empty when A's file is not moved into it.)
            const QString said = run->failures().value(photo.item.get()).reason;
            if (photo.item->fileName() == a || c.change == Change::Swap || c.when == When::AfterTheCheck)
                EXPECT_EQ(said.toStdString(), reason.toStdString());
            else
                EXPECT_FALSE(said.isEmpty());
            expectRowKeptItsFile(photo, identities.value(photo.item->fileId()));
        }
        // Checked before the write, neither file was written.
        if (c.when == When::BeforeTheCheck) {
            EXPECT_EQ(fileRating(photoPath(a)), 0);
            EXPECT_EQ(fileRating(photoPath(z)), 0);
        }
    }
}

// What another program puts at a photo's path as a new file (another
// inode) before the check, no other row's: the photo saved by an editor
// (other pixels, its capture time kept) or shifted in time (its capture
// time changed, its pixels kept) is still the photo and takes the rating;
// another picture (another capture time and other image data) is not, and
// fails unwritten.
TEST_F(MetadataEditEngineTest, AnotherPictureUnderAPhotosNameIsNotThePhotoButItsSaveOrDateShiftIs)
{
    enum class Put { OtherPicture, EditorsSave, DateShift };
    const struct Case {
        const char* name;
        Put put;
        bool isThePhoto;
    } cases[] = {
        {"another picture", Put::OtherPicture, false},
        {"an editor's save", Put::EditorsSave, true},
        {"a date shift", Put::DateShift, true},
    };
    const QStringList taken{QStringLiteral("-DateTimeOriginal=2024:05:01 10:00:00"),
                            QStringLiteral("-SubSecTimeOriginal=25")};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString prefix = QString::number(++n);
        const QString name = prefix + QStringLiteral("a.jpg");
        const QString path = photoPath(name);
        writeJpeg(name, QSize(64, 48), Qt::darkCyan);
        ASSERT_TRUE(exifTool(path, taken));
        const Photo photo = addScannedPhoto(name);
        const std::optional<QVPhotoIdentity::Known> recorded = QVPhotoIdentity::ofRow(*db, photo.item->fileId());
        ASSERT_TRUE(recorded && !recorded->captureTime.isEmpty() && recorded->fingerprint);
        const auto identity = db->fileIdentityWithFileId(photo.item->fileId());
        const auto put = [&] {
            if (c.put == Put::DateShift) {
                ASSERT_TRUE(exifTool(path, {QStringLiteral("-AllDates+=1:0:0")}));
                return;
            }
            const QString parked = photoPath(prefix + QStringLiteral("parked.jpg"));
            writeJpeg(prefix + QStringLiteral("parked.jpg"), QSize(96, 80), Qt::darkRed);
            ASSERT_TRUE(exifTool(parked, c.put == Put::EditorsSave
                                             ? taken
                                             : QStringList{QStringLiteral("-DateTimeOriginal=2025:02:03 04:05:06")}));
            ASSERT_EQ(::rename(QFile::encodeName(parked).constData(), QFile::encodeName(path).constData()), 0);
        };
        // Whether the file put there holds another inode than the row's.
        std::atomic<bool> anotherInode{false};
        const QVMetadataEditEngine::Ptr run = ratingRunChanging(chainOfGrouped({photo}), When::BeforeTheCheck, [&] {
            put();
            const auto file = platform::FileAttributes::of(path);
            anotherInode = file && std::make_optional(std::pair{file->device, file->inode}) != identity;
        });
        run->start();
        ASSERT_TRUE(runToItsEnd(run));
        ASSERT_TRUE(anotherInode.load());
        const auto file = platform::FileAttributes::of(path);
        ASSERT_TRUE(file);
        const std::optional<std::pair<quint64, quint64>> now{{file->device, file->inode}};

        if (c.isThePhoto) {
            EXPECT_TRUE(run->failedList().isEmpty());
            EXPECT_EQ(fileRating(path), 4);
            EXPECT_EQ(stars(photo), 4);
            EXPECT_EQ(db->fileIdentityWithFileId(photo.item->fileId()), now);
            continue;
        }
        expectRefusedAsAnotherFile(*run, photo, path, identity);
    }
}

// On a card whose inode numbers are made up (a FAT card through fusefat),
// the number a photo's file had is only its place: another picture copied
// over the photo's file before the check (the same place, another size and
// time, another capture time) is not the photo and fails unwritten; the
// photo saved in place by an editor (its capture time kept) is the photo
// and takes the rating.
TEST_F(MetadataEditEngineTest, OnACardOfMadeUpInodesAnotherPictureInThePhotosPlaceIsNotThePhoto)
{
    const struct Case {
        const char* name;
        const char* captureTime;
        bool isThePhoto;
    } cases[] = {
        {"another picture copied over it", "2025:02:03 04:05:06", false},
        {"an editor's save in place", "2024:05:01 10:00:00", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString prefix = QString::number(++n);
        // A card of its own each: the driver's writes are best kept few.
        const QString folder = QStringLiteral("Card") + prefix;
        ASSERT_TRUE(QDir().mkpath(photoPath(folder)));
        const FatCard card(path(folder + QStringLiteral(".img")), photoPath(folder));
        if (!card.isMounted())
            GTEST_SKIP() << "no FAT card: " << card.whyNot().toStdString();
        table.mount({photoPath(folder), QStringLiteral("fuse.fusefat"), QStringLiteral("fusefat")});
        const qint64 cardFolder = addFolder(aliasId, folder);
        const QString relative = folder + QStringLiteral("/a.jpg");
        const QString path = photoPath(relative);
        writeJpeg(relative, QSize(64, 48), Qt::darkCyan);
        ASSERT_TRUE(exifTool(path, {QStringLiteral("-DateTimeOriginal=2024:05:01 10:00:00")}));
        const Photo photo = addScannedPhoto(relative, cardFolder);
        const auto identity = db->fileIdentityWithFileId(photo.item->fileId());
        ASSERT_TRUE(identity);
        // Made off the card, then written over the photo's file in place.
        const QString parked = prefix + QStringLiteral("parked.jpg");
        writeJpeg(parked, QSize(96, 80), Qt::darkRed);
        ASSERT_TRUE(exifTool(photoPath(parked),
                             {QStringLiteral("-DateTimeOriginal=") + QString::fromLatin1(c.captureTime)}));
        QFile source(photoPath(parked));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        std::atomic<bool> inItsPlace{false};
        const QVMetadataEditEngine::Ptr run = ratingRunChanging(chainOfGrouped({photo}), When::BeforeTheCheck, [&] {
            QFile over(path);
            const bool written =
                over.open(QIODevice::WriteOnly | QIODevice::Truncate) && over.write(bytes) == bytes.size();
            over.close();
            const auto file = platform::FileAttributes::of(path);
            // The card keeps times to two seconds: a write of the tool is
            // told by its time only once that has moved on.
            if (c.isThePhoto && file)
                while (QDateTime::currentMSecsSinceEpoch() < file->modificationTimeNs / 1000000 + 2100)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            inItsPlace = written && file && file->inode == identity->second
                && file->size != qint64(photo.item->fileSize());
        });
        run->start();
        ASSERT_TRUE(runToItsEnd(run));
        ASSERT_TRUE(inItsPlace.load());

        if (c.isThePhoto) {
            EXPECT_TRUE(run->failedList().isEmpty()) << run->failures().value(photo.item.get()).reason.toStdString();
            EXPECT_EQ(fileRating(path), 4);
            EXPECT_EQ(stars(photo), 4);
            continue;
        }
        expectRefusedAsAnotherFile(*run, photo, path, identity);
    }
}

// A folder above a photo's own renamed, and another file put at the photo's
// path in a folder made anew there, while the tool writes or before the
// check: no event reaches the folder watched, but its path leads to
// another one now. The photos fail; no row records the other file, whether
// the rows know their files by inode or by size and time.
TEST_F(MetadataEditEngineTest, APhotoWhoseFolderAboveWasReplacedIsNotRecordedFromTheFileNowThere)
{
    const struct Case {
        const char* name;
        bool identities;
        When when;
    } cases[] = {
        {"during the write", false, When::AfterTheCheck},
        {"during the write, rows by inode", true, When::AfterTheCheck},
        {"before the check, rows by inode", true, When::BeforeTheCheck},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString walk = QStringLiteral("Walk%1").arg(++n);
        const QString a = walk + QStringLiteral("/Day/a.jpg");
        writeJpeg(a, QSize(64, 48), Qt::darkCyan);
        writeJpeg(walk + QStringLiteral("/Day/b.jpg"), QSize(64, 48), Qt::darkBlue);
        const qint64 day = addFolder(aliasId, walk + QStringLiteral("/Day"));
        const QList<Photo> photos{addPhoto(QStringLiteral("a.jpg"), {}, day),
                                  addPhoto(QStringLiteral("b.jpg"), {}, day)};
        const auto identities = identitiesOf(photos, walk + QStringLiteral("/Day/"), c.identities);
        const QVMetadataEditEngine::Chains chains = chainOfGrouped(photos);
        const auto replace = [&] {
            ASSERT_TRUE(QDir().rename(photoPath(walk), photoPath(walk + QStringLiteral(".old"))));
            writeJpeg(a, QSize(96, 80), Qt::darkRed);
        };
        std::atomic<bool> replaced{false};
        const QVMetadataEditEngine::Ptr run = ratingRunChanging(chains, c.when, [&] {
            replace();
            replaced = true;
        });
        run->start();
        ASSERT_TRUE(runToItsEnd(run));
        ASSERT_TRUE(replaced.load());

        EXPECT_TRUE(run->changedList().isEmpty());
        for (const Photo& photo : std::as_const(photos)) {
            SCOPED_TRACE(photo.item->fileName().toStdString());
            EXPECT_EQ(stars(photo), 0);
            EXPECT_TRUE(run->failedList().contains(photo.item));
            expectRowKeptItsFile(photo, identities.value(photo.item->fileId()));
            // The photo's own file, moved away with its folder, was not written.
            EXPECT_EQ(fileRating(photoPath(walk + QStringLiteral(".old/Day/") + photo.item->fileName())), 0);
        }
        EXPECT_EQ(run->failures().value(photos.first().item.get()).reason.toStdString(),
                  platform::localized(c.when == When::BeforeTheCheck ? "FailureAnotherFileAtPath"
                                                                     : "FailureFileReplacedDuringWrite")
                      .toStdString());
        // Checked before the write, the file now there was not written either.
        if (c.when == When::BeforeTheCheck) {
            EXPECT_EQ(fileRating(photoPath(a)), 0);
        }
    }
}

// A photo whose row knows its file by inode, found saved anew at its path
// (another inode, as a program saves), while the catalogue, which would
// tell whether that file is another photo's, cannot be read: the photo
// fails and says why; nothing is written.
TEST_F(MetadataEditEngineTest, APhotoFailsWhenTheCatalogueThatWouldTellItsFileCannotBeRead)
{
    QList<Photo> photos;
    const QVMetadataEditEngine::Chains chains = chainOfNew({QStringLiteral("a.jpg")}, photos);
    const Photo& photo = photos.first();
    const QString path = photoPath(QStringLiteral("a.jpg"));
    const auto identity = identitiesOf(photos, QString(), true).value(photo.item->fileId());
    ASSERT_TRUE(identity);
    // Saved anew by another program: a new file renamed over the old one.
    writeJpeg(QStringLiteral("parked"), QSize(64, 48), Qt::darkGreen);
    ASSERT_EQ(::rename(QFile::encodeName(photoPath(QStringLiteral("parked"))).constData(),
                       QFile::encodeName(path).constData()),
              0);
    // The catalogue file is away while the batch is checked, and only then.
    const QString catalogue = db->databasePath();
    const QString away = catalogue + QStringLiteral(".away");
    std::atomic<int> checks{0};
    const QVMetadataEditEngine::Ptr run = ratingRunCheckedThrough(
        chains, [&](const QVExifToolManager::AdmitPaths& admit, const QStringList& batch) {
            EXPECT_TRUE(QFile::rename(catalogue, away));
            const QVExifToolManager::Admission admission = admit(batch);
            EXPECT_TRUE(QFile::rename(away, catalogue));
            ++checks;
            return admission;
        });
    run->start();
    ASSERT_TRUE(runToItsEnd(run));
    ASSERT_EQ(checks.load(), 1);
    EXPECT_EQ(run->failedList(), QVGroupItem::ImageList{photo.item});
    EXPECT_EQ(run->failures().value(photo.item.get()).reason.toStdString(),
              platform::localized("FailureCatalogueUnreadable").toStdString());
    EXPECT_FALSE(run->failures().value(photo.item.get()).fileWritten);
    EXPECT_EQ(fileRating(path), 0);
    EXPECT_EQ(stars(photo), 0);
    expectRowKeptItsFile(photo, identity);
}

// Files another program rewrote in place since the scan (the same inode,
// another size and time) may hold other RatingPercent tags than their rows
// say: a rating sent with the tags the rows record still gives every tag a
// file holds the new rating's percent, and none to a file without, in the
// same batch.
TEST_F(MetadataEditEngineTest, ARatingGivesItsPercentToTheTagsOfAFileRewrittenInPlaceSinceTheScan)
{
    const QString xmpTag = QStringLiteral("-XMP-microsoft:RatingPercent=20");
    const QString exifTag = QStringLiteral("-EXIF:RatingPercent=20");
    const struct File {
        const char* name;
        int recorded; // the tags the scan found
        QStringList added;
        int holds; // the tags it holds at the write
    } files[] = {
        {"none.jpg", 0, {xmpTag, exifTag}, 3},
        {"xmp.jpg", 1, {exifTag}, 3},
        {"plain.jpg", 0, {}, 0},
    };
    QList<Photo> photos;
    QVExifToolManager::RatingPercentTags recorded;
    for (const File& f : files) {
        const QString name = QString::fromLatin1(f.name);
        const QString path = photoPath(name);
        writeJpeg(name);
        if (f.recorded & 1) {
            ASSERT_TRUE(exifTool(path, {QStringLiteral("-q"), xmpTag}));
        }
        photos << addPhoto(name);
        const auto scanned = platform::FileAttributes::of(path);
        ASSERT_TRUE(scanned);
        ASSERT_TRUE(db->setFileIdentityWithFileId(photos.last().item->fileId(), scanned->device, scanned->inode));
        if (f.recorded != 0)
            recorded.insert(path, f.recorded);
        if (f.added.isEmpty())
            continue;
        ASSERT_TRUE(importertest::runExifTool(QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original_in_place")}
                                              + f.added + QStringList{path}));
        const auto rewritten = platform::FileAttributes::of(path);
        ASSERT_TRUE(rewritten);
        ASSERT_EQ(rewritten->inode, scanned->inode);
        ASSERT_NE(rewritten->size, scanned->size);
    }
    const QVMetadataEditEngine::Ptr run = ratingRun(
        chainOfGrouped(photos), 4,
        [recorded](QVExifToolManager& manager, const QStringList& paths, const QVExifToolManager::WriteJobPtr& job,
                   QVExifToolManager::ResultBlock resultBlock) {
            manager.rating(4, paths, recorded, 3, std::move(resultBlock), job);
        });
    run->start();
    ASSERT_TRUE(runToItsEnd(run));
    EXPECT_EQ(run->changedList().size(), qsizetype(std::size(files)));
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const QVariantMap tags = percentTags(photoPath(QString::fromLatin1(f.name)));
        EXPECT_EQ(tags.value(QStringLiteral("XMP-microsoft:RatingPercent"), -1).toInt(), f.holds & 1 ? 75 : -1);
        EXPECT_EQ(tags.value(QStringLiteral("IFD0:RatingPercent"), -1).toInt(), f.holds & 2 ? 75 : -1);
    }
}

// A write onto a disk with no room left fails, and says that the disk of
// the photo's folder is full (a small file system in memory, filled).
TEST_F(MetadataEditEngineTest, AWriteOntoAFullDiskSaysTheDiskOfItsFolderIsFull)
{
    const QString folder = photoPath(QStringLiteral("full"));
    const larkspin::test::SmallFileSystem disk(folder, 256 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    writeJpeg(QStringLiteral("full/a.jpg"));
    const Photo photo = addPhoto(QStringLiteral("a.jpg"), {}, addFolder(aliasId, QStringLiteral("full")));
    ASSERT_TRUE(disk.fill());
    group({photo}, scanDictionary({5}));
    const QVMetadataEditEngine::Ptr run = ratingRun({chainOf(leafOf(*work, photo.item), {photo.item})}, 4);
    run->start();
    ASSERT_TRUE(runToItsEnd(run));
    EXPECT_EQ(run->failedList(), QVGroupItem::ImageList{photo.item});
    const QVMetadataEditEngine::Failure failure = run->failures().value(photo.item.get());
    EXPECT_EQ(failure.reason, platform::localizedFormat(QStringLiteral("FailureDiskFull"), folder));
    EXPECT_EQ(failure.fullFolder, folder);
    EXPECT_EQ(stars(photo), 0);
}

// After a Cancel whose batch is still with the tool, an edit into the
// catalogue only records at once, without waiting for that batch; once it
// ends, its files are recorded as the tool left them and the later value
// stands in the rows and items.
TEST_F(MetadataEditEngineTest, ACatalogueOnlyEditAfterACancelWaitsForNothingAndItsValueStands)
{
    QList<Photo> photos;
    const QVMetadataEditEngine::Chains chains = chainOfNew({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}, photos);
    std::promise<void> gate;
    const QVMetadataEditEngine::Ptr first = cancelledWithTheTool(chains, gate.get_future().share());
    // The batch stays with the tool until the later edit has been looked
    // at: an edit that waited for it would wait for good, so the batch goes
    // on by itself only after a long while, and that is noted.
    std::promise<void> looked;
    std::atomic<bool> heldUp{false};
    std::thread opener([&gate, &heldUp, lookedAt = looked.get_future()] {
        if (lookedAt.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            heldUp = true;
        gate.set_value();
    });

    const QVMetadataEditEngine::Ptr later = ratingRun(chains, 2, {}, false);
    later->recordCatalogueOnly();
    EXPECT_FALSE(heldUp) << "the edit waited for the batch with the tool";
    EXPECT_TRUE(later->isFinished());
    EXPECT_FALSE(first->isFinished());
    for (const Photo& photo : std::as_const(photos))
        EXPECT_EQ(stars(photo), 2);
    looked.set_value();

    const bool ended = runToItsEnd(first);
    opener.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(first->changedList().size(), 2);
    for (const Photo& photo : std::as_const(photos)) {
        SCOPED_TRACE(photo.item->fileName().toStdString());
        const QString path = photoPath(photo.item->fileName());
        EXPECT_EQ(fileRating(path), 4);
        EXPECT_EQ(stars(photo), 2);
        EXPECT_EQ(photo.item->star(), 2u);
        const auto file = platform::FileAttributes::of(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(photo.item->fileSize(), quint64(file->size));
        EXPECT_EQ(db->fileIdentityWithFileId(photo.item->fileId()),
                  std::make_optional(std::pair<quint64, quint64>{file->device, file->inode}));
    }
}
