/*
 * Answers lookups of one photo's row from tables that are read in bulk. The constructor turns the
 * photo ids into a JSON array; the first lookup for a table and column list runs one query over
 * that array and caches its rows, and later lookups read the cache. Photos outside the set, or
 * passed to forget, go to the static firstRow, which queries for that one id.
 */
#include "model/QVFolderMetadataRows.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVDatabaseSchema.h"

#include <QJsonArray>
#include <QJsonDocument>

QVFolderMetadataRows::QVFolderMetadataRows(QVDatabase* db, const QList<qint64>& fileIds) : m_db(db)
{
    QJsonArray ids;
    for (const qint64 id : fileIds) {
        ids.append(id);
        m_known.insert(id);
    }
    m_fileIds = QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact));
}

bool QVFolderMetadataRows::inSchema(const QString& table, const QStringList& columns)
{
    if (columns.isEmpty())
        return false;
    // Table and column names become part of the SQL text, where they cannot be bound as
    // parameters, so both firstRow variants need this check to pass before a query is built.
    for (const QString& column : columns) {
        if (!QVDatabaseSchema::hasColumn(table, column))
            return false;
    }
    return true;
}

QVariantMap QVFolderMetadataRows::rowOf(const QStringList& columns, const QVariantList& values)
{
    QVariantMap row;
    for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i)
        row.insert(columns.at(i), values.at(i));
    return row;
}

QVariantMap QVFolderMetadataRows::firstRow(QVDatabase* db, const QString& table, const QStringList& columns,
                                           qint64 fileId, QVFolderMetadataRows* rows)
{
    if (rows)
        return rows->firstRow(table, columns, fileId);
    if (!db || !inSchema(table, columns))
        return {};
    // Table and column names are the schema's own (checked above).
    QVDatabaseResultSet result = db->executeQuery(QStringLiteral("select ") + columns.join(QLatin1Char(','))
                                                      + QStringLiteral(" from ") + table
                                                      + QStringLiteral(" where FileId = ?"),
                                                  {fileId});
    if (!result.next())
        return {};
    QVariantList values;
    values.reserve(columns.size());
    for (int i = 0; i < columns.size(); ++i)
        values.append(result.value(i));
    result.close();
    return rowOf(columns, values);
}

QVariantMap QVFolderMetadataRows::firstRow(const QString& table, const QStringList& columns, qint64 fileId)
{
    // The null last argument makes the static variant query directly; passing this object would
    // lead straight back here.
    if (!m_known.contains(fileId) || m_forgotten.contains(fileId))
        return firstRow(m_db, table, columns, fileId, nullptr);
    if (!m_db || !inSchema(table, columns))
        return {};
    const QHash<qint64, QVariantList>& rows = tableRows(table, columns);
    const auto found = rows.constFind(fileId);
    return found == rows.constEnd() ? QVariantMap() : rowOf(columns, *found);
}

const QHash<qint64, QVariantList>& QVFolderMetadataRows::tableRows(const QString& table, const QStringList& columns)
{
    const QString key = table + QLatin1Char(' ') + columns.join(QLatin1Char(','));
    const auto known = m_tables.constFind(key);
    if (known != m_tables.constEnd())
        return *known;
    // The entry is made before the query runs, so a table without rows for these photos is cached
    // as empty and not asked again.
    QHash<qint64, QVariantList>& rows = m_tables[key];
    QVDatabaseResultSet result = m_db->executeQuery(
        QStringLiteral("select FileId,") + columns.join(QLatin1Char(',')) + QStringLiteral(" from ") + table
            + QStringLiteral(" where FileId in (select value from json_each(?))"),
        {m_fileIds});
    while (result.next()) {
        const qint64 fileId = result.value(0).toLongLong();
        // The first row delivered for a photo wins, as in the single query, which calls next()
        // once.
        if (rows.contains(fileId))
            continue;
        QVariantList values;
        values.reserve(columns.size());
        // Column 0 is FileId, so the requested columns start at 1.
        for (int i = 0; i < columns.size(); ++i)
            values.append(result.value(i + 1));
        rows.insert(fileId, values);
    }
    result.close();
    return rows;
}

void QVFolderMetadataRows::forget(qint64 fileId) { m_forgotten.insert(fileId); }
