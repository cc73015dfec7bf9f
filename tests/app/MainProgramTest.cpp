// The larkspin program itself, as a desktop session, a terminal and a file
// manager meet it: the signals that ask it to end close it as its window
// does, paths it cannot open are named, recorded nowhere and make a start
// that had only such paths end with status 1, settings files that are not
// its own hold up no start, a start cut short while it reads back a
// catalogue set aside leaves that read-back to the next, and a folder
// handed over by a later start meanwhile becomes a root; what is no file
// of its own where its records name one, and settings whose counts lie,
// hold up neither its start nor its end.
#include "ProgramProcessSupport.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVPrivateCatalogueTestSupport.h"
#include "core/QVSingleInstance.h"
#include "support/TestPhoto.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QFileInfo(QStringLiteral(LARKSPIN_PROGRAM_BUILD_PATH)).isExecutable());
        for (const char* folder : {"home/.config", "home/.local/share", "home/.cache", "runtime"})
            ASSERT_TRUE(QDir().mkpath(path(QLatin1String(folder))));
        ::chmod(QFile::encodeName(path(QStringLiteral("runtime"))).constData(), 0700);
    }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString catalogue(const char* name) const
    {
        return path(QStringLiteral("home/.local/share/Larkspin/")) + QLatin1String(name);
    }

    // The program with `arguments` under a private home, on the offscreen
    // platform.
    std::unique_ptr<QProcess> start(const QStringList& arguments, QMap<QString, QString> extra = {})
    {
        extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return larkspin::test::startProgram(m_dir.path(), arguments, extra);
    }

    // Waits until the program listens for other starts.
    bool waitUntilListening() const
    {
        return larkspin::test::waitUntil(
            [&] { return QFileInfo::exists(path(QStringLiteral("runtime/larkspin/instance"))); }, 20000);
    }
    // Waits until the program is up: a start without paths hands over to
    // it, and it answers from its event loop, where a signal ends it in
    // order (one during the start may end it as the signal does).
    bool waitUntilUp() const
    {
        if (!waitUntilListening())
            return false;
        const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(QStringLiteral("runtime"))));
        const bool answered = QVSingleInstance::sendToRunningInstance({}, 30000);
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        return answered;
    }

    // Sends `signalNumber` and answers the exit status, or -1 when the
    // program did not end normally within the time.
    static int endWith(QProcess& process, int signalNumber)
    {
        ::kill(pid_t(process.processId()), signalNumber);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    // The first value of `sql` on the catalogue file, as text ("" when it
    // cannot be read).
    static QString query(const QString& file, const char* sql)
    {
        sqlite3* db = nullptr;
        QString value;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
                value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }
    int rootCount() const { return query(catalogue("files.db"), "SELECT count(*) FROM FolderAlias").toInt(); }

    // Paths the program cannot open, with the reason it gives: nothing
    // there, a file in a missing folder, a folder it may not read, a device.
    QList<std::pair<QString, QString>> badPaths() const
    {
        const QString locked = path(QStringLiteral("locked"));
        EXPECT_TRUE(QDir().mkpath(locked + QStringLiteral("/inside")));
        ::chmod(QFile::encodeName(locked).constData(), 0);
        return {{path(QStringLiteral("nowhere")), QStringLiteral("there is no file or folder there")},
                {path(QStringLiteral("gone/photo.jpg")), QStringLiteral("there is no file or folder there")},
                {locked, QStringLiteral("it can’t be read (permission denied)")},
                {QStringLiteral("/dev/null"), QStringLiteral("it is neither a folder nor a file")}};
    }
    static QStringList pathsOf(const QList<std::pair<QString, QString>>& bad)
    {
        QStringList paths;
        for (const auto& entry : bad)
            paths.append(entry.first);
        return paths;
    }
    // Reads standard error until it holds `lines` lines (or the time is up).
    static QStringList errorLines(QProcess& process, int lines)
    {
        QByteArray text;
        QElapsedTimer timer;
        timer.start();
        auto count = [&] {
            int n = 0;
            for (const QByteArray& line : text.split('\n'))
                n += line.startsWith("larkspin:");
            return n;
        };
        while (count() < lines && timer.elapsed() < 20000) {
            process.waitForReadyRead(200);
            text += process.readAllStandardError();
        }
        QStringList found;
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith("larkspin:"))
                found.append(QString::fromUtf8(line));
        return found;
    }
    static void expectNamed(const QStringList& lines, const QList<std::pair<QString, QString>>& bad)
    {
        ASSERT_EQ(lines.size(), bad.size()) << lines.join(QLatin1Char('\n')).toStdString();
        for (qsizetype i = 0; i < bad.size(); ++i)
            EXPECT_EQ(lines.at(i),
                      QStringLiteral("larkspin: can’t open “%1”: %2").arg(bad.at(i).first, bad.at(i).second));
    }

    void TearDown() override
    {
        ::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0700);
    }

    QTemporaryDir m_dir;
};

