#pragma once

#include <QSet>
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
// catalogue), named after the process and removed when the batch has
// ended. A note whose process is gone tells that the temporary files of
// its paths are the program's own: the sweep at start-up removes them, and
// a path whose folder could not be looked at then is kept for the write
// that comes to it. A temporary file no note names belongs to another
// program and is left alone. Safe from any thread.
class QVExifToolWriteRecord {
public:
    // A process: its id and its start time (clock ticks after boot), so that
    // a reused id is not taken for the process that left a note.
    struct Owner {
        qint64 pid = 0;
        qint64 startTime = 0;
        bool operator==(const Owner&) const = default;
    };
    static Owner thisProcess();

    explicit QVExifToolWriteRecord(QString folder);
    QString folder() const { return m_folder; }

    // The tool's temporary file of `path`, and whether `path` is one.
    static QString temporaryPath(const QString& path);
    static bool isTemporaryFile(const QString& path);

    // Notes that a batch of `paths` goes to the tool now; answers the note
    // to end (empty when it could not be written: the batch goes on).
    QString begin(const QStringList& paths, const Owner& owner = thisProcess());
    void end(const QString& note);

    // Removes the temporary files of every note whose process has gone, and
    // the notes; answers how many files went. Runs once a record unless
    // `again`; a write waits for a sweep under way.
    int sweep(bool again = false);
    // Whether the temporary file beside `path` was left by an unfinished
    // write of the program's own: one the sweep could not reach then (taken
    // off once asked for), or one a note of a gone process names.
    bool takeOwnStray(const QString& path);

private:
    // Whether a note of `name` belongs to a process still running.
    static bool isLive(const QString& name);
    // The paths of the notes whose process has gone.
    QStringList goneNotes() const;

    const QString m_folder;
    std::mutex m_sweepMutex;
    bool m_swept = false;
    std::mutex m_strayMutex;
    QSet<QString> m_unreached; // paths of gone processes' notes not looked at yet
    std::atomic<quint64> m_sequence{0};
};
