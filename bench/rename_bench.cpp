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
// start (a renamed photo that was followed). Beside each start, the bare
// limits of the same work: listing and stat()ing every file, and the same
// row inserts, reads, renames and removals through the catalogue's own
// connection in an empty catalogue of the same tables.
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
#include <QTimer>

#include <cstdio>
#include <functional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

struct CatalogueRow {
    qint64 id = 0;
    QString folder;
    QString name;
    qint64 size = 0;
};

QList<CatalogueRow> catalogueRows(QVDatabase& db)
{
    QList<CatalogueRow> rows;
    QVDatabaseResultSet result = db.executeQuery(
        QStringLiteral("select ImageFile.Id,Folder.RelativePath,ImageFile.FileName,ImageFile.FileSize "
                       "from ImageFile left join Folder on Folder.Id = ImageFile.FolderId"));
    const QRegularExpression slashes(QStringLiteral("^/+|/+$"));
    while (result.next())
        rows.append({result.value(0).toLongLong(), result.value(1).toString().remove(slashes), result.value(2).toString(),
                     result.value(3).toLongLong()});
    return rows;
}

// Prints how the catalogue's rows stand to the files on disk, and how many
// files kept the row their photo had before the start (told by folder and
// size, which no two photos of a folder share).
void printCheck(const Listing& files, const QList<CatalogueRow>& rows, const QList<CatalogueRow>& before)
{
    QHash<QString, qint64> rowAt;
    int twice = 0, withoutFile = 0, otherSize = 0;
    for (const CatalogueRow& row : rows) {
        const QString path = row.folder + QLatin1Char('/') + row.name;
        if (rowAt.contains(path)) {
            ++twice;
            continue;
        }
        rowAt.insert(path, row.id);
        const auto folder = files.constFind(row.folder);
        const auto file = folder == files.cend() ? QMap<QString, qint64>::const_iterator() : folder->constFind(row.name);
        if (folder == files.cend() || file == folder->cend())
            ++withoutFile;
        else if (*file != row.size)
            ++otherSize;
    }
    QHash<QString, qint64> idBefore;
    for (const CatalogueRow& row : before)
        idBefore.insert(row.folder + QLatin1Char('/') + QString::number(row.size), row.id);
    int withoutRow = 0, followed = 0;
    for (auto folder = files.cbegin(); folder != files.cend(); ++folder)
        for (auto file = folder->cbegin(); file != folder->cend(); ++file) {
            const auto row = rowAt.constFind(folder.key() + QLatin1Char('/') + file.key());
            if (row == rowAt.cend())
                ++withoutRow;
            else if (idBefore.value(folder.key() + QLatin1Char('/') + QString::number(*file)) == *row)
                ++followed;
        }
    std::printf("files %lld\nrows %lld\ntwice %d\nwithoutfile %d\nwithoutrow %d\nothersize %d\nfollowed %d\nbefore %lld\n",
                (long long)fileCount(files), (long long)rows.size(), twice, withoutFile, withoutRow, otherSize,
                followed, (long long)before.size());
}

int runChild(int& argc, char** argv, bool first, const QString& library)
{
    QApplication app(argc, argv);
    nameApplication();
    const Listing files = listing(library);
    const qsizetype count = fileCount(files);
    QVAppDelegate delegate(QVAppComposition::services());
    awakeDelegate(app, delegate);
    const QList<CatalogueRow> before = first ? QList<CatalogueRow>() : catalogueRows(*delegate.mainFileDb());
    const double timeout = qEnvironmentVariableIsSet("LARKSPIN_RENAME_BENCH_TIMEOUT")
        ? qEnvironmentVariableIntValue("LARKSPIN_RENAME_BENCH_TIMEOUT")
        : 3600;

    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, &delegate, &QVAppDelegate::applicationDidFinishLaunching);
    if (first)
        QTimer::singleShot(0, &delegate, [&] {
            QVSourceListCommands(delegate, QVSourceListCommands::sourceListOf(delegate)).doAddFolder(library);
        });

    bool seenScan = false;
    int resumed = 0;
    // The thumbnails' time is the last poll that found their queue at work.
    double idleSince = -1, settled = -1, thumbs = 0;
    const auto finish = [&] {
        std::printf("settled %.3f\nthumbs %.3f\nresumed %d\nshown %lld\n", settled, thumbs, resumed,
                    (long long)shownPhotos(delegate));
        printCheck(files, catalogueRows(*delegate.mainFileDb()), before);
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
            if ((seenScan || now > 10) && ((whole && now - idleSince >= 2) || now - idleSince >= 20))
                settled = idleSince;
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
            const Figures figures = runForFigures(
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
    const auto ratio = [&](const char* name, qsizetype of, qsizetype to) {
        std::printf("%-36s", name);
        for (qsizetype b = 0; b < builds.size(); ++b) {
            const double measured = results.at(of).at(b).value("settled", -1);
            const double against = results.at(to).at(b).value("settled", -1);
            std::printf(" %9.2fx", measured > 0 && against > 0 ? measured / against : 0.0);
        }
        std::printf("\n");
    };
    ratio("renamed / first catalogue", 2, 0);
    ratio("renumbered / unchanged start", 3, 1);
    std::printf("(! marks a start whose catalogue was wrong afterwards)\n");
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
    "disk, beside the bare listing and catalogue work of the same changes.\n"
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
