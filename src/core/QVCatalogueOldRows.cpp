#include "core/QVCatalogueOldRows.h"

#include "core/QVCatalogueFileConnection.h"
#include "core/QVDatabaseSchema.h"
#include "platform/Null.h"
#include "platform/RegularFile.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>

namespace {

// The tables that give marks back, in the order they are read: the photo
// rows first, so that what the others hold of photos that are not there
// is known as it comes.
const QStringList& markTables()
{
    static const QStringList tables{QStringLiteral("ImageFile"), QStringLiteral("FileIdentity"),
                                    QStringLiteral("Tiff"),      QStringLiteral("FolderAlias"),
                                    QStringLiteral("Folder"),    QStringLiteral("Tags"),
                                    QStringLiteral("LeftMarks")};
    return tables;
}

// Each column's place in its table's rows, of the tables that give marks.
const QHash<QString, QHash<QString, qsizetype>>& columnPlaces()
{
    static const QHash<QString, QHash<QString, qsizetype>> places = [] {
        QHash<QString, QHash<QString, qsizetype>> made;
        for (const QString& table : markTables()) {
            const QStringList names = QVDatabaseSchema::columnNames(table);
            for (qsizetype i = 0; i < names.size(); ++i)
                made[table].insert(names.at(i), i);
        }
        return made;
    }();
    return places;
}

QVariant at(const QVariantList& values, const QString& table, const char* column)
{
    return values.value(columnPlaces().value(table).value(QLatin1String(column), -1));
}

QString textOf(const QVariant& value) { return platform::isAbsent(value) ? QString() : value.toString(); }

bool isInteger(const QVariant& value) { return value.metaType().id() == QMetaType::LongLong; }
bool isNumber(const QVariant& value) { return isInteger(value) || value.metaType().id() == QMetaType::Double; }
bool isText(const QVariant& value) { return value.metaType().id() == QMetaType::QString; }
bool isTextOrNull(const QVariant& value) { return !value.isValid() || isText(value); }
bool isNumberOrNull(const QVariant& value) { return !value.isValid() || isNumber(value); }
bool isIntegerOrNull(const QVariant& value) { return !value.isValid() || isInteger(value); }
bool isIntegerIn(const QVariant& value, qint64 least, qint64 most)
{
    return !value.isValid() || (isInteger(value) && value.toLongLong() >= least && value.toLongLong() <= most);
}
// A turn is whole quarters.
bool isAngle(const QVariant& value)
{
    if (!value.isValid())
        return true;
    if (!isNumber(value))
        return false;
    const double angle = value.toDouble();
    return std::isfinite(angle) && std::abs(angle) <= 720 && std::fmod(angle, 90.0) == 0;
}
// Keyword ids as "Tag" columns hold them.
bool isIdList(const QVariant& value)
{
    if (!value.isValid())
        return true;
    if (!isText(value))
        return false;
    const QString text = value.toString();
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.isDigit() || c == QLatin1Char(',') || c == QLatin1Char(' '); });
}

