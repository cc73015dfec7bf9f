#pragma once

#include "platform/FileDescriptor.h"
#include "platform/ImageReaderProtocol.h"

#include <QByteArray>

#include <vector>

#include <sys/uio.h>

namespace platform {

// The transport of one image reader's messages: its Unix sequenced-packet
// socket and, beside it, a shared memory region of two one-message slots,
// one a direction. A message without descriptors that fits its slot goes
// through the slot, where a receiver that is looking for it finds it without
// a system call on either end; any other message, and any message while the
// slot is taken or the receiver has not yet taken every earlier message of
// the socket, goes through the socket. Messages arrive in the order sent. A
// receiver that sleeps (in poll on the socket) says so in the region, and a
// sender that puts a message in the slot then rings it awake with a
// one-byte datagram.
//
// The program never trusts the region: a reader may write anything into it
// at any time. What the program takes from a slot is copied out first and
// checked as any datagram would be; the region is sealed against shrinking,
// so no access to it can fault.
class ImageReaderChannel {
public:
    using Result = ImageReaderProtocol::Result;

    enum class End { Program, Reader };

    // The largest datagram the socket carries inline, and the largest
    // message a slot holds.
    static constexpr qsizetype maxDatagram = 64 * 1024;
    static constexpr qsizetype slotCapacity = 64 * 1024 - 64;

    // A channel over `socket` alone (not owned).
    explicit ImageReaderChannel(int socket);
    // A channel over `socket` (not owned) and the region in `memory`, seen
    // from `end`; over the socket alone if the region cannot be mapped.
    ImageReaderChannel(int socket, const FileDescriptor& memory, End end);
    ~ImageReaderChannel();
    ImageReaderChannel(const ImageReaderChannel&) = delete;
    ImageReaderChannel& operator=(const ImageReaderChannel&) = delete;

    // A new region for a channel, sealed against growing and shrinking:
    // invalid when the system refuses.
    static FileDescriptor makeMemory();

    int socket() const { return m_socket; }
    bool hasMemory() const { return m_region != nullptr; }

    // Sends the datagram made of `parts`, with `fds` along through the
    // socket. On the program's end a reader whose socket has hung up is
    // Closed before anything is put in its slot.
    Result send(const iovec* parts, int partCount, const int* fds, int fdCount);
    // Waits at most `timeoutMs` (forever when negative), the first
    // `spinMicroseconds` of it without sleeping, for the next message:
    // `datagram` then holds its bytes and `fds` what came with it.
    Result receive(int timeoutMs, int spinMicroseconds, QByteArray* datagram, std::vector<FileDescriptor>* fds);

private:
    struct Region;
    struct Slot;

    Slot* incoming() const;
    Slot* outgoing() const;
    // Takes the incoming slot's message into `datagram`: 1 when taken, 0
    // when the slot is empty, -1 when it holds no well-formed message.
    int takeSlot(QByteArray* datagram);
    bool post(const iovec* parts, int partCount, qsizetype size);
    Result receiveSocket(QByteArray* datagram, std::vector<FileDescriptor>* fds);

    int m_socket;
    End m_end = End::Program;
    Region* m_region = nullptr;
    // Messages sent through the socket while the region was mapped.
    quint64 m_socketSent = 0;
    // A socket message that came behind a slot message sent before it.
    bool m_hasStash = false;
    QByteArray m_stash;
    std::vector<FileDescriptor> m_stashFds;
};

} // namespace platform