// A scan under way when the session ends: the program closes as from its
// window, ends with 0 and leaves both catalogue files whole.
TEST_F(ProgramTest, SigtermDuringAScanEndsCleanly)
{
    const QString photos = path(QStringLiteral("photos"));
    ASSERT_TRUE(QDir().mkpath(photos));
    const larkspin::test::TestPhoto camera{"Maker", "Model", 1, "2021:06:07 08:09:10"};
    for (int i = 0; i < 240; ++i)
        ASSERT_TRUE(camera.write(photos + QStringLiteral("/photo%1.jpg").arg(i), {1024, 768}));

    const auto program = start({photos});
    ASSERT_TRUE(larkspin::test::waitUntil(
        [&] { return query(catalogue("files.db"), "SELECT count(*) FROM ImageFile").toInt() > 0; }, 60000));
    ASSERT_TRUE(waitUntilUp());
    EXPECT_EQ(endWith(*program, SIGTERM), 0) << program->readAllStandardError().toStdString();
    for (const char* name : {"files.db", "thumbnail.db"})
        EXPECT_EQ(query(catalogue(name), "PRAGMA integrity_check"), QStringLiteral("ok")) << name;
    EXPECT_GT(query(catalogue("files.db"), "SELECT count(*) FROM ImageFile").toInt(), 0);
    EXPECT_EQ(rootCount(), 1);
}

TEST_F(ProgramTest, InterruptAndHangupEndItAsClosingItsWindowDoes)
{
    for (const int signalNumber : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        const auto program = start({});
        ASSERT_TRUE(waitUntilUp());
        EXPECT_EQ(endWith(*program, signalNumber), 0);
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("runtime/larkspin/instance")))) << "closed in order";
    }
}

// Settings, or a settings lock, of 8 GB (sparse) are no program's: the
// start reads neither, its window answers within seconds, SIGTERM ends it,
// and the file is left as it was.
TEST_F(ProgramTest, OversizedSettingsAreLeftAloneAndTheStartComesUp)
{
    const QString settings = path(QStringLiteral("home/.config/Larkspin/Larkspin.ini"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    const off_t size = off_t(8) << 30;
    for (const QString& oversized : {settings, settings + QStringLiteral(".lock")}) {
        SCOPED_TRACE(oversized.toStdString());
        for (const QString& file : {settings, settings + QStringLiteral(".lock")})
            QFile::remove(file);
        ASSERT_TRUE(larkspin::test::writeBytes(oversized, "[General]\nSortType=4\n"));
        ASSERT_EQ(::truncate(QFile::encodeName(oversized).constData(), size), 0);

        QElapsedTimer clock;
        clock.start();
        const auto program = start({});
        EXPECT_TRUE(waitUntilUp());
        EXPECT_LT(clock.elapsed(), 15000);
        EXPECT_EQ(endWith(*program, SIGTERM), 0);
        EXPECT_EQ(QFileInfo(oversized).size(), qint64(size));
        const QString told = QString::fromUtf8(program->readAllStandardError());
        EXPECT_EQ(told.count(QStringLiteral("is a file of 8589934592 bytes")), 1) << told.toStdString();
    }
}

TEST_F(ProgramTest, BadPathsOnTheCommandLineAreNamedAndNotRecorded)
{
    const auto bad = badPaths();
    const auto program = start(pathsOf(bad));
    expectNamed(errorLines(*program, int(bad.size())), bad);
    ASSERT_TRUE(waitUntilUp());
    EXPECT_EQ(endWith(*program, SIGTERM), 1) << "only bad paths";
    EXPECT_EQ(rootCount(), 0);

    // With a folder it can open, the start is a good one.
    const QString photos = path(QStringLiteral("photos"));
    ASSERT_TRUE(QDir().mkpath(photos));
    const auto mixed = start({bad.first().first, photos});
    expectNamed(errorLines(*mixed, 1), {bad.first()});
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return rootCount() == 1; }, 20000));
    ASSERT_TRUE(waitUntilUp());
    EXPECT_EQ(endWith(*mixed, SIGTERM), 0);
}

