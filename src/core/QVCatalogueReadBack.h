#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QVDatabase;

// What start-up reads back from a catalogue it set aside, for the new one:
// the root folders, each merged with the new catalogue's root of the same
// folder or added anew (QVAliasMerge), and the marks of the photos (flag,
// turn, and the rating and keywords the catalogue holds), each stored as a
// left mark (QVLeftMarks) under the new ids of its root and keywords, for
// the scan to give back to the photo's file when it finds it.
//
// The old file is read as it is (never written), and only what gives
// marks back (QVCatalogueOldRows): a damaged page costs only the rows on
// it, and reading goes on past it, bounded by the file's bytes however its
// pages are made.
//
// What it gives goes in steps of a tenth of a second or so, each in a
// transaction of its own, so that the window's writes go between them;
// each step records in the row that names the kept copy ("ReadBack") how
// far it went, and the last marks it whole with the counts its alert
// tells. A start that finds the read-back still owed goes on from where
// the last one stopped, never giving a mark twice. Any thread, on a
// connection of its own.
class QVCatalogueReadBack {
public:
    struct Result {
        // Root folders read and given to the new catalogue (added, or one
        // it had already); whether every root row of the old one was read.
        qint64 roots = 0;
        bool allRoots = false;
        // Whether the photo rows could be read at all, how many were, and
        // how many of those had marks, now waiting for their files.
        bool photosFound = false;
        qint64 photosRead = 0;
        qint64 photosWithMarks = 0;
        // Photos known to have been there whose rows could not be read
        // (their marks, if any, are lost); none when rows were lost but
        // not how many.
        std::optional<qint64> photosLost = 0;
        // Photos read whose marks could not all be read: a keyword whose
        // row was lost, a turn whose file's orientation was lost (the
        // file keeps the turn its orientation gives), or a row lost whose
        // older copies differ (none of its marks are given).
        qint64 photosPartly = 0;
        // The marks that waited in the old catalogue for their photos'
        // files (its "LeftMarks" rows): how many were read, to wait in the
        // new one, and how many could not be read; none when some were lost
        // but not how many.
        qint64 waitingRead = 0;
        std::optional<qint64> waitingLost = 0;
        // Older copies of rows, on pages no tree reaches, differ from the
        // rows read, or from each other: some marks may not be as they were
        // last left.
        bool olderCopiesDiffer = false;
        // Tables (and indexes) that hold no marks whose damaged pages were
        // passed over, each with their count, for the log.
        QStringList treesPassedOver;
        // Whether it was given: committed whole, with the row naming the
        // copy. Not when it was cut short or the new catalogue took no
        // write.
        bool given = false;
        // The steps it was given in, and the longest one's write in
        // milliseconds (this run's, for the log).
        qint64 steps = 0;
        qint64 longestStepMs = 0;

        // Every photo and every waiting mark of the old file read whole,
        // and no older copy of a row says otherwise.
        bool allMarks() const
        {
            return photosFound && photosLost == 0 && photosPartly == 0 && waitingLost == 0 && !olderCopiesDiffer;
        }
        // The counts its alert tells, as the row keeps them, and back.
        QString toText() const;
        static std::optional<Result> fromText(const QString& text);
    };
    struct Run {
        // The row naming the kept copy.
        QString keptName;
        // The marks' date of leaving (seconds since 1970).
        double now = 0;
        // Asked as it goes: a read-back cut short stays owed.
        std::function<bool()> cancelled;
        // The photos whose marks were stored so far, of all read (from the
        // thread it runs on, at every step).
        std::function<void(qint64 done, qint64 total)> progress;
    };

    // Reads the catalogue at `path` and gives what it holds to `db` (a new
    // catalogue whose table check ran), in steps, from where a read-back of
    // that copy last stopped.
    static Result giveBack(const QString& path, QVDatabase& db, const Run& run);
    // The same, named by the copy's file name, never cut short.
    static Result giveBack(const QString& path, QVDatabase& db, double now);

    enum class Given { Not, InPart, Whole };
    // How much of the read-back of the copy of that name `db` was given,
    // and, once whole, what its alert tells (none for a row of an older
    // file, which kept no counts).
    static Given wasGiven(QVDatabase& db, const QString& keptName, std::optional<Result>* result = nullptr);

    // For the tests of a start cut short: at the step that
    // LARKSPIN_TEST_KILL_AT names the process is killed (SIGKILL), at the
    // one LARKSPIN_TEST_TERMINATE_AT names it is asked to end (SIGTERM).
    static void endHereForTest(const char* step);
};
