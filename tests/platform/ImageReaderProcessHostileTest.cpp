// Every truncated, corrupt, fuzzed and crash-reproducing file of the corpus,
// also under the extensions of other formats, read through the reader
// processes from many threads: the program outlives them all, every call
// ends with no answer or a sound one, and the readers still read afterwards.
#include "platform/ImageReaderInProcess.h"
#include "platform/ImageSource.h"
#include "platform/ImageReaderProcessTestSupport.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>

using platform::ImageReaderPool;
using platform::ImageSource;

namespace {

// What is wrong with the answers for `path`; empty when they are sound.
QString unsoundAnswer(const QString& path)
{
    const QString identifier = ImageSource::typeIdentifier(path);
    const int count = ImageSource::imageCount(path);
    if (identifier.isEmpty() != (count == 0) && count != 0)
        return QStringLiteral("count %1 without a type").arg(count);
    const QVariantMap properties = ImageSource::properties(path, 0);
    if (!properties.isEmpty() && properties.value(QStringLiteral("PixelWidth")).toLongLong() < 0)
        return QStringLiteral("negative width");
    for (const int maxSize : {256, 0}) {
        const QImage image = ImageSource::image(path, 0, maxSize);
        if (image.isNull())
            continue;
        if (count == 0 || (maxSize > 0 && std::max(image.width(), image.height()) > maxSize)
            || image.format() != QImage::Format_ARGB32_Premultiplied)
            return QStringLiteral("image %1x%2 of format %3 (count %4)")
                .arg(image.width())
                .arg(image.height())
                .arg(int(image.format()))
                .arg(count);
    }
    return {};
}

TEST(ImageReaderProcessHostileTest, ProgramOutlivesEveryHostileFile)
{
    LARKSPIN_REQUIRE_CORPUS();
    larkspin::test::ReaderModeGuard guard(true);
    ASSERT_FALSE(ImageReaderPool::program().isEmpty());
    // Four readers, whatever the machine: the calls' time bounds are about
    // the files, not about many decoders sharing a busy machine.
    ImageReaderPool::setMaxReaders(4);
    QTemporaryDir copies;
    ASSERT_TRUE(copies.isValid());
    const QStringList paths = larkspin::test::hostileFilesWithCopies(copies.path());
    ASSERT_GT(paths.size(), 900 * 7);

    const QStringList problems = QtConcurrent::blockingMapped(paths, [](const QString& path) {
        const QString problem = unsoundAnswer(path);
        return problem.isEmpty() ? problem : path + QStringLiteral(": ") + problem;
    });
    for (const QString& problem : problems)
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();

    // The pool is whole: a sound file reads as it does in this process.
    const QString sound = larkspin::test::corpusPath(QStringLiteral("cameras/exif-py/jpg/tests/87_OSError.jpg"));
    EXPECT_EQ(ImageSource::properties(sound, 0), platform::ImageReaderInProcess::properties(sound, 0));
    EXPECT_TRUE(larkspin::test::sameImage(ImageSource::image(sound, 0, 256),
                                          platform::ImageReaderInProcess::image(sound, 0, 256)));
    EXPECT_FALSE(ImageReaderPool::idleReaderPids().isEmpty());
}

} // namespace
