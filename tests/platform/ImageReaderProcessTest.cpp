// The reader processes: a reader that crashes or hangs is replaced, readers
// end with the program and inherit none of its descriptors, and the
// messages carry every answer intact and refuse malformed ones.
#include "platform/ImageReaderChannel.h"
#include "platform/ImageReaderInProcess.h"
#include "platform/ImageReaderPool.h"
#include "platform/ImageReaderProtocol.h"
#include "platform/ImageSource.h"
#include "support/TestPhoto.h"
#include "support/TestSupport.h"
#include "platform/ImageReaderProcessTestSupport.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::ImageReaderChannel;
using platform::ImageReaderInProcess;
using platform::ImageReaderPool;
using platform::ImageReaderProtocol;
using platform::ImageSource;

namespace {

// A camera-like JPEG with EXIF, made once for the whole run.
QString cameraJpeg()
{
    // Static, because the folder and the photo in it are removed when this object is destroyed;
    // every test shares them.
    static const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("camera.jpg"));
    // The initialiser runs on the first call only, so later calls reuse the file. If the write
    // failed, each call returns an empty path.
    static const bool written
        = larkspin::test::TestPhoto{"Maker", "Model 1", 6, "2020:02:03 04:05:06"}.write(path, {320, 240});
    return written ? path : QString();
}

// Started as a child by ReadersEndWithTheProgram (before main, so that no
// test runs): one reader that hangs on a call and one that waits for one;
// prints their process ids and waits to be killed.
const bool kReaderHost = [] {
    // In an ordinary run the variable is unset and the initialiser returns at once, so the tests
    // run as usual.
    const QString path = qEnvironmentVariable("LARKSPIN_TEST_READER_HOST");
    if (path.isEmpty())
        return false;
    ImageReaderPool::setOutOfProcess(true);
    ImageReaderPool::setMaxReaders(2);
    // Ten minutes, so that the hanging reader is not given up on while the parent is still looking
    // at it.
    ImageReaderPool::setMetadataTimeoutMs(600000);
    ImageSource::typeIdentifier(path);
    // The call before this one has returned, so its reader is idle and can be identified before it
    // is made to hang.
    const qint64 hanging = ImageReaderPool::idleReaderPids().value(0);
    // The hanging call blocks its caller, so it gets a thread of its own; nothing ever joins it,
    // since this process ends by being killed.
    std::thread([] { ImageReaderPool::hangReaderForTesting(); }).detach();
    // The idle list empties once the hanging call has taken the reader. Going on sooner could let
    // the next call use that same reader, and both printed ids would be one process.
    while (!ImageReaderPool::idleReaderPids().isEmpty())
        ::usleep(1000);
    ::usleep(300000); // the hang request reaches the reader
    // With the first reader busy, this call needs the second of the two allowed, which is left
    // idle afterwards.
    ImageSource::typeIdentifier(path);
    const qint64 waiting = ImageReaderPool::idleReaderPids().value(0);
    std::printf("%lld %lld\n", hanging, waiting);
    // Standard output is a pipe here and so fully buffered; without the flush the parent would
    // wait for a line that never leaves this process.
    std::fflush(stdout);
    for (;;)
        ::pause();
}();

// Started as a child by WithoutTheReaderProgramNothingIsDecodedHere: prints
// whether the calls can be carried out and what they answer for the file.
const bool kWithoutReader = [] {
    const QString path = qEnvironmentVariable("LARKSPIN_TEST_WITHOUT_READER");
    if (path.isEmpty())
        return false;
    // With no type found the middle field is empty, which leaves two spaces in a row: "0  1" reads
    // as not available, no type, null image.
    std::printf("%d %s %d\n", int(ImageReaderPool::isAvailable()), qPrintable(ImageSource::typeIdentifier(path)),
                int(ImageSource::image(path, 0, 64).isNull()));
    std::fflush(stdout);
    // Ends the child before main and without running static destructors. It flushes no streams
    // either, hence the flush above.
    std::_Exit(0);
}();