// Whether the values are a row that `table` can hold (the key column, the
// first, is not looked at: the rowid is its value).
bool holds(const QString& table, const QVariantList& v)
{
    const auto col = [&](const char* column) { return at(v, table, column); };
    if (v.size() > QVDatabaseSchema::columnNames(table).size())
        return false;
    if (table == QLatin1String("FolderAlias"))
        return col("Data").metaType().id() == QMetaType::QByteArray && !col("Data").toByteArray().isEmpty()
            && isInteger(col("Type")) && isTextOrNull(col("ReservePath")) && isIntegerOrNull(col("State"));
    if (table == QLatin1String("Folder"))
        return isInteger(col("AliasId")) && isTextOrNull(col("RelativePath"));
    if (table == QLatin1String("Tags"))
        return isText(col("Tag")) && !col("Tag").toString().isEmpty() && isNumberOrNull(col("UseCount"));
    if (table == QLatin1String("ImageFile"))
        return isInteger(col("FolderId")) && isText(col("FileName")) && !col("FileName").toString().isEmpty()
            && isIntegerOrNull(col("FileSize")) && isNumberOrNull(col("ModificationDate")) && isAngle(col("RotateAngle"))
            && isIntegerIn(col("FileFlag"), 0, 1) && isIntegerIn(col("FileStars"), -1, 5) && isIdList(col("Tag"))
            && isIntegerOrNull(col("MD5_1")) && isIntegerOrNull(col("MD5_2"));
    if (table == QLatin1String("FileIdentity"))
        return isInteger(col("Device")) && isInteger(col("Inode")) && isIntegerOrNull(col("Fingerprint"))
            && isIntegerOrNull(col("MiddleFingerprint"));
    if (table == QLatin1String("Tiff"))
        return isIntegerIn(col("Orientation"), 0, 65535);
    if (table == QLatin1String("LeftMarks"))
        return isInteger(col("FileId")) && isInteger(col("AliasId")) && isTextOrNull(col("RelativePath"))
            && isText(col("FileName")) && isInteger(col("FileSize")) && isNumberOrNull(col("ModificationDate"))
            && isIntegerIn(col("FileFlag"), 0, 1) && isAngle(col("RotateAngle")) && isIntegerIn(col("Orientation"), 0, 8)
            && isIntegerIn(col("FileStars"), -1, 5) && isIdList(col("Tag")) && isNumberOrNull(col("LeftDate"));
    return false;
}

// Whether a row of `n` values can be one of `table`'s. A row keeps the
// columns its table had when it was written: the columns added to older
// files since are missing from it. Any count fits a table not ours.
bool fitsColumns(const QString& table, qsizetype n)
{
    const QVDatabaseSchema::Table* known = QVDatabaseSchema::table(table);
    if (!known)
        return true;
    qsizetype least = qsizetype(known->columns.size());
    while (least > 0 && known->columns[size_t(least - 1)].addedByCheck)
        --least;
    return n >= least && n <= qsizetype(known->columns.size());
}

// The table a row read from pages no tree led to is of, told by its
// values: each table that gives marks has a count of columns, and types in
// them, of its own; rows of the other tables are of none of these.
QString tableByShape(const QVariantList& v)
{
    const auto count = [](const char* table) { return QVDatabaseSchema::columnNames(QString::fromLatin1(table)).size(); };
    const auto fits = [](const char* table, qsizetype n) { return fitsColumns(QString::fromLatin1(table), n); };
    // Every table of ours starts with its INTEGER PRIMARY KEY, stored NULL.
    if (v.isEmpty() || v.first().isValid())
        return {};
    const qsizetype n = v.size();
    if (n == count("FolderAlias") && v.at(1).metaType().id() == QMetaType::QByteArray && isInteger(v.at(2))
        && isTextOrNull(v.at(3)) && isInteger(v.at(4)))
        return QStringLiteral("FolderAlias");
    if (n == count("Folder") && isInteger(v.at(1)) && isTextOrNull(v.at(2)))
        return QStringLiteral("Folder");
    if (n == count("Tags") && isText(v.at(1)) && isNumberOrNull(v.at(2)))
        return QStringLiteral("Tags");
    if (fits("ImageFile", n) && isInteger(v.at(1)) && isText(v.at(2)) && isNumberOrNull(v.at(3))
        && isNumberOrNull(v.at(4)))
        return QStringLiteral("ImageFile");
    if (fits("FileIdentity", n) && isInteger(v.at(1)) && isInteger(v.at(2)))
        return QStringLiteral("FileIdentity");
    // (Before the TIFF rows, of as many columns: a TIFF row holds text,
    // never an integer, where an entry holds its file's size.)
    if (fits("LeftMarks", n) && isInteger(v.at(1)) && isInteger(v.at(2)) && isTextOrNull(v.at(3)) && isText(v.at(4))
        && isInteger(v.at(5)))
        return QStringLiteral("LeftMarks");
    if (n == count("Tiff"))
        return QStringLiteral("Tiff");
    return {};
}

} // namespace

