// The larkspin program in a real window on an X server of its own (Xvfb),
// driven through its keys as a user drives it (xdotool), with the root
// ~/Pictures of a private home as the shown folder and the photos in a
// folder below it: the marks set in the window stay with each photo's file
// through renames made while the program is closed, and a card formatted
// and shot again while the program shows it shows its new photos unmarked
// at once, the old photos' marks going to their copies at home; a rating
// write cut short by a kill leaves every photo its flag. What the
// program holds is read from its catalogue, read-only, and from the
// window's title (in the large view "position/count   name"). On a
// failure the screen is saved in the test's folder, which is kept.
#include "ProgramProcessSupport.h"
#include "QVPhotoVolumeRoadTestSupport.h"

#include "support/TestPhoto.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using larkspin::test::TestPhoto;
using larkspin::test::waitUntil;

// A photo's row as the catalogue holds it.
struct Row {
    qint64 id = 0;
    QString name;
    qint64 size = 0;
    int flag = 0;
    int angle = 0;
};
using Rows = QList<Row>;

// "name size flag angle" of each row, one a line, with the id in front
// when `withIds`.
std::string describe(const Rows& rows, bool withIds = true)
{
    QStringList lines;
    for (const Row& row : rows)
        lines << (withIds ? QString::number(row.id) + QLatin1Char(' ') : QString())
                     + QStringLiteral("%1 %2 flag %3 turn %4").arg(row.name).arg(row.size).arg(row.flag).arg(row.angle);
    return lines.join(QLatin1Char('\n')).toStdString();
}

std::string joined(const QStringList& names) { return names.join(QLatin1Char(' ')).toStdString(); }

// A camera's name for its photo `n`.
QString cameraName(int n) { return QStringLiteral("IMG_%1.JPG").arg(n, 4, 10, QLatin1Char('0')); }

qint64 sizeOf(const QString& file) { return QFileInfo(file).size(); }

class RealWindowRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed: there is no real window to drive";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QFileInfo(QStringLiteral(LARKSPIN_PROGRAM_BUILD_PATH)).isExecutable());
        m_base = QFileInfo(m_dir.path()).canonicalFilePath();
        for (const char* folder : {"home/.config", "home/.local/share", "home/.cache", "home/Pictures", "runtime"})
            ASSERT_TRUE(QDir().mkpath(path(QLatin1String(folder))));
        ::chmod(QFile::encodeName(path(QStringLiteral("runtime"))).constData(), 0700);
        pictures = path(QStringLiteral("home/Pictures"));
        startServer();
    }

    void TearDown() override
    {
        if (HasFailure())
            keepScreen("end");
        if (m_program && m_program->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_program->processId()), SIGTERM);
            if (!m_program->waitForFinished(10000))
                m_program->kill();
            m_program->waitForFinished(5000);
        }
        for (const QString& mountPoint : std::as_const(m_mounted))
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPoint});
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    QString path(const QString& relative) const { return m_base + QLatin1Char('/') + relative; }

    // ---- The X server and the program in it ----

    // An X server of its own, on the first free display, which it names.
    void startServer()
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        ASSERT_TRUE(m_server.waitForStarted(10000));
        QByteArray named;
        QElapsedTimer timer;
        timer.start();
        while (!named.contains('\n') && timer.elapsed() < 20000 && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(200);
            named += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int display = named.trimmed().toInt(&ok);
        ASSERT_TRUE(ok) << "Xvfb named no display: " << m_server.readAllStandardError().toStdString();
        m_display = QStringLiteral(":%1").arg(display);
    }

    // Runs `program` with `arguments` on the display; its standard output
    // (empty when it failed or took more than 20 s).
    QString run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
            return {};
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return {};
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // The program with `arguments` under the private home, its window on
    // the X server.
    std::unique_ptr<QProcess> launch(const QStringList& arguments) const
    {
        return larkspin::test::startProgram(
            m_base, arguments,
            {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}, {QStringLiteral("DISPLAY"), m_display}},
            QProcess::ForwardedErrorChannel);
    }

    // Starts the program; waits for its window and for it to listen for
    // other starts.
    void start(const QStringList& arguments = {})
    {
        ASSERT_FALSE(m_program && m_program->state() != QProcess::NotRunning) << "the program runs already";
        m_program = launch(arguments);
        m_window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                   QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                   QStringLiteral(".")})
                       .section(QLatin1Char('\n'), 0, 0);
        ASSERT_FALSE(m_window.isEmpty()) << "no window within 20 s" << keepScreen("start");
        ASSERT_TRUE(
            waitUntil([&] { return QFileInfo::exists(path(QStringLiteral("runtime/larkspin/instance"))); }, 20000));
    }
    // A second start with `folder`, which hands it over to the running
    // program and ends.
    void handOver(const QString& folder) const
    {
        const auto second = launch({folder});
        ASSERT_TRUE(second->waitForFinished(20000));
        ASSERT_EQ(second->exitCode(), 0);
    }
    // Quits from the keyboard and waits until the program has ended.
    void quit()
    {
        press({QStringLiteral("ctrl+q")});
        ASSERT_TRUE(m_program->waitForFinished(30000)) << keepScreen("quit");
        ASSERT_EQ(m_program->exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(m_program->exitCode(), 0);
    }

    // ---- The window ----

    // The keys, pressed in the program's window with the keyboard focus.
    void press(const QStringList& keys) const
    {
        const QStringList focused{QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window,
                                  QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")};
        ASSERT_FALSE(run(QStringLiteral("xdotool"), focused + keys + QStringList{QStringLiteral("getwindowfocus")})
                         .isEmpty())
            << "keys " << joined(keys);
    }
    QString title() const { return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), m_window}); }
    // The large view's title on the photo `name` at `position` of `count`.
    static QString largeView(int position, int count, const QString& name)
    {
        return QStringLiteral("%1/%2   %3").arg(position).arg(count).arg(name);
    }
    bool waitForTitle(const QString& wanted, int timeoutMs = 20000) const
    {
        return waitUntil([&] { return title() == wanted; }, timeoutMs);
    }

    // In the large view, from its first photo, the photos `names` in turn:
    // those at the (1-based) `positions` flagged (Space) and, with
    // `turnToo`, turned (Ctrl+R), each seen in the rows `current` answers
    // (one a name, in order) before the next key.
    void mark(const std::function<Rows()>& current, const QStringList& names, const QList<int>& positions,
              bool turnToo)
    {
        const int count = int(names.size());
        const int last = *std::max_element(positions.begin(), positions.end());
        for (int position = 1; position <= last; ++position) {
            const QString& name = names.at(position - 1);
            const auto row = [&] {
                const Rows now = current();
                return now.size() == count ? now.at(position - 1) : Row{};
            };
            ASSERT_TRUE(waitForTitle(largeView(position, count, name))) << keepScreen("at-" + name.toStdString());
            if (positions.contains(position)) {
                press({QStringLiteral("space")});
                ASSERT_TRUE(waitUntil([&] { return row().flag == 1; }, 10000))
                    << describe(current()) << keepScreen("flag-" + name.toStdString());
                // The large view takes no turn while it is still showing or
                // turning its photo; one it took is catalogued at once.
                for (int attempt = 0; turnToo && row().angle == 0 && attempt < 4; ++attempt) {
                    press({QStringLiteral("ctrl+r")});
                    waitUntil([&] { return row().angle != 0; }, 2000);
                }
                if (turnToo) {
                    ASSERT_EQ(row().angle, -90) << describe(current()) << keepScreen("turn-" + name.toStdString());
                }
            }
            if (position < last)
                press({QStringLiteral("Right")});
        }
    }
    // The names the large view lists, from its first photo, the one shown,
    // to the last, each in turn.
    QStringList namesShown() const
    {
        static const QRegularExpression form(QStringLiteral("^(\\d+)/(\\d+)   (.+)$"));
        QRegularExpressionMatch match = form.match(title());
        if (!match.hasMatch() || match.captured(1) != QLatin1String("1"))
            return {QStringLiteral("(not at the large view's first photo: %1)").arg(title())};
        QStringList names;
        const int count = match.captured(2).toInt();
        for (int position = 1;; ++position) {
            names << match.captured(3);
            if (position == count)
                return names;
            press({QStringLiteral("Right")});
            if (!waitUntil([&] { return (match = form.match(title())).captured(1).toInt() == position + 1; }, 10000))
                return names << QStringLiteral("(stuck at %1)").arg(title());
        }
    }

    // The screen saved in the test's folder, which is then kept; says
    // where, for a failure's message.
    std::string keepScreen(const std::string& label)
    {
        m_dir.setAutoRemove(false);
        const QString file = path(QStringLiteral("screen-%1.png").arg(QString::fromStdString(label)));
        if (!QFileInfo::exists(file) && !QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        return "\n(title \"" + title().toStdString() + "\"; screens and catalogue kept in " + m_base.toStdString()
            + ")";
    }

    // ---- The catalogue ----

    // The values of `sql` with `values` bound, as text, read-only.
    QList<QStringList> query(const char* sql, const QStringList& values = {}) const
    {
        QList<QStringList> found;
        const QByteArray uri =
            QUrl::fromLocalFile(path(QStringLiteral("home/.local/share/Larkspin/files.db"))).toEncoded() + "?mode=ro";
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
                for (int i = 0; i < values.size(); ++i)
                    sqlite3_bind_text(statement, i + 1, values.at(i).toUtf8().constData(), -1, SQLITE_TRANSIENT);
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    QStringList row;
                    for (int column = 0; column < sqlite3_column_count(statement); ++column)
                        row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
                    found << row;
                }
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return found;
    }
    // The rows of the folder `folder` of the root `root`, by name.
    Rows rows(const QString& root, const QString& folder) const
    {
        Rows found;
        const auto values = query("SELECT i.Id, i.FileName, i.FileSize, i.FileFlag, i.RotateAngle FROM ImageFile i "
                                  "JOIN Folder f ON f.Id = i.FolderId JOIN FolderAlias a ON a.Id = f.AliasId "
                                  "WHERE a.ReservePath = ?1 AND f.RelativePath = ?2 ORDER BY i.FileName, i.Id",
                                  {root, folder});
        for (const QStringList& row : values)
            found.append({row.at(0).toLongLong(), row.at(1), row.at(2).toLongLong(), row.at(3).toInt(),
                          int(row.at(4).toDouble())});
        return found;
    }
    Rows walk() const { return rows(pictures, QStringLiteral("Walk")); }
    qint64 waitingMarks() const
    {
        const auto values = query("SELECT count(*) FROM LeftMarks");
        return values.isEmpty() ? -1 : values.first().first().toLongLong();
    }
    // Waits until the rows that `current` answers read as `expected`, and
    // stay so for a second.
    static bool settlesAs(const std::function<Rows()>& current, const Rows& expected, int timeoutMs = 20000)
    {
        const std::string wanted = describe(expected);
        return waitUntil([&] { return describe(current()) == wanted; }, timeoutMs)
            && !waitUntil([&] { return describe(current()) != wanted; }, 1000);
    }

    // ---- Photos and cards ----

    // A screenshot as a desktop saves one: a PNG of its own size and
    // colour, without a capture time.
    static void writeScreenshot(const QString& file, int n)
    {
        QImage image(QSize(300 + 40 * n, 200 + 20 * n), QImage::Format_RGB32);
        image.fill(QColor::fromHsv((n * 83) % 360, 180, 220));
        ASSERT_TRUE(image.save(file, "PNG")) << file.toStdString();
    }
    // A camera's photo of its own picture (the label) and size, captured
    // on `day` of the month at a second and sub-second of its own.
    static void writeCameraPhoto(const QString& file, int label, int day)
    {
        const QString captured = QStringLiteral("2024:05:%1 10:20:%2")
                                     .arg(day, 2, 10, QLatin1Char('0'))
                                     .arg(label % 60, 2, 10, QLatin1Char('0'));
        const TestPhoto camera{"Larkspin", "Field", 0, captured.toUtf8(), QByteArray::number(100 + label * 7)};
        ASSERT_TRUE(camera.write(file, TestPhoto::labelled(label, QSize(640 + 24 * (label % 40), 480))))
            << file.toStdString();
    }

    // A FAT image formatted anew (the card formatted in the camera).
    static bool formatCard(const QString& image)
    {
        QFile::remove(image);
        return QProcess::execute(larkspin::test::mkfsPath(), {QStringLiteral("-C"), QStringLiteral("-n"),
                                                              QStringLiteral("CARD"), image, QStringLiteral("16384")})
            == 0;
    }
    // The image mounted on `mountPoint` through FUSE.
    bool mountCard(const QString& image, const QString& mountPoint)
    {
        if (!QDir().mkpath(mountPoint)
            || QProcess::execute(QStringLiteral("fusefat"),
                                 {QStringLiteral("-o"), QStringLiteral("rw+"), image, mountPoint})
                != 0)
            return false;
        m_mounted.append(mountPoint);
        return waitUntil([&] {
            struct stat there {};
            struct stat below {};
            return ::stat(QFile::encodeName(mountPoint).constData(), &there) == 0
                && ::stat(QFile::encodeName(QFileInfo(mountPoint).path()).constData(), &below) == 0
                && there.st_dev != below.st_dev;
        });
    }
    // Takes the card out, as soon as nothing reads it (the program reads
    // a card it was just shown).
    bool unmountCard(const QString& mountPoint)
    {
        if (!waitUntil(
                [&] {
                    QProcess unmount;
                    unmount.start(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPoint});
                    return unmount.waitForFinished(10000) && unmount.exitCode() == 0;
                },
                10000))
            return false;
        m_mounted.removeAll(mountPoint);
        return true;
    }

    // Kills the program (SIGKILL) and waits until it has ended.
    void kill()
    {
        ::kill(pid_t(m_program->processId()), SIGKILL);
        ASSERT_TRUE(m_program->waitForFinished(10000));
    }

    QString pictures;