// A missing reader program is no reason to decode in the program itself:
// the calls answer nothing. Only the readers' own setting runs them here.
TEST(ImageReaderProcessTest, WithoutTheReaderProgramNothingIsDecodedHere)
{
    // The first two settings leave the calls dependent on the missing program and expect no
    // answers; the third must decode the same JPEG in the child itself.
    const struct {
        const char* readers;
        QByteArray expected;
    } cases[] = {{"", "0  1"}, {"2", "0  1"}, {"inprocess", "1 public.jpeg 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readers);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LARKSPIN_TEST_WITHOUT_READER"), cameraJpeg());
        environment.insert(QStringLiteral("LARKSPIN_READER_PATH"), QStringLiteral("/nonexistent/larkspin-reader"));
        environment.insert(QStringLiteral("LARKSPIN_READERS"), QLatin1String(c.readers));
        child.setProcessEnvironment(environment);
        // Starts this same test binary again; the variable set above makes it answer and exit
        // before any test runs.
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.readAllStandardOutput().trimmed(), c.expected);
    }
}

TEST(ImageReaderProcessTest, ReaderThatCrashesOrHangsIsReplaced)
{
    const struct {
        const char* name;
        bool (*fault)();
    } cases[] = {
        {"crash", &ImageReaderPool::crashReaderForTesting},
        {"hang", &ImageReaderPool::hangReaderForTesting},
    };
    const QString path = cameraJpeg();
    const QVariantMap expected = ImageReaderInProcess::properties(path, 0);
    const QImage expectedImage = ImageReaderInProcess::image(path, 0, 160);
    ASSERT_FALSE(expected.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        larkspin::test::ReaderModeGuard guard(true);
        ASSERT_FALSE(ImageReaderPool::program().isEmpty());
        // With a single reader, the one that answers first is also the one the fault hits, so its
        // process id can be compared afterwards.
        ImageReaderPool::setMaxReaders(1);
        ASSERT_EQ(ImageSource::properties(path, 0), expected);
        const QList<qint64> before = ImageReaderPool::idleReaderPids();
        ASSERT_EQ(before.size(), 1);
        // The count runs on across cases and tests, so only its increase is checked.
        const int dropped = ImageReaderPool::droppedReaders();

        // The short bound is in force only for the fault, where it ends the wait for the hanging
        // reader. The longer one set afterwards gives the replacement time to start and read.
        ImageReaderPool::setMetadataTimeoutMs(500);
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(c.fault());
        EXPECT_LT(timer.elapsed(), 5000); // the call's bound holds
        ImageReaderPool::setMetadataTimeoutMs(60000);
        EXPECT_TRUE(larkspin::test::hasEnded(before.front()));
        EXPECT_EQ(ImageReaderPool::droppedReaders(), dropped + 1);
        // No reader is left at this point, so the next call can only be answered by a new one.
        EXPECT_TRUE(ImageReaderPool::idleReaderPids().isEmpty());

        EXPECT_EQ(ImageSource::properties(path, 0), expected);
        EXPECT_TRUE(larkspin::test::sameImage(ImageSource::image(path, 0, 160), expectedImage));
        const QList<qint64> after = ImageReaderPool::idleReaderPids();
        ASSERT_EQ(after.size(), 1);
        EXPECT_NE(after.front(), before.front());
    }
}

