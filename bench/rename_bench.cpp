// Starts of the whole program after photos were renamed while it was closed,
// beside a first catalogue and a start with nothing changed. Makes camera
// folders of photos ("100PHOTO"..., "IMG_0000.JPG"..., each of its own size
// and capture time; 2 folders of 10,000 by default, FOLDERSxPHOTOS as
// arguments or in LARKSPIN_RENAME_BENCH_SIZES="2x10000,60x1000,10x10000")
// under LARKSPIN_RENAME_BENCH_DIR (default /tmp) and times, one library
// after the other, each start in a process of its own composed as the
// executable composes it, with a home of its own and an offscreen window:
//   1. the first catalogue: the library added as a root folder;
//   2. a start with nothing changed;
//   3. a start after every photo was given a new prefix ("TRIP_0000.JPG");
//   4. a start after the first folder was renumbered: its first photo
//      deleted and each other moved down one name;
// each until the scan has settled (no scan for 2 s with every file shown,
// or no scan for 20 s); the child then waits, untimed, for the thumbnails,
// so that the next start finds them built. After each start the catalogue
// is checked against the disk: one row per file, none at a name twice, none
// without its file or at a file of another size (the sizes of a folder's
// photos differ), and how many photos kept the row they had before the
// start (a renamed photo that was followed). While the child runs, a
// thread of its own with a read-only connection of its own notes each
// commit to the catalogue and checks the rows the same way after commits,
// so that a start tells when its catalogue was right beside when its scan
// work ended; the parent takes each child's peak resident memory from the
// kernel when it waits for it. Beside each start, the bare limits of the
// same work: listing and stat()ing every file, and the same row inserts,
// reads, renames and removals through the catalogue's own connection in an
// empty catalogue of the same tables.
// With --build DIR, given more than once, each start runs with each build's
// rename_bench in turn on the same library, each build with a home of its
// own, the order turned round from one start to the next.
#include "BenchLibrary.h"
#include "app/QVAppComposition.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "mainwindow/QVSourceListCommands.h"
#include "platform/OperationQueue.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace benchlibrary;

// Every regular file below `root` with readdir and a stat of each entry,
// hidden entries left out: `each(folder, name, size)`, the folder relative
// to the root ("" for the root itself).
template <typename Each>
void walkFiles(const QByteArray& root, const QByteArray& folder, const Each& each)
{
    DIR* dir = ::opendir(folder.isEmpty() ? root.constData() : (root + '/' + folder).constData());
    if (!dir)
        return;
    QList<QByteArray> below;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (entry->d_name[0] == '.' || ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            below.append(folder.isEmpty() ? QByteArray(entry->d_name) : folder + '/' + entry->d_name);
        else if (S_ISREG(st.st_mode))
            each(folder, entry->d_name, qint64(st.st_size));
    }
    ::closedir(dir);
    for (const QByteArray& next : below)
        walkFiles(root, next, each);
}

// The files of a library: folder below the root -> name -> size.
using Listing = QMap<QString, QMap<QString, qint64>>;

Listing listing(const QString& root)
{
    Listing files;
    walkFiles(QFile::encodeName(root), {}, [&](const QByteArray& folder, const char* name, qint64 size) {
        files[QFile::decodeName(folder)].insert(QFile::decodeName(name), size);
    });
    return files;
}

qsizetype fileCount(const Listing& files)
{
    qsizetype count = 0;
    for (const auto& folder : files)
        count += folder.size();
    return count;
}

// ---- The measured program (a child process) ----------------------------------

// How the catalogue's rows stand to the files on disk.
struct Check {
    qint64 rows = 0;
    qint64 twice = 0;
    qint64 withoutFile = 0;
    qint64 withoutRow = 0;
    qint64 otherSize = 0;
    // Files whose row is the one their photo had before the start.
    qint64 followed = 0;

