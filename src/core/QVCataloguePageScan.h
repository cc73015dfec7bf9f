#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>

// The rows of an SQLite file read from its pages alone, for a catalogue
// whose table list, or a page above some rows, SQLite can no longer read:
// the pages its write-ahead log committed take the place of the file's,
// and cells are decoded as SQLite records.
//
// Pages are placed first by the trees the table list names (page 1 and
// whatever of its rows can be read): each page reached from a table's root
// is that table's, and its rows are given with the table's name, when
// they have its shape. Only the leaves of the tables wanted are decoded
// (but for their first rows); the others' pages are placed (their overflow
// chains followed). The pages no
// tree reaches (below a damaged page, or when the table list is lost) are
// read on their own and their rows given without a name: the caller tells
// the table by their values. Pages of the free list hold rows deleted
// before, and are passed over unless a live page leads to them.
//
// However the bytes are made, no page is decoded twice, a chain visits each
// page once, and every count read from the bytes is bounded by what the
// file holds: the cost grows with the file, and a file of no whole page
// (of any length from none) gives nothing. The file and its log are read
// only as regular files: a link is not followed, and a named pipe or a
// device is never opened. Reads only; any thread.
class QVCataloguePageScan {
public:
    // A row's values in column order: qint64, double, QString, QByteArray,
    // or an invalid QVariant for NULL (a table's INTEGER PRIMARY KEY column
    // is NULL: its value is the rowid). `table` is the table the table list
    // names for the tree it was found in; empty when no tree leads to it.
    using Row = std::function<void(const QString& table, qint64 rowid, const QVariantList& values)>;

    struct Outcome {
        // NO when the file cannot be opened, or is no regular file.
        bool opened = false;
        // The header does not agree with the file: its page size does not
        // divide the file's size (the pages were then read at the size
        // their shapes show), or it is no valid size. How much was lost is
        // not known.
        bool headerDisagrees = false;
        // A write-ahead log is beside the file that is no regular file (a
        // named pipe, a link): it was not opened, and what it held is not
        // known.
        bool logUnread = false;
        // Pages the file's header, or its log, counts that are not there:
        // a file cut short (one of no whole page lacks page 1), or a count
        // no file of this size can have.
        qint64 pagesMissing = 0;
        // Pages that are there but that no tree, chain or list places:
        // what they held is not known.
        qint64 pagesUnplaced = 0;
        // Damaged pages (that cannot be read, are not pages of their tree's
        // kind, hold another table's rows, or whose cells or children do
        // not all hold) by the table whose tree holds them; "" for those no
        // tree of the table list leads to.
        QHash<QString, qint64> damagedPages;
        // Those of them not read at all (not there, or no page of their
        // tree's kind), which SQLite cannot read either; of the others, a
        // walk through SQLite may read some cells without a word.
        QHash<QString, qint64> pagesNotRead;
        // The tables whose trees were walked from the roots the table list
        // names.
        QSet<QString> tablesFound;
        // The one of them whose root page, no leaf (whose rows would be lost
        // with it), is the only page damaged but the first: the pages below
        // it were read where found on their own.
        QString rootDamagedAlone;

        // Whether every page was read whole.
        bool isWhole() const;
        // Whether every row of `table` the file held was read.
        bool isWhole(const QString& table) const;
    };
    // What the file's header and size alone show (opened, headerDisagrees,
    // logUnread, pagesMissing), without reading its pages.
    static Outcome lookAtHeader(const QString& path);
    // What the caller knows of the tables.
    struct Tables {
        // Whether rows of the table are wanted (none: all are).
        std::function<bool(const QString& table)> wanted;
        // Whether a row can be one of the table (none: any can). Asked of
        // the first row of each leaf of a tree: a leaf whose row cannot is
        // not the tree's (a damaged page led to it), its rows are given
        // without a name and it counts as damage of the tree.
        std::function<bool(const QString& table, const QVariantList& row)> fits;
    };
    // `stopped`, when given, is asked every few hundred pages: once it
    // answers YES the scan ends there, its rows and counts not whole.
    static Outcome eachRow(const QString& path, const Tables& tables, const Row& row,
                           const std::function<bool()>& stopped = {});
};
