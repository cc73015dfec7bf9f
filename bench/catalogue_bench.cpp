// Catalogue throughput: inserting new image files the way a scan's batch
// step does, reading a folder's rows back with the catalogue pass's query,
// and main-thread lookups while a scan writes. Each runs with write-ahead
// logging (the product's setting) and with the rollback journal.

#include "core/QVDatabase.h"
#include "core/QVUtilities.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

// These figures give 10,000 photos a folder, written in 50 batches of 200. kImageRows must divide
// evenly by kFolders, or the insert benchmark's row check would fail.
constexpr int kImageRows = 100000;
constexpr int kFolders = 10;
constexpr int kBatchSize = 200; // the disk pass inserts once more than 200 records wait

// The columns of one photo, split by the table they go to. All photos share one record; only the
// folder and file name are changed for each.
struct Record {
    QVariantMap base, exif, tiff, iptc, gps;
};

// Column dictionaries as the read step makes them from a camera JPEG.
Record templateRecord()
{
    Record r;
    r.base = {{"FolderId", 1}, {"FileName", "IMG_0000.JPG"}, {"FileSize", 6543210},
              {"ModificationDate", 1.4e9}, {"CreationDate", 1.4e9}, {"UTIType", "public.jpeg"},
              {"ImageWidth", 6000u}, {"ImageHeight", 4000u}, {"ImageDPI", 72},
              {"ColorModel", "RGB"}, {"ColorSyncProfile", "sRGB IEC61966-2.1"},
              {"RotateAngle", 0.0}, {"FileStars", 0u}, {"FileFlag", false}, {"Tag", "1,2"}};
    // The property dictionaries are converted to columns once per record made, not once per
    // inserted photo, so the insert figures hardly include the conversion.
    r.exif = QVUtilities::databaseDictFromExifPropDict(
        {{"ExposureTime", 0.004}, {"FNumber", 5.6}, {"ExposureProgram", 2},
         {"ISOSpeedRatings", QVariantList{200}}, {"ExifVersion", QVariantList{2, 3}},
         {"DateTimeOriginal", "2014:05:01 10:11:12"}, {"DateTimeDigitized", "2014:05:01 10:11:12"},
         {"ShutterSpeedValue", 7.97}, {"ApertureValue", 4.97}, {"ExposureBiasValue", 0.0},
         {"MeteringMode", 5}, {"Flash", 16}, {"FocalLength", 35.0}, {"ColorSpace", 1},
         {"PixelXDimension", 6000}, {"PixelYDimension", 4000}, {"FocalLenIn35mmFilm", 52},
         {"WhiteBalance", 0}, {"SceneCaptureType", 0}, {"BodySerialNumber", "123456"},
         {"LensSpecification", QVariantList{18, 55, 3.5, 5.6}}, {"LensModel", "18-55mm"},
         {"SensitivityType", 2}});
    r.tiff = QVUtilities::databaseDictFromTiffPropDict(
        {{"Make", "Maker"}, {"Model", "Body 7"}, {"Orientation", 1}, {"XResolution", 72},
         {"YResolution", 72}, {"ResolutionUnit", 2}, {"Software", "Firmware 1.0"},
         {"DateTime", "2014:05:01 10:11:12"}});
    r.iptc = QVUtilities::databaseDictFromIPTCPropDict(
        {{"Keywords", QStringList{"beach", "Rome"}}, {"City", "Rome"},
         {"Country/PrimaryLocationName", "Italy"}, {"StarRating", 3}, {"Byline", "Ann"}});
    r.gps = QVUtilities::databaseDictFromGPSPropDict(
        {{"LatitudeRef", "N"}, {"Latitude", 41.9}, {"LongitudeRef", "E"}, {"Longitude", 12.5},
         {"AltitudeRef", 0}, {"Altitude", 21.0}, {"TimeStamp", "10:11:12"},
         {"DateStamp", "2014:05:01"}, {"GPSVersion", QVariantList{2, 2, 0, 0}}});
    return r;
}

