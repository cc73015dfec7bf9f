#pragma once

#include <QString>

#include <functional>
#include <optional>

class QVDatabase;

// What start-up reads back from a catalogue it set aside, for the new one:
// the root folders, added to it anew, and the marks of the photos (flag,
// turn, and the rating and keywords the catalogue holds), each stored as a
// left mark (QVLeftMarks) under the new ids of its root and keywords, for
// the scan to give back to the photo's file when it finds it.
//
// The old file is read as it is (never written), table by table and row by
// row: a damaged page costs only the rows on it, and reading goes on past
// it. Where SQLite cannot read its table list any more, the rows are read
// from its pages and told apart by their values.
//
// What it gives goes in one transaction with a row that names the kept
// copy ("ReadBack"): the roots, keywords and marks are all there or none
// is, and a start that finds the read-back still owed sees that it was
// given. Any thread, on a connection of its own.
class QVCatalogueReadBack {
public:
    struct Result {
        // Root folders read and added to the new catalogue; whether every
        // root row of the old one was read.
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
        // The marks that waited in the old catalogue for their photos'
        // files (its "LeftMarks" rows): how many were read, to wait in the
        // new one, and how many could not be read; none when some were lost
        // but not how many.
        qint64 waitingRead = 0;
        std::optional<qint64> waitingLost = 0;
        // Whether it was given: committed, with the row naming the copy.
        // Not when it was cut short or the new catalogue took no write.
        bool given = false;
    };
    struct Run {
        // The row naming the kept copy.
        QString keptName;
        // The marks' date of leaving (seconds since 1970).
        double now = 0;
        // Asked as it goes: a read-back cut short gives nothing.
        std::function<bool()> cancelled;
        // The photos whose marks were stored so far, of all read (from the
        // thread it runs on, every few thousand).
        std::function<void(qint64 done, qint64 total)> progress;
    };

    // Reads the catalogue at `path` and gives what it holds to `db` (a new
    // catalogue whose table check ran), in one transaction.
    static Result giveBack(const QString& path, QVDatabase& db, const Run& run);
    // The same, named by the copy's file name, never cut short.
    static Result giveBack(const QString& path, QVDatabase& db, double now);
    // Whether `db` was given the read-back of the copy of that name.
    static bool wasGiven(QVDatabase& db, const QString& keptName);

    // For the tests of a start cut short: at the step that
    // LARKSPIN_TEST_KILL_AT names the process is killed (SIGKILL), at the
    // one LARKSPIN_TEST_TERMINATE_AT names it is asked to end (SIGTERM).
    static void endHereForTest(const char* step);
};