private:
    QTemporaryDir m_dir;
    QString m_base;
    QProcess m_server;
    QString m_display;
    std::unique_ptr<QProcess> m_program;
    QString m_window;
    QStringList m_mounted;
};

// Four screenshots, the second flagged and turned in the window; the
// second and third swap names while the program is closed: the flag and
// the turn stay with the second's file, on the row it had, and the third
// keeps its own row, unmarked.
TEST_F(RealWindowRoad, TwoScreenshotsSwappedWhileClosedKeepTheirOwnMarks)
{
    const QString walkFolder = pictures + QStringLiteral("/Walk");
    ASSERT_TRUE(QDir().mkpath(walkFolder));
    QStringList names;
    for (int n = 1; n <= 4; ++n) {
        names << QStringLiteral("Screenshot_%1.png").arg(n);
        writeScreenshot(walkFolder + QLatin1Char('/') + names.last(), n);
    }
    const auto shot = [&](int n) { return walkFolder + QLatin1Char('/') + names.at(n - 1); };

    start({pictures});
    ASSERT_TRUE(waitUntil([&] { return walk().size() == 4; }, 30000)) << describe(walk()) << keepScreen("catalogued");
    mark([&] { return walk(); }, names, {2}, true);
    if (HasFatalFailure())
        return;
    const Rows before = walk();
    quit();

    ASSERT_TRUE(QFile::rename(shot(2), walkFolder + QStringLiteral("/swap.png")));
    ASSERT_TRUE(QFile::rename(shot(3), shot(2)));
    ASSERT_TRUE(QFile::rename(walkFolder + QStringLiteral("/swap.png"), shot(3)));
    const Rows expected{
        {before.at(0).id, names.at(0), sizeOf(shot(1)), 0, 0},
        {before.at(2).id, names.at(1), sizeOf(shot(2)), 0, 0},
        {before.at(1).id, names.at(2), sizeOf(shot(3)), 1, -90},
        {before.at(3).id, names.at(3), sizeOf(shot(4)), 0, 0},
    };

    start();
    EXPECT_TRUE(settlesAs([&] { return walk(); }, expected))
        << "before the swap:\n" << describe(before) << "\nnow:\n" << describe(walk()) << "\nwanted:\n"
        << describe(expected) << keepScreen("swapped");
    EXPECT_EQ(waitingMarks(), 0);
    quit();
    EXPECT_EQ(describe(walk()), describe(expected)) << "after the quit";
}