TEST_F(ProgramTest, BadPathsHandedToTheRunningProgramAreNamedAndNotRecorded)
{
    const auto running = start({});
    ASSERT_TRUE(waitUntilListening());

    const auto bad = badPaths();
    const auto second = start(pathsOf(bad));
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 1);
    expectNamed(errorLines(*second, int(bad.size())), bad);
    QThread::msleep(1000); // past the batch of opened files
    EXPECT_EQ(rootCount(), 0);

    const QString photos = path(QStringLiteral("photos"));
    ASSERT_TRUE(QDir().mkpath(photos));
    const auto third = start({bad.first().first, photos});
    ASSERT_TRUE(third->waitForFinished(20000));
    EXPECT_EQ(third->exitCode(), 0);
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return rootCount() == 1; }, 20000)) << "the good folder only";
    EXPECT_EQ(endWith(*running, SIGTERM), 0);
    EXPECT_EQ(rootCount(), 1);
}

// A catalogue of `photos` flagged and turned photos of one root, a leaf of
// their rows overwritten, ready to be put in place again and again
// (resetCatalogue()). Answers how many photos' rows stay readable.
class ReadBackProgramTest : public ProgramTest {
protected:
    qint64 writeDamagedCatalogue(int photos)
    {
        const QString files = catalogue("files.db");
        const QString folder = path(QStringLiteral("photos"));
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(QDir().mkpath(QFileInfo(files).path()));
        qint64 readable = -1;
        {
            QVDatabase db(files);
            if (!db.open())
                return -1;
            db.checkTables_FilesDb();
            const qint64 root =
                db.insertFolderAliasWithData(platform::Bookmark::create(folder), QVAliasTypeLocal, folder, 0);
            EXPECT_TRUE(larkspin::test::insertFlaggedPhotoRows(db, db.insertFolderWithAliasId(root, QString()),
                                                               photos, 90));
            QVDatabaseResultSet leaf = db.executeQuery(QStringLiteral(
                "select pageno, ncell from dbstat where name = 'ImageFile' and pagetype = 'leaf' order by pageno "
                "limit 1 offset 10"));
            if (!leaf.next())
                return -1;
            const qint64 page = leaf.value(0).toLongLong();
            readable = photos - leaf.value(1).toLongLong();
            leaf.close();
            db.close();
            EXPECT_TRUE(larkspin::test::writeBytes(files, larkspin::test::randomBytes(4096, 71), (page - 1) * 4096));
        }
        m_damaged = larkspin::test::fileBytes(files);
        return readable;
    }
    // The damaged catalogue alone in the program's folder.
    void resetCatalogue()
    {
        const QDir folder = QFileInfo(catalogue("files.db")).dir();
        for (const QString& name : folder.entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(folder.filePath(name)));
        ASSERT_TRUE(larkspin::test::writeBytes(catalogue("files.db"), m_damaged));
    }
    QString owedRecord() const { return QFileInfo(catalogue("files.db")).dir().filePath(QStringLiteral("read-back-owed")); }
    // Still owed: recorded, and not given whole (the steps given stay, and
    // say how far they went).
    void expectOwed()
    {
        EXPECT_TRUE(QFileInfo::exists(owedRecord()));
        EXPECT_EQ(query(catalogue("files.db"), "SELECT count(*) FROM ReadBack WHERE Whole IS NOT 0"), "0");
    }
    // A start gives what is owed, every readable mark once, and the copy
    // stays kept alone.
    void expectTheNextStartGivesIt(qint64 readable)
    {
        const QString files = catalogue("files.db");
        const auto program = start({});
        ASSERT_TRUE(larkspin::test::waitUntil(
            [&] { return !QFileInfo::exists(owedRecord()) && query(files, "SELECT count(*) FROM ReadBack") == "1"; },
            60000))
            << program->readAllStandardError().toStdString();
        ASSERT_TRUE(waitUntilUp());
        EXPECT_EQ(endWith(*program, SIGTERM), 0);
        EXPECT_EQ(query(files, "SELECT count(*) FROM LeftMarks").toLongLong(), readable);
        EXPECT_EQ(query(files, "SELECT count(DISTINCT FileName) FROM LeftMarks WHERE FileFlag = 1 AND "
                               "RotateAngle = 90")
                      .toLongLong(),
                  readable);
        EXPECT_EQ(rootCount(), 1);
        EXPECT_EQ(query(files, "SELECT count(*) FROM LeftMarks WHERE AliasId = (SELECT Id FROM FolderAlias)")
                      .toLongLong(),
                  readable);
        // One copy kept, with its log beside it.
        const QDir folder = QFileInfo(files).dir();
        QStringList kept = folder.entryList({QStringLiteral("files.db.broken-*")}, QDir::Files);
        kept.removeIf([](const QString& name) { return name.endsWith("-wal") || name.endsWith("-shm"); });
        EXPECT_EQ(kept.size(), 1) << folder.entryList(QDir::Files).join(' ').toStdString();
    }

