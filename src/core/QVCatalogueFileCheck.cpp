#include "core/QVCatalogueFileCheck.h"

#include "core/QVCatalogueFileConnection.h"
#include "core/QVDatabase.h"
#include "platform/FileOperations.h"
#include "platform/Localized.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <functional>

namespace {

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

// The table of that name among `tables`; with `anyCase`, a name that
// differs only in case names it too (SQLite takes it for that table).
const QVDatabaseSchema::Table* tableNamed(const std::vector<QVDatabaseSchema::Table>& tables, const QString& name,
                                          bool anyCase = false)
{
    for (const auto& table : tables)
        if (name.compare(QLatin1String(table.name), anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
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
Finding walkPages(const QVCatalogueFileConnection& file)
{
    QStringList problems;
    const int rc = file.eachText(QStringLiteral("PRAGMA quick_check"), [&](const QString& line) { problems << line; });
    if (rc != SQLITE_DONE)
        return failure(rc);
    if (problems != QStringList{QStringLiteral("ok")})
        return {Outcome::Unusable,
                platform::localizedFormat(QStringLiteral("CatalogueDamaged"), firstProblem(problems.value(0)))};
    return {};
}

// Whether the file's version row names a later version than this program's
// for that file; a version table of another shape names none.
bool isOfLaterVersion(const QVCatalogueFileConnection& file, const std::vector<QVDatabaseSchema::Table>& tables,
                      int* rc)
{
    const char* ours = &tables == &QVDatabaseSchema::filesDbTables() ? QVDatabaseSchema::filesDbVersion
                                                                      : QVDatabaseSchema::thumbnailDbVersion;
    QString version;
    *rc = file.eachText(QStringLiteral("select Version from Version limit 1"),
                        [&](const QString& text) { version = text; });
    if (*rc == SQLITE_ERROR)
        *rc = SQLITE_DONE;
    return *rc == SQLITE_DONE && QVDatabaseSchema::isLaterVersion(version, ours);
}

struct SchemaEntry {
    QString type;
    QString name;
    QString table; // what an index or trigger is on
    qint64 rootPage = 0;
};

// A table of ours is a plain table with our columns (an older file may lack
// the ones the table check adds): not a virtual table, not one without row
// ids, and without generated columns, whose values no write of ours sets.
Finding compareTable(const QVCatalogueFileConnection& file, const SchemaEntry& entry,
                     const QVDatabaseSchema::Table& table, bool later)
{
    const QString quoted = QVDatabaseSchema::quoted(entry.name);
    const Finding notPlain{Outcome::Unusable, platform::localizedFormat(QStringLiteral("CatalogueForeignKind"),
                                                                        entry.name)};
    if (entry.rootPage == 0)
        return notPlain;
    int rc = file.eachRow(QStringLiteral("select rowid from %1 limit 0").arg(quoted), [](sqlite3_stmt*) {});
    if ((rc & 0xff) == SQLITE_ERROR)
        return notPlain;
    if (rc != SQLITE_DONE)
        return failure(rc);
    QStringList columns;
    bool generated = false;
    rc = file.eachRow(
        QStringLiteral("select name, hidden from pragma_table_xinfo(?)"),
        [&](sqlite3_stmt* row) {
            columns << QVCatalogueFileConnection::value(row, 0).toString();
            generated = generated || QVCatalogueFileConnection::value(row, 1).toLongLong() != 0;
        },
        {entry.name});
    if (rc != SQLITE_DONE)
        return failure(rc);
    if (generated || !QVDatabaseSchema::isOwnShape(table, columns, later))
        return {Outcome::Unusable, platform::localizedFormat(QStringLiteral("CatalogueForeignColumns"), entry.name)};
    return {};
}

// Only our own tables, each with our columns, and nothing that stands in
// for one of them (a view of its name) or runs on our writes (a trigger on
// one). A file of a later version, with all of our tables, may hold tables,
// columns, views and triggers of its own beside ours. Reading the schema
// also reads the header.
Finding compareTables(const QVCatalogueFileConnection& file, const std::vector<QVDatabaseSchema::Table>& tables)
{
    QList<SchemaEntry> entries;
    int rc = file.eachRow(QStringLiteral("select type, name, tbl_name, rootpage from sqlite_master order by rowid"),
                          [&](sqlite3_stmt* row) {
                              entries.append({QVCatalogueFileConnection::value(row, 0).toString(),
                                              QVCatalogueFileConnection::value(row, 1).toString(),
                                              QVCatalogueFileConnection::value(row, 2).toString(),
                                              QVCatalogueFileConnection::value(row, 3).toLongLong()});
                          });
    if (rc != SQLITE_DONE)
        return failure(rc);
    QStringList names;
    for (const SchemaEntry& entry : std::as_const(entries))
        if (entry.type == QLatin1String("table"))
            names << entry.name;
    // A later version's file holds every table of ours (the other file,
    // whose version numbers are not these, does not).
    bool later = names.contains(QLatin1String("Version")) && isOfLaterVersion(file, tables, &rc);
    if (rc != SQLITE_DONE)
        return failure(rc);
    for (const auto& table : tables)
        later = later && names.contains(QLatin1String(table.name));
    const auto foreign = [](const char* key, const QString& name, const QString& on = QString()) {
        return Finding{Outcome::Unusable, platform::localizedFormat(QString::fromLatin1(key), name, on)};
    };
    for (const SchemaEntry& entry : std::as_const(entries)) {
        if (entry.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) || entry.type == QLatin1String("index"))
            continue;
        const QVDatabaseSchema::Table* ours = tableNamed(tables, entry.name);
        const bool namedAsOurs = tableNamed(tables, entry.name, true) != nullptr;
        if (entry.type == QLatin1String("table")) {
            if (ours) {
                if (const Finding found = compareTable(file, entry, *ours, later); found.outcome != Outcome::Usable)
                    return found;
            } else if (namedAsOurs || !later) {
                return foreign("CatalogueForeignTable", entry.name);
            }
        } else if (entry.type == QLatin1String("view")) {
            if (namedAsOurs)
                return foreign("CatalogueForeignViewInPlace", entry.name);
            if (!later)
                return foreign("CatalogueForeignView", entry.name);
        } else if (entry.type == QLatin1String("trigger")) {
            if (tableNamed(tables, entry.table, true))
                return foreign("CatalogueForeignTriggerOnOurs", entry.name, entry.table);
            if (!later)
                return foreign("CatalogueForeignTrigger", entry.name);
        }
    }
    return {};
}

// Something that is not a file (a folder, a named pipe, a device, a link to
// one or to nothing) at the path or at one of the names SQLite opens beside
// it is never opened: a read of a pipe would wait for good.
std::optional<Finding> notAFile(const QString& path)
{
    using Kind = platform::RegularFile::Kind;
    for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
                                path + QStringLiteral("-journal")}) {
        const Kind kind = platform::RegularFile::kindOf(file);
        if (kind == Kind::Missing || kind == Kind::Regular)
            continue;
        if (kind == Kind::Unknown)
            return Finding{Outcome::Unavailable, QVCatalogueFileCheck::describe(kind)};
        QString what = QVCatalogueFileCheck::describe(kind);
        if (kind == Kind::Link) {
            const Kind target = platform::RegularFile::kindOf(file, true);
            if (target == Kind::Regular)
                continue;
            what = platform::localizedFormat(QStringLiteral("FileKindLinkTo"), QVCatalogueFileCheck::describe(target));
        }
        return Finding{Outcome::NotAFile, platform::localizedFormat(QStringLiteral("CatalogueNotAFile"), file, what)};
    }
    return std::nullopt;
}

} // namespace

