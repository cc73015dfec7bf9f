// The single-instance channel: a second start hands its paths to the
// running instance through a socket only the user can reach.
#include "core/QVSingleInstance.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>
#include <unistd.h>

using larkspin::test::waitUntil;

namespace {

// Gives each test a fresh runtime folder: the socket's place follows XDG_RUNTIME_DIR, so the tests
// neither meet a really running instance nor each other's sockets. The old value is read before it
// is overwritten, and TearDown puts it back.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved); }

    // Reads the permission bits with lstat, so a symbolic link would be judged itself and not its
    // target. The mask 0777 drops the file type bits. If lstat fails, the expectation is recorded
    // as failed and the zeroed struct gives 0.
    static mode_t modeOf(const QString& path)
    {
        struct stat st = {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 0777;
    }

    // Runs `send` on another thread while this one serves the socket.
    static bool sendFromAnotherThread(const std::function<bool()>& send, const std::function<bool()>& until)
    {
        // The async policy matters: a deferred task would never report ready to wait_for. `until`
        // is asked only once the sender has finished, and get() then waits for the thread if
        // needed and hands back what `send` returned, not whether `until` came true.
        auto result = std::async(std::launch::async, send);
        waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready && until(); });
        return result.get();
    }

    QTemporaryDir runtime;
    QByteArray saved;
};

} // namespace

TEST_F(SingleInstanceTest, SecondStartHandsItsPathsOver)
{
    // The runtime folder is still empty here, so there is no socket to connect to and the call
    // must report failure. This has to come before listen().
    EXPECT_FALSE(QVSingleInstance::sendToRunningInstance({QStringLiteral("/x")})) << "no instance runs yet";
    QVSingleInstance running;
    ASSERT_TRUE(running.listen());
    EXPECT_EQ(QVSingleInstance::socketDirectory(), runtime.path() + QStringLiteral("/larkspin"));
    EXPECT_EQ(modeOf(QVSingleInstance::socketDirectory()), 0700u);
    // Only the group and other bits must be clear. The owner's bits are left open, unlike the
    // folder's, which must be exactly 0700.
    EXPECT_EQ(modeOf(QVSingleInstance::socketPath()) & 0077, 0u);

    QList<QStringList> received;
    QObject::connect(&running, &QVSingleInstance::pathsReceived, [&](const QStringList& p) { received.append(p); });
    const QString relative = QStringLiteral("photos/a b.jpg");
    const bool handed = sendFromAnotherThread(
        [&] { return QVSingleInstance::sendToRunningInstance({QStringLiteral("/pics/x.jpg"), relative}); },
        [&] { return !received.isEmpty(); });
    EXPECT_TRUE(handed);
    ASSERT_EQ(received.size(), 1);
    // An absolute path arrives unchanged, while a relative one arrives joined to the current
    // folder: from /work, "photos/a b.jpg" would arrive as /work/photos/a b.jpg. The order is
    // kept, and the space does not split the path.
    EXPECT_EQ(received.first(), (QStringList{QStringLiteral("/pics/x.jpg"), QDir::current().absoluteFilePath(relative)}));

    // Started again without paths: an empty hand-over.
    EXPECT_TRUE(sendFromAnotherThread([] { return QVSingleInstance::sendToRunningInstance({}); },
                                      [&] { return received.size() == 2; }));
    EXPECT_TRUE(received.value(1).isEmpty());

    // While it runs, nobody else becomes the running instance.
    QVSingleInstance other;
    // `running` is still alive and holds the socket, so a second listen() must fail and not take
    // its place.
    EXPECT_FALSE(other.listen());
}

