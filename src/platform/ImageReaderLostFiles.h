#pragma once

#include <QSet>
#include <QString>

namespace platform {

// The files a reader process was lost on: a call about the file ran past
// its time bound (it held the reader up), or the reader crashed (or
// answered nonsense) on it. Each is remembered with its size, modification
// time and inode. A file that crashed a reader, or held one up on two starts
// (two runs of the program), is remembered for good: the readers are not
// asked about it again (metadata, thumbnail or large view) until it changes.
// A file that held a reader up once is not asked about again in that run,
// and is asked again at the next start, since one hold-up may have been the
// disk's or the machine's and not the file's. Meanwhile ImageReaderPool
// answers its calls at once with what a lost call answers (its type is the
// one its name gives), and counts no time bound for them. A file that
// changed or went is forgotten when it is next asked about.
//
// The list is kept in a small file of its own (beside the catalogue) so
// that the next run does not pay for the file again: read only when it is a
// regular file (no link followed, no blocking), rewritten whole through a
// temporary file renamed over it after each change, and never over
// anything but a regular file (outside the lock the reader calls take, so a
// slow disk holds up no reader call). At most maxFiles are kept, the oldest
// dropped first. Any thread.
class ImageReaderLostFiles {
public:
    // A start: keeps the list in `filePath` from now on, starting from what
    // that file holds; an empty path keeps it in memory only (and forgets
    // it). Each call begins a new run.
    static void setStorePath(const QString& filePath);
    static QString storePath();

    // Whether `path` is a file the readers are not to be asked about now:
    // one remembered for good, or held up in this run, unchanged since. A
    // file that cannot be looked at now (no permission, an I/O error, a
    // stale mount) is not known to have changed: it stays so. Within a
    // RetryScope a file remembered so answers NO, once in a run.
    static bool isLost(const QString& path);
    // Whether the list says, without looking at the file, that the readers
    // were lost on `path` (for good, or in this run): what the large view
    // tells of a photo it cannot show.
    static bool heldUpBefore(const QString& path);
    // Whether a RetryScope would have `path` asked about once more: the
    // list keeps it from the readers, and it was not tried again in this run.
    static bool mayRetry(const QString& path);
    // A reader overran its time bound on `path` as it is now; nothing when
    // it cannot be looked at.
    static void noteHeldUp(const QString& path);
    // A reader crashed or answered nonsense on `path`.
    static void noteCrashed(const QString& path);

    // How many files are remembered, for good or for this run (for tests).
    static int count();

    static constexpr int maxFiles = 4096;

    // For its lifetime, on the thread that made it, the files the readers
    // are not asked about are asked once more, each once in a run: the
    // large view's decode of a photo the user opened. A file that then
    // neither holds up nor crashes a reader is forgotten when the scope ends.
    class RetryScope {
    public:
        RetryScope();
        ~RetryScope();
        RetryScope(const RetryScope&) = delete;
        RetryScope& operator=(const RetryScope&) = delete;

    private:
        friend class ImageReaderLostFiles;
        RetryScope* m_outer;
        QSet<QString> m_tried;
        QSet<QString> m_lostAgain;
    };

private:
    // The retry scopes of this thread that asked about `path` hear that a
    // reader was lost on it again.
    static void noteLostAgain(const QString& path);
};

} // namespace platform
