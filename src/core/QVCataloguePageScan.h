#pragma once

#include <QString>
#include <QVariantList>

#include <functional>

// The rows of an SQLite file read from its pages alone, for a catalogue
// whose table list SQLite can no longer read: every cell of every live
// table leaf page, with the pages its write-ahead log committed taking the
// place of the file's, decoded as SQLite records. Pages of the free list
// hold rows deleted before, and are passed over unless a live page of a
// tree leads to them. Nothing says which table a row is of: the caller
// tells that by its values. Pages and cells that do not decode are passed
// over, and counted. However the bytes are made, each page is read a
// bounded number of times: the cost grows with the file. Reads only; any
// thread.
class QVCataloguePageScan {
public:
    // A row's values in column order: qint64, double, QString, QByteArray,
    // or an invalid QVariant for NULL (a table's INTEGER PRIMARY KEY column
    // is NULL: its value is the rowid).
    using Row = std::function<void(qint64 rowid, const QVariantList& values)>;

    struct Outcome {
        // NO when the file cannot be opened.
        bool opened = false;
        // Pages the file's header, or its log, counts that are not there:
        // a file cut short.
        qint64 pagesMissing = 0;
        // Pages after the first (which holds the table list) that are there
        // but whose rows could not all be read: damaged ones.
        qint64 pagesUnread = 0;
        bool isWhole() const { return opened && pagesMissing == 0 && pagesUnread == 0; }
    };
    // `stopped`, when given, is asked every few hundred pages: once it
    // answers YES the scan ends there, its rows and counts not whole.
    static Outcome eachRow(const QString& path, const Row& row, const std::function<bool()>& stopped = {});
};
