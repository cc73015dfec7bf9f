// The large view's image loading, measured beside the decoder's own limit in
// the same run.
//
// First paint: a generated 24-megapixel JPEG (6000 x 4000) is asked for by a
// fitted 1600 x 1000 pane on a 1600 x 1000 screen: from the pane's redraw
// that makes the request, through the loading queue, the reader registry and
// a reader process, the redraw into the window's colour space and the
// delivery on the main thread, to the pane's paint of the decoded image.
// Beside it, a bare libjpeg-turbo decode of the same file at the smallest
// DCT scale that covers the same pixel size, with and without the smooth
// resize to that size. The ratios printed at the end use the best time of
// each row.
//
// Buffers: 20 photos decoded at the fitted scale into the fit-in buffer (15
// entries) and one at full size into the full-size buffer (1 entry), as the
// photo strip stores them; the decoded bytes the photos still hold, against
// the bound of 15 fitted images and one full-size one.
#include "core/QVDatabase.h"
#include "core/QVImages.h"
#include "core/QVUtilities.h"
#include "platform/ImageSourceJpeg.h"
#include "viewer/QVImageBufferManager.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVLoadImageManager.h"
#include "viewer/QVLoadImageOperation.h"
#include "viewer/QVViewerEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr QSize kPhoto(6000, 4000);
constexpr QSize kPane(1600, 1000);

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A photograph-like 24-megapixel JPEG: gradient, discs and grain.
QString photograph()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    QImage image(kPhoto, QImage::Format_RGB32);
    QLinearGradient gradient(0, 0, kPhoto.width(), kPhoto.height());
    gradient.setColorAt(0, QColor::fromHsv(40, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv(220, 200, 60));
    QPainter painter(&image);
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(7);
    for (int i = 0; i < 300; ++i) {
        painter.setBrush(QColor::fromRgb(random.generate()));
        painter.drawEllipse(QPointF(random.bounded(kPhoto.width()), random.bounded(kPhoto.height())),
                            random.bounded(400), random.bounded(400));
    }
    painter.end();
    for (int y = 0; y < kPhoto.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kPhoto.width(); ++x) {
            const int grain = int(random.bounded(16)) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                           qBound(0, qBlue(p) + grain, 255));
        }
    }
    path = folder().filePath(QStringLiteral("photo24.jpg"));
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return path;
}

// A catalogue whose one root is the temporary folder, one row per photo
// (all of the same file), the loading manager and both buffers as the
// viewer reads them.
struct Viewer {
    Viewer()
    {
        const QString root = folder().path();
        QVDatabase::setRootPathResolver([root](qint64) { return root; });
        db = std::make_unique<QVDatabase>(folder().filePath(QStringLiteral("files.db")));
        db->open();
        db->checkTables_FilesDb();
        const qint64 alias = db->insertFolderAliasWithData(QByteArray("bookmark"), 0, root, 0);
        folderId = db->insertFolderWithAliasId(alias, QString());
        environment.loadImageManager = std::make_shared<QVLoadImageManager>();
        environment.fitInImageBufferManager = std::make_shared<QVImageBufferManager>(true, 15);
        environment.actualSizeImageBufferManager = std::make_shared<QVImageBufferManager>(false, 1);
        environment.mainFileDb = db.get();
        environment.colorSpace = QColorSpace(QColorSpace::SRgb);
        QVViewerEnvironment::setSource([this] { return environment; });
    }
    ~Viewer()
    {
        QVViewerEnvironment::setSource({});
        QVDatabase::setRootPathResolver({});
    }

    // A new photo item of the generated file, so that nothing is cached.
    QVImageFileItem::Ptr photo()
    {
        const QString name = QFileInfo(photograph()).fileName();
        const qint64 id = db->insertImageFileWithDictionary(
            {{"FolderId", folderId}, {"FileName", name}, {"FileSize", qint64(1)}, {"ModificationDate", 1.7e9}});
        auto item = QVImageFileItem::imageFileItemWithId(id, folderId, name, 1, 1.7e9);
        item->setImageSize(QSizeF(kPhoto));
        return item;
    }

    std::unique_ptr<QVDatabase> db;
    qint64 folderId = 0;
    QVViewerEnvironment environment;
};