QString QVCatalogueFileCheck::describe(platform::RegularFile::Kind kind)
{
    using Kind = platform::RegularFile::Kind;
    switch (kind) {
    case Kind::Missing:
        return platform::localized("FileKindNothing");
    case Kind::Regular:
        return platform::localized("FileKindFile");
    case Kind::Folder:
        return platform::localized("FileKindFolder");
    case Kind::Pipe:
        return platform::localized("FileKindPipe");
    case Kind::Socket:
        return platform::localized("FileKindSocket");
    case Kind::Device:
        return platform::localized("FileKindDevice");
    case Kind::Link:
        return platform::localized("FileKindLink");
    case Kind::Unknown:
        break;
    }
    return platform::localized("FileKindUnknown");
}

QVCatalogueFileCheck::Finding QVCatalogueFileCheck::inspect(const QString& path,
                                                            const std::vector<QVDatabaseSchema::Table>& tables,
                                                            Pages pages)
{
    if (const auto found = notAFile(path))
        return *found;
    if (!QFileInfo::exists(path))
        return {};
    const QVCatalogueFileConnection file(path);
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
    if (notAFile(path) || !QFileInfo::exists(path))
        return {};
    Finding found;
    {
        const QVCatalogueFileConnection file(path, QVCatalogueFileConnection::Access::ReadWrite);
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

QString QVCatalogueFileCheck::setAside(const QString& path, const QDate& date, int* error)
{
    const QString target = keptPathFor(path, date);
    return moveAside(path, target, error) ? target : QString();
}

QString QVCatalogueFileCheck::keptPathFor(const QString& path, const QDate& date)
{
    const QString stem = path + QStringLiteral(".broken-") + date.toString(Qt::ISODate);
    QString target = stem;
    for (int counter = 2; anyExists(companionsOf(target)); ++counter)
        target = stem + QLatin1Char('-') + QString::number(counter);
    return target;
}

bool QVCatalogueFileCheck::moveAside(const QString& path, const QString& keptPath, int* error)
{
    const QStringList from = companionsOf(path);
    const QStringList to = companionsOf(keptPath);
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
            return false;
        }
        moved << i;
    }
    return true;
}

bool QVCatalogueFileCheck::remove(const QString& path)
{
    bool removed = true;
    for (const QString& file : companionsOf(path))
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
            removed = QFile::remove(file) && removed;
    return removed;
}
