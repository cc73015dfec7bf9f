// Grouping 100,000 photos made in memory (dates over ten years, 500
// folders, 20 cameras, 40 lenses, the usual apertures, a tenth without
// camera data) by [capture year, folder] and by [camera, lens, aperture]:
// photos per second for the insertion into the working tree, and the time
// of one publication (deep copy on the scan side, application on the main
// thread). Then the growth of one publication with the library: 50,000
// photos in 250 folders against 200,000 in 1,000 (200 a folder), each shown
// in a group list. Then a grouping change of a library of 50,000 photos and
// of 200,000 in the whole program (see BM_Regroup).

#include "BenchLibrary.h"
#include "app/QVAppComposition.h"
#include "model/QVGroupTreeBuilder.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVGroupType.h"
#include "controls/QVOutlineView.h"
#include "mainwindow/QVSourceListCommands.h"
#include "platform/Null.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPhotos = 100000;

struct Photo {
    QVImageFileItem::Ptr item;
    QVariantList byDateAndFolder;
    QVariantList byCamera;
};

const QList<Photo>& photos()
{
    static const QList<Photo> list = [] {
        QRandomGenerator random(42);
        const double apertures[] = {1.4, 1.8, 2.0, 2.8, 4.0, 5.6, 8.0, 11.0, 16.0, 22.0};
        const qint64 start = QDateTime(QDate(2014, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
        QList<Photo> made;
        made.reserve(kPhotos);
        for (int i = 0; i < kPhotos; ++i) {
            const qint64 taken = start + qint64(random.bounded(10 * 365 * 86400));
            auto item = QVImageFileItem::imageFileItemWithId(i + 1, 1 + i / 200, QStringLiteral("IMG_%1.JPG").arg(i),
                                                             500000 + random.bounded(8000000), double(taken));
            const bool noCamera = random.bounded(10) == 0;
            const int camera = random.bounded(20);
            made.append({item,
                         {QDateTime::fromSecsSinceEpoch(taken), QStringLiteral("/photos/%1").arg(random.bounded(500))},
                         {noCamera ? platform::null() : QVariant(QStringLiteral("Camera %1").arg(camera)),
                          noCamera ? platform::null() : QVariant(QStringLiteral("Lens %1").arg(camera * 2 + random.bounded(2))),
                          noCamera ? platform::null() : QVariant(apertures[random.bounded(10)])}});
        }
        return made;
    }();
    return list;
}

const QVariantList& grouping(int which)
{
    static const QVariantList groupings[] = {{3, 5}, {16, 18, 21}};
    return groupings[which];
}

void buildTree(QVGroupItem::List& work, int which)
{
    QVGroupTreeDataSource::PushArgs args;
    args.workGroupItemArray = &work;
    args.groupTypeArray = grouping(which);
    args.sortType = 1;
    for (const Photo& photo : photos()) {
        args.imageFileItem = photo.item;
        args.groupDataArray = which == 0 ? photo.byDateAndFolder : photo.byCamera;
        QVGroupTreeDataSource::pushImageFileItemToWorkGroupItemArray(args);
    }
}

void BM_PushPhotos(benchmark::State& state)
{
    photos();
    for (auto _ : state) {
        QVGroupItem::List work;
        buildTree(work, int(state.range(0)));
        benchmark::DoNotOptimize(work.size());
    }
    state.SetItemsProcessed(state.iterations() * kPhotos);
}

void BM_Publish(benchmark::State& state)
{
    QVGroupTreeDataSource source;
    const auto work = source.beginScanRequest(true);
    buildTree(*work, int(state.range(0)));
    int applied = 0;
    QObject::connect(&source, &QVGroupTreeDataSource::groupItemArrayApplied, [&] { ++applied; });
    for (auto _ : state) {
        const int before = applied;
        QVGroupTreeBuilder::publishWorkGroupItemArray(work, grouping(int(state.range(0))), {}, &source);
        while (applied == before)
            QCoreApplication::processEvents();
    }
}

// Photos of `count / 200` folders, pushed in the order a walk by date would
// give them (folder after folder, round and round).
void buildFolderTree(QVGroupItem::List& work, int count)
{
    const int folders = count / 200;
    QVGroupTreeDataSource::PushArgs args;
    args.workGroupItemArray = &work;
    args.groupTypeArray = {5};
    args.sortType = 1;
    for (int i = 0; i < count; ++i) {
        const int folder = i % folders;
        args.imageFileItem = QVImageFileItem::imageFileItemWithId(i + 1, 1 + folder, QStringLiteral("IMG_%1.JPG").arg(i),
                                                                  1000000, 1.4e9 + i);
        args.groupDataArray = {QStringLiteral("/photos/%1").arg(folder, 4, 10, QLatin1Char('0'))};
        QVGroupTreeDataSource::pushImageFileItemToWorkGroupItemArray(args);
    }
}

void BM_PublishLibrary(benchmark::State& state)
{
    const int count = int(state.range(0));
    QVOutlineView view;
    QVGroupTreeDataSource source;
    source.setOutlineView(&view);
    const auto work = source.beginScanRequest(true);
    buildFolderTree(*work, count);
    int applied = 0;
    QObject::connect(&source, &QVGroupTreeDataSource::groupItemArrayApplied, [&] { ++applied; });
    // The two halves: the copy on the scan side, its application (and the
    // release of the tree it replaces) on the main thread.
    double copying = 0, applying = 0;
    QElapsedTimer half;
    for (auto _ : state) {
        const int before = applied;
        half.start();
        QVGroupTreeBuilder::publishWorkGroupItemArray(work, {5}, {}, &source);
        copying += double(half.nsecsElapsed());
        half.start();
        while (applied == before)
            QCoreApplication::processEvents();
        applying += double(half.nsecsElapsed());
    }
    state.counters["groups"] = double(work->size());
    state.counters["copy_us"] = copying / 1e3 / double(state.iterations());
    state.counters["apply_us"] = applying / 1e3 / double(state.iterations());
}

// ---- The grouping change in the whole program ------------------------------------

constexpr int kRegroups = 3;

// The program as the executable composes it, with an offscreen window, over
// the library at `library` (added as a root folder when the catalogue does
// not hold it yet). Once the program has settled (no scan, every thumbnail
// built, every photo shown), `kRegroups` times a grouping change from folders
// to capture year > camera model, each followed by one back to folders, and
// prints "regroup <seconds>" for each from the command until the last
// publication is applied. The change is over when no scan runs, every photo
// is shown again and nothing was published for a second.
int runRegroupChild(int& argc, char** argv, const QString& library, int count, bool addFolder)
{
    using namespace benchlibrary;
    QApplication app(argc, argv);
    nameApplication();
    QVAppDelegate delegate(QVAppComposition::services());
    awakeDelegate(app, delegate);
    QTimer::singleShot(0, &delegate, &QVAppDelegate::applicationDidFinishLaunching);
    if (addFolder)
        QTimer::singleShot(0, &delegate, [&] {
            QVSourceListCommands(delegate, QVSourceListCommands::sourceListOf(delegate)).doAddFolder(library);
        });

    QElapsedTimer clock;
    clock.start();
    double lastApplied = 0, commandAt = 0, toldAt = -1;
    if (QVGroupTreeDataSource* source = QVGroupTreeDataSource::mainDataSource())
        QObject::connect(source, &QVGroupTreeDataSource::groupItemArrayApplied, &app,
                         [&] { lastApplied = seconds(clock); });
    const QVariantList byFolder{QVGroupType::Folder};
    const QVariantList byYearAndCamera{QVGroupType::CaptureYear, 16};
    // Even steps go back to folders (the first only when the settings hold
    // another grouping), odd steps are the measured changes.
    int step = 0;
    bool seenScan = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool busy = scanning(delegate) || delegate.buildThumbOperationQueue()->operationCount() != 0;
        seenScan = seenScan || busy;
        const bool settled = !busy && (seenScan || seconds(clock) > 10) && shownPhotos(delegate) >= count
            && lastApplied > commandAt && seconds(clock) - lastApplied > 1.0;
        if (!settled && seconds(clock) - commandAt > 30 && toldAt < commandAt) {
            // Says once what keeps a change from settling.
            toldAt = seconds(clock);
            auto* controller = delegate.mainWindowController<QVMainWindowController>();
            std::fprintf(stderr,
                         "step %d not settled after 30 s: scanning %d, scan queue %d, indicator %d, thumbnails %d, "
                         "shown %lld of %d, applied %.1f s after the command\n",
                         step, int(delegate.isScanning()), int(delegate.scanOperationQueue()->operationCount()),
                         int(controller && controller->progressIndicatorInStatusBar()->isAnimating()),
                         int(delegate.buildThumbOperationQueue()->operationCount()), (long long)shownPhotos(delegate),
                         count, lastApplied - commandAt);
        }
        if (!settled && seconds(clock) - commandAt < 900)
            return;
        if (step % 2 == 1) {
            std::printf("regroup %.4f\n", settled ? lastApplied - commandAt : -1.0);
            std::fflush(stdout);
        }
        if (step == 2 * kRegroups) {
            QCoreApplication::quit();
            return;
        }
        const QVariantList& next = step % 2 == 0 ? byYearAndCamera : byFolder;
        ++step;
        commandAt = seconds(clock);
        delegate.setGroupTypeArray(next);
        delegate.scan(true);
    });
    poll.start();
    const int code = app.exec();
    // The next run starts from folders again.
    delegate.setGroupTypeArray(byFolder);
    return code;
}

