#include "core/QVCatalogueReadBack.h"

#include "core/QVAliasCatalogue.h"
#include "core/QVCatalogueFileConnection.h"
#include "core/QVCataloguePageScan.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVDatabaseSchema.h"
#include "core/QVLeftMarks.h"
#include "platform/Null.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <csignal>
#include <limits>
#include <map>

namespace {

constexpr qint64 kFirstRowid = std::numeric_limits<qint64>::min();
constexpr qint64 kLastRowid = std::numeric_limits<qint64>::max();

// Rowids passed over, both ends included.
struct Range {
    qint64 first = 0;
    qint64 last = 0;
    bool contains(qint64 id) const { return id >= first && id <= last; }
};

QVariant at(const QVariantList& values, const QString& table, const char* column)
{
    return values.value(QVDatabaseSchema::columnNames(table).indexOf(QLatin1String(column)));
}

QString textOf(const QVariant& value) { return platform::isAbsent(value) ? QString() : value.toString(); }

bool isInteger(const QVariant& value) { return value.metaType().id() == QMetaType::LongLong; }
bool isNumber(const QVariant& value) { return isInteger(value) || value.metaType().id() == QMetaType::Double; }
bool isText(const QVariant& value) { return value.metaType().id() == QMetaType::QString; }
bool isTextOrNull(const QVariant& value) { return !value.isValid() || isText(value); }
bool isNumberOrNull(const QVariant& value) { return !value.isValid() || isNumber(value); }

struct OldPhoto {
    qint64 folderId = 0;
    QString fileName;
    qint64 size = 0;
    double modificationDate = 0;
    double angle = 0;
    QString tag;
    qint64 stars = 0;
    bool flag = false;
    std::optional<std::pair<quint64, quint64>> digest;
};

// What could be read of the old catalogue, by the rows' old ids.
struct OldCatalogue {
    std::map<qint64, QVAliasCatalogue::FolderAliasRow> roots;
    bool rootsComplete = false;
    QHash<qint64, std::pair<qint64, QString>> folders; // root id, relative path
    std::map<qint64, OldPhoto> photos;
    bool photosFound = false;
    QList<Range> photoGaps;
    QHash<qint64, QString> tags;
    QHash<qint64, std::pair<std::pair<quint64, quint64>, std::optional<qint64>>> identities;
    QHash<qint64, qint32> orientations;
    // Whether the TIFF rows were read whole, so that a photo without one
    // had none.
    bool tiffComplete = false;
    QList<QVLeftMarks::Entry> waiting;
    // The old ids of the waiting marks, each at its place in `waiting`.
    std::map<qint64, qsizetype> waitingIds;
    // Photos that other tables show were there.
    QSet<qint64> knownPhotos;
    // Read through SQLite: the ranges of rowids each table's reading passed
    // over.
    QHash<QString, QList<Range>> passedOver;
    // Read from the pages alone: what the pages held that could not be read.
    std::optional<QVCataloguePageScan::Outcome> scanned;

