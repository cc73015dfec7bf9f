// Ratings written into generated photos through the ExifTool bridge,
// measured beside the tool's own limit in the same run.
//
// Small JPEG files in one folder (with "withPercent" some holding
// RatingPercent tags), written in batches of three files, each batch one
// command of the same arguments: the bridge's, with the percent as a plain
// value for the files that hold the tags, in runs of their own. Rows:
// - BridgeRating: QVExifToolManager::rating over every photo, until the last
//   batch's callback (its kept tool processes, one per core, the carry-over
//   of extended attributes and the program's own-change registry included).
// - BareStayOpen: the same commands sent straight to one
//   "exiftool -stay_open True -@ -" per core, each fed by a thread of its own
//   from a shared list of batches: what the tool itself needs. Timed from
//   the start of the tools (as a fresh start of the program finds none) to
//   the last command's answer.
// - InAppRating: the program itself (composed as the executable composes
//   it, in a process of its own with an offscreen window) rates every photo
//   after Select All, as Ctrl+3 does, with no tool process running yet (as
//   a fresh start finds them): the seconds from the command until the
//   catalogue and the files agree, the longest main-thread stalls during the progress
//   sheet and until the work has settled, beside the bare tools' time for
//   the same writes in the same iteration (counter "bare").
// Each iteration writes the other rating of the two, so every write changes
// the files.
#include "app/QVAppComposition.h"
#include "browser/QVImageBrowserView.h"
#include "core/QVAliasManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSourceListCommands.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVGroupType.h"
#include "platform/ImageSource.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "scan/QVExifToolManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kUnit = 3;

struct Photos {
    QTemporaryDir dir;
    QStringList paths;
    // The RatingPercent tags the files hold (those not named hold none).
    QVExifToolManager::RatingPercentTags percentTags;
};

// `count` photos; `withPercent`: every tenth holds XMP-microsoft's
// RatingPercent, every fifteenth the EXIF one (some both), as photos that
// went through other programs do.
Photos& photosOf(int count, bool withPercent = false)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<Photos>> made;
    std::unique_ptr<Photos>& photos = made[{count, withPercent}];
    if (!photos) {
        photos = std::make_unique<Photos>();
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG");
        }
        for (int i = 0; i < count; ++i) {
            const QString path = photos->dir.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0')));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(jpeg);
            photos->paths.append(path);
        }
        if (withPercent) {
            QStringList xmp;
            QStringList exif;
            for (int i = 0; i < count; ++i) {
                const int tags = (i % 10 == 0 ? platform::ImageSource::XmpRatingPercent : 0)
                    | (i % 15 == 0 ? platform::ImageSource::ExifRatingPercent : 0);
                if (tags & platform::ImageSource::XmpRatingPercent)
                    xmp.append(photos->paths.at(i));
                if (tags & platform::ImageSource::ExifRatingPercent)
                    exif.append(photos->paths.at(i));
                if (tags)
                    photos->percentTags.insert(photos->paths.at(i), tags);
            }
            for (const auto& [tag, paths] : {std::pair{"-XMP-microsoft:RatingPercent=1", xmp},
                                             std::pair{"-EXIF:RatingPercent=1", exif}})
                QProcess::execute(QVExifToolManager::findToolPath(),
                                  QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                              QLatin1String(tag)}
                                      + paths);
        }
    }
    return *photos;
}

qint64 nextRating()
{
    static qint64 rating = 2;
    rating = rating == 2 ? 3 : 2;
    return rating;
}

// The tool the bare runs start; without one the benchmark is skipped.
QString toolPathOrSkip(benchmark::State& state)
{
    const QString toolPath = QVExifToolManager::findToolPath();
    if (toolPath.isEmpty())
        state.SkipWithError("no exiftool");
    return toolPath;
}

