#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QVDatabaseHandle;
struct sqlite3_stmt;

// The rows of one query, read one by one and closed after use (at the latest
// when the object goes away). A query that could not be prepared or bound
// gives a result set that has no rows. Move-only; used on the thread of its
// connection.
class QVDatabaseResultSet {
public:
    QVDatabaseResultSet() = default;
    QVDatabaseResultSet(std::shared_ptr<QVDatabaseHandle> handle, sqlite3_stmt* statement,
                        QString sql);
    ~QVDatabaseResultSet();
    QVDatabaseResultSet(QVDatabaseResultSet&& other) noexcept;
    QVDatabaseResultSet& operator=(QVDatabaseResultSet&& other) noexcept;
    QVDatabaseResultSet(const QVDatabaseResultSet&) = delete;
    QVDatabaseResultSet& operator=(const QVDatabaseResultSet&) = delete;

    // Whether the statement was prepared (NO for a failed query).
    bool isValid() const { return m_valid; }
    // Moves to the next row: YES while a row is there. At the end, or on an
    // error, the result closes itself.
    bool next();
    // Whether stepping stopped with an SQLite error rather than at the end.
    bool failed() const { return m_failed; }

    int columnCount() const;
    QString columnName(int index) const;
    // The current row's values: NULL as the null object; none for a column
    // that does not exist.
    QVariant value(int index) const;
    QVariant value(const QString& columnName) const;
    // Whether the current row's column holds NULL (cheaper than its value).
    bool isNullAt(int index) const;
    QVariantList rowArray() const;
    QVariantMap rowDictionary() const;

    void close();

private:
    std::shared_ptr<QVDatabaseHandle> m_handle;
    sqlite3_stmt* m_statement = nullptr;
    QString m_sql;
    bool m_hasRow = false;
    bool m_failed = false;
    bool m_valid = false;
};