    bool isPassedOver(const char* table, qint64 id) const
    {
        for (const Range& range : passedOver.value(QString::fromLatin1(table)))
            if (range.contains(id))
                return true;
        return false;
    }
    bool anyPassedOver() const
    {
        for (const QList<Range>& ranges : passedOver)
            if (!ranges.isEmpty())
                return true;
        return false;
    }
    // Rows read from the pages where reading through SQLite passed over
    // their ids: those under a damaged page of the tree whose own pages are
    // whole.
    void takeWherePassedOver(const OldCatalogue& pages)
    {
        for (const auto& [id, root] : pages.roots)
            if (isPassedOver("FolderAlias", id))
                roots.emplace(id, root);
        const auto take = [this](auto& into, const auto& from, const char* table) {
            for (auto it = from.cbegin(); it != from.cend(); ++it)
                if (isPassedOver(table, it.key()))
                    into.insert(it.key(), it.value());
        };
        take(folders, pages.folders, "Folder");
        take(tags, pages.tags, "Tags");
        take(identities, pages.identities, "FileIdentity");
        take(orientations, pages.orientations, "Tiff");
        for (const auto& [id, photo] : pages.photos)
            if (isPassedOver("ImageFile", id))
                photos.emplace(id, photo);
        for (const auto& [id, index] : pages.waitingIds)
            if (isPassedOver("LeftMarks", id) && !waitingIds.count(id))
                takeWaiting(id, pages.waiting.at(index));
        for (const qint64 id : pages.knownPhotos)
            for (const char* table : {"FileIdentity", "Tiff", "Exif", "ExifAux", "IPTC", "GPS"})
                if (isPassedOver(table, id))
                    knownPhotos.insert(id);
        if (!passedOver.value(QStringLiteral("FolderAlias")).isEmpty())
            rootsComplete = rootsNamedByFolders();
        // A file cut short lost rows past what the ranges passed over show
        // (the pages that could not be read, they do show).
        if (pages.scanned && pages.scanned->pagesMissing > 0)
            scanned = QVCataloguePageScan::Outcome{true, pages.scanned->pagesMissing, 0};
    }
    // Whether every root the folders name was read (what there is to go by
    // when the root rows were not read whole).
    bool rootsNamedByFolders() const
    {
        bool all = !roots.empty();
        for (auto it = folders.cbegin(); it != folders.cend(); ++it)
            all = all && roots.count(it.value().first) > 0;
        return all;
    }

    void takeRoot(qint64 id, const QVariantList& v)
    {
        const QString t = QStringLiteral("FolderAlias");
        roots[id] = {id, at(v, t, "Data").toByteArray(), textOf(at(v, t, "ReservePath")),
                     at(v, t, "Type").toUInt(), at(v, t, "State").toUInt()};
    }
    void takeFolder(qint64 id, const QVariantList& v)
    {
        const QString t = QStringLiteral("Folder");
        folders.insert(id, {at(v, t, "AliasId").toLongLong(), textOf(at(v, t, "RelativePath"))});
    }
    void takePhoto(qint64 id, const QVariantList& v)
    {
        const QString t = QStringLiteral("ImageFile");
        OldPhoto photo;
        photo.folderId = at(v, t, "FolderId").toLongLong();
        photo.fileName = textOf(at(v, t, "FileName"));
        photo.size = at(v, t, "FileSize").toLongLong();
        photo.modificationDate = at(v, t, "ModificationDate").toDouble();
        photo.angle = at(v, t, "RotateAngle").toDouble();
        photo.tag = textOf(at(v, t, "Tag"));
        photo.stars = std::max<qint64>(0, at(v, t, "FileStars").toLongLong());
        photo.flag = at(v, t, "FileFlag").toLongLong() != 0;
        const QVariant md5First = at(v, t, "MD5_1"), md5Second = at(v, t, "MD5_2");
        if (!platform::isAbsent(md5First) && !platform::isAbsent(md5Second))
            photo.digest = std::make_pair(quint64(md5First.toLongLong()), quint64(md5Second.toLongLong()));
        photos[id] = photo;
    }
    void takeTag(qint64 id, const QVariantList& v) { tags.insert(id, textOf(at(v, QStringLiteral("Tags"), "Tag"))); }
    void takeIdentity(qint64 id, const QVariantList& v)
    {
        const QString t = QStringLiteral("FileIdentity");
        const QVariant fingerprint = at(v, t, "Fingerprint");
        identities.insert(id, {{quint64(at(v, t, "Device").toLongLong()), quint64(at(v, t, "Inode").toLongLong())},
                               platform::isAbsent(fingerprint) ? std::nullopt
                                                               : std::optional<qint64>(fingerprint.toLongLong())});
        knownPhotos.insert(id);
    }
    void takeTiff(qint64 id, const QVariantList& v)
    {
        const QVariant orientation = at(v, QStringLiteral("Tiff"), "Orientation");
        orientations.insert(id, platform::isAbsent(orientation) ? 1 : orientation.toInt());
        knownPhotos.insert(id);
    }
    void takeLeftMark(qint64 id, const QVariantList& v)
    {
        QVLeftMarks::Entry entry = QVLeftMarks::entryOf(v);
        // Its ids mean nothing in the new catalogue.
        entry.id = 0;
        entry.fileId = 0;
        takeWaiting(id, entry);
    }
    // A row read twice (from two pages that both hold it) counts once, as
    // the later one read.
    void takeWaiting(qint64 id, const QVLeftMarks::Entry& entry)
    {
        if (const auto known = waitingIds.find(id); known != waitingIds.end()) {
            waiting[known->second] = entry;
            return;
        }
        waitingIds.emplace(id, waiting.size());
        waiting.append(entry);
    }
};

// ---- Reading through SQLite ----------------------------------------------------

// The rows of one table of the old file, read in rowid order from a
// statement that starts at a rowid: where a row cannot be read (its page,
// or a page above it in the tree, is damaged), reading starts again further
// on, first in growing steps until a start works, then narrowed down to the
// first start that works, so that only the rows the damage covers are lost.
class TableRows {
public:
    TableRows(const QVCatalogueFileConnection& file, const QString& table)
        : m_file(file)
        , m_table(table)
    {
    }
    ~TableRows() { sqlite3_finalize(m_statement); }
    TableRows(const TableRows&) = delete;
    TableRows& operator=(const TableRows&) = delete;

