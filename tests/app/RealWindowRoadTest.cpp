// The larkspin program in a real window on an X server of its own (Xvfb),
// driven through its keys as a user drives it (xdotool), with the root
// ~/Pictures of a private home as the shown folder and the photos in
// folders below it: the marks set in the window stay with each photo's
// file through renames made while the program is closed or while it shows
// them, through another program's rewrite of every file of a folder while
// it is closed, and through an edit that keeps the old file beside its
// photo while shown; and a card formatted and shot again while the program
// shows it shows its new photos unmarked at once, the old photos' marks
// going to their copies at home; a rating write cut short by a kill
// leaves every photo its flag. What the program holds is read from its
// catalogue, read-only, and from the window's title (in the large view
// "position/count   name"). On a failure the screen is saved in the
// test's folder, which is kept.
#include "QVPhotoVolumeRoadTestSupport.h"
#include "RealWindowSupport.h"

#include "support/TestPhoto.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include <sqlite3.h>
#include <sys/stat.h>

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

// The rows of `now` that differ from those of `wanted` at their place
// (the first `most` of them), and how many rows each has.
std::string differences(const Rows& now, const Rows& wanted, int most = 20)
{
    QStringList lines{QStringLiteral("%1 rows (%2 wanted); the first that differ:").arg(now.size()).arg(wanted.size())};
    const auto at = [](const Rows& rows, qsizetype i) {
        return i < rows.size() ? QString::fromStdString(describe({rows.at(i)})) : QStringLiteral("(none)");
    };
    for (qsizetype i = 0; i < std::max(now.size(), wanted.size()) && lines.size() <= most; ++i)
        if (at(now, i) != at(wanted, i))
            lines << QStringLiteral("%1 | wanted %2").arg(at(now, i), at(wanted, i));
    return lines.join(QLatin1Char('\n')).toStdString();
}

std::string joined(const QStringList& names) { return names.join(QLatin1Char(' ')).toStdString(); }

// A camera's name for its photo `n`.
QString cameraName(int n) { return QStringLiteral("IMG_%1.JPG").arg(n, 4, 10, QLatin1Char('0')); }

qint64 sizeOf(const QString& file) { return QFileInfo(file).size(); }

