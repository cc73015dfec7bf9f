// The information panels' refresh over a large selection, measured beside
// the catalogue's own limit in the same run.
//
// A catalogue of camera photos in one folder, alike in everything but name
// and size (so few rows of the general panel become multivalues early and
// most are read for every photo), each with EXIF, auxiliary EXIF, IPTC, TIFF
// and GPS rows. Rows:
// - GeneralPanel: the general panel merges the selection (`updateInfos`).
// - MetadataPanel: the metadata panel gathers and merges its five tables.
// - BareRead: one query per table reading every row of the same photos at
//   once, the least the catalogue can do to hand over the same values: the
//   "ImageFile" table alone (the general panel's) or all six tables.
// - SelectAllStall: the main window over the same photos in 2,000 folders
//   and Select All with an info panel shown: the longest the main thread is
//   held, by the command itself (status line, panel, toolbar and menu
//   validation) or by any turn of the event loop after it until the panel
//   shows the values of its background read. Counters: the longest of all
//   iterations, that of the command alone, and the mean time until the
//   panel is ready.
#include "core/QVDatabase.h"
#include "core/QVUtilities.h"
#include "core/QVUtilitiesMetadata.h"
#include "model/QVImageFileItem.h"
#include "viewer/QVGeneralInfoView.h"
#include "viewer/QVMoreInfoContainerView.h"
#include "viewer/QVViewerEnvironment.h"
#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainWindowController.h"
#include "model/QVGroupTreeBuilder.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVModelServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

struct Catalogue {
    QTemporaryDir dir;
    std::unique_ptr<QVDatabase> db;
    QList<QVImageFileItem::Ptr> photos;
};

void fill(Catalogue& catalogue, int count)
{
    catalogue.db = std::make_unique<QVDatabase>(catalogue.dir.filePath(QStringLiteral("files.db")));
    QVDatabase& db = *catalogue.db;
    // Used by the benchmark's thread alone, as a panel's background read
    // uses its own.
    db.setOneThreadConnection(true);
    db.open();
    db.checkTables_FilesDb();
    const qint64 alias = db.insertFolderAliasWithData(QByteArray(), 0, QStringLiteral("/Pics"), 0);
    const qint64 folder = db.insertFolderWithAliasId(alias, QStringLiteral("trip"));
    const QVariantMap exif = QVUtilities::databaseDictFromExifPropDict(
        {{"ExposureTime", 0.004}, {"FNumber", 5.6}, {"ExposureProgram", 2}, {"ISOSpeedRatings", QVariantList{200}},
         {"DateTimeOriginal", "2014:05:01 10:11:12"}, {"FocalLength", 35.0}, {"LensModel", "18-55mm"},
         {"PixelXDimension", 6000}, {"PixelYDimension", 4000}, {"Flash", 16}, {"MeteringMode", 5}});
    const QVariantMap aux = QVUtilitiesMetadata::databaseDictFromExifAuxPropDict(
        {{"LensInfo", "18-55mm f/3.5-5.6"}, {"SerialNumber", "123456"}});
    const QVariantMap tiff = QVUtilities::databaseDictFromTiffPropDict(
        {{"Make", "Maker"}, {"Model", "Body 7"}, {"Orientation", 1}, {"XResolution", 72}, {"YResolution", 72}});
    const QVariantMap iptc = QVUtilities::databaseDictFromIPTCPropDict(
        {{"Keywords", QStringList{"beach", "Rome"}}, {"City", "Rome"}, {"Byline", "Ann"}});
    const QVariantMap gps = QVUtilities::databaseDictFromGPSPropDict(
        {{"LatitudeRef", "N"}, {"Latitude", 41.9}, {"LongitudeRef", "E"}, {"Longitude", 12.5}, {"Altitude", 21.0}});
    db.beginTransaction();
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0'));
        const quint64 size = 6000000 + quint64(i);
        const QVariantMap base = {{"FolderId", folder}, {"FileName", name}, {"FileSize", qint64(size)},
                                  {"ModificationDate", 1.4e9}, {"CreationDate", 1.4e9}, {"UTIType", "public.jpeg"},
                                  {"ImageWidth", 6000u}, {"ImageHeight", 4000u}, {"ImageDPI", 72},
                                  {"ColorModel", "RGB"}, {"ColorSyncProfile", "sRGB IEC61966-2.1"},
                                  {"FileStars", 0u}, {"FileFlag", false}, {"Tag", "1,2"}};
        const qint64 id = db.insertImageFileWithDictionary(base);
        db.insertExifWithImageFileId(id, exif);
        db.insertExifAuxWithImageFileId(id, aux);
        db.insertIPTCWithImageFileId(id, iptc);
        db.insertTiffWithImageFileId(id, tiff);
        db.insertGPSWithImageFileId(id, gps);
        catalogue.photos.append(QVImageFileItem::imageFileItemWithId(id, folder, name, size, 1.4e9));
    }
    db.commit();
}

Catalogue& catalogueOf(int count)
{
    static std::map<int, std::unique_ptr<Catalogue>> made;
    std::unique_ptr<Catalogue>& catalogue = made[count];
    if (!catalogue) {
        catalogue = std::make_unique<Catalogue>();
        fill(*catalogue, count);
    }
    return *catalogue;
}

