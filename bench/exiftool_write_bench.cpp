// Ratings written into generated photos through the ExifTool bridge,
// measured beside the tool's own limit in the same run.
//
// Small JPEG files in one folder, written in batches of three files, each
// batch one command of the same arguments (the bridge's, RatingPercent kept
// in step included). Rows:
// - BridgeRating: QVExifToolManager::rating over every photo, until the last
//   batch's callback (its kept tool processes, one per core, the carry-over
//   of extended attributes and the program's own-change registry included).
// - BareStayOpen: the same commands sent straight to one
//   "exiftool -stay_open True -@ -" per core, each fed by a thread of its own
//   from a shared list of batches: what the tool itself needs. Timed from
//   the moment every tool is up to the last command's answer.
// Each iteration writes the other rating of the two, so every write changes
// the files.
#include "scan/QVExifToolManager.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kUnit = 3;

struct Photos {
    QTemporaryDir dir;
    QStringList paths;
};

Photos& photosOf(int count)
{
    static std::map<int, std::unique_ptr<Photos>> made;
    std::unique_ptr<Photos>& photos = made[count];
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
    }
    return *photos;
}

qint64 nextRating()
{
    static qint64 rating = 2;
    rating = rating == 2 ? 3 : 2;
    return rating;
}

void BM_BridgeRating(benchmark::State& state)
{
    const Photos& photos = photosOf(int(state.range(0)));
    const auto manager = QVExifToolManager::create();
    if (!manager) {
        state.SkipWithError("no exiftool");
        return;
    }
    std::atomic<qint64> failed{0};
    // The tool processes start before the timing, as they are kept.
    manager->rating(nextRating(), photos.paths.mid(0, manager->concurrentWrites() * kUnit), kUnit, nullptr);
    manager->waitUntilFinished();
    for (auto _ : state) {
        manager->rating(nextRating(), photos.paths, kUnit,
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

void BM_BareStayOpen(benchmark::State& state)
{
    const Photos& photos = photosOf(int(state.range(0)));
    const QString toolPath = QVExifToolManager::findToolPath();
    if (toolPath.isEmpty()) {
        state.SkipWithError("no exiftool");
        return;
    }
    const int width = QVExifToolManager::defaultConcurrentWrites();
    for (auto _ : state) {
        const qint64 rating = nextRating();
        std::atomic<qsizetype> next{0};
        std::atomic<int> lost{0};
        // The tools start before the timing, as the bridge's are kept.
        std::latch started(width + 1);
        std::latch go(1);
        std::vector<std::thread> threads;
        std::atomic<int> running{width};
        std::chrono::steady_clock::time_point end;
        for (int t = 0; t < width; ++t) {
            threads.emplace_back([&] {
                QProcess tool;
                tool.start(toolPath, {QStringLiteral("-stay_open"), QStringLiteral("True"), QStringLiteral("-@"),
                                      QStringLiteral("-")});
                tool.waitForStarted();
                started.count_down();
                go.wait();
                quint64 number = 0;
                for (qsizetype at = next.fetch_add(kUnit); at < photos.paths.size(); at = next.fetch_add(kUnit)) {
                    // The bridge's own arguments for the batch: the same writes.
                    QByteArray command;
                    for (const QString& argument : QVExifToolManager::writeArguments(
                             {{QStringLiteral("Rating"), rating}}, photos.paths.mid(at, kUnit)))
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
        started.arrive_and_wait();
        const auto begin = std::chrono::steady_clock::now();
        go.count_down();
        for (std::thread& thread : threads)
            thread.join();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        state.counters["failed"] = lost.load();
    }
    state.counters["processes"] = width;
    state.counters["photos/s"] = benchmark::Counter(double(photos.paths.size()), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_BareStayOpen)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_BridgeRating)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
