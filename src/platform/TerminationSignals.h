#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace platform {

// Turns the signals that ask a desktop program to end (SIGTERM at logout
// and from kill, SIGINT from a terminal, SIGHUP when the terminal goes)
// into a signal on the main thread. The handler only notes the signal and
// writes its number to pipes; a socket notifier reads it in the event
// loop, so no Qt call runs inside the handler. After the first one the
// default handling is back: a second such signal during a stuck shutdown
// ends the program at once.
//
// Until the main event loop runs, nothing there can take a signal: the
// start (the catalogue's check, its read-back, the settings) may be long.
// Its long steps ask requested() as they go and cut themselves short,
// leaving what they have not done for the next start; and a watch thread
// ends the process, as the signal's default handling would, when the event
// loop has not taken the signal within kStartBoundMs. The catalogue's
// writes are transactions, so an end anywhere leaves it sound.
// One per process, made on the main thread.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // How long the start has, after one of the signals, to reach the event
    // loop before the process ends.
    static constexpr int kStartBoundMs = 2000;

    explicit TerminationSignals(QObject* parent = nullptr);
    // Restores the default handling.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place (the pipes could be made).
    bool isInstalled() const { return m_notifier != nullptr; }

    // Whether one of the signals arrived in this process (any thread, and
    // cheap: a long step may ask it at every turn). Stays so.
    static bool requested();

    // From the next turn of the event loop on, the signals are taken there
    // (one that came before is emitted then) and the start's bound no longer
    // holds. Called just before the main event loop runs.
    void takeInEventLoop();

Q_SIGNALS:
    // One of the signals arrived; emitted once.
    void terminationRequested(int signalNumber);

private:
    struct Watch;

    void takeSignal();

    QSocketNotifier* m_notifier = nullptr;
    std::unique_ptr<Watch> m_watch;
};

} // namespace platform