    bool right(qsizetype files) const
    {
        return rows == files && twice == 0 && withoutFile == 0 && withoutRow == 0 && otherSize == 0;
    }
};

// A folder's photo rows by name, the first row at a name kept, with their
// count and how many more were at a name already taken.
struct FolderRows {
    QHash<QString, std::pair<qint64, qint64>> atName; // name -> (row id, size)
    qint64 count = 0;
    qint64 twice = 0;
};

// The rows of each folder before a start: folder -> size -> row id (told by
// size, which no two photos of a folder share).
using RowsBySize = QHash<QString, QHash<qint64, qint64>>;

// One statement on a connection of the reader's own.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void rebind(qint64 value)
    {
        sqlite3_reset(m_statement);
        sqlite3_bind_int64(m_statement, 1, value);
    }
    bool step() { return m_statement && sqlite3_step(m_statement) == SQLITE_ROW; }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column)),
                                 sqlite3_column_bytes(m_statement, column));
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// The program's catalogue read through a read-only connection of its own,
// folder by folder in one read transaction, so that a check holds one
// folder's rows at a time and never waits for the program's writes (the
// catalogue logs ahead of its writes).
class CatalogueReader {
public:
    explicit CatalogueReader(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~CatalogueReader() { sqlite3_close(m_db); }
    CatalogueReader(const CatalogueReader&) = delete;
    CatalogueReader& operator=(const CatalogueReader&) = delete;

    // A number that changes whenever another connection commits.
    qint64 dataVersion()
    {
        Statement version(m_db, "pragma data_version");
        return version.step() ? version.integer(0) : -1;
    }

    Check check(const Listing& files, const RowsBySize& before)
    {
        Check check;
        QSet<QString> seen;
        eachFolder([&](const QString& folder, const FolderRows& rows) {
            seen.insert(folder);
            check.rows += rows.count;
            check.twice += rows.twice;
            const auto disk = files.constFind(folder);
            for (auto row = rows.atName.cbegin(); row != rows.atName.cend(); ++row) {
                const auto file = disk == files.cend() ? QMap<QString, qint64>::const_iterator() : disk->constFind(row.key());
                if (disk == files.cend() || file == disk->cend())
                    ++check.withoutFile;
                else if (*file != row->second)
                    ++check.otherSize;
            }
            if (disk == files.cend())
                return;
            const QHash<qint64, qint64> bySize = before.value(folder);
            for (auto file = disk->cbegin(); file != disk->cend(); ++file) {
                const auto row = rows.atName.constFind(file.key());
                if (row == rows.atName.cend())
                    ++check.withoutRow;
                else if (bySize.value(*file, -1) == row->first)
                    ++check.followed;
            }
        });
        for (auto folder = files.cbegin(); folder != files.cend(); ++folder)
            if (!seen.contains(folder.key()))
                check.withoutRow += folder->size();
        return check;
    }

    RowsBySize rowsBySize()
    {
        RowsBySize rows;
        eachFolder([&](const QString& folder, const FolderRows& folderRows) {
            QHash<qint64, qint64>& bySize = rows[folder];
            for (const auto& [id, size] : folderRows.atName)
                bySize.insert(size, id);
        });
        return rows;
    }

private:
    // Each folder's rows, the folder relative to the root ("" for the root
    // itself, and for rows of no folder).
    template <typename Each>
    void eachFolder(const Each& each)
    {
        if (!m_db)
            return;
        sqlite3_exec(m_db, "begin", nullptr, nullptr, nullptr);
        {
            QMap<QString, QList<qint64>> folders;
            Statement folderRows(m_db, "select Id, RelativePath from Folder");
            const QRegularExpression slashes(QStringLiteral("^/+|/+$"));
            while (folderRows.step())
                folders[folderRows.text(1).remove(slashes)].append(folderRows.integer(0));
            Statement rows(m_db, "select Id, FileName, FileSize from ImageFile where FolderId = ?");
            Statement homeless(m_db,
                               "select Id, FileName, FileSize from ImageFile where FolderId is null "
                               "or FolderId not in (select Id from Folder)");
            const auto take = [](Statement& statement, FolderRows& into) {
                while (statement.step()) {
                    ++into.count;
                    const QString name = statement.text(1);
                    if (into.atName.contains(name))
                        ++into.twice;
                    else
                        into.atName.insert(name, {statement.integer(0), statement.integer(2)});
                }
            };
            FolderRows withoutFolder;
            take(homeless, withoutFolder);
            if (!folders.contains(QString()) && withoutFolder.count > 0)
                each(QString(), withoutFolder);
            for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder) {
                FolderRows folderRows = folder.key().isEmpty() ? withoutFolder : FolderRows();
                for (const qint64 id : *folder) {
                    rows.rebind(id);
                    take(rows, folderRows);
                }
                each(folder.key(), folderRows);
            }
        }
        sqlite3_exec(m_db, "commit", nullptr, nullptr, nullptr);
    }

