#include "core/QVCatalogueFileCheck.h"

#include "core/QVDatabase.h"
#include "platform/FileOperations.h"
#include "platform/Localized.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <functional>

namespace {

// A connection of the check's own to a file that exists: read and written
// (so that an interrupted transaction is rolled back as any connection
// would), never created; closed when it goes.
class CheckConnection {
public:
    explicit CheckConnection(const QString& path)
    {
        m_openResult = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        if (m_db) {
            sqlite3_extended_result_codes(m_db, 1);
            // Another program holding the file is waited for a while, never
            // for good: start-up goes on and opening the file tells the rest.
            sqlite3_busy_timeout(m_db, 5000);
        }
    }
    ~CheckConnection() { sqlite3_close_v2(m_db); }
    sqlite3* db() const { return m_db; }
    // From now on a long statement asks `cancelled` every few thousand
    // steps and stops when it answers YES.
    void stopWhen(const std::function<bool()>* cancelled) const
    {
        if (!cancelled) {
            sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
            return;
        }
        sqlite3_progress_handler(
            m_db, 4096, [](void* context) { return (*static_cast<const std::function<bool()>*>(context))() ? 1 : 0; },
            const_cast<std::function<bool()>*>(cancelled));
    }
    CheckConnection(const CheckConnection&) = delete;
    CheckConnection& operator=(const CheckConnection&) = delete;

    int openResult() const { return m_openResult; }
    // Runs `sql` (with `argument` bound to its one parameter, when it has
    // one), handing each row's first column as text to `row`; answers
    // SQLITE_DONE when every row came, else the failing call's result.
    int eachRow(const QString& sql, const std::function<void(const QString&)>& row,
                const QString& argument = QString()) const
    {
        sqlite3_stmt* statement = nullptr;
        const QByteArray text = sql.toUtf8();
        const QByteArray bound = argument.toUtf8();
        int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr);
        if (rc == SQLITE_OK && sqlite3_bind_parameter_count(statement) == 1)
            rc = sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
                row(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        }
        sqlite3_finalize(statement);
        return rc;
    }

private:
    sqlite3* m_db = nullptr;
    int m_openResult = SQLITE_OK;
};

using Finding = QVCatalogueFileCheck::Finding;
using Outcome = QVCatalogueFileCheck::Outcome;

// A failed call: SQLite's words for damage say the file is unusable; any
// other failure (permissions, I/O, a lock held elsewhere) is for now.
Finding failure(int rc)
{
    const QString words = QString::fromUtf8(sqlite3_errstr(rc));
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
        return {Outcome::Unusable, platform::localized("CatalogueNotADatabase")};
    case SQLITE_CORRUPT:
        return {Outcome::Unusable, platform::localizedFormat(QStringLiteral("CatalogueDamaged"), words)};
    default:
        return {Outcome::Unavailable, words};
    }
}

// The first problem a quick check lists, on one line and short.
QString firstProblem(const QString& line)
{
    QString problem = line;
    problem.remove(QStringLiteral("*** in database main ***"));
    problem = problem.simplified();
    if (problem.size() > 160)
        problem = problem.left(159) + QChar(0x2026);
    return problem;
}

const QVDatabaseSchema::Table* tableNamed(const std::vector<QVDatabaseSchema::Table>& tables, const QString& name)
{
    for (const auto& table : tables)
        if (name == QLatin1String(table.name))
            return &table;
    return nullptr;
}

QStringList companionsOf(const QString& path)
{
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
}

bool anyExists(const QStringList& paths)
{
    for (const QString& path : paths)
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            return true;
    return false;
}

} // namespace

