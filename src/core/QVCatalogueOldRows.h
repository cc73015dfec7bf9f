#pragma once

#include "core/QVAliasCatalogue.h"
#include "core/QVCataloguePageScan.h"
#include "core/QVCatalogueTableRows.h"
#include "core/QVLeftMarks.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

// What could be read of a catalogue set aside, by the rows' old ids: only
// what gives marks back (the roots, folders, keywords, photo rows, their
// file identities and orientations, and the marks that waited), nothing of
// the tables that hold none. The file is read through SQLite table by
// table; where SQLite cannot read its table list, or passes over rows, its
// pages are decoded (QVCataloguePageScan) and give the rows SQLite could
// not. Every row is checked against what its table can hold: one that
// does not (bytes of a damaged page that still decode) is not taken, and
// counts as lost. A row of the live trees (read through SQLite, or from a
// page a table's tree leads to) is never replaced by one of a page no tree
// reaches, which may be an older copy SQLite left on a page it set free:
// such rows fill only the ids the live trees lost, and where they hold two
// versions of one row, neither is taken. The copy and its log are read
// only as regular files (no link followed, nothing else opened). One
// thread.
class QVCatalogueOldRows {
public:
    struct Photo {
        qint64 folderId = 0;
        QString fileName;
        qint64 size = 0;
        double modificationDate = 0;
        double angle = 0;
        QString tag;
        qint64 stars = 0;
        bool flag = false;
        std::optional<std::pair<quint64, quint64>> digest;
        bool operator==(const Photo&) const = default;
    };
    struct Identity {
        std::pair<quint64, quint64> deviceInode;
        std::optional<qint64> fingerprint;
        std::optional<qint64> middleFingerprint;
        bool operator==(const Identity&) const = default;
    };

    // Reads the file at `path`; `stopped` is asked as it goes (what is read
    // of a reading cut short is not whole).
    static QVCatalogueOldRows read(const QString& path, const std::function<bool()>& stopped);

    std::map<qint64, QVAliasCatalogue::FolderAliasRow> roots;
    QHash<qint64, std::pair<qint64, QString>> folders; // root id, relative path
    std::map<qint64, Photo> photos;
    QHash<qint64, QString> tags;
    QHash<qint64, Identity> identities;
    QHash<qint64, qint32> orientations;
    // The marks that waited, by their old ids.
    std::map<qint64, QVLeftMarks::Entry> waiting;

    // Whether the photo rows could be read at all.
    bool photosFound() const { return m_photosFound; }
    // Whether every root row was read.
    bool rootsComplete() const;
    // The photo's file orientation (1 for none), or 0 when its row may have
    // been lost.
    qint32 orientationOf(qint64 photoId) const;
    // Whether some keyword of the list (the old ids) was lost.
    bool lostKeywordOf(const QString& oldIds) const;
    // Photos known to have been there whose rows were not read; none when
    // rows were lost but not how many.
    std::optional<qint64> photosLost() const;
    std::optional<qint64> waitingLost() const;
    // The tables (and indexes) that hold no marks whose pages were found
    // damaged, and passed over, each with the count of those pages.
    QStringList treesPassedOver() const;
    // Pages no tree reaches held rows that differ from the live trees' of
    // their ids, or from each other: the live trees may be older than such
    // a row (damage can lead a tree to an older page), so some marks may
    // not be as they were last left.
    bool olderCopiesDiffer() const { return m_olderCopiesDiffer; }
    // The photo's row was lost from the live tree, and pages no tree
    // reaches hold two versions of it: its marks are not known.
    bool versionsDiffer(qint64 photoId) const;

private:
    using Range = QVCatalogueTableRows::Range;
    // Where a row was read: through SQLite, from a page of a table's tree,
    // or from a page no tree reaches.
    enum class Source { Sqlite, Pages, Stray };
    bool readThroughSqlite(const QString& path, const std::function<bool()>& stopped);
    void readPages(const QString& path, const std::function<bool()>& stopped);
    // Takes a row of `table` (told by its values when empty).
    void take(QString table, qint64 id, const QVariantList& values, Source source);
    // Holds `value` as the row `id` of `rows` (`table`'s), as read from
    // `source`: a live row over any other, a stray one where the id is free.
    template <typename Rows, typename Value>
    void place(Rows& rows, const QString& table, qint64 id, const Value& value, Source source);
    // Drops the row of `table` read of that id.
    void forget(const QString& table, qint64 id);
    bool isPassedOver(const QString& table, qint64 id) const;
    // Whether the pages show every row of `table` read whole (as worked
    // out once they were read).
    bool pagesWhole(const QString& table) const;
    bool pagesWholeOf(const QString& table) const;
    // Whether SQLite passed over a range of `table` at each page of it that
    // the pages show damaged, each of them one that nothing can read (so
    // that SQLite read past none without a word).
    bool passedOverWhereDamaged(const QString& table) const;
    // Whether a row of `table` of that id may have been there and not read.
    bool mayHaveLost(const QString& table, qint64 id) const;
    bool mayHaveLostAny(const QString& table) const;
    bool rootsNamedByFolders() const;
    // The file's header does not agree with it, pages it counts are not
    // there, or its log is no file that could be read: how much was lost is
    // not known.
    bool lossNotKnown() const;
    template <typename Rows>
    std::optional<qint64> rowsLost(const QString& table, const Rows& read, const QSet<qint64>& known,
                                   bool knownWhole) const;

    bool m_photosFound = false;
    bool m_throughSqlite = false;
    // Read through SQLite: the ranges of rowids each table's reading passed
    // over.
    QHash<QString, QList<Range>> m_passedOver;
    // Rows that were there and did not hold (their values are none their
    // table can hold, or SQLite read them where no page of their table
    // holds them), by table.
    QHash<QString, QSet<qint64>> m_rejected;
    // The rowids each source read, by table.
    QHash<QString, QSet<qint64>> m_readBySqlite;
    QHash<QString, QSet<qint64>> m_readFromPages;
    // The rows the pages gave, by table, and whether they were whole.
    QHash<QString, qint64> m_rowsFromPages;
    QHash<QString, bool> m_pagesWhole;
    // The ids held from pages no tree reaches, and those such pages hold
    // two versions of, by table.
    QHash<QString, QSet<qint64>> m_strayIds;
    QHash<QString, QSet<qint64>> m_differingIds;
    bool m_olderCopiesDiffer = false;
    // The file's header, looked at, and what the pages showed, when read.
    QVCataloguePageScan::Outcome m_header;
    std::optional<QVCataloguePageScan::Outcome> m_scanned;
};