// Stores each decode on its photo and in a buffer, as the photo strip does,
// and asks the pane to redraw.
class Strip : public QVLoadImageDelegate {
public:
    void loadImageFinished(QVLoadImageOperation&, const QVLoadImageResult& images, double scale,
                           const QVImageFileItem::Ptr& item, qint64 index) override
    {
        ++delivered;
        if (!images || !*images)
            return;
        item->addImage(*images, scale);
        QVImageBufferManager* buffer = (*images)->isFitIn() ? viewer->environment.fitInImageBufferManager.get()
                                                            : viewer->environment.actualSizeImageBufferManager.get();
        buffer->pushImageFileItem(item, index, keep);
        if (pane)
            pane->setNeedsDisplayWhenUseScrollRectFinished();
    }
    Viewer* viewer = nullptr;
    QVImageView* pane = nullptr;
    QVImageBufferManager::Items keep;
    int delivered = 0;
};

// The shortest time of each row, for the ratios printed at the end.
std::map<std::string, double>& best()
{
    static std::map<std::string, double> times;
    return times;
}

void record(const std::string& row, double seconds)
{
    auto [it, added] = best().emplace(row, seconds);
    if (!added)
        it->second = std::min(it->second, seconds);
}

void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One request and first paint of a new photo of the file; seconds.
double firstPaint(Viewer& viewer, QVImageView& pane, Strip& strip, QPixmap& canvas, double* decodedWidth)
{
    const QVImageFileItem::Ptr item = viewer.photo();
    pane.setFixedImageFileItem(item);
    pane.reset();
    pane.fitInWithAnimation(false);
    const int before = strip.delivered;
    const auto start = std::chrono::steady_clock::now();
    pane.render(&canvas); // the redraw that asks
    const auto requests = viewer.environment.loadImageManager->waitingArray()
        + viewer.environment.loadImageManager->loadingArray();
    if (requests.isEmpty())
        return -1;
    requests.first()->addDelegate(&strip);
    waitFor([&] { return strip.delivered > before; });
    pane.render(&canvas); // the first paint of the decoded image
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (const auto images = item->appropriateImageForScale(0.1))
        *decodedWidth = images->firstImage().width();
    viewer.environment.fitInImageBufferManager->clearBuffer();
    return elapsed.count();
}

void BM_PaneFirstPaint(benchmark::State& state)
{
    Viewer viewer;
    QVImageViewController controller;
    QVImageView& pane = *controller.imageContainerView()->firstImageView();
    pane.resize(kPane);
    Strip strip;
    strip.viewer = &viewer;
    strip.pane = &pane;
    QPixmap canvas(kPane);
    double decodedWidth = 0;
    firstPaint(viewer, pane, strip, canvas, &decodedWidth); // readers started
    for (auto _ : state) {
        const double seconds = firstPaint(viewer, pane, strip, canvas, &decodedWidth);
        if (seconds < 0) {
            state.SkipWithError("no request");
            break;
        }
        state.SetIterationTime(seconds);
        record("pane", seconds);
    }
    state.counters["decoded_width"] = decodedWidth;
}

// The decoder's limit for the same pixels: the smallest DCT scale that
// covers the pane's request (with `resize`, then the smooth resize to it).
void BM_BareTurboDecode(benchmark::State& state)
{
    const bool resize = state.range(0) != 0;
    QFile file(photograph());
    file.open(QIODevice::ReadOnly);
    const QByteArray data = file.readAll();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const auto length = static_cast<unsigned long>(data.size());
    const double scale = QVUtilities::fitInScaleForImageSize(QSizeF(kPhoto), false);
    const int limit = int(QVLoadImageOperation::pixelLimit(QSizeF(kPhoto), scale));
    const QSize target = QSizeF(kPhoto).scaled(limit, limit, Qt::KeepAspectRatio).toSize();
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    tjDecompressHeader3(decoder, bytes, length, &width, &height, &subsampling, &colorspace);
    const QSize dct = platform::ImageSourceJpeg::dctScaledSize(QSize(width, height), target);
    const int scaledWidth = dct.width();
    const int scaledHeight = dct.height();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QImage scaled(scaledWidth, scaledHeight, QImage::Format_RGB32);
        tjDecompress2(decoder, bytes, length, scaled.bits(), scaledWidth, int(scaled.bytesPerLine()), scaledHeight,
                      TJPF_BGRX, 0);
        if (resize)
            scaled = scaled.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        record(resize ? "bare decode + resize" : "bare decode", elapsed.count());
    }
    tjDestroy(decoder);
    state.counters["decoded_width"] = resize ? target.width() : scaledWidth;
    state.SetLabel(resize ? "decode + resize" : "decode");
}

