#pragma once

#include <QString>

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
// from its pages and told apart by their values. Main thread, at start-up.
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
    };

    // Reads the catalogue at `path` and gives what it holds to `db` (a new
    // catalogue whose table check ran): roots in one transaction, keywords
    // and marks in another. `now`: the marks' date of leaving (seconds
    // since 1970).
    static Result giveBack(const QString& path, QVDatabase& db, double now);
};
