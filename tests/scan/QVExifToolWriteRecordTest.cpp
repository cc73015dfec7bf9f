// The record of the bridge's writes: what a sweep removes (the temporary
// files that notes of gone processes show to be their writes': made within
// the note's time, no larger than the photo was) and what it leaves (a live
// process's, one no note names, a later or larger one, a note's path on a
// folder not there); notes of an earlier boot; what else stands in the
// record's folder (a FIFO, a link, a folder are left alone and never
// opened, a stray file goes); the bridge's write that meets such a file.
#include "scan/QVExifToolWriteRecord.h"

#include "scan/QVExifToolManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <future>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class QVExifToolWriteRecordTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QString recordFolder() const { return path(QStringLiteral("record")); }
    void leave(const QString& name, qsizetype size = 7) const
    {
        QFile file(QVExifToolWriteRecord::temporaryPath(path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'p'));
    }
    void photo(const QString& name) const { ASSERT_TRUE(larkspin::test::writeBytes(path(name), QByteArray(64, 'j'))); }
    bool left(const QString& name) const { return QFile::exists(QVExifToolWriteRecord::temporaryPath(path(name))); }
    QStringList notes() const { return QDir(recordFolder()).entryList(QDir::Files); }
    QStringList paths(const QStringList& names) const
    {
        QStringList all;
        for (const QString& name : names)
            all << path(name);
        return all;
    }

    QTemporaryDir dir;
    const QVExifToolWriteRecord::Owner self = QVExifToolWriteRecord::thisProcess();
    // The same process id, started at another time: a run that has gone.
    const QVExifToolWriteRecord::Owner gone{self.pid, self.startTime + 1, self.bootId};
};

TEST_F(QVExifToolWriteRecordTest, ASweepRemovesWhatGoneRunsLeftAndNothingElse)
{
    ASSERT_GT(self.startTime, 0);
    ASSERT_EQ(self.bootId.size(), 32);
    QVExifToolWriteRecord record(recordFolder());
    for (const char* name : {"gone1.jpg", "gone2.jpg", "live.jpg", "foreign.jpg"})
        photo(QString::fromLatin1(name));
    // A gone run's note also names a photo whose write had not begun, and
    // one on a volume that is not mounted now.
    ASSERT_FALSE(record.begin(paths({"gone1.jpg", "gone2.jpg", "unbegun.jpg"}), 1000, gone).isEmpty());
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("volume"))));
    photo(QStringLiteral("volume/away.jpg"));
    const QString unmounted = path(QStringLiteral("volume/away.jpg"));
    ASSERT_FALSE(record.begin({unmounted}, 1000, gone).isEmpty());
    const QString live = record.begin({path(QStringLiteral("live.jpg"))});
    ASSERT_FALSE(live.isEmpty());
    for (const char* name : {"gone1.jpg", "gone2.jpg", "live.jpg", "foreign.jpg", "volume/away.jpg"})
        leave(QString::fromLatin1(name));
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("volume")), path(QStringLiteral("unmounted"))));
    ASSERT_EQ(notes().size(), 3);

    EXPECT_EQ(record.sweep(), 2);
    EXPECT_FALSE(left(QStringLiteral("gone1.jpg")));
    EXPECT_FALSE(left(QStringLiteral("gone2.jpg")));
    EXPECT_TRUE(left(QStringLiteral("live.jpg")));
    EXPECT_TRUE(left(QStringLiteral("foreign.jpg")));
    // The live note stays until its batch ends, and the one of the folder
    // not there; the other gone one went.
    EXPECT_EQ(notes().size(), 2);
    EXPECT_TRUE(notes().contains(QFileInfo(live).fileName()));
    record.end(live);
    EXPECT_EQ(notes().size(), 1);

    // Only the gone runs' paths count as the program's own: the folder's,
    // once it is there, for the write that meets it.
    EXPECT_FALSE(record.takeOwnStray(path(QStringLiteral("foreign.jpg"))));
    EXPECT_FALSE(record.takeOwnStray(path(QStringLiteral("live.jpg"))));
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("unmounted")), path(QStringLiteral("volume"))));
    EXPECT_TRUE(record.takeOwnStray(unmounted));
    EXPECT_TRUE(notes().isEmpty());
}