TEST(ImageReaderProcessTest, ReadersEndWithTheProgram)
{
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LARKSPIN_TEST_READER_HOST"), cameraJpeg());
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::SeparateChannels);
    host.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(host.waitForStarted());
    ASSERT_TRUE(host.waitForReadyRead(30000));
    // The host writes both ids in one flushed line, the hanging reader first.
    const QList<QByteArray> pids = host.readLine().trimmed().split(' ');
    ASSERT_EQ(pids.size(), 2);
    const qint64 hanging = pids.at(0).toLongLong();
    const qint64 waiting = pids.at(1).toLongLong();
    ASSERT_GT(hanging, 0);
    ASSERT_GT(waiting, 0);
    // Both must be alive before the kill, or finding them ended later would prove nothing about
    // the host's end.
    EXPECT_FALSE(larkspin::test::hasEnded(hanging));
    EXPECT_FALSE(larkspin::test::hasEnded(waiting));

    // On Unix this is SIGKILL, so the host gets no chance to clean up and the readers have to end
    // without its help.
    host.kill();
    ASSERT_TRUE(host.waitForFinished());
    // The readers end on their own some time after the host, so their state is polled for up to
    // ten seconds.
    EXPECT_TRUE(larkspin::test::waitUntil(
        [&] { return larkspin::test::hasEnded(hanging) && larkspin::test::hasEnded(waiting); }, 10000));
}

QString linkTarget(const QString& link)
{
    char target[4096];
    // readlink writes no terminating zero, so the returned size sets the length. An error gives -1
    // and with it an empty string.
    const ssize_t size = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
    return size > 0 ? QFile::decodeName(QByteArray(target, size)) : QString();
}

TEST(ImageReaderProcessTest, ReadersInheritNoDescriptorOfTheProgram)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A descriptor left inheritable, as a catalogue connection might be.
    const QString catalogue = folder.filePath(QStringLiteral("catalogue.db"));
    // Opened without O_CLOEXEC, so the descriptor would survive into a started program unless it
    // is closed on the way.
    const int open = ::open(QFile::encodeName(catalogue).constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(open, 0);

    larkspin::test::ReaderModeGuard guard(true);
    ImageReaderPool::setMaxReaders(1);
    ImageReaderPool::crashReaderForTesting(); // no reader from before the descriptor is left
    EXPECT_EQ(ImageSource::typeIdentifier(cameraJpeg()), QStringLiteral("public.jpeg"));
    const QList<qint64> pids = ImageReaderPool::idleReaderPids();
    ASSERT_EQ(pids.size(), 1);

    const QString fds = QStringLiteral("/proc/%1/fd").arg(pids.front());
    // The entries are links, and those to sockets name no existing path. QDir lists such dangling
    // links only with the System filter.
    const QStringList entries = QDir(fds).entryList(QDir::Files | QDir::System);
    EXPECT_FALSE(entries.isEmpty());
    for (const QString& entry : entries)
        EXPECT_NE(linkTarget(fds + QLatin1Char('/') + entry), catalogue) << entry.toStdString();
    EXPECT_EQ(linkTarget(fds + QStringLiteral("/0")), QStringLiteral("/dev/null"));
    // The kernel shows a socket as "socket:" and its inode in brackets, so only the prefix can be
    // compared.
    EXPECT_TRUE(linkTarget(fds + QStringLiteral("/3")).startsWith(QLatin1String("socket:")));
    ::close(open);
}

// No file can make a reader take the machine's memory: its address space
// is bounded (not in sanitizer builds, whose shadow memory needs more).
TEST(ImageReaderProcessTest, ReadersHaveABoundedAddressSpace)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer builds run their readers without the bound";
#endif
    larkspin::test::ReaderModeGuard guard(true);
    ImageReaderPool::setMaxReaders(1);
    EXPECT_EQ(ImageSource::typeIdentifier(cameraJpeg()), QStringLiteral("public.jpeg"));
    const QList<qint64> pids = ImageReaderPool::idleReaderPids();
    ASSERT_EQ(pids.size(), 1);
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pids.front()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    QByteArray line;
    for (const QByteArray& entry : limits.readAll().split('\n'))
        if (entry.startsWith("Max address space"))
            line = entry;
    // Once the runs of spaces are collapsed, the limit's name takes fields 0 to 2, the soft limit
    // is field 3 and the hard limit field 4.
    const QList<QByteArray> fields = line.simplified().split(' ');
    ASSERT_GE(fields.size(), 5) << line.constData();
    // An "unlimited" entry converts to 0 and so fails the lower bound below.
    const qint64 soft = fields.at(3).toLongLong();
    // The soft limit must lie above 1 GiB and at most at 8 GiB.
    EXPECT_GT(soft, qint64(1) << 30);
    EXPECT_LE(soft, qint64(8) << 30);
    // A process may raise its soft limit up to the hard one, so the two must be equal for the
    // bound to hold.
    EXPECT_EQ(fields.at(4).toLongLong(), soft);
}