    sqlite3* m_db = nullptr;
};

// What a start's catalogue went through while the program ran, followed
// from a thread and a connection of their own: the time of the last commit
// as the catalogue's data version tells it (polled every 10 ms), and after
// commits a check of the rows against the files, spaced so that checking
// takes at most a fifth of the thread's time, with a last check when it
// stops. The catalogue became right, and stayed right, at a commit after
// `rightFrom` (the start of the last check that found it wrong, 0 when none
// did) and by `rightAt` (the start of the first check of those after it).
class CatalogueWatch {
public:
    CatalogueWatch(const QString& path, const Listing& files, const QElapsedTimer& clock)
        : m_thread([this, path, &files, clock] { follow(path, files, clock); })
    {
    }
    ~CatalogueWatch() { stop(); }
    CatalogueWatch(const CatalogueWatch&) = delete;
    CatalogueWatch& operator=(const CatalogueWatch&) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Once stopped.
    void print() const
    {
        std::printf("rightfrom %.3f\nrightat %.3f\nlastwrite %.3f\nchecks %d\n", m_rightFrom, m_rightAt, m_lastWrite,
                    m_checks);
    }

private:
    void follow(const QString& path, const Listing& files, const QElapsedTimer& clock)
    {
        CatalogueReader reader(path);
        const qsizetype count = fileCount(files);
        qint64 version = reader.dataVersion();
        bool changed = true;
        double nextCheck = 0, wrongAt = 0;
        for (bool last = false; !last;) {
            last = m_stop;
            const double now = seconds(clock);
            const qint64 seen = reader.dataVersion();
            if (seen != version) {
                version = seen;
                m_lastWrite = now;
                changed = true;
            }
            if (changed && (last || now >= nextCheck)) {
                changed = false;
                const bool right = reader.check(files, {}).right(count);
                ++m_checks;
                nextCheck = now + 5 * (seconds(clock) - now);
                if (!right) {
                    wrongAt = now;
                    m_rightFrom = m_rightAt = -1;
                } else if (m_rightAt < 0) {
                    m_rightFrom = wrongAt;
                    m_rightAt = now;
                }
            }
            if (!last)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::atomic<bool> m_stop = false;
    // Written by the thread, read once it has been joined.
    double m_rightFrom = -1;
    double m_rightAt = -1;
    double m_lastWrite = -1;
    int m_checks = 0;
    std::thread m_thread;
};

// The process's own peak resident memory so far, in MiB.
double peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// Prints how the catalogue's rows stand to the files on disk.
void printCheck(const Listing& files, const Check& check, const RowsBySize& before)
{
    qsizetype rowsBefore = 0;
    for (const auto& folder : before)
        rowsBefore += folder.size();
    std::printf("files %lld\nrows %lld\ntwice %lld\nwithoutfile %lld\nwithoutrow %lld\nothersize %lld\nfollowed "
                "%lld\nbefore %lld\n",
                (long long)fileCount(files), (long long)check.rows, (long long)check.twice,
                (long long)check.withoutFile, (long long)check.withoutRow, (long long)check.otherSize,
                (long long)check.followed, (long long)rowsBefore);
}

int runChild(int& argc, char** argv, bool first, const QString& library)
{
    QApplication app(argc, argv);
    nameApplication();
    const Listing files = listing(library);
    const qsizetype count = fileCount(files);
    QVAppDelegate delegate(QVAppComposition::services());
    awakeDelegate(app, delegate);
    const QString cataloguePath = delegate.mainFileDb()->databasePath();
    const RowsBySize before = first ? RowsBySize() : CatalogueReader(cataloguePath).rowsBySize();
    const double timeout = qEnvironmentVariableIsSet("LARKSPIN_RENAME_BENCH_TIMEOUT")
        ? qEnvironmentVariableIntValue("LARKSPIN_RENAME_BENCH_TIMEOUT")
        : 3600;

    QElapsedTimer clock;
    clock.start();
    CatalogueWatch watch(cataloguePath, files, clock);
    QTimer::singleShot(0, &delegate, &QVAppDelegate::applicationDidFinishLaunching);
    if (first)
        QTimer::singleShot(0, &delegate, [&] {
            QVSourceListCommands(delegate, QVSourceListCommands::sourceListOf(delegate)).doAddFolder(library);
        });

    bool seenScan = false;
    int resumed = 0;
    // The thumbnails' time is the last poll that found their queue at work.
    double idleSince = -1, settled = -1, thumbs = 0, peakSettled = -1;
    const auto finish = [&] {
        watch.stop();
        const double peakEnd = peakResident();
        std::printf("settled %.3f\nthumbs %.3f\nresumed %d\nshown %lld\npeaksettled %.1f\npeakend %.1f\n", settled,
                    thumbs, resumed, (long long)shownPhotos(delegate), peakSettled, peakEnd);
        watch.print();
        printCheck(files, CatalogueReader(cataloguePath).check(files, before), before);
        std::fflush(stdout);
        QCoreApplication::quit();
    };
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const double now = seconds(clock);
        const bool building = delegate.buildThumbOperationQueue()->operationCount() != 0;
        thumbs = building ? now : thumbs;
        if (scanning(delegate) && now <= timeout) {
            // A scan after the settled time: that time was no settlement.
            seenScan = true;
            resumed += settled >= 0 ? 1 : 0;
            idleSince = settled = -1;
            return;
        }
        if (idleSince < 0)
            idleSince = now;
        if (settled < 0 && now <= timeout) {
            const bool whole = shownPhotos(delegate) == count;
            if ((seenScan || now > 10) && ((whole && now - idleSince >= 2) || now - idleSince >= 20)) {
                settled = idleSince;
                peakSettled = peakResident();
            }
            return;
        }
        if (now > timeout || (!building && now - std::max(thumbs, settled) >= 1)) {
            poll.stop();
            finish();
        }
    });
    poll.start();
    return app.exec();
}