// A temporary file a gone run's note names is its write's only when that
// write could have made it: after the note, before its batch was bound to
// have ended, and no larger than the photo with the metadata written. A
// note of another boot is gone whatever process has its id now.
TEST_F(QVExifToolWriteRecordTest, ATemporaryFileIsTheNotesOnlyWhenItsWriteCouldHaveMadeIt)
{
    for (const char* name : {"ours.jpg", "later.jpg", "larger.jpg", "linked.jpg", "otherboot.jpg"})
        photo(QString::fromLatin1(name));
    QVExifToolWriteRecord record(recordFolder());
    ASSERT_FALSE(record.begin(paths({"ours.jpg", "later.jpg", "larger.jpg", "linked.jpg"}), 0, gone).isEmpty());
    // This very process, of another boot.
    const QVExifToolWriteRecord::Owner earlierBoot{self.pid, self.startTime, QString(32, QLatin1Char('e'))};
    ASSERT_FALSE(record.begin({path(QStringLiteral("otherboot.jpg"))}, 0, earlierBoot).isEmpty());
    leave(QStringLiteral("ours.jpg"));
    leave(QStringLiteral("otherboot.jpg"));
    // Another program's, written a minute after the bound.
    leave(QStringLiteral("later.jpg"));
    const QByteArray later = QFile::encodeName(QVExifToolWriteRecord::temporaryPath(path(QStringLiteral("later.jpg"))));
    const struct timespec aMinuteOn[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, later.constData(), aMinuteOn, 0), 0);
    leave(QStringLiteral("larger.jpg"), QVExifToolWriteRecord::growthBytes + 1024);
    // A link where the temporary file would be, to a file that is no one's.
    const QString target = path(QStringLiteral("target"));
    ASSERT_TRUE(larkspin::test::writeBytes(target, "keep"));
    ASSERT_TRUE(QFile::link(target, QVExifToolWriteRecord::temporaryPath(path(QStringLiteral("linked.jpg")))));

    EXPECT_EQ(record.sweep(), 2);
    EXPECT_FALSE(left(QStringLiteral("ours.jpg")));
    EXPECT_FALSE(left(QStringLiteral("otherboot.jpg")));
    EXPECT_TRUE(left(QStringLiteral("later.jpg")));
    EXPECT_TRUE(left(QStringLiteral("larger.jpg")));
    EXPECT_TRUE(QFileInfo(QVExifToolWriteRecord::temporaryPath(path(QStringLiteral("linked.jpg")))).isSymLink());
    EXPECT_EQ(larkspin::test::fileBytes(target), "keep");
    EXPECT_TRUE(notes().isEmpty());
}

// What stands in the record's folder but a note of ours: a FIFO named as
// a note (also in the name form of an earlier version), a link, a folder
// are neither opened nor removed and each is told once; a stray file and a
// note of another form go; the sweep and the next batch's note go on.
TEST_F(QVExifToolWriteRecordTest, NothingInTheFolderStopsTheSweepOrABatchAndOnlyStrayFilesGo)
{
    ASSERT_TRUE(QDir().mkpath(recordFolder()));
    const QString noteLike =
        QStringLiteral("%1-%2-%3-9.paths").arg(gone.pid).arg(gone.startTime).arg(gone.bootId);
    const QStringList fifos{QStringLiteral("7-7-7.paths"), noteLike};
    for (const QString& name : fifos)
        ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(recordFolder()).filePath(name)).constData(), 0600), 0);
    const QString outside = path(QStringLiteral("outside.paths"));
    ASSERT_TRUE(larkspin::test::writeBytes(outside, "not ours"));
    const QString link = QDir(recordFolder()).filePath(QStringLiteral("1-2-%1-3.paths").arg(gone.bootId));
    ASSERT_TRUE(QFile::link(outside, link));
    ASSERT_TRUE(QDir().mkpath(QDir(recordFolder()).filePath(QStringLiteral("8-8-8.paths"))));
    for (const char* stray : {"junk.txt", "1-2-3.paths"})
        ASSERT_TRUE(larkspin::test::writeBytes(QDir(recordFolder()).filePath(QString::fromLatin1(stray)), "x"));

    larkspin::test::LogCapture log;
    QVExifToolWriteRecord record(recordFolder());
    std::future<int> swept = std::async(std::launch::async, [&record] { return record.sweep(); });
    if (swept.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Frees a reader stuck on a FIFO before failing.
        for (const QString& name : fifos)
            ::close(::open(QFile::encodeName(QDir(recordFolder()).filePath(name)).constData(), O_WRONLY | O_NONBLOCK));
        FAIL() << "the sweep waited on an entry of the folder";
    }
    EXPECT_EQ(swept.get(), 0);
    EXPECT_EQ(record.sweep(true), 0);
    const QStringList entries = QDir(recordFolder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(QSet<QString>(entries.cbegin(), entries.cend()),
              QSet<QString>(
                  {QStringLiteral("1-2-%1-3.paths").arg(gone.bootId), noteLike, "7-7-7.paths", "8-8-8.paths"}));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(larkspin::test::fileBytes(outside), "not ours");
    for (const QString& name : QStringList{"7-7-7.paths", noteLike, "8-8-8.paths"})
        EXPECT_EQ(log.lines(QDir(recordFolder()).filePath(name)).size(), 1) << name.toStdString();

    const QString note = record.begin({path(QStringLiteral("a.jpg"))});
    EXPECT_FALSE(note.isEmpty());
    record.end(note);
    EXPECT_FALSE(record.takeOwnStray(path(QStringLiteral("a.jpg"))));
}

