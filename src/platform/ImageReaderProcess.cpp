#include "platform/ImageReaderProcess.h"

#include "platform/FileDescriptor.h"
#include "platform/ImageReaderChannel.h"
#include "platform/ProcessSpawner.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// The descriptors a reader finds its socket and its channel's memory at.
constexpr int kReaderFd = 3;
constexpr int kMemoryFd = 4;
// How far a slice of a wait may run past its length and still count whole:
// beyond it this program was not running (stopped, or not scheduled).
constexpr qint64 kSliceOverrunMs = 50;

// Starts `program` as a reader on `childSocket` and the channel memory
// `memory`, in its own process group, with standard input and output on
// /dev/null, no signal blocked and no descriptor of ours but those two.
// posix_spawn starts the child without copying the program's page tables,
// which a fork of a large program would make the program pay for in faults
// while it runs on. What the child must
// set for itself (the parent-death signal, no new privileges) its main does
// first.
pid_t spawnReader(const QByteArray& program, int childSocket, int memory)
{
    const QByteArray parentText = QByteArray::number(::getpid());
    const QByteArray fdText = QByteArray::number(kReaderFd);
    const QByteArray memoryText = QByteArray::number(kMemoryFd);
    char* const argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("--image-reader"),
                          const_cast<char*>(fdText.constData()),  const_cast<char*>(parentText.constData()),
                          const_cast<char*>(memoryText.constData()), nullptr};
    // Out of the way of the standard descriptors first: with a closed
    // standard input the socket may itself be descriptor 0.
    const FileDescriptor socketCopy(::fcntl(childSocket, F_DUPFD_CLOEXEC, 10));
    const FileDescriptor memoryCopy(::fcntl(memory, F_DUPFD_CLOEXEC, 10));
    const int socket = socketCopy.get();
    if (socket < 0 || !memoryCopy.isValid())
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    ::sigemptyset(&none);
    const bool prepared = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDWR, 0) == 0
        && ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO) == 0
        && ::posix_spawn_file_actions_adddup2(&actions, socket, kReaderFd) == 0
        && ::posix_spawn_file_actions_adddup2(&actions, memoryCopy.get(), kMemoryFd) == 0
        && ::posix_spawn_file_actions_addclosefrom_np(&actions, kMemoryFd + 1) == 0
        && ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK) == 0
        && ::posix_spawnattr_setpgroup(&attributes, 0) == 0 && ::posix_spawnattr_setsigmask(&attributes, &none) == 0;
    pid_t pid = -1;
    if (prepared && ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ) != 0)
        pid = -1;
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

std::unique_ptr<ImageReaderProcess> ImageReaderProcess::start(const QString& program)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return nullptr;
    const FileDescriptor memory = ImageReaderChannel::makeMemory();
    // On the spawning thread, whose lifetime the reader's parent-death
    // signal follows.
    const QByteArray native = QFile::encodeName(program);
    const pid_t pid = memory.isValid()
        ? ProcessSpawner::spawn([&] { return spawnReader(native, pair[1], memory.get()); })
        : -1;
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        return nullptr;
    }
    auto channel = std::make_unique<ImageReaderChannel>(pair[0], memory, ImageReaderChannel::End::Program);
    return std::unique_ptr<ImageReaderProcess>(new ImageReaderProcess(pid, std::move(channel)));
}

ImageReaderProcess::ImageReaderProcess(pid_t pid, std::unique_ptr<ImageReaderChannel> channel)
    : m_pid(pid)
    , m_channel(std::move(channel))
{
}

ImageReaderProcess::~ImageReaderProcess()
{
    const int socket = m_channel->socket();
    m_channel.reset();
    ::close(socket);
    // The reader is not reaped before this, so its group id is still its own.
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

ImageReaderProcess::Outcome ImageReaderProcess::call(const ImageReaderProtocol::Request& request,
                                                     ImageReaderProtocol::Answer* answer, int timeoutMs)
{
    const Outcome sent = send(request);
    return sent == Outcome::Answered ? receive(request.call, answer, timeoutMs) : sent;
}

ImageReaderProcess::Outcome ImageReaderProcess::send(const ImageReaderProtocol::Request& request)
{
    using Result = ImageReaderProtocol::Result;
    const Result sent = ImageReaderProtocol::send(*m_channel, request);
    if (sent != Result::Done)
        return sent == Result::Closed ? Outcome::NotSent : Outcome::Lost;
    return Outcome::Answered;
}

bool ImageReaderProcess::isStalled(pid_t pid)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file.isValid())
        return false;
    char line[512];
    ssize_t size = 0;
    do
        size = ::read(file.get(), line, sizeof line - 1);
    while (size < 0 && errno == EINTR);
    if (size <= 0)
        return false;
    line[size] = '\0';
    // The state follows the name in parentheses, which may hold anything.
    const char* close = std::strrchr(line, ')');
    if (!close || close[1] != ' ')
        return false;
    const char state = close[2];
    return state == 'T' || state == 't' || state == 'D';
}

ImageReaderProcess::Outcome ImageReaderProcess::receive(ImageReaderProtocol::Call expected,
                                                        ImageReaderProtocol::Answer* answer, int timeoutMs)
{
    using Result = ImageReaderProtocol::Result;
    using Clock = std::chrono::steady_clock;
    // A decoded image takes far longer than spinning is worth.
    int spin = expected == ImageReaderProtocol::Call::Image ? 0 : ImageReaderProtocol::answerSpinMicroseconds;
    Result received = Result::TimedOut;
    if (timeoutMs < 0) {
        received = ImageReaderProtocol::receive(*m_channel, answer, timeoutMs, spin);
    } else {
        // The bound in slices: one that the reader stood still at either
        // end of is not counted, nor the part of one beyond its length
        // (this program did not run then). The reader's state is read only
        // once a slice has passed: most answers come well within the first.
        qint64 counted = 0;
        qint64 stalled = 0;
        bool stillBefore = false;
        for (;;) {
            const int slice = int(std::clamp<qint64>(timeoutMs - counted, 0, sliceMs));
            const Clock::time_point start = Clock::now();
            received = ImageReaderProtocol::receive(*m_channel, answer, slice, spin);
            if (received != Result::TimedOut)
                break;
            spin = 0;
            const qint64 elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            const bool stillAfter = isStalled(m_pid);
            const bool still = stillBefore || stillAfter;
            stillBefore = stillAfter;
            if (still && stalled < maxStallMs) {
                stalled += elapsed;
                continue;
            }
            counted += std::min<qint64>(elapsed, slice + kSliceOverrunMs);
            if (counted >= timeoutMs)
                break;
        }
    }
    if (received == Result::TimedOut)
        return Outcome::TimedOut;
    return received == Result::Done && answer->call == expected ? Outcome::Answered : Outcome::Lost;
}

} // namespace platform