// ---- The bare limits -------------------------------------------------------------

double timeWalk(const QString& root)
{
    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    walkFiles(QFile::encodeName(root), {}, [&](const QByteArray&, const char*, qint64 size) { bytes += size; });
    return bytes > 0 ? seconds(timer) : 0;
}

// An empty catalogue of the program's tables whose rows follow the library's
// files through the same inserts, reads, renames and removals as the
// program's catalogue, each step one transaction.
class BareCatalogue {
public:
    explicit BareCatalogue(const QString& path) : m_db(path)
    {
        QFile::remove(path);
        m_db.open();
        m_db.checkTables_FilesDb();
        m_alias = m_db.insertFolderAliasWithData({}, 0, path, 0);
    }

    double insert(const Listing& files)
    {
        QElapsedTimer timer;
        timer.start();
        m_db.beginTransaction();
        for (auto folder = files.cbegin(); folder != files.cend(); ++folder) {
            const qint64 folderId = m_db.insertFolderWithAliasId(m_alias, folder.key());
            m_folders.insert(folder.key(), folderId);
            for (auto file = folder->cbegin(); file != folder->cend(); ++file)
                m_rows[folder.key()].append(
                    {m_db.insertImageFileWithDictionary({{QStringLiteral("FolderId"), folderId},
                                                         {QStringLiteral("FileName"), file.key()},
                                                         {QStringLiteral("FileSize"), *file},
                                                         {QStringLiteral("ModificationDate"), 0.0}}),
                     file.key()});
        }
        m_db.commit();
        return seconds(timer);
    }