QVCatalogueOldRows QVCatalogueOldRows::read(const QString& path, const std::function<bool()>& stopped)
{
    QVCatalogueOldRows old;
    // Only a regular file is read, and a link is not followed: a named pipe
    // would hold the reading up for good, a device has no end, and a link
    // leads to what is not the copy.
    const platform::RegularFile::Kind kind = platform::RegularFile::kindOf(path);
    if (kind != platform::RegularFile::Kind::Regular) {
        if (kind != platform::RegularFile::Kind::Missing)
            platform::RegularFile::tellLeftAlone(path, kind, "The catalogue copy", "its marks are not read back");
        return old;
    }
    old.m_header = QVCataloguePageScan::lookAtHeader(path);
    old.m_throughSqlite = old.readThroughSqlite(path, stopped);
    if (stopped && stopped())
        return old;
    old.readPages(path, stopped);
    for (const QString& table : markTables())
        old.m_pagesWhole.insert(table, old.pagesWholeOf(table));
    return old;
}

bool QVCatalogueOldRows::readThroughSqlite(const QString& path, const std::function<bool()>& stopped)
{
    const QVCatalogueFileConnection file(path);
    if (file.openResult() != SQLITE_OK)
        return false;
    int tables = -1;
    file.eachRow(QStringLiteral("select count(*) from sqlite_master"),
                 [&](sqlite3_stmt* row) { tables = sqlite3_column_int(row, 0); });
    if (tables < 0)
        return false;
    QVCatalogueTableRows::Budget budget(file, path);
    for (const QString& table : markTables()) {
        const auto passedOver = QVCatalogueTableRows(file, table, budget).read(
            [&](qint64 id, const QVariantList& values) { take(table, id, values, Source::Sqlite); }, stopped);
        if (passedOver)
            m_passedOver.insert(table, *passedOver);
        if (table == QLatin1String("ImageFile"))
            m_photosFound = passedOver.has_value();
        if (stopped && stopped())
            break;
    }
    return true;
}

void QVCatalogueOldRows::readPages(const QString& path, const std::function<bool()>& stopped)
{
    QVCataloguePageScan::Tables tables;
    tables.wanted = [](const QString& table) { return markTables().contains(table); };
    tables.fits = [](const QString& table, const QVariantList& row) { return fitsColumns(table, row.size()); };
    m_scanned = QVCataloguePageScan::eachRow(
        path, tables,
        [&](const QString& table, qint64 id, const QVariantList& values) {
            take(table, id, values, table.isEmpty() ? Source::Stray : Source::Pages);
        },
        stopped);
    // A row SQLite read of a table whose tree the pages place, and that
    // none of its pages holds, came from another's page.
    for (const QString& table : markTables()) {
        if (!m_scanned->tablesFound.contains(table))
            continue;
        const QSet<qint64> pages = m_readFromPages.value(table);
        for (const qint64 id : m_readBySqlite.value(table))
            if (!pages.contains(id)) {
                forget(table, id);
                m_rejected[table].insert(id);
            }
    }
    m_photosFound = m_photosFound || !photos.empty();
}

