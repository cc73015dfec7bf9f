// Every truncated, corrupt, fuzzed and crash-reproducing file of the corpus,
// also under the extensions of other formats, read through every call of the
// image-source layer on many threads at once: each call ends, within a bound,
// with no answer or a sound one.
#include "platform/ImageSource.h"
#include "platform/ImageReaderProcessTestSupport.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <gtest/gtest.h>

using platform::ImageSource;

namespace {

// No file may keep a reader longer than this (a hang, not a speed bound).
constexpr qint64 kHangMs = 120000;

struct Outcome {
    QString path;
    QString problem; // empty when every answer was sound
    qint64 elapsedMs = 0;
};

QString soundnessProblem(const QString& path)
{
    const QString identifier = ImageSource::typeIdentifier(path);
    if (!identifier.isEmpty() && !ImageSource::typeIdentifiers().contains(identifier))
        return QStringLiteral("unknown identifier ") + identifier;
    const int count = ImageSource::imageCount(path);
    if (count < 0 || count > 100000 || (identifier.isEmpty() && count != 0))
        return QStringLiteral("count %1").arg(count);
    for (int index = 0; index < std::min(count, 3) + 1; ++index) {
        const QVariantMap properties = ImageSource::properties(path, index);
        if (!properties.isEmpty()) {
            if (index >= count)
                return QStringLiteral("properties beyond the count");
            if (properties.value(QStringLiteral("PixelWidth")).toLongLong() < 0
                || properties.value(QStringLiteral("PixelHeight")).toLongLong() < 0)
                return QStringLiteral("negative size");
        }
        const QImage bounded = ImageSource::image(path, index, 256);
        if (!bounded.isNull()
            && (index >= count || std::max(bounded.width(), bounded.height()) > 256
                || bounded.format() != QImage::Format_ARGB32_Premultiplied))
            return QStringLiteral("bounded image %1x%2").arg(bounded.width()).arg(bounded.height());
    }
    const QImage full = ImageSource::image(path, 0, 0);
    if (!full.isNull() && (count == 0 || full.format() != QImage::Format_ARGB32_Premultiplied))
        return QStringLiteral("full image without a count");
    return {};
}

TEST(ImageSourceHostileTest, EveryHostileFileEndsSoundly)
{
    LARKSPIN_REQUIRE_CORPUS();
    // Four readers, whatever the machine: the calls' time bounds are about
    // the files, not about many decoders sharing a busy machine.
    larkspin::test::ReaderModeGuard guard(platform::ImageReaderPool::isOutOfProcess());
    platform::ImageReaderPool::setMaxReaders(4);
    // Each file also under the extensions of other formats (links read the same bytes).
    QTemporaryDir copies;
    ASSERT_TRUE(copies.isValid());
    const QStringList paths = larkspin::test::hostileFilesWithCopies(copies.path());
    ASSERT_GT(paths.size(), 900 * 7);

    const QList<Outcome> outcomes = QtConcurrent::blockingMapped(paths, [](const QString& path) {
        QElapsedTimer timer;
        timer.start();
        Outcome outcome{path, soundnessProblem(path), 0};
        outcome.elapsedMs = timer.elapsed();
        return outcome;
    });
    for (const Outcome& outcome : outcomes) {
        const std::string name = QFileInfo(outcome.path).symLinkTarget().isEmpty()
            ? outcome.path.toStdString()
            : (outcome.path + QStringLiteral(" -> ") + QFileInfo(outcome.path).symLinkTarget()).toStdString();
        EXPECT_TRUE(outcome.problem.isEmpty()) << name << ": " << outcome.problem.toStdString();
        EXPECT_LT(outcome.elapsedMs, kHangMs) << name;
    }
}

} // namespace
