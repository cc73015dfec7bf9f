// Metadata read in batches: one request for several files answers each file
// as a call of its own would, a file that hangs its reader costs the others
// nothing, and a read-ahead hands its answers to its own thread only.
#include "platform/ImageReaderInProcess.h"
#include "platform/ImageReaderLostFiles.h"
#include "platform/ImageReaderPool.h"
#include "platform/ImageSource.h"
#include "platform/ImageSourceReadAhead.h"
#include "platform/ImageReaderProcessTestSupport.h"
#include "support/TestPhoto.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using platform::ImageReaderInProcess;
using platform::ImageReaderLostFiles;
using platform::ImageReaderPool;
using platform::ImageSource;
using platform::ImageSourceReadAhead;

namespace {

// The camera photos of the corpus, sorted.
QStringList cameraJpegs()
{
    QStringList paths = QDir(larkspin::test::corpusPath(QStringLiteral("cameras/exif-py/jpg")))
                            .entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    for (QString& name : paths)
        name = larkspin::test::corpusPath(QStringLiteral("cameras/exif-py/jpg/") + name);
    return paths;
}

TEST(ImageReaderBatchTest, ABatchWithAFileThatHangsItsReaderAnswersTheOthers)
{
    LARKSPIN_REQUIRE_CORPUS();
    larkspin::test::ReaderModeGuard guard(true);
    ASSERT_FALSE(ImageReaderPool::program().isEmpty());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Opening a pipe with no writer blocks its reader for good.
    const QString pipe = folder.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString corrupt = folder.filePath(QStringLiteral("corrupt.jpg"));
    QFile file(corrupt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xFF\xD8\xFF\xE1\x00\x10garbage");
    file.close();
    const QStringList jpegs = cameraJpegs();
    ASSERT_GE(jpegs.size(), 4);
    const QStringList paths{jpegs.at(0), corrupt, jpegs.at(1), pipe, jpegs.at(2), folder.filePath("absent.jpg"),
                            jpegs.at(3)};

    ImageReaderPool::setMaxReaders(1);
    ImageReaderPool::setMetadataTimeoutMs(1000);
    const int dropped = ImageReaderPool::droppedReaders();
    QList<qsizetype> order;
    QList<ImageReaderPool::FileMetadata> answers(paths.size());
    ImageReaderPool::metadata(paths, [&](qsizetype index, ImageReaderPool::FileMetadata&& answer) {
        order.append(index);
        answers[index] = std::move(answer);
    });
    EXPECT_EQ(order, (QList<qsizetype>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ImageReaderPool::droppedReaders(), dropped + 1);
    EXPECT_TRUE(answers.at(3).timedOut);
    EXPECT_TRUE(answers.at(3).properties.isEmpty());
    for (const qsizetype i : {0, 1, 2, 4, 5, 6}) {
        SCOPED_TRACE(paths.at(i).toStdString());
        EXPECT_FALSE(answers.at(i).timedOut);
        EXPECT_EQ(answers.at(i).typeIdentifier, ImageReaderInProcess::typeIdentifier(paths.at(i)));
        EXPECT_EQ(answers.at(i).properties, ImageReaderInProcess::properties(paths.at(i), 0));
    }
    EXPECT_FALSE(answers.at(0).properties.isEmpty());
    EXPECT_TRUE(answers.at(5).typeIdentifier.isEmpty());
}

// A file that holds its reader up: the files after it in its batch go to
// another reader at once, and the thread reading ahead learns it is held
// up before its answer comes. Once its reader overran the bound, the file
// is asked about no more in that run (its type is the one its name gives);
// the next start asks once more, and held up again it is asked about no
// more at any start, until it changes.
TEST(ImageReaderBatchTest, AFileThatHoldsItsReaderUpHoldsUpNoOtherAndIsAskedOnce)
{
    larkspin::test::ReaderModeGuard guard(true);
    const larkspin::test::HoldingReader reader;
    ASSERT_TRUE(reader.isValid());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ImageReaderLostFiles::setStorePath(folder.filePath(QStringLiteral("catalogue/lost")));
    const std::shared_ptr<void> forget(nullptr, [](void*) { ImageReaderLostFiles::setStorePath({}); });
    QStringList paths;
    for (int i = 0; i < ImageSourceReadAhead::batchSize; ++i) {
        paths.append(folder.filePath(QStringLiteral("photo%1.jpg").arg(i)));
        ASSERT_TRUE(larkspin::test::TestPhoto{}.write(paths.last(), QSize(40 + i, 30)));
    }
    const QString held = paths.at(1);
    reader.hold(QStringLiteral("photo1.jpg"));
    ImageReaderPool::setMaxReaders(3);
    ImageReaderPool::setMetadataTimeoutMs(3000);
    ImageReaderPool::setImageTimeoutMs(3000);

    QList<qsizetype> order;
    QList<qsizetype> heldUp;
    std::mutex mutex;
    ImageReaderPool::metadata(
        paths,
        [&](qsizetype index, ImageReaderPool::FileMetadata&&) {
            const std::lock_guard lock(mutex);
            order.append(index);
        },
        [&](qsizetype index) {
            const std::lock_guard lock(mutex);
            heldUp.append(index);
        });
    EXPECT_EQ(heldUp, QList<qsizetype>{1});
    ASSERT_EQ(order.size(), paths.size());
    EXPECT_EQ(order.first(), 0);
    EXPECT_EQ(order.last(), 1) << "the files after it did not wait for its bound";
    EXPECT_TRUE(ImageReaderLostFiles::isLost(held));

    // Every call on it answers at once, without a reader; a read-ahead
    // holding it answers it at once too.
    const quint64 timedOut = ImageSource::timedOutCallCount();
    EXPECT_EQ(ImageSource::typeIdentifier(held), QStringLiteral("public.jpeg"));
    EXPECT_TRUE(ImageSource::properties(held, 0).isEmpty());
    EXPECT_TRUE(ImageSource::image(held, 0, 256).isNull());
    EXPECT_TRUE(ImageSource::image(held, 0, 0).isNull());
    {
        const ImageSourceReadAhead readAhead(paths);
        EXPECT_FALSE(ImageSourceReadAhead::isHeldUp(held));
        EXPECT_EQ(ImageSource::typeIdentifier(held), QStringLiteral("public.jpeg"));
        EXPECT_FALSE(ImageSourceReadAhead::isHeldUp(paths.at(2)));
    }
    EXPECT_EQ(ImageSource::timedOutCallCount(), timedOut);
    // After a restart, once more; after the next, no more.
    ImageReaderLostFiles::setStorePath({});
    EXPECT_FALSE(ImageReaderLostFiles::isLost(held));
    ImageReaderLostFiles::setStorePath(folder.filePath(QStringLiteral("catalogue/lost")));
    EXPECT_FALSE(ImageReaderLostFiles::isLost(held));
    EXPECT_TRUE(ImageSource::properties(held, 0).isEmpty());
    EXPECT_EQ(reader.askedCount(QStringLiteral("photo1.jpg")), 2);
    ImageReaderLostFiles::setStorePath(folder.filePath(QStringLiteral("catalogue/lost")));
    EXPECT_TRUE(ImageReaderLostFiles::isLost(held));
    EXPECT_TRUE(ImageSource::properties(held, 0).isEmpty());
    EXPECT_EQ(reader.askedCount(QStringLiteral("photo1.jpg")), 2);

    // Changed, it is read again.
    reader.release(QStringLiteral("photo1.jpg"));
    ASSERT_TRUE(larkspin::test::TestPhoto{}.write(held, QSize(64, 48)));
    EXPECT_EQ(ImageSource::properties(held, 0).value(QStringLiteral("PixelWidth")).toInt(), 64);
    EXPECT_FALSE(ImageReaderLostFiles::isLost(held));
    EXPECT_EQ(reader.askedCount(QStringLiteral("photo1.jpg")), 3);
}

TEST(ImageReaderBatchTest, AReadAheadAnswersItsThreadAsTheReadersWouldInFewRequests)
{
    LARKSPIN_REQUIRE_CORPUS();
    larkspin::test::ReaderModeGuard guard(true);
    ASSERT_FALSE(ImageReaderPool::program().isEmpty());
    ImageReaderPool::setMaxReaders(3);
    const QStringList paths = cameraJpegs();
    ASSERT_GE(paths.size(), 2 * ImageSourceReadAhead::batchSize);
    const quint64 timedOut = ImageSource::timedOutCallCount();
    const int requests = ImageSourceReadAhead::requestCount();
    {
        const ImageSourceReadAhead readAhead(paths);
        // Another thread's calls are its own.
        std::thread other([&] {
            QString type;
            EXPECT_FALSE(ImageSourceReadAhead::takeTypeIdentifier(paths.at(0), &type));
        });
        other.join();
        for (const QString& path : paths) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_EQ(ImageSource::typeIdentifier(path), ImageReaderInProcess::typeIdentifier(path));
            EXPECT_EQ(ImageSource::properties(path, 0), ImageReaderInProcess::properties(path, 0));
        }
        const int made = ImageSourceReadAhead::requestCount() - requests;
        EXPECT_LE(made, (paths.size() + ImageSourceReadAhead::batchSize - 1) / ImageSourceReadAhead::batchSize);
        // Each answer is taken once: asking again goes to a reader.
        QString type;
        EXPECT_FALSE(ImageSourceReadAhead::takeTypeIdentifier(paths.at(0), &type));
        EXPECT_EQ(ImageSource::typeIdentifier(paths.at(0)), ImageReaderInProcess::typeIdentifier(paths.at(0)));
    }
    EXPECT_EQ(ImageSource::timedOutCallCount(), timedOut);
    EXPECT_FALSE(ImageReaderPool::idleReaderPids().isEmpty());
}

TEST(ImageReaderBatchTest, APreparationGoesOnlyWithTheVeryAnswerItWasMadeFrom)
{
    larkspin::test::ReaderModeGuard guard(true);
    ASSERT_FALSE(ImageReaderPool::program().isEmpty());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList paths;
    for (int width : {40, 50, 60}) {
        paths.append(folder.filePath(QStringLiteral("photo%1.jpg").arg(width)));
        ASSERT_TRUE(larkspin::test::TestPhoto{}.write(paths.last(), QSize(width, 30)));
    }
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> offThread{0};
    const ImageSourceReadAhead readAhead(paths, [&](const QString& path, const QVariantMap& properties) {
        offThread += std::this_thread::get_id() != caller;
        return std::make_shared<const QString>(path + QLatin1Char('/') + properties.value(QStringLiteral("PixelWidth")).toString());
    });
    const auto prepared = [](const QString& path, const QVariantMap& properties) {
        const auto made = std::static_pointer_cast<const QString>(ImageSourceReadAhead::takePrepared(path, properties));
        return made ? *made : QString();
    };
    // Nothing before the properties were taken, and nothing on another thread.
    EXPECT_EQ(prepared(paths.at(0), {}), QString());
    const QVariantMap first = ImageSource::properties(paths.at(0), 0);
    std::thread([&] { EXPECT_EQ(prepared(paths.at(0), first), QString()); }).join();
    EXPECT_EQ(prepared(paths.at(0), first), paths.at(0) + QStringLiteral("/40"));
    EXPECT_EQ(prepared(paths.at(0), first), QString()) << "taken once";

    // Equal properties that are not the answer itself (read again, rebuilt)
    // drop it; another file's answer is no key either.
    const QVariantMap second = ImageSource::properties(paths.at(1), 0);
    QVariantMap rebuilt;
    for (auto it = second.cbegin(); it != second.cend(); ++it)
        rebuilt.insert(it.key(), it.value());
    ASSERT_EQ(rebuilt, second);
    EXPECT_EQ(prepared(paths.at(1), rebuilt), QString());
    EXPECT_EQ(prepared(paths.at(1), second), QString()) << "dropped";
    const QVariantMap third = ImageSource::properties(paths.at(2), 0);
    EXPECT_EQ(prepared(paths.at(2), second), QString());
    EXPECT_EQ(prepared(paths.at(2), third), QString()) << "dropped";
    EXPECT_EQ(offThread.load(), 3);
}

} // namespace
