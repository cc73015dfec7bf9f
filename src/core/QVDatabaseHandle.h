#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <algorithm>

struct sqlite3;
struct sqlite3_stmt;

// The SQLite handle of one catalogue connection with its prepared-statement
// cache. Shared (std::shared_ptr) between the connection and its open result
// sets, so that a result set that outlives a close still finalizes safely.
// Used from one thread at a time, like the connection itself.
class QVDatabaseHandle {
public:
    QVDatabaseHandle() = default;
    ~QVDatabaseHandle();
    QVDatabaseHandle(const QVDatabaseHandle&) = delete;
    QVDatabaseHandle& operator=(const QVDatabaseHandle&) = delete;

    // Opens (creating when missing) for reading and writing and installs the
    // busy handler; with `writeAheadLog` the file is switched to WAL with
    // synchronous=NORMAL. NO when the file cannot be opened.
    // `oneThread`: the connection is only ever used by the thread that
    // opened it, and SQLite's own locking of it is left out.
    bool open(const QString& path, bool writeAheadLog, bool oneThread = false);
    void close();
    sqlite3* db() const { return m_db; }

    // How long a statement waits for another connection that holds the
    // file; 0 waits as long as it takes. A statement that gives up fails
    // with SQLITE_BUSY.
    int busyTimeoutMs() const { return m_busyTimeoutMs; }
    void setBusyTimeoutMs(int milliseconds) { m_busyTimeoutMs = std::max(milliseconds, 0); }
    // Called after every step: ends the wait the busy handler counted.
    void endBusyWait();
    // Whether a connection with a bounded wait (a main-thread one) is
    // waiting for `path` now; any thread.
    static bool hasWaitingBoundedConnection(const QString& path);

    // A prepared statement for `sql` (from the cache when one is idle), or
    // nullptr when it cannot be prepared. Hand it back with release().
    sqlite3_stmt* acquire(const QString& sql);
    void release(sqlite3_stmt* statement, const QString& sql);

    // Binds `args` to the "?" parameters, in order: integers and booleans as
    // integers (unsigned 64-bit values by their bit pattern), reals and dates
    // (seconds since 1970) as reals, texts as text, byte arrays as blobs;
    // none, the null object, a null QString and a null QByteArray as NULL.
    // NO on a bind error or when the counts differ.
    static bool bindAll(sqlite3_stmt* statement, const QVariantList& args);
    // The value of column `index` of the current row: text as QString,
    // integers as qint64, reals as double, blobs as QByteArray, NULL as the
    // null object.
    static QVariant columnValue(sqlite3_stmt* statement, int index);

private:
    static int busyHandler(void* context, int tries);

    sqlite3* m_db = nullptr;
    QString m_path;
    QHash<QString, sqlite3_stmt*> m_idle;
    int m_busyTimeoutMs = 0;
    // The start of the current wait, in the steady clock's milliseconds,
    // and whether it is counted among the waiting bounded connections.
    qint64 m_waitStartMs = 0;
    bool m_countedWait = false;
};