void QVCatalogueOldRows::take(QString table, qint64 id, const QVariantList& v, Source source)
{
    if (table.isEmpty())
        table = tableByShape(v);
    if (!markTables().contains(table))
        return;
    if (!holds(table, v)) {
        // A row of the pages that does not hold where SQLite read one is
        // not its (the cell's bytes, not the row's).
        if (source == Source::Sqlite || !m_readBySqlite.value(table).contains(id))
            m_rejected[table].insert(id);
        return;
    }
    // What the pages hold is weighed against what SQLite read.
    if (source == Source::Sqlite)
        m_readBySqlite[table].insert(id);
    else if (m_readBySqlite.contains(table))
        m_readFromPages[table].insert(id);
    if (source != Source::Sqlite)
        ++m_rowsFromPages[table];
    const auto col = [&](const char* column) { return at(v, table, column); };
    if (table == QLatin1String("FolderAlias")) {
        place(roots, table, id,
              QVAliasCatalogue::FolderAliasRow{id, col("Data").toByteArray(), textOf(col("ReservePath")),
                                               col("Type").toUInt(), col("State").toUInt()},
              source);
    } else if (table == QLatin1String("Folder")) {
        place(folders, table, id, std::pair(col("AliasId").toLongLong(), textOf(col("RelativePath"))), source);
    } else if (table == QLatin1String("Tags")) {
        place(tags, table, id, textOf(col("Tag")), source);
    } else if (table == QLatin1String("ImageFile")) {
        Photo photo;
        photo.folderId = col("FolderId").toLongLong();
        photo.fileName = textOf(col("FileName"));
        photo.size = col("FileSize").toLongLong();
        photo.modificationDate = col("ModificationDate").toDouble();
        photo.angle = col("RotateAngle").toDouble();
        photo.tag = textOf(col("Tag"));
        photo.stars = std::max<qint64>(0, col("FileStars").toLongLong());
        photo.flag = col("FileFlag").toLongLong() != 0;
        const QVariant md5First = col("MD5_1"), md5Second = col("MD5_2");
        if (!platform::isAbsent(md5First) && !platform::isAbsent(md5Second))
            photo.digest = std::make_pair(quint64(md5First.toLongLong()), quint64(md5Second.toLongLong()));
        place(photos, table, id, photo, source);
    } else if (table == QLatin1String("FileIdentity")) {
        const auto number = [](const QVariant& value) {
            return platform::isAbsent(value) ? std::nullopt : std::optional<qint64>(value.toLongLong());
        };
        place(identities, table, id,
              Identity{{quint64(col("Device").toLongLong()), quint64(col("Inode").toLongLong())},
                       number(col("Fingerprint")),
                       number(col("MiddleFingerprint"))},
              source);
    } else if (table == QLatin1String("Tiff")) {
        const QVariant orientation = col("Orientation");
        place(orientations, table, id, qint32(platform::isAbsent(orientation) ? 1 : orientation.toInt()), source);
    } else if (table == QLatin1String("LeftMarks")) {
        QVLeftMarks::Entry entry = QVLeftMarks::entryOf(v);
        // Its ids mean nothing in the new catalogue.
        entry.id = 0;
        entry.fileId = 0;
        place(waiting, table, id, entry, source);
    }
}

namespace {

template <typename Value>
const Value* heldIn(const std::map<qint64, Value>& rows, qint64 id)
{
    const auto found = rows.find(id);
    return found == rows.end() ? nullptr : &found->second;
}

template <typename Value>
const Value* heldIn(const QHash<qint64, Value>& rows, qint64 id)
{
    const auto found = rows.constFind(id);
    return found == rows.cend() ? nullptr : &found.value();
}

} // namespace

template <typename Rows, typename Value>
void QVCatalogueOldRows::place(Rows& rows, const QString& table, qint64 id, const Value& value, Source source)
{
    const Value* held = heldIn(rows, id);
    QSet<qint64>& strays = m_strayIds[table];
    QSet<qint64>& differing = m_differingIds[table];
    if (source != Source::Stray) {
        // The live tree's row takes the place of what pages no tree reaches
        // gave for it.
        const bool stood = strays.remove(id);
        if (differing.remove(id) || (stood && held && !(*held == value)))
            m_olderCopiesDiffer = true;
        rows[id] = value;
        return;
    }
    // A page no tree reaches holds a row that was deleted or written over
    // since (SQLite leaves the bytes of a page it set free): it fills an id
    // the live trees lost, and never stands for a row they hold.
    if (differing.contains(id))
        return;
    if (!held) {
        strays.insert(id);
        rows[id] = value;
        return;
    }
    if (*held == value)
        return;
    m_olderCopiesDiffer = true;
    if (!strays.contains(id))
        return;
    // Two versions of a row the live tree lost: which is the later is not
    // known, and neither is given. A photo read so is told among those
    // whose marks were not all read; the rows of the other tables count as
    // lost.
    strays.remove(id);
    differing.insert(id);
    if (table != QLatin1String("ImageFile")) {
        forget(table, id);
        m_rejected[table].insert(id);
    }
}

bool QVCatalogueOldRows::versionsDiffer(qint64 photoId) const
{
    return m_differingIds.value(QStringLiteral("ImageFile")).contains(photoId);
}