void BM_BridgeRating(benchmark::State& state)
{
    const Photos& photos = photosOf(int(state.range(0)), state.range(1) != 0);
    const auto manager = QVExifToolManager::create();
    if (!manager) {
        state.SkipWithError("no exiftool");
        return;
    }
    std::atomic<qint64> failed{0};
    // The tool processes start before the timing, as they are kept.
    manager->rating(nextRating(), photos.paths.mid(0, manager->concurrentWrites() * kUnit), photos.percentTags, kUnit,
                    nullptr);
    manager->waitUntilFinished();
    for (auto _ : state) {
        manager->rating(nextRating(), photos.paths, photos.percentTags, kUnit,
                        [&failed](const QStringList&, const std::optional<QStringList>& bad,
                                  const QVExifToolManager::WriteReport&) { failed += bad ? bad->size() : 0; });
        manager->waitUntilFinished();
    }
    state.counters["failed"] = double(failed.load());
    state.counters["processes"] = manager->startedWriteProcessCount();
    state.counters["photos/s"] = benchmark::Counter(double(photos.paths.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// One tool process fed with commands by the calling thread.
bool runBare(QProcess& tool, const QByteArray& command, const QByteArray& ready)
{
    tool.write(command);
    QByteArray output;
    while (!output.contains(ready)) {
        if (!tool.waitForReadyRead(60000))
            return false;
        output += tool.readAllStandardOutput();
    }
    tool.readAllStandardError();
    return true;
}

// The bare tool's time for writing `rating` into the photos: one
// "exiftool -stay_open True -@ -" per `width` thread, each taking the next
// batch of a shared list and sending it as the bridge's own arguments (the
// same tags into the same files, in the same runs), timed from the start
// of the tools to the last command's answer.
struct BareRun {
    double seconds = 0;
    int lost = 0;
};

BareRun bareStayOpen(const QString& toolPath, const Photos& photos, qint64 rating, int width)
{
    const QList<QVExifToolManager::Batch> batches =
        QVExifToolManager::ratingBatches(rating, photos.paths, photos.percentTags, kUnit);
    std::atomic<qsizetype> next{0};
    std::atomic<int> lost{0};
    std::vector<std::thread> threads;
    std::atomic<int> running{width};
    std::chrono::steady_clock::time_point end;
    // Each thread starts its tool and writes at once, as the bridge's
    // batches do after a fresh start.
    const auto begin = std::chrono::steady_clock::now();
    for (int t = 0; t < width; ++t) {
        threads.emplace_back([&] {
            QProcess tool;
            tool.start(toolPath, {QStringLiteral("-stay_open"), QStringLiteral("True"), QStringLiteral("-@"),
                                  QStringLiteral("-")});
            tool.waitForStarted();
            quint64 number = 0;
            for (qsizetype at = next++; at < batches.size(); at = next++) {
                QByteArray command;
                for (const QString& argument :
                     QVExifToolManager::writeArguments(batches.at(at).properties, batches.at(at).paths))
                    command += argument.toUtf8() + '\n';
                const QByteArray n = QByteArray::number(++number);
                command += "-execute" + n + '\n';
                if (!runBare(tool, command, "{ready" + n + "}"))
                    ++lost;
            }
            if (running.fetch_sub(1) == 1)
                end = std::chrono::steady_clock::now();
            tool.write("-stay_open\nFalse\n");
            tool.waitForFinished();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return {std::chrono::duration<double>(end - begin).count(), lost.load()};
}

void BM_BareStayOpen(benchmark::State& state)
{
    const Photos& photos = photosOf(int(state.range(0)), state.range(1) != 0);
    const QString toolPath = toolPathOrSkip(state);
    if (toolPath.isEmpty())
        return;
    const int width = QVExifToolManager::defaultConcurrentWrites();
    for (auto _ : state) {
        const BareRun run = bareStayOpen(toolPath, photos, nextRating(), width);
        state.SetIterationTime(run.seconds);
        state.counters["failed"] = run.lost;
    }
    state.counters["processes"] = width;
    state.counters["photos/s"] = benchmark::Counter(double(photos.paths.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// ---- The rating inside the program ------------------------------------------

// The program's catalogue as a connection of another thread sees it:
// committed rows only.
struct CatalogueLook {
    explicit CatalogueLook(const QString& databasePath)
        : db(databasePath)
    {
        db.setOneThreadConnection(true);
        db.open();
    }
    qint64 number(const QString& sql, const QVariantList& arguments = {})
    {
        QVDatabaseResultSet result = db.executeQuery(sql, arguments);
        return result.next() ? result.value(0).toLongLong() : -1;
    }
    qint64 rowsRated(qint64 rating)
    {
        return number(QStringLiteral("select count(*) from ImageFile where FileStars = ?"), {rating});
    }
    // Changes whenever another connection has committed.
    qint64 version() { return number(QStringLiteral("PRAGMA data_version")); }
    QVDatabase db;
};

// How many files of `folder` the tool reads `rating` back from.
qint64 filesRated(const QString& folder, qint64 rating)
{
    QProcess tool;
    tool.start(QVExifToolManager::findToolPath(), {QStringLiteral("-q"), QStringLiteral("-fast2"), QStringLiteral("-T"),
                                                  QStringLiteral("-Rating"), folder});
    tool.waitForFinished(-1);
    qint64 rated = 0;
    for (const QByteArray& line : tool.readAllStandardOutput().split('\n'))
        rated += line.trimmed() == QByteArray::number(rating) ? 1 : 0;
    return rated;
}

qsizetype shownPhotos(QVMainWindowController* controller)
{
    qsizetype shown = 0;
    if (controller && controller->imageBrowserView())
        for (const QVGroupItem::Ptr& leaf : controller->imageBrowserView()->leafGroupItemArray())
            shown += leaf->imageFiles() ? leaf->imageFiles()->size() : 0;
    return shown;
}

bool progressSheetShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == QLatin1String("QVFileProgressWindowController"))
            return true;
    return false;
}

// The program composed as the executable composes it, with the photos of
// `folder` as its one root folder: once they are catalogued, shown and
// their thumbnails built, Select All and the rating command of Ctrl+3.
// Prints the seconds from the command until the catalogue's committed rows
// all say 3 ("agree") and until the work has settled ("end": the command
// returned, no scan work, 1 s without a publication), the longest gaps of
// a 5 ms heartbeat while the progress sheet shows and until the end, and
// how many rows and files say 3 afterwards.
int runInApp(int& argc, char** argv, const QString& folder, int count, bool groupByRating)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspin"));
    QCoreApplication::setApplicationName(QStringLiteral("Larkspin"));
    QApplication::setQuitOnLastWindowClosed(false);
    QVAppDelegate delegate(QVAppComposition::services());
    delegate.awakeFromNib();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &QVAppDelegate::applicationWillTerminate);
    delegate.setGroupTypeArray(groupByRating ? QVariantList{QVGroupType::Rating} : QVariantList{});
    QTimer::singleShot(0, &delegate, &QVAppDelegate::applicationDidFinishLaunching);
    // A later start over the same home finds the folder there, selected.
    QTimer::singleShot(0, &delegate, [&] {
        if (!delegate.aliasManager() || delegate.aliasManager()->aliasArray().isEmpty())
            QVSourceListCommands(delegate, QVSourceListCommands::sourceListOf(delegate)).doAddFolder(folder);
    });
    constexpr qint64 kRating = 3;

    QElapsedTimer clock;
    clock.start();
    QElapsedTimer beat;
    qint64 longestStall = 0, longestSheetStall = 0;
    bool sheetBefore = false;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 gap = beat.restart() - 5;
        const bool sheet = progressSheetShown();
        longestStall = std::max(longestStall, gap);
        if (sheet || sheetBefore)
            longestSheetStall = std::max(longestSheetStall, gap);
        sheetBefore = sheet;
    });

    double lastApplied = 0;
    if (QVGroupTreeDataSource* source = QVGroupTreeDataSource::mainDataSource())
        QObject::connect(source, &QVGroupTreeDataSource::groupItemArrayApplied, &app,
                         [&] { lastApplied = double(clock.nsecsElapsed()) / 1e9; });
    auto* controller = delegate.mainWindowController<QVMainWindowController>();
    const auto busy = [&] {
        return delegate.isScanning() != 0 || delegate.scanOperationQueue()->operationCount() != 0
            || delegate.buildThumbOperationQueue()->operationCount() != 0;
    };

    // The catalogue's agreement, watched from a thread of its own.
    std::atomic<bool> watching{false};
    std::atomic<double> agreed{0};
    std::thread watcher;
    double commandStart = 0, commandReturned = 0;
    bool started = false;
    QElapsedTimer idle;
    idle.start();
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e9;
        if (!started) {
            if (busy() || shownPhotos(controller) < count)
                idle.restart();
            else if (idle.elapsed() > 2000 || now > 1200) {
                started = true;
                poll.stop();
                platform::UserDefaults::synchronize(); // the selected folder, for a later start
                controller->selectAll();
                // The command at a later turn, as a key press after Select All.
                QTimer::singleShot(50, &app, [&] {
                    const QString path = delegate.mainFileDb()->databasePath();
                    watching = true;
                    watcher = std::thread([&, path] {
                        // Counted again only after a commit, so that the look
                        // takes little from the work it watches.
                        CatalogueLook look(path);
                        for (qint64 seen = -2; watching; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
                            const qint64 version = look.version();
                            if (version == seen)
                                continue;
                            seen = version;
                            if (look.rowsRated(kRating) >= count) {
                                agreed = double(clock.nsecsElapsed()) / 1e9;
                                break;
                            }
                        }
                    });
                    heartbeat.start();
                    beat.start();
                    commandStart = double(clock.nsecsElapsed()) / 1e9;
                    controller->mainMenu()->action(QVMainMenu::Photo, 10 + int(kRating))->trigger();
                    commandReturned = double(clock.nsecsElapsed()) / 1e9;
                    poll.start();
                });
            }
            return;
        }
        const bool settled = agreed > 0 && !busy() && now - std::max(lastApplied, agreed.load()) > 1.0;
        if (!settled && now - commandStart < 600)
            return;
        poll.stop();
        heartbeat.stop();
        watching = false;
        watcher.join();
        const double end = std::max({lastApplied, agreed.load(), commandReturned});
        const auto print = [](const char* name, double value) { std::printf("%s %.3f\n", name, value); };
        print("agree", agreed > 0 ? agreed - commandStart : 0.0);
        print("end", end - commandStart);
        print("returned", commandReturned - commandStart);
        print("stall", double(longestStall));
        print("sheetstall", double(longestSheetStall));
        print("rows", double(CatalogueLook(delegate.mainFileDb()->databasePath()).rowsRated(kRating)));
        print("files", double(filesRated(folder, kRating)));
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    poll.start();
    return app.exec();
}

// range(0) photos in one folder; range(1) 1 groups them by rating (the
// rated photos move to another group), 0 shows them ungrouped; range(2) 1
// has some of them hold RatingPercent tags (photosOf). Each iteration first
// writes rating 2 into every file with the bare tools (the figure beside),
// then runs the program of runInApp in a process of its own, with its own
// home, which catalogues them and rates them 3. The counters are the last
// run's figures, with the median and the largest of the runs' ratios of
// the program's time to the bare tools'; each run's figures go to the
// error output.
void BM_InAppRating(benchmark::State& state)
{
    const Photos& photos = photosOf(int(state.range(0)), state.range(2) != 0);
    const QString toolPath = toolPathOrSkip(state);
    if (toolPath.isEmpty())
        return;
    QMap<QString, double> figures;
    double bare = 0;
    std::vector<double> ratios;
    bool agreed = true;
    // Once untimed, so that the first run's bare write meets the files as
    // every later one does (holding a rating written by the tool).
    bareStayOpen(toolPath, photos, 3, QVExifToolManager::defaultConcurrentWrites());
    for (auto _ : state) {
        bare = bareStayOpen(toolPath, photos, 2, QVExifToolManager::defaultConcurrentWrites()).seconds;
        QTemporaryDir home;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, sub] : {std::pair{"HOME", ""}, {"XDG_CONFIG_HOME", "/.config"},
                                        {"XDG_DATA_HOME", "/.local/share"}, {"XDG_CACHE_HOME", "/.cache"},
                                        {"XDG_RUNTIME_DIR", "/run"}})
            env.insert(QString::fromLatin1(name), home.path() + QLatin1String(sub));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QDir().mkpath(home.filePath(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--in-app"), photos.dir.path(), QString::number(photos.paths.size()),
                       QString::number(state.range(1))});
        program.waitForFinished(-1);
        figures.clear();
        for (const QByteArray& line : program.readAllStandardOutput().split('\n'))
            if (const QList<QByteArray> parts = line.split(' '); parts.size() == 2)
                figures.insert(QString::fromLatin1(parts.at(0)), parts.at(1).toDouble());
        const double agree = figures.value(QStringLiteral("agree"));
        ratios.push_back(bare > 0 ? agree / bare : 0.0);
        agreed = agreed && figures.value(QStringLiteral("rows")) == double(photos.paths.size())
            && figures.value(QStringLiteral("files")) == double(photos.paths.size());
        std::fprintf(stderr, "run %zu: agree %.3f s, bare %.3f s, ratio %.3f\n", ratios.size(), agree, bare,
                     ratios.back());
        state.SetIterationTime(agree);
    }
    if (!agreed)
        state.SkipWithError("the catalogue and the files do not all say 3");
    for (auto it = figures.cbegin(); it != figures.cend(); ++it)
        state.counters[it.key().toStdString()] = it.value();
    state.counters["bare"] = bare;
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
        const size_t n = sorted.size();
        state.counters["agree/bare"] = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        state.counters["agree/bare max"] = sorted.back();
    }
}

} // namespace

BENCHMARK(BM_BareStayOpen)
    ->ArgNames({"photos", "withPercent"})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({20000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK(BM_BridgeRating)
    ->ArgNames({"photos", "withPercent"})
    ->Args({20000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
// Eight runs of the rating as the user meets it.
BENCHMARK(BM_InAppRating)
    ->ArgNames({"photos", "groupByRating", "withPercent"})
    ->Args({2000, 0, 0})
    ->Args({2000, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(8);
BENCHMARK(BM_InAppRating)
    ->ArgNames({"photos", "groupByRating", "withPercent"})
    ->Args({20000, 0, 0})
    ->Args({20000, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

int main(int argc, char** argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--in-app") == 0) {
        static int childArgc = 1;
        return runInApp(childArgc, argv, QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(),
                        qstrcmp(argv[4], "1") == 0);
    }
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
