#include "core/QVCatalogueTableRows.h"

#include "core/QVCatalogueFileConnection.h"
#include "core/QVDatabaseSchema.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <limits>

namespace {

constexpr qint64 kFirstRowid = std::numeric_limits<qint64>::min();
constexpr qint64 kLastRowid = std::numeric_limits<qint64>::max();

// Rowids span the whole of qint64: the distance between two (`to` not
// below `from`) is only held by an unsigned one, and a step of it from
// `from` stays within the two.
quint64 distance(qint64 from, qint64 to) { return quint64(to) - quint64(from); }
qint64 plus(qint64 from, quint64 step) { return qint64(quint64(from) + step); }

// A result of our own for a row that comes before one already read.
constexpr int kLedBack = SQLITE_CORRUPT;

} // namespace

QVCatalogueTableRows::Budget::Budget(const QVCatalogueFileConnection& file, const QString& path)
    : m_file(file)
{
    qint64 pageSize = 0;
    file.eachRow(QStringLiteral("PRAGMA page_size"), [&](sqlite3_stmt* row) { pageSize = sqlite3_column_int64(row, 0); });
    pageSize = std::max<qint64>(pageSize, 512);
    const qint64 bytes = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    const qint64 pages = bytes / pageSize + 1;
    // A table leaf's cell takes at least four bytes and its pointer two.
    m_rowLimit = pages * ((pageSize - 8) / 6);
    // Each page read a few times over, and room for the searches past the
    // damage of a file that has some.
    m_pageReadLimit = pageReads() + 16 * pages + 65536;
    // No value, and no row, is longer than the file.
    sqlite3_limit(file.db(), SQLITE_LIMIT_LENGTH, int(std::min<qint64>(bytes + 1, std::numeric_limits<int>::max())));
}

qint64 QVCatalogueTableRows::Budget::pageReads() const
{
    qint64 total = 0;
    for (const int counter : {SQLITE_DBSTATUS_CACHE_HIT, SQLITE_DBSTATUS_CACHE_MISS}) {
        int current = 0;
        int highest = 0;
        sqlite3_db_status(m_file.db(), counter, &current, &highest, 0);
        total += current;
    }
    return total;
}

bool QVCatalogueTableRows::Budget::holds() const
{
    return m_rows <= m_rowLimit && pageReads() <= m_pageReadLimit;
}

QVCatalogueTableRows::QVCatalogueTableRows(const QVCatalogueFileConnection& file, const QString& table,
                                           Budget& budget)
    : m_file(file)
    , m_table(table)
    , m_budget(budget)
{
}

QVCatalogueTableRows::~QVCatalogueTableRows() { sqlite3_finalize(m_statement); }

std::optional<QList<QVCatalogueTableRows::Range>> QVCatalogueTableRows::read(const Row& row,
                                                                           const std::function<bool()>& stopped)
{
    if (!prepare())
        return std::nullopt;
    // SQLite's own steps stop too, when asked or past the budget.
    const std::function<bool()> stop = [&] { return (stopped && stopped()) || !m_budget.holds(); };
    m_file.stopWhen(&stop);
    struct Unset {
        const QVCatalogueFileConnection& file;
        ~Unset() { file.stopWhen(nullptr); }
    } unset{m_file};

    QList<Range> passedOver;
    qint64 from = kFirstRowid;
    for (;;) {
        int rc = seek(from);
        std::optional<qint64> last;
        while (rc == SQLITE_ROW) {
            const qint64 id = sqlite3_column_int64(m_statement, 0);
            // A walk in order never comes back: the tree leads round.
            if (last && id <= *last) {
                rc = kLedBack;
                break;
            }
            if (++m_budget.m_rows % 4096 == 0 && stopped && stopped())
                return passedOver;
            if (!m_budget.holds())
                break;
            last = id;
            QVariantList values;
            values.reserve(m_columns - 1);
            for (int i = 1; i < m_columns; ++i)
                values.append(QVCatalogueFileConnection::value(m_statement, i));
            row(id, values);
            if (id == kLastRowid)
                return passedOver;
            rc = sqlite3_step(m_statement);
        }
        if (rc == SQLITE_DONE || (stopped && stopped()))
            return passedOver;
        const qint64 failedAt = last ? *last + 1 : from;
        std::optional<qint64> resume;
        if (m_budget.holds())
            resume = resumeAfter(failedAt);
        if (!m_budget.holds())
            m_budget.m_ranOut = true;
        if (!resume.has_value()) {
            passedOver.append({failedAt, kLastRowid});
            return passedOver;
        }
        const qint64 resumed = resume.value();
        if (resumed > failedAt)
            passedOver.append({failedAt, resumed - 1});
        from = resumed;
    }
}

bool QVCatalogueTableRows::prepare()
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

int QVCatalogueTableRows::seek(qint64 from)
{
    sqlite3_reset(m_statement);
    sqlite3_bind_int64(m_statement, 1, from);
    const int rc = sqlite3_step(m_statement);
    return rc == SQLITE_ROW && sqlite3_column_int64(m_statement, 0) < from ? kLedBack : rc;
}

bool QVCatalogueTableRows::works(qint64 from)
{
    const int rc = seek(from);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// The first start at or after `failedAt` that reads, as far as the steps
// find one; none when none does, or the budget ran out on the way.
std::optional<qint64> QVCatalogueTableRows::resumeAfter(qint64 failedAt)
{
    if (works(failedAt))
        return failedAt;
    qint64 failing = failedAt;
    qint64 working = 0;
    for (quint64 step = 1;; step = step > quint64(kLastRowid) / 2 ? quint64(kLastRowid) : step * 2) {
        if (!m_budget.holds())
            return std::nullopt;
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
        if (!m_budget.holds())
            return std::nullopt;
        const qint64 middle = plus(failing, distance(failing, working) / 2);
        (works(middle) ? working : failing) = middle;
    }
    return working;
}
