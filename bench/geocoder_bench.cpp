// The offline reverse geocoder: the cost of its start-up check, of loading
// (mapping and checking) the place table, and lookups per second over
// 100,000 random positions, uniform over the globe and near places.
#include "platform/ReverseGeocoder.h"
#include "platform/ReverseGeocoderTable.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <unistd.h>
#include <vector>

using platform::ReverseGeocoder;
using platform::ReverseGeocoderTable;

namespace {

// Times the place table and the geocoder built on it with Google Benchmark. Each benchmark first
// asks requireTable and gives up when there is no table, so the setup after it can dereference
// what it opens. The lookup benchmarks prepare their positions before the timed loop, from fixed
// seeds, and one iteration is a pass over the whole list. The positions near places are drawn from
// the table itself.
constexpr int kPositions = 100000;

struct Position {
    double latitude;
    double longitude;
};

// The first two fields of statm are the total and the resident size in pages: 2,560 resident pages
// of 4,096 bytes give 10. If the file can't be read, the result is 0.
double residentMegabytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::vector<Position> uniformPositions()
{
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> longitude(-180.0, 180.0);
    std::vector<Position> positions(kPositions);
    // The area of a sphere between two latitudes grows with their sine, so the sine is drawn
    // evenly, not the angle, which would crowd the poles. A draw of 0.5 gives 30 degrees, and half
    // of the positions fall within 30 degrees of the equator.
    for (Position& p : positions)
        p = {std::asin(unit(random)) * 180.0 / std::numbers::pi, longitude(random)};
    return positions;
}

// Within about 20 km of a random place: where photos are taken.
std::vector<Position> positionsNearPlaces(const ReverseGeocoderTable& table)
{
    std::mt19937_64 random(2);
    // Both bounds are inclusive, hence the - 1; the table must hold at least one place.
    std::uniform_int_distribution<int> index(0, table.count() - 1);
    std::uniform_real_distribution<double> offset(-0.15, 0.15);
    std::vector<Position> positions(kPositions);
    for (Position& p : positions) {
        const ReverseGeocoderTable::Place place = table.place(index(random));
        // Latitude stops at the poles, while longitude wraps: 179.95 + 0.10 becomes -179.95.
        p = {std::clamp(place.latitude + offset(random), -90.0, 90.0),
             std::remainder(place.longitude + offset(random), 360.0)};
    }
    return positions;
}

bool requireTable(benchmark::State& state)
{
    if (ReverseGeocoder::isAvailable())
        return true;
    state.SkipWithError("no place table installed (scripts/fetch-geodata fetches its data)");
    return false;
}

void BM_StartupCheck(benchmark::State& state)
{
    if (!requireTable(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReverseGeocoder::create());
}
BENCHMARK(BM_StartupCheck);

void BM_LoadTable(benchmark::State& state)
{
    if (!requireTable(state))
        return;
    const QString path = ReverseGeocoder::defaultDataPath();
    // Read before the first open, so that the difference covers what opening the table brings into
    // memory.
    const double before = residentMegabytes();
    auto first = ReverseGeocoderTable::open(path);
    state.counters["resident_MB"] = residentMegabytes() - before;
    state.counters["file_MB"] = double(first->fileSize()) / (1024.0 * 1024.0);
    state.counters["places"] = first->count();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReverseGeocoderTable::open(path));
}
BENCHMARK(BM_LoadTable)->Unit(benchmark::kMillisecond);

void runLookups(benchmark::State& state, const std::vector<Position>& positions, const ReverseGeocoder& geocoder)
{
    // Sums the placemarks returned; divided by the lookups it gives their mean per position, so
    // 50,000 in a pass give 0.5.
    int64_t found = 0;
    for (auto _ : state) {
        for (const Position& p : positions)
            found += geocoder.placemarksForLocation(p.latitude, p.longitude).size();
    }
    // Counts kPositions per pass, so the list must have exactly that length.
    state.SetItemsProcessed(state.iterations() * kPositions);
    state.counters["found_share"] = double(found) / double(state.iterations() * kPositions);
}

void BM_LookupUniform(benchmark::State& state)
{
    if (!requireTable(state))
        return;
    const auto geocoder = ReverseGeocoder::create();
    runLookups(state, uniformPositions(), *geocoder);
}
BENCHMARK(BM_LookupUniform)->Unit(benchmark::kMillisecond);

void BM_LookupNearPlaces(benchmark::State& state)
{
    if (!requireTable(state))
        return;
    const auto geocoder = ReverseGeocoder::create();
    const auto table = ReverseGeocoderTable::open(geocoder->dataPath());
    runLookups(state, positionsNearPlaces(*table), *geocoder);
}
BENCHMARK(BM_LookupNearPlaces)->Unit(benchmark::kMillisecond);

// The search alone, without making the address dictionary.
void BM_NearestPlaceNearPlaces(benchmark::State& state)
{
    if (!requireTable(state))
        return;
    const auto table = ReverseGeocoderTable::open(ReverseGeocoder::defaultDataPath());
    // The same seed as in BM_LookupNearPlaces: with the same table, both rows search the same
    // positions.
    const std::vector<Position> positions = positionsNearPlaces(*table);
    for (auto _ : state) {
        for (const Position& p : positions)
            benchmark::DoNotOptimize(table->nearestPlace(p.latitude, p.longitude, ReverseGeocoder::kSearchRadius));
    }
    state.SetItemsProcessed(state.iterations() * kPositions);
}
BENCHMARK(BM_NearestPlaceNearPlaces)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the table is found beside the executable
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so a mistyped one is left over and ends the run
    // here.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
