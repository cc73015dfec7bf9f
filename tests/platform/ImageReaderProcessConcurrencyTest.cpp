// Many threads reading the corpus through the reader processes at once get
// the answers this process gives on its own, and never more readers run
// than the pool allows.
#include "platform/ImageReaderInProcess.h"
#include "platform/ImageSource.h"
#include "platform/ImageReaderProcessTestSupport.h"
#include "support/TestSupport.h"

#include <QThreadPool>
#include <QtConcurrent>

using platform::ImageReaderInProcess;
using platform::ImageReaderPool;
using platform::ImageSource;

namespace {

// Everything the layer answers for one file; full images only of small files.
struct Answers {
    QString typeIdentifier;
    int imageCount = 0;
    QVariantMap properties;
    // For files with fewer than two images this holds the answer for an index past the end, so
    // both sides must agree on that too.
    QVariantMap lastProperties;
    QImage thumbnail;
    QImage full;
};

template <typename Source>
Answers answersFor(const QString& path)
{
    Answers answers;
    answers.typeIdentifier = Source::typeIdentifier(path);
    answers.imageCount = Source::imageCount(path);
    answers.properties = Source::properties(path, 0);
    // A file of 5 images is asked for index 4; one of 1 or 0 images is asked for index 1, which it
    // does not have.
    answers.lastProperties = Source::properties(path, std::max(answers.imageCount - 1, 1));
    answers.thumbnail = Source::image(path, 0, 200);
    // The limit is 2 MiB, as the shift binds before the comparison. For larger files the image
    // stays null on both sides, and the later comparison still holds.
    if (QFileInfo(path).size() < 2 << 20)
        answers.full = Source::image(path, 0, 0);
    return answers;
}

TEST(ImageReaderProcessConcurrencyTest, ConcurrentReadersAnswerAsThisProcess)
{
    LARKSPIN_REQUIRE_CORPUS();
    larkspin::test::ReaderModeGuard guard(true);
    ASSERT_FALSE(ImageReaderPool::program().isEmpty());
    // Set after the guard, which has already saved the old value to restore. Three readers for
    // twelve callers make the calls compete for them.
    ImageReaderPool::setMaxReaders(3);
    QStringList paths = larkspin::test::filesUnder(larkspin::test::corpusPath(QStringLiteral("cameras")));
    paths += larkspin::test::filesUnder(larkspin::test::corpusPath(QStringLiteral("formats/pillow")));
    paths += larkspin::test::filesUnder(larkspin::test::corpusPath(QStringLiteral("formats/pngsuite")));
    ASSERT_GT(paths.size(), 300);

    QList<Answers> expected;
    for (const QString& path : paths)
        expected.append(answersFor<ImageReaderInProcess>(path));

    std::atomic<int> mostReaders{0};
    QThreadPool callers;
    callers.setMaxThreadCount(12);
    // The mapping keeps the order of its input, so answer i belongs to path i, and it blocks until
    // the last call is done, so the captures by reference stay valid.
    const QList<Answers> answers = QtConcurrent::blockingMapped(&callers, paths, [&](const QString& path) {
        Answers answers = answersFor<ImageSource>(path);
        int seen = mostReaders;
        const int now = int(ImageReaderPool::idleReaderPids().size());
        // Raises the maximum without a lock. A failed exchange reloads `seen`: with now 2 and seen
        // 1, another thread storing 3 makes seen 3 and ends the loop.
        while (now > seen && !mostReaders.compare_exchange_weak(seen, now)) {
        }
        return answers;
    });
    ASSERT_EQ(answers.size(), expected.size());
    int images = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths.at(i).toStdString());
        const Answers& got = answers.at(i);
        const Answers& want = expected.at(i);
        EXPECT_EQ(got.typeIdentifier, want.typeIdentifier);
        EXPECT_EQ(got.imageCount, want.imageCount);
        EXPECT_EQ(got.properties, want.properties);
        EXPECT_EQ(got.lastProperties, want.lastProperties);
        EXPECT_EQ(got.thumbnail.size(), want.thumbnail.size());
        EXPECT_EQ(got.full.size(), want.full.size());
        EXPECT_TRUE(larkspin::test::sameImage(got.thumbnail, want.thumbnail));
        EXPECT_TRUE(larkspin::test::sameImage(got.full, want.full));
        // Counts the files this process could decode, so that two sides agreeing on nothing but
        // empty answers cannot pass.
        images += !want.thumbnail.isNull();
    }
    EXPECT_GT(images, 250);
    EXPECT_LE(mostReaders.load(), 3);
    // All calls have returned, so every reader still in the pool is idle.
    EXPECT_EQ(ImageReaderPool::idleReaderPids().size(), 3);
}

} // namespace