    // Reads the table when it is a plain table of ours: with `allColumns`
    // each row's values in the schema's order (NULL for a column an older
    // file lacks), else its rowid alone. Answers the ranges passed over, or
    // none when the table is not there to read. `stopped`, asked every few
    // thousand rows, ends the reading there.
    std::optional<QList<Range>> read(bool allColumns, const std::function<void(qint64, const QVariantList&)>& row,
                                     const std::function<bool()>& stopped)
    {
        if (!prepare(allColumns))
            return std::nullopt;
        QList<Range> passedOver;
        qint64 from = kFirstRowid;
        qint64 rows = 0;
        for (;;) {
            int rc = seek(from);
            std::optional<qint64> last;
            while (rc == SQLITE_ROW) {
                if (++rows % 4096 == 0 && stopped && stopped())
                    return passedOver;
                last = sqlite3_column_int64(m_statement, 0);
                QVariantList values;
                for (int i = 1; i < m_columns; ++i)
                    values.append(QVCatalogueFileConnection::value(m_statement, i));
                row(*last, values);
                if (*last == kLastRowid)
                    return passedOver;
                rc = sqlite3_step(m_statement);
            }
            if (rc == SQLITE_DONE)
                return passedOver;
            const qint64 failedAt = last ? *last + 1 : from;
            const std::optional<qint64> resume = resumeAfter(failedAt);
            if (!resume) {
                passedOver.append({failedAt, kLastRowid});
                return passedOver;
            }
            if (*resume > failedAt)
                passedOver.append({failedAt, *resume - 1});
            from = *resume;
        }
    }

private:
    bool prepare(bool allColumns)
    {
        const QVDatabaseSchema::Table* ours = QVDatabaseSchema::table(m_table);
        qint64 rootPage = 0;
        m_file.eachRow(QStringLiteral("select rootpage from sqlite_master where type = 'table' and name = ?"),
                       [&](sqlite3_stmt* row) { rootPage = sqlite3_column_int64(row, 0); }, {m_table});
        QStringList found;
        m_file.eachRow(QStringLiteral("select name from pragma_table_xinfo(?) where hidden = 0"),
                       [&](sqlite3_stmt* row) { found << QVCatalogueFileConnection::value(row, 0).toString(); },
                       {m_table});
        if (!ours || rootPage <= 0 || !QVDatabaseSchema::isOwnShape(*ours, found))
            return false;
        QStringList select{QStringLiteral("rowid")};
        if (allColumns)
            for (const auto& column : ours->columns) {
                const QString name = QString::fromLatin1(column.name);
                select << (found.contains(name) ? QVDatabaseSchema::quoted(name) : QStringLiteral("NULL"));
            }
        m_columns = int(select.size());
        const QByteArray sql = QStringLiteral("select %1 from %2 where rowid >= ? order by rowid")
                                   .arg(select.join(QLatin1Char(',')), QVDatabaseSchema::quoted(m_table))
                                   .toUtf8();
        return sqlite3_prepare_v2(m_file.db(), sql.constData(), int(sql.size()), &m_statement, nullptr) == SQLITE_OK;
    }
    // The statement started at `from`: the first step's result.
    int seek(qint64 from)
    {
        sqlite3_reset(m_statement);
        sqlite3_bind_int64(m_statement, 1, from);
        return sqlite3_step(m_statement);
    }
    bool works(qint64 from)
    {
        const int rc = seek(from);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    }
    // The first start at or after `failedAt` that reads, as far as the
    // steps find one; none when none does.
    std::optional<qint64> resumeAfter(qint64 failedAt)
    {
        if (works(failedAt))
            return failedAt;
        qint64 failing = failedAt;
        qint64 working = 0;
        for (quint64 step = 1;; step = step > quint64(kLastRowid) / 2 ? quint64(kLastRowid) : step * 2) {
            const qint64 next = step >= distance(failing, kLastRowid) ? kLastRowid : plus(failing, step);
            if (works(next)) {
                working = next;
                break;
            }
            if (next == kLastRowid)
                return std::nullopt;
            failing = next;
        }
        while (distance(failing, working) > 1) {
            const qint64 middle = plus(failing, distance(failing, working) / 2);
            (works(middle) ? working : failing) = middle;
        }
        return working;
    }
    // Rowids span the whole of qint64: the distance between two (`to` not
    // below `from`) is only held by an unsigned one, and a step of it from
    // `from` stays within the two.
    static quint64 distance(qint64 from, qint64 to) { return quint64(to) - quint64(from); }
    static qint64 plus(qint64 from, quint64 step) { return qint64(quint64(from) + step); }