    QByteArray m_damaged;
};

// A start cut short (SIGKILL) at any step from just before a damaged
// catalogue is set aside to just before its alert is told: the next start
// gives every mark that can be read back, once, and tells it.
TEST_F(ReadBackProgramTest, AReadBackCutShortIsGivenByTheNextStartOnce)
{
    // More photos than one step of the giving.
    const qint64 readable = writeDamagedCatalogue(6000);
    ASSERT_GT(readable, 0);
    for (const char* step : {"setting-aside", "set-aside", "reading", "storing", "giving", "given", "alerting"}) {
        SCOPED_TRACE(step);
        resetCatalogue();
        const auto killed = start({}, {{QStringLiteral("LARKSPIN_TEST_KILL_AT"), QString::fromLatin1(step)}});
        ASSERT_TRUE(killed->waitForFinished(60000));
        ASSERT_EQ(killed->exitStatus(), QProcess::CrashExit) << killed->readAllStandardError().toStdString();
        EXPECT_TRUE(QFileInfo::exists(owedRecord()));
        expectTheNextStartGivesIt(readable);
    }
}

// Asked to end while it reads back, before the window or beside it, or as
// its alert opens: the program ends at once, as ever, and what was not
// given, or not told, stays owed for the next.
TEST_F(ReadBackProgramTest, ASignalToEndDuringAReadBackEndsTheProgramAndLeavesItOwed)
{
    const qint64 readable = writeDamagedCatalogue(6000);
    ASSERT_GT(readable, 0);
    // The step the signal comes at; how long the start waits for the
    // read-back before the window (empty: as it does).
    const std::pair<const char*, const char*> cases[] = {
        {"reading", ""}, {"reading", "0"}, {"storing", "0"}, {"alerting", ""}, {"alerting", "0"}};
    for (const auto& [step, wait] : cases) {
        SCOPED_TRACE(std::string(step) + " wait " + wait);
        resetCatalogue();
        QMap<QString, QString> environment{{QStringLiteral("LARKSPIN_TEST_TERMINATE_AT"), QString::fromLatin1(step)}};
        if (*wait)
            environment.insert(QStringLiteral("LARKSPIN_TEST_READBACK_WAIT_MS"), QString::fromLatin1(wait));
        QElapsedTimer timer;
        timer.start();
        const auto program = start({}, environment);
        ASSERT_TRUE(program->waitForFinished(20000));
        EXPECT_LT(timer.elapsed(), 10000);
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
        // Asked to end as its alert opens, before it was on screen: it was
        // given, and its alert is owed still.
        if (qstrcmp(step, "alerting") != 0) {
            expectOwed();
        } else {
            EXPECT_TRUE(QFileInfo::exists(owedRecord()));
            EXPECT_EQ(query(catalogue("files.db"), "SELECT count(*) FROM ReadBack WHERE Whole = 1"), "1");
        }
        expectTheNextStartGivesIt(readable);
    }
}

