#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <sys/types.h>

namespace platform {

// A child process that lives across many exchanges: `program` started with
// `arguments` (no shell), its standard input on a socket of ours and its
// standard output and error on pipes, in a process group of its own, with
// no other descriptor of ours open. It is killed with SIGKILL when the
// thread that starts processes, and so this program, ends (the
// parent-death signal). Used by one caller at a time; any thread.
class PipedProcess {
public:
    enum class Exchange {
        Done,     // the input is written and `done` answered true
        TimedOut, // the deadline passed first
        Ended,    // the child closed its outputs (or its input) first
    };

    // A started process, or null when it could not be started (no such
    // program, no executable file, out of descriptors or processes).
    static std::unique_ptr<PipedProcess> start(const QString& program, const QStringList& arguments);

    // Kills the process group and reaps the child.
    ~PipedProcess();
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    // Writes `input` to the child's standard input while it collects what
    // the child writes into `output` and `error` (appended), until the
    // input is out and `done()` answers true (it is asked after every read),
    // until `deadline`, or until the child ends its side.
    Exchange exchange(const QByteArray& input, QByteArray& output, QByteArray& error,
                      const std::function<bool()>& done, QDeadlineTimer deadline);

    // Closes the child's standard input and waits at most `timeoutMs` for it
    // to exit by itself; true when it did (then the destructor kills nothing).
    bool finish(int timeoutMs);

    pid_t pid() const { return m_pid; }

private:
    PipedProcess(pid_t pid, int input, int output, int error);

    pid_t m_pid;
    bool m_reaped = false;
    int m_input;
    int m_output;
    int m_error;
};

} // namespace platform