// Six camera photos, all flagged in the window; each moves to the next
// number while the program is closed, the last first: at the next start
// each photo's row is at its file's new name, flagged, nothing waits, and
// the window lists each name once.
TEST_F(RealWindowRoad, CameraPhotosRenumberedUpWhileClosedKeepTheirRowsAndFlags)
{
    const QString walkFolder = pictures + QStringLiteral("/Walk");
    ASSERT_TRUE(QDir().mkpath(walkFolder));
    const auto photo = [&](int n) { return walkFolder + QLatin1Char('/') + cameraName(n); };
    QStringList names;
    for (int n = 1; n <= 6; ++n) {
        names << cameraName(n);
        writeCameraPhoto(photo(n), n, 1);
    }

    start({pictures});
    ASSERT_TRUE(waitUntil([&] { return walk().size() == 6; }, 30000)) << describe(walk()) << keepScreen("catalogued");
    mark([&] { return walk(); }, names, {1, 2, 3, 4, 5, 6}, false);
    if (HasFatalFailure())
        return;
    const Rows before = walk();
    quit();

    for (int n = 6; n >= 1; --n)
        ASSERT_TRUE(QFile::rename(photo(n), photo(n + 1)));
    Rows expected;
    QStringList renamed;
    for (int n = 1; n <= 6; ++n) {
        expected.append({before.at(n - 1).id, cameraName(n + 1), sizeOf(photo(n + 1)), 1, 0});
        renamed << cameraName(n + 1);
    }
    QList<qint64> sizes;
    for (const Row& row : expected)
        sizes.append(row.size);
    std::sort(sizes.begin(), sizes.end());
    ASSERT_EQ(std::adjacent_find(sizes.begin(), sizes.end()), sizes.end()) << "photos of one size";

    start({pictures});
    EXPECT_TRUE(settlesAs([&] { return walk(); }, expected))
        << "before the renumbering:\n" << describe(before) << "\nnow:\n" << describe(walk()) << "\nwanted:\n"
        << describe(expected) << keepScreen("renumbered");
    EXPECT_EQ(waitingMarks(), 0);
    ASSERT_TRUE(waitForTitle(largeView(1, 6, renamed.first()))) << keepScreen("shown");
    EXPECT_EQ(joined(namesShown()), joined(renamed)) << keepScreen("listed");
    quit();
    EXPECT_EQ(describe(walk()), describe(expected)) << "after the quit";
}

