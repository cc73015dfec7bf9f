// The whole program on large libraries, to show how its costs grow with the
// library. Makes libraries of small JPEG photos, 200 a folder (50,000 and
// 200,000 by default; LARKSPIN_SCALE_BENCH_SIZES="50000,200000,500000" or
// the sizes as arguments), under LARKSPIN_SCALE_BENCH_DIR (default /tmp),
// and for each runs the program twice in a process of its own, composed as
// the executable composes it, with its own home and an offscreen window:
//   1. a first start that adds the library as a root folder: the time until
//      the scan has catalogued and shown every row, the time until every
//      thumbnail is built, the peak memory of the program and its readers;
//   2. a later start of the same library: the main thread's busy time until
//      its re-scan and thumbnail checks have settled, its longest stall
//      (a 5 ms heartbeat's longest gap) and how many stalls passed 100 ms,
//      and the program's memory once idle; then a grouping change to
//      capture year > camera model, timed from the command until the last
//      publication is applied, with its longest stall.
// Each figure is printed beside its value per 1,000 photos. One run each;
// the libraries are removed afterwards unless LARKSPIN_SCALE_BENCH_KEEP is
// set (a kept library is used again by the next run).
#include "BenchLibrary.h"
#include "app/QVAppComposition.h"
#include "browser/QVImageBrowserView.h"
#include "controls/QVProgressIndicator.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSourceListCommands.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVGroupType.h"
#include "platform/OperationQueue.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include <unistd.h>

namespace {

using namespace benchlibrary;

// ---- The measured program (a child process) ----------------------------------

// kB of a /proc status line ("VmHWM", "VmRSS") of a process, 0 when gone.
qint64 statusKilobytes(const QString& pid, const char* field)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

QStringList childProcesses()
{
    QStringList pids;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& pid : file.readAll().split(' '))
                if (!pid.trimmed().isEmpty())
                    pids.append(QString::fromLatin1(pid.trimmed()));
    }
    return pids;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

qint64 catalogueCount(QVAppDelegate& delegate, const QString& sql)
{
    QVDatabaseResultSet result = delegate.mainFileDb()->executeQuery(sql);
    return result.next() ? result.value(0).toLongLong() : -1;
}

qint64 thumbnailCount(QVAppDelegate& delegate)
{
    QVDatabaseResultSet result = delegate.mainThumbDb()->executeQuery(QStringLiteral("select count(*) from Thumbnail"));
    return result.next() ? result.value(0).toLongLong() : -1;
}

