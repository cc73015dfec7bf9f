#include "platform/TerminationSignals.h"

#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// What the main thread writes to the watch thread's pipe to end it.
constexpr unsigned char kStopWatching = 0;

// The number of the first signal that arrived, 0 before.
std::atomic<int> g_requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");
// The pipes' write ends, which the handler writes: one read in the event
// loop, one by the watch thread.
std::atomic<int> g_writeEnd{-1};
std::atomic<int> g_watchWriteEnd{-1};
int g_readEnd = -1;

void writeByte(int fd, unsigned char byte)
{
    if (fd < 0)
        return;
    ssize_t written;
    do
        written = ::write(fd, &byte, 1);
    while (written < 0 && errno == EINTR);
}

void handleSignal(int signalNumber)
{
    const int saved = errno;
    int none = 0;
    if (g_requested.compare_exchange_strong(none, signalNumber)) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        writeByte(g_writeEnd.load(std::memory_order_relaxed), byte);
        writeByte(g_watchWriteEnd.load(std::memory_order_relaxed), byte);
    } else {
        // A second one before the event loop took the first: the default
        // handling ends the program as soon as this handler returns.
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
    }
    errno = saved;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

const char* nameOf(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// Ends the process as the signal's default handling does.
[[noreturn]] void endAsBy(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);
}

} // namespace

// The thread that bounds the start: it waits for a signal, and then for the
// event loop to take it.
struct TerminationSignals::Watch {
    int readEnd = -1;
    std::mutex mutex;
    std::condition_variable changed;
    bool loopTakes = false; // under mutex
    std::thread thread;

    void run()
    {
        unsigned char byte = kStopWatching;
        ssize_t got;
        do
            got = ::read(readEnd, &byte, 1);
        while (got < 0 && errno == EINTR);
        if (got != 1 || byte == kStopWatching)
            return;
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, std::chrono::milliseconds(kStartBoundMs), [this] { return loopTakes; }))
            return;
        lock.unlock();
        const int signalNumber = int(byte);
        qWarning("The start did not end within %d ms of %s: the program ends now.", kStartBoundMs,
                 nameOf(signalNumber));
        endAsBy(signalNumber);
    }

    // The event loop takes the signals from now on (or the object goes).
    // The pipe stays open until the handler is gone.
    void stop()
    {
        {
            const std::lock_guard lock(mutex);
            if (loopTakes)
                return;
            loopTakes = true;
        }
        changed.notify_all();
        writeByte(g_watchWriteEnd.load(), kStopWatching);
        thread.join();
    }
};
TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    int fds[2];
    int watchFds[2];
    if (g_readEnd >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The watch thread blocks on its end; the handler never does.
    if (::pipe2(watchFds, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    ::fcntl(watchFds[1], F_SETFL, O_NONBLOCK);
    g_readEnd = fds[0];
    g_writeEnd = fds[1];
    m_watch = std::make_unique<Watch>();
    m_watch->readEnd = watchFds[0];
    g_watchWriteEnd = watchFds[1];
    m_watch->thread = std::thread([watch = m_watch.get()] { watch->run(); });
    // Read only once the main event loop runs (takeInEventLoop()): an
    // event loop of the start would take the signal where no quit can
    // follow.
    m_notifier = new QSocketNotifier(qintptr(g_readEnd), QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::takeSignal);
    setHandler(&handleSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    setHandler(SIG_DFL);
    m_watch->stop();
    ::close(g_watchWriteEnd.exchange(-1));
    ::close(m_watch->readEnd);
    delete m_notifier;
    const int writeEnd = g_writeEnd.exchange(-1);
    ::close(writeEnd);
    ::close(g_readEnd);
    g_readEnd = -1;
}

bool TerminationSignals::requested()
{
    return g_requested.load(std::memory_order_relaxed) != 0;
}

void TerminationSignals::takeInEventLoop()
{
    if (!m_notifier)
        return;
    QTimer::singleShot(0, this, [this] {
        m_watch->stop();
        m_notifier->setEnabled(true);
    });
}

void TerminationSignals::takeSignal()
{
    unsigned char byte = 0;
    ssize_t got;
    do
        got = ::read(g_readEnd, &byte, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1)
        return;
    m_notifier->setEnabled(false);
    setHandler(SIG_DFL);
    Q_EMIT terminationRequested(int(byte));
}

} // namespace platform
