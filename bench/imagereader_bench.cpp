// The image-source layer in this process and through the reader processes,
// in the same run: 256- and 512-pixel thumbnails of generated 12- and
// 24-megapixel JPEGs, property dictionaries of camera files, and the type
// and properties of eight files in one batch as the scan reads them, the
// type of one file (what a call costs beyond its work), and a property
// answer through the protocol on one thread (what its encoding costs). The
// counters name the arguments; compare each "readers" row with the
// "in process" row above it. On a shared machine run it with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// and compare the medians; the paired rows at the end time both call by
// call and give the medians and their difference themselves.
#include "platform/ImageReaderChannel.h"
#include "platform/ImageReaderPool.h"
#include "platform/ImageReaderProtocol.h"
#include "platform/ImageSource.h"
#include "platform/VariantCodec.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A photograph-like JPEG of `megapixels` (3:2): soft bands, discs and grain,
// so that the entropy decoder has real work. Two of each size, made once.
QStringList photographs(int megapixels)
{
    static QTemporaryDir dir;
    static std::map<int, QStringList> made;
    QStringList& paths = made[megapixels];
    if (!paths.isEmpty())
        return paths;
    const int height = megapixels == 12 ? 2832 : 4000;
    const int width = megapixels == 12 ? 4240 : 6000;
    for (int n = 0; n < 2; ++n) {
        QImage image(width, height, QImage::Format_RGB32);
        QRandomGenerator random(megapixels * 10 + n);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const int band = (y * 255 / height + 80 * n) % 256;
            for (int x = 0; x < width; ++x) {
                const int grain = int(random.bounded(20)) - 10;
                line[x] = qRgb(qBound(0, band + grain, 255), qBound(0, x * 255 / width + grain, 255),
                               qBound(0, 255 - band + grain, 255));
            }
        }
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 300; ++i) {
            painter.setBrush(QColor::fromRgb(random.generate()));
            painter.drawEllipse(QPointF(random.bounded(width), random.bounded(height)), random.bounded(300),
                                random.bounded(300));
        }
        painter.end();
        const QString path = dir.filePath(QStringLiteral("photo%1-%2.jpg").arg(megapixels).arg(n));
        QImageWriter writer(path, "jpeg");
        writer.setQuality(90);
        writer.write(image);
        paths.append(path);
    }
    return paths;
}

const QStringList kCameraFiles{
    QStringLiteral(LARKSPIN_CORPUS_DIR "/cameras/exif-py/jpg/tests/87_OSError.jpg"),
    QStringLiteral(LARKSPIN_CORPUS_DIR "/cameras/exif-py/heic/spring_1440x960.heic"),
    QStringLiteral(LARKSPIN_CORPUS_DIR "/cameras/exif-py/raw/sony_alpha_a7iii_raw_image.ARW"),
};

// Puts the layer in or out of process (the argument is 0 or 1) and labels the row.
void useReaders(benchmark::State& state, int argument)
{
    const bool readers = state.range(argument) != 0;
    platform::ImageReaderPool::setOutOfProcess(readers);
    state.SetLabel(readers ? "readers" : "in process");
}

void BM_Thumbnail(benchmark::State& state)
{
    const QStringList paths = photographs(int(state.range(1)));
    const int maxSize = int(state.range(2));
    useReaders(state, 0);
    platform::ImageSource::image(paths.front(), 0, maxSize); // starts a reader
    qsizetype n = 0;
    for (auto _ : state) {
        const QImage image = platform::ImageSource::image(paths.at(n++ % paths.size()), 0, maxSize);
        benchmark::DoNotOptimize(image.constBits()[image.sizeInBytes() - 1]); // touches the pixels
    }
}

void BM_Properties(benchmark::State& state)
{
    const QString path = kCameraFiles.at(state.range(1));
    useReaders(state, 0);
    platform::ImageSource::properties(path, 0);
    for (auto _ : state) {
        const QVariantMap properties = platform::ImageSource::properties(path, 0);
        benchmark::DoNotOptimize(properties.size());
    }
}

// A property answer sent and received over a socket pair on one thread:
// what the protocol itself adds to a Properties call through a reader.
void BM_PropertiesMessage(benchmark::State& state)
{
    platform::ImageReaderPool::setOutOfProcess(false);
    platform::ImageReaderProtocol::Answer answer;
    answer.call = platform::ImageReaderProtocol::Call::Properties;
    answer.properties = platform::ImageSource::properties(kCameraFiles.at(state.range(0)), 0);
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    {
        platform::ImageReaderChannel sender(sockets[0]);
        platform::ImageReaderChannel receiver(sockets[1]);
        for (auto _ : state) {
            platform::ImageReaderProtocol::send(sender, answer);
            platform::ImageReaderProtocol::Answer received;
            platform::ImageReaderProtocol::receive(receiver, &received, -1);
            benchmark::DoNotOptimize(received.properties.size());
        }
    }
    ::close(sockets[0]);
    ::close(sockets[1]);
    state.counters["bytes"] = double(platform::VariantCodec::encode(answer.properties).size());
}

