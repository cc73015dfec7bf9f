#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

// Which writes of the tool this program started and has not seen end. The
// tool writes "<file>_exiftool_tmp" beside each file and renames it over the
// file when done; a write cut short (the tool or the program killed) leaves
// that file behind, and the tool refuses every later write of the photo
// while it is there. So before a batch reaches the tool its paths are noted
// in a small file of their own in the record's folder (beside the
// catalogue), named after the process (its id, its start time and the boot
// it runs in) and removed when the batch has ended. A note holds its time,
// the time by which its batch had ended or been killed, and each path with
// its file's size then. A note whose process has gone (or that another boot
// left) tells which temporary files are the program's own: one of its paths'
// made within its time and no larger than its photo was, with room for the
// metadata written. The sweep at start-up removes those, and a path whose
// folder could not be looked at then is kept for the write that comes to it.
// Any other temporary file belongs to another program and is left alone.
//
// The folder is the program's own: a regular file in it that is not a note
// of the program's is removed; anything else there (a FIFO, a link, a
// folder) is left alone, told once in the log, and never opened. A note is
// read only as a regular file, without following a link and without
// blocking. Safe from any thread.
class QVExifToolWriteRecord {
public:
    // A process: its id, its start time (clock ticks after boot) and the
    // kernel's id of the boot it runs in, so that neither a reused id nor a
    // process of a later boot is taken for the process that left a note.
    struct Owner {
        qint64 pid = 0;
        qint64 startTime = 0;
        QString bootId; // 32 hex digits
        bool operator==(const Owner&) const = default;
    };
    static Owner thisProcess();
    // This boot's id (/proc/sys/kernel/random/boot_id without its dashes).
    static QString currentBootId();

    explicit QVExifToolWriteRecord(QString folder);
    QString folder() const { return m_folder; }

    // The tool's temporary file of `path`, and whether `path` is one.
    static QString temporaryPath(const QString& path);
    static bool isTemporaryFile(const QString& path);

    // Notes that a batch of `paths` goes to the tool now and ends, written
    // or killed, within `boundMs`; answers the note to end (empty when it
    // could not be written: the batch goes on).
    QString begin(const QStringList& paths, qint64 boundMs = defaultBoundMs, const Owner& owner = thisProcess());
    void end(const QString& note);

    // Removes the temporary files that notes of gone processes show to be
    // the program's own, and the notes, and what in the folder is no note;
    // answers how many temporary files went. Runs once a record unless
    // `again`; a write waits for a sweep under way.
    int sweep(bool again = false);
    // Whether the temporary file beside `path` was left by an unfinished
    // write of the program's own: one the sweep could not reach then (taken
    // off once asked for), or one a note of a gone process shows to be.
    bool takeOwnStray(const QString& path);

    // How long after a write's time bound its tool may still be ending
    // (killed, reaped), and the bound for begin() when none is given (the
    // tool's default bound for a write, and that).
    static constexpr qint64 endWaitMs = 10000;
    static constexpr qint64 defaultBoundMs = 60000 + endWaitMs;
    // How far the clocks of the catalogue's disk and of a photo's may
    // disagree, and how much larger than its photo a temporary file of the
    // tool may grow.
    static constexpr qint64 clockSlackNs = 2'000'000'000;
    static constexpr qint64 growthBytes = 1024 * 1024;

private:
    // What a note said of one of its paths.
    struct Claim {
        qint64 timeNs = 0;
        qint64 untilNs = 0;
        qint64 size = -1; // -1: the file was not there
    };
    struct Note;
    // The note at `notePath` read and parsed; false when it is none of ours.
    static bool readNote(const QString& notePath, Note* note);
    static bool rewriteNote(const QString& notePath, const Note& note);
    // Whether the temporary file of a path is the one its claim tells of.
    static bool isClaimed(const QString& path, const Claim& claim);
    // Whether the note named `name` belongs to a process running now; NO
    // too for a name that is no note's.
    static bool isLive(const QString& name);
    static bool isNoteName(const QString& name);
    // Whether the folder is a real folder (none yet counts, when `absent`).
    bool isUsableFolder(bool absent) const;
    // The paths of the notes whose process has gone; with `tidy`, what in
    // the folder is no note goes, or is told.
    QStringList goneNotes(bool tidy) const;

    const QString m_folder;
    std::mutex m_sweepMutex;
    bool m_swept = false;
    std::mutex m_strayMutex;
    QHash<QString, Claim> m_unreached; // paths of gone processes' notes not looked at yet
    std::atomic<quint64> m_sequence{0};
};
