#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// Keeps one Larkspin running per user: the first instance listens on a
// local socket in the user's runtime folder ($XDG_RUNTIME_DIR/larkspin, a
// folder only the user can enter; without a runtime folder a private
// folder in the temporary folder), and a later one hands its paths over
// through it and exits. The socket is readable and writable by the user
// only. A message is a length-prefixed list of absolute paths; the running
// instance answers one byte once it has taken them. Main thread.
class QVSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit QVSingleInstance(QObject* parent = nullptr);
    ~QVSingleInstance() override;

    // The channel's folder, made (mode 0700) when missing; empty when it
    // cannot be used safely (not a folder of this user, or open to others
    // and not fixable).
    static QString socketDirectory();
    static QString socketPath();

    // Hands `paths` (made absolute against the current folder) to a running
    // instance. YES when one took them: the caller then exits.
    static bool sendToRunningInstance(const QStringList& paths, int timeoutMs = 3000);

    // Becomes the running instance: listens on the socket, replacing a stale
    // one left by an instance that ended. NO when another instance answers
    // there or the socket cannot be made.
    bool listen();
    bool isListening() const;

    // The largest message taken, and the most paths in one.
    static constexpr int kMaxMessageBytes = 4 * 1024 * 1024;
    static constexpr int kMaxPaths = 10000;

Q_SIGNALS:
    // Paths another instance handed over (absolute; possibly none).
    void pathsReceived(const QStringList& paths);

private:
    void takeConnection(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
};