TEST_F(QVExifToolWriteRecordTest, AWriteFindsTheNoteOfARunThatEndedAfterTheSweep)
{
    QVExifToolWriteRecord record(recordFolder());
    EXPECT_EQ(record.sweep(), 0);
    photo(QStringLiteral("a.jpg"));
    photo(QStringLiteral("b.jpg"));
    ASSERT_FALSE(record.begin(paths({"a.jpg", "b.jpg"}), 1000, gone).isEmpty());
    leave(QStringLiteral("a.jpg"));
    leave(QStringLiteral("b.jpg"));
    EXPECT_TRUE(record.takeOwnStray(path(QStringLiteral("a.jpg"))));
    // Taken off the note, which keeps the other path.
    EXPECT_FALSE(record.takeOwnStray(path(QStringLiteral("a.jpg"))));
    EXPECT_EQ(notes().size(), 1);
    EXPECT_TRUE(record.takeOwnStray(path(QStringLiteral("b.jpg"))));
    EXPECT_TRUE(notes().isEmpty());
}

TEST_F(QVExifToolWriteRecordTest, AWriteBeforeTheSweepWritesThePhotoWhoseStrayFileTheSweepRemoves)
{
    const std::shared_ptr<QVExifToolManager> tool =
        QVExifToolManager::createWithToolPath(QString::fromLatin1(QVExifToolManager::systemToolPath));
    if (!tool)
        GTEST_SKIP() << "no exiftool";
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(path(QStringLiteral("a.jpg")), "JPG"));
    auto record = std::make_shared<QVExifToolWriteRecord>(recordFolder());
    ASSERT_FALSE(record->begin({path(QStringLiteral("a.jpg"))}, 1000, gone).isEmpty());
    leave(QStringLiteral("a.jpg"));
    tool->setWriteRecord(record);

    const QVExifToolManager::WriteResult result =
        tool->writeProperty({{QStringLiteral("Rating"), 3}}, {path(QStringLiteral("a.jpg"))});
    EXPECT_EQ(result.succeeded, QStringList{path(QStringLiteral("a.jpg"))});
    EXPECT_TRUE(result.failed.isEmpty()) << result.report.reasons.value(path(QStringLiteral("a.jpg"))).toStdString();
    EXPECT_TRUE(result.report.notRun.isEmpty());
    EXPECT_FALSE(left(QStringLiteral("a.jpg")));
    EXPECT_TRUE(notes().isEmpty());
}

TEST(QVExifToolWriteRecordNames, TemporaryFilesAreTheToolsSuffixOnly)
{
    EXPECT_EQ(QVExifToolWriteRecord::temporaryPath(QStringLiteral("/p/a.jpg")), QStringLiteral("/p/a.jpg_exiftool_tmp"));
    EXPECT_TRUE(QVExifToolWriteRecord::isTemporaryFile(QStringLiteral("/p/a.jpg_exiftool_tmp")));
    EXPECT_FALSE(QVExifToolWriteRecord::isTemporaryFile(QStringLiteral("/p/a_exiftool_tmp.jpg")));
    EXPECT_FALSE(QVExifToolWriteRecord::isTemporaryFile(QStringLiteral("/p/a.jpg")));
}

} // namespace