// A socket pair for one message, with a channel over each end (the socket
// alone).
struct Pair {
    Pair()
    {
        ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds);
        sender = std::make_unique<ImageReaderChannel>(fds[0]);
        receiver = std::make_unique<ImageReaderChannel>(fds[1]);
    }
    // Runs before the channels are destroyed, as members go after the destructor's body. An end
    // that a test closed itself must be set to -1, which close merely rejects.
    ~Pair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
    // Held by pointer because the channels can be built only once socketpair has filled in the
    // descriptors.
    std::unique_ptr<ImageReaderChannel> sender;
    std::unique_ptr<ImageReaderChannel> receiver;
};

QImage filled(QSize size, QImage::Format format)
{
    QImage image(size, format);
    // Neighbouring pixels differ, so shifted rows or swapped channels show up. Alpha stays between
    // 128 and 255: x = 200 gives 128 + 72 = 200.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 7 % 256, y * 13 % 256, (x + y) % 256, 128 + x % 128));
    return image;
}

TEST(ImageReaderProcessTest, AnswersTravelIntact)
{
    QImage premultiplied = filled({300, 200}, QImage::Format_ARGB32_Premultiplied);
    premultiplied.setColorSpace(QColorSpace::SRgb);
    premultiplied.setText(QStringLiteral("Comment"), QStringLiteral("kept"));
    // About 300 dots per inch, to show that the resolution travels with the pixels.
    premultiplied.setDotsPerMeterX(11811);
    // A row holds 33 × 3 = 99 bytes of pixels and takes 100 in memory.
    QImage padded = filled({33, 7}, QImage::Format_RGB888); // rows padded to 4 bytes
    padded.setColorSpace(QColorSpace::fromIccProfile(QColorSpace(QColorSpace::AdobeRgb).iccProfile()));
    QImage wide = filled({17, 9}, QImage::Format_RGBA64);
    wide.setColorSpace(QColorSpace::DisplayP3);
    QImage indexed(5, 5, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)});
    // The indices cycle through the three colours of the table: i = 7 sets column 2 of row 1 to
    // index 1, green.
    for (int i = 0; i < 25; ++i)
        indexed.setPixel(i % 5, i / 5, uint(i % 3));

    for (const QImage& image : {premultiplied, padded, wide, indexed, QImage()}) {
        SCOPED_TRACE(int(image.format()));
        Pair pair;
        // No image because the reader stopped its renderer at its bound: said so.
        const bool timedOut = image.isNull();
        ImageReaderProtocol::Answer sent{ImageReaderProtocol::Call::Image, {}, 0, {}, image, timedOut};
        // Both ends are used from this one thread, so the send has to complete before anything is
        // received.
        ASSERT_EQ(ImageReaderProtocol::send(*pair.sender, sent), ImageReaderProtocol::Result::Done);
        ImageReaderProtocol::Answer received;
        ASSERT_EQ(ImageReaderProtocol::receive(*pair.receiver, &received, 1000), ImageReaderProtocol::Result::Done);
        EXPECT_EQ(received.timedOut, timedOut);
        EXPECT_TRUE(larkspin::test::sameImage(received.image, image));
        EXPECT_EQ(received.image.text(QStringLiteral("Comment")), image.text(QStringLiteral("Comment")));
        EXPECT_EQ(received.image.dotsPerMeterX(), image.dotsPerMeterX());
        EXPECT_EQ(received.image.isNull(), image.isNull());
        if (!image.isNull()) {
            // The received image must own its pixels rather than point into the sender's.
            // constBits is used because it does not detach a shared image.
            EXPECT_NE(received.image.constBits(), image.constBits());
        }
    }

    // A dictionary larger than one datagram, with every kind of value the layer answers.
    const QVariantMap properties{
        {QStringLiteral("PixelWidth"), qlonglong(6000)},
        {QStringLiteral("DPIWidth"), 72.5},
        {QStringLiteral("HasAlpha"), false},
        {QStringLiteral("Null"), QVariant::fromValue(nullptr)},
        {QStringLiteral("{IPTC}"),
         QVariantMap{{QStringLiteral("Keywords"), QVariantList{QStringLiteral("a"), QStringLiteral("ü")}},
                     {QStringLiteral("Caption"), QString(200000, QLatin1Char('x'))}}},
    };
    Pair pair;
    ASSERT_EQ(ImageReaderProtocol::send(*pair.sender,
                                        ImageReaderProtocol::Answer{ImageReaderProtocol::Call::Properties, {}, 0,
                                                                    properties, {}}),
              ImageReaderProtocol::Result::Done);
    ImageReaderProtocol::Answer received;
    ASSERT_EQ(ImageReaderProtocol::receive(*pair.receiver, &received, 1000), ImageReaderProtocol::Result::Done);
    EXPECT_EQ(received.properties, properties);
}