// The libraries and the homes of the grouping change: kept in
// LARKSPIN_GROUPING_BENCH_DIR when it is set (the next run starts from the
// catalogue made there), else made for this run.
const QString& regroupBase()
{
    static QTemporaryDir made;
    static const QString base = qEnvironmentVariableIsSet("LARKSPIN_GROUPING_BENCH_DIR")
        ? QString::fromLocal8Bit(qgetenv("LARKSPIN_GROUPING_BENCH_DIR"))
        : made.path();
    return base;
}

// A grouping change of a library of photos in folders of 200, with EXIF
// camera models (8) and capture years (16), in the whole program: its
// scan passes over the real catalogue and files, its group list, browser and
// main window. Each iteration is one change from folders to capture year >
// camera model, timed from the command until the last publication is
// applied (manual time); all iterations run in one child process.
void BM_Regroup(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QString root = regroupBase() + QStringLiteral("/grouping-%1").arg(count);
    const QString library = root + QStringLiteral("/Library");
    if (!benchlibrary::makeLibrary(library, count)) {
        state.SkipWithError("cannot make the library");
        return;
    }
    const QString home = root + QStringLiteral("/home");
    const QString catalogued = home + QStringLiteral("/.catalogued");
    const bool addFolder = !QFile::exists(catalogued);
    if (addFolder)
        QDir(home).removeRecursively();
    QProcess child;
    child.setProcessEnvironment(benchlibrary::programEnvironment(home));
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--regroup-child"), library, QString::number(count),
                       addFolder ? QStringLiteral("add") : QStringLiteral("later")});
    child.waitForFinished(-1);
    QList<double> times;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("regroup "))
            times.append(line.mid(8).toDouble());
    if (times.size() != kRegroups || *std::min_element(times.cbegin(), times.cend()) < 0) {
        state.SkipWithError("a grouping change did not settle");
        return;
    }
    QFile(catalogued).open(QIODevice::WriteOnly);
    qsizetype next = 0;
    for (auto _ : state)
        state.SetIterationTime(times.at(next++));
    state.counters["fastest_s"] = *std::min_element(times.cbegin(), times.cend());
}

BENCHMARK(BM_PushPhotos)->ArgName("camera")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Publish)->ArgName("camera")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PublishLibrary)->ArgName("photos")->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Regroup)
    ->ArgName("photos")
    ->Arg(50000)
    ->Arg(200000)
    ->Iterations(kRegroups)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    static int childArgc = 1;
    if (argc == 5 && qstrcmp(argv[1], "--regroup-child") == 0)
        return runRegroupChild(childArgc, argv, QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(),
                               qstrcmp(argv[4], "add") == 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
