// The record of the bridge's writes: what a sweep removes (the temporary
// files that notes of gone processes name) and what it leaves (a live
// process's, one no note names, a note's path on a folder not there); the
// bridge's write that meets such a file.
#include "scan/QVExifToolWriteRecord.h"

#include "scan/QVExifToolManager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class QVExifToolWriteRecordTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    void leave(const QString& name) const
    {
        QFile file(QVExifToolWriteRecord::temporaryPath(path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }
    bool left(const QString& name) const { return QFile::exists(QVExifToolWriteRecord::temporaryPath(path(name))); }
    QStringList notes() const { return QDir(path(QStringLiteral("record"))).entryList(QDir::Files); }

    QTemporaryDir dir;
    const QVExifToolWriteRecord::Owner self = QVExifToolWriteRecord::thisProcess();
    // The same process id, started at another time: a run that has gone.
    const QVExifToolWriteRecord::Owner gone{self.pid, self.startTime + 1};
};

TEST_F(QVExifToolWriteRecordTest, ASweepRemovesWhatGoneRunsLeftAndNothingElse)
{
    ASSERT_GT(self.startTime, 0);
    QVExifToolWriteRecord record(path(QStringLiteral("record")));
    for (const char* name : {"gone1.jpg", "gone2.jpg", "live.jpg", "foreign.jpg"})
        leave(QString::fromLatin1(name));
    // A gone run's note also names a photo whose write had not begun, and
    // one on a folder that is not there now.
    ASSERT_FALSE(record.begin({path(QStringLiteral("gone1.jpg")), path(QStringLiteral("gone2.jpg")),
                               path(QStringLiteral("unbegun.jpg"))},
                              gone)
                     .isEmpty());
    const QString unmounted = path(QStringLiteral("missing/away.jpg"));
    ASSERT_FALSE(record.begin({unmounted}, gone).isEmpty());
    const QString live = record.begin({path(QStringLiteral("live.jpg"))});
    ASSERT_FALSE(live.isEmpty());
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
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("missing"))));
    leave(QStringLiteral("missing/away.jpg"));
    EXPECT_TRUE(record.takeOwnStray(unmounted));
    EXPECT_TRUE(notes().isEmpty());
}

TEST_F(QVExifToolWriteRecordTest, AWriteFindsTheNoteOfARunThatEndedAfterTheSweep)
{
    QVExifToolWriteRecord record(path(QStringLiteral("record")));
    EXPECT_EQ(record.sweep(), 0);
    leave(QStringLiteral("a.jpg"));
    ASSERT_FALSE(record.begin({path(QStringLiteral("a.jpg")), path(QStringLiteral("b.jpg"))}, gone).isEmpty());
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
    leave(QStringLiteral("a.jpg"));
    auto record = std::make_shared<QVExifToolWriteRecord>(path(QStringLiteral("record")));
    ASSERT_FALSE(record->begin({path(QStringLiteral("a.jpg"))}, gone).isEmpty());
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
