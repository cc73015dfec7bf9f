// Writes cut short and runs cancelled, on the started program with its real
// scan passes: the tool's temporary files of an unfinished write of the
// program's own are swept away and never catalogued, another program's are
// left and named; a tool process killed in the middle of a batch leaves
// rows that say what the files say and nothing stray; Cancel on a write
// whose tool holds its batch gives the window back at once and the batch's
// result still reaches the catalogue.
#include "QVMetadataEditRoadTestSupport.h"

#include "controls/QVSheet.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "mainwindow/QVMainMenu.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVExifToolWriteRecord.h"

#include "platform/RegularFile.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace {

using larkspin::test::AlertAnswerer;
using larkspin::test::ProgressSheetCanceller;
using larkspin::test::waitUntil;

class MetadataEditInterruptedRoadTest : public larkspin::test::MetadataEditRoadFixture {
protected:
    void SetUp() override
    {
        MetadataEditRoadFixture::SetUp();
        if (!QFileInfo(QString::fromLatin1(QVExifToolManager::systemToolPath)).isExecutable())
            GTEST_SKIP() << "no exiftool";
    }
    // The tool's temporary files anywhere under the fixture's folder.
    QStringList strayFiles() const
    {
        QStringList found;
        QDirIterator it(path(QStringLiteral("vol")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (QVExifToolWriteRecord::isTemporaryFile(file))
                found << QFileInfo(file).fileName();
        }
        return found;
    }
    // A temporary file beside the photo holding its bytes, as a write cut
    // short leaves it.
    static void leaveTemporaryFile(const QString& photo)
    {
        QFile::remove(QVExifToolWriteRecord::temporaryPath(photo));
        ASSERT_TRUE(QFile::copy(photo, QVExifToolWriteRecord::temporaryPath(photo)));
    }
    // The note of a write of `photo` by a run of the program that has gone.
    static void noteWriteOfGoneRun(const QString& folder, const QString& photo)
    {
        const QVExifToolWriteRecord::Owner self = QVExifToolWriteRecord::thisProcess();
        ASSERT_FALSE(
            QVExifToolWriteRecord(folder).begin({photo}, 1000, {self.pid, self.startTime + 1, self.bootId}).isEmpty());
    }
    // The photos p00.jpg ... p29.jpg selected and rated by the Photo menu's
    // `item`, written by a tool whose commands each wait for the release
    // file, and cancelled once the tool holds a batch.
    QString releaseFile() const { return path(QStringLiteral("release")); }
    QStringList cancelWhileTheToolHoldsItsBatches(int item)
    {
        const QString held = path(QStringLiteral("held"));
        useScriptedTool("    : > '" + QFile::encodeName(held) + "'\n"
                        "    while [ ! -e '" + QFile::encodeName(releaseFile()) + "' ]; do sleep 0.02; done\n",
                        "");
        const QStringList names = startWithSelectedPhotos(30);
        delegate->exifToolManager()->setConcurrentWrites(2);
        ProgressSheetCanceller watch([&held](const QString&) { return QFileInfo::exists(held); });
        trigger(item);
        watch.stop();
        EXPECT_TRUE(watch.cancelled);
        return names;
    }
    static QString catalogueRecordFolder()
    {
        return QFileInfo(QVDatabase::databasePathWithFileName(QStringLiteral("files.db"))).absolutePath()
            + QStringLiteral("/ExifToolWrites");
    }
    // The tool stood in by a script that runs the real tool one file at a
    // time for each command it gets kept running, after `before` (shell
    // lines, with the command's files in "$dir/files").
    void useScriptedTool(const QByteArray& before, const QByteArray& perFile)
    {
        useStandInTool("#!/bin/sh\n"
                     "real=/usr/bin/exiftool\n"
                     "[ \"$1\" = -stay_open ] || exec \"$real\" \"$@\"\n"
                     "dir=$(mktemp -d); : > \"$dir/opts\"; : > \"$dir/files\"\n"
                     "skip=; prev=\n"
                     "while IFS= read -r a; do\n"
                     "  if [ \"$prev\" = -stay_open ] && [ \"$a\" = False ]; then exit 0; fi\n"
                     "  prev=$a\n"
                     "  case \"$a\" in\n"
                     "  -execute*) n=${a#-execute}\n"
                     + before +
                     "    set --\n"
                     "    while IFS= read -r o; do set -- \"$@\" \"$o\"; done < \"$dir/opts\"\n"
                     "    while IFS= read -r f; do\n"
                     + perFile +
                     "      \"$real\" \"$@\" \"$f\" >/dev/null 2>&1\n"
                     "    done < \"$dir/files\"\n"
                     "    : > \"$dir/opts\"; : > \"$dir/files\"\n"
                     "    printf '{ready%s}\\n' \"$n\"; printf '{ready%s 0}\\n' \"$n\" >&2;;\n"
                     "  -echo4) skip=1;;\n"
                     "  -*) printf '%s\\n' \"$a\" >> \"$dir/opts\";;\n"
                     "  *) if [ -n \"$skip\" ]; then skip=; else printf '%s\\n' \"$a\" >> \"$dir/files\"; fi;;\n"
                     "  esac\n"
                     "done\n");
    }
};

TEST_F(MetadataEditInterruptedRoadTest, StrayTemporaryFilesOfOurWritesGoOthersStayNamedAndNoneIsCatalogued)
{
    // A write of an earlier run cut short (found at start), one of a run
    // that ended since the start (found by the write), and another
    // program's temporary file (no note names it).
    const QString recordFolder = catalogueRecordFolder();
    startWithPhotos({"early.jpg", "late.jpg", "other.jpg", "plain.jpg"}, {5}, [&](const QString& photo) {
        if (photo.endsWith(QLatin1String("early.jpg"))) {
            leaveTemporaryFile(photo);
            noteWriteOfGoneRun(recordFolder, photo);
        } else if (photo.endsWith(QLatin1String("other.jpg"))) {
            leaveTemporaryFile(photo);
        }
    });
    EXPECT_TRUE(waitUntil([&] { return !strayFiles().contains(QStringLiteral("early.jpg_exiftool_tmp")); }));
    leaveTemporaryFile(file(QStringLiteral("late.jpg")));
    noteWriteOfGoneRun(recordFolder, file(QStringLiteral("late.jpg")));
    // No pass took a temporary file for a photo.
    EXPECT_EQ(listedPhotos(), QStringList({"early.jpg", "late.jpg", "other.jpg", "plain.jpg"}));

    AlertAnswerer alerts;
    struct Case {
        const char* name;
        bool rated;
    };
    for (const Case& c : {Case{"early.jpg", true}, Case{"late.jpg", true}, Case{"other.jpg", false}}) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const qsizetype alertsBefore = alerts.texts.size();
        select({name});
        trigger(14);
        EXPECT_EQ(column(name, "FileStars").toInt(), c.rated ? 4 : 0);
        EXPECT_EQ(fileValue(file(name), "-Rating").toInt(), c.rated ? 4 : 0);
        if (c.rated) {
            EXPECT_EQ(alerts.texts.size(), alertsBefore);
            EXPECT_FALSE(QFileInfo::exists(QVExifToolWriteRecord::temporaryPath(file(name))));
        } else {
            // Left alone, and the alert names it.
            ASSERT_EQ(alerts.texts.size(), alertsBefore + 1);
            EXPECT_TRUE(alerts.informativeTexts.last().contains(QVExifToolWriteRecord::temporaryPath(file(name))))
                << alerts.informativeTexts.last().toStdString();
            EXPECT_TRUE(QFileInfo::exists(QVExifToolWriteRecord::temporaryPath(file(name))));
        }
    }
    EXPECT_EQ(strayFiles(), QStringList({"other.jpg_exiftool_tmp"}));
    // A pass over the folder leaves the stray file out too.
    delegate->scan(false);
    EXPECT_TRUE(waitUntil([&] { return idle(); }, 30000));
    EXPECT_EQ(listedPhotos(), QStringList({"early.jpg", "late.jpg", "other.jpg", "plain.jpg"}));
    QVDatabaseResultSet stray =
        db().executeQuery(QStringLiteral("select count(*) from ImageFile where FileName like '%exiftool_tmp'"));
    ASSERT_TRUE(stray.next());
    EXPECT_EQ(stray.value(0).toInt(), 0);
    // The notes of the batches are gone with them.
    EXPECT_TRUE(QDir(recordFolder).entryList(QDir::Files).isEmpty()) << QDir(recordFolder).entryList().join(' ').toStdString();
}