    // Every folder's rows, as a start reads them.
    double read()
    {
        QElapsedTimer timer;
        timer.start();
        qint64 bytes = 0;
        for (const qint64 folderId : std::as_const(m_folders)) {
            QVDatabaseResultSet result = m_db.executeQuery(
                QStringLiteral("select Id,FileName,FileSize,ModificationDate from ImageFile where FolderId = ?"),
                {folderId});
            while (result.next())
                bytes += result.value(2).toLongLong();
        }
        return bytes > 0 ? seconds(timer) : 0;
    }

    // Each folder's rows, in the order of their names, take the folder's
    // names now in order; where a folder has fewer names, its first rows
    // are removed (the photos deleted before a renumbering).
    double follow(const Listing& files)
    {
        QElapsedTimer timer;
        timer.start();
        m_db.beginTransaction();
        for (auto folder = files.cbegin(); folder != files.cend(); ++folder) {
            QList<Row>& rows = m_rows[folder.key()];
            const QStringList names = folder->keys();
            while (rows.size() > names.size())
                m_db.removeImageFileWithFileId(rows.takeFirst().id);
            for (qsizetype i = 0; i < rows.size(); ++i)
                if (rows[i].name != names.at(i)) {
                    rows[i].name = names.at(i);
                    m_db.updateImageFileWithIdFileName(rows[i].id, rows[i].name);
                }
        }
        m_db.commit();
        return seconds(timer);
    }

private:
    struct Row {
        qint64 id;
        QString name;
    };
    QVDatabase m_db;
    qint64 m_alias = 0;
    QMap<QString, qint64> m_folders;
    QMap<QString, QList<Row>> m_rows;
};

// ---- The changes made while the program is closed ---------------------------

