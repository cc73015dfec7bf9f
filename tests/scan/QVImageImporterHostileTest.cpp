// Every truncated, corrupt, fuzzed and crash-reproducing file of the corpus,
// also under the extensions of other formats, read through the registry on
// many threads at once: each file ends within a bound with no reader, no
// properties and no image, or with sound ones.
#include "scan/QVImageImporterManager.h"

#include "platform/ImageSource.h"
#include "scan/QVImageImporterDrawing.h"
#include "scan/QVImageImporterProtocol.h"
#include "support/TestSupport.h"

#include "QVImageImporterTestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <gtest/gtest.h>

using Manager = QVImageImporterManager;
using platform::ImageSource;

namespace {

// No file may keep a reader longer than this (a hang, not a speed bound).
constexpr qint64 kHangMs = 120000;

QString problemOf(Manager& registry, const QStringList& supported, const QString& path, bool ignoreExifTool)
{
    const auto importer = registry.imageImporterForImageURL(path);
    const QString layerType = ImageSource::typeIdentifier(path);
    const bool handled = !layerType.isEmpty() && registry.imageImporterClassForImageUTI(layerType);
    if (bool(importer) != handled)
        return QStringLiteral("reader for type '%1': %2").arg(layerType).arg(bool(importer));
    if (!importer)
        return {};
    if (!supported.contains(importer->utiType()))
        return QStringLiteral("type ") + importer->utiType();
    if (importer->imageCount() > 100000)
        return QStringLiteral("count %1").arg(importer->imageCount());

    const QVariantMap properties = Manager::propertiesAtIndex(0, importer, ignoreExifTool, {});
    if (properties.value(QStringLiteral("PixelWidth")).toLongLong() < 0
        || properties.value(QStringLiteral("PixelHeight")).toLongLong() < 0)
        return QStringLiteral("negative size");
    const bool isVector = registry.isVector(importer->utiType());
    // A raster file the layer cannot read answers nothing, also after the retry.
    if (!isVector && !properties.isEmpty() && ImageSource::properties(path, 0).isEmpty())
        return QStringLiteral("properties the layer does not read");

    const QImage image = Manager::createImageWithMaxSize(256, 0, importer, {});
    if (!image.isNull()
        && (std::max(image.width(), image.height()) > 256 || image.format() != QImage::Format_ARGB32_Premultiplied))
        return QStringLiteral("image %1x%2").arg(image.width()).arg(image.height());
    const auto drawing = Manager::nsImageAtIndex(0, importer, {});
    if (drawing && (!isVector || drawing->size().isEmpty()))
        return QStringLiteral("drawing");
    return {};
}

TEST(QVImageImporterHostileTest, EveryHostileFileThroughTheRegistryEndsSoundly)
{
    LARKSPIN_REQUIRE_CORPUS();
    // Each file also under the extensions of other formats (links read the same bytes).
    QTemporaryDir copies;
    ASSERT_TRUE(copies.isValid());
    const QStringList paths = larkspin::test::hostileFilesWithCopies(copies.path());
    ASSERT_GT(paths.size(), 900 * 7);

    // The EPS reader sizes drawings through ExifTool, the other readers ask
    // it for the originals (the copies only repeat those runs); the retry
    // does not wait.
    const auto tool = importertest::realExifTool();
    const importertest::ScopedExifToolManager scope(tool);
    Manager::setRetryWait([](int) {});
    Manager registry;
    const QStringList supported = registry.supportImageTypes();
    const QString copiesFolder = QDir(copies.path()).absolutePath() + QLatin1Char('/');

    struct Outcome {
        QString path;
        QString problem;
        qint64 elapsedMs;
    };
    const QList<Outcome> outcomes = QtConcurrent::blockingMapped(paths, [&](const QString& path) {
        QElapsedTimer timer;
        timer.start();
        QString problem = problemOf(registry, supported, path, path.startsWith(copiesFolder));
        return Outcome{path, std::move(problem), timer.elapsed()};
    });
    Manager::setRetryWait(nullptr);

    for (const Outcome& outcome : outcomes) {
        const QString target = QFileInfo(outcome.path).symLinkTarget();
        const std::string name = (target.isEmpty() ? outcome.path : outcome.path + QStringLiteral(" -> ") + target)
                                     .toStdString();
        EXPECT_TRUE(outcome.problem.isEmpty()) << name << ": " << outcome.problem.toStdString();
        EXPECT_LT(outcome.elapsedMs, kHangMs) << name;
    }
}

} // namespace
