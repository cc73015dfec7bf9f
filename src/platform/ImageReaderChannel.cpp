#include "platform/ImageReaderChannel.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct ImageReaderChannel::Slot {
    // Set by the sender once the message is in, cleared by the receiver once
    // it has copied the message out.
    alignas(64) std::atomic<quint32> full;
    std::atomic<quint32> size;
    // How many of the sender's socket messages the receiver has taken.
    std::atomic<quint64> socketTaken;
    // Set by the receiver while it sleeps in poll on the socket.
    std::atomic<quint32> receiverSleeping;
    alignas(64) char data[slotCapacity];
};

struct ImageReaderChannel::Region {
    Slot toReader;
    Slot toProgram;
};

namespace {

static_assert(std::atomic<quint32>::is_always_lock_free && std::atomic<quint64>::is_always_lock_free,
              "the region's flags are shared between processes");

constexpr char kDoorbell = '!';
// How long a sender waits for the receiver to take the slot's message
// before it sends through the socket instead: about what copying a large
// message out takes.
constexpr auto kSlotWait = std::chrono::microseconds(50);
// How long a receiver looks at its slot alone between looks at the socket.
constexpr auto kSlotLook = std::chrono::microseconds(4);

using Clock = std::chrono::steady_clock;

inline void pauseProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

ImageReaderChannel::ImageReaderChannel(int socket) : m_socket(socket) {}

ImageReaderChannel::ImageReaderChannel(int socket, const FileDescriptor& memory, End end)
    : m_socket(socket)
    , m_end(end)
{
    struct stat status {};
    const int seals = memory.isValid() ? ::fcntl(memory.get(), F_GET_SEALS) : -1;
    // A region that could still shrink could make every look at it fault.
    if (seals < 0 || !(unsigned(seals) & F_SEAL_SHRINK) || ::fstat(memory.get(), &status) != 0
        || quint64(status.st_size) < sizeof(Region))
        return;
    void* address = ::mmap(nullptr, sizeof(Region), PROT_READ | PROT_WRITE, MAP_SHARED, memory.get(), 0);
    if (address != MAP_FAILED)
        m_region = static_cast<Region*>(address);
}

ImageReaderChannel::~ImageReaderChannel()
{
    if (m_region)
        ::munmap(m_region, sizeof(Region));
}

FileDescriptor ImageReaderChannel::makeMemory()
{
    FileDescriptor fd(::memfd_create("larkspin-channel", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // A new file is all zeros: every slot empty, nobody asleep.
    if (!fd.isValid() || ::ftruncate(fd.get(), off_t(sizeof(Region))) != 0
        || ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return {};
    return fd;
}

ImageReaderChannel::Slot* ImageReaderChannel::incoming() const
{
    return m_end == End::Program ? &m_region->toProgram : &m_region->toReader;
}

ImageReaderChannel::Slot* ImageReaderChannel::outgoing() const
{
    return m_end == End::Program ? &m_region->toReader : &m_region->toProgram;
}

bool ImageReaderChannel::post(const iovec* parts, int partCount, qsizetype size)
{
    Slot* slot = outgoing();
    // Every socket message must be taken before the slot is used again, or
    // a slot message could overtake one sent before it.
    if (slot->socketTaken.load(std::memory_order_acquire) != m_socketSent)
        return false;
    if (slot->full.load(std::memory_order_acquire)) {
        const Clock::time_point end = Clock::now() + kSlotWait;
        while (slot->full.load(std::memory_order_acquire) && Clock::now() < end)
            pauseProcessor();
        if (slot->full.load(std::memory_order_acquire))
            return false;
    }
    char* at = slot->data;
    for (int i = 0; i < partCount; ++i) {
        std::memcpy(at, parts[i].iov_base, parts[i].iov_len);
        at += parts[i].iov_len;
    }
    slot->size.store(quint32(size), std::memory_order_relaxed);
    slot->full.store(1, std::memory_order_seq_cst);
    // Against the receiver's saying it sleeps, then looking once more: one
    // of the two sees the other.
    if (slot->receiverSleeping.load(std::memory_order_seq_cst)) {
        while (::send(m_socket, &kDoorbell, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
        }
        // A full socket buffer wakes the receiver anyway; a hang-up shows on
        // the next receive.
    }
    return true;
}

ImageReaderChannel::Result ImageReaderChannel::send(const iovec* parts, int partCount, const int* fds, int fdCount)
{
    qsizetype size = 0;
    for (int i = 0; i < partCount; ++i)
        size += qsizetype(parts[i].iov_len);
    if (m_region && fdCount == 0 && size <= slotCapacity) {
        if (m_end == End::Program) {
            // A reader that is gone cannot be asked: said before the request
            // is out, as a failed send on the socket would.
            pollfd entry{m_socket, 0, 0};
            if (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR)))
                return Result::Closed;
        }
        if (post(parts, partCount, size))
            return Result::Done;
    }

    if (fdCount > 4)
        return Result::Failed;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts);
    message.msg_iovlen = size_t(partCount);
    if (fdCount > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * size_t(fdCount));
        cmsghdr* entry = CMSG_FIRSTHDR(&message);
        entry->cmsg_level = SOL_SOCKET;
        entry->cmsg_type = SCM_RIGHTS;
        entry->cmsg_len = CMSG_LEN(sizeof(int) * size_t(fdCount));
        std::memcpy(CMSG_DATA(entry), fds, sizeof(int) * size_t(fdCount));
    }
    for (;;) {
        if (::sendmsg(m_socket, &message, MSG_NOSIGNAL) >= 0) {
            if (m_region)
                ++m_socketSent;
            return Result::Done;
        }
        if (errno == EINTR)
            continue;
        return errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN ? Result::Closed : Result::Failed;
    }
}

int ImageReaderChannel::takeSlot(QByteArray* datagram)
{
    Slot* slot = incoming();
    if (!slot->full.load(std::memory_order_acquire))
        return 0;
    // Read once: the other end may change it at any time.
    const quint32 size = slot->size.load(std::memory_order_relaxed);
    if (size > quint32(slotCapacity)) {
        slot->full.store(0, std::memory_order_release);
        return -1;
    }
    datagram->resize(qsizetype(size));
    std::memcpy(datagram->data(), slot->data, size);
    slot->full.store(0, std::memory_order_release);
    return 1;
}

ImageReaderChannel::Result ImageReaderChannel::receiveSocket(QByteArray* datagram, std::vector<FileDescriptor>* fds)
{
    fds->clear();
    if (datagram->capacity() < maxDatagram)
        datagram->reserve(maxDatagram);
    datagram->resize(maxDatagram);
    iovec part{datagram->data(), size_t(datagram->size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(m_socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0) {
        datagram->clear();
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            return Result::TimedOut; // nothing yet
        return errno == ECONNRESET ? Result::Closed : Result::Failed;
    }
    // Every descriptor that came along is closed unless handed out.
    for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry; entry = CMSG_NXTHDR(&message, entry)) {
        if (entry->cmsg_level != SOL_SOCKET || entry->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (entry->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(entry) + i * sizeof(int), sizeof fd);
            fds->emplace_back(fd);
        }
    }
    datagram->resize(qsizetype(n));
    if (n == 0)
        return Result::Closed;
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        return Result::Failed;
    return Result::Done;
}

ImageReaderChannel::Result ImageReaderChannel::receive(int timeoutMs, int spinMicroseconds, QByteArray* datagram,
                                                       std::vector<FileDescriptor>* fds)
{
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(std::max(timeoutMs, 0));
    Clock::time_point spinEnd = start + std::chrono::microseconds(std::max(spinMicroseconds, 0));
    if (timeoutMs >= 0)
        spinEnd = std::min(spinEnd, deadline);
    Slot* slot = m_region ? incoming() : nullptr;
    for (;;) {
        if (m_hasStash) {
            std::swap(*datagram, m_stash);
            std::swap(*fds, m_stashFds);
            m_stashFds.clear();
            m_hasStash = false;
            slot->socketTaken.fetch_add(1, std::memory_order_release);
            return Result::Done;
        }
        if (slot) {
            fds->clear();
            if (const int taken = takeSlot(datagram); taken != 0)
                return taken > 0 ? Result::Done : Result::Failed;
        }
        const Result received = receiveSocket(datagram, fds);
        if (received == Result::Done) {
            if (!slot)
                return Result::Done;
            if (datagram->size() == 1 && datagram->at(0) == kDoorbell && fds->empty())
                continue;
            // A slot message that came in meanwhile was sent before this one:
            // it goes first, this one next time.
            if (slot->full.load(std::memory_order_acquire)) {
                std::swap(*datagram, m_stash);
                std::swap(*fds, m_stashFds);
                m_hasStash = true;
                fds->clear();
                return takeSlot(datagram) > 0 ? Result::Done : Result::Failed;
            }
            slot->socketTaken.fetch_add(1, std::memory_order_release);
            return Result::Done;
        }
        if (received != Result::TimedOut)
            return received;

        // Nothing yet: look again, or sleep until the socket has something.
        const Clock::time_point now = Clock::now();
        if (now < spinEnd) {
            // A few microseconds of looking at the slot between looks at the
            // socket, then the processor goes to anything else ready to run:
            // that keeps one that shares the core (maybe the other end's) fast.
            if (slot) {
                const Clock::time_point looked = std::min(now + kSlotLook, spinEnd);
                while (!slot->full.load(std::memory_order_acquire) && Clock::now() < looked)
                    pauseProcessor();
                if (slot->full.load(std::memory_order_acquire))
                    continue;
            } else {
                for (int i = 0; i < 32; ++i)
                    pauseProcessor();
            }
            ::sched_yield();
            continue;
        }
        if (timeoutMs >= 0 && now >= deadline)
            return Result::TimedOut;
        if (slot) {
            slot->receiverSleeping.store(1, std::memory_order_seq_cst);
            if (slot->full.load(std::memory_order_seq_cst)) {
                slot->receiverSleeping.store(0, std::memory_order_relaxed);
                continue;
            }
        }
        const int wait = timeoutMs < 0
            ? -1
            : int(std::max<qint64>(
                1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()));
        pollfd entry{m_socket, POLLIN, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (slot)
            slot->receiverSleeping.store(0, std::memory_order_relaxed);
        // Whatever woke it (or the deadline) is found by the next looks.
        if (ready < 0 && errno != EINTR)
            return Result::Failed;
    }
}

} // namespace platform
