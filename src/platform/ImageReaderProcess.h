#pragma once

#include "platform/ImageReaderProtocol.h"

#include <QString>

#include <memory>

#include <sys/types.h>

namespace platform {

// One image reader process: `program --image-reader 3 <our pid> 4` started
// with one end of a socket pair as its descriptor 3, the shared memory of
// their channel as its descriptor 4 and nothing else of ours open (every other descriptor is closed before the program starts, so it
// inherits no catalogue connection), in a process group of its own, ended
// with SIGKILL when this program ends (the parent-death signal) and reading
// until its socket closes. Used by one caller at a time.
class ImageReaderChannel;

class ImageReaderProcess {
public:
    // The outcome of one call.
    enum class Outcome {
        Answered,
        NotSent,  // the reader was gone before the request: no harm done
        Lost,     // it ended or answered nonsense while on the request
        TimedOut, // it did not answer in time
    };

    // A started reader, or null when it could not be started.
    static std::unique_ptr<ImageReaderProcess> start(const QString& program);

    // Kills the reader and everything it started, and reaps it.
    ~ImageReaderProcess();
    ImageReaderProcess(const ImageReaderProcess&) = delete;
    ImageReaderProcess& operator=(const ImageReaderProcess&) = delete;

    // Sends `request` and waits at most `timeoutMs` for its answer. After
    // any outcome but Answered the reader is of no further use.
    Outcome call(const ImageReaderProtocol::Request& request, ImageReaderProtocol::Answer* answer, int timeoutMs);
    // The two halves of a call, for requests with several answers: send()
    // answers Answered once the request is out; receive() waits at most
    // `timeoutMs` for the next answer, which must be one of `expected`.
    //
    // A wait's time counts only while the reader could run: time it spends
    // stopped (SIGSTOP, a debugger) or waiting on its disk (uninterruptible
    // sleep: a stalled disk or a stale network mount) does not, up to
    // maxStallMs in all, nor does time this program stood still (stopped, or
    // the machine asleep: the monotonic clock leaves that out). The
    // reader's state is looked at every sliceMs.
    Outcome send(const ImageReaderProtocol::Request& request);
    Outcome receive(ImageReaderProtocol::Call expected, ImageReaderProtocol::Answer* answer, int timeoutMs);

    static constexpr int sliceMs = 100;
    static constexpr int maxStallMs = 120000;

    // Whether the process `pid` stands still now: stopped, traced or in
    // uninterruptible sleep (/proc/<pid>/stat).
    static bool isStalled(pid_t pid);

    pid_t pid() const { return m_pid; }

private:
    ImageReaderProcess(pid_t pid, std::unique_ptr<ImageReaderChannel> channel);

    pid_t m_pid;
    // Over our end of the socket, which this process closes.
    std::unique_ptr<ImageReaderChannel> m_channel;
};

} // namespace platform