int runChild(int& argc, char** argv, bool first, const QString& library, int count)
{
    QApplication app(argc, argv);
    nameApplication();
    QVAppDelegate delegate(QVAppComposition::services());
    awakeDelegate(app, delegate);

    QElapsedTimer clock;
    clock.start();
    // The heartbeat: its longest gap is the main thread's longest stall.
    QElapsedTimer beat;
    beat.start();
    qint64 longestStall = 0;
    int longStalls = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 gap = beat.restart() - 5;
        longestStall = std::max(longestStall, gap);
        longStalls += gap > 100 ? 1 : 0;
    });
    heartbeat.start();

    std::map<QString, qint64> readerPeaks;
    const auto sampleReaders = [&] {
        for (const QString& pid : childProcesses())
            readerPeaks[pid] = std::max(readerPeaks[pid], statusKilobytes(pid, "VmHWM"));
    };

    QTimer::singleShot(0, &delegate, &QVAppDelegate::applicationDidFinishLaunching);
    if (first)
        QTimer::singleShot(0, &delegate, [&] {
            QVSourceListCommands(delegate, QVSourceListCommands::sourceListOf(delegate)).doAddFolder(library);
        });

    double rowsTime = 0, thumbsTime = 0, busy = 0;
    bool seenScan = false;
    qint64 peakAtRows = 0, idleMemory = 0;
    // The grouping change of a later start.
    double regroupStart = 0, lastApplied = 0, regroupTime = 0;
    bool regrouped = false;
    if (QVGroupTreeDataSource* source = QVGroupTreeDataSource::mainDataSource())
        QObject::connect(source, &QVGroupTreeDataSource::groupItemArrayApplied, &app,
                         [&] { lastApplied = seconds(clock); });
    qint64 stallBeforeRegroup = 0;
    int longStallsBeforeRegroup = 0;

    const auto finish = [&] {
        sampleReaders();
        qint64 readersSum = 0, readerMax = 0;
        for (const auto& [pid, kb] : readerPeaks) {
            readersSum += kb;
            readerMax = std::max(readerMax, kb);
        }
        const auto print = [](const char* name, double value) { std::printf("%s %.3f\n", name, value); };
        print("rows", rowsTime);
        print("thumbs", thumbsTime);
        print("busy", busy);
        print("stall", double(regrouped ? stallBeforeRegroup : longestStall));
        print("longstalls", regrouped ? longStallsBeforeRegroup : longStalls);
        print("regroup", regroupTime);
        print("regroupstall", regrouped ? double(longestStall) : 0.0);
        print("peak", double(statusKilobytes(QStringLiteral("self"), "VmHWM")));
        print("peakrows", double(peakAtRows));
        print("idle", double(idleMemory));
        print("readers", double(readersSum));
        print("readermax", double(readerMax));
        print("catalogued", double(catalogueCount(delegate, QStringLiteral("select count(*) from ImageFile"))));
        print("shown", double(shownPhotos(delegate)));
        std::fflush(stdout);
        QCoreApplication::quit();
    };

    QTimer poll;
    poll.setInterval(100);
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The readers' peaks matter in the first scan; looked at each second,
        // so that the looks themselves cost the main thread little.
        if (first && ++polls % 10 == 0)
            sampleReaders();
        const bool busyNow = scanning(delegate);
        seenScan = seenScan || busyNow;
        const bool started = seenScan || seconds(clock) > 10;
        if (rowsTime == 0 && started && !busyNow && shownPhotos(delegate) >= count) {
            rowsTime = seconds(clock);
            peakAtRows = statusKilobytes(QStringLiteral("self"), "VmHWM");
        }
        if (rowsTime > 0 && thumbsTime == 0 && delegate.buildThumbOperationQueue()->operationCount() == 0
            && !busyNow && (!first || thumbnailCount(delegate) >= count)) {
            thumbsTime = seconds(clock);
            busy = threadCpuSeconds();
            // The program at rest: what it holds once the work is done.
            QTimer::singleShot(2000, &app, [&] {
                idleMemory = statusKilobytes(QStringLiteral("self"), "VmRSS");
                if (first) {
                    finish();
                    return;
                }
                stallBeforeRegroup = longestStall;
                longStallsBeforeRegroup = longStalls;
                longestStall = 0;
                longStalls = 0;
                regrouped = true;
                regroupStart = seconds(clock);
                delegate.setGroupTypeArray(QVariantList{QVGroupType::CaptureYear, 16});
                delegate.scan(true);
            });
        }
        if (regrouped && regroupTime == 0
            && ((!busyNow && lastApplied > regroupStart && seconds(clock) - lastApplied > 1.0)
                || seconds(clock) - regroupStart > 600)) {
            regroupTime = lastApplied - regroupStart;
            finish();
        }
    });
    poll.start();
    return app.exec();
}

// ---- The parent ----------------------------------------------------------------

using Figures = QMap<QString, double>;

Figures runProgram(const QString& self, const QString& home, bool first, const QString& library, int count)
{
    return runForFigures(self,
                         {QStringLiteral("--child"), first ? QStringLiteral("first") : QStringLiteral("later"), library,
                          QString::number(count)},
                         programEnvironment(home));
}

} // namespace

const char kUsage[] =
    "usage: library_scale_bench [PHOTOS...]\n"
    "Runs the program on generated libraries of PHOTOS small JPEG photos each\n"
    "(default 50000 200000, or LARKSPIN_SCALE_BENCH_SIZES=50000,200000): a first\n"
    "start that catalogues the library and a later one, and prints their times\n"
    "and memory.\n"
    "  LARKSPIN_SCALE_BENCH_DIR=DIR  where the libraries are made (default /tmp)\n"
    "  LARKSPIN_SCALE_BENCH_KEEP=1   keep the libraries for the next run\n";