bool renameFile(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Every photo's prefix (up to its first "_") becomes "TRIP".
bool renameAll(const QString& library, const Listing& files)
{
    for (auto folder = files.cbegin(); folder != files.cend(); ++folder) {
        const QString path = library + QLatin1Char('/') + folder.key() + QLatin1Char('/');
        for (const QString& name : folder->keys())
            if (!renameFile(path + name, path + QStringLiteral("TRIP") + name.mid(name.indexOf(QLatin1Char('_')))))
                return false;
    }
    return true;
}

// The first folder's first photo deleted, and each other one moved to the
// name before it.
bool renumberFirstFolder(const QString& library, const Listing& files)
{
    const QString path = library + QLatin1Char('/') + files.firstKey() + QLatin1Char('/');
    const QStringList names = files.first().keys();
    if (!QFile::remove(path + names.first()))
        return false;
    for (qsizetype i = 1; i < names.size(); ++i)
        if (!renameFile(path + names.at(i), path + names.at(i - 1)))
            return false;
    return true;
}

// ---- The parent ----------------------------------------------------------------

using Figures = QMap<QString, double>;

// The figures of a child run as `program` with `arguments` in
// `environment`, its errors going to ours, with its peak resident memory in
// MiB as "peak" (the kernel's count for the child, given when it is waited
// for: the largest of its own and of the processes it waited for).
Figures runWithPeak(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QList<QByteArray> argumentBytes = {QFile::encodeName(program)};
    for (const QString& argument : arguments)
        argumentBytes.append(QFile::encodeName(argument));
    QList<QByteArray> environmentBytes;
    for (const QString& entry : environment.toStringList())
        environmentBytes.append(entry.toLocal8Bit());
    const auto pointers = [](QList<QByteArray>& strings) {
        QList<char*> all;
        for (QByteArray& string : strings)
            all.append(string.data());
        all.append(nullptr);
        return all;
    };
    QList<char*> argv = pointers(argumentBytes);
    QList<char*> envp = pointers(environmentBytes);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv.first(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    QByteArray output;
    char buffer[4096];
    for (ssize_t got; spawned == 0 && (got = ::read(out[0], buffer, sizeof buffer)) != 0;)
        if (got > 0)
            output.append(buffer, got);
        else if (errno != EINTR)
            break;
    ::close(out[0]);
    if (spawned != 0)
        return {};
    int status = 0;
    rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s ended with status %d\n", qPrintable(program), status);
    Figures figures = figuresOf(output);
    figures.insert(QStringLiteral("peak"), double(usage.ru_maxrss) / 1024);
    return figures;
}

struct Build {
    QString label;
    QString program;
};

struct Step {
    const char* name;
    bool first;
    // What changes on disk before the start (none for the first two).
    std::function<bool(const QString& library, const Listing& files)> change;
    // The catalogue's bare work for the start.
    std::function<double(BareCatalogue& bare, const Listing& files)> bare;
};

const QList<Step>& steps()
{
    static const QList<Step> all = {
        {"first catalogue", true, {}, [](BareCatalogue& bare, const Listing& files) { return bare.insert(files); }},
        {"unchanged start", false, {}, [](BareCatalogue& bare, const Listing&) { return bare.read(); }},
        {"renamed start", false, renameAll, [](BareCatalogue& bare, const Listing& files) { return bare.follow(files); }},
        {"renumbered start", false, renumberFirstFolder,
         [](BareCatalogue& bare, const Listing& files) { return bare.follow(files); }},
    };
    return all;
}

bool right(const Figures& f)
{
    return f.value("settled", -1) >= 0 && f.value("resumed") == 0 && f.value("twice") == 0
        && f.value("withoutfile") == 0 && f.value("withoutrow") == 0 && f.value("othersize") == 0
        && f.value("rows") == f.value("files") && f.value("shown") == f.value("files");
}

void printStart(const Build& build, const Step& step, const Figures& f)
{
    std::printf("  %-10s %-17s %8.2f s (thumbnails %.2f s): %.0f files, %.0f rows, %.0f twice, %.0f without a file, "
                "%.0f files without a row, %.0f at another size, %.0f of %.0f kept their row, %.0f shown, %.0f "
                "scans after settling: %s\n",
                qPrintable(build.label), step.name, f.value("settled", -1), f.value("thumbs", -1), f.value("files"),
                f.value("rows"), f.value("twice"), f.value("withoutfile"), f.value("withoutrow"),
                f.value("othersize"), f.value("followed"), f.value("before"), f.value("shown"), f.value("resumed"),
                right(f) ? "right" : "WRONG");
    std::printf("  %-10s %-17s catalogue right from %.2f-%.2f s (%.0f checks), last write %.2f s, scan work ended "
                "%.2f s; peak memory %.1f MiB (%.1f MiB when settled, %.1f MiB its own at the end)\n",
                "", "", f.value("rightfrom", -1), f.value("rightat", -1), f.value("checks"), f.value("lastwrite", -1),
                f.value("settled", -1), f.value("peak", -1), f.value("peaksettled", -1), f.value("peakend", -1));
    std::fflush(stdout);
}

struct Size {
    int folders;
    int perFolder;
};

// Runs every step on one library; answers false when the library could not
// be made or changed.
bool runLibrary(const Size& size, const QString& base, const QList<Build>& builds)
{
    const int count = size.folders * size.perFolder;
    const QString root = base + QStringLiteral("/larkspin-rename-%1x%2").arg(size.folders).arg(size.perFolder);
    const QString library = root + QStringLiteral("/Library");
    QDir(root).removeRecursively();
    QElapsedTimer made;
    made.start();
    if (!makeCameraLibrary(library, size.folders, size.perFolder)) {
        std::fprintf(stderr, "cannot make the library at %s\n", qPrintable(library));
        return false;
    }
    ::sync();
    std::printf("\n%d photos in %d folders of %d, made in %.1f s\n", count, size.folders, size.perFolder, seconds(made));
    std::fflush(stdout);
    BareCatalogue bare(root + QStringLiteral("/bare.db"));
    // Per step: each build's figures, and the bare limits.
    QList<QList<Figures>> results;
    QList<std::pair<double, double>> limits;
    for (qsizetype s = 0; s < steps().size(); ++s) {
        const Step& step = steps().at(s);
        if (step.change) {
            QElapsedTimer changed;
            changed.start();
            if (!step.change(library, listing(library))) {
                std::fprintf(stderr, "cannot change the library for the %s\n", step.name);
                return false;
            }
            ::sync();
            std::printf("  (changed on disk for the %s in %.2f s)\n", step.name, seconds(changed));
        }
        const Listing files = listing(library);
        limits.append({timeWalk(library), step.bare(bare, files)});
        results.append(QList<Figures>(builds.size()));
        for (qsizetype b = 0; b < builds.size(); ++b) {
            const qsizetype which = (b + s) % builds.size();
            const Build& build = builds.at(which);
            const QString home = root + QStringLiteral("/home-%1").arg(which);
            if (step.first)
                QDir(home).removeRecursively();
            const Figures figures = runWithPeak(
                build.program, {QStringLiteral("--child"), step.first ? QStringLiteral("first") : QStringLiteral("later"), library},
                programEnvironment(home));
            printStart(build, step, figures);
            results.last()[which] = figures;
        }
    }
    QDir(root).removeRecursively();

    std::printf("\n%d photos in %d folders of %d:\n%-36s", count, size.folders, size.perFolder, "seconds");
    for (const Build& build : builds)
        std::printf(" %10s", qPrintable(build.label));
    std::printf(" %10s %10s\n", "list+stat", "sqlite");
    for (qsizetype s = 0; s < steps().size(); ++s) {
        std::printf("%-36s", steps().at(s).name);
        for (const Figures& f : results.at(s)) {
            std::printf(" %9.2f%s", f.value("settled", -1), right(f) ? " " : "!");
        }
        std::printf(" %10.3f %10.3f\n", limits.at(s).first, limits.at(s).second);
    }
    const auto ratio = [&](const char* name, qsizetype of, qsizetype to, const char* figure = "settled") {
        std::printf("%-36s", name);
        for (qsizetype b = 0; b < builds.size(); ++b) {
            const double measured = results.at(of).at(b).value(figure, -1);
            const double against = results.at(to).at(b).value(figure, -1);
            std::printf(" %9.2fx", measured > 0 && against > 0 ? measured / against : 0.0);
        }
        std::printf("\n");
    };
    ratio("renamed / first catalogue", 2, 0);
    ratio("renumbered / unchanged start", 3, 1);
    std::printf("(! marks a start whose catalogue was wrong afterwards)\n");
    const auto figureRows = [&](const char* title, const char* figure, const char* format) {
        std::printf("%-36s", title);
        for (const Build& build : builds)
            std::printf(" %10s", qPrintable(build.label));
        std::printf("\n");
        for (qsizetype s = 0; s < steps().size(); ++s) {
            std::printf("%-36s", steps().at(s).name);
            for (const Figures& f : results.at(s))
                std::printf(format, f.value(figure, -1));
            std::printf("\n");
        }
    };
    figureRows("catalogue right by (s)", "rightat", " %10.2f");
    figureRows("last catalogue write (s)", "lastwrite", " %10.2f");
    figureRows("peak memory (MiB)", "peak", " %10.1f");
    ratio("renamed / first catalogue memory", 2, 0, "peak");
    std::printf("(the catalogue became right at a commit by the time above, after the check before it; the scan's\n"
                "work ended at the seconds of the first table)\n");
    std::fflush(stdout);
    return true;
}

} // namespace

const char kUsage[] =
    "usage: rename_bench [--build [LABEL=]DIR]... [FOLDERSxPHOTOS...]\n"
    "Times starts of the program on generated camera folders (default 2x10000,\n"
    "or LARKSPIN_RENAME_BENCH_SIZES=2x10000,60x1000,10x10000): the first\n"
    "catalogue, a start with nothing changed, one after every photo was renamed\n"
    "and one after the first folder was renumbered, each checked against the\n"
    "disk, beside the bare listing and catalogue work of the same changes, with\n"
    "when each start's catalogue was right and its peak resident memory.\n"
    "  --build [LABEL=]DIR            run each start with DIR/rename_bench too,\n"
    "                                 builds in turn (default: this program)\n"
    "  LARKSPIN_RENAME_BENCH_DIR=DIR  where the libraries are made (default /tmp)\n"
    "  LARKSPIN_RENAME_BENCH_TIMEOUT=S  longest start in seconds (default 3600)\n";

int main(int argc, char** argv)
{
    static int childArgc = 1;
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0)
        return runChild(childArgc, argv, qstrcmp(argv[2], "first") == 0, QString::fromLocal8Bit(argv[3]));

    // Asking for help, or an argument that is neither a build nor a size,
    // never starts the long run.
    const QRegularExpression sizePattern(QStringLiteral("^(\\d+)x(\\d+)$"));
    QList<Build> builds;
    QStringList sizes;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--build") && i + 1 < argc) {
            const QString value = QString::fromLocal8Bit(argv[++i]);
            const qsizetype equals = value.indexOf(QLatin1Char('='));
            const QString dir = QDir::cleanPath(value.mid(equals + 1));
            // Unnamed, a build is called by the folder that holds it.
            builds.append({equals > 0 ? value.left(equals) : QFileInfo(QFileInfo(dir).absolutePath()).fileName(),
                           QFileInfo(dir + QStringLiteral("/rename_bench")).absoluteFilePath()});
            continue;
        }
        if (!sizePattern.match(argument).hasMatch()) {
            const bool help = argument == QLatin1String("--help") || argument == QLatin1String("-h");
            std::fputs(kUsage, help ? stdout : stderr);
            return help ? 0 : 2;
        }
        sizes.append(argument);
    }
    if (sizes.isEmpty())
        sizes = QString::fromLocal8Bit(qgetenv("LARKSPIN_RENAME_BENCH_SIZES")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (sizes.isEmpty())
        sizes = {QStringLiteral("2x10000")};
    if (builds.isEmpty())
        builds.append({QStringLiteral("this"), QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))});
    for (const Build& build : builds)
        if (!QFileInfo(build.program).isExecutable()) {
            std::fprintf(stderr, "no rename_bench at %s\n", qPrintable(build.program));
            return 2;
        }
    const QString base = qEnvironmentVariableIsSet("LARKSPIN_RENAME_BENCH_DIR")
        ? QString::fromLocal8Bit(qgetenv("LARKSPIN_RENAME_BENCH_DIR"))
        : QStringLiteral("/tmp");
    for (const QString& size : sizes) {
        const QRegularExpressionMatch match = sizePattern.match(size);
        if (!match.hasMatch() || match.captured(1).toInt() <= 0 || match.captured(2).toInt() <= 1
            || !runLibrary({match.captured(1).toInt(), match.captured(2).toInt()}, base, builds))
            return 1;
    }
    return 0;
}
