#pragma once

#include <QString>
#include <QVariantList>

#include <functional>

// The rows of an SQLite file read from its pages alone, for a catalogue
// whose table list SQLite can no longer read: every cell of every table
// leaf page, with the pages its write-ahead log committed taking the place
// of the file's, decoded as SQLite records. Nothing says which table a row
// is of: the caller tells that by its values. Pages and cells that do not
// decode are passed over. Reads only; any thread.
class QVCataloguePageScan {
public:
    // A row's values in column order: qint64, double, QString, QByteArray,
    // or an invalid QVariant for NULL (a table's INTEGER PRIMARY KEY column
    // is NULL: its value is the rowid).
    using Row = std::function<void(qint64 rowid, const QVariantList& values)>;
    // NO when the file cannot be opened.
    static bool eachRow(const QString& path, const Row& row);
};
