/*
 * Runs a child process over a socket for its input and two pipes for its output and error. start()
 * prepares all memory and descriptors before the fork, exchange() may then be called repeatedly to
 * pump the three streams with poll(), and finish() closes the input and reaps the child. The
 * destructor kills and reaps a child that finish() has not. m_reaped links the two, so that a
 * process id is not signalled once the system may have given it to another process.
 */
#include "platform/PipedProcess.h"

#include "platform/FileDescriptor.h"
#include "platform/ProcessSpawner.h"

#include <QFile>

#include <cerrno>
#include <algorithm>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void becomeChild(pid_t parent, const char* program, char* const* argv, int input, int output, int error)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) // the parent ended before the signal was set
        ::_exit(127);
    ::setpgid(0, 0);
    // Out of the way of the standard descriptors first: one of ours may be
    // among them when the program runs with one of them closed.
    input = ::fcntl(input, F_DUPFD, 10);
    output = ::fcntl(output, F_DUPFD, 10);
    error = ::fcntl(error, F_DUPFD, 10);
    if (input < 0 || output < 0 || error < 0)
        ::_exit(127);
    // Descriptors made by dup2 do not carry close-on-exec, so these three survive execve. The
    // copies numbered 10 and up lack the flag too, which is why close_range follows.
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(error, STDERR_FILENO) < 0)
        ::_exit(127);
    ::close_range(3, ~0U, 0);
    // An ignored signal and the signal mask are both inherited through execve, so without this
    // reset the program would start with whatever this process had set.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &standard, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, environ);
    ::_exit(127);
}

bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Appends what `fd` holds now; false once it reached its end or failed.
bool drain(int fd, QByteArray& into)
{
    // `fd` must be non-blocking: the loop reads until EAGAIN, and on a blocking descriptor the
    // read after the last byte would hang.
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

std::unique_ptr<PipedProcess> PipedProcess::start(const QString& program, const QStringList& arguments)
{
    const QByteArray native = QFile::encodeName(program);
    // execve does not search PATH, so `program` has to be a path. An execve that still fails later
    // shows only as a child that exits with 127, which exchange() reports as Ended.
    if (native.isEmpty() || ::access(native.constData(), X_OK) != 0)
        return nullptr;
    std::vector<QByteArray> texts{native};
    for (const QString& argument : arguments)
        texts.push_back(argument.toUtf8());
    // Pointers are taken only after `texts` is complete, and it is not changed afterwards, so they
    // stay valid up to execve. This is done before the fork because allocating memory in the child
    // could deadlock on a lock held by another thread.
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // The input is a socket rather than a pipe because exchange() uses send() with MSG_NOSIGNAL,
    // which turns a write to an ended child into an error instead of SIGPIPE.
    int inputPair[2];
    int outputPipe[2];
    int errorPipe[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) != 0)
        return nullptr;
    FileDescriptor inputOurs(inputPair[0]), inputTheirs(inputPair[1]);
    if (::pipe2(outputPipe, O_CLOEXEC) != 0)
        return nullptr;
    FileDescriptor outputOurs(outputPipe[0]), outputTheirs(outputPipe[1]);
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return nullptr;
    FileDescriptor errorOurs(errorPipe[0]), errorTheirs(errorPipe[1]);
    // Only our ends become non-blocking; the child's ends stay blocking, as ordinary programs
    // expect of their standard streams.
    if (!setNonBlocking(inputOurs.get()) || !setNonBlocking(outputOurs.get()) || !setNonBlocking(errorOurs.get()))
        return nullptr;

    const pid_t parent = ::getpid();
    // The parent-death signal is tied to the thread that forks, not to the whole process, so the
    // thread that runs this lambda decides how long the child may live.
    const pid_t pid = ProcessSpawner::spawn([&]() -> pid_t {
        const pid_t child = ::fork();
        if (child == 0)
            becomeChild(parent, native.constData(), argv.data(), inputTheirs.get(), outputTheirs.get(),
                        errorTheirs.get());
        return child;
    });
    if (pid < 0)
        return nullptr;
    // Both sides set the group, so that it is set before anyone signals it.
    ::setpgid(pid, pid);
    return std::unique_ptr<PipedProcess>(
        new PipedProcess(pid, inputOurs.release(), outputOurs.release(), errorOurs.release()));
}

PipedProcess::PipedProcess(pid_t pid, int input, int output, int error)
    : m_pid(pid)
    , m_input(input)
    , m_output(output)
    , m_error(error)
{
}

PipedProcess::~PipedProcess()
{
    for (int fd : {m_input, m_output, m_error})
        if (fd >= 0)
            ::close(fd);
    if (m_reaped)
        return;
    // Not reaped yet, so the group id is still the child's own.
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

PipedProcess::Exchange PipedProcess::exchange(const QByteArray& input, QByteArray& output, QByteArray& error,
                                              const std::function<bool()>& done, QDeadlineTimer deadline)
{
    qsizetype written = 0;
    bool outputOpen = m_output >= 0;
    bool errorOpen = m_error >= 0;
    bool inputOpen = m_input >= 0;
    for (;;) {
        // Tested before the end of the streams, so an answer that came with the child's last
        // output still counts as Done. Without a `done` function the exchange is over once the
        // input is written.
        if (written == input.size() && (!done || done()))
            return Exchange::Done;
        if ((!inputOpen && written < input.size()) || (!outputOpen && !errorOpen))
            return Exchange::Ended;
        const bool writing = inputOpen && written < input.size();
        // poll() skips negative descriptors and leaves their revents at 0, which keeps the indexes
        // fixed. The input is listed only while bytes remain; otherwise its constant readiness
        // would make the loop spin.
        pollfd fds[3] = {{outputOpen ? m_output : -1, POLLIN, 0},
                         {errorOpen ? m_error : -1, POLLIN, 0},
                         {writing ? m_input : -1, POLLOUT, 0}};
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return Exchange::TimedOut;
        // A deadline that never expires gives -1. Others wait in slices of at most 60000 ms: with
        // 150000 left, the waits are up to 60000, 60000 and 30000.
        const int ready = ::poll(fds, 3, remaining < 0 ? -1 : int(std::min<qint64>(remaining, 60000)));
        if (ready < 0 && errno != EINTR)
            return Exchange::Ended;
        if (ready <= 0)
            continue;
        // Any event leads to a read, a hang-up included, so the bytes left in the pipe are
        // collected before its end is seen.
        if (fds[0].revents)
            outputOpen = drain(m_output, output);
        if (fds[1].revents)
            errorOpen = drain(m_error, error);
        if (fds[2].revents & (POLLERR | POLLHUP)) {
            inputOpen = false;
        } else if (fds[2].revents & POLLOUT) {
            const ssize_t n = ::send(m_input, input.constData() + written, size_t(input.size() - written),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            // send() may take only part of the input; the next round goes on from `written`.
            if (n > 0)
                written += n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                inputOpen = false;
        }
    }
}

bool PipedProcess::finish(int timeoutMs)
{
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // WNOHANG gives 0 while the child still runs. An error other than EINTR means there is no
        // child left to wait for, so it counts as reaped. The deadline is tested afterwards, so a
        // timeout of 0 still checks once.
        const pid_t reaped = ::waitpid(m_pid, nullptr, WNOHANG);
        if (reaped == m_pid || (reaped < 0 && errno != EINTR)) {
            m_reaped = true;
            return true;
        }
        if (deadline.hasExpired())
            return false;
        ::usleep(2000);
    }
}

} // namespace platform
