/*
 * Steps a prepared statement row by row and turns its columns into Qt values. Each result shares
 * ownership of the connection's handle and gives its statement back there once stepping ends, on
 * close() or on destruction. Values come from the statement's current row, so next() must have
 * returned true first; after closing, the readers give empty results.
 */
#include "core/QVDatabaseResultSet.h"

#include "core/QVDatabaseHandle.h"

#include <sqlite3.h>

#include <utility>

QVDatabaseResultSet::QVDatabaseResultSet(std::shared_ptr<QVDatabaseHandle> handle,
                                         sqlite3_stmt* statement, QString sql)
    : m_handle(std::move(handle)), m_statement(statement), m_sql(std::move(sql)),
      m_valid(statement != nullptr)
{
}

QVDatabaseResultSet::~QVDatabaseResultSet()
{
    close();
}

// The members start from their defaults, so the close() in the assignment finds no statement to
// release.
QVDatabaseResultSet::QVDatabaseResultSet(QVDatabaseResultSet&& other) noexcept
{
    *this = std::move(other);
}

QVDatabaseResultSet& QVDatabaseResultSet::operator=(QVDatabaseResultSet&& other) noexcept
{
    if (this != &other) {
        // The statement held so far goes back to its own handle before both are overwritten.
        close();
        m_handle = std::move(other.m_handle);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_sql = std::move(other.m_sql);
        m_hasRow = std::exchange(other.m_hasRow, false);
        m_failed = std::exchange(other.m_failed, false);
        m_valid = std::exchange(other.m_valid, false);
    }
    return *this;
}

bool QVDatabaseResultSet::next()
{
    if (!m_statement)
        return false;
    const int rc = sqlite3_step(m_statement);
    // Must precede close(), which drops m_handle.
    m_handle->endBusyWait();
    if (rc == SQLITE_ROW) {
        m_hasRow = true;
        return true;
    }
    // close() leaves m_failed and m_valid alone, so both can still be asked after the last row.
    m_failed = rc != SQLITE_DONE;
    close();
    return false;
}

int QVDatabaseResultSet::columnCount() const
{
    return m_statement ? sqlite3_column_count(m_statement) : 0;
}

QString QVDatabaseResultSet::columnName(int index) const
{
    if (!m_statement || index < 0 || index >= columnCount())
        return {};
    return QString::fromUtf8(sqlite3_column_name(m_statement, index));
}

QVariant QVDatabaseResultSet::value(int index) const
{
    if (!m_statement || !m_hasRow || index < 0 || index >= columnCount())
        return {};
    return QVDatabaseHandle::columnValue(m_statement, index);
}

bool QVDatabaseResultSet::isNullAt(int index) const
{
    return m_statement && m_hasRow && sqlite3_column_type(m_statement, index) == SQLITE_NULL;
}

QVariant QVDatabaseResultSet::value(const QString& name) const
{
    const int count = columnCount();
    for (int i = 0; i < count; ++i)
        if (columnName(i) == name)
            return value(i);
    return {};
}

QVariantList QVDatabaseResultSet::rowArray() const
{
    QVariantList row;
    if (!m_hasRow)
        return row;
    const int count = columnCount();
    row.reserve(count);
    for (int i = 0; i < count; ++i)
        row << value(i);
    return row;
}

QVariantMap QVDatabaseResultSet::rowDictionary() const
{
    QVariantMap row;
    if (!m_hasRow)
        return row;
    const int count = columnCount();
    // A repeated column name keeps its last value, while value(name) takes the first: for a=1, a=2
    // the map holds 2 and value("a") gives 1.
    for (int i = 0; i < count; ++i)
        row.insert(columnName(i), value(i));
    return row;
}

void QVDatabaseResultSet::close()
{
    if (m_statement && m_handle)
        m_handle->release(m_statement, m_sql);
    m_statement = nullptr;
    m_hasRow = false;
    // Let go only after the release, since this may be the last owner, whose end closes the
    // connection.
    m_handle.reset();
}