namespace {

// The pages' quick check.
Finding walkPages(const CheckConnection& file)
{
    QStringList problems;
    const int rc = file.eachRow(QStringLiteral("PRAGMA quick_check"), [&](const QString& line) { problems << line; });
    if (rc != SQLITE_DONE)
        return failure(rc);
    if (problems != QStringList{QStringLiteral("ok")})
        return {Outcome::Unusable,
                platform::localizedFormat(QStringLiteral("CatalogueDamaged"), firstProblem(problems.value(0)))};
    return {};
}

// Whether the file's version row names a later version than this program's
// for that file; a version table of another shape names none.
bool isOfLaterVersion(const CheckConnection& file, const std::vector<QVDatabaseSchema::Table>& tables, int* rc)
{
    const char* ours = &tables == &QVDatabaseSchema::filesDbTables() ? QVDatabaseSchema::filesDbVersion
                                                                      : QVDatabaseSchema::thumbnailDbVersion;
    QString version;
    *rc = file.eachRow(QStringLiteral("select Version from Version limit 1"),
                       [&](const QString& text) { version = text; });
    if (*rc == SQLITE_ERROR)
        *rc = SQLITE_DONE;
    return *rc == SQLITE_DONE && QVDatabaseSchema::isLaterVersion(version, ours);
}

// Only our own tables, each with our columns (an older file may lack the
// ones the table check adds). A file of a later version, with all of our
// tables, may hold tables and columns of its own beside ours. Reading the
// schema also reads the header.
Finding compareTables(const CheckConnection& file, const std::vector<QVDatabaseSchema::Table>& tables)
{
    QStringList names;
    int rc = file.eachRow(QStringLiteral("select name from sqlite_master where type = 'table' order by rowid"),
                          [&](const QString& name) { names << name; });
    if (rc != SQLITE_DONE)
        return failure(rc);
    // A later version's file holds every table of ours (the other file,
    // whose version numbers are not these, does not).
    bool later = names.contains(QLatin1String("Version")) && isOfLaterVersion(file, tables, &rc);
    if (rc != SQLITE_DONE)
        return failure(rc);
    for (const auto& table : tables)
        later = later && names.contains(QLatin1String(table.name));
    for (const QString& name : std::as_const(names)) {
        if (name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            continue;
        const QVDatabaseSchema::Table* table = tableNamed(tables, name);
        if (!table && later)
            continue;
        if (!table)
            return {Outcome::Unusable, platform::localizedFormat(QStringLiteral("CatalogueForeignTable"), name)};
        QStringList columns;
        rc = file.eachRow(QStringLiteral("select name from pragma_table_info(?)"),
                          [&](const QString& column) { columns << column; }, name);
        if (rc != SQLITE_DONE)
            return failure(rc);
        if (!QVDatabaseSchema::isOwnShape(*table, columns, later))
            return {Outcome::Unusable, platform::localizedFormat(QStringLiteral("CatalogueForeignColumns"), name)};
    }
    return {};
}

} // namespace

QVCatalogueFileCheck::Finding QVCatalogueFileCheck::inspect(const QString& path,
                                                            const std::vector<QVDatabaseSchema::Table>& tables,
                                                            Pages pages)
{
    if (!QFileInfo::exists(path))
        return {};
    const CheckConnection file(path);
    if (file.openResult() != SQLITE_OK)
        return failure(file.openResult());
    if (pages == Pages::All) {
        const Finding walked = walkPages(file);
        if (walked.outcome != Outcome::Usable)
            return walked;
    }
    return compareTables(file, tables);
}

QString QVCatalogueFileCheck::emptyThumbnailStoreIfDamaged(const QString& path,
                                                           const std::function<bool()>& cancelled)
{
    if (!QFileInfo::exists(path))
        return {};
    Finding found;
    {
        const CheckConnection file(path);
        if (file.openResult() != SQLITE_OK)
            return {};
        file.stopWhen(&cancelled);
        found = walkPages(file);
        if (found.outcome == Outcome::Usable)
            found = compareTables(file, QVDatabaseSchema::thumbnailDbTables());
        if (found.outcome != Outcome::Unusable)
            return {};
        // SQLite's own reset, made for damaged files: the file becomes an
        // empty database under the locks every connection takes.
        file.stopWhen(nullptr);
        sqlite3_db_config(file.db(), SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
        const int rc = sqlite3_exec(file.db(), "VACUUM", nullptr, nullptr, nullptr);
        sqlite3_db_config(file.db(), SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
        if (rc != SQLITE_OK)
            return {};
    }
    QVDatabase store(path);
    if (!store.open())
        return {};
    store.checkTables_Thumbnail();
    return found.reason;
}

std::optional<QList<QVAliasCatalogue::FolderAliasRow>> QVCatalogueFileCheck::readableRoots(const QString& path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QVDatabase db(path);
    // Read as it is: its journal mode stays.
    db.setWriteAheadLogging(false);
    db.setBusyTimeout(5000);
    if (!db.open())
        return std::nullopt;
    const QString table = QStringLiteral("FolderAlias");
    if (!QVDatabaseSchema::isOwnShape(*QVDatabaseSchema::table(table), db.tableColumns(table)))
        return std::nullopt;
    return QVAliasCatalogue::folderAliasRows(db);
}

QString QVCatalogueFileCheck::setAside(const QString& path, const QDate& date, int* error)
{
    const QStringList from = companionsOf(path);
    const QString stem = path + QStringLiteral(".broken-") + date.toString(Qt::ISODate);
    QString target = stem;
    for (int counter = 2; anyExists(companionsOf(target)); ++counter)
        target = stem + QLatin1Char('-') + QString::number(counter);
    const QStringList to = companionsOf(target);

    // The write-ahead log moves with its file, so that the copy opens as
    // the file was and no new catalogue ever takes the old log for its own.
    QList<qsizetype> moved;
    for (qsizetype i = 0; i < from.size(); ++i) {
        if (i > 0 && !QFileInfo::exists(from.at(i)))
            continue;
        const int rc = platform::FileOperations::renameWithoutReplacing(from.at(i), to.at(i));
        if (rc != 0) {
            for (qsizetype back : std::as_const(moved))
                platform::FileOperations::renameWithoutReplacing(to.at(back), from.at(back));
            if (error)
                *error = rc;
            return {};
        }
        moved << i;
    }
    return target;
}

bool QVCatalogueFileCheck::remove(const QString& path)
{
    bool removed = true;
    for (const QString& file : companionsOf(path))
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
            removed = QFile::remove(file) && removed;
    return removed;
}
