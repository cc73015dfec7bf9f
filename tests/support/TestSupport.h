#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// Skips the calling test, or its fixture's test from SetUp, when the test
// photos are absent; fails it instead under CI=true.
#define LARKSPIN_REQUIRE_CORPUS()                                                           \
    do {                                                                                    \
        if (const QString larkspinMissing = larkspin::test::corpusMissingReason();          \
            !larkspinMissing.isEmpty()) {                                                   \
            if (larkspin::test::corpusRequired())                                           \
                FAIL() << larkspinMissing.toStdString();                                    \
            GTEST_SKIP() << larkspinMissing.toStdString();                                  \
        }                                                                                   \
    } while (false)

namespace larkspin::test {

// Points HOME and the XDG folders at `root` (created as needed; the runtime
// folder with mode 0700) and creates ~/.local/share there.
void setUpPrivateHome(const QString& root);

// The folder of test photos: the environment's LARKSPIN_CORPUS_DIR when
// set, else the CMake cache variable of that name (by default
// ../shared/corpus beside the checkout).
QString corpusPath(const QString& relative = QString());

// Empty when the test photos are there; else why not, naming the folder
// and the variable that names another.
QString corpusMissingReason();

// Whether a missing corpus fails a test instead of skipping it: on a
// continuous-integration run (CI=true).
bool corpusRequired();

// Every file of the hostile corpus, followed by a link to each under the
// extensions of other formats (.jpg .png .tif .heic .cr2 .eps) made in
// `copiesFolder`. Empty when the corpus or the links cannot be had.
QStringList hostileFilesWithCopies(const QString& copiesFolder);

// Runs the tests of this binary that `filter` names in a second process,
// the environment's variables overridden by `environment` (name, value
// pairs), and waits up to a minute for it. Its exit code (-1 when it did
// not finish) and all it printed.
struct TestRun {
    int exitCode = -1;
    QByteArray output;
};
TestRun runTestsInChild(const QString& filter, const QList<QPair<QString, QString>>& environment);

// A GIF of 2 x 2 pixels with one frame per delay (in hundredths of a
// second, each in its own graphic control block).
QByteArray animatedGif(const QList<int>& delays);

// For its lifetime the calling thread lacks the power to read and enter
// what file modes forbid (held by root), so that modes bind in tests run as
// root as they do for any user. Nothing changes for other users.
class WithoutFileAccessOverride {
public:
    WithoutFileAccessOverride();
    ~WithoutFileAccessOverride();
    WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
    WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

private:
    unsigned m_effective = 0;
    bool m_changed = false;
};

// Makes a file immutable for its lifetime (where the file system and the
// process's powers allow; isSet() says), so that even root can neither
// replace, rename nor remove it.
class ImmutableFile {
public:
    explicit ImmutableFile(const QString& path);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool isSet() const { return m_set; }

private:
    bool setFlag(bool on) const;
    QByteArray m_path;
    bool m_set = false;
};

// For its lifetime a file system of `bytes` in memory (tmpfs) is mounted
// on the folder `path` (made when missing), where the process may mount
// one (isMounted(); whyNot() says why not); fill() then leaves it no room.
class SmallFileSystem {
public:
    SmallFileSystem(const QString& path, qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    // Writes a file of its own there until no byte more fits.
    bool fill() const;

private:
    QByteArray m_path;
    bool m_mounted = false;
    QString m_whyNot;
};

// For its lifetime the image readers are the test reader, which notes the
// name of each file it is asked about and holds the files named to hold()
// until they are released (or the program's time bound ends the reader).
class HoldingReader {
public:
    HoldingReader();
    ~HoldingReader();
    HoldingReader(const HoldingReader&) = delete;
    HoldingReader& operator=(const HoldingReader&) = delete;

    bool isValid() const;
    // Files of this name are held from now on, released by release().
    void hold(const QString& fileName) const;
    void release(const QString& fileName) const;
    // The names the readers were asked about, in order, one per reading.
    QStringList asked() const;
    int askedCount(const QString& fileName) const { return int(asked().count(fileName)); }

private:
    QString m_folder;
    QString m_program;
};

// Runs the event loop until `condition` holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// `size` bytes from a generator seeded with `seed`: the same on every run.
QByteArray randomBytes(qsizetype size, quint32 seed);

// Writes `bytes` as the whole file at `path`, or, with `at`, over the file
// from that offset on; YES when every byte was written.
bool writeBytes(const QString& path, const QByteArray& bytes, qint64 at = -1);

// The bytes of the file at `path`; none when it cannot be read.
QByteArray fileBytes(const QString& path);

// Writes 4096 bytes of randomBytes(4096, seed) over the middle of the file.
bool writeRandomBytesInTheMiddle(const QString& path, quint32 seed);

// The highest resident memory of the process so far, in KiB; with `reset`,
// from now on (what it answers is then the memory in use).
qint64 peakResidentKiB(bool reset);

// The address of a D-Bus session bus of the test process's own, for the
// programs its tests start: a dbus-daemon started at the first call and
// ended with the process (or when the thread that called first ends).
// Without one a program under the sanitizers ends reporting what the
// D-Bus library keeps of its failed connection. Empty when dbus-daemon is
// not installed or does not start.
QString privateSessionBusAddress();

// For its lifetime every log message of the process, from any thread, is
// kept (and not printed); one at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // The messages so far that contain `text`.
    QStringList lines(const QString& text = QString()) const;
};

} // namespace larkspin::test