    const QVCatalogueFileConnection& m_file;
    QString m_table;
    sqlite3_stmt* m_statement = nullptr;
    int m_columns = 0;
};

bool readThroughSqlite(const QVCatalogueFileConnection& file, OldCatalogue& old, const std::function<bool()>& stopped)
{
    int tables = -1;
    file.eachRow(QStringLiteral("select count(*) from sqlite_master"),
                 [&](sqlite3_stmt* row) { tables = sqlite3_column_int(row, 0); });
    if (tables < 0)
        return false;
    using Take = void (OldCatalogue::*)(qint64, const QVariantList&);
    // Answers whether the table is there to read.
    const auto readInto = [&](const char* table, Take take) {
        const QString name = QString::fromLatin1(table);
        const auto passedOver = TableRows(file, name).read(take != nullptr, [&](qint64 id, const QVariantList& values) {
            if (take)
                (old.*take)(id, values);
            else
                old.knownPhotos.insert(id);
        }, stopped);
        if (passedOver)
            old.passedOver.insert(name, *passedOver);
        return passedOver.has_value();
    };
    old.rootsComplete = readInto("FolderAlias", &OldCatalogue::takeRoot)
        && old.passedOver.value(QStringLiteral("FolderAlias")).isEmpty();
    readInto("Folder", &OldCatalogue::takeFolder);
    readInto("Tags", &OldCatalogue::takeTag);
    readInto("FileIdentity", &OldCatalogue::takeIdentity);
    old.tiffComplete = readInto("Tiff", &OldCatalogue::takeTiff)
        && old.passedOver.value(QStringLiteral("Tiff")).isEmpty();
    readInto("LeftMarks", &OldCatalogue::takeLeftMark);
    for (const char* table : {"Exif", "ExifAux", "IPTC", "GPS"})
        readInto(table, nullptr);
    old.photosFound = readInto("ImageFile", &OldCatalogue::takePhoto);
    return true;
}

// ---- Reading from the pages ------------------------------------------------------

// The table a row read from the pages is of, told by its values: each of
// our tables has a count of columns, and types in them, of its own.
void takeFromPages(OldCatalogue& old, qint64 id, const QVariantList& v)
{
    const auto count = [](const char* table) { return QVDatabaseSchema::columnNames(QString::fromLatin1(table)).size(); };
    // A row keeps the columns its table had when it was written: the
    // columns added to older files since are missing from it.
    const auto fits = [](const char* table, qsizetype n) {
        const QVDatabaseSchema::Table* known = QVDatabaseSchema::table(QString::fromLatin1(table));
        qsizetype least = qsizetype(known->columns.size());
        while (least > 0 && known->columns[size_t(least - 1)].addedByCheck)
            --least;
        return n >= least && n <= qsizetype(known->columns.size());
    };
    // Every table of ours starts with its INTEGER PRIMARY KEY, stored NULL.
    if (v.isEmpty() || v.first().isValid())
        return;
    const qsizetype n = v.size();
    if (n == count("FolderAlias") && v.at(1).metaType().id() == QMetaType::QByteArray && !v.at(1).toByteArray().isEmpty()
        && isInteger(v.at(2)) && isTextOrNull(v.at(3)) && isInteger(v.at(4))) {
        old.takeRoot(id, v);
    } else if (n == count("Folder") && isInteger(v.at(1)) && isTextOrNull(v.at(2))) {
        old.takeFolder(id, v);
    } else if (n == count("Tags") && isText(v.at(1)) && isNumberOrNull(v.at(2))) {
        old.takeTag(id, v);
    } else if (fits("ImageFile", n) && isInteger(v.at(1)) && isText(v.at(2))
               && isNumberOrNull(v.at(3)) && isNumberOrNull(v.at(4))) {
        old.takePhoto(id, v);
    } else if (fits("FileIdentity", n) && isInteger(v.at(1))
               && isInteger(v.at(2))) {
        old.takeIdentity(id, v);
    } else if (n == count("Tiff")) {
        old.takeTiff(id, v);
    } else if (fits("LeftMarks", n) && isInteger(v.at(1)) && isInteger(v.at(2)) && isTextOrNull(v.at(3))
               && isText(v.at(4))) {
        old.takeLeftMark(id, v);
    } else if (n == count("Exif") || n == count("ExifAux") || n == count("IPTC") || n == count("GPS")) {
        old.knownPhotos.insert(id);
    }
}

void readFromPages(const QString& path, OldCatalogue& old, const std::function<bool()>& stopped)
{
    old.scanned = QVCataloguePageScan::eachRow(
        path, [&](qint64 id, const QVariantList& values) { takeFromPages(old, id, values); }, stopped);
    old.photosFound = !old.photos.empty();
    old.rootsComplete = old.rootsNamedByFolders();
}

// ---- Giving back ---------------------------------------------------------------------

// Rows of a table that were there but not read: those other tables name
// (`known`), and, in a range passed over between rows that were read where
// none was read or named, as many as the range has ids. None when rows were
// lost but not how many: a file cut short, or pages that could not be read
// where nothing names what they held.
template <typename Rows>
std::optional<qint64> rowsLost(const OldCatalogue& old, const char* table, const Rows& read, const QSet<qint64>& known)
{
    qint64 lost = 0;
    for (const qint64 id : known)
        lost += read.count(id) ? 0 : 1;
    if (old.scanned && old.scanned->pagesMissing > 0)
        return std::nullopt;
    if (old.scanned && old.scanned->pagesUnread > 0 && lost == 0)
        return std::nullopt;
    const QList<Range> gaps = old.passedOver.value(QString::fromLatin1(table));
    if (read.empty())
        return lost > 0 || gaps.isEmpty() ? std::optional<qint64>(lost) : std::nullopt;
    bool unknown = false;
    const qint64 firstRead = read.begin()->first, lastRead = read.rbegin()->first;
    for (const Range& gap : gaps) {
        bool named = false;
        for (const qint64 id : known)
            named = named || gap.contains(id);
        const auto row = read.lower_bound(gap.first);
        named = named || (row != read.end() && row->first <= gap.last);
        if (named)
            continue;
        // Ids span the whole of qint64: their count, held unsigned, is
        // bounded by what a count can say.
        const quint64 ids = quint64(gap.last) - quint64(gap.first) + 1;
        if (gap.first > firstRead && gap.last < lastRead)
            lost = ids >= quint64(std::numeric_limits<qint64>::max() - lost) ? std::numeric_limits<qint64>::max()
                                                                              : lost + qint64(ids);
        else
            unknown = true;
    }
    return lost == 0 && unknown ? std::nullopt : std::optional<qint64>(lost);
}

std::optional<qint64> photosLost(const OldCatalogue& old)
{
    return rowsLost(old, "ImageFile", old.photos, old.knownPhotos);
}

// Nothing else names a waiting mark.
std::optional<qint64> waitingLost(const OldCatalogue& old) { return rowsLost(old, "LeftMarks", old.waitingIds, {}); }

class GiveBack {
public:
    GiveBack(QVDatabase& db, const OldCatalogue& old, const QVCatalogueReadBack::Run& run)
        : m_db(db)
        , m_old(old)
        , m_run(run)
    {
    }
    // The roots, keywords and marks with the row naming the copy, in one
    // transaction; the counts stay 0 unless it committed.
    void give(QVCatalogueReadBack::Result& result)
    {
        if (cancelled() || !m_db.beginTransaction())
            return;
        qint64 roots = 0;
        qint64 stored = 0;
        const bool ok = giveRoots(roots) && giveMarks(stored) && !cancelled()
            && m_db.executeUpdate(QStringLiteral("insert or replace into ReadBack (KeptName) values (?)"),
                                  {m_run.keptName});
        QVCatalogueReadBack::endHereForTest("giving");
        if (ok && m_db.commit()) {
            result.roots = roots;
            result.photosWithMarks = stored;
            result.given = true;
            return;
        }
        m_db.rollback();
    }

private:
    bool cancelled() const { return m_run.cancelled && m_run.cancelled(); }
    bool giveRoots(qint64& given)
    {
        for (const auto& [id, root] : m_old.roots) {
            if (root.data.isEmpty())
                continue;
            const qint64 made = m_db.insertFolderAliasWithData(root.data, root.type, root.reservePath, root.state);
            if (made <= 0)
                return false;
            m_rootIds.insert(id, made);
        }
        given = m_rootIds.size();
        return true;
    }
    // Every photo's marks, and the marks that waited in the old catalogue,
    // each under the new ids. Nothing limits their count: the limit of the
    // entries photos leave is not theirs.
    bool giveMarks(qint64& stored)
    {
        const qint64 total = qint64(m_old.photos.size());
        qint64 done = 0;
        // Often enough for a progress that moves and an end within a
        // moment of a request to stop, rarely enough to cost nothing.
        constexpr qint64 kStep = 4096;
        for (auto it = m_old.photos.cbegin(); it != m_old.photos.cend(); ++it, ++done) {
            if (done % kStep == 0) {
                if (cancelled())
                    return false;
                if (m_run.progress)
                    m_run.progress(done, total);
                if (done == kStep)
                    QVCatalogueReadBack::endHereForTest("storing");
            }
            const QVLeftMarks::Entry entry = entryOf(it->first, it->second, m_run.now);
            if (!QVLeftMarks::hasMarks(entry, true))
                continue;
            if (!QVLeftMarks::store(m_db, entry))
                return false;
            ++stored;
        }
        // The marks that waited in the old catalogue wait in the new one.
        for (qsizetype i = 0; i < m_old.waiting.size(); ++i) {
            if (i % kStep == 0 && cancelled())
                return false;
            QVLeftMarks::Entry entry = m_old.waiting.at(i);
            entry.aliasId = m_rootIds.value(entry.aliasId);
            entry.tag = tagsOf(entry.tag);
            if (!QVLeftMarks::store(m_db, entry))
                return false;
        }
        if (m_run.progress)
            m_run.progress(total, total);
        return true;
    }

private:
    QVLeftMarks::Entry entryOf(qint64 id, const OldPhoto& photo, double now)
    {
        QVLeftMarks::Entry entry;
        // The row's id is the old catalogue's: the new one gives ids anew.
        const auto folder = m_old.folders.constFind(photo.folderId);
        if (folder != m_old.folders.cend()) {
            entry.aliasId = m_rootIds.value(folder->first);
            entry.relativePath = folder->second;
        }
        entry.fileName = photo.fileName;
        entry.fileSize = photo.size;
        entry.modificationDate = photo.modificationDate;
        if (const auto identity = m_old.identities.constFind(id); identity != m_old.identities.cend()) {
            entry.identity = identity->first;
            entry.fingerprint = identity->second;
        }
        entry.digest = photo.digest;
        entry.flag = photo.flag;
        entry.rotateAngle = photo.angle;
        // A photo without a TIFF row had no orientation, when the rows were
        // all read; otherwise it is not known.
        const auto orientation = m_old.orientations.constFind(id);
        entry.orientation = orientation != m_old.orientations.cend() ? *orientation : m_old.tiffComplete ? 1 : 0;
        entry.stars = quint64(photo.stars);
        entry.tag = tagsOf(photo.tag);
        entry.leftDate = now;
        return entry;
    }
    // Old keyword ids as the new catalogue's, each keyword found there or
    // added; a keyword whose row was not read is left out.
    QString tagsOf(const QString& oldIds)
    {
        QStringList ids;
        for (const QString& text : oldIds.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 oldId = text.trimmed().toLongLong(&ok);
            const auto tag = ok ? m_old.tags.constFind(oldId) : m_old.tags.cend();
            if (tag == m_old.tags.cend() || tag->isEmpty())
                continue;
            qint64 newId = m_tagIds.value(*tag);
            if (newId == 0) {
                newId = m_db.findTagIdByTag(*tag);
                if (newId == 0)
                    newId = m_db.insertTag(*tag);
                m_tagIds.insert(*tag, newId);
            }
            if (newId > 0 && !ids.contains(QString::number(newId)))
                ids << QString::number(newId);
        }
        return ids.join(QLatin1Char(','));
    }

