#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns the signals that ask a desktop program to end (SIGTERM at logout
// and from kill, SIGINT from a terminal, SIGHUP when the terminal goes)
// into a signal on the main thread. The handler only writes the signal's
// number to a pipe; a socket notifier reads it in the event loop, so no Qt
// call runs inside the handler. After the first one the default handling
// is back: a second such signal during a stuck shutdown ends the program
// at once. One per process, made on the main thread.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    // Restores the default handling.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place (the pipe could be made).
    bool isInstalled() const { return m_notifier != nullptr; }

    // Whether one of the signals arrived: set inside the handler, so that
    // long work of the start, before the event loop runs or on a queue,
    // can end early. Any thread.
    static bool requested();

Q_SIGNALS:
    // One of the signals arrived; emitted once.
    void terminationRequested(int signalNumber);

private:
    void takeSignal();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