qint64 heldBytes(const QList<QVImageFileItem::Ptr>& items, qint64* holding)
{
    qint64 bytes = 0;
    *holding = 0;
    for (const auto& item : items) {
        qint64 own = 0;
        for (const double scale : {0.1, 1.0})
            if (const auto images = item->appropriateImageForScale(scale); images && (scale < 1 || !images->isFitIn()))
                for (const auto& frame : images->qvImages())
                    own += frame->image().sizeInBytes();
        bytes += own;
        *holding += own > 0;
    }
    return bytes;
}

void BM_BufferMemory(benchmark::State& state)
{
    Viewer viewer;
    QVLoadImageManager& manager = *viewer.environment.loadImageManager;
    manager.setMaxConcurrentCount(4);
    Strip strip;
    strip.viewer = &viewer;
    const double fit = QVUtilities::fitInScaleForImageSize(QSizeF(kPhoto), false);
    QList<QVImageFileItem::Ptr> items;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            items << viewer.photo();
            auto operation = std::make_shared<QVLoadImageOperation>();
            operation->setFilePath(items.last()->filePath(viewer.db.get()));
            operation->setImageSize(QSizeF(kPhoto));
            operation->setScale(fit);
            operation->setIsFitIn(true);
            operation->setContextObj(items.last());
            operation->setIndex(i);
            operation->addDelegate(&strip);
            manager.addLoadImageOperation(operation, true);
        }
        waitFor([&] { return strip.delivered == 20; });
        auto full = std::make_shared<QVLoadImageOperation>();
        full->setFilePath(items.last()->filePath(viewer.db.get()));
        full->setImageSize(QSizeF(kPhoto));
        full->setScale(1.0);
        full->setContextObj(items.last());
        full->setIndex(19);
        full->addDelegate(&strip);
        manager.addLoadImageOperation(full, false);
        waitFor([&] { return strip.delivered == 21; });
    }
    qint64 holding = 0;
    const qint64 held = heldBytes(items, &holding);
    const QSize fitted = QSizeF(kPhoto).scaled(QSizeF(QVLoadImageOperation::pixelLimit(QSizeF(kPhoto), fit),
                                                      QVLoadImageOperation::pixelLimit(QSizeF(kPhoto), fit)),
                                               Qt::KeepAspectRatio)
                             .toSize();
    const qint64 bound = 15 * qint64(fitted.width()) * fitted.height() * 4 + qint64(kPhoto.width()) * kPhoto.height() * 4;
    state.counters["held_MB"] = double(held) / (1 << 20);
    state.counters["bound_MB"] = double(bound) / (1 << 20);
    state.counters["photos_holding"] = double(holding);
    state.counters["fit_entries"] = double(viewer.environment.fitInImageBufferManager->imageFileArray().size());
    state.counters["full_entries"] = double(viewer.environment.actualSizeImageBufferManager->imageFileArray().size());
}

BENCHMARK(BM_PaneFirstPaint)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTurboDecode)->Arg(0)->Arg(1)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BufferMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // A 1600 x 1000 screen, so that the fitted scale is the one of such a
    // display.
    QTemporaryDir config;
    const QString screens = config.filePath(QStringLiteral("screens.json"));
    QFile json(screens);
    json.open(QIODevice::WriteOnly);
    json.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1600, "height": 1000,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    json.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(screens));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    photograph();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The best of each row (the machine's noise only adds).
    const auto pane = best().find("pane");
    for (const char* bare : {"bare decode", "bare decode + resize"}) {
        const auto it = best().find(bare);
        if (pane != best().end() && it != best().end())
            std::printf("first paint %.1f ms, %s %.1f ms: %.2fx\n", pane->second * 1e3, bare, it->second * 1e3,
                        pane->second / it->second);
    }
    return 0;
}
