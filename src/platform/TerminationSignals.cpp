#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's ends; the handler reads the write end only.
std::atomic<int> g_writeEnd{-1};
int g_readEnd = -1;
std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void handleSignal(int signalNumber)
{
    const int saved = errno;
    g_requested.store(true, std::memory_order_relaxed);
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const int fd = g_writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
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

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    int fds[2];
    if (g_readEnd >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readEnd = fds[0];
    g_writeEnd = fds[1];
    m_notifier = new QSocketNotifier(qintptr(g_readEnd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::takeSignal);
    setHandler(&handleSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    setHandler(SIG_DFL);
    delete m_notifier;
    const int writeEnd = g_writeEnd.exchange(-1);
    ::close(writeEnd);
    ::close(g_readEnd);
    g_readEnd = -1;
}

bool TerminationSignals::requested()
{
    return g_requested.load(std::memory_order_relaxed);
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
