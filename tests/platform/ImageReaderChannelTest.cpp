// A reader's channel: messages through shared memory and through the socket
// arrive in the order sent, whichever way each went, a sleeping receiver is
// woken, and memory scribbled over by a reader gone wrong is refused without
// a fault.
#include "platform/FileDescriptor.h"
#include "platform/ImageReaderChannel.h"
#include "platform/ImageReaderProtocol.h"

#include <QImage>
#include <QRandomGenerator>

#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using platform::FileDescriptor;
using platform::ImageReaderChannel;
using platform::ImageReaderProtocol;
using Call = ImageReaderProtocol::Call;
using Result = ImageReaderProtocol::Result;

namespace {

// Both ends of one channel, in this process.
struct Ends {
    Ends()
    {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds);
        programSocket = FileDescriptor(fds[0]);
        readerSocket = FileDescriptor(fds[1]);
        memory = ImageReaderChannel::makeMemory();
        program = std::make_unique<ImageReaderChannel>(programSocket.get(), memory, ImageReaderChannel::End::Program);
        reader = std::make_unique<ImageReaderChannel>(readerSocket.get(), memory, ImageReaderChannel::End::Reader);
    }

    FileDescriptor programSocket;
    FileDescriptor readerSocket;
    FileDescriptor memory;
    std::unique_ptr<ImageReaderChannel> program;
    std::unique_ptr<ImageReaderChannel> reader;
};

ImageReaderProtocol::Answer numbered(int number, qsizetype padding)
{
    ImageReaderProtocol::Answer answer;
    answer.call = Call::Properties;
    answer.properties.insert(QStringLiteral("Number"), number);
    if (padding > 0)
        answer.properties.insert(QStringLiteral("Padding"), QString(padding, QLatin1Char('p')));
    return answer;
}

TEST(ImageReaderChannelTest, MessagesArriveInOrderWhicheverWayTheyWent)
{
    Ends ends;
    ASSERT_TRUE(ends.program->hasMemory());
    ASSERT_TRUE(ends.reader->hasMemory());

    // Small answers (the slot), images (the socket: their pixels come as a
    // descriptor), answers too large for a slot, and small ones sent faster
    // than they are taken, so that some go through the socket.
    constexpr int kCount = 400;
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    std::thread sender([&] {
        for (int i = 0; i < kCount; ++i) {
            Result sent;
            if (i % 7 == 3) {
                ImageReaderProtocol::Answer answer;
                answer.call = Call::Image;
                answer.image = image;
                answer.image.setText(QStringLiteral("Number"), QString::number(i));
                sent = ImageReaderProtocol::send(*ends.reader, answer);
            } else {
                sent = ImageReaderProtocol::send(*ends.reader, numbered(i, i % 11 == 5 ? 40000 : 0));
            }
            ASSERT_EQ(sent, Result::Done);
            // The first half as fast as it goes, the second paced, so that
            // receivers are found asleep and a slot message and the socket
            // message right behind it race.
            if (i >= kCount / 2 && i % 7 != 2)
                std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 5)));
        }
    });
    for (int i = 0; i < kCount; ++i) {
        ImageReaderProtocol::Answer answer;
        // Some receives sleep at once; the sender has to wake them.
        const int spin = i % 3 == 0 ? 0 : ImageReaderProtocol::answerSpinMicroseconds;
        ASSERT_EQ(ImageReaderProtocol::receive(*ends.program, &answer, 5000, spin), Result::Done) << i;
        if (answer.call == Call::Image)
            EXPECT_EQ(answer.image.text(QStringLiteral("Number")).toInt(), i);
        else
            EXPECT_EQ(answer.properties.value(QStringLiteral("Number")).toInt(), i);
        if (i % 13 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    sender.join();
    ImageReaderProtocol::Answer none;
    EXPECT_EQ(ImageReaderProtocol::receive(*ends.program, &none, 20), Result::TimedOut);

    // And the other way, a request at a time, as the program asks.
    ImageReaderProtocol::Request request{Call::Metadata, {}, 0, 0, {QStringLiteral("/a"), QStringLiteral("/b")}};
    ASSERT_EQ(ImageReaderProtocol::send(*ends.program, request), Result::Done);
    ImageReaderProtocol::Request received;
    ASSERT_EQ(ImageReaderProtocol::receive(*ends.reader, &received, 1000), Result::Done);
    EXPECT_EQ(received.paths, request.paths);
}

TEST(ImageReaderChannelTest, GoneOrUnsealedEndsAreSeen)
{
    // A reader that is gone is said to be before a request goes out.
    Ends ends;
    ends.readerSocket.reset();
    ImageReaderProtocol::Request request{Call::TypeIdentifier, QStringLiteral("/a"), 0, 0, {}};
    EXPECT_EQ(ImageReaderProtocol::send(*ends.program, request), Result::Closed);
    ImageReaderProtocol::Answer answer;
    EXPECT_EQ(ImageReaderProtocol::receive(*ends.program, &answer, 1000), Result::Closed);

    // Memory that could still shrink under the program is not used.
    const FileDescriptor unsealed(::memfd_create("unsealed", MFD_CLOEXEC));
    ASSERT_EQ(::ftruncate(unsealed.get(), 1 << 20), 0);
    EXPECT_FALSE(ImageReaderChannel(ends.programSocket.get(), unsealed, ImageReaderChannel::End::Program).hasMemory());
    EXPECT_FALSE(
        ImageReaderChannel(ends.programSocket.get(), FileDescriptor(), ImageReaderChannel::End::Program).hasMemory());
}

TEST(ImageReaderChannelTest, ScribbledMemoryIsRefusedWithoutAFault)
{
    // A reader may write anything into the memory at any time: all ones
    // (every slot full, with an impossible size), then noise.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Ends ends;
        struct stat status {};
        ASSERT_EQ(::fstat(ends.memory.get(), &status), 0);
        void* region = ::mmap(nullptr, size_t(status.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, ends.memory.get(), 0);
        ASSERT_NE(region, MAP_FAILED);
        auto* bytes = static_cast<quint32*>(region);
        QRandomGenerator noise{quint32(round)};
        for (size_t i = 0; i < size_t(status.st_size) / sizeof(quint32); ++i)
            bytes[i] = round == 0 ? ~0u : noise.generate();
        ImageReaderProtocol::Answer answer;
        const Result received = ImageReaderProtocol::receive(*ends.program, &answer, 20);
        EXPECT_TRUE(received == Result::Failed || received == Result::TimedOut) << int(received);
        ::munmap(region, size_t(status.st_size));
    }

    // A well-formed slot message that is no answer is refused as a datagram would be.
    Ends ends;
    const char junk[32] = "LKR1 but not a header at all";
    const iovec part{const_cast<char*>(junk), sizeof junk};
    ASSERT_EQ(ends.reader->send(&part, 1, nullptr, 0), Result::Done);
    ImageReaderProtocol::Answer answer;
    EXPECT_EQ(ImageReaderProtocol::receive(*ends.program, &answer, 1000), Result::Failed);
}

} // namespace
