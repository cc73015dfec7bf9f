#pragma once

#include "core/QVDatabaseSchema.h"
#include "platform/RegularFile.h"

#include <QDate>
#include <QString>

#include <functional>
#include <vector>

// The look at a catalogue file that start-up takes before any connection
// opens it: whether it is a file at all, whether SQLite can read it,
// whether its pages pass a quick check, and whether its tables are the
// catalogue's own. A file that is none of these is never used: it is moved
// aside under a name that keeps it (or, for the thumbnails, removed), and a
// new one is made in its place. The look never writes the file or its
// write-ahead log. Main thread, before the connections open.
class QVCatalogueFileCheck {
public:
    enum class Outcome {
        // Missing, empty, or a catalogue of ours (older ones included).
        Usable,
        // Not a database, damaged, or holding tables of another shape.
        Unusable,
        // Could not be looked at now (no permission, an I/O error, held
        // by another program): left as it is, opening it tells the rest.
        Unavailable,
        // Not a file (a folder, a named pipe, a device, a link to one or to
        // nothing), there or at one of the names SQLite opens beside it
        // ("-wal", "-shm", "-journal"): never opened, nor moved.
        NotAFile,
    };
    struct Finding {
        Outcome outcome = Outcome::Usable;
        // Why it is unusable or unavailable, a clause of the alert's text.
        QString reason;
    };
    enum class Pages {
        // Every page of every table and index is walked (PRAGMA
        // quick_check): a file damaged anywhere is found.
        All,
        // Only the header and the schema: what a large file can afford
        // before the window shows.
        SchemaOnly,
    };
    // `tables`: the file's own tables (QVDatabaseSchema::filesDbTables or
    // thumbnailDbTables). SQLite's own tables are not looked at.
    static Finding inspect(const QString& path, const std::vector<QVDatabaseSchema::Table>& tables,
                           Pages pages = Pages::All);

    // Walks every page of the thumbnail store at `path` on a connection of
    // its own (any thread; `cancelled` is asked as it goes). A store found
    // unusable is emptied in place, through SQLite, so that every open
    // connection sees the empty store at once, and its tables are made
    // anew. Answers why it was emptied, or a null QString when it was not.
    static QString emptyThumbnailStoreIfDamaged(const QString& path, const std::function<bool()>& cancelled);

    // What is at a path in a few words of the alert's ("a folder").
    static QString describe(platform::RegularFile::Kind kind);

    // Moves the file, with its "-wal" and "-shm" files, to
    // "<name>.broken-<yyyy-MM-dd>" beside it ("-2", "-3", ... after the
    // date while any of the three names is taken, so nothing earlier is
    // ever replaced); the write-ahead log keeps its place beside the copy.
    // Answers the copy's path, or a null QString when the file could not be
    // moved (`error` then holds the errno).
    static QString setAside(const QString& path, const QDate& date, int* error = nullptr);
    // The two halves of setAside(): the copy's path, known before anything
    // moves (so that what is owed to it can be recorded first), and the
    // move to it; NO when nothing moved (`error` then holds the errno).
    static QString keptPathFor(const QString& path, const QDate& date);
    static bool moveAside(const QString& path, const QString& keptPath, int* error = nullptr);

    // Removes the file with its "-wal" and "-shm" files; YES when none of
    // them is left.
    static bool remove(const QString& path);
};
