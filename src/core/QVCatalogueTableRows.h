#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

class QVCatalogueFileConnection;
struct sqlite3_stmt;

// The rows of one table of a catalogue file set aside, read through SQLite
// in rowid order from a statement that starts at a rowid. Where a row
// cannot be read (its page, or a page above it in the tree, is damaged),
// reading starts again further on, first in growing steps until a start
// works, then narrowed down to the first start that works, so that only
// the rows the damage covers are lost.
//
// However the pages are made, the reading is bounded by the file's bytes:
// rowids only grow (a tree whose pages lead back to rows already read is
// damage there, never read round again); no row is longer than the file;
// and the rows and page reads of all the tables of one file (its Budget)
// are no more than its pages can hold and a few times its pages. Past the
// budget the rest of the table counts as passed over. One thread, with
// the connection's.
class QVCatalogueTableRows {
public:
    // Rowids passed over, both ends included.
    struct Range {
        qint64 first = 0;
        qint64 last = 0;
        bool contains(qint64 id) const { return id >= first && id <= last; }
    };
    // What the file's pages can hold, shared by the tables read from it.
    class Budget {
    public:
        // For the file the connection has open, with its log.
        Budget(const QVCatalogueFileConnection& file, const QString& path);
        // Whether the rows and page reads so far are within it.
        bool holds() const;
        // Whether it ran out (some table was cut short for it).
        bool ranOut() const { return m_ranOut; }

    private:
        friend class QVCatalogueTableRows;
        qint64 pageReads() const;
        const QVCatalogueFileConnection& m_file;
        qint64 m_rowLimit = 0;
        qint64 m_pageReadLimit = 0;
        qint64 m_rows = 0;
        bool m_ranOut = false;
    };
    using Row = std::function<void(qint64 rowid, const QVariantList& values)>;

    QVCatalogueTableRows(const QVCatalogueFileConnection& file, const QString& table, Budget& budget);
    ~QVCatalogueTableRows();
    QVCatalogueTableRows(const QVCatalogueTableRows&) = delete;
    QVCatalogueTableRows& operator=(const QVCatalogueTableRows&) = delete;

    // Reads the table when it is a plain table of ours: each row's values
    // in the schema's order (NULL for a column an older file lacks).
    // Answers the ranges passed over, or none when the table is not there
    // to read. `stopped`, asked every few thousand rows (and between steps
    // of SQLite's), ends the reading there.
    std::optional<QList<Range>> read(const Row& row, const std::function<bool()>& stopped);

private:
    bool prepare();
    // The statement started at `from`: the first step's result, a row
    // before `from` counting as damage.
    int seek(qint64 from);
    bool works(qint64 from);
    std::optional<qint64> resumeAfter(qint64 failedAt);

    const QVCatalogueFileConnection& m_file;
    QString m_table;
    Budget& m_budget;
    sqlite3_stmt* m_statement = nullptr;
    int m_columns = 0;
};