    QVDatabase& m_db;
    const OldCatalogue& m_old;
    const QVCatalogueReadBack::Run& m_run;
    QHash<qint64, qint64> m_rootIds;
    QHash<QString, qint64> m_tagIds;
};

} // namespace

QVCatalogueReadBack::Result QVCatalogueReadBack::giveBack(const QString& path, QVDatabase& db, const Run& run)
{
    // What was read of a read cut short is not given: all of it stays owed.
    const std::function<bool()>& cancelled = run.cancelled;
    const auto cutShort = [&cancelled] { return cancelled && cancelled(); };
    endHereForTest("reading");
    OldCatalogue old;
    bool throughSqlite = false;
    {
        const QVCatalogueFileConnection file(path);
        throughSqlite = file.openResult() == SQLITE_OK && readThroughSqlite(file, old, cancelled);
    }
    if (cutShort())
        return {};
    if (!throughSqlite) {
        readFromPages(path, old, cancelled);
    } else if (old.anyPassedOver()) {
        OldCatalogue pages;
        readFromPages(path, pages, cancelled);
        old.takeWherePassedOver(pages);
    }
    if (cutShort())
        return {};
    Result result;
    GiveBack(db, old, run).give(result);
    qint64 withData = 0;
    for (const auto& [id, root] : old.roots)
        withData += root.data.isEmpty() ? 0 : 1;
    result.allRoots = result.given && old.rootsComplete && result.roots == withData;
    result.photosFound = old.photosFound;
    result.photosRead = qint64(old.photos.size());
    result.photosLost = photosLost(old);
    result.waitingRead = qint64(old.waiting.size());
    result.waitingLost = waitingLost(old);
    return result;
}

QVCatalogueReadBack::Result QVCatalogueReadBack::giveBack(const QString& path, QVDatabase& db, double now)
{
    Run run;
    run.keptName = QFileInfo(path).fileName();
    run.now = now;
    return giveBack(path, db, run);
}

bool QVCatalogueReadBack::wasGiven(QVDatabase& db, const QString& keptName)
{
    QVDatabaseResultSet rows =
        db.executeQuery(QStringLiteral("select count(*) from ReadBack where KeptName = ?"), {keptName});
    const bool given = rows.next() && rows.value(0).toLongLong() > 0;
    rows.close();
    return given;
}

void QVCatalogueReadBack::endHereForTest(const char* step)
{
    static const QByteArray killAt = qgetenv("LARKSPIN_TEST_KILL_AT");
    static const QByteArray terminateAt = qgetenv("LARKSPIN_TEST_TERMINATE_AT");
    if (!killAt.isEmpty() && killAt == step)
        ::raise(SIGKILL);
    if (!terminateAt.isEmpty() && terminateAt == step)
        ::raise(SIGTERM);
}
