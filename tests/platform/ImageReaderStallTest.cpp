// A stall is not a bad file: readers stopped (as a stalled disk or a
// machine suspended mid-read leaves them) past a call's time bound are
// waited for and their file stays readable; a file that holds its reader up
// is remembered for good only once it did so on two starts, or crashed a
// reader, and is read once more when it is opened in the large view. The
// list of such files beside the catalogue is read and replaced only as a
// regular file: a FIFO, a link or a folder in its place stops nothing and
// is left alone.
#include "platform/FileAttributes.h"
#include "platform/ImageReaderPool.h"
#include "platform/ImageSource.h"
#include "platform/RegularFile.h"
#include "support/TestPhoto.h"
#include "support/TestSupport.h"
#include "platform/ImageReaderProcessTestSupport.h"

#include <QDataStream>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ImageReaderLostFiles;
using platform::ImageReaderPool;
using platform::ImageSource;

namespace {

class ImageReaderStallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ImageReaderLostFiles::setStorePath(store());
    }
    QString store() const { return folder.filePath(QStringLiteral("catalogue/unreadable-files")); }
    QString photo(const QString& name, QSize size = {64, 48}) const
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(larkspin::test::TestPhoto{}.write(path, size));
        return path;
    }
    // A start of the program: the list read anew, a new run.
    void restart() const { ImageReaderLostFiles::setStorePath(store()); }

    larkspin::test::ReaderModeGuard guard{true};
    QTemporaryDir folder;
};

