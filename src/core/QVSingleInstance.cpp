/*
 * Passes file paths from a newly started process to one already running, over a local socket whose
 * path both work out with socketPath. The sender frames its list with encodeMessage and waits for
 * one answer byte; the receiver gathers each connection's bytes in takeConnection, checks them
 * with decodeBody, answers, then emits pathsReceived. listen only claims the socket and hands no
 * paths over, so sendToRunningInstance has to come first.
 */
#include "core/QVSingleInstance.h"

#include "core/QVUtilitiesAccess.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cerrno>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 kMagic = 0x4c4b5350; // "LKSP"
constexpr quint32 kVersion = 1;
constexpr char kAccepted = 'A';

// The length prefix counts the body alone: an empty list gives 12 body bytes (magic, version and
// list count, 4 each) and a message of 16.
QByteArray encodeMessage(const QStringList& paths)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << kVersion << paths;
    QByteArray message;
    QDataStream framed(&message, QIODevice::WriteOnly);
    framed.setVersion(QDataStream::Qt_6_4);
    framed << static_cast<quint32>(body.size());
    // Appended raw, since streaming a QByteArray would write a second length before it.
    message.append(body);
    return message;
}

// The paths of a complete message body, or nothing for a malformed one.
std::optional<QStringList> decodeBody(const QByteArray& body)
{
    QDataStream in(body);
    // Must match the version set in encodeMessage, so that builds with different Qt releases read
    // the same layout.
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint32 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        return std::nullopt;
    QStringList paths;
    in >> paths;
    if (in.status() != QDataStream::Ok || paths.size() > QVSingleInstance::kMaxPaths)
        return std::nullopt;
    // Relative paths are dropped rather than refused, so a valid message can yield an empty list.
    QStringList absolute;
    for (const QString& path : std::as_const(paths))
        if (QDir::isAbsolutePath(path))
            absolute.append(QDir::cleanPath(path));
    return absolute;
}

} // namespace

QVSingleInstance::QVSingleInstance(QObject* parent)
    : QObject(parent)
{
}

QVSingleInstance::~QVSingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

QString QVSingleInstance::socketDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative or missing runtime folder is passed over; the fallback name carries the user id
    // because users may share the temporary folder.
    QString folder;
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        folder = QDir::cleanPath(runtime) + QStringLiteral("/larkspin");
    else
        folder = QDir::tempPath() + QStringLiteral("/larkspin-%1").arg(::getuid());
    return QVUtilitiesAccess::makePrivateFolder(folder) ? folder : QString();
}

QString QVSingleInstance::socketPath()
{
    const QString folder = socketDirectory();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/instance");
}

bool QVSingleInstance::sendToRunningInstance(const QStringList& paths, int timeoutMs)
{
    const QString path = socketPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    QStringList absolute;
    // Resolved here because the receiver has its own current folder and drops relative paths.
    for (const QString& p : paths)
        absolute.append(QDir::cleanPath(QFileInfo(p).absoluteFilePath()));
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(encodeMessage(absolute));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // Each wait has its own timeout, so with 3000 ms for connecting, writing and reading the call
    // can take about 9 seconds.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAccepted;
}

bool QVSingleInstance::listen()
{
    if (isListening())
        return true;
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    if (QFileInfo::exists(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500))
            return false; // another instance runs there
        // No connection within 500 ms is taken to mean a leftover socket file, which would make
        // the listen below fail.
        QLocalServer::removeServer(path);
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(16);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            takeConnection(socket);
    });
    return true;
}

bool QVSingleInstance::isListening() const { return m_server && m_server->isListening(); }

void QVSingleInstance::takeConnection(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Shared by the lambda's calls, as a message can arrive in pieces.
    auto buffer = std::make_shared<QByteArray>();
    const QPointer<QVSingleInstance> self(this);
    connect(socket, &QLocalSocket::readyRead, socket, [self, socket, buffer] {
        buffer->append(socket->readAll());
        if (buffer->size() < 4)
            return;
        QDataStream header(*buffer);
        header.setVersion(QDataStream::Qt_6_4);
        quint32 length = 0;
        header >> length;
        // Checked before the body is awaited, so an oversized message is cut off early; the sender
        // gets no answer byte and returns false.
        if (length > static_cast<quint32>(kMaxMessageBytes)) {
            socket->abort();
            return;
        }
        if (buffer->size() < 4 + static_cast<qsizetype>(length))
            return;
        const std::optional<QStringList> paths = decodeBody(buffer->mid(4, length));
        buffer->clear();
        if (!paths) {
            socket->abort();
            return;
        }
        // Answered before the signal, so the sender does not wait on what the receivers do with
        // the paths.
        socket->putChar(kAccepted);
        socket->flush();
        socket->disconnectFromServer();
        if (self)
            Q_EMIT self->pathsReceived(*paths);
    });
}
