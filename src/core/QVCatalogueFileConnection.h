#pragma once

#include <QString>
#include <QVariantList>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// A connection of start-up's own to a catalogue file that exists, to look
// at it before deciding to use it or to read back one set aside. Read only
// by default: the file and its write-ahead log stay byte for byte as they
// were (the log is read, never folded into the file, and no checkpoint runs
// at close), shared memory found beside it is read, not rewritten, and no
// log is made beside a file that had none. Never creates the file. Closed
// when it goes. One thread.
class QVCatalogueFileConnection {
public:
    enum class Access { ReadOnly, ReadWrite };
    explicit QVCatalogueFileConnection(const QString& path, Access access = Access::ReadOnly);
    ~QVCatalogueFileConnection();
    QVCatalogueFileConnection(const QVCatalogueFileConnection&) = delete;
    QVCatalogueFileConnection& operator=(const QVCatalogueFileConnection&) = delete;

    // SQLite's result of the open (SQLITE_OK when open).
    int openResult() const { return m_openResult; }
    sqlite3* db() const { return m_db; }

    // From now on a long statement asks `cancelled` every few thousand
    // steps and stops when it answers YES; null stops asking.
    void stopWhen(const std::function<bool()>* cancelled) const;

    // Runs `sql` with `args` bound to its parameters (integers, reals,
    // texts), handing each row's statement to `row`; answers SQLITE_DONE
    // when every row came, else the failing call's result.
    int eachRow(const QString& sql, const std::function<void(sqlite3_stmt*)>& row,
                const QVariantList& args = {}) const;
    // The same with each row's first column as text.
    int eachText(const QString& sql, const std::function<void(const QString&)>& row,
                 const QVariantList& args = {}) const;

    // Column `index` of a row as a QVariant: qint64, double, QString,
    // QByteArray, or an invalid QVariant for NULL.
    static QVariant value(sqlite3_stmt* statement, int index);

private:
    sqlite3* m_db = nullptr;
    int m_openResult = 0;
};