class RealWindowRoad : public larkspin::test::RealWindowFixture {
protected:
    void TearDown() override
    {
        RealWindowFixture::TearDown();
        for (const QString& mountPoint : std::as_const(m_mounted))
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPoint});
    }

    // ---- The window ----

    // The keys that flag a photo and turn it, and the turn's angle as the
    // catalogue holds it.
    struct MarkKeys {
        QString flag;
        QString turn;
        int angle = 0;
    };
    static MarkKeys largeViewKeys() { return {QStringLiteral("space"), QStringLiteral("ctrl+r"), -90}; }
    static MarkKeys menuKeys() { return {QStringLiteral("ctrl+g"), QStringLiteral("ctrl+l"), 90}; }

    // In the large view, from its first photo, the photos `names` in turn:
    // those at the (1-based) positions `flagged` flagged and those at
    // `turned` turned, with `keys`, each mark seen in the rows `current`
    // answers (one a name, in order) before the next key.
    void mark(const std::function<Rows()>& current, const QStringList& names, const QList<int>& flagged,
              const QList<int>& turned = {}, const MarkKeys& keys = largeViewKeys())
    {
        const int count = int(names.size());
        const QList<int> marked = flagged + turned;
        const int last = *std::max_element(marked.begin(), marked.end());
        for (int position = 1; position <= last; ++position) {
            const QString& name = names.at(position - 1);
            const auto row = [&] {
                const Rows now = current();
                return now.size() == count ? now.at(position - 1) : Row{};
            };
            ASSERT_TRUE(waitForTitle(largeView(position, count, name))) << keepScreen("at-" + name.toStdString());
            if (flagged.contains(position)) {
                ASSERT_TRUE(press({keys.flag}));
                ASSERT_TRUE(waitUntil([&] { return row().flag == 1; }, 10000))
                    << describe(current()) << keepScreen("flag-" + name.toStdString());
            }
            if (turned.contains(position)) {
                // The large view takes no turn while it is still showing or
                // turning its photo; one it took is catalogued soon after
                // (later on a busy machine: a turn pressed again too soon
                // would turn the photo twice). A start's scan still going
                // on may bring the view back to the photo it was opened at:
                // the turn is pressed on this photo.
                for (int attempt = 0; row().angle == 0 && attempt < 3; ++attempt) {
                    for (int step = 0; title() != largeView(position, count, name) && step < count; ++step) {
                        const int at = title().section(QLatin1Char('/'), 0, 0).toInt();
                        ASSERT_TRUE(press({at < position ? QStringLiteral("Right") : QStringLiteral("Left")}));
                        waitUntil([&] { return title().section(QLatin1Char('/'), 0, 0).toInt() != at; }, 5000);
                    }
                    ASSERT_TRUE(press({keys.turn}));
                    waitUntil([&] { return row().angle != 0; }, 20000);
                }
                ASSERT_EQ(row().angle, keys.angle) << describe(current()) << keepScreen("turn-" + name.toStdString());
            }
            if (position < last) {
                ASSERT_TRUE(press({QStringLiteral("Right")}));
            }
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
            if (!press({QStringLiteral("Right")})
                || !waitUntil([&] { return (match = form.match(title())).captured(1).toInt() == position + 1; }, 10000))
                return names << QStringLiteral("(stuck at %1)").arg(title());
        }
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
    // The marks that wait for their files, as the rows they left (by the
    // name they had; the id the row's).
    Rows waiting() const
    {
        Rows found;
        for (const QStringList& entry :
             query("SELECT FileId, FileName, FileSize, FileFlag, RotateAngle FROM LeftMarks ORDER BY FileName, Id"))
            found.append({entry.at(0).toLongLong(), entry.at(1), entry.at(2).toLongLong(), entry.at(3).toInt(),
                          int(entry.at(4).toDouble())});
        return found;
    }
    // Waits until the rows that `current` answers read as `expected` (with
    // their ids, when `withIds`), and stay so for a second.
    static bool settlesAs(const std::function<Rows()>& current, const Rows& expected, int timeoutMs = 20000,
                          bool withIds = true)
    {
        const std::string wanted = describe(expected, withIds);
        return waitUntil([&] { return describe(current(), withIds) == wanted; }, timeoutMs)
            && !waitUntil([&] { return describe(current(), withIds) != wanted; }, 1000);
    }

    // ---- Photos and cards ----

    // Runs `program` with `arguments` in `folder`, as a user runs it in a
    // terminal there; whether it ended with status 0 within a minute.
    static bool runIn(const QString& folder, const QString& program, const QStringList& arguments)
    {
        QProcess tool;
        tool.setWorkingDirectory(folder);
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool.start(program, arguments);
        if (!tool.waitForFinished(60000)) {
            tool.kill();
            tool.waitForFinished(5000);
            return false;
        }
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }
    // The inode of each file of `folder`, by name.
    static QHash<QString, quint64> inodesIn(const QString& folder)
    {
        QHash<QString, quint64> inodes;
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            struct stat status {};
            if (::stat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &status) == 0)
                inodes.insert(name, quint64(status.st_ino));
        }
        return inodes;
    }
    // The label of the picture that the file at `file` shows; -1 when it
    // shows none.
    static int labelIn(const QString& file) { return TestPhoto::labelOf(QImage(file)); }

    // A screenshot as a desktop saves one: a PNG of its own size and
    // colour, without a capture time.
    static void writeScreenshot(const QString& file, int n)
    {
        QImage image(QSize(300 + 40 * n, 200 + 20 * n), QImage::Format_RGB32);
        image.fill(QColor::fromHsv((n * 83) % 360, 180, 220));
        ASSERT_TRUE(image.save(file, "PNG")) << file.toStdString();
    }
    // A camera's photo of its own picture (the label) and size (`size`,
    // widened by up to one and a half times its width), captured on `day`
    // of the month at a second (from 10:20) and sub-second of its own.
    static void writeCameraPhoto(const QString& file, int label, int day, QSize size = {640, 480})
    {
        const QString captured = QStringLiteral("2024:05:%1 10:%2:%3")
                                     .arg(day, 2, 10, QLatin1Char('0'))
                                     .arg(20 + label / 60, 2, 10, QLatin1Char('0'))
                                     .arg(label % 60, 2, 10, QLatin1Char('0'));
        const TestPhoto camera{"Larkspin", "Field", 0, captured.toUtf8(), QByteArray::number(100 + label * 7)};
        ASSERT_TRUE(camera.write(
            file, TestPhoto::labelled(label, size + QSize(size.width() * 3 / 80 * (label % 40), 0))))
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
    // The card at `card` taken out, formatted and shot again (photos of
    // other pictures under `names` in its folder `dcim`, written on the
    // fresh image mounted elsewhere), and put back.
    void shootCardAgain(const QString& image, const QString& card, const QString& dcim, const QStringList& names)
    {
        ASSERT_TRUE(unmountCard(card));
        ASSERT_TRUE(formatCard(image));
        const QString staging = path(QStringLiteral("staging"));
        ASSERT_TRUE(mountCard(image, staging));
        ASSERT_TRUE(QDir().mkpath(staging + QLatin1Char('/') + dcim));
        for (int n = 1; n <= names.size(); ++n)
            writeCameraPhoto(staging + QLatin1Char('/') + dcim + QLatin1Char('/') + names.at(n - 1), 20 + n, 9);
        ASSERT_TRUE(unmountCard(staging));
        ASSERT_TRUE(mountCard(image, card));
    }
    // The rows of the new photos `names` in `folder`: unmarked.
    static Rows freshOn(const QString& folder, const QStringList& names)
    {
        Rows fresh;
        for (const QString& name : names)
            fresh.append({0, name, sizeOf(folder + QLatin1Char('/') + name), 0, 0});
        return fresh;
    }
    // Whether the rows `now` are those of the new photos `fresh`, none of
    // them on a row of `oldIds`.
    static bool areNew(const Rows& now, const Rows& fresh, const QList<qint64>& oldIds)
    {
        return describe(now, false) == describe(fresh, false)
            && std::none_of(now.begin(), now.end(), [&](const Row& row) { return oldIds.contains(row.id); });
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

private:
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
    mark([&] { return walk(); }, names, {2}, {2});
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
    mark([&] { return walk(); }, names, {1, 2, 3, 4, 5, 6});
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
    mark(onCard, names, {1, 2, 3}, {1, 2, 3});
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
    ASSERT_TRUE(press({QStringLiteral("Escape")}));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Pictures"))) << keepScreen("browser");
    handOver(card);
    ASSERT_TRUE(waitForTitle(largeView(1, 3, names.first()))) << keepScreen("card-shown");

    shootCardAgain(image, card, dcim, names);
    if (HasFatalFailure())
        return;
    QElapsedTimer sinceMount;
    sinceMount.start();
    const Rows fresh = freshOn(card + QLatin1Char('/') + dcim, names);
    const auto shownAgain = [&] {
        return areNew(onCard(), fresh, oldIds) && title().startsWith(QStringLiteral("1/3   "));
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

// Three folders of ten photos that only their pictures tell apart, each
// of one pixel size: a burst sharing one capture time to the second, JPEGs
// a messenger stripped of their metadata, and PNG screenshots. In each,
// three photos flagged and one turned with the menu's shortcuts; while the
// program is closed another program writes a tag into every file of each
// folder, one run a folder, each file written anew through a temporary
// file (ext4 hands the inode it frees to the next file written): at the
// next start each flag and turn is on the photo that shows its picture,
// on that photo's own row, nothing waits, and the window lists 30 photos.
TEST_F(RealWindowRoad, ATagWrittenIntoEveryPhotoWhileClosedLeavesEachMarkOnItsPhoto)
{
    struct Kind {
        QString folder;
        QString name; // with %1 for the photo's number
        std::function<bool(const QString& file, const QImage& picture)> write;
    };
    const TestPhoto burst{"Larkspin", "Burst", 0, "2024:05:01 10:20:30", {}};
    const QList<Kind> kinds{
        {QStringLiteral("Burst"), QStringLiteral("IMG_%1.JPG"),
         [&](const QString& file, const QImage& picture) { return burst.write(file, picture); }},
        {QStringLiteral("Stripped"), QStringLiteral("IMG-20240501-WA%1.jpg"),
         [](const QString& file, const QImage& picture) { return TestPhoto{}.write(file, picture); }},
        {QStringLiteral("Screenshots"), QStringLiteral("Screenshot_%1.png"),
         [](const QString& file, const QImage& picture) { return picture.save(file, "PNG"); }},
    };
    const int perFolder = 10;
    const QList<int> flagged{2, 3, 9};
    const QList<int> turned{6};
    // The photo `n` of the kind `k`: its name, and the label its picture
    // carries (one of its own in all three folders).
    const auto nameOf = [&](int k, int n) { return kinds.at(k).name.arg(n, 4, 10, QLatin1Char('0')); };
    const auto labelOf = [&](int k, int n) { return 100 * (k + 1) + n; };
    const auto folderOf = [&](int k) { return pictures + QLatin1Char('/') + kinds.at(k).folder; };
    const auto current = [&](int k) { return [&, k] { return rows(pictures, kinds.at(k).folder); }; };

    QList<QStringList> names;
    for (int k = 0; k < kinds.size(); ++k) {
        ASSERT_TRUE(QDir().mkpath(folderOf(k)));
        names.append(QStringList{});
        for (int n = 1; n <= perFolder; ++n) {
            names[k] << nameOf(k, n);
            const QString file = folderOf(k) + QLatin1Char('/') + names[k].last();
            ASSERT_TRUE(kinds.at(k).write(file, TestPhoto::labelled(labelOf(k, n), QSize(640, 480))))
                << file.toStdString();
        }
    }

    start({pictures});
    const auto catalogued = [&] {
        for (int k = 0; k < kinds.size(); ++k)
            if (current(k)().size() != perFolder)
                return false;
        return true;
    };
    ASSERT_TRUE(waitUntil(catalogued, 30000)) << keepScreen("catalogued");
    // The marks each label's photo was given, and its row.
    QHash<int, Row> marked;
    for (int k = 0; k < kinds.size(); ++k) {
        handOver(folderOf(k));
        mark(current(k), names.at(k), flagged, turned, menuKeys());
        if (HasFatalFailure())
            return;
        const Rows before = current(k)();
        for (int n = 1; n <= perFolder; ++n)
            marked.insert(labelOf(k, n), before.at(n - 1));
    }
    quit();

    // How many files took an inode that another file of their folder had.
    int handedOn = 0;
    for (int k = 0; k < kinds.size(); ++k) {
        const QHash<QString, quint64> before = inodesIn(folderOf(k));
        ASSERT_TRUE(runIn(pictures, QStringLiteral("exiftool"),
                          {QStringLiteral("-q"), QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                           QStringLiteral("-Artist=Someone"), kinds.at(k).folder}));
        const QHash<QString, quint64> after = inodesIn(folderOf(k));
        ASSERT_EQ(after.size(), perFolder) << "the tool left files behind";
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (before.value(it.key()) != it.value() && before.key(it.value()).size() > 0)
                ++handedOn;
    }

    start({pictures});
    QList<Rows> settled;
    for (int k = 0; k < kinds.size(); ++k) {
        SCOPED_TRACE(kinds.at(k).folder.toStdString());
        Rows& expected = settled.emplace_back();
        for (const QString& name : names.at(k)) {
            const QString file = folderOf(k) + QLatin1Char('/') + name;
            const Row& was = marked.value(labelIn(file));
            ASSERT_EQ(was.name, name) << "the tool changed the picture of " << file.toStdString();
            expected.append({was.id, name, sizeOf(file), was.flag, was.angle});
        }
        EXPECT_TRUE(settlesAs(current(k), expected, 30000))
            << handedOn << " files of 30 took another's inode\nnow:\n"
            << describe(current(k)()) << "\nwanted:\n" << describe(expected)
            << keepScreen("tagged-" + kinds.at(k).folder.toStdString());
    }
    EXPECT_EQ(waitingMarks(), 0);
    static const QRegularExpression allThirty(QStringLiteral("^\\d+/30   "));
    EXPECT_TRUE(waitUntil([&] { return allThirty.match(title()).hasMatch(); }, 10000)) << keepScreen("listed");
    ASSERT_TRUE(press({QStringLiteral("Escape")}));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Pictures"))) << keepScreen("browser");
    screen("tagged");
    quit();
    for (int k = 0; k < kinds.size(); ++k)
        EXPECT_EQ(describe(current(k)()), describe(settled.at(k)))
            << "after the quit, in " << kinds.at(k).folder.toStdString();
}

// Three camera photos, the first flagged and turned and the second turned
// in the window; while the window shows the first, another program shifts
// its dates and keeps the old file beside it as IMG_0001.jpg_original (the
// photo's file renamed, the edited one written anew at its name): the marks
// stay with the photo at its name, on its row, and the backup is a photo of
// its own on a new row, unmarked, with nothing waiting; so at each of three
// starts after, where the window lists each of the four once.
TEST_F(RealWindowRoad, AnEditThatKeepsABackupWhileShownLeavesTheMarksWithThePhoto)
{
    const QString walkFolder = pictures + QStringLiteral("/Walk");
    ASSERT_TRUE(QDir().mkpath(walkFolder));
    const auto file = [&](const QString& name) { return walkFolder + QLatin1Char('/') + name; };
    QStringList names;
    for (int n = 1; n <= 3; ++n) {
        names << QStringLiteral("IMG_%1.jpg").arg(n, 4, 10, QLatin1Char('0'));
        writeCameraPhoto(file(names.last()), n, 1);
    }
    const QString backup = names.first() + QStringLiteral("_original");

    start({pictures});
    ASSERT_TRUE(waitUntil([&] { return walk().size() == 3; }, 30000)) << describe(walk()) << keepScreen("catalogued");
    mark([&] { return walk(); }, names, {1}, {1, 2});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(press({QStringLiteral("Left")}));
    ASSERT_TRUE(waitForTitle(largeView(1, 3, names.first()))) << keepScreen("first");
    const Rows before = walk();

    ASSERT_TRUE(runIn(walkFolder, QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-AllDates+=1"),
                                                                names.first()}));
    ASSERT_TRUE(QFileInfo::exists(file(backup)));
    Rows expected{
        {before.at(0).id, names.at(0), sizeOf(file(names.at(0))), 1, -90},
        {0, backup, sizeOf(file(backup)), 0, 0},
        {before.at(1).id, names.at(1), sizeOf(file(names.at(1))), 0, -90},
        {before.at(2).id, names.at(2), sizeOf(file(names.at(2))), 0, 0},
    };
    EXPECT_TRUE(settlesAs([&] { return walk(); }, expected, 20000, false))
        << "before the edit:\n" << describe(before) << "\nnow:\n" << describe(walk()) << "\nwanted:\n"
        << describe(expected, false) << keepScreen("edited");
    const Rows edited = walk();
    ASSERT_EQ(edited.size(), 4);
    expected[1].id = edited.at(1).id;
    EXPECT_EQ(describe(edited), describe(expected)) << "the photos' own rows";
    EXPECT_FALSE(std::any_of(before.begin(), before.end(), [&](const Row& row) { return row.id == expected[1].id; }))
        << "the backup took a photo's row:\n" << describe(edited);
    EXPECT_EQ(waitingMarks(), 0);
    static const QRegularExpression allFour(QStringLiteral("^\\d+/4   "));
    EXPECT_TRUE(waitUntil([&] { return allFour.match(title()).hasMatch(); }, 10000)) << keepScreen("listed");
    quit();

    const QStringList listed{names.at(0), backup, names.at(1), names.at(2)};
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("start " + std::to_string(round) + " after the edit");
        start({pictures});
        EXPECT_TRUE(settlesAs([&] { return walk(); }, expected))
            << "now:\n" << describe(walk()) << "\nwanted:\n" << describe(expected) << keepScreen("restarted");
        EXPECT_EQ(waitingMarks(), 0);
        ASSERT_TRUE(waitForTitle(largeView(1, 4, names.first()))) << keepScreen("shown");
        EXPECT_EQ(joined(namesShown()), joined(listed)) << keepScreen("listed");
        quit();
    }
}

// A thousand camera photos, all flagged at once in the browser, then, a
// key at a time from the first, some flags taken off again and some photos
// turned either way; while the browser shows them, the folder is
// renumbered down with mv one photo at a time (the first deleted, each
// moved to the name before), and once that has settled, up again (the last
// first): each time every photo's marks are on its own row at its new
// name, only the deleted photo's marks wait, and the window lists 999
// photos; so too at the next start.
TEST_F(RealWindowRoad, AThousandPhotosRenumberedDownAndUpWhileShownKeepEveryMark)
{
    const int count = 1000;
    const QString walkFolder = pictures + QStringLiteral("/Walk");
    ASSERT_TRUE(QDir().mkpath(walkFolder));
    const auto photo = [&](int n) { return walkFolder + QLatin1Char('/') + cameraName(n); };
    for (int n = 1; n <= count; ++n)
        writeCameraPhoto(photo(n), n, 2, QSize(320, 240));

    start({pictures});
    ASSERT_TRUE(waitUntil([&] { return walk().size() == count; }, 120000)) << walk().size() << keepScreen("catalogued");
    ASSERT_TRUE(waitForTitle(largeView(1, count, cameraName(1)))) << keepScreen("shown");
    ASSERT_TRUE(press({QStringLiteral("Escape")}));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Pictures"))) << keepScreen("browser");
    ASSERT_TRUE(press({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+g")}));
    ASSERT_TRUE(waitUntil(
        [&] {
            const Rows now = walk();
            return std::all_of(now.begin(), now.end(), [](const Row& row) { return row.flag == 1; });
        },
        20000))
        << keepScreen("all-flagged");
    // The first photo alone selected: the large view's first, back in the
    // browser.
    ASSERT_TRUE(press({QStringLiteral("Return")}));
    ASSERT_TRUE(waitUntil([&] { return title().endsWith(QStringLiteral(".JPG")); }, 10000)) << keepScreen("large");
    ASSERT_TRUE(press({QStringLiteral("ctrl+Left")}));
    ASSERT_TRUE(waitForTitle(largeView(1, count, cameraName(1)))) << keepScreen("first");
    ASSERT_TRUE(press({QStringLiteral("Escape")}));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Pictures"))) << keepScreen("browser-first");

    // A stop every one or two photos, each with one of five marks: its
    // turn right, its flag off, nothing, its turn left, or both.
    QList<Row> intended;
    for (int n = 1; n <= count; ++n)
        intended.append({0, cameraName(n), sizeOf(photo(n)), 1, 0});
    QStringList keys;
    for (int stop = 0, n = 1;; ++stop) {
        Row& row = intended[n - 1];
        switch (stop % 5) {
        case 0:
            keys << QStringLiteral("ctrl+r");
            row.angle = -90;
            break;
        case 1:
            keys << QStringLiteral("ctrl+g");
            row.flag = 0;
            break;
        case 3:
            keys << QStringLiteral("ctrl+l");
            row.angle = 90;
            break;
        case 4:
            keys << QStringLiteral("ctrl+g") << QStringLiteral("ctrl+r");
            row.flag = 0;
            row.angle = -90;
            break;
        default:
            break;
        }
        const int step = stop % 3 == 1 ? 2 : 1;
        if (n + step > count)
            break;
        for (int i = 0; i < step; ++i)
            keys << QStringLiteral("Right");
        n += step;
    }
    for (qsizetype first = 0; first < keys.size(); first += 150)
        ASSERT_TRUE(inWindow(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("5")}
                             + keys.mid(first, 150)));
    ASSERT_TRUE(settlesAs([&] { return walk(); }, intended, 30000, false))
        << "the marks set through the keys:\n" << describe(walk(), false).substr(0, 2000) << keepScreen("marked");
    const Rows before = walk();

    // The rows wanted where the photo `n` is at the name of `n + shift`,
    // for each photo from `from`.
    const auto renumbered = [&](int from, int shift) {
        Rows expected;
        for (int n = from; n <= count; ++n)
            expected.append({before.at(n - 1).id, cameraName(n + shift), before.at(n - 1).size,
                             before.at(n - 1).flag, before.at(n - 1).angle});
        return expected;
    };
    const Rows firstLeft{before.first()};
    // Waits until the folder is `expected` and only the first photo's
    // marks wait, and the window lists a photo for each row.
    const auto settles = [&](const Rows& expected, const std::string& label) {
        EXPECT_TRUE(settlesAs([&] { return walk(); }, expected, 60000))
            << differences(walk(), expected) << keepScreen(label);
        EXPECT_EQ(describe(waiting()), describe(firstLeft)) << "the marks that wait";
        // The large view counts the photos: the one shown, or, from the
        // browser, one it selects (its selection may have gone with its
        // file); then the browser again.
        if (title() == QLatin1String("Pictures")) {
            ASSERT_TRUE(press({QStringLiteral("Right"), QStringLiteral("Return")}));
        }
        const QRegularExpression listed(QStringLiteral("^\\d+/%1   ").arg(expected.size()));
        EXPECT_TRUE(waitUntil([&] { return listed.match(title()).hasMatch(); }, 10000))
            << keepScreen(label + "-listed");
        ASSERT_TRUE(press({QStringLiteral("Escape")}));
        ASSERT_TRUE(waitForTitle(QStringLiteral("Pictures"))) << keepScreen(label + "-browser");
    };

    // mv run for each photo from `from` to `to` (in that order) to the
    // name `shift` on.
    const auto moveEach = [&](int from, int to, int shift) {
        return runIn(walkFolder, QStringLiteral("bash"),
                     {QStringLiteral("-c"),
                      QStringLiteral("for n in $(seq $1 $2 $3); do printf -v a 'IMG_%04d.JPG' $n; "
                                     "printf -v b 'IMG_%04d.JPG' $((n + $4)); mv \"$a\" \"$b\" || exit 1; done"),
                      QStringLiteral("moveEach"), QString::number(from), QString::number(from < to ? 1 : -1),
                      QString::number(to), QString::number(shift)});
    };

    ASSERT_TRUE(QFile::remove(photo(1)));
    ASSERT_TRUE(moveEach(2, count, -1));
    settles(renumbered(2, -1), "down");
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(moveEach(count - 1, 1, 1));
    const Rows up = renumbered(2, 0);
    settles(up, "up");
    if (HasFatalFailure())
        return;
    quit();

    start({pictures});
    settles(up, "restarted");
    if (HasFatalFailure())
        return;
    quit();
}

// A card mounted at a folder inside the root ~/Pictures, its first photo
// flagged and its second turned in the window; while the window shows
// them, the card is taken out, formatted, shot again and put back at the
// same folder: its rows become the new photos', unmarked, and the window
// lists each of them once from the first; the old photos' marks wait. (How
// soon is measured, not asserted: on a quiet machine within 5 s, on one busy
// with other work later; the time is printed.)
TEST_F(RealWindowRoad, ACardShotAgainAndPutBackInsideTheRootShowsItsNewPhotos)
{
    if (const QString missing = larkspin::test::whyNoFuseFat(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString image = path(QStringLiteral("card.img"));
    const QString card = pictures + QStringLiteral("/CARD");
    const QString dcim = QStringLiteral("DCIM/100CAMRA");
    const QString shown = card + QLatin1Char('/') + dcim;
    const QStringList names{cameraName(1), cameraName(2), cameraName(3)};
    ASSERT_TRUE(formatCard(image));
    if (!mountCard(image, card))
        GTEST_SKIP() << "fusefat could not mount a FAT image here";
    ASSERT_TRUE(QDir().mkpath(shown));
    for (int n = 1; n <= 3; ++n)
        writeCameraPhoto(shown + QLatin1Char('/') + names.at(n - 1), n, 1);
    const auto onCard = [&] { return rows(pictures, QStringLiteral("CARD/") + dcim); };

    start({pictures});
    ASSERT_TRUE(waitUntil([&] { return onCard().size() == 3; }, 30000))
        << describe(onCard()) << keepScreen("catalogued");
    handOver(shown);
    ASSERT_TRUE(waitForTitle(largeView(1, 3, names.first()))) << keepScreen("card-shown");
    mark(onCard, names, {1}, {2});
    if (HasFatalFailure())
        return;
    const Rows before = onCard();
    QList<qint64> oldIds;
    for (const Row& row : before)
        oldIds.append(row.id);

    shootCardAgain(image, card, dcim, names);
    if (HasFatalFailure())
        return;
    QElapsedTimer sinceMount;
    sinceMount.start();
    const Rows fresh = freshOn(shown, names);
    EXPECT_TRUE(waitUntil([&] { return areNew(onCard(), fresh, oldIds) && title().contains(QStringLiteral("/3   ")); },
                          30000))
        << "the card's rows " << sinceMount.elapsed() << " ms after its return:\n"
        << describe(onCard()) << "\nthe new photos:\n" << describe(fresh, false) << keepScreen("card-again");
    std::printf("the card's new photos shown %lld ms after its return\n", static_cast<long long>(sinceMount.elapsed()));
    // (A card taken out and put back at once may leave the large view at
    // the place it was: the user goes back to the first photo.)
    for (int step = 0; !title().startsWith(QStringLiteral("1/3   ")) && step < 3; ++step) {
        ASSERT_TRUE(press({QStringLiteral("Left")}));
        waitUntil([&] { return title().startsWith(QStringLiteral("1/3   ")); }, 3000);
    }
    EXPECT_EQ(joined(namesShown()), joined(names)) << keepScreen("card-listed");
    EXPECT_EQ(describe(waiting()), describe({before.at(0), before.at(1)})) << "the old photos' marks wait";
    quit();
    EXPECT_EQ(describe(onCard(), false), describe(fresh, false)) << "after the quit";
}

} // namespace