// A start that names the folder of the catalogue's root while its
// read-back goes on beside the window, and a start that added the folder
// and was cut short while the read-back was owed: the catalogue holds one
// root for the folder, with every mark under it.
TEST_F(ReadBackProgramTest, AStartNamingItsRootKeepsOneRootForIt)
{
    // Long enough to read back that the folder is added meanwhile.
    const qint64 readable = writeDamagedCatalogue(100000);
    ASSERT_GT(readable, 0);
    const QString folder = path(QStringLiteral("photos"));

    resetCatalogue();
    const auto program = start({folder}, {{QStringLiteral("LARKSPIN_TEST_READBACK_WAIT_MS"), QStringLiteral("0")}});
    ASSERT_TRUE(larkspin::test::waitUntil(
        [&] {
            return query(catalogue("files.db"), "SELECT count(*) FROM LeftMarks").toLongLong() == readable
                && !QFileInfo::exists(owedRecord());
        },
        60000));
    ASSERT_TRUE(waitUntilUp());
    QThread::msleep(1000); // past the batch of opened files
    EXPECT_EQ(endWith(*program, SIGTERM), 0);
    EXPECT_EQ(rootCount(), 1);
    EXPECT_EQ(query(catalogue("files.db"), "SELECT count(*) FROM LeftMarks WHERE AliasId = (SELECT Id FROM FolderAlias)")
                  .toLongLong(),
              readable);

    // Cut short once the catalogue was set aside and the folder added, its
    // read-back owed.
    resetCatalogue();
    const auto killed = start({}, {{QStringLiteral("LARKSPIN_TEST_KILL_AT"), QStringLiteral("set-aside")}});
    ASSERT_TRUE(killed->waitForFinished(60000));
    ASSERT_EQ(killed->exitStatus(), QProcess::CrashExit);
    {
        QVDatabase db(catalogue("files.db"));
        ASSERT_TRUE(db.open());
        db.checkTables_FilesDb();
        ASSERT_GT(db.insertFolderAliasWithData(platform::Bookmark::create(folder), QVAliasTypeLocal, folder, 0), 0);
    }
    expectTheNextStartGivesIt(readable);
}

// A start that names the catalogue's root while its long read-back goes
// on beside the window, and a second start moments later that hands over
// another folder and ends: the second start is a request of its own, so
// its folder becomes a root too, and the read-back's marks stay under the
// first.
TEST_F(ReadBackProgramTest, AFolderHandedOverDuringAReadBackBecomesARoot)
{
    const qint64 readable = writeDamagedCatalogue(100000);
    ASSERT_GT(readable, 0);
    const QString folder = path(QStringLiteral("photos"));
    const QString extra = path(QStringLiteral("extra"));
    ASSERT_TRUE(QDir().mkpath(extra));

    resetCatalogue();
    const auto program = start({folder}, {{QStringLiteral("LARKSPIN_TEST_READBACK_WAIT_MS"), QStringLiteral("0")}});
    ASSERT_TRUE(waitUntilListening());
    const auto second = start({extra});
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(owedRecord())) << "the read-back was over before the folder came";
    ASSERT_TRUE(larkspin::test::waitUntil(
        [&] {
            return !QFileInfo::exists(owedRecord())
                && query(catalogue("files.db"), "SELECT count(*) FROM LeftMarks").toLongLong() == readable
                && rootCount() == 2;
        },
        60000))
        << rootCount() << " roots";
    ASSERT_TRUE(waitUntilUp());
    EXPECT_EQ(endWith(*program, SIGTERM), 0);
    EXPECT_EQ(query(catalogue("files.db"), "SELECT group_concat(ReservePath, ' ') FROM (SELECT ReservePath FROM "
                                           "FolderAlias ORDER BY ReservePath)"),
              extra + QLatin1Char(' ') + folder);
    const QByteArray underFirst = "SELECT count(*) FROM LeftMarks WHERE AliasId = (SELECT Id FROM FolderAlias "
                                  "WHERE ReservePath = '" + folder.toUtf8() + "')";
    EXPECT_EQ(query(catalogue("files.db"), underFirst.constData()).toLongLong(), readable);
}