// A card, a root of its own, with three photos flagged and turned in the
// window and copied home; shown again, it is taken out, formatted and shot
// again under the same names, and put back while the program runs: within
// 5 s its rows are the new photos', unmarked, and the window lists each of
// them once; the home copies, shown, hold the flags and turns.
TEST_F(RealWindowRoad, ACardShotAgainWhileShownShowsItsNewPhotosUnmarked)
{
    if (const QString missing = larkspin::test::whyNoFuseFat(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString image = path(QStringLiteral("card.img"));
    const QString card = path(QStringLiteral("media/CARD"));
    const QString dcim = QStringLiteral("DCIM/100CAMRA");
    const QStringList names{cameraName(1), cameraName(2), cameraName(3)};
    ASSERT_TRUE(formatCard(image));
    if (!mountCard(image, card))
        GTEST_SKIP() << "fusefat could not mount a FAT image here";
    ASSERT_TRUE(QDir().mkpath(card + QLatin1Char('/') + dcim));
    for (int n = 1; n <= 3; ++n)
        writeCameraPhoto(card + QLatin1Char('/') + dcim + QLatin1Char('/') + names.at(n - 1), n, 1);
    const auto onCard = [&] { return rows(card, dcim); };
    const auto atHome = [&] { return rows(pictures, QStringLiteral("100CAMRA")); };

    start({card});
    ASSERT_TRUE(waitUntil([&] { return onCard().size() == 3; }, 30000))
        << describe(onCard()) << keepScreen("catalogued");
    mark(onCard, names, {1, 2, 3}, true);
    if (HasFatalFailure())
        return;
    QList<qint64> oldIds;
    for (const Row& row : onCard())
        oldIds.append(row.id);

    // Copied home and shown there; then the card again, from the browser,
    // whose title is its folder's name, to the card's large view.
    QProcess copy;
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-a"), card + QLatin1Char('/') + dcim, pictures + QStringLiteral("/100CAMRA")});
    ASSERT_TRUE(copy.waitForFinished(20000) && copy.exitCode() == 0);
    handOver(pictures);
    ASSERT_TRUE(waitUntil([&] { return atHome().size() == 3; }, 30000)) << describe(atHome()) << keepScreen("home");
    ASSERT_TRUE(waitForTitle(largeView(1, 3, names.first()))) << keepScreen("home-shown");
    press({QStringLiteral("Escape")});
    ASSERT_TRUE(waitForTitle(QStringLiteral("Pictures"))) << keepScreen("browser");
    handOver(card);
    ASSERT_TRUE(waitForTitle(largeView(1, 3, names.first()))) << keepScreen("card-shown");

    // Formatted and shot again: the new photos written on the fresh image
    // mounted elsewhere, then the card put back.
    ASSERT_TRUE(unmountCard(card));
    ASSERT_TRUE(formatCard(image));
    const QString staging = path(QStringLiteral("staging"));
    ASSERT_TRUE(mountCard(image, staging));
    ASSERT_TRUE(QDir().mkpath(staging + QLatin1Char('/') + dcim));
    for (int n = 1; n <= 3; ++n)
        writeCameraPhoto(staging + QLatin1Char('/') + dcim + QLatin1Char('/') + names.at(n - 1), 20 + n, 9);
    ASSERT_TRUE(unmountCard(staging));
    ASSERT_TRUE(mountCard(image, card));
    QElapsedTimer sinceMount;
    sinceMount.start();
    Rows fresh;
    for (const QString& name : names)
        fresh.append({0, name, sizeOf(card + QLatin1Char('/') + dcim + QLatin1Char('/') + name), 0, 0});

    const auto shownAgain = [&] {
        const Rows now = onCard();
        return describe(now, false) == describe(fresh, false)
            && std::none_of(now.begin(), now.end(), [&](const Row& row) { return oldIds.contains(row.id); })
            && title().startsWith(QStringLiteral("1/3   "));
    };
    EXPECT_TRUE(waitUntil(shownAgain, 5000))
        << "the card's rows " << sinceMount.elapsed() << " ms after its return:\n"
        << describe(onCard()) << "\nthe new photos:\n" << describe(fresh, false) << keepScreen("card-again");
    EXPECT_EQ(joined(namesShown()), joined(names)) << keepScreen("card-listed");

    // The old photos' marks are their copies' at home.
    handOver(pictures);
    Rows copies;
    for (const QString& name : names)
        copies.append({0, name, sizeOf(pictures + QStringLiteral("/100CAMRA/") + name), 1, -90});
    EXPECT_TRUE(waitUntil([&] { return describe(atHome(), false) == describe(copies, false); }, 20000))
        << describe(atHome()) << keepScreen("home-marked");
    quit();
    EXPECT_EQ(describe(onCard(), false), describe(fresh, false)) << "after the quit";
    EXPECT_EQ(describe(atHome(), false), describe(copies, false)) << "after the quit";
}

// Bursts of one scene each: photos of one picture and one capture time
// (without sub-seconds), told apart by their metadata alone, all flagged in
// the window; all given a rating, and the program killed once its tool has
// written the rating into a third of the files (each written anew): at the
// next start every photo keeps its row and its flag, and nothing waits.
TEST_F(RealWindowRoad, ARatingWriteCutShortByAKillLeavesEveryPhotoItsFlag)
{
    const QString walkFolder = pictures + QStringLiteral("/Walk");
    ASSERT_TRUE(QDir().mkpath(walkFolder));
    const auto photo = [&](int n) { return walkFolder + QLatin1Char('/') + cameraName(n); };
    constexpr int bursts = 6;
    constexpr int shots = 10;
    QStringList names;
    for (int burst = 0; burst < bursts; ++burst)
        for (int shot = 1; shot <= shots; ++shot) {
            const int n = burst * shots + shot;
            names << cameraName(n);
            const TestPhoto camera{"Larkspin", "Field-" + QByteArray::number(n).rightJustified(3, '0'), 0,
                                   QStringLiteral("2024:05:01 10:2%1:00").arg(burst).toUtf8(), {}};
            ASSERT_TRUE(camera.write(photo(n), TestPhoto::labelled(100 + burst, QSize(640, 480))));
        }
    // How many photos' files were written anew since `before` (their inodes).
    const auto inodes = [&] {
        QList<quint64> found;
        for (int n = 1; n <= int(names.size()); ++n) {
            struct stat st {};
            found << (::stat(QFile::encodeName(photo(n)).constData(), &st) == 0 ? quint64(st.st_ino) : 0);
        }
        return found;
    };
    const auto writtenSince = [&](const QList<quint64>& before) {
        const QList<quint64> now = inodes();
        int written = 0;
        for (qsizetype i = 0; i < now.size(); ++i)
            written += now.at(i) != before.at(i) ? 1 : 0;
        return written;
    };
    const auto allFlagged = [&] {
        const Rows now = walk();
        return now.size() == names.size()
            && std::all_of(now.begin(), now.end(), [](const Row& row) { return row.flag == 1; });
    };

    start({pictures});
    ASSERT_TRUE(waitUntil([&] { return walk().size() == names.size(); }, 30000))
        << describe(walk()) << keepScreen("catalogued");
    ASSERT_TRUE(waitForTitle(largeView(1, int(names.size()), names.first()))) << keepScreen("shown");
    press({QStringLiteral("Escape")});
    ASSERT_TRUE(waitForTitle(QStringLiteral("Pictures"))) << keepScreen("browser");
    press({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+g")});
    ASSERT_TRUE(waitUntil(allFlagged, 20000)) << describe(walk()) << keepScreen("flagged");
    const Rows before = walk();

    const QList<quint64> unwritten = inodes();
    press({QStringLiteral("ctrl+3")});
    ASSERT_TRUE(waitUntil([&] { return writtenSince(unwritten) >= names.size() / 3; }, 20000))
        << writtenSince(unwritten) << " files written with the rating" << keepScreen("rated");
    kill();
    if (HasFatalFailure())
        return;
    // (What the next start finds half done.)
    const int writtenAtKill = writtenSince(unwritten);
    ASSERT_LT(writtenAtKill, names.size()) << "the write ended before the kill";

    start({pictures});
    EXPECT_TRUE(waitUntil(allFlagged, 30000) && !waitUntil([&] { return !allFlagged(); }, 2000))
        << writtenAtKill << " files written when the program was killed; before:\n"
        << describe(before) << "\nnow:\n" << describe(walk()) << keepScreen("after-kill");
    EXPECT_EQ(waitingMarks(), 0);
    quit();
}

} // namespace