TEST_F(ImageReaderStallTest, ReadersStoppedPastTheBoundAreWaitedForAndTheFileShowsAtTheNextStart)
{
    ImageReaderPool::setMaxReaders(1);
    ImageReaderPool::setMetadataTimeoutMs(300);
    const QString stalled = photo(QStringLiteral("stalled.jpg"), {96, 64});
    ASSERT_FALSE(ImageSource::typeIdentifier(photo(QStringLiteral("first.jpg"))).isEmpty());
    const qint64 reader = ImageReaderPool::idleReaderPids().value(0);
    ASSERT_GT(reader, 0);
    const quint64 timedOut = ImageSource::timedOutCallCount();
    const int dropped = ImageReaderPool::droppedReaders();

    // Stopped for five times the bound while it has the call, then resumed.
    ASSERT_EQ(::kill(pid_t(reader), SIGSTOP), 0);
    std::future<QVariantMap> properties =
        std::async(std::launch::async, [&stalled] { return ImageSource::properties(stalled, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(::kill(pid_t(reader), SIGCONT), 0);
    EXPECT_EQ(properties.get().value(QStringLiteral("PixelWidth")).toInt(), 96);
    EXPECT_EQ(ImageSource::timedOutCallCount(), timedOut);
    EXPECT_EQ(ImageReaderPool::droppedReaders(), dropped);
    EXPECT_FALSE(ImageReaderLostFiles::isLost(stalled));

    restart();
    EXPECT_FALSE(ImageReaderLostFiles::isLost(stalled));
    EXPECT_EQ(ImageReaderLostFiles::count(), 0);
    EXPECT_EQ(ImageSource::properties(stalled, 0).value(QStringLiteral("PixelWidth")).toInt(), 96);
}

TEST_F(ImageReaderStallTest, AFileThatHoldsItsReaderOnTwoStartsIsRememberedAndReadOnceMoreWhenOpened)
{
    const larkspin::test::HoldingReader reader;
    ASSERT_TRUE(reader.isValid());
    ImageReaderPool::setMetadataTimeoutMs(300);
    ImageReaderPool::setImageTimeoutMs(300);
    const QString held = photo(QStringLiteral("held.jpg"));
    const QString name = QStringLiteral("held.jpg");
    reader.hold(name);

    // First start: not asked again in this run.
    EXPECT_TRUE(ImageSource::properties(held, 0).isEmpty());
    EXPECT_TRUE(ImageReaderLostFiles::isLost(held));
    EXPECT_TRUE(ImageReaderLostFiles::heldUpBefore(held));
    EXPECT_TRUE(ImageSource::properties(held, 0).isEmpty());
    EXPECT_EQ(reader.askedCount(name), 1);
    // Second start: asked once more, held again, remembered.
    restart();
    EXPECT_FALSE(ImageReaderLostFiles::isLost(held));
    EXPECT_FALSE(ImageReaderLostFiles::heldUpBefore(held));
    EXPECT_TRUE(ImageSource::properties(held, 0).isEmpty());
    EXPECT_EQ(reader.askedCount(name), 2);
    // Any later start asks no more, but the large view's decode of it, once.
    restart();
    EXPECT_TRUE(ImageReaderLostFiles::isLost(held));
    EXPECT_TRUE(ImageSource::image(held, 0, 0).isNull());
    EXPECT_EQ(reader.askedCount(name), 2);
    EXPECT_TRUE(ImageReaderLostFiles::mayRetry(held));
    {
        const ImageReaderLostFiles::RetryScope opened;
        EXPECT_TRUE(ImageSource::image(held, 0, 0).isNull());
    }
    EXPECT_EQ(reader.askedCount(name), 3);
    EXPECT_TRUE(ImageReaderLostFiles::isLost(held));
    EXPECT_FALSE(ImageReaderLostFiles::mayRetry(held));
    {
        const ImageReaderLostFiles::RetryScope openedAgain;
        EXPECT_TRUE(ImageSource::image(held, 0, 0).isNull());
    }
    EXPECT_EQ(reader.askedCount(name), 3);

    // Once it reads again, opening it shows it, and it is forgotten.
    reader.release(name);
    restart();
    EXPECT_TRUE(ImageReaderLostFiles::isLost(held));
    {
        const ImageReaderLostFiles::RetryScope opened;
        EXPECT_EQ(ImageSource::image(held, 0, 0).width(), 64);
    }
    EXPECT_FALSE(ImageReaderLostFiles::isLost(held));
    EXPECT_FALSE(ImageReaderLostFiles::heldUpBefore(held));
    restart();
    EXPECT_FALSE(ImageReaderLostFiles::isLost(held));
}

// A crash is the file's at once; a list of the earlier form, which kept a
// file for one hold-up, has its files asked once more.
TEST_F(ImageReaderStallTest, ACrashIsRememberedAtOnceAndAnEarlierListsFilesAreAskedOnceMore)
{
    const QString crashed = photo(QStringLiteral("crashed.jpg"));
    ImageReaderLostFiles::noteCrashed(crashed);
    restart();
    EXPECT_TRUE(ImageReaderLostFiles::isLost(crashed));

    const QString once = photo(QStringLiteral("once.jpg"));
    const auto file = platform::FileAttributes::of(once);
    ASSERT_TRUE(file);
    {
        QSaveFile earlier(store());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        QDataStream out(&earlier);
        out.setVersion(QDataStream::Qt_6_4);
        out << quint32(0x4c4b4c46) << quint16(2) << qint32(1) << once << file->size << file->modificationTimeNs
            << quint64(file->inode);
        ASSERT_TRUE(earlier.commit());
    }
    restart();
    EXPECT_FALSE(ImageReaderLostFiles::isLost(once));
    ImageReaderLostFiles::noteHeldUp(once);
    EXPECT_TRUE(ImageReaderLostFiles::isLost(once));
    restart();
    EXPECT_TRUE(ImageReaderLostFiles::isLost(once));
}

// A FIFO, a link or a folder where the list is kept: the start reads
// nothing from it and waits for nothing, a file noted is kept in memory,
// and the thing is neither replaced nor removed (told once in the log).
TEST_F(ImageReaderStallTest, AFifoALinkOrAFolderForTheListStopNothingAndAreLeftAlone)
{
    const QString outside = folder.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(larkspin::test::writeBytes(outside, "not ours"));
    const struct Case {
        const char* name;
        std::function<bool(const QByteArray&)> make;
    } cases[] = {
        {"a named pipe", [](const QByteArray& at) { return ::mkfifo(at.constData(), 0600) == 0; }},
        {"a symbolic link", [&outside](const QByteArray& at) { return QFile::link(outside, QFile::decodeName(at)); }},
        {"a folder", [](const QByteArray& at) { return ::mkdir(at.constData(), 0700) == 0; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString list = folder.filePath(QStringLiteral("list%1").arg(++n));
        ASSERT_TRUE(c.make(QFile::encodeName(list)));
        larkspin::test::LogCapture log;
        std::future<void> started =
            std::async(std::launch::async, [&list] { ImageReaderLostFiles::setStorePath(list); });
        if (started.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ::close(::open(QFile::encodeName(list).constData(), O_WRONLY | O_NONBLOCK));
            FAIL() << "the start waited on the list";
        }
        const QString held = photo(QStringLiteral("held%1.jpg").arg(n));
        ImageReaderLostFiles::noteHeldUp(held);
        ImageReaderLostFiles::noteCrashed(held);
        EXPECT_TRUE(ImageReaderLostFiles::isLost(held));
        EXPECT_STREQ(platform::RegularFile::describe(platform::RegularFile::kindOf(list)), c.name);
        EXPECT_EQ(larkspin::test::fileBytes(outside), "not ours");
        EXPECT_EQ(log.lines(list).size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