void QVCatalogueOldRows::forget(const QString& table, qint64 id)
{
    if (table == QLatin1String("FolderAlias"))
        roots.erase(id);
    else if (table == QLatin1String("Folder"))
        folders.remove(id);
    else if (table == QLatin1String("Tags"))
        tags.remove(id);
    else if (table == QLatin1String("ImageFile"))
        photos.erase(id);
    else if (table == QLatin1String("FileIdentity"))
        identities.remove(id);
    else if (table == QLatin1String("Tiff"))
        orientations.remove(id);
    else if (table == QLatin1String("LeftMarks"))
        waiting.erase(id);
}

bool QVCatalogueOldRows::isPassedOver(const QString& table, qint64 id) const
{
    const auto ranges = m_passedOver.constFind(table);
    // Not read through SQLite at all.
    if (ranges == m_passedOver.cend())
        return true;
    return std::any_of(ranges->cbegin(), ranges->cend(), [id](const Range& range) { return range.contains(id); });
}

bool QVCatalogueOldRows::pagesWhole(const QString& table) const
{
    return m_pagesWhole.value(table);
}

bool QVCatalogueOldRows::pagesWholeOf(const QString& table) const
{
    if (!m_scanned)
        return false;
    if (m_scanned->isWhole(table))
        return true;
    // A damaged root that is no leaf, above rows found on their own, held
    // none: what was below it is found, when no other page is damaged (a
    // page below it may have been read as another tree's) and none is lost.
    const QVCataloguePageScan::Outcome& o = *m_scanned;
    return o.rootDamagedAlone == table && m_rowsFromPages.value(table) > 0 && o.pagesUnplaced == 0
        && !o.headerDisagrees && !o.logUnread && o.pagesMissing == 0;
}

bool QVCatalogueOldRows::passedOverWhereDamaged(const QString& table) const
{
    if (!m_throughSqlite || !m_passedOver.contains(table) || !m_scanned || !m_scanned->tablesFound.contains(table))
        return false;
    // Each damaged page of the table that holds nothing SQLite can read
    // costs its reading a range; a damaged page it can read in part may
    // have cost rows without a word.
    const qint64 damaged = m_scanned->damagedPages.value(table);
    return damaged == m_scanned->pagesNotRead.value(table) && m_passedOver.value(table).size() >= damaged;
}

bool QVCatalogueOldRows::mayHaveLost(const QString& table, qint64 id) const
{
    if (m_rejected.value(table).contains(id))
        return true;
    if (pagesWhole(table))
        return false;
    return !passedOverWhereDamaged(table) || isPassedOver(table, id);
}

bool QVCatalogueOldRows::mayHaveLostAny(const QString& table) const
{
    return !m_rejected.value(table).isEmpty() || !pagesWhole(table);
}

bool QVCatalogueOldRows::lossNotKnown() const
{
    const auto notKnown = [](const QVCataloguePageScan::Outcome& o) {
        return o.headerDisagrees || o.logUnread || o.pagesMissing > 0;
    };
    return notKnown(m_header) || (m_scanned && notKnown(*m_scanned));
}

bool QVCatalogueOldRows::rootsNamedByFolders() const
{
    bool all = !roots.empty();
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        all = all && roots.count(it.value().first) > 0;
    return all;
}

bool QVCatalogueOldRows::rootsComplete() const
{
    const QString table = QStringLiteral("FolderAlias");
    // A file without the table had no roots to read.
    const bool there = !roots.empty() || (m_throughSqlite && m_passedOver.contains(table))
        || (m_scanned && m_scanned->tablesFound.contains(table));
    return there && (!mayHaveLostAny(table) || rootsNamedByFolders());
}

qint32 QVCatalogueOldRows::orientationOf(qint64 photoId) const
{
    if (const auto found = orientations.constFind(photoId); found != orientations.cend())
        return *found;
    return mayHaveLost(QStringLiteral("Tiff"), photoId) ? 0 : 1;
}

bool QVCatalogueOldRows::lostKeywordOf(const QString& oldIds) const
{
    for (const QString& text : oldIds.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = text.trimmed().toLongLong(&ok);
        if (ok && !tags.contains(id) && mayHaveLost(QStringLiteral("Tags"), id))
            return true;
    }
    return false;
}