// The real program started while an instance runs hands its paths over and
// exits at once.
TEST_F(SingleInstanceTest, SecondProgramExits)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../larkspin");
    // Without a built program there is nothing to start, so the test is skipped, not failed.
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests";
    QVSingleInstance running;
    ASSERT_TRUE(running.listen());
    QStringList received;
    bool got = false;
    QObject::connect(&running, &QVSingleInstance::pathsReceived, [&](const QStringList& p) {
        received = p;
        got = true;
    });
    QProcess second;
    // Copies this process's environment as it is now, with the XDG_RUNTIME_DIR set by SetUp, so
    // the child looks for the socket in the same folder. The offscreen platform lets it start
    // without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    QTemporaryDir pictures;
    const QString folder = pictures.filePath(QStringLiteral("one"));
    const QString photo = pictures.filePath(QStringLiteral("two.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    second.start(program, {folder, photo});
    ASSERT_TRUE(second.waitForStarted(5000));
    // Both conditions are needed: the exit shows that the second program did not stay open, and
    // `got` shows that the signal reached this side. `got` is separate from `received` so that an
    // empty hand-over would also be noticed.
    const bool exited = waitUntil([&] { return second.state() == QProcess::NotRunning && got; }, 20000);
    // Ends a program that is still running before the assertion below leaves the test.
    if (!exited) {
        second.kill();
        second.waitForFinished(5000);
    }
    ASSERT_TRUE(exited);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(received, (QStringList{folder, photo}));
}

// A socket left by an instance that ended is replaced; the socket goes
// away with the instance.
TEST_F(SingleInstanceTest, StaleSocketIsReplaced)
{
    // Declared outside the block because the path is needed after `first` is gone.
    QString socket;
    {
        QVSingleInstance first;
        ASSERT_TRUE(first.listen());
        socket = QVSingleInstance::socketPath();
        EXPECT_TRUE(QFileInfo::exists(socket));
    }
    EXPECT_FALSE(QFileInfo::exists(socket));
    // A plain file at the socket's path plays the leftover: the name is taken but nobody answers
    // there. listen() must clear it away and succeed.
    QFile stale(socket);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    QVSingleInstance next;
    EXPECT_TRUE(next.listen());
}

// Messages that are not the channel's, or too large, are dropped unread.
TEST_F(SingleInstanceTest, ForeignMessagesAreDropped)
{
    QVSingleInstance running;
    ASSERT_TRUE(running.listen());
    int received = 0;
    QObject::connect(&running, &QVSingleInstance::pathsReceived, [&] { ++received; });
    // The lengths are given explicitly because the first message begins with a null byte; built
    // from the bare literal it would be empty.
    for (const QByteArray& message :
         {QByteArray("\x00\x00\x00\x04junk", 8), QByteArray("\x7f\xff\xff\xff", 4)}) {
        const QString path = QVSingleInstance::socketPath();
        const bool answered = sendFromAnotherThread(
            [&] {
                QLocalSocket socket;
                socket.connectToServer(path);
                // A failed connection is reported as an answer, so that the expectation below
                // fails. Otherwise a channel that could not be reached would look like one that
                // dropped the message.
                if (!socket.waitForConnected(3000))
                    return true;
                socket.write(message);
                socket.waitForBytesWritten(3000);
                // Dropped: the connection closes without the answer byte.
                return socket.waitForReadyRead(2000) && socket.bytesAvailable() > 0;
            },
            [] { return true; });
        EXPECT_FALSE(answered);
    }
    EXPECT_EQ(received, 0);
}

// The channel's folder must be the user's own and closed to others.
TEST_F(SingleInstanceTest, FolderIsPrivate)
{
    const QString folder = runtime.path() + QStringLiteral("/larkspin");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The mode is set explicitly because the one mkpath gives depends on the umask.
    // socketDirectory() must then do more than name the folder: it tightens the existing 0755 to
    // 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_EQ(QVSingleInstance::socketDirectory(), folder);
    EXPECT_EQ(modeOf(folder), 0700u);

    // Only root may give a folder away. The checks above have already run by then, so an ordinary
    // user still tests the tightening.
    if (::getuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    // The folder now belongs to another user. socketDirectory() answers with an empty path instead
    // of using it, and listen() fails as a result.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    EXPECT_TRUE(QVSingleInstance::socketDirectory().isEmpty());
    QVSingleInstance refused;
    EXPECT_FALSE(refused.listen());
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
}