TEST(ImageReaderProcessTest, MalformedAnswersAreRefused)
{
    // The wire header: magic, flags (2: pixels in a memfd), body size, pixel size.
    struct Header {
        quint32 magic;
        quint32 flags;
        quint64 bodySize;
        quint64 pixelSize;
    };
    const auto datagram = [](Header header, QByteArray body) {
        return QByteArray(reinterpret_cast<const char*>(&header), sizeof header) + body;
    };
    // The body starts with one byte naming the call.
    const QByteArray imageCall(1, char(ImageReaderProtocol::Call::Image));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"short", QByteArray("LKR1")},
        {"foreign magic", datagram({0x12345678, 0, 1, 0}, imageCall)},
        {"body size differs", datagram({0x4c4b5231, 0, 9, 0}, imageCall)},
        {"cut short", datagram({0x4c4b5231, 0, 1, 0}, imageCall)},
        {"pixels without their memfd", datagram({0x4c4b5231, 2, 2, 64}, imageCall + '\1')},
        {"unknown call", datagram({0x4c4b5231, 0, 1, 0}, QByteArray(1, '\x7f'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        // Written straight to the socket, past the protocol's own send. The socket keeps message
        // boundaries, so each case arrives as one datagram.
        ASSERT_EQ(::send(pair.fds[0], c.bytes.constData(), size_t(c.bytes.size()), 0), c.bytes.size());
        ImageReaderProtocol::Answer answer;
        EXPECT_EQ(ImageReaderProtocol::receive(*pair.receiver, &answer, 1000), ImageReaderProtocol::Result::Failed);
    }
    Pair silent;
    ImageReaderProtocol::Answer answer;
    // With the peer open but silent, the wait ends at its 50 ms bound and is reported apart from a
    // malformed answer.
    EXPECT_EQ(ImageReaderProtocol::receive(*silent.receiver, &answer, 50), ImageReaderProtocol::Result::TimedOut);
    ::close(silent.fds[0]);
    // Keeps the destructor from closing this number again, when it might already belong to another
    // descriptor.
    silent.fds[0] = -1;
    EXPECT_EQ(ImageReaderProtocol::receive(*silent.receiver, &answer, 50), ImageReaderProtocol::Result::Closed);
}

} // namespace
