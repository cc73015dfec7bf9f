// Grouping 100,000 photos made in memory (dates over ten years, 500
// folders, 20 cameras, 40 lenses, the usual apertures, a tenth without
// camera data) by [capture year, folder] and by [camera, lens, aperture]:
// photos per second for the insertion into the working tree, and the time
// of one publication (deep copy on the scan side, application on the main
// thread). Then the growth of one publication with the library: 50,000
// photos in 250 folders against 200,000 in 1,000 (200 a folder), each shown
// in a group list.

#include "model/QVGroupTreeBuilder.h"
#include "model/QVGroupTreeDataSource.h"
#include "controls/QVOutlineView.h"
#include "platform/Null.h"

#include <QApplication>
#include <QDateTime>
#include <QRandomGenerator>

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
    for (auto _ : state) {
        const int before = applied;
        QVGroupTreeBuilder::publishWorkGroupItemArray(work, {5}, {}, &source);
        while (applied == before)
            QCoreApplication::processEvents();
    }
    state.counters["groups"] = double(work->size());
}

BENCHMARK(BM_PushPhotos)->ArgName("camera")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Publish)->ArgName("camera")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PublishLibrary)->ArgName("photos")->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
