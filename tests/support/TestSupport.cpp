/*
 * Gives tests a private environment, test photos, child processes, damaged files and measurements
 * of their own process. Free functions report failure through an empty, false or zero result,
 * while the classes change the state of a thread, a file or the process in their constructor and
 * put it back in their destructor. Environment variables, the reader program and the message
 * handler belong to the whole process, so such changes reach its other threads as well. The
 * session bus and the captured log live in file-level state that outlasts a single call.
 */
#include "support/TestSupport.h"

#include "platform/ImageReaderPool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace larkspin::test {

void setUpPrivateHome(const QString& root)
{
    const QDir dir(root);
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString config = dir.filePath(QStringLiteral("home/.config"));
    const QString data = dir.filePath(QStringLiteral("home/.local/share"));
    const QString cache = dir.filePath(QStringLiteral("home/.cache"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    for (const QString& p : {home, config, data, cache, runtime})
        QDir().mkpath(p);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // Programs started from now on inherit these values. The previous ones are not kept, so
    // nothing here can restore them.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

QString corpusPath(const QString& relative)
{
    QString base = qEnvironmentVariable("LARKSPIN_CORPUS_DIR");
    // A variable that is set but empty counts as unset.
    if (base.isEmpty())
        base = QStringLiteral(LARKSPIN_CORPUS_DIR);
    // A relative folder is resolved against the current directory at each call, so the answer can
    // change if the process changes directory.
    base = QDir::cleanPath(QDir(base).absolutePath());
    return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

QString corpusMissingReason()
{
    // The manifest stands for the whole corpus: a folder without it counts as missing, whatever
    // else it holds.
    if (QFileInfo(corpusPath(QStringLiteral("MANIFEST.tsv"))).isFile())
        return {};
    return QStringLiteral("no test photos at %1 (set LARKSPIN_CORPUS_DIR to their folder)").arg(corpusPath());
}

bool corpusRequired()
{
    return qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QStringList hostileFilesWithCopies(const QString& copiesFolder)
{
    QStringList originals;
    QDirIterator it(corpusPath(QStringLiteral("hostile")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        originals.append(it.next());
    // The iterator promises no order; sorting keeps the numbers in the link names below the same
    // from run to run.
    originals.sort();
    QStringList paths = originals;
    const QDir copies(copiesFolder);
    for (qsizetype i = 0; i < originals.size(); ++i)
        for (const char* extension : {"jpg", "png", "tif", "heic", "cr2", "eps"}) {
            // Links are numbered by original, so equal names in different subfolders can't
            // collide: the third file gets 2.jpg, 2.png and so on to 2.eps. With n originals the
            // result has 7n paths.
            const QString copy = copies.filePath(QStringLiteral("%1.%2").arg(i).arg(QLatin1String(extension)));
            // Linking fails when the name already exists, so a folder used for an earlier call
            // gives an empty list.
            if (!QFile::link(originals.at(i), copy))
                return {};
            paths.append(copy);
        }
    return paths;
}

TestRun runTestsInChild(const QString& filter, const QList<QPair<QString, QString>>& environment)
{
    QProcess run;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        variables.insert(name, value);
    run.setProcessEnvironment(variables);
    // Both output streams go into one, so that log messages keep their place among the test
    // results.
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    TestRun result;
    // A failed start, a crash and a timeout all leave the exit code at -1. After a timeout the
    // output printed so far is still returned, and the QProcess destructor kills the child.
    if (run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit)
        result.exitCode = run.exitCode();
    result.output = run.readAll();
    return result;
}

QByteArray animatedGif(const QList<int>& delays)
{
    // Header, a 2 x 2 screen with a two-colour table (black, white).
    QByteArray gif("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    for (const int delay : delays) {
        gif += QByteArray("\x21\xf9\x04\x00", 4);
        // The delay is stored low byte first: 300 is 0x012c and becomes 2c 01. It has 16 bits, so
        // 65535 is the largest that fits.
        gif += char(delay & 0xff);
        gif += char(delay >> 8 & 0xff);
        gif += QByteArray("\x00\x00", 2);
        // The frame: its descriptor, then four black pixels (LZW).
        gif += QByteArray("\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
        gif += QByteArray("\x02\x02\x84\x51\x00", 5);
    }
    gif += ';';
    return gif;
}

namespace {

// The calling thread's capability sets (the first word: capabilities 0-31).
bool capabilities(__user_cap_data_struct* data, bool set)
{
    // Pid 0 means the calling thread. Version 3 of this interface transfers two structs, so `data`
    // must point to an array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

// Both capability numbers are below 32, so both bits lie in the first struct's word.
constexpr unsigned kFileAccessOverride = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;

} // namespace

WithoutFileAccessOverride::WithoutFileAccessOverride()
{
    __user_cap_data_struct data[2] = {};
    // A thread that holds neither capability is left alone, and m_changed stays false so that the
    // destructor does nothing.
    if (!capabilities(data, false) || (data[0].effective & kFileAccessOverride) == 0)
        return;
    m_effective = data[0].effective;
    // Only the effective set loses the bits. They stay in the permitted set, which is what allows
    // the destructor to raise them again.
    data[0].effective &= ~kFileAccessOverride;
    m_changed = capabilities(data, true);
}

WithoutFileAccessOverride::~WithoutFileAccessOverride()
{
    __user_cap_data_struct data[2] = {};
    // Capabilities belong to a thread, so the object must be destroyed on the thread that made it.
    // The sets are read afresh, and just the effective word is put back.
    if (m_changed && capabilities(data, false)) {
        data[0].effective = m_effective;
        capabilities(data, true);
    }
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so a timeout of 0 still tests it once, and one
    // that already holds returns without running events.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() returns early when nothing is pending; the pause keeps the loop from
        // spinning and lets other threads work.
        QThread::msleep(1);
    }
    return true;
}

SmallFileSystem::SmallFileSystem(const QString& path, qint64 bytes) : m_path(QFile::encodeName(path))
{
    QDir().mkpath(path);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    if (!m_mounted)
        m_whyNot = QStringLiteral("no file system of %1 bytes can be mounted here: %2")
                       .arg(bytes)
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

SmallFileSystem::~SmallFileSystem()
{
    // A plain unmount would fail while a file there is still open; this detaches the folder at
    // once and lets the rest go when the last user is done.
    if (m_mounted)
        ::umount2(m_path.constData(), MNT_DETACH);
}

bool SmallFileSystem::fill() const
{
    const int fd = ::open((m_path + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    qint64 size = block.size();
    // Whole blocks first, then single bytes into the last one.
    while (size > 0) {
        // Each size is repeated until a write fails or falls short, then halved: 4096, 2048 and so
        // on down to 1. Bytes of a short write stay in the file and count towards filling it.
        while (::write(fd, block.constData(), size_t(size)) == size) {
        }
        size /= 2;
    }
    // errno comes from the last write, of a single byte, and is read before close() can change it.
    // Another error, such as an I/O failure, gives false.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

ImmutableFile::ImmutableFile(const QString& path) : m_path(QFile::encodeName(path)) { m_set = setFlag(true); }

ImmutableFile::~ImmutableFile()
{
    if (m_set)
        setFlag(false);
}

bool ImmutableFile::setFlag(bool on) const
{
    // Read-only is enough for these ioctls, and needed when the flag is cleared: an immutable file
    // can't be opened for writing.
    const int fd = ::open(m_path.constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // Flags are written back only if they were read, since a failed read leaves 0 here and would
    // drop the file's other flags.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

HoldingReader::HoldingReader()
    : m_program(platform::ImageReaderPool::program())
{
    // Process id and object address keep test processes running side by side apart. A folder of
    // the same name left by an earlier run is removed first, as its entries would still count as
    // holds.
    m_folder = QDir::temp().filePath(QStringLiteral("larkspin-held-%1-%2")
                                         .arg(QCoreApplication::applicationPid())
                                         .arg(quintptr(this), 0, 16));
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
    // The readers inherit the folder's name with the environment.
    qputenv("LARKSPIN_TEST_READER_DIR", QFile::encodeName(m_folder));
    // The program in use before was saved in m_program by the initializer list, ahead of this
    // change, for the destructor to restore.
    platform::ImageReaderPool::setProgram(QStringLiteral(LARKSPIN_TEST_READER_BUILD_PATH));
}

HoldingReader::~HoldingReader()
{
    QDir(m_folder).removeRecursively(); // releases every file held
    platform::ImageReaderPool::setProgram(m_program);
    qunsetenv("LARKSPIN_TEST_READER_DIR");
}

bool HoldingReader::isValid() const
{
    return QFileInfo(m_folder).isDir()
        && platform::ImageReaderPool::program() == QLatin1String(LARKSPIN_TEST_READER_BUILD_PATH);
}

void HoldingReader::hold(const QString& fileName) const
{
    // The hold is an empty file of that name. `fileName` must not be "asked": opening it this way
    // would wipe the list that asked() reads.
    QFile entry(QDir(m_folder).filePath(fileName));
    entry.open(QIODevice::WriteOnly);
}

void HoldingReader::release(const QString& fileName) const
{
    QFile::remove(QDir(m_folder).filePath(fileName));
}

QStringList HoldingReader::asked() const
{
    // The list has one name per line. Before the file exists, the answer is an empty list.
    QFile file(QDir(m_folder).filePath(QStringLiteral("asked")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    // The loop writes each byte, so the uninitialized content is never seen.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

namespace {

// The daemon's process id, or -1 when there is none to end.
pid_t g_sessionBus = -1;

void endSessionBus()
{
    if (g_sessionBus <= 0)
        return;
    ::kill(g_sessionBus, SIGTERM);
    ::waitpid(g_sessionBus, nullptr, 0);
    // Resetting this makes a second call do nothing, as happens when a failed start has ended the
    // daemon before the exit handler runs.
    g_sessionBus = -1;
}

// A dbus-daemon of the session's configuration that prints its address on
// a pipe and ends with its parent; its address, or empty.
QString startSessionBus()
{
    const QByteArray program = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
    int channel[2];
    // Close-on-exec on both ends keeps the pipe out of other programs started meanwhile. The child
    // lifts it for the writing end alone.
    if (program.isEmpty() || ::pipe2(channel, O_CLOEXEC) != 0)
        return {};
    // All made before the fork: the child only calls what is safe there.
    const QByteArray printAddress = "--print-address=" + QByteArray::number(channel[1]);
    // With --nofork the daemon keeps the process id that fork() returned, so endSessionBus() can
    // signal it and wait for it.
    const char* const argv[] = {program.constData(), "--session", "--nofork", "--nopidfile",
                                printAddress.constData(), nullptr};
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl() took effect, no signal would come. The child then has
        // a different parent and leaves by itself.
        if (::getppid() != parent)
            ::_exit(1);
        // Kept open across the exec, for the address; what it says of the
        // limits it may not raise is no test's.
        ::fcntl(channel[1], F_SETFD, 0);
        if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0)
            ::dup2(quiet, 2);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(channel[1]);
    QByteArray address;
    if (child > 0) {
        pollfd readable{channel[0], POLLIN, 0};
        char buffer[512];
        // The address may arrive in pieces, so reading goes on to the newline. Ten seconds bound
        // each wait, not the whole. If the daemon ends early, read() returns 0, because the parent
        // has closed its own writing end.
        while (!address.contains('\n') && ::poll(&readable, 1, 10000) > 0) {
            const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            address.append(buffer, got);
        }
    }
    ::close(channel[0]);
    if (child <= 0)
        return {};
    g_sessionBus = child;
    std::atexit(endSessionBus);
    if (!address.contains('\n')) {
        endSessionBus();
        return {};
    }
    return QString::fromUtf8(address.trimmed());
}

} // namespace

QString privateSessionBusAddress()
{
    // Started once, even when several threads ask at the same time. A failure is remembered too:
    // later calls get the same empty address without another try.
    static const QString address = startSessionBus();
    return address;
}

bool writeBytes(const QString& path, const QByteArray& bytes, qint64 at)
{
    QFile file(path);
    // WriteOnly truncates the file, while ReadWrite keeps the bytes around the written range: 4
    // bytes at offset 3 of a 10-byte file change bytes 3 to 6 and leave its size at 10.
    if (!file.open(at < 0 ? QIODevice::WriteOnly : QIODevice::ReadWrite))
        return false;
    return (at < 0 || file.seek(at)) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeRandomBytesInTheMiddle(const QString& path, quint32 seed)
{
    // In a file of 10000 bytes this covers 5000 to 9095. Below 8192 bytes the write runs past the
    // end and the file grows: 1000 bytes become 4596.
    return writeBytes(path, randomBytes(4096, seed), QFileInfo(path).size() / 2);
}

qint64 peakResidentKiB(bool reset)
{
    // Writing 5 to clear_refs sets the kernel's peak back to the present use. If it can't be
    // opened, the older peak is what gets read below.
    if (reset) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmHWM:   12345 kB" gives 12345. Without such a line the result is 0.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

namespace {

// Guards capturedLog(), which logging threads append to while a test reads it.
std::mutex& capturedLogMutex()
{
    static std::mutex mutex;
    return mutex;
}

QStringList& capturedLog()
{
    static QStringList lines;
    return lines;
}

QtMessageHandler& handlerBeforeCapture()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    const std::lock_guard lock(capturedLogMutex());
    capturedLog().append(message);
}

} // namespace

LogCapture::LogCapture()
{
    {
        // The old lines go before the handler is installed, so no message of the new capture is
        // lost.
        const std::lock_guard lock(capturedLogMutex());
        capturedLog().clear();
    }
    // There is a single slot for the previous handler. A second capture inside the first would
    // store captureMessage there, and the original handler would be lost.
    handlerBeforeCapture() = qInstallMessageHandler(captureMessage);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(handlerBeforeCapture());
}

QStringList LogCapture::lines(const QString& text) const
{
    const std::lock_guard lock(capturedLogMutex());
    // The match is case-sensitive, and an empty text matches each message. The result is a copy,
    // so the lock need not outlast the call.
    return capturedLog().filter(text);
}

} // namespace larkspin::test
