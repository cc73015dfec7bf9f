// Thumbnail builds of generated 24- and 12-megapixel JPEGs through the real
// build operations, reader registry and serial build queue into a real
// "thumbnail.db", beside the bare limit measured in the same run: the
// libjpeg-turbo DCT-scaled decode, the same smooth resize and a
// libjpeg-turbo encode at quality 50 of the same files, nothing stored.
// Prints thumbnails per second of both and their ratio.
#include "scan/QVBuildThumbOperation.h"
#include "core/QVDatabase.h"
#include "platform/ImageSourceJpeg.h"
#include "platform/ImageSourcePixels.h"
#include "platform/OperationQueue.h"
#include "scan/QVImageImporterManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int filesPerSize = 200;
// Distinct pictures per size; the other files are hard links to them, so
// every file is a full-size photograph while generation stays short.
constexpr int distinctPerSize = 8;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A photograph-like picture: gradient, shapes and per-pixel grain, so that
// the entropy decoder has real work.
QImage photograph(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromHsv((40 + 37 * seed) % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv((200 + 53 * seed) % 360, 200, 60));
    QPainter painter(&image);
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(quint32(7 + seed));
    for (int i = 0; i < 300; ++i) {
        painter.setBrush(QColor::fromRgb(random.generate()));
        painter.drawEllipse(QPointF(random.bounded(width), random.bounded(height)), random.bounded(width / 15),
                            random.bounded(width / 15));
    }
    painter.end();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = int(random.bounded(24)) - 12;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                           qBound(0, qBlue(p) + grain, 255));
        }
    }
    return image;
}

struct PhotoSet {
    QSize size;
    QStringList paths;
};

// 200 files of 6000 x 4000 (24 MP) and 200 of 4000 x 3000 (12 MP).
const QList<PhotoSet>& photoSets()
{
    static QList<PhotoSet> sets;
    if (!sets.isEmpty())
        return sets;
    for (const QSize size : {QSize(6000, 4000), QSize(4000, 3000)}) {
        PhotoSet set{size, {}};
        for (int n = 0; n < filesPerSize; ++n) {
            const QString path =
                folder().filePath(QStringLiteral("p%1_%2.jpg").arg(size.width() * size.height() / 1000000).arg(n));
            if (n < distinctPerSize) {
                QImageWriter writer(path, "jpeg");
                writer.setQuality(90);
                writer.write(photograph(size.width(), size.height(), n + size.width()));
            } else {
                ::link(QFile::encodeName(set.paths.at(n % distinctPerSize)).constData(),
                       QFile::encodeName(path).constData());
            }
            set.paths.append(path);
        }
        sets.append(set);
    }
    return sets;
}

QMap<QString, double>& rates()
{
    static QMap<QString, double> map;
    return map;
}

QString key(const char* kind, int thumbSize)
{
    return QStringLiteral("%1/%2").arg(QLatin1String(kind)).arg(thumbSize);
}

// One pass over all files; the rate printed at the end is that of the pass.
void record(benchmark::State& state, const char* kind, int thumbSize, qint64 count, double seconds)
{
    state.SetItemsProcessed(count);
    rates()[key(kind, thumbSize)] = double(count) / seconds;
}

// The real path: readers made by the registry (as the scan makes them),
// one build operation per file on a serial queue, rows in "thumbnail.db".
void BM_BuildThumbOperations(benchmark::State& state)
{
    const int thumbSize = int(state.range(0));
    const auto& sets = photoSets();
    for (auto _ : state) {
        state.PauseTiming();
        const QString dbPath = folder().filePath(QStringLiteral("thumbnail.db"));
        QFile::remove(dbPath);
        auto db = std::make_shared<QVDatabase>(dbPath);
        db->open();
        db->checkTables_Thumbnail();
        QList<std::shared_ptr<QVBuildThumbOperation>> operations;
        qint64 fileId = 0;
        for (const PhotoSet& set : sets) {
            for (const QString& path : set.paths) {
                auto op = std::make_shared<QVBuildThumbOperation>();
                op->setFileId(++fileId);
                op->setDb(db);
                op->setImageImporter(QVImageImporterManager::sharedManager()->imageImporterForImageURL(path));
                op->setImageSize(set.size);
                op->setThumbSize(thumbSize);
                operations.append(op);
            }
        }
        auto queue = platform::OperationQueue::create(1);
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        for (const auto& op : operations)
            queue->addOperation(op);
        queue->waitUntilAllOperationsAreFinished();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

        state.PauseTiming();
        QCoreApplication::processEvents(); // the posted notifications
        record(state, "operations", thumbSize, operations.size(), elapsed.count());
        state.ResumeTiming();
    }
}

// The decoder's limit: the smallest DCT scale that still covers the target,
// the same smooth resize, then an encode at quality 50.
void BM_BareTurboJpeg(benchmark::State& state)
{
    const int thumbSize = int(state.range(0));
    const auto& sets = photoSets();
    tjhandle decoder = tjInitDecompress();
    tjhandle encoder = tjInitCompress();
    for (auto _ : state) {
        qint64 count = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const PhotoSet& set : sets) {
            for (const QString& path : set.paths) {
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                const QByteArray data = file.readAll();
                const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
                const auto length = static_cast<unsigned long>(data.size());
                int width = 0, height = 0, subsampling = 0, colorspace = 0;
                tjDecompressHeader3(decoder, bytes, length, &width, &height, &subsampling, &colorspace);
                const QSize target = platform::ImageSourcePixels::fittedSize(QSize(width, height), thumbSize);
                const QSize dct = platform::ImageSourceJpeg::dctScaledSize(QSize(width, height), target);
                const int scaledWidth = dct.width();
                const int scaledHeight = dct.height();
                QImage scaled(scaledWidth, scaledHeight, QImage::Format_RGB32);
                tjDecompress2(decoder, bytes, length, scaled.bits(), scaledWidth, int(scaled.bytesPerLine()),
                              scaledHeight, TJPF_BGRX, TJFLAG_FASTDCT);
                const QImage thumb = scaled.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                unsigned char* jpeg = nullptr;
                unsigned long jpegSize = 0;
                tjCompress2(encoder, thumb.constBits(), thumb.width(), int(thumb.bytesPerLine()), thumb.height(),
                            TJPF_BGRX, &jpeg, &jpegSize, TJSAMP_420, 50, TJFLAG_FASTDCT);
                benchmark::DoNotOptimize(jpegSize);
                tjFree(jpeg);
                ++count;
            }
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        record(state, "bare", thumbSize, count, elapsed.count());
    }
    tjDestroy(encoder);
    tjDestroy(decoder);
}

BENCHMARK(BM_BuildThumbOperations)->Arg(256)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareTurboJpeg)->Arg(256)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    photoSets();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const int thumbSize : {256, 512}) {
        const double operations = rates().value(key("operations", thumbSize));
        const double bare = rates().value(key("bare", thumbSize));
        if (operations > 0 && bare > 0)
            std::printf("thumbSize %d: operations %.1f thumbnails/s, bare limit %.1f thumbnails/s, ratio %.2f\n",
                        thumbSize, operations, bare, operations / bare);
    }
    return 0;
}