void BM_GeneralPanel(benchmark::State& state)
{
    Catalogue& catalogue = catalogueOf(int(state.range(0)));
    QVGeneralInfoView panel;
    for (auto _ : state)
        panel.updateInfos(catalogue.photos, catalogue.db.get());
    if (panel.selectedCount() != state.range(0))
        state.SkipWithError("not every photo was merged");
    state.counters["photos/s"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MetadataPanel(benchmark::State& state)
{
    Catalogue& catalogue = catalogueOf(int(state.range(0)));
    QVMoreInfoContainerView container;
    for (auto _ : state)
        container.updateInfos(catalogue.photos, catalogue.db.get());
    if (container.moreInfoDict().size() != 5)
        state.SkipWithError("a table is missing");
    state.counters["photos/s"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// range(1): 0 reads the "ImageFile" rows only (the general panel's
// limit), 1 all six tables (the metadata panel's).
void BM_BareRead(benchmark::State& state)
{
    Catalogue& catalogue = catalogueOf(int(state.range(0)));
    const QStringList tables = state.range(1) == 0 ? QStringList{"ImageFile"}
                                                   : QStringList{"ImageFile", "Exif", "ExifAux", "IPTC", "Tiff", "GPS"};
    qint64 rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (const QString& table : tables) {
            QVDatabaseResultSet result = catalogue.db->executeQuery(QStringLiteral("SELECT * FROM %1").arg(table));
            while (result.next()) {
                benchmark::DoNotOptimize(result.rowArray());
                ++rows;
            }
        }
    }
    if (rows != state.range(0) * tables.size())
        state.SkipWithError("rows are missing");
    state.counters["photos/s"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr int kGroups = 2000;

// Milliseconds `fn` takes.
template <typename Fn>
double millisecondsOf(Fn&& fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return double(timer.nsecsElapsed()) / 1e6;
}

// range(0) photos; range(1): 0 the general panel shown, 1 the metadata panel.
void BM_SelectAllStall(benchmark::State& state)
{
    Catalogue& catalogue = catalogueOf(int(state.range(0)));
    QVModelServices::reset();
    QVMainWindowController controller;
    QVViewerEnvironment::setSource([&controller, &catalogue] {
        QVViewerEnvironment environment;
        environment.mainFileDb = catalogue.db.get();
        environment.mainWindow = &controller;
        return environment;
    });
    controller.loadWindow();
    controller.window()->resize(1600, 1000);
    controller.showWindow();
    state.range(1) == 0 ? controller.generalInfo() : controller.moreInfo();

    // The photos in 2,000 folders, published as a scan pass publishes them.
    QVGroupTreeDataSource* source = controller.groupTreeDataSource();
    const QVGroupTreeDataSource::WorkArray work = source->beginScanRequest(true);
    const QVariantList grouping{5};
    for (qsizetype i = 0; i < catalogue.photos.size(); ++i) {
        QVGroupTreeDataSource::PushArgs args;
        args.imageFileItem = catalogue.photos.at(i);
        args.workGroupItemArray = work.get();
        args.groupTypeArray = grouping;
        args.groupDataArray = {QStringLiteral("/Pics/trip/%1").arg(i % kGroups, 4, 10, QLatin1Char('0'))};
        args.groupOrderDict = {{"5", true}};
        QVGroupTreeDataSource::pushImageFileItemToWorkGroupItemArray(args);
    }
    bool applied = false;
    QObject::connect(source, &QVGroupTreeDataSource::groupItemArrayApplied, [&applied] { applied = true; });
    QVGroupTreeBuilder::publishWorkGroupItemArray(work, grouping, {}, source);
    QElapsedTimer waited;
    waited.start();
    while (!applied && waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QVImageBrowserView* browser = controller.imageBrowserView();
    if (browser->itemCount(true) != quint64(catalogue.photos.size()))
        state.SkipWithError("the photos were not published");

    const auto reading = [&controller, &state] {
        return state.range(1) == 0 ? controller.generalInfoView()->isReading()
                                   : controller.moreInfoContainerView()->isReading();
    };
    double command = 0, longestOfAll = 0, ready = 0;
    for (auto _ : state) {
        browser->selectAll(false, true);
        browser->selectDidChange();
        while (reading())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        QApplication::processEvents();

        QElapsedTimer total;
        total.start();
        // What Edit > Select All does in the browser.
        const double thisCommand = millisecondsOf([browser] {
            browser->selectAll(true, true);
            browser->selectDidChange();
        });
        command = std::max(command, thisCommand);
        double longest = thisCommand;
        // Every turn of the event loop until the panel shows its values
        // (each turn takes all events that are waiting: an upper bound of
        // the longest single one).
        while (reading() && total.elapsed() < 60000) {
            longest = std::max(longest, millisecondsOf([] { QApplication::processEvents(); }));
            QThread::usleep(200);
        }
        longest = std::max(longest, millisecondsOf([] { QApplication::processEvents(); }));
        ready += double(total.nsecsElapsed()) / 1e6;
        longestOfAll = std::max(longestOfAll, longest);
        state.SetIterationTime(longest / 1000.0);
    }
    if (state.range(1) == 0 && controller.generalInfoView()->selectedCount() != state.range(0))
        state.SkipWithError("the panel did not merge every photo");
    // The longest of every iteration, and the mean time until the panel is
    // ready.
    state.counters["longest_ms"] = longestOfAll;
    state.counters["command_ms"] = command;
    state.counters["panelReady_ms"] = ready / double(state.iterations());
    controller.window()->close();
    QApplication::processEvents();
    QVViewerEnvironment::setSource([] { return QVViewerEnvironment(); });
    QVModelServices::reset();
}

BENCHMARK(BM_GeneralPanel)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MetadataPanel)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareRead)
    ->ArgNames({"photos", "allTables"})
    ->Args({1000, 0})
    ->Args({20000, 0})
    ->Args({1000, 1})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SelectAllStall)
    ->ArgNames({"photos", "metadataPanel"})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // No main window or geocoder: the panels read only what they are given.
    QVViewerEnvironment::setSource([] { return QVViewerEnvironment(); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
