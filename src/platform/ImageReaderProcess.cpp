#include "platform/ImageReaderProcess.h"

#include "platform/FileDescriptor.h"
#include "platform/ImageReaderChannel.h"
#include "platform/ProcessSpawner.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>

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

ImageReaderProcess::Outcome ImageReaderProcess::receive(ImageReaderProtocol::Call expected,
                                                        ImageReaderProtocol::Answer* answer, int timeoutMs)
{
    using Result = ImageReaderProtocol::Result;
    // A decoded image takes far longer than spinning is worth.
    const int spin = expected == ImageReaderProtocol::Call::Image ? 0 : ImageReaderProtocol::answerSpinMicroseconds;
    const Result received = ImageReaderProtocol::receive(*m_channel, answer, timeoutMs, spin);
    if (received == Result::TimedOut)
        return Outcome::TimedOut;
    return received == Result::Done && answer->call == expected ? Outcome::Answered : Outcome::Lost;
}

} // namespace platform
