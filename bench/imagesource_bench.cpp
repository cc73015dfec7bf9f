// The image-source layer beside the bare libraries it stands on:
// thumbnails of 256 and 512 pixels from 24-megapixel JPEGs through the layer,
// and through libjpeg-turbo at scale 1/8 plus the same smooth resize; one
// file's property dictionary through the layer, and exiv2 alone; the
// orientation read each decoded image costs, beside the same exiv2 parse.
#include "platform/ImageSource.h"
#include "platform/ImageSourceExiv.h"
#include "platform/ImageSourceFormat.h"
#include "platform/ImageSourcePixels.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>
#include <turbojpeg.h>

#include <memory>

namespace {

// Two generated 6000 x 4000 photographs (gradients, shapes and grain, so
// that the entropy decoder has real work), made once.
const QStringList& largeJpegs()
{
    // Both statics live until the process exits, when the directory deletes itself with its files.
    // The list doubles as the "already made" mark: the first caller fills it and later callers get
    // the same two paths.
    static QTemporaryDir dir;
    static QStringList paths;
    if (paths.isEmpty()) {
        for (int n = 0; n < 2; ++n) {
            QImage image(6000, 4000, QImage::Format_RGB32);
            QLinearGradient gradient(0, 0, 6000, 4000);
            gradient.setColorAt(0, QColor::fromHsv(40 + 120 * n, 160, 230));
            gradient.setColorAt(1, QColor::fromHsv(200 - 60 * n, 200, 60));
            QPainter painter(&image);
            painter.fillRect(image.rect(), gradient);
            // Fixed seeds, 7 and 8, give each image its own shapes and grain, repeated on every
            // run, so timings of different runs decode the same picture content.
            QRandomGenerator random(7 + n);
            for (int i = 0; i < 400; ++i) {
                painter.setBrush(QColor::fromRgb(random.generate()));
                painter.drawEllipse(QPointF(random.bounded(6000), random.bounded(4000)), random.bounded(400),
                                    random.bounded(400));
            }
            // The painter must let go of the image before its pixels are edited directly below.
            painter.end();
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    // The grain runs from -12 to 11 and is the same for all three channels, so it
                    // shifts brightness rather than colour. The clamp stops a channel wrapping:
                    // 250 + 11 stays at 255, 5 - 12 at 0.
                    const int grain = int(random.bounded(24)) - 12;
                    const QRgb p = line[x];
                    line[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                                   qBound(0, qBlue(p) + grain, 255));
                }
            }
            const QString path = dir.filePath(QStringLiteral("large%1.jpg").arg(n));
            QImageWriter writer(path, "jpeg");
            writer.setQuality(90);
            writer.write(image);
            paths.append(path);
        }
    }
    return paths;
}

// A camera photo with a full EXIF block and maker note.
QString cameraJpeg()
{
    // The macro must expand to a string literal, since it is joined to the rest of the path at
    // compile time.
    return QStringLiteral(LARKSPIN_CORPUS_DIR "/cameras/exif-py/jpg/tests/87_OSError.jpg");
}

void BM_LayerThumbnail(benchmark::State& state)
{
    // Fetched before the timed loop, so generating the photographs is never part of the
    // measurement.
    const QStringList& paths = largeJpegs();
    const int maxSize = int(state.range(0));
    qsizetype n = 0;
    for (auto _ : state) {
        // The index alternates 0, 1, 0, 1, so no two consecutive iterations ask for the same file.
        const QImage image = platform::ImageSource::image(paths.at(n++ % paths.size()), 0, maxSize);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_TurboJpegEighthThumbnail(benchmark::State& state)
{
    const QStringList& paths = largeJpegs();
    const int maxSize = int(state.range(0));
    tjhandle handle = tjInitDecompress();
    qsizetype n = 0;
    for (auto _ : state) {
        // The file is read inside the loop because the layer is also handed only a path; both
        // timings then include the reading.
        QFile file(paths.at(n++ % paths.size()));
        file.open(QIODevice::ReadOnly);
        const QByteArray data = file.readAll();
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
        int width = 0;
        int height = 0;
        int subsampling = 0;
        int colorspace = 0;
        tjDecompressHeader3(handle, bytes, static_cast<unsigned long>(data.size()), &width, &height, &subsampling,
                            &colorspace);
        // TJSCALED rounds up: 6000 x 4000 becomes 750 x 500. The parentheses around the factor
        // keep the preprocessor from splitting the macro argument at its comma.
        const int scaledWidth = TJSCALED(width, (tjscalingfactor{1, 8}));
        const int scaledHeight = TJSCALED(height, (tjscalingfactor{1, 8}));
        QImage eighth(scaledWidth, scaledHeight, QImage::Format_RGB32);
        // BGRX is the byte order of Format_RGB32 on a little-endian machine, so the decoder writes
        // straight into the image, with bytesPerLine as its row pitch.
        tjDecompress2(handle, bytes, static_cast<unsigned long>(data.size()), eighth.bits(), scaledWidth,
                      int(eighth.bytesPerLine()), scaledHeight, TJPF_BGRX, 0);
        // Fitted from the full dimensions rather than the rounded eighth; the resize then takes
        // this size exactly as given.
        const QSize target = platform::ImageSourcePixels::fittedSize(QSize(width, height), maxSize);
        const QImage image = eighth.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        benchmark::DoNotOptimize(image.constBits());
    }
    // One decompressor serves all iterations, so its setup and release stay outside the timing.
    tjDestroy(handle);
}

void BM_LayerProperties(benchmark::State& state)
{
    const QString path = cameraJpeg();
    for (auto _ : state) {
        const QVariantMap properties = platform::ImageSource::properties(path, 0);
        benchmark::DoNotOptimize(properties.size());
    }
}

void BM_Exiv2Properties(benchmark::State& state)
{
    const std::string path = QFile::encodeName(cameraJpeg()).toStdString();
    for (auto _ : state) {
        // Opened anew each time, because the image object keeps the metadata it has parsed; it is
        // freed at the end of the iteration.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        // Opening only identifies the file type; the EXIF data stays empty until this call parses
        // it.
        image->readMetadata();
        benchmark::DoNotOptimize(image->exifData().count());
    }
}

void BM_LayerOrientation(benchmark::State& state)
{
    const QString path = cameraJpeg();
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::ImageSourceExiv::orientation(path, platform::ImageSourceFormat::Metadata::Jpeg));
}

// The first two take the same sizes and unit, so their rows compare directly; the metadata
// benchmarks report in microseconds.
BENCHMARK(BM_LayerThumbnail)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegEighthThumbnail)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerProperties)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Exiv2Properties)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerOrientation)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede the application object, whose constructor picks the platform plugin; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Keeps exiv2's parse warnings from being printed among the results.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
