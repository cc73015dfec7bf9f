#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The fixed table definitions of the two catalogue files. Table creation and
// every check of a column name against its table read these lists, so the
// files and the column lists used by the metadata mapping never drift apart.
struct QVDatabaseSchema {
    struct Column {
        const char* name;
        const char* type; // declared type written into the table definition
        // Older files lack the column: the table check adds it (NULL in
        // their rows).
        bool addedByCheck = false;
    };
    struct Table {
        const char* name;
        std::vector<Column> columns; // in schema order, key column first
    };

    static constexpr const char* filesDbVersion = "1.0.2";
    static constexpr const char* thumbnailDbVersion = "1.0.1";

    // Tables of "files.db" and "thumbnail.db" in creation order.
    static const std::vector<Table>& filesDbTables();
    static const std::vector<Table>& thumbnailDbTables();

    // The definition of a table of either file, or nullptr.
    static const Table* table(const QString& name);

    // "create table <name> (<column> <type>, ...)".
    static QString createStatement(const Table& table);

    // Every column name of a table in schema order (empty for an unknown table).
    static QStringList columnNames(const QString& tableName);
    // The column names after the key column `FileId` of a metadata table.
    static QStringList metadataColumnNames(const QString& tableName);
    // Whether `column` is a column of `tableName` (exact, case-sensitive).
    static bool hasColumn(const QString& tableName, const QString& column);
    // Whether a table found in a file with these column names is `table`:
    // every column is one of its own, and only those the table check adds
    // may be missing. Names are compared exactly; order and types are not.
    // With `othersAllowed` (a file of a later version) columns that are not
    // ours may be there too.
    static bool isOwnShape(const Table& table, const QStringList& columnNames, bool othersAllowed = false);

    // Whether the version text stored in a file is later than `ours`, by
    // its dot-separated numbers; a text without a leading number is not.
    static bool isLaterVersion(const QString& stored, const char* ours);

    // `name` as a quoted SQL identifier ("" doubled inside).
    static QString quoted(const QString& name);
};