// Where the record of the read-backs owed names a kept copy, a named pipe,
// a link to /dev/zero, or a copy whose log is a named pipe; and settings
// whose list of grouping presets says it holds 2,147,483,647 lists: the
// start comes up, the one copy that is a file gives its marks, what is no
// file is left as it is, the lying value gives way to the presets the
// program writes when none are stored, and SIGTERM ends it within 2 s.
TEST_F(ReadBackProgramTest, WhatIsNoFileOfItsOwnHoldsUpNeitherItsStartNorItsEnd)
{
    const qint64 readable = writeDamagedCatalogue(2000);
    ASSERT_GT(readable, 0);
    const QDir folder = QFileInfo(catalogue("files.db")).dir();
    const QString copy = folder.filePath(QStringLiteral("files.db.broken-2024-01-01"));
    const QString settings = path(QStringLiteral("home/.config/Larkspin/Larkspin.ini"));
    const auto fifo = [](const QString& at) { ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0); };
    struct Case {
        const char* name;
        std::function<void()> make;
        qint64 marksBack;
    };
    const QList<Case> cases{
        {"a named pipe", [&] { fifo(copy); }, 0},
        {"a link to /dev/zero", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), copy)); }, 0},
        {"a copy whose log is a named pipe",
         [&] {
             ASSERT_TRUE(larkspin::test::writeBytes(copy, m_damaged));
             fifo(copy + QStringLiteral("-wal"));
         },
         readable},
        {"settings whose presets lie",
         [&] {
             ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
             QSettings file(settings, QSettings::IniFormat);
             // A list of lists, of type 9, not null, counted 0x7fffffff.
             file.setValue(QStringLiteral("FavoriteGroupArrayArray"),
                           QByteArray("LKV1\0\0\0\x09\0\x7f\xff\xff\xff\0\0\0\x09\0\0\0\0\0", 22));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : folder.entryList(QDir::Files | QDir::System | QDir::Hidden))
            ASSERT_TRUE(QFile::remove(folder.filePath(name)));
        QFile::remove(settings);
        c.make();
        if (QFileInfo(copy).isSymLink() || QFileInfo::exists(copy)) {
            ASSERT_TRUE(larkspin::test::writeBytes(owedRecord(), "files.db.broken-2024-01-01\tit is damaged\n"));
        }
        const auto program = start({});
        ASSERT_TRUE(waitUntilUp()) << program->readAllStandardError().toStdString();
        if (c.marksBack > 0) {
            EXPECT_TRUE(larkspin::test::waitUntil([&] { return !QFileInfo::exists(owedRecord()); }, 20000));
        }
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(endWith(*program, SIGTERM), 0) << program->readAllStandardError().toStdString();
        EXPECT_LT(timer.elapsed(), 2000);
        EXPECT_EQ(query(catalogue("files.db"), "SELECT count(*) FROM LeftMarks").toLongLong(), c.marksBack);
        if (c.marksBack == 0 && QFileInfo(copy).isSymLink()) {
            EXPECT_EQ(QFileInfo(copy).symLinkTarget(), QStringLiteral("/dev/zero"));
        }
        const QVariant presets = QSettings(settings, QSettings::IniFormat).value(QStringLiteral("FavoriteGroupArrayArray"));
        EXPECT_TRUE(presets.toByteArray().startsWith("LKV1"));
        EXPECT_GT(presets.toByteArray().size(), 22);
    }
}

} // namespace
