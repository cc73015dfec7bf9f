// What the reader processes' time bounds are measured against: the largest
// photos a camera makes, read through the readers as the program reads
// them: the type and properties (the metadata bound), and a 256-pixel
// thumbnail and the whole image (the image bound). The files are named in
// LARKSPIN_LARGE_PHOTOS (paths joined with ":"); scripts/make-large-photos
// makes a 100-megapixel JPEG and a 60-megapixel DNG. Each file is one row
// per call, in milliseconds; run it on an idle machine.
#include "platform/ImageReaderPool.h"
#include "platform/ImageSource.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using platform::ImageSource;

void BM_Metadata(benchmark::State& state, const QString& path)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(ImageSource::typeIdentifier(path));
        const QVariantMap properties = ImageSource::properties(path, 0);
        if (properties.isEmpty())
            state.SkipWithError("no properties");
    }
}

void BM_Image(benchmark::State& state, const QString& path)
{
    const int maxSize = int(state.range(0));
    for (auto _ : state) {
        const QImage image = ImageSource::image(path, 0, maxSize);
        if (image.isNull())
            state.SkipWithError("no image");
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // The bounds themselves are what is measured for: none cuts a call short.
    platform::ImageReaderPool::setMetadataTimeoutMs(600000);
    platform::ImageReaderPool::setImageTimeoutMs(600000);
    const QStringList paths = qEnvironmentVariable("LARKSPIN_LARGE_PHOTOS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (paths.isEmpty())
        std::fprintf(stderr, "LARKSPIN_LARGE_PHOTOS names no file: nothing to measure.\n");
    for (const QString& path : paths) {
        const std::string name = QFileInfo(path).fileName().toStdString();
        benchmark::RegisterBenchmark(("Metadata/" + name).c_str(), BM_Metadata, path)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("Image/" + name).c_str(), BM_Image, path)
            ->ArgName("maxSize")
            ->Arg(256)
            ->Arg(0)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