// One batch step: one exclusive transaction, an ImageFile row per record and
// its four metadata rows.
int insertBatch(QVDatabase& db, const Record& model, int first, int count, qint64 folderId)
{
    // Counts photos, not rows: a full batch of 200 answers 200 but writes 1,000 rows. The answer
    // is 0 when the transaction can't begin or can't be committed.
    int inserted = 0;
    if (!db.beginTransaction())
        return 0;
    for (int i = first; i < first + count; ++i) {
        QVariantMap base = model.base;
        base.insert(QStringLiteral("FolderId"), folderId);
        // Six padded digits keep names in number order when sorted as text: 42 becomes
        // IMG_000042.JPG.
        base.insert(QStringLiteral("FileName"), QStringLiteral("IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0')));
        const qint64 id = db.insertImageFileWithDictionary(base);
        // Without a valid id the metadata rows would have no photo to belong to, so the record is
        // skipped and the batch goes on with a lower count.
        if (id <= 0)
            continue;
        db.insertExifWithImageFileId(id, model.exif);
        db.insertTiffWithImageFileId(id, model.tiff);
        db.insertIPTCWithImageFileId(id, model.iptc);
        db.insertGPSWithImageFileId(id, model.gps);
        ++inserted;
    }
    // A failed commit loses the whole batch, so the photos counted so far are not reported.
    if (!db.commit()) {
        db.rollback();
        return 0;
    }
    return inserted;
}

std::unique_ptr<QVDatabase> openCatalogue(const QTemporaryDir& dir, bool wal)
{
    auto db = std::make_unique<QVDatabase>(dir.filePath(QStringLiteral("files.db")));
    // The journal mode is chosen before the file is opened. Tables are not created here; whoever
    // opens a new file calls checkTables_FilesDb next.
    db->setWriteAheadLogging(wal);
    db->open();
    return db;
}

// A catalogue of kImageRows photos in kFolders folders.
std::unique_ptr<QVDatabase> fillCatalogue(const QTemporaryDir& dir, bool wal, int* insertedOut)
{
    auto db = openCatalogue(dir, wal);
    db->checkTables_FilesDb();
    const Record model = templateRecord();
    const qint64 alias = db->insertFolderAliasWithData(QByteArray(), 0, QStringLiteral("/Pics"), 0);
    int inserted = 0;
    const int perFolder = kImageRows / kFolders;
    for (int f = 0; f < kFolders; ++f) {
        const qint64 folder = db->insertFolderWithAliasId(alias, QStringLiteral("f%1").arg(f));
        // Numbers run on across folders: folder f3 starts at 3 * 10,000 and holds IMG_030000.JPG
        // to IMG_039999.JPG. The minimum shortens the last batch if a folder is not a multiple of
        // the batch size.
        for (int i = 0; i < perFolder; i += kBatchSize)
            inserted += insertBatch(*db, model, f * perFolder + i, std::min(kBatchSize, perFolder - i), folder);
    }
    if (insertedOut)
        *insertedOut = inserted;
    return db;
}

// The timed part covers the whole life of a catalogue: making the directory and tables, filling
// them, closing the database and deleting the directory.
void BM_InsertScanBatches(benchmark::State& state)
{
    const bool wal = state.range(0) != 0;
    int inserted = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        fillCatalogue(dir, wal, &inserted);
    }
    // The count is that of the last iteration, so the rates below multiply it by the number of
    // iterations.
    if (inserted != kImageRows)
        state.SkipWithError("not every row was inserted");
    state.counters["image_rows/s"] =
        benchmark::Counter(double(inserted) * double(state.iterations()), benchmark::Counter::kIsRate);
    // Five rows a photo: one ImageFile row and its Exif, Tiff, IPTC and GPS rows.
    state.counters["all_rows/s"] =
        benchmark::Counter(5.0 * inserted * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReadFolderRows(benchmark::State& state)
{
    const bool wal = state.range(0) != 0;
    // The directory is declared before the database, so the database is closed before its files
    // are deleted. Filling happens outside the timed loop.
    QTemporaryDir dir;
    auto db = fillCatalogue(dir, wal, nullptr);
    // Alias 1 is the single alias that fillCatalogue inserts into the new database.
    const qint64 folder = db->findFolderIdByAliasId(1, QStringLiteral("f3"));
    // The catalogue pass's row query, sorted by name.
    const QString sql = QStringLiteral(
        "select Id,FileName,FileSize,ModificationDate,UTIType,ImageWidth,ImageHeight,ImageDPI,"
        "ColorModel,RotateAngle,Tag,FileStars,FileFlag from ImageFile where FolderId = ? "
        "order by FileName asc");
    qint64 rows = 0;
    for (auto _ : state) {
        QVariantList all;
        QVDatabaseResultSet result = db->executeQuery(sql, {folder});
        // Each row is turned into a dictionary and kept, so the rate includes that conversion as
        // well as the query itself.
        while (result.next())
            all << result.rowDictionary();
        rows += all.size();
        benchmark::DoNotOptimize(all);
    }
    // Each pass must return the 10,000 rows of one folder; a failed query or an incomplete fill
    // shows up here instead of as a flattering rate.
    if (rows != qint64(state.iterations()) * (kImageRows / kFolders))
        state.SkipWithError("wrong row count");
    state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}

// A scan writes 100 batches (a short pause between them stands for reading
// the files); the main thread meanwhile looks photos up one by one.
void BM_MainThreadReadsDuringScan(benchmark::State& state)
{
    const bool wal = state.range(0) != 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        {
            // The block closes this connection before the two competing ones open. The 1,000
            // photos written here are the ones looked up later.
            auto seed = openCatalogue(dir, wal);
            seed->checkTables_FilesDb();
            insertBatch(*seed, templateRecord(), 0, 1000, 1);
        }
        // Set before the thread starts, so the lookup loop can't end before the scan has begun.
        std::atomic<bool> scanning{true};
        std::thread scan([&] {
            // The scan has a connection of its own, so the two threads meet at the database file
            // and not in a shared QVDatabase object.
            auto db = openCatalogue(dir, wal);
            const Record model = templateRecord();
            for (int b = 0; b < 100; ++b) {
                // File numbers continue after the seeded ones: batch 0 starts at 1000 and batch 99
                // ends at 20,999.
                insertBatch(*db, model, 1000 + b * kBatchSize, kBatchSize, 2);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            scanning = false;
        });
        auto main = openCatalogue(dir, wal);
        // The fixed seed repeats the same sequence of ids in each run, though how many are used
        // depends on how long the scan lasts.
        std::mt19937 random(7);
        std::vector<double> latencies;
        while (scanning) {
            const auto start = std::chrono::steady_clock::now();
            // The remainder is 0 to 999, so ids run from 1 to 1000, the range seeded before the
            // scan.
            const qint64 id = 1 + qint64(random() % 1000);
            benchmark::DoNotOptimize(main->imageFileDataWithIdAndFields(id, {QStringLiteral("FileName")}));
            benchmark::DoNotOptimize(main->tiffDataWithFileIdAndFields(id, {QStringLiteral("Orientation")}));
            // One sample covers both lookups, the ImageFile row and the Tiff row, so the
            // percentiles are for the pair.
            latencies.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        // The thread uses the directory and the flag by reference, so it must end before they go
        // out of scope.
        scan.join();
        std::sort(latencies.begin(), latencies.end());
        // Needs the sorted list and rounds the position down: with 1,000 samples, 0.99 * 999 =
        // 989.01 picks index 989. No samples give 0.
        const auto at = [&](double q) { return latencies.empty() ? 0.0 : latencies[size_t(q * (latencies.size() - 1))]; };
        state.counters["lookups"] = double(latencies.size());
        state.counters["p50_us"] = at(0.5);
        state.counters["p99_us"] = at(0.99);
        state.counters["max_us"] = latencies.empty() ? 0.0 : latencies.back();
    }
}

} // namespace

// Argument 1 runs with write-ahead logging and 0 with the rollback journal. One iteration is
// enough, as each fills a whole catalogue.
BENCHMARK(BM_InsertScanBatches)->ArgName("wal")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFolderRows)->ArgName("wal")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// A single iteration also suits the counters, which are assigned in the loop and would keep only
// the last pass. The time reported includes seeding and the writer's pauses; the latencies are the
// result to read.
BENCHMARK(BM_MainThreadReadsDuringScan)->ArgName("wal")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
