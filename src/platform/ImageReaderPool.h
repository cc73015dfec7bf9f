#pragma once

#include <QImage>
#include <QList>
#include <QStringList>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace platform {

// The reader processes that carry out the parsing and decoding calls of
// ImageSource, so that a file that crashes or hangs a decoding library costs
// one reader and not the program. Each call takes a free reader (one is
// started when fewer than maxReaders() are running, else the call waits for
// one), sends it the path and the call, and waits for the answer at most the
// call's time bound. The bound counts only time the reader could run: while
// it is stopped (SIGSTOP, a debugger) or waits on its disk (a stalled
// volume, a stale network mount) the clock stands, up to
// ImageReaderProcess::maxStallMs; time the machine slept, or this program
// stood stopped, does not count either. A reader that crashes, answers
// nonsense or overruns the bound is killed with everything it started, the
// call answers nothing (empty identifier, 0, empty properties, null image)
// and the next call starts a fresh reader. A call that overran its bound, or
// whose reader stopped a renderer at its own, is counted for the calling
// thread (ImageSource::timedOutCallCount()). A file a reader was lost on (it
// overran the bound, crashed or answered nonsense) is not asked about again
// in this run, or for good when it crashed a reader or held one up on two
// starts, until it changes (ImageReaderLostFiles): its calls answer at once
// what a lost call answers, except that its type is the one its name gives.
//
// The readers are the `larkspin-reader` program: LARKSPIN_READER_PATH when
// set (the test programs of the build tree), else next to the running
// executable. Without the program the calls answer nothing: decoding never
// falls back into this process, where one hostile file could take the
// program down (the program says so at start-up, see isAvailable()). Only
// LARKSPIN_READERS=inprocess (tests) runs the calls in this process;
// LARKSPIN_READERS=<n> sets the number of readers. All calls are safe on any
// thread.
class ImageReaderPool {
public:
    // Whether ImageSource's calls on `path` go to the readers: out of process
    // is on and `path` is no Qt resource.
    static bool handles(const QString& path);
    // Whether ImageSource's calls can be carried out at all: they run in
    // this process, or the reader program was found.
    static bool isAvailable();
    // Where the reader program is looked for.
    static QString expectedProgram();

    static bool isOutOfProcess();
    static void setOutOfProcess(bool outOfProcess);
    // How many readers may run at once (at least 1; by default one per
    // core, at least 2 and at most 16).
    static int maxReaders();
    static void setMaxReaders(int count);
    // The time bounds of a call: type, count and properties, and images.
    static int metadataTimeoutMs();
    static void setMetadataTimeoutMs(int timeoutMs);
    static int imageTimeoutMs();
    static void setImageTimeoutMs(int timeoutMs);
    // The reader program, or empty when none was found.
    static QString program();
    // For tests: the reader program from now on (none when `path` is not
    // one); the readers of the one before end.
    static void setProgram(const QString& path);

    // ImageSource's calls, carried out by a reader.
    static QString typeIdentifier(const QString& path);
    static int imageCount(const QString& path);
    static QVariantMap properties(const QString& path, int index);
    static QImage image(const QString& path, int index, int maxSize);

    // What one file of a metadata batch answers.
    struct FileMetadata {
        QString typeIdentifier; // empty for none
        QVariantMap properties; // of image 0; empty for none
        // The reader overran the time bound on the type, or on the properties.
        bool timedOut = false;
        bool propertiesTimedOut = false;
    };
    using MetadataDelivery = std::function<void(qsizetype index, FileMetadata&& file)>;
    using HeldUpNote = std::function<void(qsizetype index)>;
    // How long a reader may take over one answer of a metadata batch before
    // the file counts as holding it up.
    static constexpr int heldUpMs = 500;
    // The type identifiers and the properties of image 0 of several files,
    // read by one reader from one request and handed to `deliver` file by
    // file as they arrive, each file once; returns once every file is
    // answered. A file the reader is lost on (it crashes, hangs or answers
    // nonsense) answers nothing but the type its name gives, is remembered
    // (ImageReaderLostFiles), and the files after it go to a new reader in a
    // new request. A file that holds its reader up past heldUpMs is told to
    // `heldUp` (on the thread that waits for it), and the files after it
    // go to another reader at once: then `deliver` runs on other threads
    // too, several at once, and not in order. Files the readers were lost
    // on before answer at once. Nothing is counted as timed out here: the
    // caller learns it from the answers.
    static void metadata(const QStringList& paths, const MetadataDelivery& deliver, const HeldUpNote& heldUp = {});

    // For tests: makes a reader crash, or stop answering, and answers
    // whether it was killed and dropped for it.
    static bool crashReaderForTesting();
    static bool hangReaderForTesting();
    // For tests: the process ids of the readers waiting for a call, and how
    // many readers were dropped so far.
    static QList<qint64> idleReaderPids();
    static int droppedReaders();
};

} // namespace platform