// Rows of a table that were there but not read: those that did not hold,
// and those other tables name (`known`, whole and naming every row read
// when `knownWhole`: the count is then all there is). Without such a
// table, the ranges SQLite passed over between rows that were read, where
// none was read or named, as many as each range has ids, when they account
// for each damaged page. None when rows were lost but not how many: a
// header that disagrees with the file, a file cut short, pages no tree
// places, damage SQLite read past, or ranges at the ends.
template <typename Rows>
std::optional<qint64> QVCatalogueOldRows::rowsLost(const QString& table, const Rows& read, const QSet<qint64>& known,
                                                   bool knownWhole) const
{
    if (lossNotKnown())
        return std::nullopt;
    if (!mayHaveLostAny(table))
        return 0;
    QSet<qint64> missing;
    for (const qint64 id : m_rejected.value(table))
        if (!read.count(id))
            missing.insert(id);
    for (const qint64 id : known)
        if (!read.count(id) && mayHaveLost(table, id))
            missing.insert(id);
    qint64 lost = missing.size();
    if (knownWhole)
        return lost;
    if (!passedOverWhereDamaged(table))
        return std::nullopt;
    const QList<Range> gaps = m_passedOver.value(table);
    if (read.empty())
        return lost > 0 || gaps.isEmpty() ? std::optional<qint64>(lost) : std::nullopt;
    const qint64 firstRead = read.begin()->first, lastRead = read.rbegin()->first;
    for (const Range& gap : gaps) {
        // Ids span the whole of qint64: their count, held unsigned, is
        // bounded by what a count can say.
        const quint64 ids = quint64(gap.last) - quint64(gap.first) + 1;
        const quint64 named = quint64(std::count_if(missing.cbegin(), missing.cend(), [&](qint64 id) {
            return gap.contains(id);
        }));
        quint64 readThere = 0;
        for (auto row = read.lower_bound(gap.first); row != read.end() && row->first <= gap.last; ++row)
            ++readThere;
        // Each id of the range read or named: the count is whole.
        if (readThere + named == ids)
            continue;
        // A range of which nothing was read, between rows that were: as
        // many rows as ids were lost.
        if (readThere + named > 0 || gap.first <= firstRead || gap.last >= lastRead)
            return std::nullopt;
        lost = ids >= quint64(std::numeric_limits<qint64>::max() - lost) ? std::numeric_limits<qint64>::max()
                                                                          : lost + qint64(ids);
    }
    return lost;
}

std::optional<qint64> QVCatalogueOldRows::photosLost() const
{
    // A photo's file identity and orientation name it; where both tables
    // are whole and every photo read is named, so is every photo lost.
    if (lossNotKnown() || !mayHaveLostAny(QStringLiteral("ImageFile")))
        return rowsLost(QStringLiteral("ImageFile"), photos, {}, true);
    QSet<qint64> known;
    for (auto it = identities.cbegin(); it != identities.cend(); ++it)
        known.insert(it.key());
    for (auto it = orientations.cbegin(); it != orientations.cend(); ++it)
        known.insert(it.key());
    const bool allNamed = std::all_of(photos.cbegin(), photos.cend(), [&](const auto& photo) {
        return known.contains(photo.first);
    });
    for (const char* other : {"FileIdentity", "Tiff"})
        known.unite(m_rejected.value(QString::fromLatin1(other)));
    const bool knownWhole = allNamed && !mayHaveLostAny(QStringLiteral("FileIdentity"))
        && !mayHaveLostAny(QStringLiteral("Tiff"));
    return rowsLost(QStringLiteral("ImageFile"), photos, known, knownWhole);
}

// Nothing else names a waiting mark.
std::optional<qint64> QVCatalogueOldRows::waitingLost() const
{
    return rowsLost(QStringLiteral("LeftMarks"), waiting, {}, false);
}

QStringList QVCatalogueOldRows::treesPassedOver() const
{
    QStringList names;
    if (!m_scanned)
        return names;
    for (auto it = m_scanned->damagedPages.cbegin(); it != m_scanned->damagedPages.cend(); ++it)
        if (it.value() > 0 && !it.key().isEmpty() && !markTables().contains(it.key()))
            names << QStringLiteral("%1 (%2)").arg(it.key()).arg(it.value());
    names.sort();
    return names;
}