int main(int argc, char** argv)
{
    static int childArgc = 1;
    if (argc == 5 && qstrcmp(argv[1], "--child") == 0)
        return runChild(childArgc, argv, qstrcmp(argv[2], "first") == 0, QString::fromLocal8Bit(argv[3]),
                        QByteArray(argv[4]).toInt());

    // Asking for help, or an argument that is no size, never starts the
    // long run.
    QStringList sizes;
    for (int i = 1; i < argc; ++i) {
        const bool help = qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0;
        if (help || QByteArray(argv[i]).toInt() <= 0) {
            std::fputs(kUsage, help ? stdout : stderr);
            return help ? 0 : 2;
        }
        sizes.append(QString::fromLocal8Bit(argv[i]));
    }
    if (sizes.isEmpty())
        sizes = QString::fromLocal8Bit(qgetenv("LARKSPIN_SCALE_BENCH_SIZES")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (sizes.isEmpty())
        sizes = {QStringLiteral("50000"), QStringLiteral("200000")};
    const QString base = qEnvironmentVariableIsSet("LARKSPIN_SCALE_BENCH_DIR")
        ? QString::fromLocal8Bit(qgetenv("LARKSPIN_SCALE_BENCH_DIR"))
        : QStringLiteral("/tmp");
    const bool keep = qEnvironmentVariableIsSet("LARKSPIN_SCALE_BENCH_KEEP");
    const QString self = QString::fromLocal8Bit(argv[0]);

    struct Row {
        int count;
        Figures first, later;
    };
    QList<Row> rows;
    for (const QString& size : sizes) {
        const int count = size.toInt();
        if (count <= 0)
            continue;
        const QString root = base + QStringLiteral("/larkspin-scale-%1").arg(count);
        const QString library = root + QStringLiteral("/Library");
        QElapsedTimer made;
        made.start();
        if (!makeLibrary(library, count)) {
            std::fprintf(stderr, "cannot make the library at %s\n", qPrintable(library));
            return 1;
        }
        ::sync();
        std::printf("%d photos made in %.1f s\n", count, seconds(made));
        std::fflush(stdout);
        const QString home = root + QStringLiteral("/home");
        QDir(home).removeRecursively();
        Row row{count, runProgram(self, home, true, library, count), {}};
        row.later = runProgram(self, home, false, library, count);
        rows.append(row);
        std::printf("  first: catalogued %.0f, shown %.0f; later: shown %.0f\n", row.first.value("catalogued"),
                    row.first.value("shown"), row.later.value("shown"));
        std::fflush(stdout);
        if (!keep)
            QDir(root).removeRecursively();
        else
            QDir(home).removeRecursively();
    }

    const auto mb = [](double kb) { return kb / 1024.0; };
    struct Column {
        const char* name;
        const char* unit;
        std::function<double(const Row&)> value;
    };
    const QList<Column> columns = {
        {"first scan: rows", "s", [](const Row& r) { return r.first.value("rows"); }},
        {"first scan: all thumbnails", "s", [](const Row& r) { return r.first.value("thumbs"); }},
        {"first scan: main peak at rows", "MB", [&](const Row& r) { return mb(r.first.value("peakrows")); }},
        {"first scan: main peak", "MB", [&](const Row& r) { return mb(r.first.value("peak")); }},
        {"first scan: readers' peaks, sum", "MB", [&](const Row& r) { return mb(r.first.value("readers")); }},
        {"first scan: largest reader peak", "MB", [&](const Row& r) { return mb(r.first.value("readermax")); }},
        {"later start: main busy", "s", [](const Row& r) { return r.later.value("busy"); }},
        {"later start: longest stall", "ms", [](const Row& r) { return r.later.value("stall"); }},
        {"later start: stalls over 100 ms", "", [](const Row& r) { return r.later.value("longstalls"); }},
        {"later start: main idle", "MB", [&](const Row& r) { return mb(r.later.value("idle")); }},
        {"later start and regroup: main peak", "MB", [&](const Row& r) { return mb(r.later.value("peak")); }},
        {"regroup: command to last publication", "s", [](const Row& r) { return r.later.value("regroup"); }},
        {"regroup: longest stall", "ms", [](const Row& r) { return r.later.value("regroupstall"); }},
        {"first-scan peak / later idle", "x", [](const Row& r) {
             return r.later.value("idle") > 0 ? r.first.value("peak") / r.later.value("idle") : 0.0;
         }},
    };
    std::printf("\n%-40s %4s", "figure", "");
    for (const Row& r : rows)
        std::printf(" %12d %10s", r.count, "per 1,000");
    std::printf("\n");
    for (const Column& column : columns) {
        std::printf("%-40s %4s", column.name, column.unit);
        for (const Row& r : rows) {
            const double v = column.value(r);
            std::printf(" %12.2f %10.3f", v, v * 1000.0 / r.count);
        }
        std::printf("\n");
    }
    if (rows.size() >= 2) {
        const Row& a = rows.first();
        const Row& b = rows.last();
        std::printf("\n%d / %d photos (%.1fx):\n", b.count, a.count, double(b.count) / a.count);
        for (const Column& column : columns) {
            const double va = column.value(a);
            std::printf("  %-40s %8.2fx\n", column.name, va > 0 ? column.value(b) / va : 0.0);
        }
    }
    return 0;
}