// What may stand beside the catalogue before a start: a FIFO as the list
// of unreadable files; among the write notes a FIFO (named as a note, and
// as an earlier version named them), a link to a file elsewhere and a
// folder; and a note of an earlier boot whose write left a temporary file.
// The program starts, that temporary file goes, the writes go on, and
// nothing that is not the program's is removed or replaced.
TEST_F(MetadataEditInterruptedRoadTest, NothingBesideTheCatalogueStopsTheStartOrTheWrites)
{
    const QString recordFolder = catalogueRecordFolder();
    ASSERT_TRUE(QDir().mkpath(recordFolder));
    const QVExifToolWriteRecord::Owner self = QVExifToolWriteRecord::thisProcess();
    const QString unreadable = QVDatabase::databasePathWithFileName(QStringLiteral("unreadable-files"));
    const QStringList fifos{unreadable, recordFolder + QStringLiteral("/7-7-7.paths"),
                            recordFolder + QStringLiteral("/1-2-%1-3.paths").arg(self.bootId)};
    for (const QString& fifo : fifos)
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << fifo.toStdString();
    const QString outside = path(QStringLiteral("outside.paths"));
    ASSERT_TRUE(larkspin::test::writeBytes(outside, "not ours"));
    const QString link = recordFolder + QStringLiteral("/4-5-%1-6.paths").arg(self.bootId);
    ASSERT_TRUE(QFile::link(outside, link));
    const QString folder = recordFolder + QStringLiteral("/8-8-8.paths");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Were anything to wait on a FIFO, it is let go after a while, and the
    // test fails.
    std::atomic<bool> started{false};
    std::atomic<bool> letGo{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 400 && !started; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (started)
            return;
        letGo = true;
        for (const QString& fifo : fifos)
            ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK));
    });
    const QVExifToolWriteRecord::Owner earlierBoot{self.pid, self.startTime, QString(32, QLatin1Char('e'))};
    startWithPhotos({"a.jpg", "boot.jpg"}, {5}, [&](const QString& photo) {
        if (photo.endsWith(QLatin1String("boot.jpg"))) {
            leaveTemporaryFile(photo);
            ASSERT_FALSE(QVExifToolWriteRecord(recordFolder).begin({photo}, 1000, earlierBoot).isEmpty());
        }
    });
    EXPECT_TRUE(waitUntil([&] { return strayFiles().isEmpty(); }));
    AlertAnswerer alerts;
    select({"a.jpg", "boot.jpg"});
    trigger(14);
    started = true;
    watchdog.join();
    EXPECT_FALSE(letGo.load());
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_EQ(expectRowsAgreeWithFiles({"a.jpg", "boot.jpg"}, 4), 2);
    for (const QString& fifo : fifos)
        EXPECT_EQ(platform::RegularFile::kindOf(fifo), platform::RegularFile::Kind::Pipe) << fifo.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(larkspin::test::fileBytes(outside), "not ours");
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(MetadataEditInterruptedRoadTest, AToolKilledInTheMiddleOfABatchLeavesRowsAsTheFilesAreAndNothingStray)
{
    // The tool dies having written the file before the "kill" photo of its
    // batch and begun that one.
    useScriptedTool("", "      case \"$f\" in *kill*) head -c 200 \"$f\" > \"$f\"_exiftool_tmp; kill -9 $$;; esac\n");
    // In browser order: three batches of three, one file and one.
    const QStringList names{"a1.jpg", "a2.jpg", "a3.jpg", "b1.jpg", "b2kill.jpg", "b3.jpg", "c1.jpg"};
    startWithPhotos(names);
    delegate->exifToolManager()->setConcurrentWrites(1);
    AlertAnswerer alerts;
    select(names);
    trigger(13);
    // The batch before, the photo ahead of the killed write and the batch
    // after (on a new process) were written; the killed write and the one
    // behind it fail with the alert.
    EXPECT_EQ(expectRowsAgreeWithFiles(names, 3), 5);
    EXPECT_EQ(fileValue(file(QStringLiteral("b1.jpg")), "-Rating").toInt(), 3);
    EXPECT_EQ(fileValue(file(QStringLiteral("b2kill.jpg")), "-Rating").toInt(), 0);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(' ').toStdString();
    EXPECT_EQ(alerts.texts.size(), 1);
    EXPECT_TRUE(QDir(catalogueRecordFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(MetadataEditInterruptedRoadTest, CancelWhileTheToolHoldsItsBatchGivesTheWindowBackAndTheResultStillLands)
{
    AlertAnswerer alerts;
    const QStringList names = cancelWhileTheToolHoldsItsBatches(12);
    const QString release = releaseFile();
    // Back at once: the batch is still held, the sheet has gone and the
    // window takes events.
    EXPECT_FALSE(QFileInfo::exists(release));
    EXPECT_EQ(QVSheet::currentSheet(controller()->window()), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    bool served = false;
    QTimer::singleShot(0, controller()->window(), [&] { served = true; });
    EXPECT_TRUE(waitUntil([&] { return served; }, 1000));
    EXPECT_EQ(column(names.first(), "FileStars").toInt(), 0);
    // The background queues stay held while the batch is with the tool.
    EXPECT_TRUE(delegate->scanOperationQueue()->isHeld());

    // Released, the held batches are written and recorded; those not begun
    // were dropped.
    QFile(release).open(QIODevice::WriteOnly);
    EXPECT_TRUE(waitUntil([&] { return !delegate->scanOperationQueue()->isHeld(); }, 30000));
    const int written = expectRowsAgreeWithFiles(names, 2);
    EXPECT_GE(written, 1);
    EXPECT_LT(written, int(names.size()));
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_TRUE(strayFiles().isEmpty());
}

// Edits right after a Cancel whose batches the tool still holds: one into
// the catalogue only, and one into a few files, each give the window back
// at once. The catalogue's value stands when the held batches land; the
// files' edit follows them and then lands itself.
TEST_F(MetadataEditInterruptedRoadTest, AnEditRightAfterACancelWaitsOnTheMainThreadForNothing)
{
    AlertAnswerer alerts;
    const QStringList names = cancelWhileTheToolHoldsItsBatches(14);
    const QString release = releaseFile();
    // In the browser's order the held batches are the first two of three.
    const QStringList catalogueOnly = names.mid(0, 3);
    const QStringList files = names.mid(3, 3);

    // Were an edit to wait for the held batches, they are let go after a
    // while, and the edit is late.
    std::atomic<bool> edited{false};
    std::thread letGo([&release, &edited] {
        for (int i = 0; i < 100 && !edited; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QFile(release).open(QIODevice::WriteOnly);
    });
    QElapsedTimer clock;
    clock.start();
    delegate->setDontAutoSyncIPTC(true);
    select(catalogueOnly);
    trigger(12);
    EXPECT_LT(clock.elapsed(), 1000);
    for (const QString& name : catalogueOnly)
        EXPECT_EQ(column(name, "FileStars").toInt(), 2) << name.toStdString();
    clock.restart();
    delegate->setDontAutoSyncIPTC(false);
    select(files);
    trigger(13);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(QFileInfo::exists(release));

    edited = true;
    letGo.join();
    EXPECT_TRUE(waitUntil([&] { return !delegate->scanOperationQueue()->isHeld(); }, 30000));
    for (const QString& name : catalogueOnly) {
        EXPECT_EQ(column(name, "FileStars").toInt(), 2) << name.toStdString();
        EXPECT_EQ(photo(name)->star(), 2u) << name.toStdString();
    }
    EXPECT_EQ(expectRowsAgreeWithFiles(files, 3), 3);
    EXPECT_TRUE(alerts.texts.isEmpty());
}

} // namespace