// The type of a camera file: little work, so that the row through the
// readers shows what a call costs on its own (the round trip and waking the
// reader).
void BM_TypeIdentifier(benchmark::State& state)
{
    const QString path = kCameraFiles.front();
    useReaders(state, 0);
    platform::ImageSource::typeIdentifier(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::ImageSource::typeIdentifier(path).size());
}

// The type and properties of `paths` as the scan asks for them: through the
// readers in one batch, or in process one call after the other.
qsizetype readBatch(const QStringList& paths, bool readers)
{
    qsizetype answered = 0;
    if (readers) {
        platform::ImageReaderPool::metadata(paths, [&](qsizetype, platform::ImageReaderPool::FileMetadata&& file) {
            answered += file.properties.size();
        });
    } else {
        for (const QString& path : paths)
            if (!platform::ImageSource::typeIdentifier(path).isEmpty())
                answered += platform::ImageSource::properties(path, 0).size();
    }
    return answered;
}

// The type and properties of the camera files as the scan asks for them:
// through the readers, one batch request for all of them (answered file by
// file); in process, one call after the other. Per file.
void BM_MetadataBatch(benchmark::State& state)
{
    QStringList paths;
    for (int i = 0; i < 8; ++i)
        paths.append(kCameraFiles.at(i % kCameraFiles.size()));
    useReaders(state, 0);
    const bool readers = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(readBatch(paths, readers));
    state.SetItemsProcessed(state.iterations() * paths.size());
}

// The same calls in process and through a reader in turn, call by call, so
// that both see the same state of a shared machine (whose speed drifts
// between the repetitions of the rows above). The counters are the medians
// of each and how much more the reader's takes, in per cent. Calls:
// properties of each camera file (0 to 2), the batch above (3), a 256-pixel
// thumbnail of 12 megapixels (4) and a 512-pixel one of 24 (5).
void BM_Paired(benchmark::State& state)
{
    const int call = int(state.range(0));
    const QStringList batch = [] {
        QStringList paths;
        for (int i = 0; i < 8; ++i)
            paths.append(kCameraFiles.at(i % kCameraFiles.size()));
        return paths;
    }();
    const QString photo = call == 4 ? photographs(12).front() : call == 5 ? photographs(24).front() : QString();
    const auto once = [&](bool readers) {
        platform::ImageReaderPool::setOutOfProcess(readers);
        if (call <= 2)
            return platform::ImageSource::properties(kCameraFiles.at(call), 0).size();
        if (call == 3)
            return readBatch(batch, readers);
        const QImage image = platform::ImageSource::image(photo, 0, call == 4 ? 256 : 512);
        return qsizetype(image.constBits()[image.sizeInBytes() - 1]);
    };
    once(true); // starts a reader
    std::vector<double> inProcess;
    std::vector<double> throughReader;
    bool readerFirst = false;
    for (auto _ : state) {
        double seconds[2];
        for (const bool readers : {readerFirst, !readerFirst}) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(once(readers));
            seconds[readers] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        readerFirst = !readerFirst;
        inProcess.push_back(seconds[0]);
        throughReader.push_back(seconds[1]);
        state.SetIterationTime(seconds[0] + seconds[1]);
    }
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    const double here = median(inProcess);
    const double there = median(throughReader);
    state.counters["in_process_us"] = here * 1e6;
    state.counters["readers_us"] = there * 1e6;
    state.counters["extra_pct"] = (there / here - 1) * 100;
    state.SetLabel(call <= 2 ? "properties" : call == 3 ? "batch of 8" : "thumbnail");
}

// Wall time: through the readers the work is done in another process.
BENCHMARK(BM_Thumbnail)
    ->ArgNames({"readers", "megapixels", "size"})
    ->ArgsProduct({{0, 1}, {12, 24}, {256, 512}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Properties)
    ->ArgNames({"readers", "file"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropertiesMessage)->ArgNames({"file"})->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeIdentifier)->ArgNames({"readers"})->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MetadataBatch)->ArgNames({"readers"})->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired)->ArgNames({"call"})->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
